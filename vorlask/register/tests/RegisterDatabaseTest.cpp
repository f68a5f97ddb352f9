#include "RegisterFixture.h"

#include "HistoryModel.h"
#include "RegisterModel.h"
#include "ReportEvents.h"
#include "SamplingMarks.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;

namespace {

class RegisterDatabaseTest : public test::RegisterFixture {};

TEST_F(RegisterDatabaseTest, StageDetailListsEveryStageAndTotalsTheReportsPaymentKind)
{
    insertReport(900, 1, 1, 1, "0", QDate(2018, 3, 1), 1, 1);
    insertCase({9001, 900, "ОДИН", "А", "", "1", "1", QDate(1950, 1, 1), 3, "100.25", 1});
    insertCase({9002, 900, "ТРИ", "Б", "", "2", "2", QDate(1960, 1, 1), 12, "300.75", 3});
    // A stage of another payment kind is listed but not totalled.
    main().execute("update mtl set oplat = 2, ocncost = 999 where id = 90023");
    main().execute("insert into mes (kod, datefrom, dateto, srok) values ('7001', '2018-01-01', null, 9)");

    auto stages = [&](int id) {
        db::Query q(main(), "select * from sp_rMTLDetail(:id, :d)");
        q.setParam("id", id);
        q.setParam("d", QDate(2018, 3, 31));
        q.open();
        return q.resultSet();
    };
    const auto one = stages(9001);
    ASSERT_EQ(one->rows.size(), 2u);
    const int prof = one->indexOf("RPROFNAME"), kd = one->indexOf("RKD"), cost = one->indexOf("RCOST"),
              srok = one->indexOf("RKDMESSROK"), nmtl = one->indexOf("RNMTL"), oplat = one->indexOf("ROPLAT");
    EXPECT_EQ(one->rows[0][prof].toString(), "терапевтические");
    EXPECT_EQ(one->rows[0][srok].toInt(), 9);
    EXPECT_EQ(one->rows[1][prof].toString(), "ИТОГО:");
    EXPECT_EQ(one->rows[1][kd].toInt(), 3);
    EXPECT_TRUE(one->rows[1][nmtl].isNull());

    const auto three = stages(9002);
    ASSERT_EQ(three->rows.size(), 4u);
    EXPECT_EQ(three->rows[0][nmtl].toInt(), 1);
    EXPECT_EQ(three->rows[2][nmtl].toInt(), 3);
    EXPECT_EQ(three->rows[3][prof].toString(), "ИТОГО:");
    EXPECT_EQ(three->rows[3][kd].toInt(), 3 + 4);                      // stage 3 is of payment kind 2
    EXPECT_EQ(db::Field("c", three->rows[3][cost]).asKopecks(), 20050); // 2 x 100.25
    EXPECT_EQ(three->rows[3][oplat].toInt(), 1);

    // The register's stage query keeps only payment kind 1 (and the totals) for ОМС.
    EXPECT_EQ(openStages(main(), 9002, QDate(2018, 3, 31), 1)->rows.size(), 3u);
    EXPECT_EQ(openStages(main(), 9002, QDate(2018, 3, 31), 2)->rows.size(), 4u);
}

TEST_F(RegisterDatabaseTest, ClosedMonthIsFrozenThroughTheEventsAndAgainstDirectUpdates)
{
    insertReport(910, 1, 1, 1, "0", QDate(2018, 5, 1), 0, 0);
    main().execute("update months set closem = 1 where id = 5");
    ReportEvents ev = data->reportEvents();
    ReportRow row;
    ASSERT_TRUE(ev.load(910, row));
    const ReportRow read = row;
    row.see1 = 1;
    row.nSt = "15";
    EXPECT_EQ(ev.post(read, row), PostResult::Refused);
    EXPECT_FALSE(ev.deleteReport(910));
    EXPECT_EQ(dlg.texts(DialogKind::Warning),
              QStringList({ReportEvents::monthClosedMessage(), ReportEvents::monthClosedMessage()}));
    EXPECT_EQ(main().scalar("select see1 from reports where repn = 910").toInt(), 0);
    EXPECT_EQ(main().scalar("select count(*) from reports where repn = 910").toInt(), 1);

    // A user other than the administrator is refused by the database itself.
    main().execute("grant select, update, delete on reports to user ECON");
    db::ConnectionParams p = report->params();
    p.user = "ECON";
    p.password.clear();
    db::Connection econ;
    econ.open(p);
    EXPECT_THROW(econ.execute("update reports set see1 = 1 where repn = 910"), db::DbError);
    EXPECT_THROW(econ.execute("delete from reports where repn = 910"), db::DbError);
    // An open month stays editable for the same user; the administrator may still mend.
    insertReport(911, 1, 1, 1, "0", QDate(2018, 6, 1), 0, 0);
    EXPECT_EQ(econ.execute("update reports set see1 = 1 where repn = 911"), 1);
    EXPECT_EQ(main().execute("update reports set n_st = 'A' where repn = 910"), 1);
    main().execute("update months set closem = 0 where id = 5");
}

TEST_F(RegisterDatabaseTest, SamplingMarkIsOnlyRaised)
{
    insertReport(920, 1, 1, 1, "0", QDate(2018, 7, 1), 1, 1);
    insertCase({9201, 920, "А", "А", "", "1", "1", QDate(1950, 1, 1), 3, "1", 1});
    struct Row {
        QVariant before;
        int mark;
        int after;
        bool raised;
    };
    for (const Row& r : {Row{QVariant(), 10, 10, true}, Row{5, 10, 10, true}, Row{30, 10, 30, false}, Row{10, 10, 10, false}}) {
        main().execute("update stacion set vasexp = :v where id_ill = 9201", {{"v", r.before}});
        EXPECT_EQ(RaiseSamplingMarks(data->MainSDB, {{9201, r.mark}}).written, r.raised ? 1 : 0) << r.before.toString().toStdString();
        EXPECT_EQ(main().scalar("select vasexp from stacion where id_ill = 9201").toInt(), r.after);
    }
}

TEST_F(RegisterDatabaseTest, KeySetRepairRunsOnceInOneTransaction)
{
    auto acts = zared::testing::TestDatabase::create("acts");
    insertReport(930, 1, 1, 1, "0", QDate(2018, 8, 1), 1, 1); // accepted
    insertReport(931, 1, 1, 1, "0", QDate(2018, 8, 1), 1, 0); // not accepted
    auto sank = [&](int repn, const QVariant& idAkt) {
        acts->connection().execute("insert into sank (usl_ok, id_report, date_report, idcase, s_sum, s_tip, id_akt) "
                                   "values (1, :r, '2018-08-31', 1, 100, 1, :a)",
                                   {{"r", repn}, {"a", idAkt}});
    };
    sank(930, -1);
    sank(931, 0);
    zared::testing::TempDir dir;
    auto write = [&](const QByteArray& line) {
        QFile f(QDir(dir.path()).filePath("key.set"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(line + "\r\n");
    };

    write("Verify AKT");
    KeySetOutcome k = runKeySet(dir.path(), main(), acts->connection());
    EXPECT_TRUE(k.repaired);
    EXPECT_EQ(k.count, 2);
    EXPECT_TRUE(acts->connection().scalar("select id_akt from sank where id_report = 930").isNull());
    EXPECT_EQ(acts->connection().scalar("select id_akt from sank where id_report = 931").toInt(), -1);
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("key.set")));

    // Everything agrees now: a count of 0.
    write("Verify AKT");
    k = runKeySet(dir.path(), main(), acts->connection());
    EXPECT_TRUE(k.repaired);
    EXPECT_EQ(k.count, 0);

    // Any other line only removes the file.
    write("something else");
    k = runKeySet(dir.path(), main(), acts->connection());
    EXPECT_TRUE(k.found);
    EXPECT_FALSE(k.repaired);
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("key.set")));

    // A failure is rolled back and the file stays for the next activation.
    write("Verify AKT");
    acts->connection().execute("update sank set id_akt = 0 where id_report = 931");
    acts->connection().execute("update sank set id_akt = -1 where id_report = 930");
    acts->connection().execute("alter table sank add guard integer default 0 not null");
    acts->connection().execute("alter table sank add constraint ck_guard check (id_akt is not null or guard = 1)");
    k = runKeySet(dir.path(), main(), acts->connection());
    EXPECT_FALSE(k.repaired);
    EXPECT_FALSE(k.error.isEmpty());
    EXPECT_EQ(acts->connection().scalar("select id_akt from sank where id_report = 931").toInt(), 0);
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("key.set")));
}

TEST_F(RegisterDatabaseTest, KeySetUslOkRepairCountsTheRowsItLeftToTheirActs)
{
    auto acts = zared::testing::TestDatabase::create("acts");
    insertReport(940, 1, 1, 6, "0", QDate(2018, 9, 1), 1, 1); // high-tech care: USL_OK 11
    auto sank = [&](const QVariant& idAkt) {
        acts->connection().execute("insert into sank (usl_ok, id_report, date_report, idcase, s_sum, s_tip, id_akt) "
                                   "values (1, 940, '2018-09-30', 1, 100, 1, :a)",
                                   {{"a", idAkt}});
    };
    sank(QVariant());
    sank(-1);
    sank(5);
    zared::testing::TempDir dir;
    {
        QFile f(QDir(dir.path()).filePath("key.set"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Verify USL_OK\r\n");
    }
    const KeySetOutcome k = runKeySet(dir.path(), main(), acts->connection());
    ASSERT_TRUE(k.repaired) << k.error.toStdString();
    EXPECT_EQ(k.count, 2);
    EXPECT_EQ(k.heldLeft, 1);
    EXPECT_EQ(KeySetMessage(k), "Исправлено 2 записей в базе актов\nНе исправлено 1 записей, включенных в акты: у них "
                                "остался прежний код условий оказания (USL_OK = 1), санкции акта меняет только акт.");
    EXPECT_EQ(acts->connection().scalar("select list(usl_ok) from (select usl_ok from sank order by s_code)").toString(),
              "11,11,1");
    // Nothing held: the message is the count alone.
    EXPECT_EQ(KeySetMessage({.found = true, .repaired = true, .count = 3}), "Исправлено 3 записей в базе актов");
}

} // namespace
