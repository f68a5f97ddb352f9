#include "AcceptBudgetReport.h"

#include "BudgetControlChecks.h"
#include "BudgetDocuments.h"
#include "BudgetLoad.h"
#include "BudgetPreLoadChecks.h"
#include "BudgetReconciliation.h"
#include "BudgetTotals.h"

#include "tolvek/intake/ArchiveU.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/intake/AcceptOmsReport.h"
#include "tolvek/intake/FormingPhases.h"
#include "tolvek/intake/ReportFileChecks.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zared::budget {

namespace {

bool gRunning = false;

class RunGuard {
public:
    // One intake at a time in the process, of either kind: they share the run state.
    RunGuard() : acquired(!gRunning && !intake::IntakeRun::IsRunning()) { if (acquired) gRunning = true; }
    ~RunGuard() { if (acquired) gRunning = false; }
    const bool acquired;
};

const QString kCaption = QStringLiteral("Tolvek.exe");
const QString kNotTakenIn = QStringLiteral("Данные отчета в базу не записаны, отчет не принят.");
const QString kNoPatients = QStringLiteral("В базе не найден ни один больной, относящийся к выбранному периоду.");

QString stayTypeLine(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("Тип стационара: круглосуточный.");
    case 2: return QStringLiteral("Тип стационара: дневной при поликлинике.");
    case 3: return QStringLiteral("Тип стационара: на дому.");
    case 4: return QStringLiteral("Тип стационара: дневной при стационаре.");
    default: return QString();
    }
}

} // namespace

bool UnbuiltBudgetPhases::CheckBeforeLoading(BudgetRun& run)
{
    return CheckBudgetReportFolder(run);
}

void UnbuiltBudgetPhases::ControlChecks(BudgetRun& run)
{
    const BudgetListTotals t = RunBudgetControlChecks(run);
    run.BlockingRegisterSum = t.blocking;
    run.PermissibleRegisterSum = t.permissible;
    run.HospitalProgramRegisterSum = t.hospitalProgram;
}

void UnbuiltBudgetPhases::Reconcile(BudgetRun& run)
{
    ReconcileBudgetReport(run);
}

void UnbuiltBudgetPhases::Documents(BudgetRun& run)
{
    MakeBudgetDocuments(run);
}

void UnbuiltBudgetPhases::Totals(BudgetRun& run)
{
    WriteBudgetTotals(run);
    if (run.Selection.Rgps == 0) {
        run.Act.line();
        run.Act.line(intake::ActWriter::kSignature);
    }
}

BudgetRun::BudgetRun(tolvek::TolvekRunState& state, BudgetSelection selection, BudgetEnvironment env)
    : State(state)
    , Selection(std::move(selection))
    , env_(std::move(env))
{
    if (!env_.reportDb)
        throw std::invalid_argument("a budget run needs the report database");
    if (!env_.phases)
        env_.phases = &unbuilt_;
    if (!env_.now)
        env_.now = [] { return QDateTime::currentDateTime(); };
    if (env_.computerName.isEmpty())
        env_.computerName = os::computerName();
    if (env_.runHost.isEmpty())
        env_.runHost = os::workstationName();
    if (env_.runUser.isEmpty())
        env_.runUser = os::hostFacts().userName();
    if (env_.runPid == 0)
        env_.runPid = QCoreApplication::applicationPid();
    reportSql_ = std::make_unique<intake::DatabaseSource>(*env_.reportDb);
}

BudgetRun::~BudgetRun() = default;

bool BudgetRun::IsRunning()
{
    return gRunning;
}

void BudgetRun::Progress(const QString& text)
{
    if (keeper_)
        keeper_->keep();
    ShowProgress(env_.progress, text);
}

void BudgetRun::Beep()
{
    if (env_.beep)
        env_.beep();
}

void BudgetRun::Step(int position, int maximum)
{
    if (keeper_)
        keeper_->keep();
    if (env_.progress)
        env_.progress->Step(position, maximum);
}

std::function<void(int, int)> BudgetRun::stepper()
{
    return [this](int position, int maximum) { Step(position, maximum); };
}

void BudgetRun::Fault(const char* point)
{
    if (env_.faultPoint)
        env_.faultPoint(point);
}

void BudgetRun::ResetState()
{
    ReportAcceptable = true;
    LoadWithoutBudgetCases = false;
    FilesMissing = false;
    DupLicenceProfiles = false;
    RefusedCaseRecords.clear();
    Loaded = false;
    NothingTakenIn = false;
    TakenIn = false;
    RegisterVersionText.clear();
    InvoiceSum = {};
    InvoiceBedDays = 0;
    ReportCostSum = {};
    IntensiveCostSum = {};
    IntensiveBedDays = 0;
    BedDaysByInvoice = 0;
    BedDaysByCalc = 0;
    LoadedCases = 0;
    BlockingRegisterSum = {};
    PermissibleRegisterSum = {};
    HospitalProgramRegisterSum = {};
    SumByInvoice = {};
    SumByCalc = {};
    BudgetDifference = {};
    PatientDiffTotal = {};
    AbortReason.clear();
    State.CurOplat = 2;
    State.CurRepN = 0;
    State.RepnLocal = 0;
    State.RepnInog = 0;
    State.CurIdIll = 0;
}

void BudgetRun::OpenAct()
{
    const QDateTime start = env_.now();
    State.ActTimeTag = intake::ActWriter::timeTag(start.time());
    // A run of the same minute keeps its act: this one takes the next free name.
    Act.open(QDir(Selection.ReportFolder)
                 .filePath(intake::ActWriter::budgetActName(Selection.TipStac, Selection.IntakeDateText,
                                                            State.ActTimeTag)));
    State.ActFileName = Act.fileName();
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    Act.line(QStringLiteral("Акт первичного технологического контроля"));
    Act.line();
    Act.line(QStringLiteral("ЛПУ: ") + intake::trimControl(Selection.LpuFullName) + QLatin1Char('.'));
    Act.line(QStringLiteral("Вид оплаты: бюджет"));
    Act.line(QStringLiteral("Отчет за период с ") + State.PeriodBeg.toString(fmt) + QStringLiteral(" по ")
             + State.PeriodEnd.toString(fmt) + QLatin1Char('.'));
    Act.line(stayTypeLine(Selection.TipStac));
    Act.line(QStringLiteral("Дата приема: ") + Selection.IntakeDateText + QStringLiteral(". Время приема: ")
             + start.time().toString(QStringLiteral("hh:mm:ss")));
    Act.line();
    Act.line(QStringLiteral("База данных: ") + Selection.DatabaseName);
    Act.line();
}

void BudgetRun::StopRun()
{
    Progress(QString());
    if (env_.minimiseMainWindow)
        env_.minimiseMainWindow(false);
    Act.close();
    if (env_.beep)
        env_.beep();
    // A stop takes nothing in, though some stops write no line that says so.
    if (env_.showAct)
        env_.showAct(State.ActFileName, false);
}

void BudgetRun::DropRun()
{
    if (report_) {
        try {
            report_->rollback();
        } catch (const std::exception&) {
            // A lost connection: the server rolls the transaction back with the attachment.
        }
        report_.reset();
    }
    notice_.reset();
}

void BudgetRun::AbortRun(const QString& reason, const QString& outcome)
{
    AbortReason = reason;
    Progress(QString());
    if (env_.minimiseMainWindow)
        env_.minimiseMainWindow(false);
    try {
        if (Act.isOpen()) {
            Act.line();
            Act.line(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + reason);
            if (!outcome.isEmpty())
                Act.line(outcome);
            Act.close();
        }
    } catch (const intake::ActWriteError&) {
        // The act itself is what failed; the message below still tells why.
    }
    dialogs::dialogs().error(QStringLiteral("Ошибка"), reason);
    if (!Act.isOpen() && !State.ActFileName.isEmpty() && QFileInfo::exists(State.ActFileName) && env_.showAct)
        env_.showAct(State.ActFileName, TakenIn);
}

void BudgetRun::Load(const QList<intake::SqlRow>& cases)
{
    BudgetLoadInput in;
    in.tipStac = Selection.TipStac;
    in.lpuId = State.CurLpuId;
    in.periodBeg = State.PeriodBeg;
    in.periodEnd = State.PeriodEnd;
    in.now = env_.now();
    in.computerName = env_.computerName;
    in.actFileName = State.ActFileName;
    in.invoiceRead = Selection.Rgps == 0;
    in.invoiceSum = InvoiceSum;
    in.calendar = Calendar;
    in.progress = stepper();

    const int repn = InsertBudgetReport(ReportSql(), in);
    State.CurRepN = repn;
    State.RepnLocal = repn;
    Loaded = true;
    const BudgetLoadResult loaded = LoadBudgetCases(*Folder, ReportSql(), repn, cases, in);
    LoadedCases = loaded.cases;
    intake::WriteLoadFaults(Act, loaded.refused, loaded.refusedCases);
}

void BudgetRun::Cost()
{
    RateColumn = BudgetRateColumn(Selection.LpuUrov, Selection.LpuGs);
    if (RateColumn.isEmpty()) {
        // No column name from the data reaches the statement: the stages cost 0 and the act says why.
        ReportAcceptable = false;
        Act.line(QStringLiteral("Для ЛПУ с уровнем \"%1\" и группой \"%2\" нет бюджетного тарифа МЭС: стоимость "
                                "лечения не рассчитана, отчет не может быть принят.")
                     .arg(Selection.LpuUrov.toString().trimmed(), Selection.LpuGs.toString().trimmed()));
    }
    BudgetCostInput in;
    in.repn = State.CurRepN;
    in.lpuId = State.CurLpuId;
    in.tipStac = Selection.TipStac;
    in.periodEnd = State.PeriodEnd;
    in.rateColumn = RateColumn;
    in.calendar = Calendar;
    in.progress = stepper();
    const BudgetCostTotals totals = CostBudgetReport(ReportSql(), in);
    ReportCostSum += totals.reportCostSum;
    IntensiveCostSum += totals.intensiveCostSum;
    IntensiveBedDays += totals.intensiveBedDays;
}

BudgetOutcome BudgetRun::AcceptBudgetReport()
{
    RunGuard guard;
    if (!guard.acquired)
        return BudgetOutcome::AlreadyRunning;
    const bool intake = Selection.Rgps == 0;
    const tolvek::ActRun kind = intake ? tolvek::ActRun::Intake : tolvek::ActRun::Forming;
    // The budget run shares the report run's folder lock, taken the same way: for the run before
    // anything in the folder was touched, or now; a dead run of this workstation there is
    // finished first.
    tolvek::FolderClaim folder;
    try {
        const QString refusal = folder.takeOrGoOn(env_.handedFolder.get(),
                                                  {Selection.ReportFolder, env_.actJournalFolder, env_.runHost,
                                                   env_.runPid, env_.runUser, kind, env_.finishDeadRuns});
        if (!refusal.isEmpty()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), refusal);
            return BudgetOutcome::FolderBusy;
        }
    } catch (const std::exception& e) {
        AbortReason = dialogs::describeFailure(e);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), AbortReason);
        return BudgetOutcome::Aborted;
    }
    Act.setJournal(env_.actJournalFolder, env_.runHost, env_.runPid, kind, Selection.ReportFolder);
    Act.adoptRunEntry(folder.handOver(lock_), folder.entry());

    BudgetPhases& phases = *env_.phases;
    QList<intake::SqlRow> cases;
    bool load = true;
    try {
        ResetState();
        Folder = std::make_unique<intake::LocalReportFolder>(Selection.ReportFolder);
        Calendar = tolvek::LoadHolidayCalendar(ReportDb(), State.CurLpuId);
        OpenAct();
        if (phases.CheckBeforeLoading(*this)) {
            StopRun();
            return BudgetOutcome::Stopped;
        }
        Act.phaseEnd();
        // The patients of the period and the budget stays among them.
        cases = SelectBudgetCases(*Folder, Selection.TipStac, State.PeriodBeg, State.PeriodEnd, RefusedCaseRecords);
        if (cases.isEmpty()) {
            Act.line(kNoPatients);
            dialogs::dialogs().message(dialogs::DialogKind::Question, kCaption,
                                           QStringLiteral("Не найден ни одной больной относящийся к выбранному периоду"));
            StopRun();
            return BudgetOutcome::Stopped;
        }
        if (!HasBudgetStays(*Folder, Selection.TipStac, State.PeriodBeg, State.PeriodEnd, RefusedCaseRecords)) {
            Act.line(kNoPatients);
            const dialogs::Answer a = dialogs::dialogs().question(
                kCaption, QStringLiteral("Не найден ни одной больной с формой оплаты бюджет.\n\rВсе равно загрузить "
                                         "данные в базу?"));
            LoadWithoutBudgetCases = a == dialogs::Answer::Yes;
            load = LoadWithoutBudgetCases;
        }
    } catch (const std::exception& e) {
        AbortRun(dialogs::describeFailure(e), QString());
        return BudgetOutcome::Aborted;
    }

    // From the workbooks to the bed days: one unit of work.
    try {
        // The hospital's row first, in the one order of locks, held until the report is
        // committed: a removal of the hospital meanwhile waits and is refused; one that came
        // first leaves no hospital to store the report for.
        ReportRows::Taken hospital;
        // A workplace refused the hospital meanwhile is told that this run holds it, and what for.
        notice_ = std::make_unique<IntakeNotice>(
            ReportDb(), QList<int>{State.CurLpuId},
            HospitalIntake{tolvek::RunHolderText(env_.runHost, os::identityOfRun(env_.runPid)),
                           tolvek::RunReportText(State.PeriodBeg, State.PeriodEnd, Selection.TipStac, State.CurOplat),
                           !intake});
        report_ = ReportRows().hospital(State.CurLpuId).beginHolding(ReportDb(), hospital);
        notice_->hold(ReportDb());
        hospital.requireHospitals();
        if (load) {
            if (intake) {
                const InvoiceTotals invoice = CheckBudgetWorkbooks(*Folder, Act, Selection.TipStac);
                if (invoice.stop) {
                    DropRun();
                    StopRun();
                    return BudgetOutcome::Stopped;
                }
                InvoiceSum = invoice.sum;
                InvoiceBedDays = invoice.bedDays;
            }
            if (Selection.CbWind && env_.minimiseMainWindow)
                env_.minimiseMainWindow(true);
            Progress(QStringLiteral("Загрузка данных..."));
            Load(cases);
            Act.phaseEnd();
            Fault("load");
            if (intake::StopForTablesChangedSinceRead(Act, *Folder)) {
                DropRun();
                Act.line();
                Act.line(kNotTakenIn);
                StopRun();
                return BudgetOutcome::Stopped;
            }

            if (LoadWithoutBudgetCases) {
                Progress(QStringLiteral("Расчет кол-ва койко-дней..."));
                FillBedDaysB(ReportSql(), State.CurRepN, Selection.TipStac, Calendar, stepper());
                Act.phaseEnd();
                report_->commit();
                report_.reset();
                notice_.reset();
                Progress(QString());
                if (env_.minimiseMainWindow)
                    env_.minimiseMainWindow(false);
                dialogs::dialogs().information(kCaption, QStringLiteral("Все записи были успешно загружены."));
                Act.close();
                return BudgetOutcome::LoadedOnly;
            }

            Progress(QStringLiteral("Проверка ошибок..."));
            phases.ControlChecks(*this);
            Act.phaseEnd();
            Progress(QStringLiteral("Расчет стоимости лечения..."));
            Cost();
            Act.phaseEnd();
            Fault("cost");
            Progress(QStringLiteral("Поиск разницы в суммах... "));
            phases.Reconcile(*this);
            Act.phaseEnd();
            if (!intake) {
                phases.Documents(*this);
                Act.phaseEnd();
            }
        }
        Progress(QString());
        if (env_.minimiseMainWindow)
            env_.minimiseMainWindow(false);
        NothingTakenIn = !Loaded
            || ReportDb().scalar(QStringLiteral("select count(*) from stacion where repn = :repn"), {{"repn", State.CurRepN}})
                    .toInt()
                == 0;
        phases.Totals(*this);
        // After "Нет" nothing was loaded: no bed days to fill.
        if (Loaded)
            FillBedDaysB(ReportSql(), State.CurRepN, Selection.TipStac, Calendar);
        Fault("end");
        // The act holds the report's findings and sums before the report stands in the database.
        Act.phaseEnd();
        if (NothingTakenIn) {
            // A report of no case is not kept.
            DropRun();
            State.CurRepN = 0;
            State.RepnLocal = 0;
        } else {
            // A forming run's report stands only if the run ends (the archive): formed again
            // after a kill, it would be stored twice. It keeps the run's mark until then; should
            // the run die first, the next start removes it.
            QString holder;
            QList<int> marked;
            if (!intake) {
                holder = tolvek::RunHolderText(env_.runHost, os::identityOfRun(env_.runPid),
                                               tolvek::RunMarkWidth(ReportDb()));
                marked = tolvek::MarkRunReports(ReportDb(), {State.CurRepN}, holder, tolvek::ActRun::Forming);
                Act.runReports(marked, ReportDb().params().database, holder);
                stored_ = tolvek::ReportToRemove(ReportDb(), State.CurRepN);
            }
            report_->commit();
            report_.reset();
            notice_.reset();
            if (!intake)
                keeper_ = std::make_unique<tolvek::RunMarkKeeper>(ReportDb(), marked, holder, tolvek::ActRun::Forming);
            TakenIn = true;
        }
        Act.phaseEnd();
    } catch (const std::exception& e) {
        const bool written = Loaded;
        DropRun();
        if (written) {
            State.CurRepN = 0;
            State.RepnLocal = 0;
        }
        AbortRun(dialogs::describeFailure(e), written ? kNotTakenIn : QString());
        return BudgetOutcome::Aborted;
    }

    try {
        // A forming run goes on after its act: the report folder is archived.
        if (intake)
            Act.close();
        else
            Act.closeRunGoesOn();
        if (env_.beep)
            env_.beep();
        // A run that loaded nothing ("Нет" to loading without budget stays) took nothing in.
        if (env_.showAct)
            env_.showAct(State.ActFileName, TakenIn);
        if (!intake) {
            // The act may have stood on the screen for long: the report must still be the run's, and
            // the tables the archive takes what the run read.
            if (keeper_)
                keeper_->check();
            const auto asRead = [this] { intake::RequireTablesAsRead(*Folder); };
            asRead();
            tolvek::ArchiveBudgetReport(Selection.ReportFolder, Selection.TipStac, State, &ReportDb(), Act.undoNote(),
                                        asRead);
            // The report stands once its mark goes, which ends the forming for every start.
            if (keeper_)
                keeper_->clear();
            keeper_.reset();
            Act.runEnded();
        }
        if (Selection.CbWind && env_.minimiseMainWindow)
            env_.minimiseMainWindow(false);
    } catch (const std::exception& e) {
        const QString reason = dialogs::describeFailure(e);
        if (!keeper_) {
            AbortRun(reason, QString());
            return BudgetOutcome::Aborted;
        }
        // A forming that does not reach its end keeps nothing it stored; its act, closed
        // already, says so.
        keeper_.reset();
        QString outcome = tolvek::kFormingNotEndedRemoved;
        try {
            tolvek::RemoveIntakeReport(ReportDb(), nullptr, stored_);
        } catch (const std::exception&) {
            outcome = tolvek::kFormingNotEndedRemovedLater;
        }
        const bool stopped = dynamic_cast<const intake::RunStopped*>(&e) != nullptr;
        const QString why = stopped ? reason : QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + reason;
        AbortReason = reason;
        Progress(QString());
        if (env_.minimiseMainWindow)
            env_.minimiseMainWindow(false);
        intake::AppendToAct(State.ActFileName, {why, outcome});
        dialogs::dialogs().error(QStringLiteral("Ошибка"), why + QLatin1Char('\n') + outcome);
        return stopped ? BudgetOutcome::Stopped : BudgetOutcome::Aborted;
    }
    return BudgetOutcome::Finished;
}

} // namespace zared::budget
