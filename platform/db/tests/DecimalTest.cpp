// Money and other scaled values on their way to the server and back: the exact decimal read and
// written on both ways to the server, and the decimal helpers the windows show them with.

#include "platform/db/ColumnCheck.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zared::db;
using zared::testing::TestDatabase;

namespace {

// Two-decimal amounts; about one in seven of them reads back with binary noise when the kopecks
// are multiplied by a rounded 0.01 (0.35, 0.57, 0.70, 240000.55 among them).
const char* const kAmounts[] = {"0.35",       "0.57",        "0.70",       "0.07",        "1.10",       "2.65",
                                "240000.55",  "99999999.99", "1234567.89", "-0.57",       "-240000.55", "0.01",
                                "0.00",       "1000000.01",  "19.99",      "33333333.33", "4.35",       "8.20",
                                "9999999999999.99"};

} // namespace

// A decimal travels as a qint64 count of its last place, the value times ten to the scale:
// 240000.55 at scale 2 is 24000055. The table covers text to units; the lines after it go from
// units back to text and read units out of a QVariant.
TEST(Decimal, TextAndUnitsConvertExactly)
{
    struct Case {
        const char* text;
        int scale;
        // No value means the text was refused, which differs from zero: "0.004" at scale 2 rounds
        // to 0, while "" gives nothing.
        std::optional<qint64> units;
    };
    // A comma counts as the decimal point and outer blanks are dropped, but a blank between digits
    // is refused. Digits past the scale round half away from zero, so 1.005 gives 101 and -1.005
    // gives -101. The last three rows stand at the ends of qint64: 92233720368547758.08 fits with
    // a minus sign only.
    const Case cases[] = {
        {"240000.55", 2, 24000055}, {"0.70", 2, 70},           {"0,57", 2, 57},        {" -0.05 ", 2, -5},
        {"12", 2, 1200},           {"1.005", 2, 101},         {"-1.005", 2, -101},    {"0.004", 2, 0},
        {".5", 1, 5},              {"1.5e3", 2, 150000},      {"12.", 0, 12},         {"", 2, std::nullopt},
        {"1 000", 2, std::nullopt}, {"abc", 2, std::nullopt}, {"-", 2, std::nullopt}, {"99999999999999999999", 2, std::nullopt},
        {"92233720368547758.07", 2, std::numeric_limits<qint64>::max()},
        {"-92233720368547758.08", 2, std::numeric_limits<qint64>::min()},
        {"92233720368547758.08", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimal(QString::fromLatin1(c.text), c.scale), c.units);
    }
    EXPECT_EQ(decimalText(24000055, 2), QStringLiteral("240000.55"));
    EXPECT_EQ(decimalText(70, 2), QStringLiteral("0.70"));
    // Fewer units than one whole still need the sign, the zero before the point and the padding:
    // -5 becomes "-0.05", not "0.5" or "-.5".
    EXPECT_EQ(decimalText(-5, 2), QStringLiteral("-0.05"));
    EXPECT_EQ(decimalText(12, 0), QStringLiteral("12"));
    // The smallest qint64 has no positive counterpart, so its text cannot be had by negating the
    // units first.
    EXPECT_EQ(decimalText(std::numeric_limits<qint64>::min(), 2), QStringLiteral("-92233720368547758.08"));

    // A double stands for the shortest decimal that reads back as it, noise included.
    EXPECT_EQ(decimalUnits(240000.55000000002, 2), 24000055);
    // The sum is the double 0.30000000000000004, whose noise must fall away in the rounding to two
    // places.
    EXPECT_EQ(decimalUnits(0.1 + 0.2, 2), 30);
    // In doubles 0.57 * 100 comes out just under 57, so cutting off the product would give 56.
    EXPECT_EQ(decimalUnits(0.57, 2), 57);
    // An integer is a count of wholes, not of units already scaled: 12 at scale 2 is 1200.
    EXPECT_EQ(decimalUnits(qlonglong(12), 2), 1200);
    EXPECT_EQ(decimalUnits(QVariant(), 2), std::nullopt);
    EXPECT_EQ(formatDecimal(0.7, 2), QStringLiteral("0.70"));
    EXPECT_EQ(formatDecimal(QStringLiteral("240000.55000000002"), 2), QStringLiteral("240000.55"));
    EXPECT_EQ(formatDecimal(5, 2), QStringLiteral("5.00"));
    // A null value shows as empty text, so a window can tell it from "0.00".
    EXPECT_EQ(formatDecimal(QVariant(), 2), QString());
}

TEST(Decimal, EveryAmountReadsAsTheDoubleItsTextParsesTo)
{
    // Every amount of kopecks up to a million roubles, and a spread of larger ones: the double
    // read is the one the amount's text parses to, and it prints back as that text.
    for (qint64 k = -100000; k <= 100000000; k += (k < 200000 ? 1 : 9973)) {
        // k goes one by one from -100000 to 200000 (-1000.00 to 2000.00), then in steps of 9973 up
        // to 100000000.
        const QString text = decimalText(k, 2);
        const double d = decimalToDouble(k, 2);
        // Compared exactly, with no tolerance, since a neighbouring double would already be an
        // error. ASSERT ends the test at the first mismatch instead of reporting thousands.
        ASSERT_EQ(d, text.toDouble()) << text.toStdString();
        ASSERT_EQ(formatDecimal(d, 2), text);
    }
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so turning the units into a double
    // before scaling would round twice. Printing back is not checked here: the largest qint64 has
    // 19 digits, more than a double keeps.
    for (const qint64 k : {qint64(999999999999999), qint64(9007199254740993), std::numeric_limits<qint64>::max()}) {
        const QString text = decimalText(k, 2);
        EXPECT_EQ(decimalToDouble(k, 2), text.toDouble()) << text.toStdString();
    }
    EXPECT_EQ(decimalToDouble(123456789, 4), 12345.6789);
}

// Amounts written through one way to the server and read back through both, as numbers, as the
// server's own text and as shown with the column's decimals.
class DecimalRoundTrip : public ::testing::TestWithParam<StatementPath> {
protected:
    // Runs once for the suite, so both parameters share one database and one table. The second
    // connection is made from the TestDatabase and therefore comes after it.
    static void SetUpTestSuite()
    {
        db = TestDatabase::createEmpty();
        ScriptRunner(db->connection())
            .run(QStringLiteral("create table money_row (id integer not null primary key, how varchar(10),"
                                " amount numeric(15,2), narrow numeric(9,2), rate numeric(18,4), note varchar(10));"),
                 QStringLiteral("schema"));
        direct = db->connect(StatementPath::Direct);
    }
    static void TearDownTestSuite()
    {
        // The second connection goes before the TestDatabase it was opened from.
        direct.reset();
        db.reset();
    }
    static Connection& on(StatementPath path) { return path == StatementPath::Direct ? *direct : db->connection(); }

    // Static because gtest builds a new fixture object for each test, while these have to last for
    // the whole suite.
    static inline std::unique_ptr<TestDatabase> db;
    static inline std::unique_ptr<Connection> direct;
};

// The parameter picks the way of writing, and the loop further down reads through both ways, so
// the two runs together cover all four pairs.
TEST_P(DecimalRoundTrip, TwoDecimalAmountsReadBackAsTheyWereWritten)
{
    Connection& writer = on(GetParam());
    // The table is shared by the tests of the suite; rows left by an earlier one would clash with
    // the ids and upset the count.
    writer.execute(QStringLiteral("delete from money_row"));
    // Each amount is written as typed text and as the double it parses to.
    Query ins(writer, QStringLiteral("insert into money_row (id, how, amount, narrow, rate) values (:id, :how, :a, :n, :r)"));
    // Ids rise from 1, the text row of an amount just before its double row. The reading loop
    // relies on this order.
    int id = 0;
    for (const char* a : kAmounts) {
        const QString text = QString::fromLatin1(a);
        // numeric(9,2) leaves seven digits before the point, so 1234567.89 fits and 33333333.33
        // does not. Amounts that do not fit are written as null, and the reading side skips them.
        const bool narrowFits = std::fabs(text.toDouble()) < 10000000.0;
        for (const QVariant& value : {QVariant(text), QVariant(text.toDouble())}) {
            ins.setParam("id", ++id);
            // Serves the failure trace only, telling which of the two rows of an amount went
            // wrong.
            ins.setParam("how", value.typeId() == QMetaType::Double ? QStringLiteral("double") : QStringLiteral("text"));
            ins.setParam("a", value);
            ins.setParam("n", narrowFits ? value : QVariant());
            ins.setParam("r", narrowFits ? value : QVariant());
            ins.exec();
        }
    }
    for (const StatementPath readPath : {StatementPath::Driver, StatementPath::Direct}) {
        SCOPED_TRACE(readPath == StatementPath::Direct ? "read directly" : "read through the driver");
        // The cast makes the server write the amount as text, which shows what is stored without
        // the client's reading of numerics in between.
        Query q(on(readPath), QStringLiteral("select id, how, amount, narrow, rate, cast(amount as varchar(30)) as exact "
                                             "from money_row order by id"));
        q.open();
        // Two rows for each amount. Being an ASSERT, it also keeps the index into kAmounts within
        // the array.
        ASSERT_EQ(q.recordCount(), int(std::size(kAmounts)) * 2);
        for (int i = 0; !q.eof(); q.next(), ++i) {
            // Rows 0 and 1 come from the first amount, rows 2 and 3 from the second, and so on.
            const QString text = QString::fromLatin1(kAmounts[i / 2]);
            const QString expected = decimalText(*parseDecimal(text, 2), 2); // "0.7" -> "0.70"
            SCOPED_TRACE((text + QLatin1Char(' ') + q.fieldByName("HOW").asString()).toStdString());
            // Stored exactly.
            EXPECT_EQ(q.fieldByName("EXACT").asString(), expected);
            const Field amount = q.fieldByName("AMOUNT");
            ASSERT_EQ(amount.value().typeId(), QMetaType::Double);
            EXPECT_EQ(amount.value().toDouble(), expected.toDouble()) << "the double nearest the decimal";
            // Its own text carries no digit the column does not keep.
            EXPECT_EQ(parseDecimal(amount.value().toString(), 2), parseDecimal(expected, 2));
            // The double's text may be shorter than the column's, as "0.7" is against "0.70", but
            // a longer one would show binary noise.
            EXPECT_LE(amount.value().toString().size(), expected.size()) << amount.value().toString().toStdString();
            EXPECT_EQ(amount.asKopecks(), *parseDecimal(expected, 2));
            EXPECT_EQ(formatDecimal(amount.value(), 2), expected);
            if (!q.fieldByName("NARROW").isNull())
                EXPECT_EQ(formatDecimal(q.fieldByName("NARROW").value(), 2), expected);
            // The rate column keeps four decimals, so 0.35 is expected as "0.3500".
            if (!q.fieldByName("RATE").isNull())
                EXPECT_EQ(formatDecimal(q.fieldByName("RATE").value(), 4), decimalText(*parseDecimal(text, 4), 4));
        }
    }
}

TEST_P(DecimalRoundTrip, AnAmountReadAndWrittenBackUnchangedStaysAsItWas)
{
    // The way a form saves a row: every value read is written back, one other field changed.
    Connection& c = on(GetParam());
    c.execute(QStringLiteral("delete from money_row"));
    int id = 0;
    for (const char* a : kAmounts)
        c.execute(QStringLiteral("insert into money_row (id, amount) values (:id, :a)"),
                  {{"id", ++id}, {"a", QString::fromLatin1(a)}});
    for (int i = 1; i <= id; ++i) {
        Query read(c, QStringLiteral("select amount from money_row where id = :id"));
        read.setParam("id", i);
        read.open();
        c.execute(QStringLiteral("update money_row set amount = :a, note = 'changed' where id = :id"),
                  {{"id", i}, {"a", read.fieldByName("AMOUNT").value()}});
        c.execute(QStringLiteral("update money_row set amount = :a where id = :id"),
                  {{"id", i}, {"a", formatDecimal(read.fieldByName("AMOUNT").value(), 2)}});
    }
    // Read as the server's text, so that a fault in reading doubles cannot hide one in writing
    // them.
    Query q(c, QStringLiteral("select cast(amount as varchar(30)) from money_row order by id"));
    int i = 0;
    for (q.open(); !q.eof(); q.next(), ++i)
        EXPECT_EQ(q.field(0).asString(), decimalText(*parseDecimal(QString::fromLatin1(kAmounts[i]), 2), 2));
    // With no rows the loop above would check nothing and pass; the count shows that each amount
    // was looked at.
    EXPECT_EQ(i, id);
}

INSTANTIATE_TEST_SUITE_P(BothWays, DecimalRoundTrip, ::testing::Values(StatementPath::Driver, StatementPath::Direct),
                         [](const auto& info) {
                             // Names the runs Driver and Direct in place of gtest's default
                             // numbers. Such names must be unique and free of blanks.
                             return std::string(info.param == StatementPath::Direct ? "Direct" : "Driver");
                         });

TEST(DecimalColumns, TheCatalogueGivesEachColumnItsDeclaredType)
{
    auto db = TestDatabase::createEmpty();
    ScriptRunner(db->connection())
        .run(QStringLiteral("create domain d_money as numeric(15,2);"
                            "create table plan_row (id integer, sum_ry d_money, cost numeric(18,2), small numeric(4,1),"
                            " dec9 decimal(9,3), code char(3), name varchar(20), share double precision);"),
             QStringLiteral("schema"));
    struct Case {
        const char* column;
        const char* type;
        int scale;
        // Digits allowed before the point, precision less scale: NUMERIC(15,2) gives 13. INTEGER
        // gives 10, the character columns and DOUBLE PRECISION 0.
        int whole;
    };
    // SUM_RY is declared through the domain d_money, yet the type expected is the one beneath it.
    const Case cases[] = {{"ID", "INTEGER", 0, 10},         {"SUM_RY", "NUMERIC(15,2)", 2, 13}, {"COST", "NUMERIC(18,2)", 2, 16},
                          {"SMALL", "NUMERIC(4,1)", 1, 3},  {"DEC9", "DECIMAL(9,3)", 3, 6},      {"CODE", "CHAR(3)", 0, 0},
                          {"NAME", "VARCHAR(20)", 0, 0},    {"SHARE", "DOUBLE PRECISION", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Unquoted names in any case, as the windows write them.
        const ColumnType t = columnType(db->connection(), QStringLiteral("Plan_Row"), QString::fromLatin1(c.column).toLower());
        EXPECT_EQ(t.describe(), QString::fromLatin1(c.type));
        EXPECT_EQ(t.scale, c.scale);
        EXPECT_EQ(t.wholeDigits(), c.whole);
    }
    // An unknown column or table is answered with Kind::Other, not with an exception.
    EXPECT_EQ(columnType(db->connection(), QStringLiteral("PLAN_ROW"), QStringLiteral("NONE")).kind, ColumnType::Kind::Other);
    EXPECT_EQ(columnType(db->connection(), QStringLiteral("NO_TABLE"), QStringLiteral("ID")).kind, ColumnType::Kind::Other);

    // A refusal tells the column's real type for the log, and the field in a window's words.
    Query ins(db->connection(), QStringLiteral("insert into plan_row (id, sum_ry) values (1, :s)"));
    // Three decimals for a column that keeps two: the value must be refused, not rounded silently.
    ins.setParam("s", QStringLiteral("240000.555"));
    try {
        ins.exec();
        ADD_FAILURE() << "accepted";
    } catch (const ColumnValueError& e) {
        EXPECT_EQ(e.typeName(), QStringLiteral("NUMERIC(15,2)"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("NUMERIC(15,2)"))) << e.message().toStdString();
        // forField gives an error worded for the window, with the field's caption in place of the
        // column type. Its what() still carries table, column and type for the log.
        const ColumnValueError named = e.forField(QStringLiteral("Финанс. год, руб. РУ"));
        EXPECT_EQ(named.message(), QStringLiteral("Значение \"240000.555\" не помещается в поле \"Финанс. год, руб. РУ\": "
                                                  "можно не больше 2 знаков после запятой"));
        const QString log = QString::fromStdString(named.what());
        EXPECT_TRUE(log.contains(QStringLiteral("PLAN_ROW.SUM_RY NUMERIC(15,2)"))) << log.toStdString();
        EXPECT_EQ(named.column(), QStringLiteral("SUM_RY"));
    }
}
