// The daily recount of the index selectivities on the report schema: indexes made on empty
// tables learn the selectivity of the rows that came since, at most once within the given age.

#include "ReportFixture.h"

#include "platform/db/Connection.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zared;
using namespace zared::vorlask;

namespace {

double selectivity(db::Connection& c, const char* index)
{
    return c.scalar(QStringLiteral("select RDB$STATISTICS from RDB$INDICES where RDB$INDEX_NAME = :n"),
                    {{QStringLiteral("n"), QString::fromLatin1(index)}})
        .toDouble();
}

// One over the distinct keys of IX_REPORTS_LPU, as the engine counts it.
double reportKeys(db::Connection& c)
{
    return 1.0 / c.scalar(QStringLiteral("select count(*) from (select distinct LPU, INOGOR, DATE_BEG from REPORTS)")).toDouble();
}

int recount(db::Connection& c, int hours)
{
    return c.scalar(QStringLiteral("select RECOUNTED from RECOUNT_INDEX_STATISTICS(:h)"), {{QStringLiteral("h"), hours}})
        .toInt();
}

TEST(IndexStatistics, RecountedForTheRowsThatCameOnceWithinTheAge)
{
    auto fx = ReportFixture::create();
    db::Connection& c = fx->connection();
    // 40 reports of 20 hospitals and 2 residences over two months: 40 more keys of
    // IX_REPORTS_LPU (LPU, INOGOR, DATE_BEG) than the index was made with.
    for (int k = 0; k < 40; ++k)
        fx->report(1000 + k, 1 + k % 20, 2018, 1 + k / 20, 1, 1, k % 2 == 1);
    const int indexes = c.scalar(QStringLiteral("select count(*) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0"
                                                " and coalesce(RDB$INDEX_INACTIVE, 0) = 0"))
                            .toInt();
    ASSERT_GT(indexes, 10);

    const double fresh = reportKeys(c);
    EXPECT_GT(std::abs(selectivity(c, "IX_REPORTS_LPU") - fresh), 1e-4); // as made: stale
    EXPECT_EQ(recount(c, 24), indexes);
    EXPECT_NEAR(selectivity(c, "IX_REPORTS_LPU"), fresh, 1e-6);
    const QVariant stamp = c.scalar(QStringLiteral("select RECOUNTED from INDEX_STATISTICS_STAMP"));
    ASSERT_FALSE(stamp.isNull());

    // Within the day: nothing recounted, the stamp kept, the selectivity as it was.
    for (int k = 40; k < 80; ++k)
        fx->report(1000 + k, 100 + k, 2018, 3);
    EXPECT_EQ(recount(c, 24), 0);
    EXPECT_EQ(c.scalar(QStringLiteral("select RECOUNTED from INDEX_STATISTICS_STAMP")), stamp);
    EXPECT_NEAR(selectivity(c, "IX_REPORTS_LPU"), fresh, 1e-6);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from INDEX_STATISTICS_STAMP")).toInt(), 1);

    // Older than the age asked for: recounted for the 40 keys more.
    EXPECT_EQ(recount(c, 0), indexes);
    EXPECT_NEAR(selectivity(c, "IX_REPORTS_LPU"), reportKeys(c), 1e-6);
    EXPECT_LT(reportKeys(c), fresh);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from INDEX_STATISTICS_STAMP")).toInt(), 1);
}

} // namespace
