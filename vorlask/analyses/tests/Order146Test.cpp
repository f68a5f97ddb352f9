// The order-146 procedures read through the data module's queries, the reporting form (37), the
// summary (38) and the order-230 sample (29) on a seeded report database through the driver.

#include "DriverRun.h"
#include "ReportFixture.h"
#include "uDM.h"

#include "platform/db/Connection.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks bed days, cases and costs for a month and for the year up to it, first straight from the
// queries and then in the workbooks that three reports write. One seeded database is built before
// the first test and shared by the suite, so a changed stay or report can move the expected
// figures of several tests at once. The output directory belongs to the single test. A test runs a
// job by name through the driver, expects exit code 0, and then opens the saved book by its file
// name. The closing test, outside the fixture, looks at the blank templates instead.
class Order146Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"}, {{1, "ЦРБ", 1}, {2, "Город", 2}, {3, "Пустая", 2}});
        fx->report(1, 1, 2018, 1);
        // Two stages of one stay: their days add up to 7 and their costs to 1200.50, but the stay
        // counts as one case. January feeds the year-so-far figures for March and not the month's
        // own.
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 2, 200.00}});
        fx->report(2, 1, 2018, 3);
        fx->stay(20, 2, {{1, 4, 400.00}});
        fx->stay(21, 2, {{1, 3, 300.00}});
        // The fifth argument separates the groups: with 2 the stay lands in the _SPD fields (6
        // days), with 4 in the next report it lands in the _SPST fields (8 days).
        fx->report(3, 1, 2018, 3, 2);
        fx->stay(30, 3, {{1, 6, 600.00}});
        fx->report(4, 1, 2018, 3, 4, 6);
        fx->stay(40, 4, {{1, 8, 8000.00}});
        // The seventh argument puts the report among those of out-of-territory patients, so its 9
        // + 1 = 10 days stay out of the local figures.
        fx->report(5, 1, 2018, 3, 1, 1, true);
        fx->stay(50, 5, {{1, 9, 900.00}});
        fx->stay(51, 5, {{1, 1, 100.00}});
        fx->report(6, 2, 2018, 2);
        fx->stay(60, 6, {{1, 1, 100.00}});
        // April lies after the month asked for, so these 10 days must show neither in March nor in
        // the year so far.
        fx->report(7, 1, 2018, 4);
        fx->stay(70, 7, {{1, 10, 1000.00}});
        // The last argument makes this a refused report. If its 10 days were counted, the local
        // March figure would be 17 instead of 7.
        fx->report(8, 1, 2018, 3, 1, 1, false, false);
        fx->stay(80, 8, {{1, 10, 1000.00}});
        fx->report(9, 3, 2018, 3);
        fx->stay(90, 9, {{1, 0, 50.00}});
        auto& c = fx->connection();
        // Stay 90 is not named in these updates and keeps the code the fixture gave it, which the
        // order-230 sample counts among the other codes.
        c.execute("update STACION set POLIS = '2778' where ID_ILL in (10, 21, 40, 60, 70, 80)");
        c.execute("update STACION set POLIS = '2779' where ID_ILL = 20");
        c.execute("update STACION set POLIS = '2989' where ID_ILL = 30");
        c.execute("update STACION set POLIS = '7100' where ID_ILL = 50");
        c.execute("update STACION set POLIS = '7200' where ID_ILL = 51");
    }
    static void TearDownTestSuite() { fx.reset(); }

    QString run(const QString& job, const QStringList& inputs)
    {
        QString out;
        const int code = RunAnalysisDriver(*fx, dir, job, 2018, inputs, &out);
        EXPECT_EQ(code, 0) << out.toStdString();
        return out;
    }
    std::unique_ptr<xlsx::Workbook> book(const QString& name) const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(name));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    // Not static: gtest builds the fixture object anew for each test, so a test's first book gets
    // its plain name, such as t57.xlsx.
    zared::testing::TempDir dir;
};

// KD, KD_ALL, CNT, CNT_ALL, COST, COST_ALL of the three groups.
struct Figures {
    // The plain members belong to the month, those with All run from January up to it. For
    // hospital 2 in March, kd is 0 and kdAll is 1.
    int kd, kdAll, cnt, cntAll;
    double cost, costAll;
};
// The group's suffix goes before _ALL: "_SPD" reads KD_SPD and KD_SPD_ALL, an empty suffix KD and
// KD_ALL.
void ExpectFigures(db::Query& q, const QString& suffix, const Figures& f, const std::string& what)
{
    EXPECT_EQ(q.fieldByName("KD" + suffix).asInt(), f.kd) << what << suffix.toStdString();
    EXPECT_EQ(q.fieldByName("KD" + suffix + "_ALL").asInt(), f.kdAll) << what << suffix.toStdString();
    EXPECT_EQ(q.fieldByName("CNT" + suffix).asInt(), f.cnt) << what << suffix.toStdString();
    EXPECT_EQ(q.fieldByName("CNT" + suffix + "_ALL").asInt(), f.cntAll) << what << suffix.toStdString();
    EXPECT_DOUBLE_EQ(q.fieldByName("COST" + suffix).asDouble(), f.cost) << what << suffix.toStdString();
    EXPECT_DOUBLE_EQ(q.fieldByName("COST" + suffix + "_ALL").asDouble(), f.costAll) << what << suffix.toStdString();
}

TEST_F(Order146Test, TheProceduresCountTheMonthAndTheYearSoFarPerGroup)
{
    TDM dm(fx->connection());
    // Hospital 1 in March: stays 20 and 21 give 4 + 3 = 7 days, and January's 7 make 14. For
    // insurer 2778 stay 21 remains in the month (3) and stay 10 before it (3 + 7 = 10). With alls
    // at 1 the code has no effect, so the fourth case repeats the first. All hospitals together
    // add stay 60's day to the year (15) and stay 90 to the cases (3 and 5) without adding days.
    const struct {
        const char* what;
        bool all;
        bool inogor, inogor1;
        const char* polis;
        int alls;
        Figures plain, spd, spst;
    } cases[] = {
        {"local, all insurers", false, false, false, "", 1,
         {7, 14, 2, 3, 700, 1900.5}, {6, 6, 1, 1, 600, 600}, {8, 8, 1, 1, 8000, 8000}},
        {"out of territory", false, true, true, "", 1,
         {10, 10, 2, 2, 1000, 1000}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"insurer 2778", false, false, false, "2778", 0,
         {3, 10, 1, 2, 300, 1500.5}, {0, 0, 0, 0, 0, 0}, {8, 8, 1, 1, 8000, 8000}},
        {"every insurer with alls", false, false, false, "2778", 1,
         {7, 14, 2, 3, 700, 1900.5}, {6, 6, 1, 1, 600, 600}, {8, 8, 1, 1, 8000, 8000}},
        {"all hospitals", true, false, false, "", 1,
         {7, 15, 3, 5, 750, 2050.5}, {6, 6, 1, 1, 600, 600}, {8, 8, 1, 1, 8000, 8000}},
    };
    for (const auto& c : cases) {
        // The reference must name the query that the setter below prepares; otherwise the case
        // would read a result made with other parameters.
        db::Query& q = c.all ? dm.ORDER146_ALL : dm.ORDER146;
        if (c.all)
            dm.setOrder146All(3, c.inogor, c.inogor1, QString::fromUtf8(c.polis), c.alls);
        else
            dm.setOrder146(1, 3, c.inogor, c.inogor1, QString::fromUtf8(c.polis), c.alls);
        q.open();
        // Fields are read from the current row, so an empty result has to end the test here. A
        // group without stays is expected as zeros in that row, not as a missing row.
        ASSERT_FALSE(q.isEmpty()) << c.what;
        ExpectFigures(q, "", c.plain, c.what);
        ExpectFigures(q, "_SPD", c.spd, c.what);
        ExpectFigures(q, "_SPST", c.spst, c.what);
        q.close();
    }
    // The flags false and true together take in both populations: hospital 1 has 7 + 10 = 17 days
    // in the month and 14 + 10 = 24 in the year.
    dm.setOrder146Svod(3, false, true);
    dm.ORDER146_SVOD.open();
    QList<int> lpus;
    for (; !dm.ORDER146_SVOD.eof(); dm.ORDER146_SVOD.next()) {
        lpus << dm.ORDER146_SVOD.fieldByName("LPU").asInt();
        if (lpus.last() == 1) {
            EXPECT_EQ(dm.ORDER146_SVOD.fieldByName("LPU_NAME").asString().trimmed(), QStringLiteral("ЦРБ"));
            ExpectFigures(dm.ORDER146_SVOD, "", {17, 24, 4, 5, 1700, 2900.5}, "svod");
            ExpectFigures(dm.ORDER146_SVOD, "_SPST", {8, 8, 1, 1, 8000, 8000}, "svod");
        }
    }
    EXPECT_EQ(lpus, (QList<int>{1, 2, 3}));
}

TEST_F(Order146Test, TheFormFillsEachSectionWhereBedDaysArePositive)
{
    run("report-37", {"--from", "3", "--lpu", "1"});
    auto b = book("t57.xlsx");
    auto& s2 = b->sheet("Разд.II");
    EXPECT_EQ(s2.text(2, 1), QStringLiteral("ЦРБ за март 2018г."));
    // Rows 11, 17 and 18 are the plain, _SPD and _SPST groups. The columns run through days, cases
    // and costs, the month before the year so far in each pair.
    const struct {
        int row, col;
        double v;
    } cells[] = {{11, 81, 7}, {11, 96, 14}, {11, 110, 2}, {11, 125, 3}, {11, 139, 700}, {11, 154, 1900.5},
                 {17, 81, 6}, {18, 81, 8},  {18, 154, 8000}};
    for (const auto& c : cells)
        EXPECT_EQ(s2.number(c.row, c.col), c.v) << c.row << ":" << c.col;
    auto& s3 = b->sheet("Разд.III");
    EXPECT_EQ(s3.number(11, 81), 10);
    // A group with zero days leaves its cells blank instead of showing 0.
    EXPECT_TRUE(s3.isEmpty(17, 81));
    EXPECT_TRUE(s3.isEmpty(18, 154));
    auto& ins = b->sheet("Заречье-Мед");
    EXPECT_EQ(ins.number(11, 81), 3);
    EXPECT_EQ(ins.number(11, 96), 10);
    EXPECT_TRUE(ins.isEmpty(17, 81));
    EXPECT_EQ(ins.number(18, 81), 8);
    auto& other = b->sheet("2989");
    EXPECT_TRUE(other.isEmpty(11, 81));
    // Stay 30, the one with code 2989, belongs to the _SPD group, so row 17 is filled while row 11
    // stays blank.
    EXPECT_EQ(other.number(17, 81), 6);
    EXPECT_EQ(b->activeSheet().name(), QStringLiteral("Разд.II"));
}

TEST_F(Order146Test, AMonthWithoutBedDaysFillsOnlyTheYearSoFar)
{
    run("report-37", {"--from", "3", "--lpu", "2"});
    auto b = book("t57.xlsx");
    auto& s = b->sheet("Разд.II");
    // Hospital 2 has its one stay in February. The month and the year so far are judged apart, so
    // blank March cells stand beside a filled year.
    EXPECT_TRUE(s.isEmpty(11, 81));
    EXPECT_TRUE(s.isEmpty(11, 110));
    EXPECT_EQ(s.number(11, 96), 1);
    EXPECT_EQ(s.number(11, 125), 1);
    EXPECT_EQ(s.number(11, 154), 100);
    run("report-37", {"--from", "3", "--all-lpu", "1"});
    // The first book is still in the output directory, so the second is found with (2) added to
    // its name.
    auto all = book("t57 (2).xlsx");
    EXPECT_EQ(all->sheet("Разд.II").text(2, 1), QStringLiteral("Все медицинские организации за март 2018г."));
    EXPECT_EQ(all->sheet("Разд.II").number(11, 96), 15);
}

TEST_F(Order146Test, TheSummaryListsHospitalsWithBedDaysAndTotalsThem)
{
    run("report-38", {"--from", "3"});
    auto b = book("t58.xlsx");
    auto& s = b->sheet("Все");
    EXPECT_EQ(s.text(2, 1), QStringLiteral("Отчетный месяц: март 2018г."));
    EXPECT_EQ(s.text(3, 1), QStringLiteral("Местное+иногороднее население"));
    EXPECT_EQ(s.text(9, 1), QStringLiteral("ЦРБ"));
    // Each group takes six columns in the order of Figures: 2 to 7 plain, 8 to 13 _SPD, 14 to 19
    // _SPST.
    EXPECT_EQ(s.number(9, 2), 17);
    EXPECT_EQ(s.number(9, 3), 24);
    EXPECT_EQ(s.number(9, 7), 2900.5);
    EXPECT_EQ(s.number(9, 8), 6);
    EXPECT_EQ(s.number(9, 14), 8);
    // hospital 2: only the year so far; hospital 3 (bed days 0) has no row
    EXPECT_EQ(s.text(10, 1), QStringLiteral("Город"));
    EXPECT_EQ(s.number(10, 2), 0);
    EXPECT_EQ(s.number(10, 3), 1);
    EXPECT_EQ(s.text(11, 1), QStringLiteral("ИТОГО"));
    // Two hospitals fill rows 9 and 10, so the total in row 11 reaches two rows up; its column 3
    // gives 24 + 1 = 25.
    EXPECT_EQ(s.formulaR1C1(11, 2), QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    EXPECT_EQ(s.number(11, 3), 25);
    EXPECT_EQ(s.number(11, 19), 8000);
    EXPECT_TRUE(s.style(11, 1).font.bold);
    EXPECT_EQ(s.style(11, 19).borders.right.style, xlsx::LineStyle::Thin);
    auto& o = b->sheet("Иногородние");
    EXPECT_EQ(o.text(3, 1), QStringLiteral("Иногороднее население"));
    EXPECT_EQ(o.number(9, 2), 10);
    EXPECT_EQ(o.text(10, 1), QStringLiteral("ИТОГО"));
    EXPECT_EQ(o.number(10, 2), 10);
}

TEST_F(Order146Test, ASummaryWithoutRowsHasItsTotalUnderTheHeader)
{
    run("report-38", {"--from", "1"});
    auto b = book("t58.xlsx");
    auto& o = b->sheet("Иногородние");
    EXPECT_EQ(o.text(9, 1), QStringLiteral("ИТОГО"));
    // With n rows the sum covers R[-n]C:R[-1]C. For n = 0 such a range would take in the total
    // cell itself, so a plain 0 is expected.
    EXPECT_FALSE(o.hasFormula(9, 2));
    EXPECT_EQ(o.number(9, 2), 0);
}

TEST_F(Order146Test, Order230CountsCasesPerMonthAndInsurerGroup)
{
    run("report-29", {"--from", "1", "--to", "3", "--ts", "1"});
    auto b = book("t49.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(2, 1), QStringLiteral("За период: январь - март 2018. Тип стационара: Круглосуточный"));
    EXPECT_TRUE(s.text(3, 1).startsWith(QStringLiteral("По состоянию на: ")));
    // A month takes four columns starting at 2 + 4 * (month - 1): January at 2, March at 10.
    // Columns 50 to 53 add the months up by insurer group.
    EXPECT_EQ(s.text(7, 1), QStringLiteral("ЦРБ"));
    EXPECT_EQ(s.number(7, 2), 1);  // January 2778: a case of two stages counted once
    EXPECT_TRUE(s.isEmpty(7, 3));
    // This is stay 21. Stay 40 has the same code and month, but its report is of kind 4, which
    // --ts 1 leaves out.
    EXPECT_EQ(s.number(7, 10), 1); // March 2778
    EXPECT_EQ(s.number(7, 11), 1); // March 2779
    EXPECT_EQ(s.number(7, 13), 2); // March, the other codes summed
    EXPECT_EQ(s.number(7, 50), 2);
    EXPECT_EQ(s.number(7, 51), 1);
    EXPECT_TRUE(s.isEmpty(7, 52));
    EXPECT_EQ(s.number(7, 53), 2);
    EXPECT_EQ(s.text(8, 1), QStringLiteral("Город"));
    EXPECT_EQ(s.number(8, 6), 1);  // February 2778
    EXPECT_EQ(s.text(9, 1), QStringLiteral("Пустая"));
    EXPECT_EQ(s.text(10, 1), QStringLiteral("ИТОГО"));
    EXPECT_EQ(s.formulaR1C1(10, 2), QStringLiteral("=SUM(R[-3]C:R[-1]C)"));
    EXPECT_EQ(s.number(10, 50), 3);
    // Hospital 1 gives 2 and hospital 3 the third: stay 90 counts as a case here although it has
    // no bed days.
    EXPECT_EQ(s.number(10, 53), 3);
    EXPECT_EQ(s.style(10, 53).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST(Order146Templates, HoldTheSheetsAndCellsTheBuildersAddress)
{
    auto t57 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t57.xlt")));
    for (const char* name : {"Разд.II", "Разд.III", "Заречье-Мед", "Здоровье", "2989"}) {
        xlsx::Worksheet* s = t57->findSheet(QString::fromUtf8(name));
        ASSERT_NE(s, nullptr) << name;
        for (int row : {11, 17, 18}) {
            EXPECT_FALSE(s->text(row, 1).isEmpty());
            // The form test takes a blank here to mean that the job wrote nothing, which holds
            // only while the template itself leaves the cell empty.
            EXPECT_TRUE(s->isEmpty(row, 81));
        }
    }
    auto t58 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t58.xlt")));
    // Row 8 numbers the columns, so 19 in column 19 confirms the table's width and that hospitals
    // can start in row 9.
    EXPECT_EQ(t58->sheet(QStringLiteral("Все")).number(8, 19), 19);
    EXPECT_TRUE(t58->sheet(QStringLiteral("Иногородние")).isEmpty(9, 1));
    auto t49 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t49.xlt")));
    EXPECT_EQ(t49->sheet(1).text(6, 2), QStringLiteral("2778"));
    EXPECT_EQ(t49->sheet(1).text(6, 49), QStringLiteral("прочие"));
    EXPECT_EQ(t49->sheet(1).text(6, 53), QStringLiteral("прочие"));
    EXPECT_TRUE(t49->sheet(1).isEmpty(7, 1));
}

} // namespace
