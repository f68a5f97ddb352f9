#pragma once

// The report window: one window for the numbered analysis reports of the main window's menus.
// Execute(type) lays out the inputs of the report type with its presets and shows the window
// modally; "Расчет" checks the period and runs the report's job (ReportJob.h) with the
// window's choices. A type whose job is not registered is not offered by the provider, so its
// menu item stays disabled; should the window still be opened for one, "Расчет" says so.

#include "HospitalListModel.h"
#include "RadioGroup.h"
#include "ReportJob.h"
#include "VorlaskServices.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
namespace zared {
class DateBox;
}
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace zared::vorlask {

// ---- State of the unit that outlives one window --------------------------------------------------

inline int AnReportType = 0;
inline QDate AnDateBeg;
inline QDate AnDateEnd;
inline int AnTipStac = 0;
inline int AnMonthCount = 0;
inline bool AnMultiLpu = false;
// Set by the types 53 (true) and 79 (false) only; kept for the program run.
inline bool AnExclusiveTS = false;

// The report types of the menus, in menu order.
const QList<int>& ReportTypes();
// The caption of a type's menu item ("Анализ количества операций"); empty for no such type.
QString ReportMenuCaption(int type);

class TfmAnGUZO : public QDialog, public IReportWindow {
public:
    // The hospital list and its current row; the main window's type of stay (1..4); the month
    // names of the period combos (MONTHS.NAME of the year database, January first; empty: the
    // built-in names).
    TfmAnGUZO(QWidget* owner, const QList<ReportHospital>& hospitals, int currentLpu, int mainTipStac,
              const QStringList& monthNames = {});
    ~TfmAnGUZO() override;

    void Execute(int ReportType) override;

    // Handlers.
    void BitBtn2Click();
    void DBGridLPUADbClick();
    void cbTS1Click(QCheckBox* box);

    // The window's choices as the job's inputs.
    ReportInputs Inputs() const;
    int CurrentLpu() const;
    bool LocateLpu(int id);

    // Showing modally; tests replace it (the default runs exec()).
    static inline std::function<int(TfmAnGUZO&)> showModal;
    // The context a run gets (the program's connections and settings); tests replace it.
    static inline std::function<ReportContext()> contextFactory;

    // Controls (captions as the user sees them).
    QTableView* RxDBGrid1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LabelFrom = nullptr;
    QLabel* LabelTo = nullptr;
    QComboBox* DBCFrom = nullptr;
    QComboBox* DBCTo = nullptr;
    TRadioGroup* rgTS = nullptr;
    QGroupBox* gbTS = nullptr;
    QCheckBox* cbTS1 = nullptr;
    QCheckBox* cbTS2 = nullptr;
    QCheckBox* cbTS3 = nullptr;
    QCheckBox* cbTS4 = nullptr;
    QCheckBox* cbOplat1 = nullptr;
    QCheckBox* cbOplat2 = nullptr;
    QCheckBox* cbOplat3 = nullptr;
    QCheckBox* cboplat4 = nullptr;
    QCheckBox* cboplat5 = nullptr;
    QCheckBox* cbMest = nullptr;
    QCheckBox* cbInog = nullptr;
    TRadioGroup* rgIng = nullptr;
    TRadioGroup* rgTip = nullptr;
    QCheckBox* cbMEE = nullptr;
    QCheckBox* cbEKMP = nullptr;
    QCheckBox* cbAllLpu = nullptr;
    QCheckBox* cbSMOsort = nullptr;
    QCheckBox* cbEXPfiltr = nullptr;
    QWidget* pnl1 = nullptr;
    DateBox* inputDate = nullptr;
    QLineEdit* inputMKB = nullptr;
    QProgressBar* pb1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // The ids of the marked hospitals as decimal texts, sorted as texts ("1", "10", "2").
    QStringList SelLpu;

private:
    // Widens the coordinates of the window's controls to this desktop's text widths.
    void spreadToTexts();
    void applyPresets(int type);
    void tsBoxes();
    void residenceBoxes();
    bool running_ = false;
    bool cancel_ = false;
    MarkedHospitalModel* hospitalModel_ = nullptr;
    QList<ReportHospital> hospitals_;
    int mainTipStac_ = 0;
};

// Installs the report window's provider (vorlask/main.cpp at start).
void installReportWindow();

} // namespace zared::vorlask
