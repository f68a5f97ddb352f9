// "Свод по доп.тарифу" (type 55) through the driver on the report schema.

#include "EconomistReportRun.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

// Runs report type 55 through the driver on one seeded database and checks counts, sums, formulas
// and borders in the saved workbook. SetUpTestSuite seeds hospitals, reports and cases, then sets
// insurer, territory and additional cost by SQL updates, broad ones before narrow ones. runReport
// adds the month inputs to the payment kinds a test chooses. Sums are compared in whole kopecks,
// so binary fractions of the cell values do not matter. The tests share the database and only read
// it.
class ExtraTariffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Больница вторая"}, {3, "Только СМО 2778"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 11, 1, 1, true);
        fx->report(3, 2, 2018, 3, 2);
        fx->report(4, 1, 2018, 1, 1, 6);
        fx->report(5, 3, 2018, 1);
        fx->report(6, 1, 2018, 1, 1, 1, false, false); // not accepted
        fx->stay(10, 1, {{1, 5, 1000}});
        fx->stay(11, 1, {{1, 5, 500}});
        fx->stay(12, 1, {{1, 5, 500}});   // a third insurer of the home territory
        fx->stay(13, 1, {{1, 5, 500}});   // no additional cost
        fx->stay(14, 1, {{1, 5, 0}});     // no base cost
        fx->stay(15, 1, {{1, 5, 500}});   // МЭК
        fx->stay(16, 1, {{1, 5, 500}}, 1); // НСЗ
        fx->stay(20, 2, {{1, 5, 900}});   // out of territory, insured by 2778 there
        fx->stay(30, 3, {{1, 2, 100}, {2, 3, 100}});
        fx->stay(40, 4, {{1, 5, 5000}});
        fx->stay(50, 5, {{1, 5, 100}});
        fx->stay(60, 6, {{1, 5, 100}});
        auto& c = fx->connection();
        // This gives every case territory 3400 and insurer 2778. The updates of single cases must
        // stay below it, or it would overwrite them.
        c.execute("update STACION set POL_OBL = '3400', POLIS = '2778'");
        c.execute("update STACION set POLIS = '2779' where ID_ILL = 11");
        c.execute("update STACION set POLIS = '2780' where ID_ILL = 12");
        c.execute("update STACION set POL_OBL = '77' where ID_ILL = 20");
        c.execute("update STACION set SUM_MEK = 5 where ID_ILL = 15");
        // Cases 14, 15, 16 and 60 keep this 99. None of them may count, so one that was wrongly
        // included would add 99 roubles to a sum.
        c.execute("update MTL set DOPCOST = 99");
        c.execute("update MTL set DOPCOST = 100.10 where ID_ILL = 10");
        c.execute("update MTL set DOPCOST = 50.05 where ID_ILL = 11");
        c.execute("update MTL set DOPCOST = 20.02 where ID_ILL = 12");
        c.execute("update MTL set DOPCOST = 0 where ID_ILL = 13");
        c.execute("update MTL set DOPCOST = 10.01 where ID_ILL = 20");
        // A stage ID is the case number times 100 plus the stage number, so 3001 and 3002 are the
        // stages of case 30. Together 7.77 + 2.23 make the 10.00 expected for hospital 2.
        c.execute("update MTL set DOPCOST = 7.77 where ID = 3001");
        c.execute("update MTL set DOPCOST = 2.23 where ID = 3002");
        c.execute("update MTL set DOPCOST = 60 where ID_ILL = 40");
        c.execute("update MTL set DOPCOST = 5.55 where ID_ILL = 50");
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs, QString* out = nullptr)
    {
        // The range is February alone, yet the expected figures include January, March and
        // November, because this report covers the whole year.
        return reporttest::RunEconomistReport(*fx, dir, 55, QStringList{"--from", "2", "--to", "2"} + inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(ExtraTariffTest, TemplateHoldsTheHeaderAboveRowFive)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("tDC15.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), QStringLiteral("Наименование ЛПУ"));
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("СМО 2778"));
    EXPECT_EQ(s.valueText(4, 7), QStringLiteral("сумма, руб."));
    // Hospital rows start at row 5, so the template must have nothing there.
    EXPECT_TRUE(s.isEmpty(5, 1));
}

TEST_F(ExtraTariffTest, InsurerAndEveryOtherPayerPerHospitalOverTheYear)
{
    auto book = runReport({"--oplat", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("Стоимость медицинской помощи по \"Дополнительному тарифу\", "
                                                "специализированная медицинская помощь (СМП)"));
    // Hospital 1: 2778 is case 10; 2779, the third insurer and the out-of-territory patient of
    // November (whatever the chosen months) all add into F and G.
    EXPECT_EQ(s.valueText(5, 1), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(5, 4), 1);
    EXPECT_EQ(Kopecks(s, 5, 5), 10010);
    // These are cases 11, 12 and 20, with 50.05 + 20.02 + 10.01 = 80.08. Case 20 also has insurer
    // number 2778, but in territory 77, so it goes to the other payers.
    EXPECT_EQ(s.number(5, 6), 3);
    EXPECT_EQ(Kopecks(s, 5, 7), 5005 + 2002 + 1001);
    EXPECT_EQ(s.formulaR1C1(5, 2), QStringLiteral("=RC[2]+RC[4]"));
    EXPECT_EQ(s.number(5, 2), 4);
    EXPECT_EQ(Kopecks(s, 5, 3), 18018);
    // Hospital 2: a case of two stages, any type of stay; only 2778: F and G empty, B = D.
    EXPECT_EQ(s.valueText(6, 1), QStringLiteral("Больница вторая"));
    EXPECT_EQ(s.number(6, 4), 1);
    EXPECT_EQ(Kopecks(s, 6, 5), 1000);
    EXPECT_TRUE(s.isEmpty(6, 6));
    EXPECT_TRUE(s.isEmpty(6, 7));
    EXPECT_EQ(s.number(6, 2), 1);
    EXPECT_EQ(Kopecks(s, 7, 3), 555);
    EXPECT_EQ(s.valueText(8, 1), QStringLiteral("ИТОГО:"));
    // Seen from row 8 the range is hospital rows 5 to 7, which gives 4 + 1 + 1 = 6 cases.
    EXPECT_EQ(s.formulaR1C1(8, 2), QStringLiteral("=SUM(R[-3]C:R[-1]C)"));
    EXPECT_EQ(s.number(8, 2), 6);
    EXPECT_EQ(Kopecks(s, 8, 3), 18018 + 1000 + 555);
    EXPECT_EQ(Kopecks(s, 8, 5), 10010 + 1000 + 555);
    EXPECT_EQ(Kopecks(s, 8, 7), 8008);
    EXPECT_TRUE(s.style(8, 7).font.bold);
    EXPECT_EQ(s.style(8, 7).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(9, 1));
}

TEST_F(ExtraTariffTest, PaymentKindsChooseTheReports)
{
    auto book = runReport({"--oplat", "1,6"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_TRUE(s.valueText(1, 1).endsWith(QStringLiteral("(СМП+ВМП)")));
    // Payment kind 6 brings in report 4 with case 40, so hospital 1 now has two cases and 100.10 +
    // 60 roubles.
    EXPECT_EQ(s.number(5, 4), 2);
    EXPECT_EQ(Kopecks(s, 5, 5), 10010 + 6000);
}

TEST_F(ExtraTariffTest, NoPaymentKindGivesOnlyTheTotalRowAndSaysSo)
{
    QString out;
    auto book = runReport({}, &out);
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    // Without hospital rows the total row moves up to row 5, where there is nothing above it to
    // add.
    EXPECT_EQ(s.valueText(5, 1), QStringLiteral("ИТОГО:"));
    EXPECT_FALSE(s.hasFormula(5, 2)); // no formula that sums itself
    EXPECT_TRUE(out.contains(QStringLiteral("Нет принятых случаев"))) << out.toStdString();
}

} // namespace
