// "Свод по ВМП" (type 80) through the driver on the report schema.

#include "EconomistReportRun.h"
#include "VmpSummaryJob.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

// Long enough to be cut: the name has 43 characters, while Excel allows 31 in a sheet name. The
// prefix "(25) " takes 5 and leaves 26 for the name.
const QString kLongName = QStringLiteral("Областная клиническая больница имени Героев");

// Runs report type 80 over stays whose VMP_MET leads through SPR_VMP to a group, and checks the
// summary sheet against the hospitals' own sheets. The data is built once and shared, with stays
// that must drop out for one reason each: type of stay, period, МЭК, an ended group or a method
// without a group. The tests then vary the inputs and follow which stays, group rows and sheets
// remain.
class VmpSummaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "SPR_VMP"});
        // Hospital 25 is entered before 3, yet its sheet is expected last, so the sheet order goes
        // by number and not by order of entry.
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {25, kLongName}, {3, "Без групп"}});
        fx->rows("SPR_VMP", {"MET_KOD", "GRP", "DATE_BEG", "DATE_END"},
                 {{101, 1, QDate(2018, 1, 1), QVariant()},
                  {102, 2, QDate(2018, 1, 1), QVariant()},
                  {103, 3, QDate(2018, 1, 1), QDate(2018, 1, 31)}});
        fx->report(1, 1, 2018, 1, 1, 6);
        fx->report(2, 25, 2018, 2, 1, 6);
        fx->report(3, 3, 2018, 1, 1, 6);
        fx->report(4, 1, 2018, 1, 2, 6);       // a day hospital
        fx->report(5, 1, 2018, 1, 1, 6, true); // out of territory
        fx->report(6, 1, 2018, 4, 1, 6);       // after the period
        fx->stay(10, 1, {{1, 5, 1000.50}});
        fx->stay(11, 1, {{1, 3, 300.25}}, 1); // НСЗ
        fx->stay(12, 1, {{1, 9, 900}});       // МЭК
        fx->stay(20, 2, {{1, 4, 400.04}, {2, 3, 300.03}});
        fx->stay(21, 2, {{1, 1, 1}});         // its method's group ended before discharge
        fx->stay(30, 3, {{1, 2, 200}});       // a method in no group
        fx->stay(40, 4, {{1, 8, 800}});
        fx->stay(50, 5, {{1, 1, 10}});
        fx->stay(60, 6, {{1, 1, 10}});
        auto& c = fx->connection();
        c.execute("update STACION set OUT_STAC = '2018-01-20'");
        // Must follow the update of all stays, which would overwrite it. It puts stay 21 on 20
        // February, after group 3 ended on 31 January, so group 3 gets no row.
        c.execute("update STACION set OUT_STAC = '2018-02-20' where REPN = 2");
        // Sets method 101 everywhere first; the narrower updates after it then change single
        // stays. In the reverse order every stay would end in group 1.
        c.execute("update MTL set VMP_MET = 101");
        c.execute("update MTL set VMP_MET = 102 where ID_ILL in (11, 20)");
        c.execute("update MTL set VMP_MET = 103 where ID_ILL = 21");
        c.execute("update MTL set VMP_MET = 999 where ID_ILL = 30");
        c.execute("update STACION set SUM_MEK = 1 where ID_ILL = 12");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Adds no inputs of its own, so each test names its period itself. A test that checks the
    // report's messages passes out to receive them.
    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs, QString* out = nullptr)
    {
        return reporttest::RunEconomistReport(*fx, dir, 80, inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Takes payment 6 with and without the НСЗ mark. Sample 1 leaves out the МЭК stay 12, which sample
// 0 would bring in.
const QStringList kPreset = {"--from", "1", "--to", "3", "--oplat", "6", "--nsz-vmp", "1", "--sample", "1"};

TEST_F(VmpSummaryTest, TemplatePatternSheet)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("tVMP_pf.xlt")));
    ASSERT_EQ(book->sheetCount(), 1);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(5, 1), QStringLiteral("Группа ВМП"));
    EXPECT_EQ(s.valueText(5, 3), QStringLiteral("Койко-дни, факт"));
    EXPECT_EQ(s.valueText(5, 6), QStringLiteral("Случаи, факт"));
    EXPECT_EQ(s.valueText(5, 9), QStringLiteral("Стоимость, факт"));
    EXPECT_TRUE(s.isEmpty(6, 1));
}

TEST_F(VmpSummaryTest, GroupRowsOnEverySheetValuesOnTheHospitalsOwn)
{
    auto book = runReport(kPreset);
    ASSERT_TRUE(book);
    // One sheet for the whole and one for each of the three hospitals. Hospital 3 has its sheet
    // although its only stay belongs to no group.
    ASSERT_EQ(book->sheetCount(), 4);
    EXPECT_EQ(book->sheet(1).name(), QStringLiteral("Все ЛПУ"));
    EXPECT_EQ(book->sheet(2).name(), QStringLiteral("(1) ЦРБ Первая"));
    EXPECT_EQ(book->sheet(3).name(), QStringLiteral("(3) Без групп"));
    EXPECT_EQ(book->sheet(4).name(), QStringLiteral("(25) ") + kLongName.left(26));
    EXPECT_EQ(book->sheet(4).name().size(), 31);
    xlsx::Worksheet& all = book->sheet(1);
    EXPECT_EQ(all.valueText(3, 1), QStringLiteral("ПЕРИОД: январь - март 2018"));
    EXPECT_EQ(all.valueText(6, 1), "1");
    // Stays 10 and 50 give 5 + 1 days and 1000.50 + 10 in money, compared as 101050 whole kopecks
    // so that no rounding enters.
    EXPECT_EQ(all.number(6, 3), 6);
    EXPECT_EQ(all.number(6, 6), 2);  // 10 and the out-of-territory 50
    EXPECT_EQ(Kopecks(all, 6, 9), 101050);
    EXPECT_EQ(all.valueText(7, 1), "2");
    // Stay 11 has 3 days and stay 20 has 4 + 3. The two stages of 20 add days and money but make
    // one case, hence 10 days and 2 cases.
    EXPECT_EQ(all.number(7, 3), 10);
    EXPECT_EQ(all.number(7, 6), 2);
    EXPECT_EQ(Kopecks(all, 7, 9), 30025 + 70007);
    EXPECT_EQ(all.valueText(8, 1), QStringLiteral("Итого:"));
    EXPECT_EQ(all.formulaR1C1(8, 9), QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    EXPECT_EQ(Kopecks(all, 8, 9), 101050 + 100032);
    EXPECT_EQ(all.style(8, 10).borders.right.style, xlsx::LineStyle::Thin);
    // The hospital sheets repeat the group rows of the first sheet even where they have no
    // figures, so a group stands on the same row throughout the book.
    for (int w = 2; w <= 4; ++w) {
        xlsx::Worksheet& s = book->sheet(w);
        EXPECT_EQ(s.valueText(3, 1), QStringLiteral("ПЕРИОД: январь - март 2018")) << w;
        EXPECT_EQ(s.valueText(6, 1), "1") << w;
        EXPECT_EQ(s.valueText(7, 1), "2") << w;
        EXPECT_EQ(s.valueText(8, 1), QStringLiteral("Итого:")) << w;
    }
    xlsx::Worksheet& one = book->sheet(2);
    EXPECT_EQ(one.number(6, 3), 6);
    EXPECT_EQ(one.number(7, 6), 1);
    EXPECT_EQ(Kopecks(one, 7, 9), 30025);
    EXPECT_TRUE(book->sheet(3).isEmpty(6, 3)); // its method is in no group
    // The total is written over empty group rows too and comes to 0.
    EXPECT_EQ(book->sheet(3).number(8, 3), 0);
    xlsx::Worksheet& big = book->sheet(4);
    EXPECT_TRUE(big.isEmpty(6, 6));
    EXPECT_EQ(big.number(7, 6), 1);
    EXPECT_EQ(Kopecks(big, 7, 9), 70007);
    EXPECT_EQ(Kopecks(big, 8, 9), 70007);
}

TEST_F(VmpSummaryTest, ChoicesOfTheWindow)
{
    // A count of 0 for group 1 means that its row is missing, not that it shows a zero.
    struct Case {
        QStringList inputs;
        int sheets;
        int group1Cases; // on "Все ЛПУ"
        int group2Cases;
    };
    // Group 1 starts from stays 10 and 50: residence 1 drops 50 and leaves 1, sample 0 adds 12 and
    // makes 3. Under НСЗ alone only stay 11 is left, so the book has the common sheet and hospital
    // 1's.
    const Case cases[] = {
        {{"--oplat", "6", "--sample", "1"}, 4, 2, 1},                       // НСЗ case 11 out
        {{"--nsz-vmp", "1", "--sample", "1"}, 2, 0, 1},                      // only 11
        {{"--oplat", "6", "--nsz-vmp", "1", "--sample", "0"}, 4, 3, 2},      // МЭК case 12 in
        {{"--oplat", "6", "--nsz-vmp", "1", "--sample", "1", "--residence", "1"}, 4, 1, 2},   // local only
        {{"--oplat", "6", "--nsz-vmp", "1", "--sample", "1", "--lpus", "25"}, 2, 0, 1},       // marked hospital only
    };
    for (const Case& c : cases) {
        auto book = runReport(QStringList{"--from", "1", "--to", "3"} + c.inputs);
        ASSERT_TRUE(book);
        const std::string what = c.inputs.join(' ').toStdString();
        EXPECT_EQ(book->sheetCount(), c.sheets) << what;
        xlsx::Worksheet& s = book->sheet(1);
        // Groups without cases get no row, so group 2 moves up to row 6 when group 1 is absent.
        // Here 0 marks a missing row and is never used as a row number.
        const int g1 = s.valueText(6, 1) == QLatin1String("1") ? 6 : 0;
        const int g2 = g1 ? 7 : 6;
        if (c.group1Cases)
            EXPECT_EQ(s.number(g1, 6), c.group1Cases) << what;
        else
            EXPECT_EQ(g1, 0) << what;
        EXPECT_EQ(s.valueText(g2, 1), "2") << what;
        EXPECT_EQ(s.number(g2, 6), c.group2Cases) << what;
    }
}

TEST_F(VmpSummaryTest, NoPaymentBoxGivesTheTotalRowAloneAndOneMonthIsNamedOnce)
{
    QString out;
    // February does hold stays 20 and 21, so the empty result comes from the missing payment
    // choice and not from the month.
    auto book = runReport({"--from", "2", "--to", "2", "--sample", "1"}, &out);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 1);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), QStringLiteral("ПЕРИОД: февраль 2018"));
    EXPECT_EQ(s.valueText(6, 1), QStringLiteral("Итого:"));
    // With no group rows above it, the total has nothing to sum and must stay without a formula.
    EXPECT_FALSE(s.hasFormula(6, 3));
    EXPECT_TRUE(out.contains(QStringLiteral("нет принятых случаев ВМП"))) << out.toStdString();
}

// Neither residence box: no case is found, whatever else is chosen.
TEST_F(VmpSummaryTest, NeitherResidenceFindsNoCase)
{
    QString out;
    // The other inputs are as wide as they go, sample 0 included; the same choice without the
    // residence gives four sheets in the test above. The empty book is thus due to residence
    // alone.
    auto book = runReport({"--from", "1", "--to", "3", "--oplat", "6", "--nsz-vmp", "1", "--sample", "0", "--residence", "3"},
                          &out);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 1);
    EXPECT_EQ(book->sheet(1).valueText(6, 1), QStringLiteral("Итого:"));
    EXPECT_TRUE(out.contains(QStringLiteral("нет принятых случаев ВМП"))) << out.toStdString();
}

} // namespace
