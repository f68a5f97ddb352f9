// The layer against a real embedded database made for the suite.

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/SqlText.h"
#include "platform/db/StatementBatch.h"
#include "platform/db/StoredProc.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/testing/TestDatabase.h"

#include <QElapsedTimer>

#include <array>
#include <thread>
#include <gtest/gtest.h>

using namespace zared::db;
using zared::testing::TestDatabase;

namespace {

const char* const schema = R"sql(
create table lpu (
    id integer not null primary key,
    name varchar(80),
    name1251 varchar(80) character set win1251,
    urov char(1),
    opened date,
    sum_dbf numeric(15,2)
);
create table pay (id integer not null primary key, lpu integer, oplat integer, amount numeric(15,2));
commit;

insert into lpu values (1, 'ГБУЗ "Областная больница"', 'Областная', 'А', '2024-01-15', 12345678.91);
insert into lpu values (2, 'Районная больница', 'Районная', null, null, null);
insert into lpu values (3, 'Третья', null, 'Б', '2023-12-31', 0.10);

set term ^ ;
create procedure sp_sum (p_lpu integer, p_oplat integer)
returns (total numeric(15,2), cnt integer)
as
begin
  select sum(amount), count(*) from pay where lpu = :p_lpu and (oplat = :p_oplat or :p_oplat is null)
    into :total, :cnt;
  if (cnt = 0) then exception e_no_pay;
end^
create procedure sp_pays (p_lpu integer)
returns (id integer, amount numeric(15,2))
as
begin
  for select id, amount from pay where lpu = :p_lpu order by id into :id, :amount do
    suspend;
end^
set term ; ^
)sql";

QVariant kopecksText(qint64 kopecks) { return zared::db::detail::kopecksToDecimal(kopecks); }

} // namespace

// Every case runs on both ways to the server: they must not differ in anything a caller sees.
class Database : public ::testing::TestWithParam<StatementPath> {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::createEmpty();
        ScriptRunner runner(db->connection());
        runner.run(QStringLiteral("create exception e_no_pay 'Нет оплат';"), QStringLiteral("exception"));
        runner.run(QString::fromUtf8(schema), QStringLiteral("schema"));
        direct = db->connect(StatementPath::Direct);
    }
    static void TearDownTestSuite()
    {
        direct.reset();
        db.reset();
    }

    void SetUp() override
    {
        path = GetParam();
        conn().execute(QStringLiteral("delete from pay"));
        int id = 1;
        // 0.1 and 0.2 twelve times: a double sum drifts, the kopeck sum may not.
        for (int i = 0; i < 12; ++i) {
            for (qint64 kop : {10, 20}) {
                Query q(conn(), QStringLiteral("insert into pay values (:id, :lpu, :oplat, :amount)"));
                q.setParam("id", id++);
                q.setParam("lpu", 1);
                q.setParam("oplat", i % 2 + 1);
                q.setKopecks("amount", kop);
                q.exec();
            }
        }
    }

    static Connection& conn() { return path == StatementPath::Direct ? *direct : db->connection(); }
    static inline std::unique_ptr<TestDatabase> db;
    static inline std::unique_ptr<Connection> direct;
    static inline StatementPath path = StatementPath::Driver;
};

INSTANTIATE_TEST_SUITE_P(Paths, Database, ::testing::Values(StatementPath::Driver, StatementPath::Direct),
                         [](const ::testing::TestParamInfo<StatementPath>& info) {
                             return info.param == StatementPath::Direct ? "Direct" : "Driver";
                         });

TEST_P(Database, NamedParametersBindByNameRepeatedAndIgnoredInLiterals)
{
    Query q(conn(), QStringLiteral("select id, ':id' as lit from lpu where id = :id or (:id = 0 and id = :Other)"
                                   " order by id"));
    q.setParam("ID", 2);
    q.setParam("other", 3);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("ID").asInt(), 2);
    EXPECT_EQ(q.fieldByName("lit").asString(), QStringLiteral(":id"));

    q.setParam("id", 0);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("id").asInt(), 3);

    Query missing(conn(), QStringLiteral("select id from lpu where id = :nothing"));
    EXPECT_THROW(missing.open(), DbError);
}

TEST_P(Database, ValuesGivenInOrderBindToTheParametersAsTheyAppear)
{
    Query q(conn(), QStringLiteral("select id, name from lpu where id = :b and name = :a"));
    q.setParamsInOrder({2, QStringLiteral("Районная больница")});
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("ID").asInt(), 2);

    // One value short, or one too many, is refused rather than bound to the wrong column.
    q.setParamsInOrder({2});
    EXPECT_THROW(q.open(), DbError);
    q.setParamsInOrder({2, QStringLiteral("Районная больница"), 3});
    EXPECT_THROW(q.open(), DbError);

    // A value set by name ends the order: the names must all be given again.
    q.setParamsInOrder({2, QStringLiteral("Районная больница")});
    q.setParam("b", 3);
    EXPECT_THROW(q.open(), DbError);
    q.setParam("a", QStringLiteral("Третья"));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("ID").asInt(), 3);
}

TEST_P(Database, BatchedRowsLandInTheOrderTheyCameBeforeAnythingElseRuns)
{
    const std::vector<std::pair<QString, QString>> types = {{"amount", "type of column pay.amount"},
                                                            {"lpu", "type of column pay.lpu"},
                                                            {"id", "type of column pay.id"}};
    const QString update = QStringLiteral("update pay set amount=:amount, lpu=coalesce(:lpu, lpu) where id=:id");
    const auto amountOf = [](int id) {
        Query q(conn(), QStringLiteral("select amount from pay where id = :id"));
        q.setParam("id", id);
        q.open();
        return q.fieldByName("AMOUNT").asKopecks();
    };
    {
        Transaction t(conn());
        StatementBatch batch(conn(), update, types, 4);
        // Eleven rows: two full blocks and three rows one by one. Row 3 is written twice and
        // the later value must win; row 5 gets a NULL amount; row 7 keeps its hospital.
        for (int id = 1; id <= 9; ++id)
            batch.add({kopecksText(id * 101), id == 7 ? QVariant() : QVariant(id + 100), id});
        batch.add({QVariant(), 105, 5});
        batch.add({kopecksText(1), 103, 3});
        EXPECT_FALSE(batch.empty());
        // Any other statement of the connection finds every row written, without a flush().
        Query q(conn(), QStringLiteral("select id, lpu, amount from pay where id <= 10 order by id"));
        q.open();
        EXPECT_TRUE(batch.empty());
        for (int id = 1; id <= 10; ++id, q.next()) {
            SCOPED_TRACE(id);
            ASSERT_FALSE(q.eof());
            EXPECT_EQ(q.fieldByName("LPU").asInt(), id == 7 || id == 10 ? 1 : id + 100);
            if (id == 5)
                EXPECT_TRUE(q.fieldByName("AMOUNT").isNull());
            else
                EXPECT_EQ(q.fieldByName("AMOUNT").asKopecks(), id == 3 ? 1 : id == 10 ? 20 : id * 101);
        }
        // The block carries typed inputs the server reads through ": name".
        EXPECT_TRUE(batch.blockSql(2).contains(QStringLiteral("r1_amount type of column pay.amount = :r1_amount")));
        EXPECT_TRUE(batch.blockSql(2).contains(QStringLiteral("where id=: r1_id;")));
        t.rollback();
    }
    StatementBatch batch(conn(), update, types, 4);
    {
        // Rows kept when the transaction rolls back are dropped, not written into the next one.
        Transaction t(conn());
        batch.add({kopecksText(555), 1, 1});
        t.rollback();
    }
    {
        // A commit writes what is kept.
        Transaction t(conn());
        batch.add({kopecksText(777), 1, 2});
        t.commit();
    }
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(amountOf(1), 10);
    EXPECT_EQ(amountOf(2), 777);
    // Outside a transaction a row is written at once.
    batch.add({kopecksText(888), 1, 4});
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(amountOf(4), 888);
}

TEST_P(Database, AFailedBatchFailsItsCallOrItsCommit)
{
    const std::vector<std::pair<QString, QString>> types = {{"d", "type of column pay.lpu"},
                                                            {"id", "type of column pay.id"}};
    const QString divide = QStringLiteral("update pay set amount=amount/:d where id=:id");
    {
        // A row the server refuses fails its whole block, which is not kept to be written again.
        Transaction t(conn());
        StatementBatch batch(conn(), divide, types, 4);
        for (int id = 1; id <= 3; ++id)
            batch.add({id == 2 ? 0 : 1, id});
        EXPECT_THROW(batch.add({1, 4}), DbError);
        EXPECT_TRUE(batch.empty());
    }
    {
        // Kept rows the server refuses at the commit fail the commit.
        Transaction t(conn());
        StatementBatch batch(conn(), divide, types, 4);
        batch.add({0, 1});
        EXPECT_THROW(t.commit(), DbError);
        EXPECT_FALSE(t.isActive());
    }
    {
        // Rows refused under another statement are lost to a caller that catches the error and
        // goes on: the transaction, with what it wrote before, cannot commit.
        Transaction t(conn());
        conn().execute(QStringLiteral("update pay set amount=12345 where id=3"));
        StatementBatch batch(conn(), divide, types, 4);
        batch.add({0, 1});
        EXPECT_THROW(conn().scalar(QStringLiteral("select count(*) from pay")), DbError);
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_NE(conn().scalar(QStringLiteral("select amount from pay where id=3")).toDouble(), 12345.0);
    {
        // A batch that cannot write its rows when it goes leaves a transaction that cannot commit.
        Transaction t(conn());
        {
            StatementBatch batch(conn(), divide, types, 4);
            batch.add({0, 1});
        }
        EXPECT_THROW(t.commit(), DbError);
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from pay")).toInt(), 24);
}

TEST_P(Database, BatchRefusesAParameterWithoutTypeAndARowOfTheWrongWidth)
{
    EXPECT_THROW(StatementBatch(conn(), QStringLiteral("update pay set amount=:amount where id=:id"),
                                {{"amount", "type of column pay.amount"}}, 8),
                 DbError);
    StatementBatch batch(conn(), QStringLiteral("update pay set amount=:amount where id=:id"),
                         {{"amount", "type of column pay.amount"}, {"id", "type of column pay.id"}}, 8);
    EXPECT_THROW(batch.add({1}), DbError);
    EXPECT_TRUE(batch.empty());
}

TEST_P(Database, CursorMovesCountsAndLocatesAsTheOldDatasets)
{
    Query q(conn(), QStringLiteral("select id, name from lpu order by id"));
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    QList<int> ids;
    for (q.first(); !q.eof(); q.next())
        ids << q.fieldByName("ID").asInt();
    EXPECT_EQ(ids, QList<int>({1, 2, 3}));
    EXPECT_EQ(q.fieldByName("ID").asInt(), 3) << "eof stays on the last row";

    EXPECT_TRUE(q.locate("NAME", QStringLiteral("районная БОЛЬНИЦА"), true));
    EXPECT_EQ(q.fieldByName("ID").asInt(), 2);
    EXPECT_FALSE(q.locate("NAME", QStringLiteral("районная БОЛЬНИЦА")));
    EXPECT_EQ(q.fieldByName("ID").asInt(), 2) << "a failed locate stays put";
    EXPECT_TRUE(q.locate("id", 3));
    EXPECT_EQ(q.recNo(), 2);
    EXPECT_THROW(q.fieldByName("NO_SUCH"), DbError);

    // Columns found once by name read each row's own values, whatever the letter case.
    FieldsByName f(q);
    ids.clear();
    for (q.first(); !q.eof(); q.next()) {
        ids << f("id").asInt();
        EXPECT_EQ(f("NAME").asString(), q.fieldByName("NAME").asString());
    }
    EXPECT_EQ(ids, QList<int>({1, 2, 3}));
    EXPECT_THROW(f("NO_SUCH"), DbError);
    // Opened again with other columns, the names are found again.
    q.setSql(QStringLiteral("select name, id from lpu where id = 2"));
    q.open();
    EXPECT_EQ(f("ID").asInt(), 2);

    Query empty(conn(), QStringLiteral("select id from lpu where id < 0"));
    empty.open();
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.fieldByName("ID").isNull());
}

TEST_P(Database, CyrillicRoundTripsThroughUtf8AndWin1251Columns)
{
    const QString text = QStringLiteral("Ёлкин-Щукин «ЦРБ» №5 ёЁъЪ");
    Transaction tr(conn());
    Query ins(conn(), QStringLiteral("insert into lpu (id, name, name1251) values (10, :n, :n)"));
    ins.setParam("n", text);
    ins.exec();
    Query q(conn(), QStringLiteral("select name, name1251 from lpu where name1251 = :n"));
    q.setParam("n", text);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("NAME").asString(), text);
    EXPECT_EQ(q.fieldByName("NAME1251").asString(), text);
    // Rolled back by the guard when the test ends.
}

TEST_P(Database, NullsReadAsNullAndBindAsNull)
{
    Query q(conn(), QStringLiteral("select urov, opened, sum_dbf, name1251 from lpu where id = 2"));
    q.open();
    for (const char* f : {"UROV", "OPENED", "SUM_DBF"})
        EXPECT_TRUE(q.fieldByName(f).isNull()) << f;
    EXPECT_FALSE(q.fieldByName("NAME1251").isNull());

    Query byNull(conn(), QStringLiteral("select count(*) from lpu where urov is not distinct from :u"));
    byNull.setParamNull("u");
    byNull.open();
    EXPECT_EQ(byNull.field(0).asInt(), 1);

    Query date(conn(), QStringLiteral("select opened from lpu where id = 1"));
    date.open();
    EXPECT_EQ(date.fieldByName("OPENED").asDate(), QDate(2024, 1, 15));
    EXPECT_EQ(date.fieldByName("OPENED").asString(), QStringLiteral("15.01.2024"));
}

TEST_P(Database, MoneyIsExactToTheKopeck)
{
    Query q(conn(), QStringLiteral("select sum(amount) as s, cast(sum(amount) * 1000000000 as varchar(40)) as wide "
                                   "from pay where lpu = 1"));
    q.open();
    EXPECT_EQ(q.fieldByName("S").asKopecks(), 360); // 12 * (0.10 + 0.20)
    EXPECT_EQ(q.fieldByName("WIDE").asKopecks(), 360000000000LL);

    Query big(conn(), QStringLiteral("select sum_dbf from lpu where id = 1"));
    big.open();
    EXPECT_EQ(big.fieldByName("SUM_DBF").asKopecks(), 1234567891);

    // Bound kopecks reach the column exactly, for every value of the cents.
    Transaction tr(conn());
    for (qint64 kop = 1234567800; kop < 1234567900; ++kop) {
        Query upd(conn(), QStringLiteral("update lpu set sum_dbf = :s where id = 3"));
        upd.setKopecks("s", kop);
        upd.exec();
        Query back(conn(), QStringLiteral("select sum_dbf, cast(sum_dbf as varchar(30)) as t from lpu where id = 3"));
        back.open();
        ASSERT_EQ(back.fieldByName("SUM_DBF").asKopecks(), kop);
        ASSERT_EQ(back.fieldByName("T").asKopecks(), kop);
    }
}

TEST_P(Database, MacrosTakeTheNeutralValueOrABoundFragment)
{
    Query q(conn(), QStringLiteral("select count(*) as cnt from pay m where m.lpu = :lpu and %oplat"));
    q.setParam("lpu", 1);
    q.defineMacro("oplat", SqlFragment::neutral());
    q.open();
    EXPECT_EQ(q.fieldByName("CNT").asInt(), 24);

    q.setMacro("oplat", SqlFragment(QStringLiteral("m.oplat = :oplat")).bind("oplat", 2));
    q.defineMacro("oplat", SqlFragment::neutral()); // a design value does not undo the set value
    q.open();
    EXPECT_EQ(q.fieldByName("CNT").asInt(), 12);

    // Outside text in a fragment value stays a value.
    q.setMacro("oplat", SqlFragment(QStringLiteral("m.oplat = :oplat")).bind("oplat", QStringLiteral("1 or 1=1")));
    try {
        q.open();
        EXPECT_EQ(q.fieldByName("CNT").asInt(), 0);
    } catch (const DbError&) {
        // refused as a number: fine as well
    }

    Query list(conn(), QStringLiteral("select count(*) from lpu where id in %ids"));
    list.setMacro("ids", SqlFragment::inList({1, 3, 99}));
    list.open();
    EXPECT_EQ(list.field(0).asInt(), 2);

    Query table(conn(), QStringLiteral("select cast(count(*) as integer) as cnt from %table"));
    table.setMacro("table", SqlFragment::identifier(QStringLiteral("lpu")));
    table.open();
    EXPECT_EQ(table.fieldByName("CNT").asInt(), 3);
}

TEST_P(Database, ExecutableProcedureReturnsItsOutputs)
{
    StoredProc sp(conn(), QStringLiteral("sp_sum"));
    EXPECT_EQ(sp.inputNames(), QStringList({"P_LPU", "P_OPLAT"}));
    sp.setParam("p_lpu", 1);
    sp.setParam("P_OPLAT", 2);
    sp.execute();
    EXPECT_EQ(sp.output("TOTAL").asKopecks(), 180);
    EXPECT_EQ(sp.output("cnt").asInt(), 12);

    sp.setParam("p_oplat", QVariant());
    sp.execute();
    EXPECT_EQ(sp.output("CNT").asInt(), 24);

    // The procedure's exception comes through with the server's text.
    sp.setParam("p_lpu", 77);
    try {
        sp.execute();
        FAIL() << "no exception";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Нет оплат"))) << e.what();
        EXPECT_NE(e.sqlCode(), 0);
    }

    EXPECT_THROW(StoredProc(conn(), QStringLiteral("sp_sum; drop table pay")), DbError);
    StoredProc missing(conn(), QStringLiteral("sp_missing"));
    EXPECT_THROW(missing.execute(), DbError);
}

TEST_P(Database, SelectableProcedureReadsAsAQuery)
{
    Query q(conn(), QStringLiteral("select id, amount from sp_pays(:lpu)"));
    q.setParam("lpu", 1);
    q.open();
    ASSERT_EQ(q.recordCount(), 24);
    EXPECT_EQ(q.fieldByName("AMOUNT").asKopecks(), 10);
    q.last();
    EXPECT_EQ(q.fieldByName("AMOUNT").asKopecks(), 20);
}

TEST_P(Database, GuardRollsBackUnlessCommitted)
{
    auto count = [] { return conn().scalar(QStringLiteral("select count(*) from pay")).toInt(); };
    {
        Transaction tr(conn());
        conn().execute(QStringLiteral("delete from pay"));
        EXPECT_EQ(count(), 0);
    }
    EXPECT_EQ(count(), 24);

    try {
        Transaction tr(conn());
        conn().execute(QStringLiteral("delete from pay where oplat = 1"));
        conn().execute(QStringLiteral("insert into pay (id) values (3)")); // duplicate key (oplat 2)
        tr.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(count(), 24) << "the delete before the failure is undone";

    {
        Transaction tr(conn());
        conn().execute(QStringLiteral("delete from pay where oplat = 1"));
        tr.commit();
    }
    EXPECT_EQ(count(), 12);
}

TEST_P(Database, FailedInnerUnitOfWorkRollsBackTheOuterOne)
{
    auto count = [] { return conn().scalar(QStringLiteral("select count(*) from pay")).toInt(); };
    Transaction outer(conn());
    conn().execute(QStringLiteral("delete from pay where oplat = 1"));
    {
        Transaction inner(conn());
        conn().execute(QStringLiteral("delete from pay where oplat = 2"));
        // not committed: an exception left this unit of work
    }
    EXPECT_THROW(conn().execute(QStringLiteral("delete from pay")), DbError)
        << "nothing may run in autocommit after the rollback";
    EXPECT_THROW(outer.commit(), DbError) << "the outer commit must not report success";
    EXPECT_EQ(count(), 24);
}

TEST_P(Database, ErrorsCarryTheServerMessageAndCode)
{
    struct Case {
        const char* sql;
        int sqlCode;
        const char* text;
    } cases[] = {
        {"select * from no_such_table", -204, "NO_SUCH_TABLE"},
        {"insert into lpu (id) values (1)", -803, "PRIMARY"},
        {"select id from lpu where", -104, "Unexpected end of command"},
    };
    for (const Case& c : cases) {
        Query q(conn(), QString::fromLatin1(c.sql));
        try {
            if (QString::fromLatin1(c.sql).startsWith(QStringLiteral("select")))
                q.open();
            else
                q.exec();
            ADD_FAILURE() << "no error for " << c.sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.sqlCode(), c.sqlCode) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.text), Qt::CaseInsensitive)) << e.what();
            EXPECT_TRUE(e.context().contains(QString::fromLatin1(c.sql))) << e.what();
        }
    }
}

TEST_P(Database, SecondConnectionSeesCommittedWorkOnly)
{
    auto other = db->connect();
    auto countOther = [&] { return other->scalar(QStringLiteral("select count(*) from pay")).toInt(); };
    Transaction tr(conn());
    conn().execute(QStringLiteral("delete from pay where oplat = 2"));
    EXPECT_EQ(countOther(), 24);
    tr.commit();
    EXPECT_EQ(countOther(), 12);
    other->close();
    EXPECT_FALSE(other->isOpen());
    EXPECT_THROW(other->scalar(QStringLiteral("select 1 from rdb$database")), DbError);
}

// In-process every attachment has a page cache of its own: one that asks for a size gets it, the
// others keep the configuration's. The driver cannot pass the size on and refuses it rather than
// open with another.
TEST(DatabasePageCache, AnAttachmentGetsThePagesItAsksForOnTheDirectPathOnly)
{
    const QString buffers = QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE");
    auto db = TestDatabase::createEmpty();
    const int configured = db->connection().scalar(buffers).toInt();
    for (const int pages : {0, 3000, 1234}) {
        SCOPED_TRACE(std::to_string(pages) + " pages asked");
        ASSERT_NE(configured, pages);
        ConnectionParams params = db->params();
        params.cachePages = pages;
        Connection direct(StatementPath::Direct);
        direct.open(params);
        EXPECT_EQ(direct.scalar(buffers).toInt(), pages == 0 ? configured : pages);
        EXPECT_EQ(db->connection().scalar(buffers).toInt(), configured);
        Connection driver(StatementPath::Driver);
        if (pages == 0)
            EXPECT_NO_THROW(driver.open(params));
        else
            EXPECT_THROW(driver.open(params), DbError);
    }
}

// A size outside the range the engine takes or a server can spare is refused by the layer before
// anything is attached, whoever asks for it: the engine never sees it.
TEST(DatabasePageCache, ASizeOutsideTheRangeIsRefusedBeforeTheEngineSeesIt)
{
    auto db = TestDatabase::createEmpty();
    for (const int pages : {-5, 10, kLeastCachePages - 1, kMostCachePages + 1, 1000000000}) {
        SCOPED_TRACE(std::to_string(pages) + " pages asked");
        ConnectionParams params = db->params();
        params.cachePages = pages;
        Connection direct(StatementPath::Direct);
        try {
            direct.open(params);
            FAIL() << "attached";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A page cache of %1 pages lies outside 50..65536").arg(pages));
            EXPECT_EQ(e.sqlCode(), 0); // the layer's, not the engine's
        }
        EXPECT_FALSE(direct.isOpen());
    }
    for (const int pages : {kLeastCachePages, kMostCachePages}) {
        ConnectionParams params = db->params();
        params.cachePages = pages;
        Connection direct(StatementPath::Direct);
        direct.open(params);
        EXPECT_EQ(direct.scalar(QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE")).toInt(), pages);
    }
}

// A unit of work that must not wait (a claim another workstation may hold) fails at once on a
// row someone else holds, and takes the row as soon as the holder has ended, committed or not.
TEST(DatabaseLockWait, ARefusingUnitFailsAtOnceOnAHeldRowAndTakesItOnceItIsFree)
{
    auto db = TestDatabase::createEmpty();
    db->connection().execute(QStringLiteral("create table claim (id integer not null primary key, v integer)"));
    db->connection().execute(QStringLiteral("insert into claim values (1, 0)"));
    auto holder = db->connect();
    auto claimer = db->connect(StatementPath::Direct);
    const QString take = QStringLiteral("update claim set v = v + 1 where id = 1");
    for (const bool holderCommits : {true, false}) {
        SCOPED_TRACE(holderCommits ? "the holder commits" : "the holder rolls back");
        auto held = std::make_unique<Transaction>(*holder);
        holder->execute(take);
        QElapsedTimer clock;
        clock.start();
        try {
            Transaction claim(*claimer, LockWait::Refuse);
            claimer->execute(take);
            ADD_FAILURE() << "a held row was taken";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.heldElsewhere()) << e.gdsCode() << " " << e.what();
        }
        EXPECT_LT(clock.elapsed(), 5000) << "the refusing unit waited";
        if (holderCommits)
            held->commit();
        held.reset();
        Transaction claim(*claimer, LockWait::Refuse);
        EXPECT_EQ(claimer->execute(take), 1);
        claim.commit();
    }
    EXPECT_EQ(db->connection().scalar(QStringLiteral("select v from claim")).toInt(), 3);
    // The driver starts its units with the library's defaults only.
    EXPECT_THROW(Transaction(db->connection(), LockWait::Refuse), DbError);
}

// Two workplaces each adding to one counter from what they read: the unit that takes the row
// first decides on the row as it stands, and the other starts over once it has ended. No
// addition is lost and none fails, however the two interleave, whether the wait for the row is
// bounded (the direct path) or not (the driver).
TEST(DatabaseTurn, UnitsTakingTheirTurnOnOneRowLoseNoChange)
{
    auto db = TestDatabase::createEmpty();
    db->connection().execute(QStringLiteral("create table counter (id integer not null primary key, v integer)"));
    db->connection().execute(QStringLiteral("insert into counter values (1, 0)"));
    constexpr int additions = 40;
    int expected = 0;
    for (const StatementPath path : {StatementPath::Driver, StatementPath::Direct}) {
        SCOPED_TRACE(path == StatementPath::Direct ? "direct" : "driver");
        std::array<QString, 2> failures;
        auto workplace = [&](int w) {
            try {
                auto c = db->connect(path);
                for (int i = 0; i < additions; ++i)
                    inTurn(*c, [&](Turn&) {
                        const int read = c->scalar(QStringLiteral("select v from counter where id = 1 with lock")).toInt();
                        c->execute(QStringLiteral("update counter set v = :v where id = 1"), {{QStringLiteral("v"), read + 1}});
                    });
            } catch (const std::exception& e) {
                failures[size_t(w)] = QString::fromUtf8(e.what());
            }
        };
        std::thread first(workplace, 0), second(workplace, 1);
        first.join();
        second.join();
        expected += 2 * additions;
        EXPECT_TRUE(failures[0].isEmpty() && failures[1].isEmpty()) << failures[0].toStdString() << failures[1].toStdString();
        EXPECT_EQ(db->connection().scalar(QStringLiteral("select v from counter")).toInt(), expected);
    }
}

// A row another workplace keeps longer than a unit may wait: the turn gives up within the wait
// the layer allows, whatever its rounds, rolls back what it wrote, and names the row it waited
// for (the name the work gave it, else the turn's subject). A unit outside a turn waits as long.
// The bound leaves a loaded machine room over the one second allowed, and is still well short of
// the turn's rounds each waiting that second.
TEST(DatabaseTurn, ARowHeldLongerThanTheWaitEndsTheTurnNamingIt)
{
    auto db = TestDatabase::createEmpty();
    db->connection().execute(QStringLiteral("create table counter (id integer not null primary key, v integer)"));
    db->connection().execute(QStringLiteral("create table notes (id integer)"));
    db->connection().execute(QStringLiteral("insert into counter values (1, 0)"));
    setLockTimeout(1);
    auto holder = db->connect();
    auto unit = db->connect(StatementPath::Direct);
    const QString take = QStringLiteral("update counter set v = v + 1 where id = 1");
    struct Case {
        const char* what;
        QString taken; // the name the work gives the row, empty: none
        QString named;
        bool edited = false; // the work writes the user's edit of the row
    };
    const Case cases[] = {
        {"named by the work", QStringLiteral("счетчик 1"), QStringLiteral("счетчик 1")},
        {"named by the turn", QString(), QStringLiteral("счетчики")},
        {"an edited row", QString(), QStringLiteral("запись id = 1 таблицы counter"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transaction held(*holder);
        holder->execute(take);
        QElapsedTimer clock;
        clock.start();
        try {
            inTurn(*unit, QStringLiteral("счетчики"), [&](Turn&) {
                unit->execute(QStringLiteral("insert into notes values (1)"));
                RowEdit edit;
                edit.columns.append({QStringLiteral("v"), QStringLiteral("Значение"), 0, 5});
                if (c.edited)
                    writeEditedRow(*unit, QStringLiteral("counter"), QStringLiteral("id"), 1, edit);
                else if (c.taken.isEmpty())
                    unit->execute(take);
                else
                    taking(c.taken, [&] { unit->execute(take); });
            });
            ADD_FAILURE() << "a held row was taken";
        } catch (const BusyError& e) {
            EXPECT_EQ(e.row(), c.named);
            EXPECT_TRUE(e.concurrentChange());
        }
        EXPECT_LT(clock.elapsed(), 10000);
        clock.restart();
        try {
            Transaction alone(*unit);
            unit->execute(take);
            ADD_FAILURE() << "a held row was taken outside a turn";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.concurrentChange()) << e.what();
        }
        EXPECT_LT(clock.elapsed(), 10000);
        held.rollback();
        EXPECT_EQ(db->connection().scalar(QStringLiteral("select count(*) from notes")).toInt(), 0);
    }
    setLockTimeout(kDefaultLockTimeout);
    EXPECT_EQ(db->connection().scalar(QStringLiteral("select v from counter")).toInt(), 0);
}

TEST_P(Database, TextBlobsBooleansAndTimestampsReadAndBind)
{
    Transaction tr(conn());
    conn().execute(QStringLiteral("recreate table notes (id integer, body blob sub_type text, done boolean, "
                                  "stamp timestamp)"));
    tr.commit();
    const QString body = QStringLiteral("Акт № 5; ") + QString(5000, u'ж');
    const QDateTime stamp(QDate(2024, 5, 31), QTime(23, 59, 58));
    Query ins(conn(), QStringLiteral("insert into notes values (1, :body, :done, :stamp)"));
    ins.setParam("body", body);
    ins.setParam("done", true);
    ins.setParam("stamp", stamp);
    ins.exec();
    Query q(conn(), QStringLiteral("select body, done, stamp from notes where done = :d and stamp = :s"));
    q.setParam("d", true);
    q.setParam("s", stamp);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("BODY").asString(), body);
    EXPECT_TRUE(q.fieldByName("DONE").asBool());
    EXPECT_EQ(q.fieldByName("STAMP").asDateTime(), stamp);
    EXPECT_EQ(q.fieldByName("STAMP").asString(), QStringLiteral("31.05.2024 23:59:58"));
    EXPECT_EQ(q.fieldByName("STAMP").asDate(), QDate(2024, 5, 31));
}

TEST_P(Database, CharValuesLoseTheirPaddingWhetherTheColumnIsNullableOrNot)
{
    // A nullable CHAR column is reported with the type's lowest bit set; it is padded all the same.
    Query q(conn(), QStringLiteral("select cast('0' as char(1)) as fixed, cast(null as char(3)) as empty, c.flag "
                                   "from rdb$database left join (select cast('1' as char(4)) as flag from rdb$database) c "
                                   "on 1 = 1"));
    q.open();
    EXPECT_EQ(q.fieldByName("FIXED").value().toString(), QStringLiteral("0"));
    EXPECT_TRUE(q.fieldByName("EMPTY").isNull());
    EXPECT_EQ(q.fieldByName("FLAG").value().toString(), QStringLiteral("1"));

    // Only the padding goes: blanks before and inside a value stay, a value of blanks reads
    // empty (not NULL), and a letter outside ASCII is whole.
    const struct {
        const char* literal;
        QString read;
    } values[] = {{"cast('' as char(2))", QStringLiteral("")}, {"cast(' 1' as char(3))", QStringLiteral(" 1")},
                  {"cast('a b' as char(5))", QStringLiteral("a b")}, {"cast('Д' as char(1))", QStringLiteral("Д")},
                  {"cast('Г' as char(3))", QStringLiteral("Г")}, {"cast('1' as char(1))", QStringLiteral("1")}};
    for (const auto& v : values) {
        Query one(conn(), QStringLiteral("select %1 as v from rdb$database").arg(QString::fromUtf8(v.literal)));
        one.open();
        const QVariant read = one.fieldByName("V").value();
        EXPECT_FALSE(read.isNull()) << v.literal;
        EXPECT_EQ(read.toString(), v.read) << v.literal;
    }
}

namespace {

// The prepared statements of this connection whose text starts with `head`, by their ids.
QList<qint64> preparedStatements(Connection& c, const QString& head)
{
    Query mon(c, QStringLiteral("select mon$statement_id from mon$statements where mon$attachment_id = current_connection"
                                " and mon$sql_text starting with :head order by 1"));
    mon.setParam("head", head);
    QList<qint64> ids;
    for (mon.open(); !mon.eof(); mon.next())
        ids << mon.field(0).asInt64();
    return ids;
}

} // namespace

TEST_P(Database, AStatementIsPreparedOnceInItsUnitOfWorkAndAnewInTheNext)
{
    const QString head = QStringLiteral("update pay set oplat");
    Query q(conn(), head + QStringLiteral(" = :o where id = :id"));
    QList<qint64> first;
    {
        Transaction tr(conn());
        for (int id = 1; id <= 20; ++id) {
            q.setParam("o", 2);
            q.setParam("id", id);
            EXPECT_EQ(q.exec(), 1);
        }
        first = preparedStatements(conn(), head);
        tr.commit();
    }
    ASSERT_EQ(first.size(), 1) << "twenty runs of one text, one prepared statement";
    for (bool commit : {false, true}) {
        Transaction tr(conn());
        q.setParam("o", 1);
        q.setParam("id", 1);
        EXPECT_EQ(q.exec(), 1);
        const QList<qint64> next = preparedStatements(conn(), head);
        ASSERT_EQ(next.size(), 1) << "the statement of the ended unit of work is freed";
        EXPECT_NE(next.front(), first.front()) << "no statement is kept across a commit or a rollback";
        first = next;
        if (commit)
            tr.commit();
        else
            tr.rollback();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select oplat from pay where id = 1")).toInt(), 1)
        << "the last, committed update of row 1 stays";
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from pay where oplat = 2 and id <= 20")).toInt(), 19)
        << "the first unit of work's updates stay";
}

TEST_P(Database, StatementsOutsideAUnitOfWorkEndTheirOwnTransactions)
{
    // Reads, writes, a procedure and failures, each committing or rolling back on its own: no
    // transaction of theirs is left open on the connection, not even by a dataset still alive
    // (a window's), which would keep the server from collecting old row versions.
    conn().scalar(QStringLiteral("select count(*) from pay"));
    conn().execute(QStringLiteral("update pay set oplat = oplat where id = 1"));
    Query q(conn(), QStringLiteral("select id from pay order by id"));
    q.open();
    EXPECT_EQ(q.recordCount(), 24);
    StoredProc sp(conn(), QStringLiteral("sp_sum"));
    sp.setParam("p_lpu", 1);
    sp.setParam("p_oplat", 1);
    sp.execute();
    EXPECT_THROW(conn().execute(QStringLiteral("insert into pay (id) values (1)")), DbError);
    EXPECT_THROW(conn().scalar(QStringLiteral("select 1 / 0 from rdb$database")), DbError);
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from mon$transactions"
                                           " where mon$attachment_id = current_connection")).toInt(),
              1)
        << "only the transaction of this count is open";
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from pay")).toInt(), 24);
}

TEST_P(Database, AStatementOutsideAUnitOfWorkRaisesWhatItsCommitRefuses)
{
    // Firebird builds a unique index at commit: on duplicate values the statement itself goes
    // through and the commit fails. Run on its own, that failure is the statement's.
    const QString suffix = path == StatementPath::Direct ? QStringLiteral("d") : QStringLiteral("q");
    auto duplicates = [&](const QString& table) {
        conn().execute(QStringLiteral("create table %1 (k integer)").arg(table));
        conn().execute(QStringLiteral("insert into %1 values (7)").arg(table));
        conn().execute(QStringLiteral("insert into %1 values (7)").arg(table));
    };
    auto indexExists = [&](const QString& index) {
        return !conn().scalar(QStringLiteral("select 1 from rdb$indices where rdb$index_name = :i"),
                              {{"i", index.toUpper()}}).isNull();
    };
    duplicates("dup_a" + suffix);
    const QString create = QStringLiteral("create unique index ux_a%1 on dup_a%1 (k)").arg(suffix);
    try {
        conn().execute(create);
        ADD_FAILURE() << "the refused commit passed for success";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("duplicate"), Qt::CaseInsensitive)) << e.message().toStdString();
        EXPECT_EQ(e.context(), create);
    }
    EXPECT_FALSE(indexExists("ux_a" + suffix));

    // The same through an executable procedure whose row is never read.
    duplicates("dup_b" + suffix);
    conn().execute(QStringLiteral("create procedure make_ux_%1 returns (done integer) as begin "
                                  "execute statement 'create unique index ux_b%1 on dup_b%1 (k)'; done = 1; end")
                       .arg(suffix));
    EXPECT_THROW(conn().execute(QStringLiteral("execute procedure make_ux_%1").arg(suffix)), DbError);
    EXPECT_FALSE(indexExists("ux_b" + suffix));
    // The connection goes on working.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from pay")).toInt(), 24);
}

TEST(DatabasePaths, BothPathsReadEveryTypeAsTheSameValueOfTheSameType)
{
    auto db = TestDatabase::createEmpty();
    ScriptRunner(db->connection())
        .run(QStringLiteral("create table every_type (id integer, i integer, s smallint, b bigint, m numeric(15,2),"
                            " m9 numeric(9,2), m4 numeric(4,1), d double precision, f float, dt date, tm time,"
                            " ts timestamp, vc varchar(40), vc1251 varchar(40) character set win1251, ch char(5),"
                            " tx blob sub_type text, bin blob, flag boolean);"),
             QStringLiteral("schema"));
    auto direct = db->connect(StatementPath::Direct);
    const QString insert = QStringLiteral(
        "insert into every_type values (:id, :i, :s, :b, :m, :m9, :m4, :d, :f, :dt, :tm, :ts, :vc, :vc1251, :ch, :tx,"
        " :bin, :flag)");
    // Written through the direct path; the second row is all NULLs.
    Query w(*direct, insert);
    const QVariantList full = {1, -2147483647, -32000, qlonglong(9007199254740993LL), zared::db::detail::kopecksToDecimal(123456789012),
                               zared::db::detail::kopecksToDecimal(-1234567), QStringLiteral("-123.4"), 0.1,
                               1.5, QDate(2024, 2, 29), QTime(23, 59, 58, 120), QDateTime(QDate(1900, 1, 1), QTime(0, 0, 1)),
                               QStringLiteral("Ёлкин Щ. «Ъ» №5"), QStringLiteral("Областная больница"),
                               QStringLiteral("АБ"), QStringLiteral("Акт ") + QString(70000, u'ж'),
                               QByteArray("\x00\x01\xff", 3), true};
    w.setParamsInOrder(full);
    w.exec();
    QVariantList nulls(full.size());
    nulls[0] = 2;
    w.setParamsInOrder(nulls);
    w.exec();

    Query fromDriver(db->connection(), QStringLiteral("select * from every_type order by id"));
    Query fromDirect(*direct, QStringLiteral("select * from every_type order by id"));
    fromDriver.open();
    fromDirect.open();
    ASSERT_EQ(fromDirect.recordCount(), 2);
    ASSERT_EQ(fromDirect.fieldNames(), fromDriver.fieldNames());
    for (int row = 0; row < 2; ++row, fromDriver.next(), fromDirect.next()) {
        for (int c = 0; c < fromDriver.fieldCount(); ++c) {
            const QVariant a = fromDriver.field(c).value();
            const QVariant b = fromDirect.field(c).value();
            const QString where = QStringLiteral("row %1, column %2").arg(row + 1).arg(fromDriver.fieldNames()[c]);
            EXPECT_EQ(a.typeId(), b.typeId()) << where.toStdString();
            EXPECT_EQ(a.isNull(), b.isNull()) << where.toStdString();
            EXPECT_EQ(a, b) << where.toStdString();
        }
        if (row == 0) {
            EXPECT_EQ(fromDirect.fieldByName("M").asKopecks(), 123456789012);
            EXPECT_EQ(fromDirect.fieldByName("M9").asKopecks(), -1234567);
            EXPECT_EQ(fromDirect.fieldByName("B").asInt64(), 9007199254740993LL);
            EXPECT_EQ(fromDirect.fieldByName("VC").asString(), QStringLiteral("Ёлкин Щ. «Ъ» №5"));
            EXPECT_EQ(fromDirect.fieldByName("VC1251").asString(), QStringLiteral("Областная больница"));
            EXPECT_EQ(fromDirect.fieldByName("CH").asString(), QStringLiteral("АБ"));
            EXPECT_EQ(fromDirect.fieldByName("TX").asString().size(), 70004);
            EXPECT_EQ(fromDirect.fieldByName("DT").asDate(), QDate(2024, 2, 29));
        }
    }
}
