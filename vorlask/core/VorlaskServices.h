#pragma once

// What the main window's commands hand over to the windows of the other Vorlask subsystems.
//
// Each subsystem that owns windows of the main window's buttons and menus implements one of
// the interfaces below and installs it at program start (vorlask/main.cpp, in the fixed order
// of the windows), through the install function beside the interface. The main window never
// names a window class of another subsystem: its command table (MainMenuU) binds every item to
// a slot here, and
//
//   - an item, button or menu command is enabled exactly when its slot is installed (for the
//     analysis window, the report window, the reference books and TfmNewRef: installed and
//     offering the item's page, report type or kind);
//   - until then it stays visible under its rule, disabled, with the tooltip
//     "<команда>: в этой версии программы ещё не реализовано"; a command reached anyway (the
//     analysis button, the report grid's double click) shows that text through the dialogs
//     service (NotBuilt).
//
// Installing takes ownership; nullptr uninstalls (tests). After installing, the main window
// takes the new state at its next showing, activation or menu opening (TMainForm::UpdateCommands
// applies it at once).

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zared::vorlask {

class TMainForm;

// The stand-in: tells the user that the command is not built yet.
QString NotBuiltText(const QString& command);
void NotBuilt(const QString& command);

// ---- Register and case review (subsystem 6) --------------------------------------------------

// The register conditions the main window sets before opening the register of treated
// patients (TFormReestr's public flags).
struct RegisterConditions {
    bool CondRepn = true;
    bool CondPeriod = true;
    bool CondLpu = true;
    bool CondOplat = true;
    bool CondTipStac = true;
    bool CondInogor = true;
    bool OnlyNSZ = false;
    bool OnlyRepeated = false;
};

// TFormReestr and TFormHistory, created at start. Both work on the current row of the data
// module's ReportsAll, which the main window has located before calling.
class IRegisterWindows {
public:
    virtual ~IRegisterWindows() = default;
    // Sets the register's conditions, then TFormReestr.Enter2Reestr(reset).
    virtual void Enter2Reestr(const RegisterConditions& conditions, bool reset) = 0;
    // The report history: checks CheckBoxLPU "по выбранному ЛПУ", selects rgOplat's item
    // (0 "ОМС", 1 "Бюджет", 2 "ВМП", 3 "Реабил."), then TFormHistory.MakeReport (modal);
    // posts an edit of ReportsAll still pending when it closes and returns the modal result.
    // The main window then reopens its report list.
    virtual int MakeReport(int rgOplatIndex) = 0;
};
IRegisterWindows* registerWindows();
void installRegisterWindows(std::unique_ptr<IRegisterWindows> provider);

// ---- Reference books (subsystem 7) --------------------------------------------------------------

// TRefBooksForm, created at start.
class IRefBooks {
public:
    virtual ~IRefBooks() = default;
    // The reference-book kinds whose pages are built (the items of other kinds stay disabled).
    virtual bool OffersKind(int kind) const = 0;
    // Shows the window on the page(s) of Kind, modally.
    virtual void Enter2RefBook(int Kind, const QString& Key, const QDate& OnDate, int Code) = 0;
};
IRefBooks* refBooks();
void installRefBooks(std::unique_ptr<IRefBooks> provider);

// One TfmNewRef, created for one command and freed by the main window.
class INewRefWindow {
public:
    virtual ~INewRefWindow() = default;
    // Shows only the tab PageIndex, sets the caption and prepares the page.
    virtual void Enter2NewRef(int PageIndex, const QString& Caption) = 0;
    virtual void ShowModal() = 0;
};
class INewRef {
public:
    virtual ~INewRef() = default;
    virtual bool OffersPage(int pageIndex) const = 0;
    virtual std::unique_ptr<INewRefWindow> Create(QWidget* owner) = 0;
};
INewRef* newRef();
void installNewRef(std::unique_ptr<INewRef> provider);

// ---- Register analyses (subsystem 8) ------------------------------------------------------------

// TMainAnalizForm, created at start: what the analysis dispatcher sets before showing it.
class IAnalysisWindow {
public:
    virtual ~IAnalysisWindow() = default;
    // The pages of PCAnaliz (0-based) that are built.
    virtual bool OffersPage(int page) const = 0;
    // CB7 "ЦРБ Село" and the height of GroupBox1 " Выводить итог по принадлежности ".
    virtual void SetCB7Visible(bool visible) = 0;
    virtual void SetGroupBox1Height(int height) = 0;
    // The tabs of PCAnaliz.
    virtual void HidePageTabs() = 0;
    virtual void ShowPageTab(int page) = 0;
    // Captions of cbOpl1 and cbOpl3 and the visibility of cbNSZ_OMS and cbNSZ_VMP.
    virtual void SetPaymentBoxes(const QString& cbOpl1Caption, const QString& cbOpl3Caption, bool nszVisible) = 0;
    // Shows rgTip "Тип выборки" with its first item selected, chk_MEE and chk_EKMP.
    virtual void ShowSampleType() = 0;
    virtual void ShowModal() = 0;
};
IAnalysisWindow* analysisWindow();
void installAnalysisWindow(std::unique_ptr<IAnalysisWindow> provider);

// TfmAnDiag, the analysis of diseases by diagnosis group (its groups: table DIAGNOZ); the
// diagnosis-groups page of the reference books shows it modally.
class IDiagGroupAnalysis {
public:
    virtual ~IDiagGroupAnalysis() = default;
    virtual void ShowModal() = 0;
};
IDiagGroupAnalysis* diagGroupAnalysis();
void installDiagGroupAnalysis(std::unique_ptr<IDiagGroupAnalysis> provider);

// ---- Analysis reports (subsystem 9) -------------------------------------------------------------

// One TfmAnGUZO, created for one report and freed by the main window, also when Execute throws.
class IReportWindow {
public:
    virtual ~IReportWindow() = default;
    // Prepares the window for the report type and shows it modally.
    virtual void Execute(int ReportType) = 0;
};
class IReportWindows {
public:
    virtual ~IReportWindows() = default;
    // The report types whose builders are built.
    virtual bool OffersReport(int reportType) const = 0;
    virtual std::unique_ptr<IReportWindow> Create(QWidget* owner) = 0;
};
IReportWindows* reportWindows();
void installReportWindows(std::unique_ptr<IReportWindows> provider);
// The report window while it exists (the global fmAnGUZO), else null.
inline IReportWindow* fmAnGUZO = nullptr;

// ---- User administration ------------------------------------------------------------------------

// One TfmAdmin, created for one command and freed by the main window.
class IAdminWindow {
public:
    virtual ~IAdminWindow() = default;
    virtual void SetPage(int page) = 0;              // page of pcAdmin
    virtual void AppendCaption(const QString& text) = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void SetBitBtn1Left(int left) = 0;
    virtual void AddMaximizeBox() = 0;
    virtual void RefreshConnections() = 0;
    virtual void FillJournalUsers() = 0;
    virtual void ShowModal() = 0;
    // Disconnects the connection the window holds for its own queries, when connected.
    virtual void DisconnectOwnConnection() = 0;
};
// One TfmUserMenu, created for one command and freed by the main window.
class IUserMenuWindow {
public:
    virtual ~IUserMenuWindow() = default;
    virtual void HidePageTabs() = 0;                 // tabs of pcUserMenu
    virtual void SetActivePage(int page) = 0;
    virtual void ShowModal() = 0;
};
class IUserAdministration {
public:
    virtual ~IUserAdministration() = default;
    virtual std::unique_ptr<IAdminWindow> CreateAdmin(QWidget* owner) = 0;
    virtual std::unique_ptr<IUserMenuWindow> CreateUserMenu(QWidget* owner) = 0;
};
IUserAdministration* userAdministration();
void installUserAdministration(std::unique_ptr<IUserAdministration> provider);

// ---- The invoice register -----------------------------------------------------------------------

class IInvoiceRegister {
public:
    virtual ~IInvoiceRegister() = default;
    virtual void PrintInvoiceRegister(int MonthFrom, int MonthTo, bool UnattachedOnly, bool ForPeriod) = 0;
};
IInvoiceRegister* invoiceRegister();
void installInvoiceRegister(std::unique_ptr<IInvoiceRegister> provider);

// ---- Windows and tools started without arguments ----------------------------------------------

// One slot per window or tool. Run shows the window (modally, or without blocking where its
// command says so) or runs the tool; a window created for the command is freed by Run itself,
// also on failure.
enum class Command {
    ProfileRegister,   // SpeedButton1: TFormProfile.Enter2Profile on the located report
    CompanyRegister,   // SpeedButton2: TFormCompany.Enter2Company on the located report
    FindPeople,        // N120: TfmFindPeople, modal
    MidKd,             // N99: TFmid_KD, modal
    ClearMarks,        // N106: TClearForm, modal
    InputData,         // N59: TfmInputData, created, modal, freed
    FrequencyAnalysis, // N29: TFormMove2, modal
    StageCountAnalysis,// N52: TFormColMTL, without blocking
    DeathAnalysis,     // N37: TfAnSmert, modal
    AddressAnalysis,   // N38: TfAdresRegZ, modal
    DistrictAnalysis,  // N921: TfAdrRegZ2, modal
    OksOnmk,           // econOKS_ONMK: TfmOKS_ONMK, modal
    UpdateScripts,     // N16: the update script
    DeleteHospitals,   // N67: TfmDellpu
    AddressCodes,      // N118: КЛАДР codes of the register
    Questionnaire,     // N117: the questionnaire table
    ActsSourceCode,    // N108
    ActsReportStatus,  // N114
    DeleteReExpertises,// N119
    ActsCaseNumbers,   // N5141
    ActsSanctionSums,  // N1211
    InsurerStatistics, // N81: TFCMO, modal
};
constexpr int CommandCount = int(Command::InsurerStatistics) + 1;

class IWindowCommand {
public:
    virtual ~IWindowCommand() = default;
    virtual void Run(TMainForm& main) = 0;
};
IWindowCommand* windowCommand(Command command);
void installCommand(Command command, std::unique_ptr<IWindowCommand> provider);
// A command that is one function, as most windows' commands are (show the window).
void installWindowCommand(Command command, std::function<void(TMainForm&)> run);

// Uninstalls every provider (tests).
void uninstallAllServices();

} // namespace zared::vorlask
