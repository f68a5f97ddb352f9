// What a change cut between the report database and the acts database leaves, finished at the
// next start: exactly what its record names, and nothing of the acts database's other owners.
// The changes are cut by a real SIGKILL of a child process between their two writes.

#include "CaseTurn.h"
#include "ForeignSanctions.h"
#include "ReportEvents.h"
#include "ReportFixture.h"
#include "SanctionCleanup.h"
#include "StartFixture.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TempDir;
using zared::testing::TestDatabase;
using zared::vorlask::testing::ForeignSanctions;
using zared::vorlask::testing::OwnReport;
using zared::vorlask::testing::sankRows;

namespace {

// The history window's deletion of report args[2], in a child process.
ZARED_CHILD_TASK(DeleteReportInHistory)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ReportEvents ev(report, &acts, true);
    return ev.deleteReport(args.value(2).toInt()) ? 0 : 1;
}

// The start's clean-up, in a child process.
ZARED_CHILD_TASK(StartCleanUp)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    CleanUpSanctionsAtStart(report, acts);
    return 0;
}

// The history window's marks of report args[2] set to args[3], args[4], in a child process.
ZARED_CHILD_TASK(MarkReportInHistory)
{
    zared::vorlask::testing::ChildDatabases dbs(args);
    db::Connection& report = dbs.report;
    db::Connection& acts = dbs.acts;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    ReportEvents ev(report, &acts, true);
    ReportRow row;
    if (!ev.load(args.value(2).toInt(), row))
        return 2;
    const ReportRow read = row;
    row.see1 = args.value(3).toInt();
    row.see2 = args.value(4).toInt();
    return ev.post(read, row) == PostResult::Posted ? 0 : 1;
}

// The 2018 database with reports 10 (March) and 11 (April), both accepted, each with a case
// and a МЭК of it; report numbers up to 20 given out. The acts database also holds the rows of
// its other owners.
class SanctionCleanupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = TestDatabase::create(QStringLiteral("report"));
        acts = TestDatabase::create(QStringLiteral("acts"));
        fixture::lpu(r(), 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        for (int repn : {10, 11}) {
            fixture::Report rep;
            rep.repn = repn;
            rep.dateBeg = QDate(2018, repn - 7, 1);
            fixture::report(r(), rep);
            fixture::stage(r(), {.id = repn, .idIll = repn * 10, .repn = repn});
            r().execute(QStringLiteral("update stacion set sum_mek = 100 where id_ill = :id"), {{"id", repn * 10}});
        }
        r().execute(QStringLiteral("set generator GEN_REPN to 20"));
        sank(10, QDate(2018, 3, 31), 100, QVariant());
        sank(11, QDate(2018, 4, 30), 110, QVariant());
        sank(11, QDate(2018, 4, 15), 110, -1); // another day of the period
        foreign.emplace(a(), QList<OwnReport>{{10, QDate(2018, 3, 31), {100}}, {11, QDate(2018, 4, 30), {110}}},
                        QList<int>{8, 9, 30});
    }
    db::Connection& r() { return report->connection(); }
    db::Connection& a() { return acts->connection(); }
    void sank(int repn, const QDate& date, int idcase, const QVariant& akt)
    {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, S_COM, ID_AKT) "
                                   "values (1, :r, :d, :c, 1, 100, 'своя', :a)"),
                    {{"r", repn}, {"d", date}, {"c", idcase}, {"a", akt}});
    }
    // This database's rows: report, date and act mark of each.
    QString own()
    {
        return a().scalar(QStringLiteral("select list(ID_REPORT || ':' || DATE_REPORT || ':' || coalesce(ID_AKT, 'free'), ' ') "
                                         "from (select * from sank where S_COM = 'своя' order by S_CODE)"))
            .toString();
    }
    int pending() { return r().scalar(QStringLiteral("select count(*) from SANK_PENDING")).toInt(); }
    QStringList args(const QStringList& more = {}) { return QStringList{report->path(), acts->path()} + more; }

    std::unique_ptr<TestDatabase> report;
    std::unique_ptr<TestDatabase> acts;
    std::optional<ForeignSanctions> foreign;
};

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST_F(SanctionCleanupTest, ADeletionKilledBetweenItsCommitsIsFinishedWithExactlyThatReportsRows)
{
    // The report database's half committed, the acts database's not: report 11 is gone, its
    // sanctions are still there, and the deletion's record says so.
    const auto end = zared::testing::runChildTask("DeleteReportInHistory", args({"11"}), "report.delete.betweenDatabases");
    ASSERT_TRUE(end.killed) << end.output.constData();
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports where repn = 11")).toInt(), 0);
    EXPECT_EQ(own(), "10:2018-03-31:free 11:2018-04-30:free 11:2018-04-15:-1");
    EXPECT_EQ(pending(), 1);
    // An act took one of them meanwhile: it stays with the act.
    sank(11, QDate(2018, 4, 30), 110, 7);

    TempDir dir;
    const QString logPath = dir.file(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile scoped(logPath);
        CleanUpSanctionsAtStart(r(), a());
    }
    EXPECT_EQ(own(), "10:2018-03-31:free 11:2018-04-30:7");
    EXPECT_EQ(foreign->changed(), QStringList());
    EXPECT_EQ(pending(), 0);
    const QString log = readFile(logPath);
    EXPECT_TRUE(log.contains(QStringLiteral("Удалены санкции удаленного отчета: 2 санкций отчета 11 от 30.04.2018")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Санкции удаленного отчета включены в акт и оставлены: 1 санкций отчета 11 от 30.04.2018")));

    // The next start has nothing left to do.
    const QMap<int, QString> after = sankRows(a());
    CleanUpSanctionsAtStart(r(), a());
    EXPECT_EQ(sankRows(a()), after);
}

TEST_F(SanctionCleanupTest, AnUncutDeletionLeavesNoRecordAndTheStartsTakeNothingElse)
{
    sank(11, QDate(2018, 4, 30), 110, 7); // an act holds it
    const auto end = zared::testing::runChildTask("DeleteReportInHistory", args({"11"}));
    ASSERT_FALSE(end.killed) << end.output.constData();
    ASSERT_EQ(end.exitCode, 1) << end.output.constData(); // an act holds one of its sanctions: refused
    a().execute(QStringLiteral("delete from sank where ID_AKT = 7"));
    const auto again = zared::testing::runChildTask("DeleteReportInHistory", args({"11"}));
    ASSERT_EQ(again.exitCode, 0) << again.output.constData();
    EXPECT_EQ(own(), "10:2018-03-31:free");
    EXPECT_EQ(pending(), 0);
    CleanUpSanctionsAtStart(r(), a());
    EXPECT_EQ(own(), "10:2018-03-31:free");
    EXPECT_EQ(foreign->changed(), QStringList());
}

TEST_F(SanctionCleanupTest, AReportDeletedWithoutTheActsDatabaseIsFinishedByTheNextStartWithIt)
{
    // A workstation without the acts database (no AKTConStr) deletes report 11: its sanctions
    // stay until a start with the acts database connected, which removes them and nothing else.
    {
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        ReportEvents ev(r(), nullptr, false);
        ASSERT_TRUE(ev.deleteReport(11));
    }
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from reports where repn = 11")).toInt(), 0);
    EXPECT_EQ(own(), "10:2018-03-31:free 11:2018-04-30:free 11:2018-04-15:-1");
    EXPECT_EQ(pending(), 1);
    CleanUpSanctionsAtStart(r(), a());
    EXPECT_EQ(own(), "10:2018-03-31:free");
    EXPECT_EQ(foreign->changed(), QStringList());
    EXPECT_EQ(pending(), 0);
}

TEST_F(SanctionCleanupTest, AMarkKilledBetweenTheDatabasesFollowsTheReportAtTheNextStart)
{
    struct Case {
        const char* name;
        int repn;
        int see2;             // the economist's new mark
        const char* killAt;   // empty: not killed
        const char* reportAfter;
        const char* ownAfterStart;
    };
    // The report's row is written first, its sanctions follow it: a kill in between leaves the
    // sanctions as they were, and the start makes them follow the report as written.
    const Case cases[] = {
        {"taken back, killed", 10, 2, "history.marks.betweenDatabases", "12",
         "10:2018-03-31:-1 11:2018-04-30:free 11:2018-04-15:-1"},
        {"accepted again, not killed", 10, 1, "", "11", "10:2018-03-31:free 11:2018-04-30:free 11:2018-04-15:-1"},
        {"taken back, not killed", 10, 2, "", "12", "10:2018-03-31:-1 11:2018-04-30:free 11:2018-04-15:-1"},
        {"accepted again, killed", 10, 1, "history.marks.betweenDatabases", "11",
         "10:2018-03-31:free 11:2018-04-30:free 11:2018-04-15:-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = zared::testing::runChildTask("MarkReportInHistory", args({QString::number(c.repn), "1", QString::number(c.see2)}),
                                                      QString::fromLatin1(c.killAt));
        ASSERT_EQ(end.killed, *c.killAt != 0) << end.output.constData();
        if (!end.killed)
            ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        EXPECT_EQ(r().scalar(QStringLiteral("select see1 || see2 from reports where repn = :r"), {{"r", c.repn}}).toString(),
                  QString::fromLatin1(c.reportAfter));
        EXPECT_EQ(pending(), end.killed ? 1 : 0);
        CleanUpSanctionsAtStart(r(), a());
        EXPECT_EQ(own(), QString::fromLatin1(c.ownAfterStart));
        EXPECT_EQ(pending(), 0);
        EXPECT_EQ(foreign->changed(), QStringList());
    }
}

TEST_F(SanctionCleanupTest, AWriterAtWorkOnACaseKeepsItFromAStart)
{
    // A second workstation starts while this one is between the two writes of deleting case
    // 100's МЭК: the start waits for the case this writer holds, then finds the change done,
    // and changes nothing.
    const int code =
        a().scalar(QStringLiteral("select S_CODE from sank where IDCASE = 100 and S_COM = 'своя'")).toInt();
    const PendingWork work{PendingKind::SanctionDeleted, SankReport::endDay(10, QDate(2018, 3, 31)), 100, 1,
                           QStringLiteral("SUM_MEK"), 10000, code, true};
    zared::testing::ChildEnd end;
    std::thread start;
    {
        db::Transaction unit(r());
        ASSERT_TRUE(TakeCase(r(), 100));
        const int record = RecordCaseWork(r(), work);
        ASSERT_GT(record, 0);
        // The record is committed although the unit that wrote it is not.
        ASSERT_EQ(report->connect()->scalar(QStringLiteral("select count(*) from SANK_PENDING")).toInt(), 1);
        a().execute(QStringLiteral("delete from free_sank where S_CODE = :c"), {{"c", code}});
        start = std::thread([&] { end = zared::testing::runChildTask("StartCleanUp", args()); });
        // Until the start is seen waiting for the case (or has ended).
        auto probe = report->connect();
        for (int i = 0; i < 600; ++i) {
            if (probe->scalar(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$STATE = 1 and "
                                             "s.MON$ATTACHMENT_ID <> current_connection and "
                                             "s.MON$SQL_TEXT containing 'stacion'"))
                    .toInt()
                > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(ApplySanctionChange(r(), work), 1);
        MarkCaseWorkDone(r(), record);
        unit.commit();
        ClearPendingWork(r(), record);
    }
    start.join();
    ASSERT_EQ(end.exitCode, 0) << end.output.constData();
    // Nothing to tell either: the writer finished its own work.
    EXPECT_FALSE(QString::fromUtf8(end.output).contains(QStringLiteral("Не удалось"))) << end.output.constData();
    EXPECT_TRUE(r().scalar(QStringLiteral("select sum_mek from stacion where id_ill = 100")).isNull());
    EXPECT_EQ(own(), "11:2018-04-30:free 11:2018-04-15:-1");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(r().scalar(QStringLiteral("select count(*) from SANK_PENDING_DONE")).toInt(), 0);
    EXPECT_EQ(foreign->changed(), QStringList());
}

TEST_F(SanctionCleanupTest, TheProgramsStartFinishesTheRecordsAndLeavesOtherNumbersOfTheYear)
{
    // Rows of numbers this database does not have, dated in its year and not above the numbers
    // it gave out (a second database of the year has them), were once swept by every start.
    a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) values "
                               "(3, 8, '2018-03-31', 557, 1, 333, null)"));
    a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM, ID_AKT) values "
                               "(1, 9, '2018-04-30', 558, 3, 444, -1)"));
    const QMap<int, QString> before = sankRows(a());
    const auto end = zared::testing::runChildTask("DeleteReportInHistory", args({"10"}), "report.delete.betweenDatabases");
    ASSERT_TRUE(end.killed) << end.output.constData();

    vorlask::testing::StartFixture f;
    f.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=%1").arg(acts->path()));
    const QString logPath = f.dir.file(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    {
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected) << f.dlg.messages().size();
        ASSERT_TRUE(dm.con1.isOpen());
    }
    QMap<int, QString> expected = before;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (it.value().startsWith(QStringLiteral("1|10|31.03.2018|")))
            expected.remove(it.key());
    EXPECT_EQ(sankRows(a()), expected);
    EXPECT_EQ(own(), "11:2018-04-30:free 11:2018-04-15:-1");
    EXPECT_TRUE(readFile(logPath).contains(QStringLiteral("Удалены санкции удаленного отчета: 1 санкций отчета 10 от 31.03.2018")));
    // Started again: nothing more goes.
    {
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected);
    }
    EXPECT_EQ(sankRows(a()), expected);
}

TEST_F(SanctionCleanupTest, AChangeOfACaseWhoseReportWasDeletedSinceIsDoneWithAtTheNextStart)
{
    // A deletion of case 110's МЭК was cut after the acts database; report 11 was deleted
    // afterwards with its cases and sanctions. Nothing is owed: the record goes, once.
    PendingWork w;
    w.kind = PendingKind::SanctionDeleted;
    w.report = SankReport::endDay(11, QDate(2018, 4, 30));
    w.idIll = 110;
    w.sTip = 1;
    w.column = SumColumn(1);
    w.amount = 10000;
    w.sCode = a().scalar(QStringLiteral("select max(S_CODE) from sank where ID_REPORT = 11 and S_COM = 'своя'")).toInt();
    ASSERT_GT(RecordPendingWork(r(), w), 0);
    {
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        ReportEvents ev(r(), &a(), true);
        ASSERT_TRUE(ev.deleteReport(11));
    }
    ASSERT_EQ(pending(), 1);
    TempDir dir;
    const QString logPath = dir.file(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile scoped(logPath);
        CleanUpSanctionsAtStart(r(), a());
        CleanUpSanctionsAtStart(r(), a());
    }
    EXPECT_EQ(pending(), 0);
    const QString log = readFile(logPath);
    EXPECT_EQ(log.count(QStringLiteral("Прерванное изменение санкций завершать не нужно: случая 110 больше нет в базе отчетов")), 1)
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("будет повторено"))) << log.toStdString();
    EXPECT_EQ(foreign->changed(), QStringList());
}

// An earlier version's insurer sums moved at a start killed right after a move's unit of work
// committed: the move's line in the log is written by the next start, which also moves and
// tells the rest; nothing is moved or told twice.
TEST_F(SanctionCleanupTest, AnInsurerSumMovedByAKilledStartIsToldByTheNext)
{
    const struct {
        int idIll, sTip, repn;
        QDate day;
        const char* smoColumn;
    } notes[] = {{100, 2, 10, QDate(2018, 3, 31), "smo_mee"}, {110, 3, 11, QDate(2018, 4, 30), "smo_ekmp"}};
    for (const auto& n : notes) {
        a().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_IST, S_SUM) "
                                   "values (1, :r, :d, :c, :t, 3, 250)"),
                    {{"r", n.repn}, {"d", n.day}, {"c", n.idIll}, {"t", n.sTip}});
        r().execute(QStringLiteral("update stacion set %1 = 250 where id_ill = :i").arg(QLatin1String(n.smoColumn)), {{"i", n.idIll}});
        r().execute(QStringLiteral("insert into SANK_INSURER_SUMS (ID_ILL, S_TIP) values (:i, :t)"), {{"i", n.idIll}, {"t", n.sTip}});
    }
    QStringList columns;
    for (const char* c : {"sum_mee", "sum_ekmp", "smo_mee", "smo_ekmp"})
        columns << QStringLiteral("coalesce(cast(%1 as varchar(20)), '-')").arg(QLatin1String(c));
    const QString sums = QStringLiteral("select list(id_ill || ':' || %1, ' ') from (select * from stacion order by id_ill)")
                             .arg(columns.join(QStringLiteral(" || ':' || ")));

    const auto end = zared::testing::runChildTask("StartCleanUp", args(), "insurerSums.afterMove");
    ASSERT_TRUE(end.killed) << end.output.constData();
    EXPECT_EQ(r().scalar(sums).toString(), QStringLiteral("100:250.00:-:-:- 110:-:-:-:250.00"));

    TempDir dir;
    const QString logPath = dir.file(QStringLiteral("vorlask.log"));
    {
        log::ScopedFile logged(logPath);
        CleanUpSanctionsAtStart(r(), a());
        CleanUpSanctionsAtStart(r(), a());
    }
    EXPECT_EQ(r().scalar(sums).toString(), QStringLiteral("100:250.00:-:-:- 110:-:250.00:-:-"));
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    QStringList told;
    for (const QString& line : QString::fromUtf8(logFile.readAll()).split(u'\n', Qt::SkipEmptyParts))
        told << line.mid(20).trimmed(); // without the date and time
    EXPECT_EQ(told, (QStringList{
                        "Сумма МЭЭ по санкциям ТФОМС к СМО перенесена из SMO_MEE в SUM_MEE: 250.00, случай 100 отчета 10 от "
                        "31.03.2018",
                        "Сумма ЭКМП по санкциям ТФОМС к СМО перенесена из SMO_EKMP в SUM_EKMP: 250.00, случай 110 отчета 11 "
                        "от 30.04.2018"}));
    EXPECT_EQ(foreign->changed(), QStringList());
}
