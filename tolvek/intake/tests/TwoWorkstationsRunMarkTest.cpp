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
#include "tolvek/core/IntakeRunMark.h"
#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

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

} // namespace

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
