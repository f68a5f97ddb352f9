// ОМС 10, ЭКОН 10, 12, 13 and the state assignment analysis on a seeded report database, run
// through the driver; figures read back from the saved workbooks.

#include "ReportDriver.h"
#include "ReportFixture.h"
#include "StatFormJobs.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Seeds one report database for the whole suite and gives each test its own output directory. A
// test runs a job through run() and reads the saved workbook back through book(). The expected
// figures count on the exact seed rows, so a test that adds reports or stays has to delete them
// again, or the totals of the tests after it change.
class StatFormsTest : public ::testing::Test {
protected:
    // Reports are seeded before their stays, because stay() names the report it belongs to. Its
    // arguments are the stay, the report and one {stage, days, cost} triple per stage, so stay 10
    // in report 1 has two stages of 5 and 3 days. Insurers, diagnoses and patient names are set
    // afterwards by plain updates keyed on ID_ILL.
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"}, {{1, "ЦРБ Первая", 1}, {2, "Городская", 2}, {25, "Областная", 4}});
        // January: hospital 1 two stages of 2778; hospital 2 four stages: 2778, 2779 twice, 2989
        fx->report(1, 1, 2018, 1);
        // After report number, hospital, year and month, the later reports also pass the type of
        // stay, the payment kind, the out-of-territory flag and, last, a flag that is false for a
        // refused report. Reports 1 and 2 leave these at their defaults and count as local
        // round-the-clock ОМС.
        fx->report(2, 2, 2018, 1);
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 2000.00}});
        fx->stay(20, 2, {{1, 4, 3000.00}});
        fx->stay(21, 2, {{1, 2, 500.00}, {2, 1, 100.00}});
        fx->stay(22, 2, {{1, 6, 700.00}});
        // an out-of-territory report of hospital 2, and one refused
        fx->report(3, 2, 2018, 2, 1, 1, true);
        fx->stay(30, 3, {{1, 10, 900.00}});
        // Report 4 exists to be left out: if its stay 40 were counted, hospital 1 would show three
        // stages instead of two in ОМС 10 and a second bill in ЭКОН 10.
        fx->report(4, 1, 2018, 2, 1, 1, false, false);
        fx->stay(40, 4, {{1, 1, 100.00}});
        // a day-hospital report of the regional hospital, and one of rehabilitation
        fx->report(5, 25, 2018, 3, 2);
        fx->stay(50, 5, {{1, 7, 1200.00}});
        fx->report(6, 25, 2018, 3, 2, 7);
        fx->stay(60, 6, {{1, 8, 800.00}});
        auto& c = fx->connection();
        c.execute("update STACION set POLIS = '2778' where ID_ILL in (10, 20, 50, 60)");
        c.execute("update STACION set POLIS = '2779' where ID_ILL = 21");
        c.execute("update STACION set POLIS = '2989' where ID_ILL = 22");
        c.execute("update STACION set POLIS = '7100' where ID_ILL = 30");
        // diagnoses: hospital 1 I10 (both stages), hospital 2 I20, J45, A01; day hospital I11
        c.execute("update MTL set STAC_DIAG = 'I10' where ID_ILL = 10");
        c.execute("update MTL set STAC_DIAG = 'I20.1' where ID_ILL = 20");
        c.execute("update MTL set STAC_DIAG = 'J45' where ID_ILL = 21");
        c.execute("update MTL set STAC_DIAG = 'A01' where ID_ILL = 22");
        c.execute("update MTL set STAC_DIAG = 'I11' where ID_ILL in (30, 40, 50, 60)");
        // Gives two stays the same name and birth date, so that ЭКОН 12 has five round-the-clock
        // cases but four patients. Changing either stay's person breaks that figure.
        c.execute("update STACION set FAMILY = 'Иванов', NAME = 'Иван', DR = '1970-01-01' where ID_ILL in (20, 21)");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Builds a fresh registry and runs one job for 2018 with the common arguments, then the test's
    // own inputs. A nonzero exit code is recorded here together with the driver's messages, so
    // callers that need the workbook wrap the call in ASSERT_EQ to stop early. When out is given
    // it receives standard output followed by the error text.
    int run(const QString& job, const QStringList& inputs, QString* out = nullptr)
    {
        JobRegistry registry;
        registerStatFormJobs(registry);
        QString o, e;
        QTextStream os(&o), es(&e);
        const QStringList args = QStringList{"--database", fx->database().path(), "--year", "2018", "--job", job,
                                             "--output", dir.file("out"), "--templates", xlsx::sourceTemplateDir(),
                                             "--settings", dir.file("vorlask.ini")}
            + inputs;
        const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
        os.flush();
        es.flush();
        if (out)
            *out = o + e;
        EXPECT_EQ(code, 0) << (o + e).toStdString();
        return code;
    }
    std::unique_ptr<xlsx::Workbook> book(const QString& name) const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(name));
    }

    // Static, so the seeded rows are shared by the tests of this suite, unlike dir below, which is
    // new for each test. That is why output names start from the plain form, such as t31.xlsx, in
    // each test.
    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(StatFormsTest, Oms10ListsStagesAndSharesWithTheUnweightedMean)
{
    ASSERT_EQ(run("report-20", {"--from", "1", "--to", "3"}), 0);
    auto b = book("t31.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(3, 1), QStringLiteral("за период январь-март 2018"));
    // hospital 1: two stages, both 2778; hospital 2: four stages, one 2778, two 2779; the
    // out-of-territory report counts, the refused one does not
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(5, 3), 2);
    EXPECT_EQ(s.number(5, 4), 100);
    EXPECT_EQ(s.number(5, 5), 0);
    EXPECT_EQ(s.valueText(6, 2), QStringLiteral("Городская"));
    // Four January stages plus the one out-of-territory stage of February make 5. One of them has
    // insurer 2778, which is 20 percent, and two have 2779, which is 40 percent. The stages of
    // 2989 and 7100 have no share checked here but still enlarge the divisor.
    EXPECT_EQ(s.number(6, 3), 5);
    EXPECT_EQ(s.number(6, 4), 20);
    EXPECT_EQ(s.number(6, 5), 40);
    // the day hospital's ОМС stage of hospital 25 (rehabilitation is not ОМС)
    EXPECT_EQ(s.number(7, 3), 1);
    EXPECT_EQ(s.number(7, 4), 100);
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("Итого по всем ЛПУ"));
    EXPECT_EQ(s.number(8, 3), 8);
    EXPECT_DOUBLE_EQ(s.number(8, 4), (100.0 + 20 + 100) / 3); // the mean of the shares, not 6/8
    // Hospitals with a zero share stay in the divisor: (0 + 40 + 0) / 3 is about 13.33.
    EXPECT_DOUBLE_EQ(s.number(8, 5), 40.0 / 3);
    EXPECT_EQ(s.style(8, 5).borders.bottom.style, xlsx::LineStyle::Thin);
}

// No report is seeded for July or August. The total then moves up to row 5, the first data row,
// with a stage count of 0 and both mean cells left empty, since there are no shares to average.
TEST_F(StatFormsTest, Oms10WithoutRowsHasNoMeanAndSaysSo)
{
    QString out;
    ASSERT_EQ(run("report-20", {"--from", "7", "--to", "8"}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("нет данных"))) << out.toStdString();
    auto b = book("t31.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("Итого по всем ЛПУ"));
    EXPECT_EQ(s.number(5, 3), 0);
    EXPECT_TRUE(s.isEmpty(5, 4));
    EXPECT_TRUE(s.isEmpty(5, 5));
}

// Two of three stages of one insurer: the shares are rounded to two decimals (66.67 and
// 33.33), not cut at one (66.6 and 33.3, adding up to 99.9).
TEST_F(StatFormsTest, Oms10SharesKeepTwoDecimals)
{
    fx->report(7, 1, 2018, 5);
    fx->stay(70, 7, {{1, 2, 100.00}, {2, 3, 100.00}});
    fx->stay(71, 7, {{1, 4, 100.00}});
    fx->connection().execute("update STACION set POLIS = '2778' where ID_ILL = 70");
    fx->connection().execute("update STACION set POLIS = '2779' where ID_ILL = 71");
    // Deletes report 7 when the test body is left, including by a failed ASSERT, which returns at
    // once. It is declared before the query, so the query is destroyed first and the deletes run
    // after it.
    struct Cleanup {
        ~Cleanup()
        {
            for (const char* t : {"MTL", "STACION", "REPORTS"})
                fx->connection().execute(QStringLiteral("delete from %1 where REPN = 7").arg(QLatin1String(t)));
        }
    } cleanup;
    // Reads the procedure directly, apart from the workbook. The cast to text makes the number of
    // decimals itself part of the check, which a comparison of floating-point values would not
    // show.
    db::Query q(fx->connection(), "select cast(SMO_2778 as varchar(20)) SMO_2778, cast(SMO_2779 as varchar(20)) SMO_2779"
                                  " from SP_OMS10('2018-05-01', '2018-05-31')");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldByName("SMO_2778").asString(), QStringLiteral("66.67"));
    EXPECT_EQ(q.fieldByName("SMO_2779").asString(), QStringLiteral("33.33"));

    ASSERT_EQ(run("report-20", {"--from", "5", "--to", "5"}), 0);
    auto b = book("t31.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.number(5, 3), 3);
    EXPECT_DOUBLE_EQ(s.number(5, 4), 66.67);
    EXPECT_DOUBLE_EQ(s.number(5, 5), 33.33);
    EXPECT_DOUBLE_EQ(s.number(6, 4), 66.67); // the total row's mean of the one hospital
    EXPECT_DOUBLE_EQ(s.number(6, 5), 33.33);
}

// Leaves out --oplat and calls the driver directly, because run() treats a nonzero exit code as a
// failure. Besides the message, the test checks that no workbook was saved.
TEST_F(StatFormsTest, Econ10WithoutAPaymentKindIsRefused)
{
    JobRegistry registry;
    registerStatFormJobs(registry);
    QString o, e;
    QTextStream os(&o), es(&e);
    const int code = RunReportDriver({"--database", fx->database().path(), "--year", "2018", "--job", "report-21",
                                      "--output", dir.file("none"), "--templates", xlsx::sourceTemplateDir(),
                                      "--from", "1", "--to", "2", "--ts", "1"},
                                     registry, dir.path(), os, es, nullptr);
    es.flush();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(e.contains(QStringLiteral("Выберите хотя бы один вид оплаты"))) << e.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.file("none")).filePath("t32.xlsx")));
}

// A bill here is a stay, not a stage: stay 10 has two stages and counts once. For hospital 2,
// stays 20, 21 and 22 are local and stay 30 is out of territory, giving 4, 3 and 1. Hospital 25
// has reports in March alone, so it gets no row, and the total falls on row 8.
TEST_F(StatFormsTest, Econ10CountsBillsLocalAndOtherWithTheTotalAndTitle)
{
    ASSERT_EQ(run("report-21", {"--from", "1", "--to", "2", "--ts", "1", "--oplat", "1,7"}), 0);
    auto b = book("t32.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Количество счетов (количество пролеченных больных).  ОМС+Реаб+"
                                           "Стационарная медицинская помощь"));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("за период с январь по февраль 2018г."));
    // hospital 1: one bill, local, nothing out of territory (an empty cell)
    EXPECT_EQ(s.number(6, 1), 1);
    EXPECT_EQ(s.valueText(6, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(6, 3), 1);
    EXPECT_EQ(s.number(6, 4), 1);
    EXPECT_TRUE(s.isEmpty(6, 5));
    // hospital 2: three local bills and one out of territory
    EXPECT_EQ(s.number(7, 3), 4);
    EXPECT_EQ(s.number(7, 4), 3);
    EXPECT_EQ(s.number(7, 5), 1);
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("Итого"));
    EXPECT_TRUE(s.style(8, 1).font.bold);
    EXPECT_EQ(s.number(8, 3), 5);
    EXPECT_EQ(s.number(8, 4), 4);
    EXPECT_EQ(s.number(8, 5), 1);
    EXPECT_TRUE(s.text(10, 1).startsWith(QStringLiteral("Дата формирования ")));
}

// No report of stay type 3 is seeded, so the total takes the first data row. Its count is left
// empty here, whereas ОМС 10 writes a 0 in the same situation.
TEST_F(StatFormsTest, Econ10WithoutRowsPutsTheTotalOnRowSix)
{
    ASSERT_EQ(run("report-21", {"--from", "1", "--to", "1", "--ts", "3", "--oplat", "1"}), 0);
    auto b = book("t32.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Количество счетов (количество пролеченных больных).  ОМС+"
                                           "Дневной стационар на дому"));
    EXPECT_EQ(s.valueText(6, 2), QStringLiteral("Итого"));
    EXPECT_TRUE(s.isEmpty(6, 3));
    EXPECT_EQ(s.style(6, 5).borders.right.style, xlsx::LineStyle::Thin);
}

// Unlike the other forms, the rows are fixed by the template in blocks of three: bed-days, cases,
// patients. A block without data shows 0 instead of disappearing, as rows 12, 35 and 38 check.
TEST_F(StatFormsTest, Econ12FillsTheFixedRowsOfTheForm)
{
    // Both --all-lpu and --lpu are given, and the totals over all hospitals show that --all-lpu
    // wins. The second run below drops it and gets hospital 1 alone: 5 + 3 = 8 bed-days in one
    // case.
    ASSERT_EQ(run("report-22", {"--from", "1", "--to", "3", "--all-lpu", "1", "--lpu", "1"}), 0);
    auto b = book("t34.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(3, 1), QStringLiteral("Период: январь - март 2018"));
    // round-the-clock ОМС: bed-days 5+3 + 4 + 2+1 + 6 + 10; five cases; four patients (20 and
    // 21 are one person)
    EXPECT_EQ(s.number(6, 4), 31);
    EXPECT_EQ(s.number(7, 4), 5);
    EXPECT_EQ(s.number(8, 4), 4);
    // no high-tech care
    EXPECT_EQ(s.number(12, 4), 0);
    // day hospitals: hospital 25, ОМС and rehabilitation, type 2 (rows 32..34)
    EXPECT_EQ(s.number(24, 4), 15);
    EXPECT_EQ(s.number(25, 4), 2);
    EXPECT_EQ(s.number(32, 4), 15);
    EXPECT_EQ(s.number(33, 4), 2);
    // kind 4 stands above kind 3
    EXPECT_EQ(s.number(35, 4), 0);
    EXPECT_EQ(s.number(38, 4), 0);

    ASSERT_EQ(run("report-22", {"--from", "1", "--to", "3", "--lpu", "1"}), 0);
    // The second run saves into the same directory, where t34.xlsx already exists, so its workbook
    // is found under a numbered name.
    auto one = book("t34 (2).xlsx");
    EXPECT_EQ(one->sheet(1).number(6, 4), 8);
    EXPECT_EQ(one->sheet(1).number(7, 4), 1);
}

TEST_F(StatFormsTest, Econ13WritesCountsCostInThousandsAndTheAverage)
{
    auto& c = fx->connection();
    // three round-the-clock stages of the regional hospital, I25, 6 000.50 in all
    fx->report(7, 25, 2018, 1);
    fx->stay(70, 7, {{1, 1, 1000.50}, {2, 1, 2000.00}, {3, 1, 3000.00}});
    c.execute("update MTL set STAC_DIAG = 'I25' where ID_ILL = 70");
    ASSERT_EQ(run("report-23", {"--from", "1", "--to", "3"}), 0);
    // The extra rows go before the workbook is read, so a failed check on the figures below cannot
    // leave them in the shared database. Number 7 is also used for the added report in the
    // two-decimals test.
    c.execute("delete from MTL where ID_ILL = 70");
    c.execute("delete from STACION where ID_ILL = 70");
    c.execute("delete from REPORTS where REPN = 7");
    auto b = book("t35.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(2, 1), QStringLiteral("Период: январь - март 2018"));
    const int a00 = 9, i00 = 17, j00 = 18;
    ASSERT_EQ(s.text(i00, 2), QStringLiteral("I00-I99"));
    // all types: I10 twice, I20.1, I11 of the out-of-territory report, I11 of the day
    // hospital, and the three I25 stages
    EXPECT_EQ(s.number(i00, 4), 8);
    // round-the-clock
    EXPECT_EQ(s.number(i00, 5), 7);
    // The costs are 1000.50 + 2000 for stay 10, 3000 for stay 20, 900 for stay 30 and 6000.50 for
    // stay 70, together 12901.00, written in thousands as 12.901. The average beside it is not in
    // thousands and is stored as text with two decimals: 12901.00 / 7 = 1843.00.
    EXPECT_DOUBLE_EQ(s.number(i00, 6), 12.901);
    EXPECT_EQ(s.text(i00, 7), QStringLiteral("1843.00"));
    // regional hospitals: the three I25 stages
    EXPECT_EQ(s.number(i00, 11), 3);
    // 1000.50 + 2000 + 3000 = 6000.50. The cell keeps all four decimals of the thousands, and the
    // average 6000.50 / 3 is rounded to 2000.17.
    EXPECT_DOUBLE_EQ(s.number(i00, 12), 6.0005);
    EXPECT_EQ(s.text(i00, 13), QStringLiteral("2000.17"));
    // day hospital: one ОМС stage
    EXPECT_EQ(s.number(i00, 23), 1);
    EXPECT_DOUBLE_EQ(s.number(i00, 24), 1.2);
    EXPECT_EQ(s.text(i00, 25), QStringLiteral("1200.00"));
    // A01 one stage, J45 two; nothing in the day hospital
    EXPECT_EQ(s.number(a00, 5), 1);
    EXPECT_EQ(s.number(j00, 5), 2);
    EXPECT_TRUE(s.isEmpty(j00, 23));
    EXPECT_TRUE(s.isEmpty(j00, 24));
}

TEST_F(StatFormsTest, Econ13TakesStagesWithoutCostAndDiagnosesAtTheBoundsOfTheirRanges)
{
    auto& c = fx->connection();
    // a report without its type of stay: K35 counts among all types only
    fx->report(8, 2, 2018, 2);
    fx->stay(80, 8, {{1, 1, 100.00}});
    // With no type of stay the stage belongs to neither the round-the-clock nor the day-hospital
    // columns, yet it must still appear in column 4, which covers all types.
    c.execute("update REPORTS set TIP_STAC = null where REPN = 8");
    c.execute("update MTL set STAC_DIAG = 'K35' where ID_ILL = 80");
    // the regional hospital: N18 with a trailing blank and no cost, N99.9 at the top of its
    // range, D48.9 at the top of C00-D48, D49 between two ranges
    fx->report(9, 25, 2018, 2);
    fx->stay(90, 9, {{1, 1, 999.00}});
    fx->stay(91, 9, {{1, 1, 50.00}});
    fx->stay(92, 9, {{1, 1, 10.00}});
    fx->stay(93, 9, {{1, 1, 10.00}});
    // Covers two things at once: the trailing blank must not push the diagnosis out of its range,
    // and a null cost must not drop the stage from the counts or turn the sum into null.
    c.execute("update MTL set STAC_DIAG = 'N18 ', OCNCOST = null where ID_ILL = 90");
    c.execute("update MTL set STAC_DIAG = 'N99.9' where ID_ILL = 91");
    c.execute("update MTL set STAC_DIAG = 'D48.9' where ID_ILL = 92");
    c.execute("update MTL set STAC_DIAG = 'D49' where ID_ILL = 93");
    ASSERT_EQ(run("report-23", {"--from", "1", "--to", "3"}), 0);
    c.execute("delete from MTL where ID_ILL in (80, 90, 91, 92, 93)");
    c.execute("delete from STACION where ID_ILL in (80, 90, 91, 92, 93)");
    c.execute("delete from REPORTS where REPN in (8, 9)");
    auto b = book("t35.xlsx");
    auto& s = b->sheet(1);
    const int c00 = 10, d50 = 11, k00 = 19, n00 = 22;
    ASSERT_EQ(s.text(k00, 2), QStringLiteral("K00-K93"));
    ASSERT_EQ(s.text(n00, 2), QStringLiteral("N00-N99"));
    EXPECT_EQ(s.number(k00, 4), 1);
    for (int col : {5, 6, 11, 23})
        EXPECT_TRUE(s.isEmpty(k00, col)) << col;
    // both N stages counted, the cost of the one that has it: 50.00 over two stages
    for (int col : {4, 5, 11})
        EXPECT_EQ(s.number(n00, col), 2) << col;
    EXPECT_DOUBLE_EQ(s.number(n00, 6), 0.05);
    // The stage without a cost still counts in the divisor, so 50.00 / 2 gives 25.00, not 50.00.
    EXPECT_EQ(s.text(n00, 7), QStringLiteral("25.00"));
    EXPECT_DOUBLE_EQ(s.number(n00, 12), 0.05);
    EXPECT_EQ(s.text(n00, 13), QStringLiteral("25.00"));
    EXPECT_EQ(s.number(c00, 5), 1);
    EXPECT_EQ(s.text(c00, 7), QStringLiteral("10.00"));
    // D49 sorts after D489, the upper bound of C00-D48, and before D50, so neither neighbouring
    // row may take it.
    EXPECT_TRUE(s.isEmpty(d50, 4));
}

TEST(NosologyBounds, TakeTheLastGroupWhole)
{
    EXPECT_EQ(NosologyBounds(QStringLiteral(" A00-B99 ")), std::make_pair(QString("A00"), QString("B999")));
    EXPECT_EQ(NosologyBounds(QStringLiteral("I10")), std::make_pair(QString(), QString("I109")));
    // compared as the database does: blank-padded, byte by byte
    const struct {
        // Blank padding explains the edge cases: "B999 " equals the upper bound, while "A0" and
        // the empty string are filled with blanks, which sort below the digits and letters of A00,
        // and so fall short of the lower bound.
        const char* diag;
        bool in;
    } cases[] = {{"A00", true}, {"B99.9", true}, {"B999", true}, {"B999 ", true}, {"C00", false},
                 {"A0", false}, {"I10", false}, {"", false}};
    for (const auto& t : cases)
        EXPECT_EQ(DiagBetween(QString::fromUtf8(t.diag), "A00", "B999"), t.in) << t.diag;
    EXPECT_TRUE(DiagBetween("", "", "I109"));
}

TEST_F(StatFormsTest, StateAssignmentHandsThePeriodToTheInvoiceRegister)
{
    QList<QList<int>> calls;
    // Replaces the register printing with a recorder of its arguments. For a single month as well
    // as for a whole year, the job must pass withoutSp as false and period as true, recorded as 0
    // and 1.
    StateAssignmentJob::PrintInvoiceRegister = [&](ReportRun&, int from, int to, bool withoutSp, bool period) {
        calls << QList<int>{from, to, withoutSp, period};
    };
    run("report-77", {"--from", "3", "--to", "3"});
    run("report-77", {"--from", "1", "--to", "12"});
    // The hook is static and the lambda refers to the local list, so it has to be cleared before
    // the test ends. The runs above are not wrapped in ASSERT_EQ, so a failed run still reaches
    // this line. The next test needs the hook empty to get the real register.
    StateAssignmentJob::PrintInvoiceRegister = nullptr;
    EXPECT_EQ(calls, (QList<QList<int>>{{3, 3, 0, 1}, {1, 12, 0, 1}}));
}

TEST_F(StatFormsTest, StateAssignmentBuildsThePeriodRegister)
{
    QString out;
    ASSERT_EQ(run("report-77", {"--from", "1", "--to", "2"}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("t48M.xlsx"))) << out.toStdString();
}

// Checks the templates against the cell positions used in the tests above, so a shifted row shows
// up here by name. The first data rows of t31 and t32 must be empty, and the blocks of t34 must
// begin with bed-days and end with patients.
TEST(StatFormTemplates, HoldWhatTheBuildersAddress)
{
    const auto open = [](const char* name) {
        return xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromUtf8(name)));
    };
    auto t31 = open("t31.xlt");
    EXPECT_EQ(t31->sheet(1).text(4, 2), QStringLiteral("Наименование ЛПУ"));
    EXPECT_TRUE(t31->sheet(1).isEmpty(5, 2));
    auto t32 = open("t32.xlt");
    EXPECT_EQ(t32->sheet(1).text(5, 5), QStringLiteral("иногородние"));
    EXPECT_TRUE(t32->sheet(1).isEmpty(6, 2));
    auto t34 = open("t34.xlt");
    for (int row : {6, 12, 24, 32, 35, 38}) {
        EXPECT_EQ(t34->sheet(1).text(row, 3), QStringLiteral("койко-дни")) << row;
        EXPECT_EQ(t34->sheet(1).text(row + 2, 3), QStringLiteral("больные")) << row;
    }
    auto t35 = open("t35.xlt");
    // The diagnosis ranges are read from column 2 of the template. Each of these 22 rows must hold
    // a full range such as K00-K93, giving K00 and K939; a single code would leave the lower bound
    // empty and fail the length check. The empty row 31 marks the end of the list.
    for (int row = 9; row <= 30; ++row) {
        const auto [d1, d2] = NosologyBounds(t35->sheet(1).text(row, 2));
        EXPECT_EQ(d1.size(), 3) << row;
        EXPECT_EQ(d2.size(), 4) << row;
        EXPECT_LT(d1, d2) << row;
    }
    EXPECT_TRUE(t35->sheet(1).isEmpty(31, 2));
}

} // namespace
