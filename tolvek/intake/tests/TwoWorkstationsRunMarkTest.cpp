// Two fund workstations on one server database whose host names agree in their first 15
// characters (one NetBIOS name): one takes a report in, the other starts meanwhile. The
// starting workstation never takes the running intake for its own dead one, whatever its own
// process table says; a mark is its own only when it names this workstation whole.

#include "AcceptOmsReport.h"
#include "ActFile.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "MarchIntake.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "common/ReportsInProgress.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace zared;
using namespace zared::intake;

namespace {

qint64 deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

int count(db::Connection& c, const QString& sql)
{
    return c.scalar(sql).toInt();
}

// Workstation FUND-WS-A takes the report of the folder args[2] in, on the server's report
// database args[0] with its acts database args[1]; it stops or dies where the test says
// (ZARED_STOP_AT, ZARED_KILL_AT). Exits 0 when the report was taken in.
ZARED_CHILD_TASK(IntakeOnTheServer)
{
    const auto server = zared::testing::TestServer::fromEnvironment();
    if (!server)
        return 2;
    // The programs' own attachments, their waits for a row bounded.
    db::Connection report{db::StatementPath::Direct}, acts{db::StatementPath::Direct};
    report.open(server->sysdba(args.value(0)));
    acts.open(server->sysdba(args.value(1)));
    tolvek::TolvekRunState state;
    IntakeSelection s;
    intake::testing::marchIntake(state, s, args.value(2), 2);
    ReportPhases front;
    front.ComputerName = QStringLiteral("fund-ws-a");
    auto pricing = PricingPhases::Attach(front);
    DatabaseSource actsSource(acts);
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("fund-ws-a");
    os::ScopedHostFacts onA(facts);
    dialogs::ScriptedDialogs told;
    dialogs::ScopedDialogs scoped(told);
    IntakeEnvironment env;
    env.reportDb = &report;
    env.actsDb = &actsSource;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    IntakeRun run(state, s, env);
    return run.AcceptOmsReport() == RunOutcome::Finished ? 0 : 3;
}

// Whether the process stands stopped (state "T" in /proc), waiting at most a minute.
bool standsStopped(qint64 pid)
{
    for (int i = 0; i < 6000; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const qsizetype end = text.lastIndexOf(')');
            if (end > 0 && text.mid(end + 2, 1) == "T")
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

} // namespace

// Regression: an intake that stood still (a machine put to sleep, a process stopped) between its
// report's commit and its sanctions for longer than a mark lives was taken for dead by another
// workstation, which removed the report; resumed, the run wrote up to 499 sanctions before it
// looked at its mark, and killed in those seconds it left them in the acts database for good
// (ID_AKT -1), with no report any start would find them by. Each part of the sanctions now goes
// while the run holds its reports, their mark refreshed first: stopped before a part, the run
// finds its report gone and writes nothing; stopped inside one, nobody removes the report under
// it, and killed then it leaves the report marked, to go with its sanctions at the next start.
TEST(TwoWorkstationsRunMark, AnIntakeStoppedPastItsMarksAgeLeavesNoSanctionWithoutItsReport)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const struct {
        const char* what;
        const char* stopAt;
        bool removedByB; // the other workstation finds the report free to remove
    } cases[] = {
        {"stopped after its commit", "intake.committed", true},
        {"stopped while it writes its sanctions", "intake.sanction:1", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString reportFile = server.fromTemplate(QStringLiteral("stopped-report"), QStringLiteral("report"), true);
        const QString actsFile = server.fromTemplate(QStringLiteral("stopped-acts"), QStringLiteral("acts"), false);
        // Workstation B, its waits for a row bounded as the programs' are.
        db::Connection report{db::StatementPath::Direct}, acts{db::StatementPath::Direct};
        report.open(server.sysdba(reportFile));
        acts.open(server.sysdba(actsFile));
        intake::testing::skipSeededNumbers(report);
        reportgen::FillSampleReferences(report, reportgen::GeneratorOptions{});
        // Other owners' rows around the numbers the run will be given.
        const int nextRepn = count(report, QStringLiteral("select gen_id(GEN_REPN, 0) from rdb$database"));
        const int nextCase = count(report, QStringLiteral("select gen_id(GEN_ID_ILL, 0) from rdb$database"));
        QList<zared::vorlask::testing::OwnReport> own;
        for (int i = 1; i <= 2; ++i)
            own.append({nextRepn + i, QDate(2018, 3, 31), {nextCase + i, nextCase + 10 + i}});
        const zared::vorlask::testing::ForeignSanctions foreign(acts, own, {});
        const int foreignRows = count(acts, QStringLiteral("select count(*) from sank"));

        zared::testing::TempDir folder;
        reportgen::GeneratorOptions o;
        o.cases = 10;
        o.faults = {QStringLiteral("sex")};
        o.faultCases = {1, 2, 3, 4, 6, 7};
        reportgen::GenerateReport(folder.path(), o);
        const QString note = folder.file(QStringLiteral("stopped"));
        zared::testing::ChildEnd end;
        std::thread run([&] {
            end = zared::testing::runChildTask(
                QStringLiteral("IntakeOnTheServer"), {reportFile, actsFile, folder.path()}, QStringLiteral("intake.sanction:2"),
                {QStringLiteral("ZARED_STOP_AT=") + QString::fromLatin1(k.stopAt), QStringLiteral("ZARED_STOP_NOTE=") + note},
                180000);
        });
        qint64 pid = 0;
        if (zared::testing::waitForFile(note, 120000)) {
            QFile f(note);
            if (f.open(QIODevice::ReadOnly))
                pid = f.readAll().trimmed().toLongLong();
        }
        const bool stopped = pid > 0 && standsStopped(pid);
        if (!stopped && pid > 0)
            ::kill(pid_t(pid), SIGKILL); // never leave it standing until the child's time runs out
        QList<int> repns;
        tolvek::CleanupResult byB;
        if (stopped) {
            for (int r = nextRepn + 1; r <= nextRepn + 4; ++r)
                if (count(report, QStringLiteral("select count(*) from reports where repn = %1 and intake_run is not null").arg(r)) > 0)
                    repns << r;
            // Eleven minutes pass: workstation B starts and takes the silent run for dead.
            const QDateTime later = report.scalar(QStringLiteral("select current_timestamp from rdb$database"))
                                        .toDateTime()
                                        .addSecs(11 * 60);
            byB = tolvek::RemoveInterruptedIntakes(report, &acts, true, QStringLiteral("FUND-WS-B"), later);
            ::kill(pid_t(pid), SIGCONT);
        }
        run.join();
        EXPECT_TRUE(stopped) << "the run never stood still where it was asked to; it said: " << end.output.constData();
        if (!stopped)
            continue;
        EXPECT_EQ(repns.size(), 2);
        EXPECT_EQ(byB.removed.size(), k.removedByB ? 2 : 0) << byB.failures.join('\n').toStdString();
        if (!k.removedByB)
            EXPECT_TRUE(end.killed) << "resumed, the run went on and was killed: " << end.output.constData();
        // A's own next start finds what its dead run left marked.
        tolvek::RemoveInterruptedIntakes(report, &acts, true, QStringLiteral("FUND-WS-A"),
                                         report.scalar(QStringLiteral("select current_timestamp from rdb$database")).toDateTime());

        // Neither the reports nor any sanction of them is left; the other owners' rows are as they were.
        for (int repn : repns)
            EXPECT_EQ(count(report, QStringLiteral("select count(*) from reports where repn = %1").arg(repn)), 0) << repn;
        EXPECT_EQ(count(acts, QStringLiteral("select count(*) from sank")), foreignRows) << "sanctions without their report";
        EXPECT_EQ(foreign.changed(), QStringList());
    }
}

TEST(TwoWorkstationsRunMark, ALiveIntakeOfAWorkstationAlikeInFifteenCharactersIsKept)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString reportFile = server.fromTemplate(QStringLiteral("two-ws-report"), QStringLiteral("report"), true);
    const QString actsFile = server.fromTemplate(QStringLiteral("two-ws-acts"), QStringLiteral("acts"), false);
    // Each workstation with its own attachments.
    db::Connection reportA, actsA, reportB, actsB;
    reportA.open(server.sysdba(reportFile));
    actsA.open(server.sysdba(actsFile));
    reportB.open(server.sysdba(reportFile));
    actsB.open(server.sysdba(actsFile));
    intake::testing::skipSeededNumbers(reportA);
    reportgen::FillSampleReferences(reportA, reportgen::GeneratorOptions{});

    const QString hostA = QStringLiteral("fund-workstation-01");
    const QString hostB = QStringLiteral("fund-workstation-02");
    ASSERT_EQ(os::computerNameOf(hostA), os::computerNameOf(hostB)) << "the two names must share their NetBIOS name";

    zared::testing::TempDir folder;
    reportgen::GeneratorOptions o;
    o.cases = 6;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 4};
    reportgen::GenerateReport(folder.path(), o);
    tolvek::TolvekRunState state;
    IntakeSelection s;
    intake::testing::marchIntake(state, s, folder.path(), 2);
    ReportPhases front;
    front.ComputerName = hostA;
    auto pricing = PricingPhases::Attach(front);
    DatabaseSource actsSource(actsA);

    os::FixedHostFacts factsA;
    factsA.host = hostA;
    os::FixedHostFacts factsB;
    factsB.host = hostB;
    os::ScopedHostFacts onA(factsA);
    dialogs::ScriptedDialogs dialogsA;
    dialogs::ScopedDialogs scopedA(dialogsA);

    IntakeEnvironment env;
    env.reportDb = &reportA;
    env.actsDb = &actsSource;
    env.phases = &front;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 7, 30)); };
    // The run's process number means nothing on the other machine, where no such process lives.
    env.runPid = deadPid();
    zared::testing::TempDir logB;
    QString seenMark;
    int keptByB = -1;
    QStringList toldOnB;
    env.faultPoint = [&](const char* point) {
        if (QLatin1String(point) != QLatin1String("after the report commit"))
            return;
        // The report stands marked by the run: workstation B starts now.
        seenMark = reportB.scalar(QStringLiteral("select max(intake_run) from reports where intake_run is not null")).toString();
        os::ScopedHostFacts onB(factsB);
        dialogs::ScriptedDialogs dialogsB;
        dialogs::ScopedDialogs scopedB(dialogsB);
        tolvek::CleanUpAtStart(reportB, &actsB, true, {}, logB.path(), QDateTime::currentDateTime());
        keptByB = count(reportB, QStringLiteral("select count(*) from reports where intake_run is not null"));
        for (const auto& m : dialogsB.messages())
            toldOnB << m.text;
    };
    const int reportsBefore = count(reportB, QStringLiteral("select count(*) from reports"));
    RunOutcome outcome;
    {
        IntakeRun run(state, s, env);
        outcome = run.AcceptOmsReport();
    }
    // The run named its workstation whole, and B left its report and sanctions alone.
    EXPECT_EQ(seenMark, QStringLiteral("FUND-WORKSTATION-01:%1").arg(env.runPid));
    EXPECT_EQ(keptByB, 2) << "both halves of the running intake stay";
    EXPECT_TRUE(toldOnB.isEmpty()) << toldOnB.join('\n').toStdString();
    // The run went to its end: the report is taken in whole, on both workstations' view.
    ASSERT_EQ(outcome, RunOutcome::Finished) << dialogsA.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    EXPECT_EQ(count(reportB, QStringLiteral("select count(*) from reports")), reportsBefore + 2);
    EXPECT_EQ(count(reportB, QStringLiteral("select count(*) from reports where intake_run is not null")), 0);
    const int sanctions = count(actsB, QStringLiteral("select count(*) from sank"));
    EXPECT_GE(sanctions, 2);

    // What B's start does take: its own dead run's mark, and another workstation's mark whose
    // run stopped refreshing it; not a fresh mark of an older build that cut the name to 15
    // characters, nor this workstation's live run.
    const qint64 gone = deadPid();
    const struct {
        int repn;
        QString holder;
        int minutesOld;
        bool removed;
    } marks[] = {
        {9001, QStringLiteral("FUND-WORKSTATION-02:%1").arg(gone), 0, true},
        {9002, QStringLiteral("FUND-WORKSTATIO:999999"), 0, false},
        {9003, QStringLiteral("FUND-WORKSTATION-01:%1").arg(gone), 1, false},
        {9004, QStringLiteral("FUND-WORKSTATION-02:%1").arg(::getpid()), 0, false},
        {9005, QStringLiteral("FUND-WORKSTATION-01:%1").arg(gone), 11, true},
    };
    for (const auto& m : marks)
        reportA.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, intake_run, "
                                       "intake_marked) values (:repn, 1, 1, 1, '2018-03-01', '2018-03-31', :holder, "
                                       "dateadd(:m minute to current_timestamp))"),
                        {{"repn", m.repn}, {"holder", m.holder}, {"m", -m.minutesOld}});
    {
        os::ScopedHostFacts onB(factsB);
        dialogs::ScriptedDialogs dialogsB;
        dialogs::ScopedDialogs scopedB(dialogsB);
        tolvek::CleanUpAtStart(reportB, &actsB, true, {}, logB.path(), QDateTime::currentDateTime());
        ASSERT_EQ(dialogsB.texts(dialogs::DialogKind::Information).size(), 1);
        const QString told = dialogsB.texts(dialogs::DialogKind::Information).first();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Прием отчета был прерван, отчет не принят, его данные удалены из базы:")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("(отчет 9001)")) && told.contains(QStringLiteral("(отчет 9005)")))
            << told.toStdString();
    }
    for (const auto& m : marks)
        EXPECT_EQ(count(reportA, QStringLiteral("select count(*) from reports where repn = %1").arg(m.repn)), m.removed ? 0 : 1)
            << m.holder.toStdString();
    EXPECT_EQ(count(actsA, QStringLiteral("select count(*) from sank")), sanctions) << "the taken-in report keeps its sanctions";
}

// A holder text never outgrows the column it is kept in, and two names that differ only past
// the column's width still give two marks.
TEST(TwoWorkstationsRunMark, AMarkFitsItsColumnAndStillNamesItsWorkstationAlone)
{
    const QString longA = QStringLiteral("economist-workstation-of-the-regional-fund-building-two-floor-3-a.oms.example.org");
    const QString longB = QStringLiteral("economist-workstation-of-the-regional-fund-building-two-floor-3-b.oms.example.org");
    for (const int width : {120, 40}) {
        SCOPED_TRACE(width);
        const QString a = tolvek::RunHolderText(os::workstationNameOf(longA), 4194304, width);
        const QString b = tolvek::RunHolderText(os::workstationNameOf(longB), 4194304, width);
        EXPECT_LE(a.size(), width);
        EXPECT_NE(a, b);
        EXPECT_EQ(a, tolvek::RunHolderText(os::workstationNameOf(longA), 4194304, width)) << "the same workstation, the same mark";
        EXPECT_TRUE(a.endsWith(QStringLiteral(":4194304")));
    }
    EXPECT_EQ(tolvek::RunHolderText(QStringLiteral("WS-12"), 77), QStringLiteral("WS-12:77"));
    // A mark that carries the process whole still fits a narrow column, and is read back as
    // that process's number.
    const os::ProcessIdentity run = os::thisProcess();
    ASSERT_TRUE(run.known());
    for (const int width : {120, 64, 40}) {
        SCOPED_TRACE(width);
        const QString a = tolvek::RunHolderText(os::workstationNameOf(longA), run, width);
        EXPECT_LE(a.size(), width) << a.toStdString();
        EXPECT_NE(a, tolvek::RunHolderText(os::workstationNameOf(longB), run, width));
        EXPECT_EQ(ReadRunMark(a).process.pid, run.pid) << a.toStdString();
        EXPECT_TRUE(RunMarkLives(a, 0, os::workstationNameOf(longA), nullptr)) << "this very process lives";
    }
}
