#pragma once

// The intake window "Прием отчетов от ЛПУ": month, year, intake date, payment kind, mode, type
// of stay, the hospital list and the report folder with its files.

#include "LpuList.h"
#include "TolvekSettings.h"

#include "common/DateEdits.h"

#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;

namespace zared::registry {
class Registry;
}

namespace zared::tolvek {

class TDM;

// A radio group: numbered buttons in a group box, "itemIndex" as in a radio group control.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* button(int index) const { return buttons_.value(index); }

signals:
    void clicked(int index);

private:
    QList<QRadioButton*> buttons_;
};

// What the window's creation takes from the process; tests give their own.
struct TolvekStartup {
    QString startFolder;   // where "tolvek.ini" is read
    QString programDir;    // where "Tolvek.ini" is read
    QString programPath;   // written into the registry
    QDate today;
    // The program's registry key (not yet opened).
    std::function<std::unique_ptr<registry::Registry>()> openRegistry;
    // The hospital list's rows; null: the report database of the settings.
    std::function<std::unique_ptr<LpuSource>(db::Connection& ibdb, const db::ConnectionParams&)> lpuSource;

    // The process's own: current folder, program folder, clock, native registry, database.
    static TolvekStartup FromProcess();
};

class TfmTolvek : public QMainWindow {
    Q_OBJECT
public:
    TfmTolvek(TDM& dm, TolvekStartup startup, QWidget* parent = nullptr);
    ~TfmTolvek() override;

    // Controls.
    QComboBox* cbMonth = nullptr;
    QSpinBox* seYear = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btnUPL = nullptr;
    QPushButton* ksg_rename = nullptr;
    DateBox* deDTolvek = nullptr;
    RadioGroup* rgps = nullptr;
    QComboBox* cbVidOp = nullptr;
    QCheckBox* cbExl = nullptr;
    QComboBox* drcb = nullptr;
    QListWidget* dlb = nullptr;
    QListWidget* flb = nullptr;
    QLabel* lbFullPath = nullptr;
    QPushButton* bbGoDir = nullptr;
    QPlainTextEdit* re = nullptr;
    QTableWidget* Ole1 = nullptr;
    RadioGroup* rgStac = nullptr;
    QCheckBox* ch_OperAnaliz = nullptr;
    QCheckBox* cbWind = nullptr;
    QPushButton* bbTolvek = nullptr;
    QPushButton* obTolvek = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* btChIng = nullptr;
    QPushButton* bbClose = nullptr;
    QLabel* lbase = nullptr;
    QLineEdit* MaxTmod = nullptr;
    QLineEdit* MaxFmod = nullptr;
    QTableView* DBGrid1 = nullptr;
    QMenu* pmSetLPU = nullptr;
    QAction* N1 = nullptr;
    QAction* N3 = nullptr;
    QAction* N2 = nullptr;

    // The report database connection and the hospital list on it. An intake writes and prices
    // tens of thousands of rows in one unit of work: the connection goes through the client
    // library itself.
    db::Connection ibdb{db::StatementPath::Direct};
    LpuListModel* ibqLPU = nullptr;

    // Fields of the window.
    MarkedList MarkedLpu;
    bool MultiMark = false;
    int WhoDetail = 1;

    const TolvekOptions& options() const { return options_; }
    // The folder the program started in ("tolvek.ini", "tolvek.log", the acts in progress).
    QString StartFolder() const { return startup_.startFolder; }
    ini::IniFile* settings() const { return settings_.get(); }

    // The type of stay (1-4), the month (1-12) and the year chosen.
    int TipStac() const { return rgStac->itemIndex() + 1; }
    int Month() const { return cbMonth->currentIndex() + 1; }
    int Year() const { return seYear->value(); }
    // The hospital row the grid stands on (-1 when none) and its id.
    int CurrentLpuRow() const;
    // The intake date as the act and its name take it ("dd.MM.yyyy"); an empty box or one
    // that does not read is refused by the box's name.
    QString IntakeDateText() const;
    int CurrentLpuId() const;
    // The report folder chosen ("Найти папку", or a folder opened in the folder list); the intake
    // works there. Empty: none chosen (at start, after a folder that was not found, or a change
    // of month, year, hospital, payment kind or type of stay); the intake buttons then refuse to
    // run.
    QString CurrentFolder() const { return folder_; }
    // Chooses the report folder and shows it in the lists; empty: none chosen, the lists empty.
    void SetFolder(const QString& folder);
    // The folder the lists show: the report folder chosen, or at start the folder the program
    // started in (shown to find one's way from, chosen by nobody).
    QString ShownFolder() const { return shown_; }

    // Runs a long command (an intake): the window's controls are disabled and show the busy
    // cursor until it ends, however it ends; closing the window waits for its end. Then the
    // folder and file lists show the report folder as the command left it.
    void RunBusy(const std::function<void()>& handler);
    bool Busy() const { return busy_; }
    QString FileMask() const { return fileMask_; }

    void SetReportPeriod();
    QDate ReportMonthStart() const;
    QDate ReportMonthEnd() const;

    // Handlers.
    void cbVidOpChange();
    void rgpsClick();
    void cbMonthSelect();
    void seYearChange();
    void flbClick();
    void BitBtn1Click();
    // The printer dialog of "Печать"; false when the user cancels. Tests replace it.
    std::function<bool(QPrinter&)> PrinterSetupDialog;
    // The print preview of a workbook chosen in the file list; empty: the preview window.
    // Tests replace it.
    std::function<void(QTextDocument&)> WorkbookPreview;
    void DBGrid1DblClick();
    void N1Click();
    void N3Click();
    void N2Click();
    void cbExlClick();
    void btn1Click();
    void bbCloseClick() { close(); }
    // "Перерасчёт": prices again the stored day-hospital cases and shows the count.
    void ksg_renameClick();
    // Reopens the hospital list for the chosen month (after an intake, for instance), standing on
    // the hospital chosen before when the list still holds it. `keepFolder`: that hospital keeps
    // its report folder too, listed as it is now (after a run on it); otherwise a new folder is
    // to be found (another month).
    void ReopenLpuList(bool keepFolder = false);

    // Fills the payment-kind list and selects the first entry.
    void FillPaymentKinds();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    void FormDeactivate();
    // Opens the list standing on hospital `chosen` when it holds it, else on its first row.
    void openLpuList(const QDate& dbeg, int inog, int chosen = 0);
    void refreshFolder();
    // Empties the pane that shows a chosen file.
    void clearPane();
    // The file chosen in the file list (the one selected, not merely the one the keyboard
    // stands on); null when none.
    QListWidgetItem* chosenFile() const;
    void showWorkbookFile(const QString& path);
    // The report database could not be opened: the user reads why and where it is configured,
    // and the commands that need it are disabled.
    void NoReportDatabase(const std::exception& e);
    // The commands that need the report database disabled, each saying why.
    void DisableDatabaseCommands();
    // Runs a handler; an error reaches the user as the standard error box.
    void guarded(const std::function<void()>& handler);

    TDM& dm_;
    TolvekStartup startup_;
    TolvekOptions options_;
    std::unique_ptr<ini::IniFile> settings_;
    std::unique_ptr<LpuSource> lpuSource_;
    QString folder_;
    QString shown_;
    QString fileMask_;
    int nameWidth_ = 0;   // the least width of the folder and file lists
    // The file list's chosen file was shown as a mouse button went down on it: the click that
    // ends there shows it no second time.
    bool shownOnPress_ = false;
    QString baseCaption_;
    bool settingsFound_ = false;   // "tolvek.ini" was there at start
    bool busy_ = false;
    bool closeWhenIdle_ = false;
    // The hospital list is being read again with its chosen hospital kept: the row it comes back
    // on is that hospital's, and its report folder stays open.
    bool rereadingList_ = false;
};

// The process's intake window.
TfmTolvek* fmTolvek();

// The recalculation behind "Перерасчёт", installed by the program at start (the pricing builds
// on this library, not the other way round); returns the message shown at its end. Without
// one the button does nothing.
using Recalculation = std::function<QString(TfmTolvek& window)>;
void setRecalculation(Recalculation recalculation);

} // namespace zared::tolvek
