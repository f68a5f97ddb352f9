/*
 * Reads the choices of the intake window into one request and runs a report intake from it.
 * RequestFromWindow makes the request; Take links the phase objects into a chain, wraps the open
 * connections and hands it all to an IntakeRun. The request keeps bare pointers to the connections
 * of the window and the data module, so both must outlive the run. The run works on the
 * process-wide run state, from which the request also takes the sender code and the handed folder.
 * The out-of-territory check and the recalculation bypass that chain and call their own engines.
 */
#include "OmsIntakeService.h"

#include "PricingPhases.h"
#include "BatchUpload.h"
#include "FormingFolders.h"
#include "FormingPhases.h"
#include "InogCheck.h"
#include "ReportPhases.h"
#include "XmlIntakePhases.h"
#include "XmlPreparation.h"

#include "tolvek/runs/ActJournal.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmPrgs.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/pricing/SqlPricing.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"

#include <QApplication>
#include <stdexcept>

namespace zared::intake {

// Copies the controls' values as they stand at the call, so a later change in the window does not
// reach the run. The connections are passed on as addresses, not copies.
OmsIntakeRequest RequestFromWindow(tolvek::TfmTolvek& window)
{
    OmsIntakeRequest r;
    IntakeSelection& s = r.Selection;
    s.Rgps = window.rgps->itemIndex();
    s.TipStac = window.TipStac();
    s.IntakeDateText = window.IntakeDateText();
    s.ReportFolder = window.CurrentFolder();
    // Without a selected row or a loaded hospital list the name stays empty and LpuAttach keeps
    // its 0.
    const int row = window.CurrentLpuRow();
    if (row >= 0 && window.ibqLPU) {
        s.LpuFullName = window.ibqLPU->value(row, QStringLiteral("FNAME")).toString().trimmed();
        r.LpuAttach = window.ibqLPU->value(row, QStringLiteral("ATTACH")).toInt();
    }
    s.WhoDetail = window.WhoDetail;
    // The button's own visibility, whether or not the window is on screen yet.
    s.ObTolvekVisible = !window.obTolvek->isHidden();
    s.YearText = QString::number(window.Year());
    s.DatabaseName = window.options().IBDBase;
    s.HomeRegionCode = window.options().HomeRegionCode;
    s.FundSite = window.options().FundSite;
    s.CbWind = window.cbWind->isChecked();
    s.MonthIndex = window.cbMonth->currentIndex();
    s.VidOpIndex = window.cbVidOp->currentIndex();
    r.ReportDb = &window.ibdb;
    // The intake button opened the acts database when this workstation uses it.
    if (tolvek::TDM* dm = tolvek::DM(); dm && dm->AdoEnabled && dm->con1.isOpen())
        r.ActsDb = &dm->con1;
    if (tolvek::TDM* dm = tolvek::DM(); dm && dm->CS_base.isOpen())
        r.IdentDb = &dm->CS_base;
    if (tolvek::TDM* dm = tolvek::DM())
        r.Xml.StacionarDir = dm->StacionarDir;
    const tolvek::TolvekOptions& o = window.options();
    r.Xml.HomeTerritoryOkato = o.HomeTerritoryOkato;
    r.Xml.OwnPolicyCode = o.OwnPolicyCode;
    r.Xml.HomeRegionCode = o.HomeRegionCode;
    r.Xml.InsurerFedCode2778 = o.InsurerFedCode2778;
    r.Xml.InsurerFedCode2779 = o.InsurerFedCode2779;
    // Take looks the short names up under these same two integer keys and passes them to the
    // forming phase under text keys, so a changed key has to change in both places.
    r.Xml.InsurerShortName = {{2778, o.InsurerShortName2778}, {2779, o.InsurerShortName2779}};
    r.Codes = ExchangeCodesOf(window);
    // A WhoDetail of 3 with rgps index 0 gets masks, a WhoDetail of 2 does not. The links are
    // searched with the masks just made, and both calls read selection fields filled above, so
    // this block has to stay behind them.
    if (s.WhoDetail > 2 && s.Rgps == 0) {
        s.OwnPackageMasks = OwnPackageMasks(s.WhoDetail, r.Codes, tolvek::RunState().SenderCode, s.MonthIndex, s.YearText);
        s.OwnPackageLinks = PackageLinksIn(s.ReportFolder, s.OwnPackageMasks);
    }
    r.ActJournalFolder = tolvek::ActJournalFolder(window.StartFolder());
    r.HandedFolder = tolvek::RunState().HandedFolder;
    return r;
}

// The returned function holds its own copies of the two pointers, the flag and the journal folder,
// so it may outlive the request but not the connections. It dereferences the report connection
// when called; Take has ruled out null before it asks for the function.
std::function<QString(const QString& reportFolder)> DeadRunsFinisher(const OmsIntakeRequest& request)
{
    if (request.ActJournalFolder.isEmpty())
        return {};
    // The acts database the dead runs' sanctions are in, when this workstation uses one.
    const bool actsEnabled = request.ActsDb || (tolvek::DM() && tolvek::DM()->AdoEnabled);
    // The flag is also true when the data module has the acts database enabled but its connection
    // is not open. The callee then gets a null connection together with a true flag, which differs
    // from a workstation without an acts database.
    return [report = request.ReportDb, acts = request.ActsDb, actsEnabled,
            journal = request.ActJournalFolder](const QString& folder) {
        return tolvek::FinishDeadRunsIn(*report, acts, actsEnabled, journal, folder);
    };
}

// Progress and Run stay unset here and get their defaults at the time of use, so a caller may
// replace any of these hooks between construction and a run.
OmsIntakeService::OmsIntakeService()
    : ShowAct([](const QString& path, bool jointActButton) { tolvek::ShowActViewer(path, jointActButton); })
    , ShowLines([](const QString& title, const QStringList& lines) { tolvek::ShowLinesInActViewer(title, lines); })
    , Beep([] { QApplication::beep(); })
{
}

// Builds the whole run out of local objects. They refer to one another by address, so they have to
// live until the run returns; the run is declared last and is therefore destroyed first.
RunOutcome OmsIntakeService::Take(const OmsIntakeRequest& request, const std::function<void(bool)>& minimise)
{
    if (!request.ReportDb)
        throw std::invalid_argument("the report intake needs the report database");

    ReportPhases front;
    front.LpuAttach = request.LpuAttach;
    front.ComputerName = ComputerName.isEmpty() ? os::computerName() : ComputerName;
    const std::unique_ptr<PricingPhases> pricing = PricingPhases::Attach(front);
    // The registers of packages are taken in behind the pricing; a stored dBase report is
    // prepared for its registers after its load.
    XmlIntakePhases xml(front);
    xml.Settings = request.Xml;
    xml.Settings.ComputerName = front.ComputerName;
    // Puts the package phases directly behind the pricing. The old successor must be saved first:
    // in the opposite order xml.Rest would point to xml itself and the chain would never end.
    xml.Rest = pricing->Rest;
    pricing->Rest = &xml;
    // A forming run ends by splitting the report per payer and archiving it.
    FormingPhases forming;
    forming.ActsDb = request.ActsDb;
    forming.InsurerShortNames = {{QStringLiteral("2778"), request.Xml.InsurerShortName.value(2778)},
                                 {QStringLiteral("2779"), request.Xml.InsurerShortName.value(2779)}};
    // The same insertion one step further on. The chain now goes from pricing to xml to forming
    // and then to whatever stood behind the pricing at first.
    forming.Rest = xml.Rest;
    xml.Rest = &forming;
    const ExchangeCodes codes = request.Codes;
    front.ConvertReportToXml = [codes](IntakeRun& run, int repn, bool outOfTerritory) {
        PrepareStoredReportForXml(run, repn, outOfTerritory, codes);
    };

    // The environment and the pricing get the bare addresses of these adapters, so the adapters
    // are owned out here and not inside the if blocks. An address stays null when its connection
    // is absent.
    std::unique_ptr<DatabaseSource> acts;
    if (request.ActsDb)
        acts = std::make_unique<DatabaseSource>(*request.ActsDb);
    std::unique_ptr<DatabaseSource> ident;
    if (request.IdentDb) {
        ident = std::make_unique<DatabaseSource>(*request.IdentDb);
        pricing->IdentDb = ident.get();
    }

    IntakeEnvironment env;
    env.reportDb = request.ReportDb;
    env.actsDb = acts.get();
    env.phases = &front;
    env.showAct = ShowAct;
    env.beep = Beep;
    env.progress = Progress ? Progress : &tolvek::fmPrgs();
    env.minimiseMainWindow = minimise;
    env.actJournalFolder = request.ActJournalFolder;
    env.finishDeadRuns = DeadRunsFinisher(request);
    env.handedFolder = request.HandedFolder;

    IntakeRun run(tolvek::RunState(), request.Selection, std::move(env));
    // A hook set by the caller gets the completely prepared run in place of the standard entry,
    // and its outcome is returned unchanged.
    return Run ? Run(run) : run.AcceptOmsReport();
}

void OmsIntakeService::AcceptOmsReport(tolvek::TfmTolvek& window)
{
    // The window shows the folder as the run left it once the run is over (TfmTolvek::RunBusy).
    Take(RequestFromWindow(window), WindowMinimiser(window));
}

// The function keeps a reference to the window and must not be called once the window is gone.
std::function<void(bool)> WindowMinimiser(tolvek::TfmTolvek& window)
{
    return [&window](bool minimised) {
        // A window that is not on screen is left alone, because showMinimized and showNormal would
        // both make it visible.
        if (!window.isVisible())
            return;
        if (minimised)
            window.showMinimized();
        else
            window.showNormal();
    };
}

// Ends in a dialog for a missing folder or no findings, in a list of missing tables, or in the
// protocol shown in the viewer. The progress window is closed before any result is shown, and also
// before an exception goes on to the caller.
void OmsIntakeService::btChIngClick(tolvek::TfmTolvek& window)
{
    const QString folder = window.CurrentFolder();
    if (folder.isEmpty()) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"),
                                   QStringLiteral("Папка отчета не выбрана. Выберите месяц, ЛПУ, вид оплаты и тип "
                                                  "стационара и нажмите \"Найти папку\"."));
        return;
    }
    InogCheckInput in;
    in.ReportFolder = folder;
    in.Month = window.Month();
    in.Year = window.Year();
    in.TipStac = window.TipStac();
    const int row = window.CurrentLpuRow();
    if (row >= 0 && window.ibqLPU) {
        in.LpuName = window.ibqLPU->value(row, QStringLiteral("NAME")).toString();
        in.Urov = window.ibqLPU->value(row, QStringLiteral("UROV")).toString().trimmed();
    }
    in.HomeRegionCode = window.options().HomeRegionCode;
    tolvek::ProgressSink* progress = Progress ? Progress : &tolvek::fmPrgs();
    progress->Phase(QStringLiteral("Проверка иногородних"));
    in.Step = [progress](int position, int maximum) { progress->Step(position, maximum); };
    InogCheckResult r;
    try {
        r = CheckInogReport(in);
    } catch (...) {
        progress->Close();
        throw;
    }
    progress->Close();
    // Zero findings mean success only when no table is missing, so both are tested here.
    if (r.MissingTables.isEmpty() && r.Findings == 0) {
        dialogs::dialogs().information(QStringLiteral("Проверка иногородних"),
                                       QStringLiteral("Ошибок заполнения не обнаружено"));
        return;
    }
    if (!r.MissingTables.isEmpty()) {
        // No check was made: the viewer lists the tables not found, and only them.
        ShowLines(QStringLiteral("Проверка иногородних"), r.MissingTables);
        return;
    }
    // The protocol packed beside it: the viewer's save button offers the archive.
    const QString archiver = window.settings() ? tolvek::ConfiguredProgram(*window.settings(), QStringLiteral("rar"))
                                               : QString();
    // A packing that failed is told: the user who set an archiver would otherwise find only the
    // bare protocol offered for saving, without a word why.
    QString notPacked;
    // An empty result means that no packed copy exists, and notPacked then supplies the reason for
    // the warning. The protocol is shown in either case.
    if (!tolvek::PackFileCopy(r.Protocol, archiver, &notPacked).isEmpty())
        tolvek::fmUnCorr().SaveRar = true;
    else
        dialogs::dialogs().warning(QStringLiteral("Проверка иногородних"),
                                   QStringLiteral("Протокол проверки %1 не упакован: %2.\nСохранить можно сам протокол.")
                                       .arg(os::shownPath(r.Protocol), notPacked));
    ShowAct(r.Protocol, false);
}

void OmsIntakeService::PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac,
                                             const tolvek::UndoNote& note)
{
    // The qualifier matters: without it the name would find this method itself, and the call would
    // recurse.
    tolvek::PrepareFormingFolders(reportFolder, oplatFolder, tipStac, note);
}

// The upload gets the same intake as the button, as a callback that refers to this service and the
// window.
void OmsIntakeService::btnUPLClick(tolvek::TfmTolvek& window)
{
    UploadMarkedHospitals(window, [this, &window] { AcceptOmsReport(window); }, Progress ? Progress : &tolvek::fmPrgs());
}

QString RecalculateForWindow(tolvek::TfmTolvek& window)
{
    tolvek::TolvekRunState& state = tolvek::RunState();
    // The recalculation always takes the discharge date as a stay's reference date.
    state.XmlRepKind = 2;
    pricing::RunSettings settings;
    // The settings copy XmlRepKind out of the run state, so the assignment above has to come
    // first; the state keeps the 2 after the call. The month must be 1 to 12 for QDate: month 3 of
    // 2024 starts the period on 1 March 2024.
    settings.year = QString::number(window.Year());
    settings.month = window.Month();
    settings.uploadMode = state.UploadMode;
    settings.xmlRepKind = state.XmlRepKind;
    settings.reportMonthStart = QDate(window.Year(), window.Month(), 1);
    return pricing::RecalculateStoredCases(window.ibdb, settings).message;
}

// The process takes ownership of the service here.
void InstallOmsIntake()
{
    tolvek::setReportIntake(std::make_unique<OmsIntakeService>());
    InstallPackageDetector();
    tolvek::setRecalculation(RecalculateForWindow);
}

} // namespace zared::intake
