#include "BudgetIntakeService.h"

#include "CombinedReport.h"

#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/FolderLock.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmPrgs.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/TfmUnCorr.h"
#include "tolvek/core/RunState.h"
#include "tolvek/intake/OmsIntakeService.h"

#include "platform/dialogs/Dialogs.h"

#include <QApplication>

namespace zared::budget {

BudgetIntakeRequest BudgetRequestFromWindow(tolvek::TfmTolvek& window)
{
    // The choices both intakes read alike.
    const intake::OmsIntakeRequest common = intake::RequestFromWindow(window);
    BudgetIntakeRequest r;
    BudgetSelection& s = r.Selection;
    s.Rgps = common.Selection.Rgps;
    s.TipStac = common.Selection.TipStac;
    s.IntakeDateText = common.Selection.IntakeDateText;
    s.ReportFolder = common.Selection.ReportFolder;
    s.LpuFullName = common.Selection.LpuFullName;
    s.DatabaseName = common.Selection.DatabaseName;
    s.CbWind = common.Selection.CbWind;
    s.FundPhone = window.options().FundPhone;
    s.FundContactDative = window.options().FundContact;
    s.InsurerCaption1 = window.options().InsurerCaption1;
    s.InsurerCaption2 = window.options().InsurerCaption2;
    const int row = window.CurrentLpuRow();
    if (row >= 0 && window.ibqLPU) {
        s.LpuUrov = window.ibqLPU->value(row, QStringLiteral("UROV"));
        s.LpuGs = window.ibqLPU->value(row, QStringLiteral("GS"));
    }
    r.ReportDb = common.ReportDb;
    r.ActJournalFolder = common.ActJournalFolder;
    r.HandedFolder = common.HandedFolder;
    return r;
}

BudgetIntakeService::BudgetIntakeService()
    : ShowAct([](const QString& path, bool reportTakenIn) { tolvek::ShowActViewer(path, false, reportTakenIn); })
    , Beep([] { QApplication::beep(); })
{
}

BudgetOutcome BudgetIntakeService::Take(const BudgetIntakeRequest& request, const std::function<void(bool)>& minimise)
{
    if (!request.ReportDb)
        throw std::invalid_argument("the budget intake needs the report database");
    BudgetEnvironment env;
    env.reportDb = request.ReportDb;
    env.phases = Phases;
    env.showAct = ShowAct;
    env.beep = Beep;
    env.progress = Progress ? Progress : &tolvek::fmPrgs();
    env.minimiseMainWindow = minimise;
    env.computerName = ComputerName;
    env.actJournalFolder = request.ActJournalFolder;
    if (!request.ActJournalFolder.isEmpty()) {
        // A dead forming's reports go with their sanctions, from the acts database the intake
        // button connected when this workstation uses one.
        tolvek::TDM* dm = tolvek::DM();
        db::Connection* acts = dm && dm->AdoEnabled && dm->con1.isOpen() ? &dm->con1 : nullptr;
        const bool actsEnabled = dm && dm->AdoEnabled;
        env.finishDeadRuns = [&request, acts, actsEnabled](const QString& folder) {
            return tolvek::FinishDeadRunsIn(*request.ReportDb, acts, actsEnabled, request.ActJournalFolder, folder);
        };
    }
    env.handedFolder = request.HandedFolder;
    BudgetRun run(tolvek::RunState(), request.Selection, std::move(env));
    return run.AcceptBudgetReport();
}

void BudgetIntakeService::AcceptBudgetReport(tolvek::TfmTolvek& window)
{
    Take(BudgetRequestFromWindow(window), intake::WindowMinimiser(window));
}

void BudgetIntakeService::obTolvekClick(tolvek::TfmTolvek& window)
{
    // The command of the fund's combined-report workplace only.
    if (window.options().WHO == QLatin1String("lpu"))
        return;
    // The act of the intake that follows is named by the intake date: a date that does not
    // read stops the command before anything is touched.
    window.IntakeDateText();
    CombinedRequest request;
    request.Folder = window.CurrentFolder();
    request.TipStac = window.TipStac();
    request.HomeTerritoryCode = window.options().HomeRegionCode;
    request.JournalFolder = tolvek::ActJournalFolder(window.StartFolder());
    if (request.Folder.isEmpty()) {
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"),
                                   QStringLiteral("Папка отчета не выбрана. Выберите месяц, ЛПУ, вид оплаты и тип стационара и "
                                                  "нажмите \"Найти папку\"."));
        return;
    }
    // The code goes into the merge's statements as a bound value; a malformed one would take
    // no patient for the home region's.
    if (!IsTerritoryCode(request.HomeTerritoryCode)) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("В настройке [Region] HomeRegionCode файла tolvek.ini "
                                                                          "неверный код территории: \"%1\"")
                                                               .arg(request.HomeTerritoryCode.left(20)));
        return;
    }
    // A payment kind the compulsory-insurance intake does not price: the user says whether to go
    // on, before anything of the folder is touched.
    const QString question = tolvek::CombinedKindQuestion(window.cbVidOp->currentIndex());
    if (!question.isEmpty()
        && dialogs::dialogs().question(QStringLiteral("Предупреждение"), question, dialogs::Buttons::YesNo,
                                       dialogs::Answer::No)
               != dialogs::Answer::Yes)
        return;
    const int row = window.CurrentLpuRow();
    if (row >= 0 && window.ibqLPU)
        request.LpuAttach = window.ibqLPU->value(row, QStringLiteral("ATTACH")).toInt();

    tolvek::TolvekRunState& state = tolvek::RunState();
    window.SetReportPeriod();
    state.CurLpuId = window.CurrentLpuId();
    state.WarnList.clear();

    // The compulsory-insurance intake takes the combined folder, whatever the payment kind. The
    // folder is its run's before anything in it is merged: a folder another run holds, or where
    // a dead run's work waits, stays as it is.
    intake::OmsIntakeRequest intakeRequest = intake::RequestFromWindow(window);
    intakeRequest.Selection.ReportFolder = request.Folder;
    intakeRequest.HandedFolder = tolvek::TakeFolderForRun(tolvek::FolderClaim::ForThisProcess(
        request.Folder, intakeRequest.ActJournalFolder,
        intakeRequest.Selection.Rgps == 0 ? tolvek::ActRun::Intake : tolvek::ActRun::Forming,
        intake::DeadRunsFinisher(intakeRequest)));
    if (!intakeRequest.HandedFolder)
        return;
    try {
        AssembleCombinedReport(request, &intakeRequest.Selection.ActNotes);
    } catch (const CombineStop& stop) {
        dialogs::dialogs().error(stop.Caption, stop.Message);
        return;
    }

    // The trace of the operation costs, as the intake button opens it.
    tolvek::CloseOperatLog(state);
    if (window.ch_OperAnaliz->isChecked() && request.TipStac == 1)
        tolvek::OpenOperatLog(state, request.Folder, intakeRequest.HandedFolder.get());

    intake::OmsIntakeService fallback;
    auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake());
    (oms ? oms : &fallback)->Take(intakeRequest, intake::WindowMinimiser(window));
    tolvek::CloseOperatLog(state);

    state.RepnLocal = 0;
    state.RepnInog = 0;
    state.CurRepN = 0;
    state.CurIdIll = 0;
    state.CurLpuId = 0;
}

void InstallBudgetIntake()
{
    tolvek::setBudgetIntake(std::make_unique<BudgetIntakeService>());
}

} // namespace zared::budget
