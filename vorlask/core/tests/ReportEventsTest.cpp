/*
 * Drives report posting, deletion and the history view against two test databases, one with
 * reports and one with acts, and checks the stored rows as well as the returned result. A posting
 * test loads a row, keeps the copy it read, changes the other copy and hands both to post.
 * Deletion tests look at both databases afterwards, because sanctions sit beside the acts while
 * cases and stages sit beside the report. Warnings and errors go to scripted dialogs, whose texts
 * are compared exactly in nearly every check. The databases are shared by the suite, so rows
 * outlive the test that inserted them.
 */
#include "ReportEvents.h"
#include "ReportRules.h"
#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogCall;
using zared::dialogs::DialogKind;
using zared::testing::TestDatabase;

namespace {

// The static databases are made once for the suite, while gtest builds a new fixture object, and
// so an empty dialog script, for each test.
class ReportEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands ownership to the raw static pointers, so TearDownTestSuite must delete
        // them.
        report = TestDatabase::create(QStringLiteral("report"), true).release();
        acts = TestDatabase::create(QStringLiteral("acts")).release();
    }
    static void TearDownTestSuite()
    {
        delete report;
        delete acts;
    }

    // Both accessors dereference the static pointers and work only between suite set-up and
    // tear-down.
    db::Connection& main() { return report->connection(); }
    db::Connection& con1() { return acts->connection(); }

    // Each test uses report numbers of its own, from 1000 on.
    void insertReport(int repn, int lpu, int tipStac, int oplat, const QString& inogor, const QDate& month,
                      int see1, int see2)
    {
        // The month must be given by its first day: 2018-03-01 gives an end of 2018-03-31 and a
        // date_pr of 2018-04-01 10:00. Another start day would shift the end off the month's last
        // day.
        main().execute(QStringLiteral(
                           "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, "
                           "date_pr, see1, see2, see3) values (:repn, :lpu, :ts, :op, :inog, :db, :de, :dp, :s1, :s2, 0)"),
                       {{"repn", repn}, {"lpu", lpu}, {"ts", tipStac}, {"op", oplat}, {"inog", inogor},
                        {"db", QDateTime(month, QTime(0, 0))},
                        {"de", QDateTime(month.addMonths(1).addDays(-1), QTime(0, 0))},
                        {"dp", QDateTime(month.addMonths(1), QTime(10, 0))}, {"s1", see1}, {"s2", see2}});
    }
    // Adds a case and a single stage under the same id. A null sumMek makes a case without a
    // sanction sum. The stage's oplat is fixed at 1, even where the report has another payment
    // kind.
    void insertCase(int idIll, int repn, const QVariant& sumMek)
    {
        main().execute(QStringLiteral("insert into stacion (id_ill, repn, sum_mek) values (:id, :repn, :mek)"),
                       {{"id", idIll}, {"repn", repn}, {"mek", sumMek}});
        main().execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat) values (:id, :id, 1, :repn, 1)"),
                       {{"id", idIll}, {"repn", repn}});
    }
    // The date and usl_ok tie a sanction to its report along with the number, so callers pass the
    // period's last day and UslOk of the report's own kinds unless they test a mismatch. In idAkt,
    // null is a freed sanction, -1 one held back, and a positive number the act that holds it.
    void insertSank(int repn, const QDate& dateEnd, int uslOk, const QVariant& idAkt)
    {
        con1().execute(QStringLiteral("insert into sank (usl_ok, id_report, date_report, idcase, s_sum, s_tip, id_akt) "
                                      "values (:u, :r, :d, 1, 100, 1, :a)"),
                       {{"u", uslOk}, {"r", repn}, {"d", dateEnd}, {"a", idAkt}});
    }
    // Also reads a single numeric column, not just counts. The statement must name :repn, and a
    // null result reads as 0.
    int count(db::Connection& c, const QString& sql, int repn)
    {
        return c.scalar(sql, {{"repn", repn}}).toInt();
    }
    // Takes one row in no stated order, so the answer is definite only for a report with a single
    // sanction.
    QVariant idAkt(int repn)
    {
        return con1().scalar(QStringLiteral("select first 1 id_akt from sank where id_report = :repn"), {{"repn", repn}});
    }

    static TestDatabase* report;
    static TestDatabase* acts;
    dialogs::ScriptedDialogs dlg;
    // Declared after dlg because it refers to it: members are destroyed in reverse order, so the
    // script outlives its use.
    dialogs::ScopedDialogs scoped{dlg};
};

TestDatabase* ReportEventsTest::report = nullptr;
TestDatabase* ReportEventsTest::acts = nullptr;

// A first day of the month, as insertReport needs; other periods are reached from it with
// addMonths.
const QDate March(2018, 3, 1);

} // namespace

TEST_F(ReportEventsTest, SecondAcceptedReportOfMonthRefused)
{
    // Report 1001 already carries both marks. 1002 repeats its hospital, stay, payment kind,
    // territory and month, while 1003 differs only in inogor.
    insertReport(1001, 2, 1, 1, "0", March, 1, 1);
    insertReport(1002, 2, 1, 1, "0", March, 0, 0);
    insertReport(1003, 2, 1, 1, "1", March, 0, 0);
    ReportEvents ev(main(), &con1(), true);

    ReportRow row;
    ASSERT_TRUE(ev.load(1002, row));
    // post needs the row as it was read beside the changed one, so the copy is taken before the
    // marks are set.
    ReportRow read = row;
    row.see1 = 1;
    row.see2 = 1;
    EXPECT_EQ(ev.post(read, row), PostResult::Refused);
    EXPECT_EQ(dlg.messages(), (QList<DialogCall>{{DialogKind::Warning, "Внимание", "За данный месяц уже есть принятый отчет!"}}));
    // The refusal must also leave the stored mark at 0, not just return Refused.
    EXPECT_EQ(count(main(), "select see2 from reports where repn = :repn", 1002), 0);

    // The out-of-territory report of the same month is another report.
    dlg.clear();
    ASSERT_TRUE(ev.load(1003, row));
    read = row;
    row.see1 = 1;
    row.see2 = 1;
    EXPECT_EQ(ev.post(read, row), PostResult::Posted);
    EXPECT_TRUE(dlg.messages().isEmpty());
    // Both marks are checked in one query: 1 + 1 = 2.
    EXPECT_EQ(count(main(), "select see1 + see2 from reports where repn = :repn", 1003), 2);
}

TEST_F(ReportEventsTest, EconomistMarkStampsDatePrinOnce)
{
    const QDateTime first(QDate(2018, 4, 2), QTime(9, 30));
    ReportRow row;
    // The first mark, here 2, sets the stamp. Changing it to 1 three days later and clearing it to
    // 0 after five days must both keep the first time.
    row.see2 = 2;
    ReportEvents::onEconChanged(row, first);
    EXPECT_EQ(row.datePrin, first);
    row.see2 = 1;
    ReportEvents::onEconChanged(row, first.addDays(3));
    EXPECT_EQ(row.datePrin, first);
    row.see2 = 0;
    ReportEvents::onEconChanged(row, first.addDays(5));
    EXPECT_EQ(row.datePrin, first);

    // A new row that was given no mark must stay without a stamp.
    ReportRow untouched;
    ReportEvents::onEconChanged(untouched, first);
    EXPECT_FALSE(untouched.datePrin.isValid());

    // The stamp is written with the marks.
    insertReport(1011, 3, 1, 1, "0", March, 0, 0);
    ReportEvents ev(main(), &con1(), true);
    ASSERT_TRUE(ev.load(1011, row));
    const ReportRow read = row;
    row.see2 = 2;
    ReportEvents::onEconChanged(row, first);
    ASSERT_EQ(ev.post(read, row), PostResult::Posted);
    EXPECT_EQ(main().scalar("select date_prin from reports where repn = 1011").toDateTime(), first);
}

TEST_F(ReportEventsTest, AcceptanceMovesSanctionsBetweenNullAndHeldBack)
{
    // With stay 1 and payment kind 6 the care code is 11, and the sanction below must carry that
    // code to belong to this report.
    insertReport(1021, 3, 1, 6, "0", March, 0, 0);
    insertCase(10210, 1021, 150.0);
    const QDate end = March.addMonths(1).addDays(-1);
    insertSank(1021, end, UslOk(1, 6), -1);
    // A report without any sanction sum leaves the acts database alone.
    insertReport(1022, 3, 1, 1, "1", March, 0, 0);
    // The null sum is the only sign in the report database that there are no sanctions. The acts
    // row is put there all the same, to show that it stays untouched.
    insertCase(10220, 1022, QVariant());
    insertSank(1022, end, UslOk(1, 1), -1);

    ReportEvents ev(main(), &con1(), true);
    // Loads afresh for each change, so the row passed as read includes what the previous step
    // posted. A failed load returns Outdated, which fails the caller's assertion instead of
    // posting an empty row.
    const auto marks = [&](int repn, int see1, int see2) {
        ReportRow read;
        if (!ev.load(repn, read))
            return PostResult::Outdated;
        ReportRow row = read;
        row.see1 = see1;
        row.see2 = see2;
        return ev.post(read, row);
    };
    // Acceptance (1, 1) turns the held -1 into null.
    ASSERT_EQ(marks(1021, 1, 1), PostResult::Posted);
    EXPECT_TRUE(idAkt(1021).isNull());

    // Starts from the null left by the step before, so the -1 seen next was written by this
    // rejection (1, 2).
    ASSERT_EQ(marks(1021, 1, 2), PostResult::Posted);
    EXPECT_EQ(idAkt(1021).toInt(), -1);

    // Accepted like 1021, yet its sanction keeps -1, because its case has no sum.
    ASSERT_EQ(marks(1022, 1, 1), PostResult::Posted);
    EXPECT_EQ(idAkt(1022).toInt(), -1);
    EXPECT_TRUE(dlg.messages().isEmpty());
}

// A database of a version before the records of unfinished sanction changes (the
// administrator's start has not brought it up to date): an acceptance still frees the
// report's held sanctions and a rejection holds them back, as the report then stands.
TEST_F(ReportEventsTest, AcceptanceMovesSanctionsOnADatabaseThatKeepsNoRecords)
{
    // A database of this test's own, since dropping these objects from the shared one would change
    // what later tests run on.
    auto older = TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& old = older->connection();
    // The procedures go before the tables, as Firebird refuses to drop a table that a procedure
    // still depends on.
    for (const char* ddl : {"drop procedure SANK_PENDING_RECORD", "drop procedure SANK_PENDING_OF_CASE",
                            "drop table SANK_PENDING_DONE", "drop table SANK_PENDING"})
        old.execute(QString::fromLatin1(ddl));
    // Written out by hand because insertReport and insertCase work on the shared report database.
    old.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, see1, "
                               "see2, see3) values (1051, 3, 1, 6, '0', :db, :de, :de, 0, 0, 0)"),
                {{"db", QDateTime(March, QTime(0, 0))}, {"de", QDateTime(March.addMonths(1).addDays(-1), QTime(0, 0))}});
    old.execute(QStringLiteral("insert into stacion (id_ill, repn, sum_mek) values (10510, 1051, 150)"));
    old.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat) values (10510, 10510, 1, 1051, 6)"));
    // The acts database is still the shared one, so number 1051 must stay unused by other tests.
    insertSank(1051, March.addMonths(1).addDays(-1), UslOk(1, 6), -1);

    ReportEvents ev(old, &con1(), true);
    const auto marks = [&](int see1, int see2) {
        ReportRow read;
        if (!ev.load(1051, read))
            return PostResult::Outdated;
        ReportRow row = read;
        row.see1 = see1;
        row.see2 = see2;
        return ev.post(read, row);
    };
    // The same moves are expected as with the records in place: -1 to null on acceptance, then
    // back to -1 on rejection.
    ASSERT_EQ(marks(1, 1), PostResult::Posted);
    EXPECT_TRUE(idAkt(1051).isNull());
    ASSERT_EQ(marks(1, 2), PostResult::Posted);
    EXPECT_EQ(idAkt(1051).toInt(), -1);
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST_F(ReportEventsTest, DeletionGuardedByActsDatabase)
{
    const QDate end = March.addMonths(1).addDays(-1);
    const QString cases = "select count(*) from stacion where repn = :repn";
    const QString reports = "select count(*) from reports where repn = :repn";
    const QString sanctions = "select count(*) from sank where id_report = :repn";

    // Sanctions but the acts database is down.
    insertReport(1031, 2, 3, 2, "0", March, 0, 0);
    insertCase(10310, 1031, 50.0);
    insertSank(1031, end, UslOk(3, 2), -1);
    // A connection that is never opened plays the acts database that is down. Its pointer is not
    // null, which sets this case apart from having no acts database at all, tried at the end.
    db::Connection down;
    ReportEvents offline(main(), &down, true);
    EXPECT_FALSE(offline.deleteReport(1031));
    EXPECT_EQ(dlg.messages(), (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения!",
                                                  "Нельзя удалять отчёт без подключения к базе актов!"}}));
    // The case must survive the refusal, since the same report is deleted further down.
    EXPECT_EQ(count(main(), cases, 1031), 1);

    // An act holds one of its sanctions.
    dlg.clear();
    insertReport(1032, 2, 3, 2, "0", March.addMonths(1), 0, 0);
    insertCase(10320, 1032, 50.0);
    // Act number 7 holds the sanction, dated 2018-04-30 to match the April report.
    insertSank(1032, March.addMonths(2).addDays(-1), UslOk(3, 2), 7);
    ReportEvents ev(main(), &con1(), true);
    EXPECT_FALSE(ev.deleteReport(1032));
    EXPECT_EQ(dlg.messages(), (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения!",
                                                  "По этому отчёту был создан акт. Сначала удалите акт."}}));
    EXPECT_EQ(count(main(), cases, 1032), 1);
    EXPECT_EQ(count(main(), reports, 1032), 1);
    EXPECT_EQ(count(con1(), sanctions, 1032), 1);

    // Free sanctions of a day hospital at home (USL_OK 23): register, row and sanctions go.
    dlg.clear();
    // The report refused offline now goes through: its sanction has -1, which counts as free
    // because no act holds it.
    EXPECT_TRUE(ev.deleteReport(1031));
    EXPECT_TRUE(dlg.messages().isEmpty());
    EXPECT_EQ(count(main(), cases, 1031), 0);
    EXPECT_EQ(count(main(), "select count(*) from mtl where repn = :repn", 1031), 0);
    EXPECT_EQ(count(main(), reports, 1031), 0);
    EXPECT_EQ(count(con1(), sanctions, 1031), 0);

    // Empty case sums do not hide a sanction an act holds: the acts database decides, and a
    // refusal changes nothing in either database.
    dlg.clear();
    insertReport(1033, 2, 1, 1, "0", March.addMonths(2), 0, 0);
    insertCase(10330, 1033, QVariant());
    const QDate mayEnd = March.addMonths(3).addDays(-1);
    // One free sanction and one held by act 5: a single held row is enough to refuse, and the free
    // one must stay too, hence the count of 2 below.
    insertSank(1033, mayEnd, UslOk(1, 1), QVariant());
    insertSank(1033, mayEnd, UslOk(1, 1), 5);
    EXPECT_FALSE(ev.deleteReport(1033));
    EXPECT_EQ(dlg.messages(), (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения!",
                                                  "По этому отчёту был создан акт. Сначала удалите акт."}}));
    EXPECT_EQ(count(main(), reports, 1033), 1);
    EXPECT_EQ(count(main(), cases, 1033), 1);
    EXPECT_EQ(count(con1(), sanctions, 1033), 2);

    // Empty case sums and only free sanctions, one of them on a day of the period other than
    // its last and under another kind of care: the report and all of them go together; the
    // same number in another year keeps its own.
    dlg.clear();
    insertReport(1034, 2, 1, 1, "0", March.addMonths(3), 0, 0);
    insertCase(10340, 1034, QVariant());
    // The report is for June, so this is 2018-06-30. The rows that follow fall on that day, on
    // 2018-06-20 with code 11, and on 2017-06-30.
    const QDate juneEnd = March.addMonths(4).addDays(-1);
    insertSank(1034, juneEnd, UslOk(1, 1), QVariant());
    insertSank(1034, juneEnd.addDays(-10), 11, -1);
    insertSank(1034, juneEnd.addYears(-1), UslOk(1, 1), QVariant());
    EXPECT_TRUE(ev.deleteReport(1034));
    EXPECT_TRUE(dlg.messages().isEmpty());
    EXPECT_EQ(count(main(), reports, 1034), 0);
    EXPECT_EQ(count(main(), cases, 1034), 0);
    EXPECT_EQ(count(con1(), sanctions, 1034), 1);
    // The count alone would not tell which row was left; the date shows it is the one from 2017.
    EXPECT_EQ(con1().scalar("select date_report from sank where id_report = 1034").toDate(), juneEnd.addYears(-1));

    // With the acts database configured but down, a report without sums is refused too: its
    // sanctions cannot be asked for.
    dlg.clear();
    // No case and no sanction is inserted, so the refusal can come only from the acts database
    // being unreachable.
    insertReport(1035, 2, 1, 1, "0", March.addMonths(4), 0, 0);
    EXPECT_FALSE(offline.deleteReport(1035));
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList{"Нельзя удалять отчёт без подключения к базе актов!"});
    EXPECT_EQ(count(main(), reports, 1035), 1);
    // Without an acts database at all the report goes alone.
    ReportEvents noActs(main(), nullptr, false);
    EXPECT_TRUE(noActs.deleteReport(1035));
    EXPECT_EQ(count(main(), reports, 1035), 0);
}

TEST_F(ReportEventsTest, ADeletionThatTheActsDatabaseRefusesLeavesTheReport)
{
    // A failure on the acts side comes before the report database is touched: the report is
    // whole or gone with its sanctions, never gone with them left.
    const QDate month(2018, 9, 1);
    insertReport(1041, 2, 1, 1, "0", month, 0, 0);
    insertCase(10410, 1041, 10.0);
    insertSank(1041, month.addMonths(1).addDays(-1), UslOk(1, 1), QVariant());
    con1().execute("create exception e_keep_sank 'санкции заблокированы'");
    // Makes any delete from sank raise an error, which stands for a failure in the middle of the
    // deletion.
    con1().execute("create trigger tr_keep_sank for sank before delete as begin exception e_keep_sank; end");
    ReportEvents ev(main(), &con1(), true);
    EXPECT_FALSE(ev.deleteReport(1041));
    // The acts database is shared, so the trigger has to go before anything else deletes
    // sanctions. It is dropped before the exception, which it depends on.
    con1().execute("drop trigger tr_keep_sank");
    con1().execute("drop exception e_keep_sank");
    EXPECT_EQ(dlg.messages(DialogKind::Error).size(), 1);
    EXPECT_EQ(count(main(), "select count(*) from reports where repn = :repn", 1041), 1);
    EXPECT_EQ(count(main(), "select count(*) from stacion where repn = :repn", 1041), 1);
    EXPECT_EQ(count(con1(), "select count(*) from sank where id_report = :repn", 1041), 1);
}

TEST_F(ReportEventsTest, HistoryRowSumsAndPaymentKind)
{
    insertReport(1042, 1, 1, 1, "0", March.addMonths(5), 1, 1);
    // The expected remainder is 1000.00 - 100.00 - 50.00 - 0 - 25.50 = 824.50, shown with four
    // decimals as 824.5000.
    main().execute("update reports set sum_dbf = 1000.00 where repn = 1042");
    main().execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, kdoms, mod_ffoms_cost, mod_zared_cost, "
                   "mod_train_cost, onech_cost) values (10420, 10420, 1, 1042, 1, 7, 100.00, 50.00, 0, 25.50)");
    // The payment kind is global state: it is reset and set to 1 here so that the change to 2 at
    // the end is visible.
    ResetWorkingState();
    CurOplat = 1;
    TWxDBase dm;
    dm.MainSDB.open(report->params());
    dm.OpenReportsAll();
    ASSERT_TRUE(dm.ReportsAll->locate("REPN", 1042));
    EXPECT_EQ(money4Text(dm.ReportsAllTerPr()), QStringLiteral("824.5000"));
    EXPECT_EQ(dm.ReportsAll->fieldByName("ALLKDOMS").asInt(), 7);
    EXPECT_EQ(dm.ReportsAll->fieldByName("LPUNAME").asString(), QStringLiteral("Областная больница"));
    EXPECT_EQ(dm.ReportsAll->fieldByName("OPLATNAIM").asString(), QStringLiteral("ОМС"));

    // Report 4 is not inserted by this test; it has to be in the shared database already.
    // Scrolling to it must switch the current payment kind from 1 to 2.
    ASSERT_TRUE(dm.ReportsAll->locate("REPN", 4));
    EXPECT_FALSE(dm.ReportsAllAfterScroll());
    EXPECT_EQ(CurOplat, 2);
}

// A report is moved only to a hospital the book holds: never to one another workplace deleted.
TEST_F(ReportEventsTest, AReportMovesOnlyToAHospitalInTheBook)
{
    insertReport(1101, 2, 1, 1, "0", March, 0, 0);
    ReportEvents ev(main(), &con1(), true);
    // The order matters: the refused move must leave the report at hospital 2 before the second
    // entry moves it to 3.
    const struct {
        int lpu;
        PostResult result;
        int lpuAfter;
        QStringList warnings;
    } moves[] = {
        {9999, PostResult::Refused, 2,
         {QStringLiteral("ЛПУ 9999 нет в справочнике ЛПУ (оно удалено): отчет этого ЛПУ не может быть записан.")}},
        {3, PostResult::Posted, 3, {}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.lpu);
        // Without this the warning of the refused move would still be there when the next entry
        // expects none.
        dlg.clear();
        ReportRow row;
        ASSERT_TRUE(ev.load(1101, row));
        const ReportRow read = row;
        row.lpu = m.lpu;
        EXPECT_EQ(ev.post(read, row), m.result);
        EXPECT_EQ(dlg.texts(DialogKind::Warning), m.warnings);
        EXPECT_EQ(count(main(), "select lpu from reports where repn = :repn", 1101), m.lpuAfter);
    }
}
