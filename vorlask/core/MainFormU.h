#pragma once

// The main window of the analysis program: hospitals with their accepted reports, the choice
// of the type of stay and of the payment kind, the database version check, and what the
// program writes back when it closes.

#include "MainMenuU.h"
#include "WxDBaseU.h"

#include <QHash>
#include <QMainWindow>

#include <exception>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace zared::db {
class QueryTableModel;
}

namespace zared::vorlask {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Creation: the data module with its start sequence, the version, the shared tables,
    // the first type of stay and the decimal separator. A result other than Connected
    // ends the program (quietly: the start sequence has shown its messages).
    StartResult FormCreate(const TWxDBase::Environment& env);

    // The data module (owned by the window).
    TWxDBase* data() const { return data_; }

    // ---- controls -----------------------------------------------------------------------
    QTabWidget* PageControl1 = nullptr;
    QTableView* DBGridLPU = nullptr;
    QCheckBox* CBOplat = nullptr;
    QGroupBox* GroupBoxStac = nullptr;
    QRadioButton* RadioButtonS1 = nullptr;
    QRadioButton* RadioButtonS2 = nullptr;
    QRadioButton* RadioButtonS3 = nullptr;
    QRadioButton* RadioButtonS4 = nullptr;
    QLabel* LVersionDB = nullptr;
    QTableView* DBGridRep = nullptr;
    QPushButton* SpeedButtonReestr = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButtonAnaliz = nullptr;
    QToolButton* SBReports = nullptr;
    QToolButton* BitBtn4 = nullptr;
    QPushButton* SBHistory = nullptr;
    QLabel* WxDBName = nullptr;
    QLabel* LVersionDBReq = nullptr;
    QLabel* LabelUpdDB = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* rbOMS = nullptr;
    QRadioButton* rbBud = nullptr;
    QRadioButton* rbVMP = nullptr;
    QRadioButton* rbReabil = nullptr;
    QPushButton* ButtonExit = nullptr;
    QMenu* pmShowLPU = nullptr;
    QMenu* PMOtherPrg = nullptr;
    QMenu* PMRefBook = nullptr;
    QMenu* PMAnaliz = nullptr;

    // The item of the command table by component name ("N60" ... "btn_drugs"), and a submenu's
    // menu by the submenu item's name.
    QAction* Item(const QString& name) const { return items_.value(name, nullptr); }
    QMenu* Submenu(const QString& name) const { return submenus_.value(name, nullptr); }

    // The register by insurers is live once its window is installed (Command::CompanyRegister);
    // then the payment-kind rule enables it.
    bool SpeedButton2Live = false;

    // Filter of the report list, as the handlers set it.
    QString ReportsFilter;

    // ---- handlers -----------------------------------------------------------------------
    void FormShow();
    void FormActivate();
    void RadioButtonS1Click(int tipStac);
    void SetOplat(int kind); // rbOMSClick, rbBudClick, rbVMPClick, rbReabilClick
    void N125Click();        // only hospitals with in-patient beds
    void N126Click();        // every hospital
    // The hospital list read again after a hospital was saved or deleted (TWxDBase::
    // LPUSQLReopened): with the text it was opened with, the older list of a year before 2016
    // included, standing on hospital `id`.
    void ReopenLpuList(int id);
    void ButtonExitClick();
    bool MakeDetailRep();
    void N105Click();        // settings dialog

    // ---- commands (the item's component name is the sender) ------------------------------
    // The analysis dispatcher; an empty sender is the button itself.
    void SpeedButtonAnalizClick(const QString& sender);
    void N1Click(const QString& sender);   // reference books by kind
    void N45Click();
    void N78Click(const QString& sender);  // TfmNewRef pages
    void N12Click(const QString& sender);  // the intake and report-state programs
    void SpeedButtonReestrClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SBHistoryClick();
    void N76Click(const QString& sender);  // invoice register
    void ShowUserMenu(const QString& sender);
    void ShowAdminSection(const QString& sender);
    // Runs the command of any item of the table, as a click on it does.
    void RunItem(const QString& name);
    // The openings of the two menus: visibility by the rules, then the enabled state.
    void PMRefBookPopup();
    void PMAnalizPopup();
    // The enabled state and tooltips of every item and button from the installed services.
    void UpdateCommands();

    // What the visibility rules read now (the gate's keys as the keyboard is at this moment).
    MenuContext CurrentMenuContext() const;
    // The maintenance gate's keys (setting [Params] MaintenanceKeys, default "Ctrl+CapsLock").
    GateKeys MaintenanceKeys;
    // The main connection's server user is the administrator.
    bool ServerAdmin = false;

    // The selected hospital (0 when none) and the report rows shown.
    int CurrentLpu() const;
    int ReportCount() const;
    QVariant ReportValue(int row, const QString& field) const;
    int LpuCount() const;
    bool SelectLpu(int id);

    // Writes back the settings (the closing of the window; never refuses).
    void FormCloseQuery();

    // The application-wide error handler.
    static void ApplicationEvents1Exception(const std::exception& e);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void applyVisibility(const QString& menu, const MenuContext& ctx);
    void updateInsurerCaptions();
    bool currentReportDate(QDate& dateBeg) const;
    bool gateKeysInForce() const;
    void setCommandState(QWidget* button, bool enabled, const QString& caption, const QString& hint);
    void reopenLpu(const QString& sql);
    void reopenReports();
    void updatePaymentButtons();

    TWxDBase* data_ = nullptr;
    db::QueryTableModel* lpuModel_ = nullptr;
    db::QueryTableModel* reportsModel_ = nullptr;
    int reportsTipStac_ = 1;
    int reportsOplat_ = 1;
    bool shown_ = false;
    bool activatedOnce_ = false;
    bool closed_ = false;
    QString title_ = QStringLiteral("Vorlask");
    QHash<QString, QAction*> items_;
    QHash<QString, QMenu*> submenus_;
    // Toggle states followed from key events, for desktops that cannot report them.
    QHash<int, bool> followedToggles_;
    const QEvent* lastToggleEvent_ = nullptr;
    quint64 lastToggleTime_ = 0;
};

inline TMainForm* MainForm = nullptr;

} // namespace zared::vorlask
