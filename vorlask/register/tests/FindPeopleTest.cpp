/*
 * Checks the search for one patient's stays across several year databases: which input is enough
 * to start, how a policy or a name is matched, and which years are opened. Two databases are
 * filled once and shared, which works because the tests only read them, while each test gets its
 * own `data` listing both plus a path that does not exist. SearchAllYears walks that list, reports
 * the paths through a callback and gathers the rows, the unreachable databases and the overall
 * period in one result.
 */
#include "uFindPeople.h"

#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Two year databases with the same patient: 2014 one stay; 2015 a stay reported in January and
// again in February (listed once, from February) and a stay with a МЭК sanction.
class FindPeopleTest : public ::testing::Test {
protected:
    // release() hands both databases to the static pointers, so they outlive this call and
    // TearDownTestSuite has to delete them.
    static void SetUpTestSuite()
    {
        y2014 = zared::testing::TestDatabase::create(QStringLiteral("report"), true).release();
        y2015 = zared::testing::TestDatabase::create(QStringLiteral("report"), true).release();
        report(y2014->connection(), 990, QDate(2014, 5, 1));
        stay(y2014->connection(), 9901, 990, QDate(2014, 5, 3), QDate(2014, 5, 10), "1000.00");
        report(y2015->connection(), 991, QDate(2015, 1, 1));
        report(y2015->connection(), 992, QDate(2015, 2, 1));
        stay(y2015->connection(), 9911, 991, QDate(2015, 1, 20), QDate(2015, 2, 5), "300.00");
        // Same patient and dates as 9911 but another id_ill and report, so the two can be
        // recognised as one stay only by their contents, not by the key.
        stay(y2015->connection(), 9921, 992, QDate(2015, 1, 20), QDate(2015, 2, 5), "500.00");
        stay(y2015->connection(), 9922, 992, QDate(2015, 2, 10), QDate(2015, 2, 15), "200.00");
        y2015->connection().execute("update stacion set sum_mek = 50 where id_ill = 9922");
        // A second stage: the cost adds up, the case's МЭК sum is counted once.
        y2015->connection().execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost) values (99222, 9922, 2, 992, 1, 70)");
    }
    static void TearDownTestSuite()
    {
        delete y2014;
        delete y2015;
    }
    static void report(db::Connection& c, int repn, const QDate& month)
    {
        // The end is the last day of the month only when `month` is its first day: 2015-02-01
        // gives 2015-02-28. With see1 and see2 at 1 and oplat at 1, the report meets the
        // `accepted` condition used for the certificate's period.
        c.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, see1, see2, see3) "
                  "values (:r, 1, 1, 1, '0', :b, :e, 1, 1, 0)",
                  {{"r", repn}, {"b", month}, {"e", month.addMonths(1).addDays(-1)}});
    }
    // The series and number right-aligned in 9 and 16 characters, as the intake stores them.
    static void stay(db::Connection& c, int id, int repn, const QDate& in, const QDate& out, const char* cost)
    {
        c.execute("insert into stacion (id_ill, repn, family, name, father, dr, seria, number, in_stac, out_stac) "
                  "values (:id, :r, 'ПЕТРОВ', 'ИВАН', 'ИВАНОВИЧ', '1970-03-04', '       АБ', '             123', :i, :o)",
                  {{"id", id}, {"r", repn}, {"i", in}, {"o", out}});
        // The first stage reuses the case's id as its own key, so a further stage needs another id
        // and nom_mtl, as 99222 with stage 2 does.
        c.execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, ocncost) values (:id, :id, 1, :r, 1, cast(:c as numeric(15,2)))",
                  {{"id", id}, {"r", repn}, {"c", cost}});
    }
    void SetUp() override
    {
        data.MainSDBParams = y2014->params();
        // The missing 2016 file stands between the two real ones, so a search that stopped at the
        // first failure would lose the 2015 stays.
        data.BasePaths = {{y2014->path(), 2014}, {QStringLiteral("/nonexistent/stac2016.fdb"), 2016}, {y2015->path(), 2015}};
    }
    // The letter case differs from the stored ПЕТРОВ and ИВАН on purpose: the tests expect matches
    // all the same. Both period limits are off, so a test switches on just the one it checks.
    static FindPeopleInput person()
    {
        FindPeopleInput in;
        in.fam = "Петров";
        in.name = "иван";
        in.year = 1970;
        in.month = 3;
        in.day = 4;
        in.useFrom = in.useTo = false;
        return in;
    }
    static zared::testing::TestDatabase *y2014, *y2015;
    TWxDBase data;
};

zared::testing::TestDatabase* FindPeopleTest::y2014 = nullptr;
zared::testing::TestDatabase* FindPeopleTest::y2015 = nullptr;

TEST(FindPeopleRules, SufficientData)
{
    struct Row {
        const char* name;
        FindPeopleInput in;
        bool enough;
    };
    FindPeopleInput full;
    full.fam = "А";
    full.name = "Б";
    full.year = 1970;
    full.month = 3;
    full.day = 4;
    // A partial birth date does not count: surname and name are still filled in, yet the missing
    // day alone makes the input insufficient.
    FindPeopleInput noDay = full;
    noDay.day = 0;
    FindPeopleInput policy16;
    policy16.number = "1234567890123456";
    FindPeopleInput shortNumber;
    shortNumber.number = "123456";
    FindPeopleInput withSeries = shortNumber;
    withSeries.seria = "АБ";
    const Row rows[] = {{"surname, name, full date", full, true},
                        {"birth year and month without a day", noDay, false},
                        {"16-character policy", policy16, true},
                        {"short number alone", shortNumber, false},
                        {"number with a series", withSeries, true}};
    for (const Row& r : rows)
        EXPECT_EQ(SufficientData(r.in), r.enough) << r.name;
}

TEST_F(FindPeopleTest, EveryYearOnceEachStayTheUnreachableNamed)
{
    QStringList read;
    const FindPeopleResult r = SearchAllYears(data, person(), [&](const QString& p) { read << p; });
    // The callback is also called for the database that cannot be opened, hence three paths but
    // only two sources of rows.
    EXPECT_EQ(read.size(), 3);
    ASSERT_EQ(r.unreachable.size(), 1);
    EXPECT_TRUE(r.unreachable[0].contains("stac2016.fdb"));
    ASSERT_EQ(r.rows.size(), 3);
    EXPECT_EQ(r.rows[0].cost, 100000);
    // The stay reported twice: once, with the later report's cost.
    EXPECT_EQ(r.rows[1].in_stac, QDate(2015, 1, 20));
    EXPECT_EQ(r.rows[1].cost, 50000);
    EXPECT_EQ(r.rows[1].isMEK, "");
    EXPECT_EQ(r.rows[2].isMEK, "МЭК");
    // The sanction belongs to the case and the cost to its stages: 50.00 stays 5000 although two
    // stages are joined, while 200.00 + 70.00 gives 27000.
    EXPECT_EQ(r.rows[2].mek, 5000);
    EXPECT_EQ(r.rows[2].cost, 27000);
    EXPECT_TRUE(r.rows[2].check);
    // The period of the certificate: the first database's first and the last one's last report.
    const QString accepted = " from reports r where r.see1 = 1 and r.see2 = 1 and r.oplat in (1, 6, 7)";
    // The bounds come from all accepted reports of a database, not just those holding a found
    // stay, so the expected dates are queried rather than written out. Report 990 is accepted and
    // begins on 2014-05-01, so the minimum cannot be later.
    EXPECT_EQ(r.firstBegin, y2014->connection().scalar("select min(r.date_beg)" + accepted).toDate());
    EXPECT_EQ(r.lastEnd, y2015->connection().scalar("select max(r.date_end)" + accepted).toDate());
    EXPECT_LE(r.firstBegin, QDate(2014, 5, 1));
}

TEST_F(FindPeopleTest, PolicyFindsTheStaysAsTheIntakeStoredIt)
{
    struct Row {
        const char* name;
        const char* seria;
        const char* number;
        int found;
    };
    // Blanks and letter case are evened out before comparing with the padded columns, but the
    // match is on the whole value: 12 must not find 123. The three hits are the same stays the
    // search by name lists.
    const Row rows[] = {
        {"series and number", "АБ", "123", 3},
        {"typed in lower case with blanks", " аб ", " 123", 3},
        {"another number", "АБ", "12", 0},
        {"another series", "АВ", "123", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FindPeopleInput in;
        in.seria = QString::fromUtf8(r.seria);
        in.number = QString::fromUtf8(r.number);
        in.useFrom = in.useTo = false;
        ASSERT_TRUE(SufficientData(in));
        EXPECT_EQ(SearchAllYears(data, in).rows.size(), r.found);
    }
}

// A year is skipped by its database's year, not by the stays inside. From 2015-03-01 on, 2015 is
// still read although its stays here ended in February.
TEST_F(FindPeopleTest, YearsOutsideThePeriodAreSkipped)
{
    FindPeopleInput from = person();
    from.useFrom = true;
    from.from = QDate(2015, 3, 1);
    QStringList read;
    SearchAllYears(data, from, [&](const QString& p) { read << p; });
    EXPECT_FALSE(read.contains(y2014->path()));
    EXPECT_TRUE(read.contains(y2015->path()));

    FindPeopleInput to = person();
    to.useTo = true;
    to.to = QDate(2014, 12, 31);
    // The callback appends to the same list, so the paths of the first search must go before the
    // exact comparison. That comparison also shows that the unreachable 2016 database is not even
    // tried when the period ends in 2014.
    read.clear();
    const FindPeopleResult r = SearchAllYears(data, to, [&](const QString& p) { read << p; });
    EXPECT_EQ(read, QStringList{y2014->path()});
    EXPECT_EQ(r.rows.size(), 1);
}

TEST_F(FindPeopleTest, TypedQuotesAreValuesNotSql)
{
    FindPeopleInput in = person();
    // Pasted into the query text, this would close the literal and add a condition that is true
    // for every row. Bound as a value it is just a surname nobody has, so no row may come back.
    in.fam = "ПЕТРОВ' OR '1'='1";
    EXPECT_TRUE(SearchAllYears(data, in).rows.isEmpty());
}

} // namespace
