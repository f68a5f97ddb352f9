/*
 * Checks the date arithmetic behind a report month and the mark shown for a hospital in the list.
 * Most tests walk a table of inputs and expected values through free functions, sharing no state,
 * so they can run in any order. A period is computed first, and the calendar month is then
 * recovered from its two ends, which works even where the period starts in the month before.
 */
#include "ReportPeriod.h"

#include <gtest/gtest.h>

using namespace zared::tolvek;

namespace {

// Text that does not fit dd.MM.yyyy gives an invalid date, and two invalid dates compare equal, so
// a mistyped expectation could match an invalid result.
QDate D(const char* s) { return QDate::fromString(QString::fromLatin1(s), QStringLiteral("dd.MM.yyyy")); }

// The first four fields are the inputs; beg and end bound the expected period, monthStart and
// monthEnd the calendar month it stands for.
struct PeriodCase {
    int lpu;
    int month;
    int year;
    int oplat;
    const char* beg;
    const char* end;
    const char* monthStart;
    const char* monthEnd;
};

TEST(SetReportPeriodTest, PeriodsOf2012AndOrdinaryMonths)
{
    const PeriodCase cases[] = {
        {25, 1, 2012, 1, "01.01.2012", "28.01.2012", "01.01.2012", "31.01.2012"},
        {25, 2, 2012, 1, "29.01.2012", "28.02.2012", "01.02.2012", "29.02.2012"},
        {25, 3, 2012, 1, "29.02.2012", "31.03.2012", "01.03.2012", "31.03.2012"},
        {30, 1, 2012, 1, "01.01.2012", "27.01.2012", "01.01.2012", "31.01.2012"},
        {30, 2, 2012, 1, "28.01.2012", "27.02.2012", "01.02.2012", "29.02.2012"},
        {30, 3, 2012, 1, "28.02.2012", "31.03.2012", "01.03.2012", "31.03.2012"},
        {33, 1, 2012, 1, "01.01.2012", "30.01.2012", "01.01.2012", "31.01.2012"},
        {33, 2, 2012, 1, "31.01.2012", "26.02.2012", "01.02.2012", "29.02.2012"},
        {33, 3, 2012, 1, "27.02.2012", "31.03.2012", "01.03.2012", "31.03.2012"},
        {7, 1, 2012, 1, "01.01.2012", "27.01.2012", "01.01.2012", "31.01.2012"},
        {7, 2, 2012, 1, "28.01.2012", "26.02.2012", "01.02.2012", "29.02.2012"},
        {7, 3, 2012, 1, "27.02.2012", "31.03.2012", "01.03.2012", "31.03.2012"},
        // other payment kinds and other months of 2012 take the calendar month
        {25, 2, 2012, 2, "01.02.2012", "29.02.2012", "01.02.2012", "29.02.2012"},
        {25, 2, 2012, 6, "01.02.2012", "29.02.2012", "01.02.2012", "29.02.2012"},
        {25, 4, 2012, 1, "01.04.2012", "30.04.2012", "01.04.2012", "30.04.2012"},
        {25, 2, 2013, 1, "01.02.2013", "28.02.2013", "01.02.2013", "28.02.2013"},
        {1, 12, 2024, 1, "01.12.2024", "31.12.2024", "01.12.2024", "31.12.2024"},
        {1, 6, 2025, 7, "01.06.2025", "30.06.2025", "01.06.2025", "30.06.2025"},
    };
    for (const PeriodCase& c : cases) {
        const ReportPeriodDates p = ReportPeriodFor(c.month, c.year, c.oplat, c.lpu);
        EXPECT_EQ(p.beg, D(c.beg)) << c.lpu << " " << c.month << "." << c.year << " " << c.oplat;
        EXPECT_EQ(p.end, D(c.end)) << c.lpu << " " << c.month << "." << c.year << " " << c.oplat;
        // A start after the 1st counts for the following month: 29.01.2012 gives 01.02.2012, while
        // 01.01.2012 stays. The end goes to the last day of its own month, so 28.01.2012 gives
        // 31.01.2012.
        EXPECT_EQ(ReportMonthStartOf(p.beg), D(c.monthStart)) << c.lpu << " " << c.month;
        EXPECT_EQ(ReportMonthEndOf(p.end), D(c.monthEnd)) << c.lpu << " " << c.month;
    }
}

TEST(SetReportPeriodTest, PeriodsOfAHospitalFollowWithoutGap)
{
    // A gap would drop a day from both reports and an overlap would count it twice. For hospital
    // 25 the leap day matters: February ends on 28.02.2012, so March must begin on 29.02.2012.
    for (int lpu : {25, 30, 33, 1}) {
        const auto jan = ReportPeriodFor(1, 2012, 1, lpu);
        const auto feb = ReportPeriodFor(2, 2012, 1, lpu);
        const auto mar = ReportPeriodFor(3, 2012, 1, lpu);
        EXPECT_EQ(jan.end.addDays(1), feb.beg) << lpu;
        EXPECT_EQ(feb.end.addDays(1), mar.beg) << lpu;
    }
}

TEST(SetReportPeriodTest, MonthStartRollsOverTheYear)
{
    EXPECT_EQ(ReportMonthStartOf(D("15.12.2011")), D("01.01.2012"));
    EXPECT_EQ(ReportMonthStartOf(D("01.12.2011")), D("01.12.2011"));
}

TEST(SetReportPeriodTest, DefaultPeriodIsThePreviousMonth)
{
    // 31.12.2024 must give November: going back 30 days would land on 01.12.2024, still in
    // December. Any day of January goes to December of the year before.
    const struct {
        const char* today;
        int month;
        int year;
    } cases[] = {
        {"15.01.2025", 12, 2024}, {"01.01.2025", 12, 2024}, {"31.12.2024", 11, 2024},
        {"01.03.2024", 2, 2024},  {"28.02.2023", 1, 2023},
    };
    for (const auto& c : cases) {
        const MonthYear m = DefaultReportMonth(D(c.today));
        EXPECT_EQ(m.month, c.month) << c.today;
        EXPECT_EQ(m.year, c.year) << c.today;
    }
}

TEST(HospitalListFlag, FlagByCounts)
{
    // For roles other than 1, a positive report count gives "+" with none uploaded, "V+" with some
    // and "V" with all. A null or zero count leaves the flag empty.
    const struct {
        int whoDetail;
        std::optional<int> reports;
        int uploaded;
        const char* flag;
    } cases[] = {
        {1, 3, 0, ""},   {1, 3, 3, ""},  {2, std::nullopt, 0, ""}, {2, 0, 0, ""},
        {2, 3, 0, "+"},  {2, 3, 2, "V+"}, {2, 3, 3, "V"},           {0, 1, 1, "V"},
        {2778, 2, 1, "V+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LpuFlag(c.whoDetail, c.reports, c.uploaded), QString::fromLatin1(c.flag))
            << c.whoDetail << " " << c.reports.value_or(-1) << " " << c.uploaded;
    // A forming that stopped before its package shows apart from one never run or one uploaded.
    EXPECT_EQ(LpuFlag(2, 3, 0, 1), QStringLiteral("!"));
    // The stopped mark wins over the counts, which alone would give "V+" here, but role 1 still
    // sees nothing.
    EXPECT_EQ(LpuFlag(2, 3, 2, 1), QStringLiteral("!"));
    EXPECT_EQ(LpuFlag(1, 3, 0, 1), QString());
    EXPECT_EQ(LpuFlag(2, 3, 0, 0), QStringLiteral("+"));
    EXPECT_EQ(LpuListInog(1), 2);
    EXPECT_EQ(LpuListInog(2), 1);
    EXPECT_EQ(LpuListInog(2778), 0);
    EXPECT_EQ(LpuListInog(0), 0);
}

} // namespace
