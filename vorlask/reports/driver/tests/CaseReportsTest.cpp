// Reports over patients and cases: the service summaries 39 and 41, the IVF stages 59 and the
// abortions 128, on a seeded report database through the driver.

#include "AnalysisJobs.h"
#include "CaseCountReports.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "EconomistReportRun.h"
#include "ServiceSummaryReports.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Seeds one database for the whole suite and runs each report through the driver against it. The
// three groups of data use separate report and case numbers (30 and 3000 upwards, 40 and 4000, 50
// and 5000), so a row added for one report should stay within its group. Most rows exist to be
// left out by exactly one condition, which is why changing a single value can shift expected
// counts in a test further down.
class CaseReportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "MTLUSL", "STAGE_KSG"});
        // The second name is padded with blanks on purpose: the heading expected in the report 39
        // tests has them trimmed.
        fx->rows("LPU", {"ID", "NAME"}, {{5, "ЦРБ Лесная"}, {27, " Глазная больница "}});
        // Values in the row lists below are matched to these names by position, so a column added
        // here needs a value in every STACION row.
        const QStringList st = {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "OUT_STAC", "SUM_MEK", "OCNCOSTMTL"};
        const QStringList mt = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "VIDMTL", "OCNCOST", "KSG_ID", "UR_COST",
                                "STAC_DIAG"};
        // Services: a case with two service-kind stages, a case of an out-of-territory report and a
        // chemotherapy case.
        fx->report(30, 27, 2018, 1, 4);
        // The final true marks the report as out-of-territory. Case 3001 hangs on it and therefore
        // disappears when report 39 is run for local residents.
        fx->report(31, 27, 2018, 2, 4, 1, true);
        fx->rows("STACION", st,
                 {{3000, 30, "Иванова", "Анна", "Петровна", QDate(1950, 5, 1), QVariant(), QVariant(), 0},
                  {3001, 31, "Гость", "Олег", "Иванович", QDate(1960, 1, 2), QVariant(), QVariant(), 0},
                  {3002, 30, "Химина", "Вера", "", QDate(1970, 3, 4), QVariant(), QVariant(), 0}});
        // Stage 3 of case 3000 has VIDMTL 0 and no service line. Its 9000 must stay out of the
        // report 39 total, which is 1000.50 + 2000 + 500 = 3500.50.
        fx->rows("MTL", mt,
                 {{300001, 3000, 1, 30, 1, 1, 1000.50, 0, 0, "H25"}, {300002, 3000, 2, 30, 1, 1, 2000, 0, 0, "H25"},
                  {300003, 3000, 3, 30, 1, 0, 9000, 0, 0, "H25"}, {300101, 3001, 1, 31, 1, 1, 500, 0, 0, "H25"},
                  {300201, 3002, 1, 30, 1, 1, 700, 0, 0, "C50"}});
        // The quantities add up to 1 + 2 + 1 = 4 for the service of report 39. The "*" line of
        // case 3002, with quantity 3, belongs to report 41 alone.
        fx->rows("MTLUSL", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "KOLVO"},
                 {{3000, 30, 1, "A1626093", 1}, {3000, 30, 2, "A1626093", 2}, {3001, 31, 1, "A1626093", 1},
                  {3002, 30, 1, "*", 3}});
        // IVF: stages of the services; cases of a day hospital's local report, of a round-the-clock
        // report and of an out-of-territory report.
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE"},
                 {{5, "A11.20.025", 1}, {5, "A11.20.028", 3}, {5, "A11.20.030", 2}});
        // All three reports are for January, while some of their cases were discharged in February
        // or March. That shows report 59 selecting by the discharge date and not by the report's
        // month.
        fx->report(40, 5, 2018, 1, 2);
        fx->report(41, 5, 2018, 1, 1);
        fx->report(42, 5, 2018, 1, 2, 1, true);
        const QDateTime jan(QDate(2018, 1, 20), QTime()), feb(QDate(2018, 2, 10), QTime()),
            mar(QDate(2018, 3, 5), QTime());
        // Only 4000, 4001 and 4006 are to be counted for January to February. Each of the other
        // four fails a single condition, named beside it.
        fx->rows("STACION", st,
                 {{4000, 40, "Э1", "", "", QVariant(), feb, QVariant(), 100000}, // stages 1 and 3
                  {4001, 40, "Э2", "", "", QVariant(), jan, QVariant(), 50000},
                  {4002, 40, "Э3", "", "", QVariant(), jan, 10, 50000},          // МЭК sanction
                  {4003, 40, "Э4", "", "", QVariant(), mar, QVariant(), 50000},  // discharged in March
                  {4004, 41, "Э5", "", "", QVariant(), jan, QVariant(), 50000},  // round the clock
                  {4005, 42, "Э6", "", "", QVariant(), jan, QVariant(), 50000},  // out of territory
                  {4006, 40, "Э7", "", "", QVariant(), feb, QVariant(), 50000}});
        for (int id : {4000, 4001, 4002, 4003, 4004, 4005, 4006}) {
            // A stage has to carry the same report number as its case, so the two cases outside
            // report 40 are picked out here.
            const int repn = id == 4004 ? 41 : id == 4005 ? 42 : 40;
            // UR_COST is 1 for case 4000 and 2 for the rest, which the report prints as "Районный"
            // and "Городской".
            fx->rows("MTL", mt, {{id * 100 + 1, id, 1, repn, 1, 0, 0, 5, id == 4000 ? 1 : 2, "N97"}});
        }
        // Through STAGE_KSG these codes give case 4000 the stages 1 and 3, and cases 4001 and 4006
        // stage 2. The excluded cases get stage 1 or 3 at the town level, a combination no counted
        // case has, so one that slipped through would form a row of its own.
        fx->rows("OPERAT", {"ID_ILL", "NOM_MTL", "USLUG"},
                 {{4000, 1, "A11.20.025"}, {4000, 1, "A11.20.028"}, {4001, 1, "A11.20.030"}, {4002, 1, "A11.20.025"},
                  {4003, 1, "A11.20.028"}, {4004, 1, "A11.20.025"}, {4005, 1, "A11.20.025"},
                  {4006, 1, "A11.20.030"}});
        // Abortions: March and April reports, a June report and a budget report.
        fx->report(50, 5, 2018, 3);
        fx->report(51, 5, 2018, 4, 1, 1, true);
        fx->report(52, 5, 2018, 6);
        fx->report(53, 5, 2018, 3, 1, 2);
        // Case 5003 lies in the June report and 5004 in the budget one, both with diagnosis O02.
        // Counting either would raise row 9 of report 128 from one case to two.
        fx->rows("STACION", st,
                 {{5000, 50, "А1", "", "", QVariant(), QVariant(), QVariant(), 0},
                  {5001, 50, "А2", "", "", QVariant(), QVariant(), QVariant(), 0},
                  {5002, 51, "А3", "", "", QVariant(), QVariant(), QVariant(), 0},
                  {5003, 52, "А4", "", "", QVariant(), QVariant(), QVariant(), 0},
                  {5004, 53, "А5", "", "", QVariant(), QVariant(), QVariant(), 0},
                  {5005, 50, "А6", "", "", QVariant(), QVariant(), 100, 0},
                  {5006, 50, "А7", "", "", QVariant(), QVariant(), QVariant(), 0}});
        // Case 5000 has two stages in different categories and a third, I10, in none, whose 9999
        // must not reach any sum. The null cost of case 5006 checks that a case without a cost is
        // still counted, with 0 as its sum.
        fx->rows("MTL", mt,
                 {{500001, 5000, 1, 50, 1, 0, 1000, 0, 0, "O04.5"}, {500002, 5000, 2, 50, 1, 0, 2000, 0, 0, "O06"},
                  {500003, 5000, 3, 50, 1, 0, 9999, 0, 0, "I10"}, {500101, 5001, 1, 50, 1, 0, 500, 0, 0, "O04"},
                  {500201, 5002, 1, 51, 1, 0, 700, 0, 0, "O02.1"}, {500301, 5003, 1, 52, 1, 0, 300, 0, 0, "O02"},
                  {500401, 5004, 1, 53, 2, 0, 300, 0, 0, "O02"}, {500501, 5005, 1, 50, 1, 0, 300, 0, 0, "O05"},
                  {500601, 5006, 1, 50, 1, 0, QVariant(), 0, 0, "O07.1"}});
    }
    // The fixture is held in a static pointer, so without this reset it would live on until the
    // program exits.
    static void TearDownTestSuite() { fx.reset(); }

    // Returns null when the run yields no workbook, so callers check the pointer before they read
    // a sheet. The driver's output goes to text when one is given.
    std::unique_ptr<xlsx::Workbook> run(const QString& job, const QStringList& inputs, QString* text = nullptr)
    {
        return reporttest::RunReportByDriver(*fx, dir, job, inputs, {.outText = text});
    }

    static inline std::unique_ptr<ReportFixture> fx;
    // GoogleTest builds a new fixture object for each test, so every test gets its own directory,
    // while several runs within one test share it.
    zared::testing::TempDir dir;
};

TEST_F(CaseReportsTest, Report39ListsEachServiceLineOnceWithTotals)
{
    auto b = run("report-39", {"--from", "1", "--to", "2", "--lpu", "27", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Свод по факоэмульсификации");
    EXPECT_EQ(s.valueText(2, 1), "Глазная больница местное+иногороднее население");
    EXPECT_EQ(s.valueText(3, 1), "За период: январь - февраль 2018г.");
    // two service-kind stages of one case: each service line once, with its own stage's cost
    EXPECT_EQ(s.valueText(7, 1), "1");
    EXPECT_EQ(s.valueText(7, 2), "Иванова");
    // The birth date is compared as a serial number because the cell must hold a real date and not
    // text.
    EXPECT_EQ(s.value(7, 5).number, xlsx::dateToSerial(QDate(1950, 5, 1)));
    EXPECT_EQ(s.valueText(7, 6), "1");
    EXPECT_EQ(s.valueText(7, 7), "1000.5");
    EXPECT_EQ(s.valueText(8, 6), "2");
    EXPECT_EQ(s.valueText(8, 7), "2000");
    EXPECT_EQ(s.valueText(9, 2), "Гость");
    EXPECT_EQ(s.valueText(10, 1), "ИТОГО");
    EXPECT_TRUE(s.style(10, 5).font.bold);
    // Seen from row 10 the relative references cover rows 7 to 9, exactly the three service lines
    // above the total.
    EXPECT_EQ(s.formulaR1C1(10, 6), "=SUM(R[-3]C:R[-1]C)");
    EXPECT_EQ(s.valueText(10, 6), "4");
    EXPECT_EQ(s.valueText(10, 7), "3500.5");
    EXPECT_EQ(s.style(10, 7).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST_F(CaseReportsTest, Report39LocalPopulationOnly)
{
    auto b = run("report-39", {"--from", "1", "--to", "2", "--lpu", "27", "--residence", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "Глазная больница местное население");
    // Without the out-of-territory case only two lines remain, so the total moves up to row 9 and
    // comes to 1000.50 + 2000 = 3000.50.
    EXPECT_EQ(s.valueText(9, 1), "ИТОГО");
    EXPECT_EQ(s.valueText(9, 7), "3000.5");
}

TEST_F(CaseReportsTest, Report41ChemotherapyAndTheEmptyCase)
{
    auto b = run("report-41", {"--from", "1", "--to", "1", "--lpu", "27", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Свод по химиотерапии");
    EXPECT_EQ(s.valueText(3, 1), "За период: январь - январь 2018г.");
    EXPECT_EQ(s.valueText(7, 2), "Химина");
    EXPECT_EQ(s.valueText(7, 6), "3");
    EXPECT_EQ(s.valueText(8, 7), "700");
    QString text;
    // The seed holds no service line for hospital 5, so there is nothing to list: the run must
    // give no workbook and say so in its output.
    EXPECT_EQ(run("report-41", {"--from", "1", "--to", "1", "--lpu", "5", "--residence", "0"}, &text), nullptr);
    EXPECT_TRUE(text.contains("Внимание: " + NoReportInPeriodText)) << text.toStdString();
}

TEST_F(CaseReportsTest, Report59CountsEachCaseAtItsHighestStage)
{
    auto b = run("report-59", {"--from", "1", "--to", "2"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Стоимость");
    EXPECT_EQ(s.valueText(1, 3), "Макс. этап");
    EXPECT_EQ(s.valueText(1, 5), "Стоимость");
    // two cases of stage 2 at the town level; the case of stages 1 and 3 once, at stage 3
    const QStringList row2 = {s.valueText(2, 1), s.valueText(2, 2), s.valueText(2, 3), s.valueText(2, 4), s.valueText(2, 5)};
    // The columns are cost, level, highest stage, number of cases and their sum: 2 cases at 50000
    // make 100000.
    EXPECT_EQ(row2, (QStringList{"50000", "Городской", "2", "2", "100000"}));
    const QStringList row3 = {s.valueText(3, 1), s.valueText(3, 2), s.valueText(3, 3), s.valueText(3, 4), s.valueText(3, 5)};
    EXPECT_EQ(row3, (QStringList{"100000", "Районный", "3", "1", "100000"}));
    // An empty fourth row proves that no excluded case formed a group.
    EXPECT_TRUE(s.isEmpty(4, 1));
    // January alone: the February discharges drop out
    auto jan = run("report-59", {"--from", "1", "--to", "1"});
    ASSERT_TRUE(jan);
    // Of the two stage 2 cases only 4001 was discharged in January; 4006 and the stage 3 case 4000
    // left in February.
    EXPECT_EQ(jan->sheet(1).valueText(2, 4), "1");
    EXPECT_TRUE(jan->sheet(1).isEmpty(3, 1));
}

TEST_F(CaseReportsTest, Report128CategoriesIntoFixedRowsWithTheirOwnCost)
{
    auto b = run("report-128", {"--from", "3", "--to", "5", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 1), "март - май 2018");
    // Column 4 holds the number of cases and column 5 their cost. Row 10, for example, adds 1000
    // for O04.5 and 500 for O04.
    const auto cells = [&](int row) { return QStringList{s.valueText(row, 4), s.valueText(row, 5)}; };
    EXPECT_EQ(cells(9), (QStringList{"1", "700"}));   // O02.1 of the out-of-territory April report
    EXPECT_EQ(cells(10), (QStringList{"2", "1500"})); // O04.5 and O04: prefix test; each stage's own cost
    EXPECT_EQ(cells(11), (QStringList{"1", "2000"})); // the same case again under O06
    EXPECT_EQ(cells(12), (QStringList{"0", "0"}));    // the sanctioned O05 case does not count
    EXPECT_TRUE(s.isEmpty(13, 4));
    EXPECT_EQ(cells(14), (QStringList{"1", "0"}));   // O07.1 without a cost
    auto local = run("report-128", {"--from", "3", "--to", "5", "--residence", "1"});
    ASSERT_TRUE(local);
    // The single O02.1 case comes from the out-of-territory report, so the local run keeps the row
    // and writes 0 in it.
    EXPECT_EQ(local->sheet(1).valueText(9, 4), "0");
    EXPECT_EQ(local->sheet(1).valueText(10, 4), "2");
    // neither box: the out-of-territory cases, as "Иногор." alone
    for (const char* residence : {"2", "3"}) {
        auto other = run("report-128", {"--from", "3", "--to", "5", "--residence", residence});
        ASSERT_TRUE(other);
        EXPECT_EQ(other->sheet(1).valueText(9, 4), "1") << residence;
        EXPECT_EQ(other->sheet(1).valueText(10, 4), "0") << residence;
    }
}

TEST(CaseReportTemplates, HoldWhatTheBuildersAddress)
{
    auto t59 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "T59.xlt"));
    EXPECT_EQ(t59->sheet(1).valueText(6, 7), "Стоимость");
    EXPECT_TRUE(t59->sheet(1).isEmpty(7, 1));
    auto t128 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t128_abort.xlt"));
    // The report writes into fixed rows, so the template must carry each category's prefix in that
    // very row, with the count cell beside it still blank. If a template row moved, counts would
    // land next to the wrong diagnosis.
    for (const AbortionCategory& c : AbortionCategories) {
        EXPECT_EQ(t128->sheet(1).valueText(c.row, 3), QString::fromLatin1(c.prefix));
        EXPECT_TRUE(t128->sheet(1).isEmpty(c.row, 4));
    }
}

} // namespace
