// The budget stay-cost calculators and the budget bed-day count, on hand-computed stays.

#include "BudgetCostPhase.h"
#include "BudgetStayCost.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::budget;
using tolvek::Currency;

namespace {

// With stay() putting this date in both startd and firstOfMonth, the walk and the norm count begin
// together, so day n of a row is n March. Only walkingFrom() separates the two.
const QDate kStart(2012, 3, 1);

// Amounts are written as text and parsed as decimals, so rows such as 68.4 or 666.6667 are
// compared as Currency and no binary floating-point literal gets in.
Currency rub(const char* text)
{
    return Currency::fromText(QString::fromLatin1(text));
}

// One row wide enough to cover the dates walked here. It has to be a row: an empty list is a case
// of its own, in which the plain calculator returns zero for the days too.
QList<tolvek::LicencePeriod> always()
{
    return {{QDate(2000, 1, 1), QDate(2100, 1, 1)}};
}

// The rate is the price of the whole norm, not of a day: 1000 with norm 10 makes 100.00 a day.
// Leave stays empty unless withLeave() fills it.
StayInput stay(int days, int norm, const char* rate)
{
    StayInput in;
    in.startd = kStart;
    in.firstOfMonth = kStart;
    in.days = days;
    in.norm = norm;
    in.rate = rub(rate);
    in.licences = always();
    return in;
}

enum class Member { Plain, Intensive, Leave, IntensiveLeave };

// Rows are filled by position, so a new field must go in at the same place in each row. The total
// cost has no column because the loop checks it as the sum of the two parts.
struct CostCase {
    const char* name;
    Member member;
    StayInput in;
    // Read only by the two intensive calculators; the others ignore it. It may exceed the days of
    // the stay, as in the row with 20 intensive days in 18.
    int itDays = 0;
    // Only the intensive leave calculator takes it.
    int caseDays = 0;
    int periodKind = 0;
    // expected
    int paid, inside, beyond, unpaid;
    // Costs stay as text in the row and go through rub() at the comparison, the same parsing as
    // the input rate.
    const char* costInside;
    const char* costBeyond;
    const char* intensive;
};

// The calculators take their day counts in different orders. CalcStayCostIntensiveLeaveB wants
// caseDays before itDays, and as both are int a swap would still compile.
StayCost run(const CostCase& c)
{
    switch (c.member) {
    case Member::Plain: return CalcStayCostB(c.in);
    case Member::Intensive: return CalcStayCostIntensiveB(c.itDays, c.in);
    case Member::Leave: return CalcStayCostLeaveB(c.in, c.periodKind);
    case Member::IntensiveLeave: return CalcStayCostIntensiveLeaveB(c.caseDays, c.itDays, c.in, c.periodKind);
    }
    // Reached only for a value outside the enum; it gives the function a result on that path.
    return {};
}

// Takes the stay by value and hands back the changed copy, so these helpers can be nested around
// stay() inside a table row.
StayInput withLeave(StayInput in, QList<LeavePeriod> leave)
{
    in.leave = std::move(leave);
    return in;
}

StayInput withLicences(StayInput in, QList<tolvek::LicencePeriod> lic)
{
    in.licences = std::move(lic);
    return in;
}

// Moves only the date the norm is counted from. firstOfMonth stays at 1 March, so the days walked
// are still March days while norm and limit run out earlier.
StayInput walkingFrom(StayInput in, QDate startd)
{
    in.startd = startd;
    return in;
}

} // namespace

TEST(BudgetStayCost, CalculatorsPayTheNormFullyTheLimitAtSixtyPercentAndNothingBeyond)
{
    // Daily rate 100.00 (1000.00 / 10), limit 15 days; 333.33 for 1000.00 / 3.
    const CostCase cases[] = {
        {"norm 10, 18 days: 10 + 5 paid, 3 unpaid", Member::Plain, stay(18, 10, "1000"), 0, 0, 0,
         15, 10, 5, 3, "1000", "300", "0"},
        {"leave member pays the limit day", Member::Leave, stay(18, 10, "1000"), 0, 0, 0,
         16, 10, 6, 2, "1000", "360", "0"},
        {"rate rounded to kopecks: 1000 / 3", Member::Plain, stay(4, 3, "1000"), 0, 0, 0,
         4, 3, 1, 0, "999.99", "200", "0"},
        {"norm 0 gives nothing", Member::Plain, stay(5, 0, "1000"), 0, 0, 0, 0, 0, 0, 0, "0", "0", "0"},
        {"no licence row gives nothing", Member::Plain, withLicences(stay(5, 10, "1000"), {}), 0, 0, 0,
         0, 0, 0, 0, "0", "0", "0"},
        {"unlicensed days unpaid (licence ends on the 3rd)", Member::Plain,
         withLicences(stay(5, 10, "1000"), {{QDate(2012, 1, 1), QDate(2012, 3, 3)}}), 0, 0, 0,
         3, 3, 0, 2, "300", "0", "0"},
        {"licence without an end licenses nothing", Member::Plain,
         withLicences(stay(5, 10, "1000"), {{QDate(2012, 1, 1), QDate()}}), 0, 0, 0, 0, 0, 0, 5, "0", "0", "0"},
        {"intensive care: 3 days within the norm", Member::Intensive, stay(12, 10, "1000"), 3, 0, 0,
         12, 10, 2, 0, "1060", "120", "360"},
        {"intensive care past the norm adds 12.00 a day", Member::Intensive, stay(12, 10, "1000"), 12, 0, 0,
         12, 10, 2, 0, "1200", "144", "1440"},
        {"intensive amount stands without a licence", Member::Intensive, withLicences(stay(12, 10, "1000"), {}), 3, 0, 0,
         0, 0, 0, 0, "0", "0", "360"},
        {"leave days at 14 %: 2 inside (14.00), 1 beyond (8.40)", Member::Leave,
         withLeave(stay(12, 10, "1000"), {{QDate(2012, 3, 9), QDate(2012, 3, 12)}}), 0, 0, 0,
         12, 10, 2, 0, "828", "68.4", "0"},
        {"the return day is no leave day", Member::Leave,
         withLeave(stay(3, 10, "1000"), {{QDate(2012, 3, 1), QDate(2012, 3, 2)}}), 0, 0, 0,
         3, 3, 0, 0, "214", "0", "0"},
        {"intensive leave: case of 8 days, 3 intensive days", Member::IntensiveLeave, stay(8, 10, "1000"), 3, 8, 0,
         8, 8, 0, 0, "860", "0", "360"},
        {"intensive leave ignores the licence", Member::IntensiveLeave, withLicences(stay(8, 10, "1000"), {}), 3, 8, 0,
         8, 8, 0, 0, "860", "0", "360"},
        {"intensive leave, case past the norm, intensive days within the limit", Member::IntensiveLeave,
         stay(12, 10, "1000"), 12, 12, 0, 12, 10, 2, 0, "1200", "144", "1344"},
        {"intensive leave, case past the limit, intensive days past it", Member::IntensiveLeave,
         stay(18, 10, "1000"), 20, 18, 0, 16, 10, 6, 2, "1200", "420", "1560"},
        // Begun on 20 February (norm end 1 March, limit 6 March), walked from 1 March: 6 days
        // beyond the norm up to the limit day, the rest unpaid.
        {"walk from the first of the month, norm counted from the stage's start", Member::Leave,
         walkingFrom(stay(10, 10, "1000"), QDate(2012, 2, 20)), 0, 0, 2, 6, 0, 6, 4, "0", "360", "0"},
    };
    for (const CostCase& c : cases) {
        // Adds the row's name to a failure message; without it, a failed check would not tell
        // which row it came from.
        SCOPED_TRACE(c.name);
        const StayCost r = run(c);
        EXPECT_EQ(r.paid, c.paid);
        EXPECT_EQ(r.inside, c.inside);
        EXPECT_EQ(r.beyond, c.beyond);
        // Not simply the days left over: with norm 0 or no licence row the unpaid count is 0 as
        // well, whereas a licence without an end leaves all 5 days unpaid.
        EXPECT_EQ(r.unpaid, c.unpaid);
        EXPECT_EQ(r.costInside, rub(c.costInside));
        EXPECT_EQ(r.costBeyond, rub(c.costBeyond));
        EXPECT_EQ(r.cost, rub(c.costInside) + rub(c.costBeyond));
        // The intensive amount is reported beside the cost and is no part of it: without a licence
        // the cost is 0 and this is still 360.
        EXPECT_EQ(r.intensive, rub(c.intensive));
        EXPECT_EQ(r.paid, r.inside + r.beyond);
    }
}

TEST(BudgetStayCost, DailyRateRoundsHalfUpToKopecks)
{
    EXPECT_EQ(DailyRate(rub("1000"), 3), rub("333.33"));
    EXPECT_EQ(DailyRate(rub("2000"), 3), rub("666.67"));
    EXPECT_EQ(DailyRate(rub("0.05"), 2), rub("0.03")); // 0.025 up, not to the even 0.02
    // Norm 0 gives a zero rate instead of a division by zero.
    EXPECT_EQ(DailyRate(rub("1000"), 0), rub("0"));
    // The limit is one and a half norms, rounded half up: 4.5 becomes 5, 7.5 becomes 8. Norm 3 is
    // the telling one, as rounding to even would give 4.
    EXPECT_EQ(LimitDays(3), 5);
    EXPECT_EQ(LimitDays(5), 8);
    EXPECT_EQ(LimitDays(10), 15);
}

// The interval is half open: 5 to 8 March makes three leave days, the 5th, 6th and 7th.
TEST(BudgetStayCost, InLeavePeriodIncludesTheFirstDayNotTheReturnDay)
{
    const QList<LeavePeriod> leave{{QDate(2012, 3, 5), QDate(2012, 3, 8)}};
    EXPECT_FALSE(InLeavePeriod(leave, QDate(2012, 3, 4)));
    EXPECT_TRUE(InLeavePeriod(leave, QDate(2012, 3, 5)));
    EXPECT_TRUE(InLeavePeriod(leave, QDate(2012, 3, 7)));
    EXPECT_FALSE(InLeavePeriod(leave, QDate(2012, 3, 8)));
}

TEST(BudgetStayCost, DayHospitalSkipsHolidaysAndCountsUnlicensedDaysAgainstTheNorm)
{
    // 1..6 March, norm 4, rate 1000.00: 8 March is no part of it; 3 March a holiday.
    const QSet<QDate> holidays{QDate(2012, 3, 3)};
    const QList<tolvek::LicencePeriod> fromSecond{{QDate(2012, 3, 2), QDate(2012, 12, 31)}};
    // Day 1 unlicensed (counter 1 -> 2), 2nd paid (2), 3rd holiday skipped, 4th paid (3),
    // 5th paid (4), 6th past the norm: unpaid. Cost 1000 / 4 x 3 = 750.
    StayCost c = DayHospitalCost(QDate(2012, 3, 1), QDate(2012, 3, 6), 4, rub("1000"), fromSecond, holidays);
    EXPECT_EQ(c.paid, 3);
    EXPECT_EQ(c.inside, 3);
    // The 1st (unlicensed) and the 6th (past the norm). The holiday is in neither count, so paid
    // and unpaid make 5 of the 6 days.
    EXPECT_EQ(c.unpaid, 2);
    // This calculator has no reduced band after the norm, so the days past it go straight to
    // unpaid.
    EXPECT_EQ(c.beyond, 0);
    EXPECT_EQ(c.cost, rub("750"));
    EXPECT_EQ(c.costInside, rub("750"));

    // Unrounded until stored: 1000 / 3 x 2 = 666.6667 held, 666.67 stored.
    c = DayHospitalCost(QDate(2012, 3, 1), QDate(2012, 3, 2), 3, rub("1000"), always(), {});
    // The division is not rounded per day: going through a daily rate of 333.33 would give 666.66.
    EXPECT_EQ(c.cost, rub("666.6667"));
    EXPECT_EQ(c.stored, rub("666.67"));

    // No licence row, norm 0 or rate 0: nothing at all, the days included.
    for (const StayCost& none : {DayHospitalCost(QDate(2012, 3, 1), QDate(2012, 3, 6), 4, rub("1000"), {}, {}),
                                 DayHospitalCost(QDate(2012, 3, 1), QDate(2012, 3, 6), 0, rub("1000"), always(), {}),
                                 DayHospitalCost(QDate(2012, 3, 1), QDate(2012, 3, 6), 4, rub("0"), always(), {})}) {
        // The days must vanish along with the money; the six days are not reported as unpaid.
        EXPECT_EQ(none.paid + none.unpaid, 0);
        EXPECT_EQ(none.cost, Currency{});
    }
}

TEST(BudgetStayCost, StoredAmountsAreRoundedHalfUp)
{
    // 0.2 x 333.33 = 66.666 per intensive day, rounded to 66.67 per day; 0.6 x 333.33 = 199.998 -> 200.00.
    const StayCost c = CalcStayCostIntensiveB(1, stay(4, 3, "1000"));
    // 3 x 333.33 + 66.67 = 1066.66, with the supplement rounded before it is added.
    EXPECT_EQ(c.costInside, rub("1066.66"));
    EXPECT_EQ(c.costBeyond, rub("200"));
    // The intensive amount keeps its four decimals, 1.2 x 333.33, while the stored sum is built
    // from the rounded parts: 1066.66 + 200.00.
    EXPECT_EQ(c.intensive, rub("399.996"));
    EXPECT_EQ(c.stored, rub("1266.66"));
}

TEST(BudgetBedDays, BudgetCountDiffersFromTheIntakeCountOnlyByTheHospitalsOf11January2009)
{
    tolvek::HolidayCalendar cal;
    cal.holidays = {QDate(2012, 3, 8), QDate(2009, 1, 11)};
    // Works on a copy of the calendar, so the base one keeps its holidays and has no exceptions
    // for the rows that use it directly.
    const auto with = [](tolvek::HolidayCalendar c, int lpu, QList<tolvek::HolidayException> ex) {
        c.lpuId = lpu;
        c.exceptions = std::move(ex);
        return c;
    };
    // Type 1 counts nights, with 1 for a same-day stay; type 2 counts both end days less the
    // holidays, so 1 to 10 March is 9 either way. A type-1 exception makes the holiday count (10),
    // a type-2 one takes a further day off (8). Over 11.01.2009 only the budget count includes the
    // holiday for hospital 27, only the intake count for 24, and both for 25.
    struct Case {
        const char* name;
        tolvek::HolidayCalendar cal;
        int tip;
        QDate beg, end;
        int budget, intake;
    } cases[] = {
        {"round the clock, same day", cal, 1, QDate(2012, 3, 1), QDate(2012, 3, 1), 1, 1},
        {"round the clock, 1 to 10 March", cal, 1, QDate(2012, 3, 1), QDate(2012, 3, 10), 9, 9},
        {"reversed dates", cal, 2, QDate(2012, 3, 10), QDate(2012, 3, 1), 0, 0},
        {"day hospital over a holiday", cal, 2, QDate(2012, 3, 1), QDate(2012, 3, 10), 9, 9},
        {"type-1 exception on the holiday", with(cal, 5, {{QDate(2012, 3, 8), 1}}), 2, QDate(2012, 3, 1),
         QDate(2012, 3, 10), 10, 10},
        {"type-1 exception on another day only", with(cal, 5, {{QDate(2012, 3, 20), 1}}), 2, QDate(2012, 3, 1),
         QDate(2012, 3, 10), 9, 9},
        {"type-2 day off", with(cal, 5, {{QDate(2012, 3, 5), 2}}), 2, QDate(2012, 3, 1), QDate(2012, 3, 10), 8, 8},
        {"hospital 27 over 11.01.2009", with(cal, 27, {}), 2, QDate(2009, 1, 10), QDate(2009, 1, 12), 3, 2},
        {"hospital 24 over 11.01.2009", with(cal, 24, {}), 2, QDate(2009, 1, 10), QDate(2009, 1, 12), 2, 3},
        {"hospital 25 over 11.01.2009", with(cal, 25, {}), 2, QDate(2009, 1, 10), QDate(2009, 1, 12), 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountBedDaysB(c.cal, c.tip, c.beg, c.end), c.budget);
        EXPECT_EQ(tolvek::CountBedDays(c.cal, c.tip, c.beg, c.end), c.intake);
    }
}

TEST(BudgetStayCost, RateColumnComesFromTheFixedListOnly)
{
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("Г"), QVariant()), QStringLiteral("COSTTOWNGB"));
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("Р"), QStringLiteral("s")), QStringLiteral("COSTRAYONSB"));
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("К"), 3), QStringLiteral("COSTOBLHB"));
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("К "), 1), QStringLiteral("COSTOBLGB"));
    // An unknown letter or suffix yields an empty name, which callers have to expect. QString
    // compares null and empty as equal, so the check accepts either.
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("С"), 1), QString());
    // The argument only selects a name from the list; its text never becomes part of the result.
    EXPECT_EQ(BudgetRateColumn(QStringLiteral("Г"), QStringLiteral("x; drop table MES")), QString());
    EXPECT_EQ(BudgetRateColumns().size(), 9);
}

// A later stage of a case is walked from its own start, never from the case's admission: the
// days of the stages before it are theirs.
TEST(BudgetStayCost, DayHospitalWalkStartsAtTheStagesOwnStart)
{
    const QDate stageStart(2012, 3, 5), first(2012, 3, 1);
    EXPECT_EQ(DayHospitalWalkStart(1, 0, stageStart, first), stageStart);
    EXPECT_EQ(DayHospitalWalkStart(39, 0, stageStart, first), stageStart);
    // 36 alone does not move the start; it takes the 2 in the second argument as well.
    EXPECT_EQ(DayHospitalWalkStart(36, 0, stageStart, first), stageStart);
    EXPECT_EQ(DayHospitalWalkStart(36, 2, stageStart, first), first);
}

TEST(BudgetStayCost, LeaveProfileStagesOfTheMonthBeforeAreWalkedFromTheFirst)
{
    const tolvek::HolidayCalendar cal;
    const QDate first(2012, 3, 1);
    // Outcome 8, 3rd to 10th of the report month, round the clock: 7 nights + 1.
    StayDays d = StageStayDays(cal, 1, 36, QDate(2012, 3, 3), QDate(2012, 3, 10), QDate(2012, 3, 3), QDate(2012, 3, 10), 8, first);
    EXPECT_EQ(d.stayDays, 8);
    EXPECT_EQ(d.periodKind, 0);
    // Begun on 20 February: from 1 March, period kind 2; in January: kind 1.
    d = StageStayDays(cal, 1, 36, QDate(2012, 2, 20), QDate(2012, 3, 10), QDate(2012, 2, 20), QDate(2012, 3, 10), 1, first);
    // 1 to 10 March is 9 nights, and outcome 1 adds no day here. bedDays still spans the whole
    // stage from 20 February: 19 nights.
    EXPECT_EQ(d.stayDays, 9);
    EXPECT_EQ(d.periodKind, 2);
    EXPECT_EQ(d.bedDays, 19);
    d = StageStayDays(cal, 1, 36, QDate(2012, 1, 20), QDate(2012, 3, 10), QDate(2012, 1, 20), QDate(2012, 3, 10), 1, first);
    EXPECT_EQ(d.periodKind, 1);
    // December before a January report is the month before.
    d = StageStayDays(cal, 1, 36, QDate(2011, 12, 20), QDate(2012, 1, 10), QDate(2011, 12, 20), QDate(2012, 1, 10), 1,
                      QDate(2012, 1, 1));
    // The month before has to be found across the year's end; comparing month numbers alone would
    // put 12 after 1.
    EXPECT_EQ(d.periodKind, 2);
    // Discharged on the day of admission (another outcome): one day more; a stay of 0 days
    // gets none; other profiles none at all.
    d = StageStayDays(cal, 1, 36, QDate(2012, 3, 3), QDate(2012, 3, 3), QDate(2012, 3, 3), QDate(2012, 3, 3), 1, first);
    // A same-day stay counts as 1, and the extra day makes it 2.
    EXPECT_EQ(d.stayDays, 2);
    d = StageStayDays(cal, 1, 36, QDate(2012, 3, 10), QDate(2012, 3, 3), QDate(2012, 3, 3), QDate(2012, 3, 3), 1, first);
    // The first pair of dates is reversed and gives 0. The second pair, though a same-day one,
    // does not bring the extra day by itself.
    EXPECT_EQ(d.stayDays, 0);
    d = StageStayDays(cal, 1, 11, QDate(2012, 3, 3), QDate(2012, 3, 10), QDate(2012, 3, 3), QDate(2012, 3, 10), 8, first);
    EXPECT_EQ(d.stayDays, 7);
}
