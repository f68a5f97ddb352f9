#include "AcceptOmsReport.h"

#include "CaseLoader.h"
#include "CrossChecks.h"
#include "FormingPhases.h"
#include "LicenceExpiry.h"
#include "PackageFolders.h"
#include "RecordIdentification.h"
#include "RecordsWithoutStays.h"
#include "ReportFileChecks.h"

#include "common/LockOrder.h"
#include "common/ReportsInProgress.h"
#include "common/SankScope.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/ReportPeriod.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/KillPoint.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zared::intake {

namespace {

bool gRunning = false;

// Only one run at a time: the run state, the act and the report database's transaction are
// shared by every run of the process.
class RunGuard {
public:
    RunGuard() : acquired(!gRunning) { if (acquired) gRunning = true; }
    ~RunGuard() { if (acquired) gRunning = false; }
    const bool acquired;
};

// A stop of a check inside a half: the act lines are written, the half is rolled back.
struct HalfStopped {};

// A failure after the report's commit and before its end; `outcome` tells what became of it.
class RunNotFinished : public std::runtime_error {
public:
    RunNotFinished(const std::string& what, QString outcome) : std::runtime_error(what), Outcome(std::move(outcome)) {}
    QString Outcome;
};

const QString kNotTakenIn = QStringLiteral("Данные отчета в базу не записаны, отчет не принят.");
const QString kTakeInAgain = QStringLiteral(" Примите отчет заново.");
const QString kRemovedAtNextStart =
    QStringLiteral("Отчет не принят; его данные будут удалены при следующем запуске программы, когда база актов "
                   "будет доступна. Примите отчет заново.");

// A sanction the acts database refused after the report's commit.
class SanctionsNotSent : public std::runtime_error {
public:
    explicit SanctionsNotSent(const ActsQueue::Failure& f)
        : std::runtime_error(QStringLiteral("Санкции отчета не записаны в базу актов (отчет %1, случай %2, код %3): %4")
                                 .arg(f.params.value(QStringLiteral("ID_REPORT")).toString(),
                                      f.params.value(QStringLiteral("IDCASE")).toString(),
                                      f.params.value(QStringLiteral("S_OSN")).toString(), f.error)
                                 .toStdString())
    {
    }
};

QString populationTag(int population)
{
    return population == 0 ? QStringLiteral("(мест.)") : QStringLiteral("(иног.)");
}

} // namespace

IntakeRun::IntakeRun(tolvek::TolvekRunState& state, IntakeSelection selection, IntakeEnvironment env)
    : State(state)
    , Selection(std::move(selection))
    , env_(std::move(env))
{
    if (!env_.reportDb || !env_.phases)
        throw std::invalid_argument("an intake run needs the report database and its phases");
    if (!env_.now)
        env_.now = [] { return QDateTime::currentDateTime(); };
    if (env_.runHost.isEmpty())
        env_.runHost = os::workstationName();
    if (env_.runPid == 0)
        env_.runPid = QCoreApplication::applicationPid();
    if (env_.runUser.isEmpty())
        env_.runUser = os::hostFacts().userName();
    reportSql_ = std::make_unique<DatabaseSource>(*env_.reportDb);
    // The phases see the acts database through the run's queue: nothing reaches it before
    // the report it belongs to is committed.
    if (env_.actsDb) {
        actsQueue_ = std::make_unique<ActsQueue>(*env_.actsDb);
        env_.actsDb = actsQueue_.get();
    }
}

IntakeRun::~IntakeRun() = default;

bool IntakeRun::IsRunning()
{
    return gRunning;
}

void IntakeRun::CasesRefused(const QList<int>& idIlls)
{
    if (actsQueue_)
        actsQueue_->dropCases(idIlls);
}

void IntakeRun::Progress(const QString& text)
{
    if (keeper_)
        keeper_->keep();
    ShowProgress(env_.progress, text);
}

void IntakeRun::Step(int position, int maximum)
{
    if (keeper_)
        keeper_->keep();
    if (env_.progress)
        env_.progress->Step(position, maximum);
}

QString IntakeRun::UpdatedStageCostSql()
{
    return QStringLiteral(
        "update mtl set KD = :p_KD, KDFMTL=:p_KDFMTL, OCNCOST = :p_Ocncost, DOPCOST = :p_dopcost,\n"
        "  COP1COST= :p_cop1cost, COP2COST= :p_cop2cost, COP3COST= :p_cop3cost, PR_OMS = :p_OMS,\n"
        "  KDOMS = :p_KDOMS, KDMES = :p_KDMES, KDSvMES = :p_KDSvMES, KDNOT = :p_KDNOT,\n"
        "  OCNCOSTPOMES = :p_OCNCOSTPOMES, OCNCOSTSVMES = :p_OCNCOSTSVMES, COSTINTENSIV = :p_COSTINTENSIV,\n"
        "  APP_COST = :p_APP_COST, mod_ffoms_cost = :p_FFOMS_COST, mod_zared_cost = :p_ZARED_COST,\n"
        "  mod_kd = :p_MOD_KD, MOD_TRAIN_COST = :p_MOD_TRAIN_COST, KSG_ID=:p_ksg_id,\n"
        "  ONECH_COST=:p_onech_cost, UR_COST=:UR, KF_COST=:KF,\n"
        "  CALC_COMMENT=:comment, CALC_KF=:KF_COM\n"
        "where id = :p_id");
}

void IntakeRun::OpenAct()
{
    const QDateTime start = env_.now();
    State.ActTimeTag = ActWriter::timeTag(start.time());
    ActBaseName = ActWriter::uploadActName(State.OplatTag, Selection.IntakeDateText, State.ActTimeTag);
    const bool intake = Selection.Rgps == 0;
    QString path;
    if (State.UploadMode) {
        const QString work = QDir(State.RepDir).filePath(QStringLiteral("temp"));
        QDir().mkpath(work);
        path = QDir(work).filePath(ActBaseName);
        actInWorkFolder_ = true;
        // Killed, the run leaves its act in the packages' work folder, which the next run on
        // the folder empties: the next start puts it where an intake would have, the report
        // folder (a forming names its packages' folder only once the packages are whole).
        Act.setRunPlaces(State.RepDir, {work});
    } else {
        path = QDir(Selection.ReportFolder)
                   .filePath(ActWriter::reportActName(Selection.TipStac, Selection.IntakeDateText, State.ActTimeTag));
        actInWorkFolder_ = false;
        // The copies a forming run splits per payer are a dead run's leftovers: the next forming
        // would take them, already split, for the report's tables; so are the documents of its
        // packages, half written.
        Act.setRunPlaces(QString(), intake ? QStringList()
                                           : QStringList{QDir(Selection.ReportFolder).filePath(tolvek::FormingFolderName),
                                                         QDir(Selection.ReportFolder).filePath(tolvek::PackageTempFolderName)});
    }
    // The whole report's workbooks a forming makes right in the report folder (its invoices,
    // registers and bed profiles) are its own: killed, it takes them back with the rest.
    Act.setOwnFilesFolder(intake ? QString() : Selection.ReportFolder);
    // An act of the same minute, or anything planted under its name, stays untouched: the
    // act takes the next free name.
    Act.open(path);
    State.ActFileName = Act.fileName();
    BedDayUnit = ActWriter::bedDayUnit(Selection.TipStac);

    ActHeader h;
    h.versionTag = State.VersionTag;
    h.lpuFullName = Selection.LpuFullName;
    h.periodBeg = State.PeriodBeg;
    h.periodEnd = State.PeriodEnd;
    h.tipStac = Selection.TipStac;
    h.intakeDateText = Selection.IntakeDateText;
    h.startTime = start.time();
    h.databaseName = Selection.DatabaseName;
    Act.writeHeader(h);
    // What the combined report chose of the workbooks its parts held.
    for (const QString& note : Selection.ActNotes)
        Act.line(note);
}

void IntakeRun::ActLeavesWorkFolder()
{
    if (!actInWorkFolder_ || Act.isOpen() || !QFileInfo(State.ActFileName).isFile())
        return;
    const QString target = ActWriter::freshPath(
        State.RepDir, ActBaseName.isEmpty() ? QFileInfo(State.ActFileName).fileName() : ActBaseName);
    if (QFile::copy(State.ActFileName, target)) {
        const QString work = State.ActFileName;
        ActMoved(target);
        QFile::remove(work);
    }
    actInWorkFolder_ = false;
}

void IntakeRun::StopRun()
{
    if (env_.minimiseMainWindow)
        env_.minimiseMainWindow(false);
    Act.close();
    // The next run on the folder empties the packages' work folder.
    ActLeavesWorkFolder();
    if (env_.beep)
        env_.beep();
    if (env_.showAct)
        env_.showAct(State.ActFileName, false);
}

void IntakeRun::ActMoved(const QString& to)
{
    // The report rows that name the act (REPORTS.FILE_OSH) follow it.
    env_.reportDb->execute(QStringLiteral("update reports set file_osh = :to where file_osh = :from"),
                           {{"to", to}, {"from", State.ActFileName}});
    State.ActFileName = to;
    Act.actMoved(to);
}

void IntakeRun::Fault(const char* point)
{
    if (env_.faultPoint)
        env_.faultPoint(point);
}

QList<int> IntakeRun::RunReports() const
{
    QList<int> repns;
    for (int repn : {State.RepnLocal, State.RepnInog})
        if (repn != 0 && !repns.contains(repn))
            repns << repn;
    // Taking packages in draws a report per type of stay of each population; when a payer
    // forms, the slots name stored reports, which are not the run's.
    if (Selection.Rgps == 0 || Selection.WhoDetail < 2)
        for (const auto& population : State.RepnList)
            for (const tolvek::rRepn& slot : population)
                if (slot.TipStac != 0 && slot.RepN != 0 && !repns.contains(slot.RepN))
                    repns << slot.RepN;
    return repns;
}

void IntakeRun::RemoveRunReports(const QList<tolvek::InterruptedReport>& reports)
{
    for (const tolvek::InterruptedReport& r : reports) {
        // In the one order of locks: the report first, then its sanctions, then its rows.
        db::Transaction unit(*env_.reportDb);
        ReportRows().report(r.repn).take(*env_.reportDb);
        if (env_.actsDb) {
            // Straight to the acts database: the queue holds the run's writes until its report
            // stands. The report's own sanctions only: the kinds of care the run wrote them under,
            // its number, its period.
            SqlSource& acts = actsQueue_ ? actsQueue_->target() : *env_.actsDb;
            const SankScope scope =
                OwnRows(SankReport::period(r.repn, r.dateBeg, r.dateEnd), QString(), tolvek::SanctionKindsOf(r));
            const QList<SqlRow> held = acts.select(HeldSanctionsSql(scope), scope.params);
            if (!held.isEmpty() && held.first().first().toInt() > 0)
                throw std::runtime_error("the sanctions are held by an act");
            db::taking(SanctionRowsName(r.repn), [&] { acts.execute(RemoveFreeSanctionsSql(scope), scope.params); });
        }
        tolvek::RemoveReportRows(*env_.reportDb, r.repn);
        unit.commit();
    }
}

int IntakeRun::TakenCases() const
{
    const QList<int> repns = RunReports();
    if (repns.isEmpty())
        return 0;
    QVariantMap params;
    QStringList names;
    for (int i = 0; i < repns.size(); ++i) {
        names << QStringLiteral(":r%1").arg(i);
        params.insert(QStringLiteral("r%1").arg(i), repns.at(i));
    }
    return env_.reportDb
        ->scalar(QStringLiteral("select count(*) from stacion where repn in (") + names.join(QStringLiteral(", "))
                     + QLatin1Char(')'),
                 params)
        .toInt();
}

bool IntakeRun::DropRun()
{
    const bool written = !RunReports().isEmpty();
    if (actsQueue_)
        actsQueue_->discard();
    if (report_) {
        try {
            report_->rollback();
        } catch (const std::exception&) {
            // A lost connection: the server rolls the transaction back with the attachment.
        }
        report_.reset();
    }
    notice_.reset();
    return written;
}

void IntakeRun::BeginUnit()
{
    // A payer's forming stores no report.
    if (Selection.Rgps != 0 && Selection.WhoDetail >= 2) {
        report_ = std::make_unique<db::Transaction>(*env_.reportDb);
        return;
    }
    // Held until the report is committed with its mark: a removal of the hospital meanwhile
    // waits and is refused; one that came first leaves no hospital to store the report for.
    // Another intake of the hospital that ends while this one waits lets it go on.
    ReportRows hospitals;
    QList<int> held{State.CurLpuId};
    if (State.UploadMode)
        for (const tolvek::rSender& sender : State.SenderList)
            if (sender.LpuId != 0 && !held.contains(sender.LpuId))
                held << sender.LpuId;
    for (int lpu : held)
        hospitals.hospital(lpu);
    // A workplace refused a hospital meanwhile is told that this run holds it, and what for.
    notice_ = std::make_unique<IntakeNotice>(
        *env_.reportDb, held,
        HospitalIntake{tolvek::RunHolderText(env_.runHost, os::identityOfRun(env_.runPid)),
                       tolvek::RunReportText(State.PeriodBeg, State.PeriodEnd, Selection.TipStac, State.CurOplat),
                       Selection.Rgps != 0});
    ReportRows::Taken taken;
    report_ = hospitals.beginHolding(*env_.reportDb, taken);
    notice_->hold(*env_.reportDb);
    taken.requireHospitals();
}

void IntakeRun::TakeReportIn()
{
    const tolvek::ActRun run = Selection.Rgps != 0 ? tolvek::ActRun::Forming : tolvek::ActRun::Intake;
    const QString holder =
        tolvek::RunHolderText(env_.runHost, os::identityOfRun(env_.runPid), tolvek::RunMarkWidth(*env_.reportDb));
    // The rows go in marked: until the mark is cleared no reader counts the report, and a run
    // killed in between leaves a report that the next start of Tolvek removes with its
    // sanctions. A forming's report stands only if the run ends (formed again after a kill, it
    // would be stored twice): it keeps its mark until the forming ends.
    const QList<int> repns = tolvek::MarkRunReports(*env_.reportDb, RunReports(), holder, run);
    if (run == tolvek::ActRun::Forming)
        Act.runReports(repns, env_.reportDb->params().database, holder);
    // What the removal of the reports needs, read while they are surely there.
    QList<tolvek::InterruptedReport> reports;
    for (int repn : repns)
        reports << tolvek::ReportToRemove(*env_.reportDb, repn);
    // The act holds the report's findings and sums before the report stands in the database.
    Act.phaseEnd();
    report_->commit();
    report_.reset();
    os::killPoint("intake.committed");
    notice_.reset();

    try {
        Fault("after the report commit");
        // Each part of the sanctions goes while the run holds its reports, their mark refreshed
        // first: after a pause of any length a sanction is written only for a report that is still
        // the run's, and no removal of the report meanwhile leaves a sanction behind it. The mark's
        // time tells every workstation that this run is alive.
        while (actsQueue_ && actsQueue_->pending() > 0) {
            QList<ActsQueue::Failure> failed;
            tolvek::WhileHoldingRunMark(
                *env_.reportDb, repns, holder,
                [&] { failed = actsQueue_->send(env_.markRefreshWrites, qint64(kIntakeMarkRefreshSeconds) * 1000); }, run);
            if (!failed.isEmpty())
                throw SanctionsNotSent(failed.first());
        }
        Fault("after the sanctions");
        if (run == tolvek::ActRun::Forming) {
            keeper_ = std::make_unique<tolvek::RunMarkKeeper>(*env_.reportDb, repns, holder, run);
            stored_ = reports;
        } else {
            tolvek::ClearRunMark(*env_.reportDb, repns, holder);
        }
        os::killPoint("intake.reportIn");
    } catch (const std::exception& e) {
        // Not finished: the report goes out again with what was sent of its sanctions; the
        // user takes it in again.
        if (actsQueue_)
            actsQueue_->discard();
        QString outcome = kNotTakenIn + kTakeInAgain;
        try {
            RemoveRunReports(reports);
        } catch (const std::exception&) {
            outcome = kRemovedAtNextStart;
        }
        throw RunNotFinished(dialogs::describeFailure(e).toStdString(), outcome);
    }
}

void IntakeRun::StillHoldsReports()
{
    if (keeper_)
        keeper_->check();
}

QString IntakeRun::DropFormedReports()
{
    if (!keeper_)
        return QString();
    keeper_.reset();
    try {
        RemoveRunReports(std::exchange(stored_, {}));
    } catch (const std::exception&) {
        return tolvek::kFormingNotEndedRemovedLater;
    }
    return tolvek::kFormingNotEndedRemoved;
}

void IntakeRun::AbortRun(const QString& reason, const QString& outcome, const QString& detail, bool tellOutcome)
{
    AbortReason = reason;
    Progress(QString());
    if (env_.minimiseMainWindow)
        env_.minimiseMainWindow(false);
    try {
        if (Act.isOpen()) {
            Act.line();
            Act.line(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + reason);
            if (!detail.isEmpty())
                Act.line(QStringLiteral("Причина: ") + detail);
            if (!outcome.isEmpty())
                Act.line(outcome);
            Act.close();
        }
    } catch (const ActWriteError&) {
        // The act itself is what failed; the message below still tells why.
    }
    try {
        ActLeavesWorkFolder();
    } catch (const std::exception&) {
        // The report rows naming the act could not follow it (the database is what failed).
    }
    QString message = reason;
    if (!detail.isEmpty())
        message += QStringLiteral("\nПричина: ") + detail;
    if (tellOutcome && !outcome.isEmpty())
        message += QLatin1Char('\n') + outcome;
    dialogs::dialogs().error(QStringLiteral("Ошибка"), message);
    if (!Act.isOpen() && QFileInfo::exists(State.ActFileName) && env_.showAct)
        env_.showAct(State.ActFileName, false);
}

bool IntakeRun::RunChecksBeforeLoading()
{
    FileCheckContext ctx;
    ctx.tipStac = Selection.TipStac;
    ctx.periodBeg = State.PeriodBeg;
    ctx.periodEnd = State.PeriodEnd;
    ctx.homeRegionCode = Selection.HomeRegionCode;
    ctx.intakeMode = Selection.Rgps == 0;
    ctx.fundSite = Selection.FundSite;
    ReportFileChecks checks(Act, *Folder, ctx);
    checks.registerVersionLine = RegisterVersionLine;

    const bool stopped = [&] {
        if (ctx.intakeMode && checks.checkOwnPackage(Selection.OwnPackageMasks, Selection.OwnPackageLinks))
            return true;
        if (checks.checkRequiredTables())
            return true;
        if (ctx.intakeMode)
            checks.readRegisterVersion();
        if (checks.checkStructure())
            return true;
        if (checks.checkPaymentKinds())
            return true;
        if (checks.checkRegisterPresent())
            return true;
        checks.listDuplicates();
        ListDuplicatePatients(Act, *Folder, State.PeriodBeg, State.PeriodEnd);
        ListOverlappingStays(Act, *Folder, State.PeriodBeg, State.PeriodEnd, Selection.TipStac);
        // What no load could take in is named before the load leaves it behind.
        WriteRecordsWithoutStays(Act, FindRecordsWithoutStays(*Folder, Selection.TipStac, State.PeriodBeg, State.PeriodEnd));
        // A case holding a value that cannot be loaded as it stands is named and not taken in.
        CaseLoadInput load;
        load.tipStac = Selection.TipStac;
        load.oplat = State.CurOplat;
        load.yearText = Selection.YearText;
        load.periodBeg = State.PeriodBeg;
        load.periodEnd = State.PeriodEnd;
        load.homeRegionCode = Selection.HomeRegionCode;
        const UnloadableCases unloadable = FindUnloadableCases(*Folder, load);
        WriteLoadFaults(Act, unloadable.faults, int(unloadable.records.size()));
        WriteUnreadableMemos(Act, unloadable.memos);
        RefusedCaseRecords = unloadable.records;
        const IdentContext ident{Selection.TipStac, State.CurOplat, State.PeriodBeg, State.PeriodEnd,
                                 Selection.HomeRegionCode};
        return CheckRecordIdentification(Act, *Folder, ident);
    }();
    FilesMissing = checks.filesMissing();
    DbfStructureBad = checks.dbfStructureBad();
    RegisterVersionLine = checks.registerVersionLine;
    RegisterVersionRead = checks.registerVersionRead;
    return stopped;
}

bool IntakeRun::RunHalf(int population)
{
    IntakePhases& phases = *env_.phases;
    const bool intake = Selection.Rgps == 0;
    const bool formingByRole = !intake && Selection.WhoDetail >= 2;
    const QString tag = populationTag(population);

    // The half writes inside the run's transaction (both halves are one unit of work).
    ReportCostSum = tolvek::Currency{};

    if (State.UploadMode) {
        if (Selection.CbWind && env_.minimiseMainWindow)
            env_.minimiseMainWindow(true);
        if (formingByRole) {
            Progress(QStringLiteral("Выборка данных..."));
        } else {
            Progress(QStringLiteral("Загрузка данных ") + tag + QStringLiteral("..."));
            PartPresent = phases.LoadXmlHalf(*this, population);
        }
    } else {
        PartPresent = phases.SelectHalf(*this, population);
        if (!PartPresent) {
            Act.line(population == 0
                         ? QStringLiteral("В базе не найден ни один больной по местному населению, относящийся к "
                                          "выбранному периоду.")
                         : QStringLiteral("В базе не найден ни один больной по иногороднему населению, "
                                          "относящийся к выбранному периоду."));
            // What an invoice claims for the half stands in the act all the same.
            if (intake && phases.ReadEmptyHalfInvoices(*this, population))
                throw HalfStopped{};
        } else {
            if (intake && phases.CheckHospitalDocuments(*this, population))
                throw HalfStopped{};
            Progress(QStringLiteral("Загрузка данных ") + tag + QStringLiteral("..."));
            phases.LoadHalf(*this, population);
            if (Folder && StopForTablesChangedSinceRead(Act, *Folder))
                throw HalfStopped{};
        }
    }
    Act.phaseEnd();

    if (formingByRole)
        PartPresent = State.RepnCount[size_t(population)] > 0;
    if (!PartPresent) {
        // Its sums: nothing computed, against what its invoice or packages claim.
        phases.CostHalf(*this, population, false);
        Act.phaseEnd();
        return true;
    }

    if (!State.UploadMode)
        phases.PrepareStoredHalf(*this, population);
    if (State.XmlRepKind != 2)
        State.UploadMode = false;
    Progress(QStringLiteral("Проверка ошибок ") + tag + QStringLiteral(". Подготовка"));
    if (Selection.WhoDetail == 1 || intake)
        phases.CheckHalf(*this, population);
    Act.phaseEnd();
    // A stored report that did not come as packages goes on as if it had (both halves
    // under the same condition).
    if (intake && State.XmlRepKind == 1)
        State.UploadMode = true;
    Progress(QStringLiteral("Расчет стоимости лечения ") + tag + QStringLiteral("..."));
    phases.CostHalf(*this, population, true);
    Act.phaseEnd();
    if (!intake && population == 0) {
        phases.HalfDocuments(*this, 0, 1);
        Act.phaseEnd();
    }
    return true;
}

RunOutcome IntakeRun::AcceptOmsReport()
{
    RunGuard guard;
    if (!guard.acquired)
        return RunOutcome::AlreadyRunning;
    const bool intake = Selection.Rgps == 0;
    const tolvek::ActRun kind = intake ? tolvek::ActRun::Intake : tolvek::ActRun::Forming;
    // One run per report folder across processes and workstations; taking the folder in again
    // later stays allowed. The folder was taken for the run before anything in it was touched, or
    // is taken now: the run noted first, then a dead run of this workstation there finished
    // (nothing of it is taken back once another run has worked in the folder), then the lock.
    tolvek::FolderClaim folder;
    try {
        const QString refusal = folder.takeOrGoOn(env_.handedFolder.get(),
                                                  {Selection.ReportFolder, env_.actJournalFolder, env_.runHost,
                                                   env_.runPid, env_.runUser, kind, env_.finishDeadRuns});
        if (!refusal.isEmpty()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), refusal);
            return RunOutcome::FolderBusy;
        }
    } catch (const std::exception& e) {
        AbortReason = dialogs::describeFailure(e);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), AbortReason);
        return RunOutcome::Aborted;
    }
    Act.setJournal(env_.actJournalFolder, env_.runHost, env_.runPid, kind, Selection.ReportFolder);
    Act.adoptRunEntry(folder.handOver(lock_), folder.entry());

    // However the run ends, it leaves no empty working folder behind.
    struct WorkFolderTidy {
        IntakeRun& run;
        ~WorkFolderTidy()
        {
            tolvek::RemoveEmptyWorkFolders(run.Selection.ReportFolder);
            if (QDir(run.State.RepDir).absolutePath() != QDir(run.Selection.ReportFolder).absolutePath())
                tolvek::RemoveEmptyWorkFolders(run.State.RepDir);
        }
    } tidy{*this};

    try {
        // 1. Initialisation.
        StageCostUpdateSql = Selection.YearText == QLatin1String("2014") ? QString() : UpdatedStageCostSql();
        State.RepnLocal = 0;
        State.RepnInog = 0;
        RepnLocalCost = 0;
        RepnInogCost = 0;
        DbfStructureBad = false;
        NothingTakenIn = false;
        AbortReason.clear();
        Folder = std::make_unique<LocalReportFolder>(Selection.ReportFolder);

        // 2. The act.
        OpenAct();

        // 3. Licences.
        DupProfileLicences = HasDuplicatedLicences(ReportSql(), State.CurLpuId, Selection.TipStac);
        if (!DupProfileLicences) {
            const QDate intakeDate = QDate::fromString(Selection.IntakeDateText, QStringLiteral("dd.MM.yyyy"));
            const QString message =
                WarnExpiringLicences(Act, ReportSql(), State.CurLpuId, Selection.TipStac, intakeDate);
            if (!message.isEmpty()) {
                dialogs::dialogs().information(QStringLiteral("Внимание, обнаружены заканчивающиеся лицензии..."),
                                               message);
                if (env_.beep)
                    env_.beep();
            }
        }

        // 4. The checks of the report files, not in upload mode.
        if (!State.UploadMode)
            Progress(QStringLiteral("Проверка файлов отчета..."));
        if (!State.UploadMode && RunChecksBeforeLoading()) {
            Progress(QString());
            StopRun();
            return RunOutcome::Stopped;
        }
        Act.phaseEnd();
    } catch (const std::exception& e) {
        AbortRun(dialogs::describeFailure(e), QString());
        return RunOutcome::Aborted;
    }

    // 6.-13. The two population halves and, in forming mode, their documents: one unit of
    // work. A stop or a failure anywhere in it leaves neither half in the report database
    // and no sanction in the acts database.
    try {
        BeginUnit();
        for (int population : {0, 1})
            RunHalf(population);
        // 13. Forming mode: documents of the out-of-territory report, second local copy.
        if (!intake) {
            env_.phases->HalfDocuments(*this, 1, 1);
            env_.phases->HalfDocuments(*this, 0, 2);
            Act.phaseEnd();
        }
        // A run that took no case in (none of the period, or every one refused) leaves no
        // report row and no sanction; its act says the report was not accepted. Forming by a
        // payer's role takes nothing in by design.
        NothingTakenIn = !(!intake && Selection.WhoDetail >= 2) && TakenCases() == 0;
        if (NothingTakenIn) {
            DropRun();
            State.RepnLocal = 0;
            State.RepnInog = 0;
            State.CurRepN = 0;
        } else {
            TakeReportIn();
        }
        Act.phaseEnd();
    } catch (const HalfStopped&) {
        Progress(QString());
        if (DropRun()) {
            Act.line();
            Act.line(kNotTakenIn);
        }
        StopRun();
        return RunOutcome::Stopped;
    } catch (const XmlLoadError& e) {
        DropRun();
        AbortRun(QStringLiteral("Ошибка при загрузке XML на пациенте ") + e.Patient, kNotTakenIn,
                 QString::fromUtf8(e.what()));
        return RunOutcome::Aborted;
    } catch (const RunNotFinished& e) {
        AbortRun(dialogs::describeFailure(e), e.Outcome, QString(), true);
        return RunOutcome::Aborted;
    } catch (const std::exception& e) {
        DropRun();
        AbortRun(dialogs::describeFailure(e), kNotTakenIn);
        return RunOutcome::Aborted;
    }

    try {
        IntakePhases& phases = *env_.phases;
        // 14. Summary; the act is closed.
        Progress(QStringLiteral("Формирование акта..."));
        if (env_.minimiseMainWindow)
            env_.minimiseMainWindow(false);
        phases.Summary(*this);
        // A forming run goes on after its act: the split, the documents and the packages; an
        // intake of packages copies its act out of their work folder.
        if (intake && !actInWorkFolder_)
            Act.close();
        else
            Act.closeRunGoesOn();
        Progress(QString());

        // 15. The act is shown.
        if (intake || Selection.WhoDetail == 1) {
            if (env_.beep)
                env_.beep();
            if (env_.showAct)
                env_.showAct(State.ActFileName, Selection.ObTolvekVisible);
        }
        if (State.OperatLogOn) {
            if (State.OperatLog)
                State.OperatLog->close();
            State.OperatLogOn = false;
            dialogs::dialogs().information(
                QStringLiteral("Информация"),
                QStringLiteral("Анализ расчёта операций сохранён в файле ")
                    + (State.OperatLog ? State.OperatLog->fileName()
                                       : QDir(Selection.ReportFolder).filePath(QStringLiteral("AnalizOperat.txt"))));
        }

        // 16. Forming mode: the split and the archiving.
        if (!intake) {
            if (Selection.CbWind && env_.minimiseMainWindow)
                env_.minimiseMainWindow(true);
            Progress(QStringLiteral("Выборка данных..."));
            phases.FormingSplit(*this);
            // The formed packages leave the work folder under the month's name, the act with them.
            if (State.UploadMode && !State.SenderList.isEmpty()) {
                StillHoldsReports();
                const QString temp = QDir(State.RepDir).filePath(QStringLiteral("temp"));
                const QString formed = FinishFormedPackages(
                    State.RepDir, State.SenderList.first().Number, State.OplatTag,
                    tolvek::MonthName(Selection.monthIndex(State.PeriodBeg) + 1) + Selection.YearText,
                    Act.undoNote(), Act.noted());
                const QString inTemp = QDir(temp).relativeFilePath(State.ActFileName);
                if (!formed.isEmpty() && !inTemp.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(inTemp))
                    ActMoved(QDir(formed).filePath(inTemp));
            }
            Progress(QString());
            if (Selection.CbWind && env_.minimiseMainWindow)
                env_.minimiseMainWindow(false);
            // The forming stands from here on: killed now, nothing of it is taken back. Only a
            // forming that stands loses the hospital's cost file (one taken back is formed again
            // from it): the next start removes it for a run killed before it did. Its reports
            // stand once their mark goes, which ends the forming for every start: the file is
            // noted first, the journal says so after.
            const QString onech = Folder->filePath(tolvek::OnechCostFileName);
            const QStringList thenRemove = onech.isEmpty() ? QStringList() : QStringList{onech};
            Act.runEnding(thenRemove);
            if (keeper_) {
                keeper_->clear();
                keeper_.reset();
                stored_.clear();
            }
            os::killPoint("forming.stands");
            Act.runEnded(thenRemove);
            os::killPoint("forming.end");
            if (!onech.isEmpty())
                QFile::remove(onech);
        }

        // 17. Upload mode: the act joins the report folder, beside (never over) an act of
        // an earlier run of the same minute. An act written in the work folder always leaves it.
        if (intake && (State.UploadMode || actInWorkFolder_)) {
            ActLeavesWorkFolder();
            TidyAcceptedPackages(State.RepDir, State.SenderList.isEmpty() ? 0 : State.SenderList.first().Number);
        }
        if (intake)
            Act.runEnded();
    } catch (const RunStopped& e) {
        // What the forming stored goes with it; its act, closed already, gets the stop.
        const QString outcome = DropFormedReports();
        EndAfterAct(QString::fromUtf8(e.what()), outcome);
        return RunOutcome::Stopped;
    } catch (const std::exception& e) {
        const QString outcome = DropFormedReports();
        if (outcome.isEmpty()) {
            AbortRun(dialogs::describeFailure(e), QString());
        } else {
            AbortReason = dialogs::describeFailure(e);
            EndAfterAct(QStringLiteral("Работа с отчетом прервана из-за ошибки: ") + AbortReason, outcome);
        }
        return RunOutcome::Aborted;
    }
    return RunOutcome::Finished;
}

void IntakeRun::EndAfterAct(const QString& why, const QString& outcome)
{
    Progress(QString());
    if (env_.minimiseMainWindow)
        env_.minimiseMainWindow(false);
    AppendToAct(State.ActFileName, QStringList{why} << outcome);
    dialogs::dialogs().error(QStringLiteral("Ошибка"), why + QLatin1Char('\n') + outcome);
}

} // namespace zared::intake
