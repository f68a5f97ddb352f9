/*
 * Checks how SQL text with named placeholders and macros is compiled into text with question marks
 * and an ordered list of bindings, and how kopecks become decimal text. compileSql gets the
 * statement and a map from macro name to SqlFragment; each fragment brings its own text and bound
 * values. The tests compare both halves of the result, since the order of the bindings must match
 * the order of the question marks.
 */
#include "platform/db/DbError.h"
#include "platform/db/SqlFragment.h"
#include "platform/db/SqlText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zared::db;
using zared::db::detail::compileSql;

namespace {

// Lets a test write its macros in braces and gives compileSql the map it takes. Of two entries
// with one name, std::map keeps the first.
std::map<QString, SqlFragment> macros(std::initializer_list<std::pair<const QString, SqlFragment>> list)
{
    return std::map<QString, SqlFragment>(list);
}

} // namespace

TEST(SqlText, PlaceholdersOutsideLiteralsAndCommentsBecomePositional)
{
    // A repeated name gets one binding per occurrence, so :a, :B, :a gives a, b, a; names come out
    // in lower case. The doubled quote in it''s does not end the literal, so the :no after it
    // stays text.
    struct Case {
        const char* sql;
        const char* expected;
        QStringList params;
    } cases[] = {
        {"select * from t where a = :a and b = :B and c = :a", "select * from t where a = ? and b = ? and c = ?",
         {"a", "b", "a"}},
        {"select ':x', \"COL:Y\" from t where d = :d", "select ':x', \"COL:Y\" from t where d = ?", {"d"}},
        {"select 'it''s :no' from t -- :no here\n where e = :e /* :nor */",
         "select 'it''s :no' from t -- :no here\n where e = ? /* :nor */", {"e"}},
        {"select '10:30' from rdb$database", "select '10:30' from rdb$database", {}},
    };
    for (const Case& c : cases) {
        const auto compiled = compileSql(QString::fromUtf8(c.sql), {});
        EXPECT_EQ(compiled.text, QString::fromUtf8(c.expected)) << c.sql;
        QStringList names;
        for (const auto& b : compiled.bindings)
            names << b.paramName;
        EXPECT_EQ(names, c.params) << c.sql;
    }
}

TEST(SqlText, MacrosExpandToFragmentsWithTheirOwnBoundValues)
{
    const QString sql = QStringLiteral("select * from mtl where repn = :repn %oplat and x like '%oplat%'");
    const auto compiled = compileSql(
        sql, macros({{"oplat", SqlFragment(QStringLiteral("and mtl.oplat = :oplat")).bind("OPLAT", 2)}}));
    // The macro is replaced outside the quotes and left alone inside them. Spacing around an
    // expansion is not part of the contract, hence simplified().
    EXPECT_EQ(compiled.text.simplified(), QStringLiteral("select * from mtl where repn = ? and mtl.oplat = ? and x like '%oplat%'"));
    ASSERT_EQ(compiled.bindings.size(), 2u);
    // The bindings follow the text: repn from the statement first, then the fragment's value,
    // whose name was bound as OPLAT but written :oplat.
    EXPECT_EQ(compiled.bindings[0].paramName, QStringLiteral("repn"));
    EXPECT_TRUE(compiled.bindings[1].fromFragment);
    EXPECT_EQ(compiled.bindings[1].value.toInt(), 2);

    // An empty fragment makes the macro disappear; neutral() is the design value "0=0".
    EXPECT_EQ(compileSql(QStringLiteral("where a=1 %m"), macros({{"m", SqlFragment()}})).text.simplified(),
              QStringLiteral("where a=1"));
    EXPECT_EQ(compileSql(QStringLiteral("where %m"), macros({{"m", SqlFragment::neutral()}})).text.simplified(),
              QStringLiteral("where 0=0"));
}

TEST(SqlText, InListBindsEveryValueAndAnEmptyListMatchesNothing)
{
    const auto compiled = compileSql(QStringLiteral("where repn in %repn"),
                                     macros({{"repn", SqlFragment::inList({11, 12, 13})}}));
    EXPECT_EQ(compiled.text.simplified(), QStringLiteral("where repn in (?,?,?)"));
    ASSERT_EQ(compiled.bindings.size(), 3u);
    EXPECT_EQ(compiled.bindings[2].value.toInt(), 13);
    // SQL does not allow an empty list in brackets. A comparison with NULL is never true, so the
    // statement stays valid and finds no row.
    EXPECT_EQ(compileSql(QStringLiteral("where repn in %repn"), macros({{"repn", SqlFragment::inList({})}}))
                  .text.simplified(),
              QStringLiteral("where repn in (NULL)"));
}

TEST(SqlText, RefusesUnsetMacrosUnboundFragmentValuesAndBadIdentifiers)
{
    // A macro without an entry is an error, unlike one set to an empty fragment, which vanishes.
    EXPECT_THROW(compileSql(QStringLiteral("select 1 from t where %cond"), {}), DbError);
    EXPECT_THROW(compileSql(QStringLiteral("where %c"), macros({{"c", SqlFragment(QStringLiteral("a = :v"))}})),
                 DbError);
    // Refused are an empty name, a leading digit, blanks, punctuation, quotes and letters outside
    // ASCII.
    for (const char* bad : {"", "1abc", "t; drop table x", "a b", "a--", "\"Quoted\"", "таблица"})
        EXPECT_THROW(SqlFragment::identifier(QString::fromUtf8(bad)), DbError) << bad;
    EXPECT_EQ(SqlFragment::identifier(QStringLiteral("plan2month")).text(), QStringLiteral("plan2month"));
    EXPECT_EQ(SqlFragment::identifier(QStringLiteral("RDB$DATABASE")).text(), QStringLiteral("RDB$DATABASE"));
}

TEST(SqlText, KopecksToDecimalIsExact)
{
    // The cases cover padding below one rouble, the sign of -5 kopecks, values beyond the 53 bits
    // a double holds exactly, and the smallest qint64, whose positive counterpart does not fit the
    // type.
    struct Case {
        qint64 kopecks;
        const char* text;
    } cases[] = {{0, "0.00"}, {5, "0.05"}, {-5, "-0.05"}, {1234567891, "12345678.91"},
                 {-100, "-1.00"}, {999999999999999999LL, "9999999999999999.99"}, {10, "0.10"},
                 {std::numeric_limits<qint64>::max(), "92233720368547758.07"},
                 {std::numeric_limits<qint64>::min(), "-92233720368547758.08"}};
    for (const Case& c : cases)
        EXPECT_EQ(detail::kopecksToDecimal(c.kopecks), QString::fromLatin1(c.text));
}
