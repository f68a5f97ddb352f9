// ЭКОН1 before 2010, by the ОМС bed profile and by the profile in the MES code, on a seeded report
// database of 2009 through its procedures and the driver; the workbook read back.

#include "DriverRun.h"
#include "BedDayPlanJob.h"
#include "ReportFixture.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the bed-day plan analysis on a small 2009 database and compares the workbook's cells with
// fixed figures. Plain tests check the plan arithmetic and the template. The fixture tests share
// one seeded database: some start the driver and read t1.xlsx back, others query the stored
// procedures directly. Days come from the MTL stages, plans and beds from PLANINDEX, and the two
// meet in one row per profile. Because the seed is shared, a changed row can move the expected
// figures of several tests at once.
TEST(BedDayPlanShares, RoundHalfToEvenWithThe2009Divisors)
{
    // The share is annual * months / divisor with ties going to the even number: 18/12 = 1.5 and
    // 42/12 = 3.5 become 2 and 4, but 30/12 = 2.5 becomes 2, where rounding half up would give 3.
    const struct {
        qint64 annual;
        int months, divisor;
        qint64 share;
    } cases[] = {{25, 1, 12, 2},    {18, 1, 12, 2}, {30, 1, 12, 2},   {42, 1, 12, 4},  {1200, 3, 12, 300},
                 {1200, 36, 12, 3600}, {800, 2, 8, 200}, {90, 1, 9, 10}, {0, 5, 12, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PlanShare(c.annual, c.months, c.divisor), c.share) << c.annual << " " << c.months << " " << c.divisor;
    // Year, hospital and profile decide the divisor together: hospital 72 with profile 3 has 8 in
    // 2009 but 12 in 2008, and hospital 33 has 9 for profile 11 but 12 for profile 12.
    const struct {
        int year, lpu, profile, divisor;
    } divisors[] = {{2009, 29, 11, 9}, {2009, 33, 11, 9}, {2009, 33, 12, 12}, {2009, 72, 3, 8},
                    {2008, 72, 3, 12}, {2008, 29, 11, 12}, {2009, 1, 11, 12}};
    for (const auto& d : divisors)
        EXPECT_EQ(PlanDivisor(d.year, d.lpu, d.profile), d.divisor) << d.year << " " << d.lpu << " " << d.profile;
}

// The database is built once for the suite, and the test bodies only select from it. The temporary
// directory is a plain member, so each test gets a new one and a t1.xlsx found there comes from
// that test's own runs.
class BedDayPlanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX", "PASS_LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "UROV", "LPU_SELO"},
                 {{1, "ЦРБ Первая", 1, "Р", 1}, {2, "Городская", 2, "Г", 0}, {3, "Без уровня", 1, "", 0},
                  {72, "Больница 72", 4, "К", 0}});
        // Profiles 9 and 10 share PROF_MES 1, so the profile in a MES code cannot tell paediatrics
        // from therapy by itself; the age group has to decide.
        fx->rows("PROFIL", {"TIP_PROF", "NAME", "PROF_MES"},
                 {{3, "Кардиология", "2"}, {7, "Хирургия", "5"}, {9, "Педиатрия", "1"}, {10, "Терапия", "1"}});
        // Reports 1 to 5 are what the January to February inpatient runs for local residents
        // should see. Reports 6 and 7 carry 50 days each, so a filter that let one in would show
        // at once in the totals.
        fx->report(1, 1, 2009, 1);
        fx->report(2, 1, 2009, 2);
        fx->report(3, 2, 2009, 2);
        fx->report(4, 3, 2009, 1);
        fx->report(5, 72, 2009, 1);
        fx->report(6, 1, 2009, 3);          // after the period
        fx->report(7, 1, 2009, 1, 1, 1, true); // out of territory
        fx->report(8, 2, 2009, 1, 2);       // day hospital
        fx->report(9, 2, 2009, 3);          // the level rules of the procedure
        const QVariant n;
        // Only stage 1 has a KDOMS that differs from its KD (9 against 10) and a nonzero INTENSIV,
        // so it alone separates the two fact halves of a row. Stages 21 to 28 have 1 to 8 days,
        // which lets a day count identify the stage in a query result.
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "UR_COST", "KD", "KDOMS", "INTENSIV", "KOD_MES"},
                 {{1, 1, 1, 1, 1, 3, 1, 10, 9, 2, "3021001"},
                  {2, 2, 1, 1, 1, 7, 3, 5, 5, 0, "4011001"},
                  {3, 3, 1, 2, 1, 3, n, 6, 6, 0, "3021001"},
                  {4, 4, 1, 2, 1, 9, 4, 4, 4, 0, "5012001"},
                  {5, 5, 1, 2, 2, 9, 4, 9, 9, 0, "5012001"},   // budget stage
                  {6, 6, 1, 3, 1, 3, 3, 8, 8, 0, "ABC"},
                  {7, 7, 1, 4, 1, 3, 1, 1, 1, 0, n},
                  {8, 8, 1, 5, 1, 3, 4, 20, 20, 0, n},
                  {9, 9, 1, 6, 1, 3, 1, 50, 50, 0, n},
                  {10, 10, 1, 7, 1, 3, 1, 50, 50, 0, n},
                  {11, 11, 1, 8, 1, 3, 1, 7, 7, 0, n},
                  {21, 21, 1, 9, 1, 3, 1, 1, 1, 0, n},
                  {22, 22, 1, 9, 1, 3, 3, 2, 2, 0, n},
                  {23, 23, 1, 9, 1, 3, 4, 3, 3, 0, n},
                  {24, 24, 1, 9, 1, 3, 5, 4, 4, 0, n},
                  {25, 25, 1, 9, 1, 3, 2, 5, 5, 0, n},
                  {26, 26, 1, 9, 1, 3, n, 6, 6, 0, n},
                  {27, 27, 1, 9, 2, 3, 1, 7, 7, 0, n},
                  {28, 28, 1, 9, 6, 3, 1, 8, 8, 0, n}});
        // RY, GY and KY are annual figures for the three level columns: 1200 in RY over two months
        // gives 1200 * 2 / 12 = 200. The budget row repeats hospital 1 and profile 3, so taking it
        // in would change that plan and its beds.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "RY", "GY", "KY", "YEARMIDBED", "NSZ"},
                 {{1, 1, 1, 1, 3, 1200, 0, 0, 10, 0},
                  {2, 1, 1, 1, 9, 0, 0, 30, 2, 0},
                  {3, 1, 1, 1, 7, 18, 0, 0, 1, 0},
                  {4, 2, 1, 1, 3, 0, 600, 0, 5, 0},
                  {5, 72, 1, 1, 3, 0, 0, 800, 20, 0},
                  {6, 1, 1, 1, 10, 120, 0, 0, 3, 0},
                  {7, 1, 1, 1, 50, 999, 0, 0, 9, 0},   // a plan without facts: no row
                  {8, 1, 2, 1, 3, 5000, 0, 0, 50, 0},  // budget plan
                  {9, 2, 1, 2, 3, 0, 120, 0, 4, 0}});  // day hospital plan
        // Hospital 2 is level Г in LPU, while this row gives К for profile 3, so the day hospital
        // test can tell which of the two was used.
        fx->rows("PASS_LPU", {"ID", "LPU_CODE", "TIP_STAC", "PROF_CODE", "UROV"}, {{1, 2, 2, 3, "К"}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("page-1"), 2009, inputs, out);
    }
    // Reopens the saved file from disk, so a test needs a successful run before calling it.
    std::unique_ptr<xlsx::Workbook> book() const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath("t1.xlsx"));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// A table row of the sheet: A number, B name, C beds, D..S the grid's columns 2..17.
TEST_F(BedDayPlanTest, HospitalAndGroupBlocksWithPlanSharesFactsAndBeds)
{
    QString out;
    // Groups 1, 2 and 4 match LPU_GRPS values of the seed, and 6 adds the block for the whole
    // region. Hospital blocks come first, then the group blocks in the order of the boxes.
    ASSERT_EQ(run({"--from", "1", "--to", "2", "--ts", "1", "--residence", "1", "--groups", "1,2,4,6"}, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("- по ЛПУ (3) не установлен уровень ЛПУ, расчет не будет выполнен")));
    EXPECT_TRUE(out.contains(QStringLiteral(" начало расчета ЛПУ (1)")));
    // Cardiology of hospital 1 has stages 1 and 3, 10 + 6 = 16 days; stage 3 has no UR_COST and
    // takes the hospital's level Р. Against 200 planned that is 8 %, and 2 intensive days of 16
    // are 12.5 %. By KDOMS it is 15 days, so 7.5 % and 13.33 %.
    auto b = book();
    xlsx::Worksheet& s = b->sheet(1);
    // The template has the plan heading in column 3. The finished sheet has the beds there and the
    // plan columns one place further right.
    EXPECT_EQ(s.valueText(2, 3), QStringLiteral("Количество коек"));
    EXPECT_EQ(s.mergeArea(2, 3).row2, 3);
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("РУ"));
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("ЦРБ Первая, январь - февраль 2009, местные, по профилям"));
    // profiles 3, 7, 9 of both months; the plan of profile 50 without facts makes no row
    ExpectRow(s, 5, {"1", "Кардиология", "10", "200", "", "", "200", "16", "", "", "16", "8", "12.5", "15", "", "", "15",
                     "7.5", "13.33"});
    // The plan is 18 * 2 / 12 = 3 days and the fact 5, so the percentage is 166.67: it is not
    // capped at 100.
    ExpectRow(s, 6, {"2", "Хирургия", "1", "3", "", "", "3", "", "5", "", "5", "166.67", "", "", "5", "", "5", "166.67", ""});
    ExpectRow(s, 7, {"3", "Педиатрия", "2", "", "", "5", "5", "", "", "4", "4", "80", "", "", "", "4", "4", "80", ""});
    // Percentages of the total row come from the summed days, not from the rows' percentages: 25 /
    // 208 = 12.02, 2 / 25 = 8, 24 / 208 = 11.54 and 2 / 24 = 8.33.
    ExpectRow(s, 8, {"", "ВСЕГО", "13", "203", "", "5", "208", "16", "5", "4", "25", "12.02", "8", "15", "5", "4", "24",
                     "11.54", "8.33"});
    EXPECT_TRUE(s.isEmpty(9, 2));
    EXPECT_EQ(s.valueText(10, 1), QStringLiteral("Городская, январь - февраль 2009, местные, по профилям"));
    ExpectRow(s, 11, {"1", "Кардиология", "5", "", "100", "", "100", "", "8", "", "8", "8"});
    // 2009: hospital 72 divides by 8
    ExpectRow(s, 15, {"1", "Кардиология", "20", "", "", "200", "200", "", "", "20", "20", "10"});
    // group blocks: ЦРБ, г. Велигор, Областные, Вся область; no intensive shares with several boxes
    EXPECT_EQ(s.valueText(18, 1), QStringLiteral("ЦРБ, январь - февраль 2009, местные"));
    // Hospital 3 is in group 1 too, but having no level it adds nothing: its one day would make 17
    // here instead of 16.
    ExpectRow(s, 19, {"1", "Кардиология", "10", "200", "", "", "200", "16", "", "", "16", "8", "", "15", "", "", "15", "7.5", ""});
    EXPECT_EQ(s.valueText(24, 1), QStringLiteral("г. Велигор, январь - февраль 2009, местные"));
    EXPECT_EQ(s.valueText(28, 1), QStringLiteral("Областные, январь - февраль 2009, местные"));
    EXPECT_EQ(s.valueText(32, 1), QStringLiteral("Вся область, январь - февраль 2009, местные"));
    // The hospitals' shares are added after each has used its own divisor: 200 + 100 + 200 = 500.
    // Dividing hospital 72's 800 by 12 would give 133 in place of its 200. The days are 16 + 8 +
    // 20 = 44, which is 8.8 %.
    ExpectRow(s, 33, {"1", "Кардиология", "35", "200", "100", "200", "500", "16", "8", "20", "44", "8.8"});
    ExpectRow(s, 36, {"", "ВСЕГО", "38", "203", "100", "205", "508", "16", "13", "24", "53", "10.43"});
    EXPECT_TRUE(s.isEmpty(37, 2));
    EXPECT_TRUE(s.isEmpty(38, 2));
}

// With variant 2 the PLANINDEX figures count as monthly, so they are multiplied by the months and
// not divided by 12.
TEST_F(BedDayPlanTest, MonthlyPlansAndOneGroupBoxWithItsIntensiveShares)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "1", "--ts", "1", "--residence", "1", "--groups", "2", "--variant", "2"}, &out), 0)
        << out.toStdString();
    auto b = book();
    xlsx::Worksheet& s = b->sheet(1);
    // January has no report of hospital 2: only its group's empty block stays
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("г. Велигор, январь - январь 2009, местные"));
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("ВСЕГО"));

    // With the first book gone, the t1.xlsx opened next can only be the one written by the second
    // run.
    QFile::remove(QDir(dir.file("out")).filePath("t1.xlsx"));
    ASSERT_EQ(run({"--from", "1", "--to", "2", "--ts", "1", "--residence", "1", "--lpus", "1", "--groups", "7", "--variant", "2"},
                  &out),
              0)
        << out.toStdString();
    auto b2 = book();
    xlsx::Worksheet& s2 = b2->sheet(1);
    // monthly values: 1200 over two months is 2400
    EXPECT_EQ(s2.valueText(5, 4), QStringLiteral("2400"));
    EXPECT_EQ(s2.valueText(10, 1), QStringLiteral("ЦРБ Село, январь - февраль 2009, местные"));
    // the single box shows the intensive-care share of its block
    EXPECT_EQ(s2.valueText(11, 13), QStringLiteral("12.5"));
    EXPECT_EQ(s2.valueText(11, 19), QStringLiteral("13.33"));
    // The total has its intensive share as well: 2 of 25 days is 8 %.
    EXPECT_EQ(s2.valueText(14, 13), QStringLiteral("8"));
    EXPECT_EQ(s2.valueText(11, 3), QStringLiteral("10"));
}

// The stage is priced with UR_COST 1 and the hospital is level Г, yet its 7 days stand in the К
// column, as PASS_LPU says. The plan stays in the column it was entered for, 120 / 12 = 10 under
// Г, and the percentage compares the totals: 7 / 10 = 70.
TEST_F(BedDayPlanTest, DayHospitalsTakeTheLevelOfTheLicence)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "1", "--ts", "2", "--residence", "0", "--lpus", "2"}, &out), 0) << out.toStdString();
    auto b = book();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("Городская, январь - январь 2009, мест + иног, по профилям"));
    ExpectRow(s, 5, {"1", "Кардиология", "4", "", "10", "", "10", "", "", "7", "7", "70"});
}

// Rows follow the profile in KOD_MES instead of PR_OMS: stage 2 is surgery by PR_OMS, but its code
// 4011001 puts its 5 days under therapy. That row takes the plan of profile 10, 120 * 2 / 12 = 20,
// so 25 %. Surgery's own plan of 3 has no row and is missing from the total of 225. The beds
// column stays blank.
TEST_F(BedDayPlanTest, ByTheProfileOfTheMesCodeWithTherapySplitByAge)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "2", "--ts", "1", "--residence", "1", "--lpus", "1", "--variant", "1"}, &out), 0)
        << out.toStdString();
    auto b = book();
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 1),
              QStringLiteral("ЦРБ Первая, январь - февраль 2009, местные, по шифру профиля в коде МЭС"));
    ExpectRow(s, 5, {"1", "Терапия", "", "20", "0", "0", "20", "", "5", "", "5", "25", "", "", "5", "", "5", "25", ""});
    ExpectRow(s, 6, {"2", "Педиатрия", "", "0", "0", "5", "5", "", "", "4", "4", "80"});
    ExpectRow(s, 7, {"3", "Кардиология", "", "200", "0", "0", "200", "16", "", "", "16", "8", "12.5"});
    ExpectRow(s, 8, {"", "ВСЕГО", "", "220", "", "5", "225", "16", "5", "4", "25", "11.11"});
}

// The second argument is the level used when UR_COST gives none, here 4, and the last two are the
// accepted OPLAT values. Stage 28 has OPLAT 6 and 8 days, so no row starts with 8.
TEST_F(BedDayPlanTest, TheProcedureTakesThePricedLevelElseTheDefaultAndTheTwoPaymentKinds)
{
    db::Query q(fx->connection(), QStringLiteral(
        "select RKD, RUROV from SP_GETKDBYLEVEL(9, '4', :d, 1, 2) order by RKD"));
    q.setParam(QStringLiteral("d"), QDate(2009, 3, 31));
    QStringList rows;
    for (q.open(); !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("RKD")).asString() + QLatin1Char(':') + q.fieldByName(QStringLiteral("RUROV")).asString();
    // UR_COST 1 Р, 3 Г, 4 and 5 К, 2 and none the default; ОМС and budget taken, ВМП not
    EXPECT_EQ(rows, (QStringList{"1:3", "2:4", "3:5", "4:5", "5:4", "6:4", "7:3"}));
}

TEST_F(BedDayPlanTest, TheProceduresGiveLevelsAgeGroupsAndPlans)
{
    {
        db::Query q(fx->connection(), QStringLiteral(
            "select RPRF, RUROV, RKD, RKDOMS, RINTENSIV from SP_GETKDBYLEVEL(:repn, '3', :d, 1, 1) order by RKD"));
        // Ordered by days, stage 4 comes first with 4 days and UR_COST 4, then stage 3 with 6 days
        // and no UR_COST, which takes the default 3 passed in.
        q.setParam(QStringLiteral("repn"), 2);
        q.setParam(QStringLiteral("d"), QDate(2009, 2, 28));
        q.open();
        // the budget stage is left out; no priced level: the default; UR_COST 4: К
        EXPECT_EQ(q.fieldByName(QStringLiteral("RUROV")).asString(), QStringLiteral("5"));
        q.next();
        EXPECT_EQ(q.fieldByName(QStringLiteral("RUROV")).asString(), QStringLiteral("3"));
        q.next();
        EXPECT_TRUE(q.eof());
    }
    {
        // intensive-care days count from August 2004 on
        db::Query q(fx->connection(), QStringLiteral("select sum(RINTENSIV) I from SP_GETKDBYLEVEL(1, '3', :d, 1, 2)"));
        // The limit goes by the date passed in, not by the report's own month: report 1 is of 2009
        // and has 2 intensive days, yet the last day of July 2004 gives 0.
        q.setParam(QStringLiteral("d"), QDate(2004, 7, 31));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("I")).asInt(), 0);
    }
    {
        db::Query q(fx->connection(), QStringLiteral(
            "select RREPN, RPRF, RVOZR, RUROV from SP_GETKDBYLEVEL_MES('4') where RREPN in (2, 3) order by RREPN, RPRF"));
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(q.fieldByName(QStringLiteral("RREPN")).asInt())
                        .arg(q.fieldByName(QStringLiteral("RPRF")).asInt())
                        .arg(q.fieldByName(QStringLiteral("RVOZR")).asInt())
                        .arg(q.fieldByName(QStringLiteral("RUROV")).asString());
        // report 3's code "ABC" has no profile; the budget stage of report 2 is left out
        EXPECT_EQ(rows, (QStringList{"2 1 2 5", "2 2 1 4"}));
    }
    {
        // Both bed profiles with PROF_MES 1 come back with their annual figures, 30 and 120, not
        // yet divided by months. The budget plan and the plans of other profiles stay out.
        db::Query q(fx->connection(), QStringLiteral(
            "select RPROMS, RRY, RGY, RKY from SP_GETKDPLAN(1, 1, 1, 1) order by RPROMS"));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("RPROMS")).asInt(), 9);
        EXPECT_EQ(q.fieldByName(QStringLiteral("RKY")).asInt(), 30);
        q.next();
        EXPECT_EQ(q.fieldByName(QStringLiteral("RPROMS")).asInt(), 10);
        EXPECT_EQ(q.fieldByName(QStringLiteral("RRY")).asInt(), 120);
        q.next();
        EXPECT_TRUE(q.eof());
    }
}

// The template lacks the beds column, so its last heading is in column 18, while the finished
// sheet has it in column 19. Row 5 is checked for its right border and row 6 for its top border,
// and nothing may follow in row 7.
TEST(BedDayPlanTemplate, T1HoldsTheHeadingAndRowPrototypes)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t1.xlt")));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.valueText(2, 3), QStringLiteral("План койко-дней"));
    EXPECT_EQ(s.valueText(3, 18), QStringLiteral("%инт."));
    EXPECT_EQ(s.style(5, 18).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(6, 1).borders.top.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(7, 1));
}

} // namespace
