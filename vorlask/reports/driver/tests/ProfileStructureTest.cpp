// Structure and volumes of in-patient care by profile (ОМС2) through the driver, with the
// plan of each hospital added to the finished sheet.

#include "AnalysisJobs.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks the page that lists hospitals under each profile and then has their plan added in two
// extra columns. The suite's database gives one profile and four hospitals, two of them without a
// plan, so a plan that landed on a neighbour's row would be seen at once. runPage runs the driver
// and opens the saved sheet, rowText turns a row into one line of text, and the main test compares
// whole sections that way. The template test pins the rows and styles the sheet is built from.
class ProfileStructureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX", "PLAN2MONTH"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"},
                 {{1, "ЦРБ \"Заречная\"", 1}, {2, "ЦРБ 'Озерная'", 1}, {3, "ЦРБ Лесная", 1}, {4, "Больница 4", 2}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}});
        // hospital 1 has no plan; hospital 2 two plan rows (without and with НСЗ)
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "YEARMIDBED"},
                 {{1, 2, 1, 1, 1, 0, 10}, {2, 2, 1, 1, 1, 1, 5}, {3, 3, 1, 1, 1, 0, 4}});
        // Hospital 2 must get 45: three months of 10 from plan row 1 and 15 from its НСЗ row. The
        // 99 of month 4 lies outside the period. The levels differ between the rows, so the sum
        // has to run across them.
        fx->rows("PLAN2MONTH", {"PLAN_IDX", "N_MONTH", "RY_M", "GY_M", "KY_M"},
                 {{1, 1, 10, 0, 0}, {1, 2, 10, 0, 0}, {1, 3, 10, 0, 0}, {1, 4, 99, 0, 0}, {2, 1, 0, 15, 0},
                  {3, 2, 0, 0, 40}});
        for (int lpu = 1; lpu <= 4; ++lpu)
            fx->report(lpu, lpu, 2018, 2);
        fx->stay(10, 1, {{1, 5, 0}, {2, 5, 0}}); // two stages count twice
        fx->stay(20, 2, {{1, 30, 0}});
        fx->stay(30, 3, {{1, 20, 0}});
        fx->stay(40, 4, {{1, 7, 0}});
        fx->connection().execute("update MTL set PR_OMS = 1");
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runPage(const QStringList& inputs)
    {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        // One fixed folder is enough while a test runs the page once; a second run in the same
        // test would need another name, as the first file found is opened.
        const QString output = dir.file("out");
        const QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", "page-8",
                                  "--output", output, "--templates", xlsx::sourceTemplateDir(), "--settings",
                                  dir.file("vorlask.ini"), "--from", "1", "--to", "3", "--ts", "1", "--residence", "0"};
        QString o, e;
        QTextStream out(&o), err(&e);
        EXPECT_EQ(RunReportDriver(args + inputs, registry, dir.path(), out, err), 0) << e.toStdString();
        const QStringList files = QDir(output).entryList(QDir::Files);
        return files.isEmpty() ? nullptr : xlsx::Workbook::open(QDir(output).filePath(files.first()));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Columns after the plan's two: A ordinal, B name, C beds, D stages, E bed-days, F plan,
// G % execution, H occupancy, I length of stay, J turnover.
QString rowText(xlsx::Worksheet& s, int r)
{
    // Formatted text is read, so rounding is compared too. Empty cells remain as empty fields,
    // which keeps a missing plan distinct from a plan of 0.
    QStringList cells;
    for (int c = 1; c <= 10; ++c)
        cells << s.text(r, c);
    return cells.join(u'|');
}

TEST_F(ProfileStructureTest, EachHospitalGetsItsOwnPlanAfterAHospitalWithout)
{
    // Hospital 4 is marked by itself, group 1 holds hospitals 1 to 3, and the section for 6 covers
    // the four of them, so three sections follow one another.
    auto book = runPage({"--lpus", "4", "--groups", "1,6"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_TRUE(s.isEmpty(2, 1)); // the free row: the marked section has no title
    EXPECT_EQ(s.text(3, 6), QStringLiteral("План к/д"));
    EXPECT_EQ(s.text(3, 8), QStringLiteral("Занятость"));
    QStringList rows;
    for (int r = 4; r <= 21; ++r)
        rows << rowText(s, r);
    const QString crb = s.text(8, 2);
    EXPECT_TRUE(crb.startsWith(QStringLiteral("ЦРБ, январь - март, 2018, по состоянию базы на "))) << crb.toStdString();
    // The titles carry the state of the database, which isn't a fixed text, so they are checked by
    // their beginnings and masked here.
    rows[4] = "title";
    rows[11] = "title";
    // Hospital 2 traced: 30 of 45 days is 66.67 %, 30 days over 15 beds is 2.00, over one stage
    // 30.00, and one stage over 15 beds 0.07. The totals are worked out from the summed columns:
    // 60 of 85 gives 70.59, not the mean of the rows.
    EXPECT_EQ(rows.join(u'\n').toStdString(), QStringList({
        "1|Терапия||||||||",
        "|Больница 4||1|7||||7.00|",
        "|ВСЕГО||1|7|0|||7.00|",
        "|||||||||",
        "title",
        "1|Терапия||||||||",
        "|ЦРБ \"Заречная\"||2|10||||5.00|",
        "|ЦРБ 'Озерная'|15|1|30|45|66.67|2.00|30.00|0.07",
        "|ЦРБ Лесная|4|1|20|40|50.00|5.00|20.00|0.25",
        "|ВСЕГО|19|4|60|85|70.59|3.16|15.00|0.21",
        "|||||||||",
        "title",
        "1|Терапия||||||||",
        "|ЦРБ \"Заречная\"||2|10||||5.00|",
        "|ЦРБ 'Озерная'|15|1|30|45|66.67|2.00|30.00|0.07",
        "|ЦРБ Лесная|4|1|20|40|50.00|5.00|20.00|0.25",
        "|Больница 4||1|7||||7.00|",
        "|ВСЕГО|19|5|67|85|78.82|3.53|13.40|0.26",
    }).join(u'\n').toStdString());
    EXPECT_TRUE(s.text(15, 2).startsWith(QStringLiteral("Вся область, январь - март, 2018")));
    // The total covers rows 10 to 12, the hospitals of its own section, including the one whose
    // plan cell is empty.
    EXPECT_EQ(s.formulaR1C1(13, 6), QStringLiteral("=SUM(R[-3]C:R[-1]C)"));
}

TEST(Templates, T10HoldsWhatTheProfileStructureAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t10.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    // Turnover is column 8 here and column 10 in the finished sheet, since the two plan columns
    // are put in before it.
    EXPECT_EQ(s.valueText(2, 8), QStringLiteral("Оборот койки"));
    EXPECT_TRUE(s.style(4, 2).font.bold);                            // profile row
    EXPECT_FALSE(s.style(5, 2).font.bold);                           // hospital row
    EXPECT_EQ(s.style(5, 8).numberFormat, QStringLiteral("0.00"));
    EXPECT_TRUE(s.style(6, 2).font.bold);                            // ВСЕГО row
    EXPECT_EQ(s.style(6, 1).borders.left.style, xlsx::LineStyle::Thin);
    // Rows 4 to 6 serve as patterns for the profile, hospital and total rows, and little may
    // follow them, since the output runs on over the rows below.
    EXPECT_LT(s.lastRow(), 8);
}

} // namespace
