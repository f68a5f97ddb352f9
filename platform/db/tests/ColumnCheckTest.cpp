// A value is checked against the column it goes into before it is bound.

#include "platform/db/ColumnCheck.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/StatementBatch.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zared::db;
using zared::testing::TestDatabase;

namespace {

struct EdgeCase {
    const char* what;
    ColumnType type;
    QVariant value;
    bool fits;
};

} // namespace

TEST(ColumnCheck, ValuesAtTheEdgesOfEachColumnTypeFitAndOneStepBeyondDoNot)
{
    const ColumnType small = ColumnType::integer(16), integer = ColumnType::integer(32), big = ColumnType::integer(64),
                     money = ColumnType::integer(64, 2), narrowMoney = ColumnType::integer(16, 1),
                     text5 = ColumnType::text(5), dbl = ColumnType::floating(64), flt = ColumnType::floating(32);
    const EdgeCase cases[] = {
        {"smallint max", small, 32767, true},
        {"smallint max + 1", small, 32768, false},
        {"smallint min", small, -32768, true},
        {"smallint min - 1", small, -32769, false},
        {"smallint from text", small, QStringLiteral("40000"), false},
        {"integer max", integer, qlonglong(2147483647), true},
        {"integer max + 1", integer, qlonglong(2147483648LL), false},
        {"integer min", integer, qlonglong(-2147483648LL), true},
        {"integer min - 1", integer, qlonglong(-2147483649LL), false},
        {"integer as text beyond", integer, QStringLiteral("99999999999"), false},
        {"integer as text at the edge", integer, QStringLiteral(" 2147483647 "), true},
        {"integer as double beyond", integer, 3e9, false},
        {"integer from unsigned beyond", integer, qulonglong(4294967296ULL), false},
        {"integer with a fraction is the driver's business", integer, 12.7, true},
        {"integer not a number", integer, QStringLiteral("12a"), false},
        {"integer comma fraction is not a number", integer, QStringLiteral("12,5"), false},
        {"integer blank text left as before", integer, QStringLiteral("  "), true},
        {"bigint max", big, std::numeric_limits<qlonglong>::max(), true},
        {"bigint min", big, std::numeric_limits<qlonglong>::min(), true},
        {"bigint beyond as text", big, QStringLiteral("9223372036854775808"), false},
        {"bigint min as text", big, QStringLiteral("-9223372036854775808"), true},
        {"bigint unsigned beyond", big, qulonglong(9223372036854775808ULL), false},
        {"money two decimals", money, QStringLiteral("1234.56"), true},
        {"money trailing zeros", money, QStringLiteral("1234.5600"), true},
        {"money three decimals", money, QStringLiteral("1234.567"), false},
        {"money double with binary noise", money, 0.1 + 0.2, true},
        {"money double half kopeck", money, 12.345, false},
        // The driver carries decimals through a double: 2^53 kopecks is the last exact amount.
        {"money largest exact", money, QStringLiteral("90071992547409.92"), true},
        {"money beyond exact", money, QStringLiteral("90071992547409.93"), false},
        {"money most negative", money, QStringLiteral("-90071992547409.92"), true},
        {"money below", money, QStringLiteral("-90071992547409.93"), false},
        {"money whole number beyond", money, qlonglong(922337203685477581LL), false},
        {"money exponent", money, QStringLiteral("1.5e3"), true},
        {"money infinite", money, std::numeric_limits<double>::infinity(), false},
        {"numeric(4,1) edge", narrowMoney, QStringLiteral("3276.7"), true},
        {"numeric(4,1) beyond", narrowMoney, QStringLiteral("3276.8"), false},
        {"numeric(4,1) two decimals", narrowMoney, 1.25, false},
        {"text at length", text5, QStringLiteral("абвгд"), true},
        {"text one longer", text5, QStringLiteral("абвгде"), false},
        {"text trailing blanks", text5, QStringLiteral("абвгд   "), true},
        {"text number too long", text5, 123456, false},
        {"text outside the basic plane counts characters", text5, QStringLiteral("😀😀😀😀😀"), true},
        // A floating-point column: the driver would bind any text that is not a number as 0.
        {"double as text", dbl, QStringLiteral("1000000.50"), true},
        {"double exponent", dbl, QStringLiteral("-1.5e3"), true},
        {"double blanks inside", dbl, QStringLiteral("1 000 000.50"), false},
        {"double comma is not the point here", dbl, QStringLiteral("12,5"), false},
        {"double letters", dbl, QStringLiteral("abc"), false},
        {"double with a unit", dbl, QStringLiteral("9.5 дня"), false},
        {"double infinite", dbl, std::numeric_limits<double>::infinity(), false},
        {"double undefined", dbl, std::numeric_limits<double>::quiet_NaN(), false},
        {"double whole number", dbl, 12, true},
        {"double blank text left as before", dbl, QStringLiteral(" "), true},
        {"float at its edge", flt, 3.0e38, true},
        {"float beyond", flt, QStringLiteral("1e39"), false},
        {"null", integer, QVariant(), true},
        {"date into an unchecked column", ColumnType(), QStringLiteral("anything"), true},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fits) {
            EXPECT_NO_THROW(checkColumnValue(c.type, c.value, QStringLiteral("T"), QStringLiteral("C")));
            continue;
        }
        try {
            checkColumnValue(c.type, c.value, QStringLiteral("T"), QStringLiteral("C"));
            ADD_FAILURE() << "accepted";
        } catch (const ColumnValueError& e) {
            EXPECT_EQ(e.table(), QStringLiteral("T"));
            EXPECT_EQ(e.column(), QStringLiteral("C"));
            EXPECT_FALSE(e.value().isEmpty());
            EXPECT_TRUE(e.message().contains(QStringLiteral("T.C"))) << e.message().toStdString();
        }
    }
}

TEST(ColumnCheck, TypesWrittenInSqlMatchTheirStorage)
{
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("numeric(15,2)")).bits, 64);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("numeric(15,2)")).scale, 2);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("NUMERIC(4,1)")).bits, 16);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("decimal(4,1)")).bits, 32);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("varchar(30) character set win1251")).length, 30);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("char")).length, 1);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("date")).kind, ColumnType::Kind::Other);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("double precision")).kind, ColumnType::Kind::Float);
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("double precision")).describe(), QStringLiteral("DOUBLE PRECISION"));
    EXPECT_EQ(ColumnType::fromSql(QStringLiteral("float")).bits, 32);
}

class ColumnCheckDb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::createEmpty();
        ScriptRunner(db->connection()).run(QStringLiteral(R"sql(
create domain d_money as numeric(15,2);
create table book (
    id integer not null primary key,
    small smallint,
    code integer,
    cost d_money,
    name varchar(5) character set win1251,
    flag char(1),
    share double precision
);
set term ^ ;
create procedure put_book (p_id integer, p_code integer, p_name varchar(5), p_cost numeric(15,2))
as
begin
  insert into book (id, code, name, cost) values (:p_id, :p_code, :p_name, :p_cost);
end^
set term ; ^
)sql"),
                                           QStringLiteral("schema"));
    }
    static void TearDownTestSuite() { db.reset(); }
    void SetUp() override { conn().execute(QStringLiteral("delete from book")); }
    static Connection& conn() { return db->connection(); }
    static int rows() { return conn().scalar(QStringLiteral("select count(*) from book")).toInt(); }

    // Runs `work` in a transaction and expects the check to refuse `column` with `value`.
    static void expectRefused(const std::function<void()>& work, const QString& table, const QString& column,
                              const QString& value)
    {
        try {
            Transaction tr(conn());
            work();
            tr.commit();
            ADD_FAILURE() << "accepted " << column.toStdString();
        } catch (const ColumnValueError& e) {
            EXPECT_EQ(e.table(), table);
            EXPECT_EQ(e.column(), column);
            EXPECT_EQ(e.value(), value);
        }
    }
    static inline std::unique_ptr<TestDatabase> db;
};

TEST_F(ColumnCheckDb, EveryKindOfWritingStatementIsCheckedAndNothingIsStored)
{
    // At the edges everything is stored exactly as given.
    Query ins(conn(), QStringLiteral("insert into book (id, small, code, cost, name, flag) values (:id, :s, :c, :m, :n, :f)"));
    ins.setParam("id", 1);
    ins.setParam("s", 32767);
    ins.setParam("c", qlonglong(2147483647));
    ins.setParam("m", QStringLiteral("90071992547409.92"));
    ins.setParam("n", QStringLiteral("Пятеро"));
    ins.setParam("f", QStringLiteral("Я"));
    expectRefused([&] { ins.exec(); }, "BOOK", "NAME", "Пятеро");
    ins.setParam("n", QStringLiteral("Пятью"));
    ins.exec();
    Query back(conn(), QStringLiteral("select small, code, cast(cost as varchar(30)), name from book where id = 1"));
    back.open();
    EXPECT_EQ(back.field(0).asInt(), 32767);
    EXPECT_EQ(back.field(1).asInt64(), 2147483647);
    EXPECT_EQ(back.field(2).asString(), QStringLiteral("90071992547409.92"));
    EXPECT_EQ(back.field(3).asString(), QStringLiteral("Пятью"));

    struct Case {
        const char* sql;
        QVariantList values;
        const char* table;
        const char* column;
        const char* shown;
    };
    const Case cases[] = {
        {"insert into book (id, code) values (:a, :b)", {2, qlonglong(99999999999LL)}, "BOOK", "CODE", "99999999999"},
        {"insert into book b (b.id, b.small) values (:a, :b)", {2, 32768}, "BOOK", "SMALL", "32768"},
        {"insert into book (id, cost) values (:a, :b)", {2, QStringLiteral("1.005")}, "BOOK", "COST", "1.005"},
        {"update or insert into book (id, code) values (:a, :b) matching (id)", {1, QStringLiteral("2147483648")},
         "BOOK", "CODE", "2147483648"},
        {"update book set code = coalesce(:a, 0), name = :b where id = 1", {5, QStringLiteral("шестой")}, "BOOK",
         "NAME", "шестой"},
        {"update book b set b.cost = :a where id = :b", {QStringLiteral("-90071992547409.93"), 1}, "BOOK", "COST",
         "-90071992547409.93"},
        {"execute procedure put_book(:a, :b, 'x', 1)", {3, qlonglong(-2147483649LL)}, "PUT_BOOK", "P_CODE",
         "-2147483649"},
        {"execute procedure put_book :a, 1, :b, :c", {3, QStringLiteral("abcdef"), 1}, "PUT_BOOK", "P_NAME", "abcdef"},
        {"update book set share = :a where id = :b", {QStringLiteral("1 000 000,50"), 1}, "BOOK", "SHARE", "1 000 000,50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Query q(conn(), QString::fromUtf8(c.sql));
        expectRefused([&] { q.setParamsInOrder(c.values); q.exec(); }, QString::fromUtf8(c.table),
                      QString::fromUtf8(c.column), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(rows(), 1);
    Query same(conn(), QStringLiteral("select code, name, cost, share from book where id = 1"));
    same.open();
    EXPECT_EQ(same.field(0).asInt64(), 2147483647);
    EXPECT_EQ(same.field(1).asString(), QStringLiteral("Пятью"));
    EXPECT_TRUE(same.field(3).isNull()) << "not 0";
    // A number with the point goes in as it reads.
    conn().execute(QStringLiteral("update book set share = :a where id = 1"), {{QStringLiteral("a"), QStringLiteral("9.5")}});
    EXPECT_EQ(conn().scalar(QStringLiteral("select share from book where id = 1")).toDouble(), 9.5);
}

TEST_F(ColumnCheckDb, BatchedRowsAreCheckedAgainstTheColumnsTheirInputsAreTypedAs)
{
    try {
        Transaction tr(conn());
        StatementBatch b(conn(), QStringLiteral("insert into book (id, code, cost) values (:id, :code, :cost)"),
                         {{"id", "integer"}, {"code", "type of column book.code"}, {"cost", "numeric(15,2)"}}, 4);
        for (int i = 1; i <= 3; ++i)
            b.add({i, i, QStringLiteral("1.10")});
        b.add({4, qlonglong(5000000000LL), QStringLiteral("1.10")}); // the fourth row sends the block
        tr.commit();
        ADD_FAILURE() << "accepted";
    } catch (const ColumnValueError& e) {
        EXPECT_EQ(e.table(), QStringLiteral("BOOK"));
        EXPECT_EQ(e.column(), QStringLiteral("CODE"));
        EXPECT_EQ(e.value(), QStringLiteral("5000000000"));
    }
    EXPECT_EQ(rows(), 0);
}

TEST_F(ColumnCheckDb, AChangedColumnIsReadAgainAfterTheDefinitionRuns)
{
    Query ins(conn(), QStringLiteral("insert into book (id, flag) values (:id, :f)"));
    ins.setParam("id", 1);
    ins.setParam("f", QStringLiteral("ab"));
    EXPECT_THROW(ins.exec(), ColumnValueError);
    conn().execute(QStringLiteral("alter table book alter flag type char(2)"));
    ins.exec();
    EXPECT_EQ(conn().scalar(QStringLiteral("select flag from book")).toString(), QStringLiteral("ab"));
}
