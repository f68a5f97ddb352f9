// The municipal order (26) from its procedure and the hemodialysis lists (27), on a seeded
// report database through the driver.

#include "AnalysisJobs.h"
#include "MunOrderGemoReports.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "EconomistReportRun.h"
#include "ServiceSummaryReports.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/CellRef.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>

#include <atomic>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the municipal order report (26) and the hemodialysis lists (27) through the driver and
// checks the resulting workbook cell by cell. The database is seeded once and shared by the suite,
// while each test has its own output directory. The expected figures follow from the seed rows, so
// changing one shifts sums in several tests. A test that adds rows deletes them before its first
// fatal assertion.
class EconomistReportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PLANINDEX", "PLAN2MONTH", "LST_USL", "MTLUSL"});
        fx->rows("LPU", {"ID", "NAME"},
                 {{5, "ЦРБ Лесная"}, {6, "Без данных"}, {25, "Диализный центр "}, {26, "Без диализа"},
                  {27, "Госпиталь ВВ"}});
        // Hospital 5: two ОМС plan rows of round-the-clock care; a budget plan row that the order
        // does not take.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE"},
                 {{10, 5, 1, 1, 1}, {11, 5, 1, 1, 2}, {12, 5, 2, 1, 1}, {13, 5, 1, 2, 1}});
        QList<QVariantList> months;
        int id = 1;
        for (int m = 1; m <= 12; ++m)
            months << QVariantList{id++, 10, m, 100, 0, 0, 50000, 0, 0,
                                   m == 1   ? QVariant("Комментарий А")
                                   : m == 4 ? QVariant("Апрельский")
                                            : QVariant()};
        // Plan row 11 adds to January alone, so January's order is 120 bed-days and 60 thousand
        // roubles, and the year's is 12 * 100 + 20 = 1220 and 12 * 50 + 10 = 610.
        months << QVariantList{id++, 11, 1, 20, 0, 0, 10000, 0, 0, "Второй"};
        // The 999s mark rows that must stay out: one taken by mistake would turn January's 120
        // bed-days into 1119.
        months << QVariantList{id++, 12, 1, 999, 0, 0, 999000, 0, 0, "Бюджетный"};
        months << QVariantList{id++, 13, 1, 999, 0, 0, 999000, 0, 0, "Дневной"};
        months << QVariantList{id++, 13, 4, 999, 0, 0, 999000, 0, 0, "Дневной апрель"};
        fx->rows("PLAN2MONTH", {"ID", "PLAN_IDX", "N_MONTH", "RY_M", "GY_M", "KY_M", "SUM_R", "SUM_G", "SUM_K", "COMMENTS"},
                 months);
        fx->report(60, 5, 2018, 1);
        fx->report(61, 5, 2018, 2);
        fx->report(62, 27, 2018, 1);
        fx->report(63, 5, 2018, 1, 1, 1, false, false); // not accepted
        // Hospital 5 delivers 60 bed-days in January and 100 in February; the 99 of report 63
        // would show at once in January's figure.
        fx->stay(600, 60, {{1, 60, 30000}});
        fx->stay(610, 61, {{1, 100, 50000}});
        fx->stay(620, 62, {{1, 10, 5000}});
        fx->stay(630, 63, {{1, 99, 99000}});

        // Hemodialysis of hospital 25: a day-hospital report of local patients, a round-the-clock
        // report and an out-of-territory report; hospital 26 has a report without services.
        // Г0502 also has last year's price: a service is priced once, by the row of its report's date.
        fx->rows("LST_USL", {"KOD", "COST", "DATE_BEG", "DATE_END"},
                 {{"Г0502", 1500.50, QVariant(), QVariant()}, {"Г0503", 2000, QVariant(), QVariant()},
                  {"Г0502", 999, QDate(2017, 1, 1), QDate(2017, 12, 31)}});
        fx->report(70, 25, 2018, 1, 4);
        fx->report(71, 25, 2018, 1, 1);
        fx->report(72, 25, 2018, 1, 4, 1, true);
        fx->report(73, 26, 2018, 1, 4);
        const QDateTime in5(QDate(2018, 1, 5), QTime()), out20(QDate(2018, 1, 20), QTime()),
            in7(QDate(2018, 1, 7), QTime()), out10(QDate(2018, 1, 10), QTime()), out11(QDate(2018, 1, 11), QTime());
        // Stays 7001 and 7101 share the person and both dates, but one surname has a trailing
        // space that the matching has to ignore. Stays 7002 and 7102 differ by one day at
        // discharge, which is enough to break the pair.
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "IN_STAC", "OUT_STAC"},
                 {{7000, 70, "Петров", "Иван", "Сергеевич", QDate(1960, 1, 1), in5, out20},
                  {7001, 70, "Сидорова ", "Мария", "Ивановна", QDate(1970, 2, 2), in5, out20},
                  {7101, 71, "Сидорова", "Мария", "Ивановна", QDate(1970, 2, 2), in5, out20}, // the twin stay
                  {7002, 70, "Зайцев", "Олег", "", QDate(1980, 3, 3), in7, out10},
                  {7102, 71, "Зайцев", "Олег", "", QDate(1980, 3, 3), in7, out11},             // other dates
                  {7003, 72, "Гость", "Ольга", "Петровна", QDate(1990, 4, 4), in5, out20},
                  {7300, 73, "Без", "Услуг", "", QDate(1990, 4, 4), in5, out20}});
        // KOD_MES decides on list 1: stays 7000 and 7003 have a code, while the null of 7001 and
        // the "0" of 7002 both count as none and leave the choice between lists 2 and 3 to the
        // twin stay.
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "VIDMTL", "KOD_MES"},
                 {{700001, 7000, 1, 70, 1, 1, "1234"}, {700101, 7001, 1, 70, 1, 1, QVariant()},
                  {710101, 7101, 1, 71, 1, 0, "5678"}, {700201, 7002, 1, 70, 1, 1, "0"},
                  {710201, 7102, 1, 71, 1, 0, "5678"}, {700301, 7003, 1, 72, 1, 1, "555"},
                  {730001, 7300, 1, 73, 1, 0, "1"}});
        // One row is one service, so repeated rows count separately. Stay 7300 has no row here,
        // which leaves hospital 26 with a report but no hemodialysis case.
        fx->rows("MTLUSL", {"ID_ILL", "REPN", "NOM_MTL", "USLUG"},
                 {{7000, 70, 1, "Г0502"}, {7000, 70, 1, "Г0502"}, {7001, 70, 1, "Г0503"},
                  {7001, 70, 1, "Г0503"}, {7001, 70, 1, "Г0503"}, {7002, 70, 1, "Г0502"},
                  {7003, 72, 1, "Г0503"}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Passing a cancel flag also changes the expected exit code from 0 to 3. A report that ends
    // with a message and no workbook still has to return 0.
    std::unique_ptr<xlsx::Workbook> run(const QString& job, const QStringList& inputs, QString* text = nullptr,
                                        const std::atomic<bool>* cancel = nullptr)
    {
        return reporttest::RunReportByDriver(*fx, dir, job, inputs,
                                             {.outText = text, .expectedCode = cancel ? 3 : 0, .cancel = cancel});
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Fixes numbers at two decimals so that quotients can be compared as text: 160 * 100 / 1220 =
// 13.1148 becomes "13.11".
QString Cell(xlsx::Worksheet& s, const QString& address)
{
    xlsx::CellAddress ref;
    EXPECT_TRUE(xlsx::parseCell(address, ref)) << address.toStdString();
    const xlsx::CellValue v = s.value(ref.row, ref.col);
    if (v.kind == xlsx::CellValue::Number)
        return QString::number(v.number, 'f', 2);
    return v.text;
}

// The percentages stand in columns 7 * month + 1 and 7 * month + 2, so month 4 gives 29 (AC) and
// month 12 with kind 2 gives 86 (CH). The year block takes the place of month 13: 92 is CN.
TEST(PercentColumnOfMonth, PairsOfTheMonthsAndTheYear)
{
    QString c = "X";
    PercentColumnOfMonth(1, 1, c);
    EXPECT_EQ(c, "H");
    PercentColumnOfMonth(1, 2, c);
    EXPECT_EQ(c, "I");
    PercentColumnOfMonth(4, 1, c);
    EXPECT_EQ(c, "AC");
    PercentColumnOfMonth(12, 2, c);
    EXPECT_EQ(c, "CH");
    PercentColumnOfMonth(13, 1, c);
    EXPECT_EQ(c, "CN");
    PercentColumnOfMonth(14, 1, c);
    EXPECT_EQ(c, "CN"); // unchanged
}

// A month takes seven columns from 7 * month - 3: ordered bed-days and money, delivered bed-days
// and money, two percentages and the comments. January is D to J, February K to Q, and the year
// starts at CJ (88).
TEST_F(EconomistReportsTest, Report26MonthBlocksCommentsLaterOrderAndTotals)
{
    auto b = run("report-26", {"--from", "1", "--to", "2", "--ts", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "за январь - февраль 2018г.");
    EXPECT_EQ(s.valueText(7, 1), "ЦРБ Лесная");
    EXPECT_EQ(Cell(s, "B7"), "1220.00"); // the year's order
    EXPECT_EQ(Cell(s, "C7"), "610.00");
    // January: order of both plan rows, delivered, percentages, both comments joined
    EXPECT_EQ(QStringList({Cell(s, "D7"), Cell(s, "E7"), Cell(s, "F7"), Cell(s, "G7"), Cell(s, "H7"), Cell(s, "I7")}),
              QStringList({"120.00", "60.00", "60.00", "30.00", "50.00", "50.00"}));
    // Column H is the money percentage, delivered G over ordered E: 30 * 100 / 60 = 50.
    EXPECT_EQ(s.formulaR1C1(7, 8), "=RC[-1]*100/RC[-3]");
    // A joined comment keeps the separator after its last part, while April's comes from the plan
    // row and has none.
    EXPECT_EQ(Cell(s, "J7"), "Комментарий А; Второй; ");
    EXPECT_EQ(QStringList({Cell(s, "K7"), Cell(s, "M7"), Cell(s, "O7"), Cell(s, "P7")}),
              QStringList({"100.00", "100.00", "100.00", "100.00"}));
    // the months after the last reported month: the order alone, with the database's comments
    EXPECT_EQ(Cell(s, "R7"), "100.00");
    EXPECT_EQ(Cell(s, "S7"), "50.00");
    EXPECT_TRUE(s.isEmpty(7, 20));
    EXPECT_EQ(Cell(s, "AE7"), "Апрельский");
    EXPECT_EQ(Cell(s, "CC7"), "100.00");
    // the year columns
    EXPECT_EQ(QStringList({Cell(s, "CJ7"), Cell(s, "CK7"), Cell(s, "CL7"), Cell(s, "CM7"), Cell(s, "CN7"), Cell(s, "CO7")}),
              QStringList({"1220.00", "610.00", "160.00", "80.00", "13.11", "13.11"}));
    // a hospital without an order: its percentage shows the division error
    EXPECT_EQ(s.valueText(8, 1), "Госпиталь ВВ");
    EXPECT_EQ(Cell(s, "F8"), "10.00");
    // Hospital 27 has care but no plan row, so the error is the expected content of the cell and
    // must not be blanked.
    EXPECT_EQ(s.value(8, 8).kind, xlsx::CellValue::Error);
    // totals only for the period's months; the year columns over all hospitals
    EXPECT_EQ(s.valueText(9, 1), "ИТОГО:");
    EXPECT_EQ(s.formulaR1C1(9, 2), "=SUM(R[-2]C:R[-1]C)");
    EXPECT_EQ(Cell(s, "F9"), "70.00");
    EXPECT_EQ(Cell(s, "K9"), "100.00");
    // Column 18 is March's order: row 7 holds 100 there, but March lies past the period and gets
    // no total.
    EXPECT_TRUE(s.isEmpty(9, 18));
    EXPECT_EQ(Cell(s, "CL9"), "170.00");
    EXPECT_TRUE(s.style(9, 93).font.bold);
    EXPECT_EQ(s.style(9, 93).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(10, 1));
}

// The thousands of roubles keep every kopeck: 1234.56 roubles are 1.23456, not 1.234 (a
// numeric quotient cut at the operands' scale).
TEST_F(EconomistReportsTest, Report26ThousandsAreNotCut)
{
    fx->report(64, 27, 2018, 3);
    fx->stay(640, 64, {{1, 4, 1234.56}});
    db::Query q(fx->connection(), "select KD, FIN from MUN_ORDER(1, 3, 3) where LPU = 27");
    q.open();
    const bool found = !q.eof();
    const int kd = found ? q.fieldByName("KD").asInt() : 0;
    const double fin = found ? q.fieldByName("FIN").asDouble() : 0;
    q.close();
    // Cleanup precedes the assertions because a failed ASSERT leaves the test at once, and the
    // rows would remain in the shared database. The values were copied out before the query
    // closed.
    fx->connection().execute("delete from MTL where REPN = 64");
    fx->connection().execute("delete from STACION where REPN = 64");
    fx->connection().execute("delete from REPORTS where REPN = 64");
    ASSERT_TRUE(found);
    EXPECT_EQ(kd, 4);
    EXPECT_DOUBLE_EQ(fin, 1.23456);
}

// The order of the months after the last reported month comes from the plan rows: the same
// thousands as the months the procedure gives, and an order below a thousand roubles shown.
TEST_F(EconomistReportsTest, Report26PlanMoneyIsTheSameThousandsInEveryMonth)
{
    // Hospital 28 has a plan but no report. April orders money without bed-days, and its 400
    // roubles must appear as 0.4, which a whole-number division by 1000 would lose.
    fx->rows("LPU", {"ID", "NAME"}, {{28, "Плановая"}});
    fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE"}, {{20, 28, 1, 4, 1}});
    fx->rows("PLAN2MONTH", {"ID", "PLAN_IDX", "N_MONTH", "RY_M", "SUM_R"},
             {{901, 20, 1, 10, 1234.56}, {902, 20, 2, 10, 1234.56}, {903, 20, 3, 10, 1234.56}, {904, 20, 4, 0, 400}});
    auto b = run("report-26", {"--from", "1", "--to", "1", "--ts", "4"});
    fx->connection().execute("delete from PLAN2MONTH where PLAN_IDX = 20");
    fx->connection().execute("delete from PLANINDEX where ID = 20");
    fx->connection().execute("delete from LPU where ID = 28");
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    // Hospitals 25 and 26 also have January reports of this type of stay, so the row is found by
    // name. The bound of 20 ends the loop when the name is missing, and the assertion then fails.
    int row = 7;
    while (row < 20 && s.valueText(row, 1) != QStringLiteral("Плановая"))
        ++row;
    ASSERT_LT(row, 20) << "the hospital's row";
    // January from the procedure; February and March (after the last reported month) from
    // the plan rows: the order money of a block is its second column.
    for (int month : {1, 2, 3}) {
        SCOPED_TRACE(month);
        EXPECT_DOUBLE_EQ(s.number(row, 7 * month - 3), 10);
        EXPECT_DOUBLE_EQ(s.number(row, 7 * month - 2), 1.23456);
    }
    EXPECT_TRUE(s.isEmpty(row, 7 * 4 - 3)) << "no bed-days ordered in April";
    EXPECT_DOUBLE_EQ(s.number(row, 7 * 4 - 2), 0.4);
    EXPECT_TRUE(s.isEmpty(row, 7 * 5 - 2)) << "nothing ordered in May";
}

// With February as the whole period, hospital 27, which reported in January, drops out and the
// totals move up to row 8. The year's order is then February to December, 11 * 100 = 1100.
TEST_F(EconomistReportsTest, Report26OneMonthHasTotalsInItsBlockOnly)
{
    auto b = run("report-26", {"--from", "2", "--to", "2", "--ts", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(7, 1), "ЦРБ Лесная");
    EXPECT_TRUE(s.isEmpty(7, 4)); // January is not in the period
    EXPECT_EQ(s.valueText(8, 1), "ИТОГО:");
    EXPECT_TRUE(s.isEmpty(8, 4));
    EXPECT_EQ(Cell(s, "K8"), "100.00");
    EXPECT_EQ(Cell(s, "CJ8"), "1100.00"); // February and the later months' order
    // a type of stay without order or care: said, and no workbook
    QString text;
    EXPECT_EQ(run("report-26", {"--from", "1", "--to", "2", "--ts", "3"}, &text), nullptr);
    EXPECT_TRUE(text.contains(NoMunOrderText)) << text.toStdString();
}

// The three lists stand side by side from columns 1, 7 and 13. Their lengths are independent, so a
// total sits right under the last patient of its own list: row 9 for the first, row 8 for the
// other two. Residence 0 takes local and out-of-territory patients together.
TEST_F(EconomistReportsTest, Report27ThreeListsAndTheRoundTheClockTwin)
{
    auto b = run("report-27", {"--from", "1", "--to", "1", "--ts", "4", "--lpu", "25", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "Диализный центр местное+иногороднее население");
    EXPECT_EQ(s.valueText(3, 1), "За период: январь - январь 2018г.");
    // list 1: with a standard code, by surname
    EXPECT_EQ(QStringList({s.valueText(7, 1), s.valueText(7, 2), s.valueText(7, 4), s.valueText(7, 5)}),
              QStringList({"1", "Гость О.П", "1", "2000"}));
    // Two services at 1500.50 make 3001. Matched to prices by code alone, they would become 4
    // services and 2 * 1500.50 + 2 * 999 = 4999.
    EXPECT_EQ(QStringList({s.valueText(8, 2), s.valueText(8, 4), s.valueText(8, 5)}),
              QStringList({"Петров И.С", "2", "3001"}));
    EXPECT_EQ(s.value(8, 3).number, xlsx::dateToSerial(QDate(1960, 1, 1)));
    EXPECT_EQ(s.valueText(9, 1), "ИТОГО");
    EXPECT_EQ(s.valueText(9, 4), "3");
    EXPECT_EQ(s.valueText(9, 5), "5001");
    EXPECT_TRUE(s.style(9, 5).font.bold);
    // list 2: the twin stay with the same dates
    EXPECT_EQ(QStringList({s.valueText(7, 7), s.valueText(7, 8), s.valueText(7, 10), s.valueText(7, 11)}),
              QStringList({"1", "Сидорова М.И", "3", "6000"}));
    EXPECT_EQ(s.valueText(8, 7), "ИТОГО");
    EXPECT_EQ(s.valueText(8, 11), "6000");
    // list 3: a round-the-clock stay with other dates does not count
    EXPECT_EQ(QStringList({s.valueText(7, 13), s.valueText(7, 14), s.valueText(7, 16), s.valueText(7, 17)}),
              QStringList({"1", "Зайцев О.", "1", "1500.5"}));
    EXPECT_EQ(s.valueText(8, 17), "1500.5");
    EXPECT_TRUE(s.isEmpty(9, 13));
}

// Residence 1 drops report 72, so the next patient moves up to row 7. The two messages tell a
// hospital without a report (6) from one whose report has no hemodialysis service (26).
TEST_F(EconomistReportsTest, Report27LocalOnlyAndItsMessages)
{
    auto b = run("report-27", {"--from", "1", "--to", "1", "--ts", "4", "--lpu", "25", "--residence", "1"});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sheet(1).valueText(2, 1), "Диализный центр местное население");
    EXPECT_EQ(b->sheet(1).valueText(7, 2), "Петров И.С");
    EXPECT_EQ(b->sheet(1).valueText(8, 1), "ИТОГО");
    QString text;
    EXPECT_EQ(run("report-27", {"--from", "1", "--to", "1", "--ts", "4", "--lpu", "6", "--residence", "0"}, &text),
              nullptr);
    EXPECT_TRUE(text.contains("Внимание: " + NoReportInPeriodText)) << text.toStdString();
    EXPECT_EQ(run("report-27", {"--from", "1", "--to", "1", "--ts", "4", "--lpu", "26", "--residence", "0"}, &text),
              nullptr);
    EXPECT_TRUE(text.contains("Внимание: " + NoGemoCaseText)) << text.toStdString();
}

TEST_F(EconomistReportsTest, ACancelStopsBetweenRowsAndSavesNothing)
{
    // The flag is raised before the run starts, so no timing is involved, and run() checks the
    // exit code along with the missing workbook.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(run("report-26", {"--from", "1", "--to", "2", "--ts", "1"}, nullptr, &cancel), nullptr);
    EXPECT_EQ(run("report-27", {"--from", "1", "--to", "1", "--ts", "4", "--lpu", "25", "--residence", "0"}, nullptr,
                  &cancel),
              nullptr);
}

// The expected cells of the reports rest on these positions: month captions at 7 * month - 3,
// which is 4 for January and 81 for December, the year at 88, and the lists at 1, 7 and 13. Row 7
// has to be empty because data begins there.
TEST(EconomistTemplates, HoldWhatTheBuildersAddress)
{
    auto t44 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t44.xlt"));
    EXPECT_EQ(t44->sheet(1).valueText(4, 4), "январь");
    EXPECT_EQ(t44->sheet(1).valueText(4, 81), "декабрь");
    EXPECT_EQ(t44->sheet(1).valueText(4, 88), "За год");
    EXPECT_TRUE(t44->sheet(1).isEmpty(7, 1));
    auto t46 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "T46.xlt"));
    for (int col : {1, 7, 13}) {
        EXPECT_EQ(t46->sheet(1).valueText(6, col), "№");
        EXPECT_TRUE(t46->sheet(1).isEmpty(7, col));
    }
}

} // namespace
