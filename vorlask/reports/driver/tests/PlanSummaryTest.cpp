// "Общий свод по ИСПОЛНЕНИЮ ПЛАНА" (type 78) through the driver on the report schema.

#include "EconomistReportRun.h"
#include "PlanSummaryJob.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

// Checks the summary that sets plan against fact with one row per hospital of a fixed list, in
// rows 11 to 68, and a total in row 69. The suite shares one database, filled once, and runReport
// always asks for January to March, so each test differs in the sample, payment and sanction boxes
// it passes. One test alters the shared data and puts it back, since the others rely on the
// original sums. The IVF test builds a 2014 database of its own, and the last test pins the
// hospital list that fixes the row numbers.
class PlanSummaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PLANINDEX", "PLAN2MONTH"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Без плана"}, {55, "Больница 55"}, {69, "Последняя"}});
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ"},
                 {{1, 1, 1, 1, 1, 0}, {2, 1, 1, 2, 1, 0}, {3, 55, 1, 1, 1, 0}, {4, 1, 6, 1, 1, 0}});
        QList<QVariantList> months;
        // Month 4 is planned as well but lies outside the runs, so hospital 1 must show 3 x 100 =
        // 300 days and not 400.
        for (int m = 1; m <= 4; ++m) {
            months << QVariantList{1, m, 100, 0, 0, 0, 10, 0, 0, 0, 1000.50, 0, 0, 0};
            months << QVariantList{2, m, 0, 40, 0, 0, 0, 4, 0, 0, 0, 400, 0, 0};
        }
        // Hospital 55 is planned at level G where hospital 1 uses R and S. The summary has no
        // columns by level, so its 500 must reach the same money column as the R sums.
        months << QVariantList{3, 3, 0, 0, 50, 0, 0, 0, 5, 0, 0, 0, 500, 0};
        months << QVariantList{4, 1, 70, 0, 0, 0, 7, 0, 0, 0, 7000, 0, 0, 0};
        fx->rows("PLAN2MONTH",
                 {"PLAN_IDX", "N_MONTH", "RY_M", "SY_M", "GY_M", "KY_M", "PGR_M", "PGS_M", "PGG_M", "PGK_M", "SUM_R",
                  "SUM_S", "SUM_G", "SUM_K"},
                 months);
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 2, 2);
        fx->report(3, 55, 2018, 3);
        fx->report(4, 1, 2018, 4);       // after the period
        fx->report(5, 1, 2018, 1, 1, 6); // ВМП
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 200}});
        // Cases 11, 12 and 13 differ from case 10 in one trait each. Which of them is counted
        // tells which filter was applied: 11 needs the НСЗ box, 12 drops out of sample 1 and 13
        // out of sample 0.
        fx->stay(11, 1, {{1, 4, 400}}, 1); // НСЗ
        fx->stay(12, 1, {{1, 2, 100}});    // МЭК
        fx->stay(13, 1, {{1, 1, 30}});     // a repeated stay (PR_NOV)
        fx->stay(20, 2, {{1, 6, 600}});
        fx->stay(30, 3, {{1, 10, 1000}});
        fx->stay(40, 4, {{1, 50, 5000}});
        fx->stay(50, 5, {{1, 7, 700}});
        auto& c = fx->connection();
        // Takes 100 off the money of case 10, so its 1200.50 counts as 1100.50.
        c.execute("update MTL set ONECH_COST = 100 where ID = 1002");
        c.execute("update STACION set SUM_MEE = 50.25, SUM_EKMP = 10 where ID_ILL = 10");
        c.execute("update STACION set SUM_MEK = 5 where ID_ILL = 12");
        c.execute("update STACION set PR_NOV = 1 where ID_ILL = 13");
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs)
    {
        return reporttest::RunEconomistReport(*fx, dir, 78, QStringList{"--from", "1", "--to", "3"} + inputs);
    }

    // Shared by the tests of the suite, so a test that updates the data must restore it before it
    // ends.
    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(PlanSummaryTest, TemplateHoldsTheRowsAndColumnsTheReportFills)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t42F.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(7, 12), QStringLiteral("Круглосуточный стационар"));
    EXPECT_EQ(s.valueText(7, 21), QStringLiteral("Дневные стационары"));
    EXPECT_EQ(s.valueText(10, 19), QStringLiteral("по случаям"));
    EXPECT_EQ(s.valueText(10, 29), QStringLiteral("по сумме"));
    // Row 68 closes the list of hospitals and row 69 is the bold total. If the list grew, these
    // rows and the range summed in the total would have to move together.
    EXPECT_EQ(s.style(68, 29).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.style(69, 2).font.bold);
}

TEST_F(PlanSummaryTest, PlanAgainstFactPerHospitalOfTheList)
{
    auto book = runReport({"--oplat", "1", "--sample", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(4, 2), QStringLiteral("за период январь - март 2018 (с учётом МЭК)"));
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("Виды оплат: ОМС(в т.ч. НСЗ)"));
    // Hospital 1 on row 11: plan of three months, the money a whole number.
    EXPECT_EQ(s.number(11, 1), 1);
    EXPECT_EQ(s.valueText(11, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(11, 12), 300);
    EXPECT_EQ(s.number(11, 13), 30);
    EXPECT_EQ(s.number(11, 14), 3002); // 3001.50
    EXPECT_EQ(s.number(11, 21), 120);
    EXPECT_EQ(s.number(11, 22), 12);
    EXPECT_EQ(s.number(11, 23), 1200);
    // Facts: cases 10 and 13 (11 is НСЗ, 12 has a МЭК sanction); money less one-channel.
    EXPECT_EQ(s.number(11, 15), 9);
    EXPECT_EQ(s.number(11, 16), 2);
    EXPECT_EQ(s.number(11, 17), 0);
    // 1100.50 of case 10 and 30 of case 13. The sum is compared in whole kopecks to keep
    // floating-point error out of the check.
    EXPECT_EQ(Kopecks(s, 11, 18), 113050);
    EXPECT_EQ(s.number(11, 24), 6);
    EXPECT_EQ(s.number(11, 25), 1);
    EXPECT_EQ(s.number(11, 26), 0);
    EXPECT_EQ(Kopecks(s, 11, 27), 60000);
    // A share and not a percentage: column 19 divides the cases in 16 by the planned ones in 13,
    // and a zero plan gives a text instead of a division error. The day hospitals are measured by
    // bed-days, 6 of 120, where the round-the-clock ones use cases.
    EXPECT_EQ(s.formulaR1C1(11, 19), QStringLiteral("=IF(RC[-6]=0,\"нет плана\",RC[-3]/RC[-6])"));
    EXPECT_NEAR(s.number(11, 19), 2.0 / 30, 1e-12);
    EXPECT_NEAR(s.number(11, 20), 1130.50 / 3002, 1e-12);
    EXPECT_NEAR(s.number(11, 28), 6.0 / 120, 1e-12);
    EXPECT_NEAR(s.number(11, 29), 600.0 / 1200, 1e-12);
    // Hospital 2 has facts of nothing and no plan; hospital 3 is not in the list of hospitals.
    EXPECT_EQ(s.valueText(12, 19), QStringLiteral("нет плана"));
    EXPECT_EQ(s.valueText(12, 29), QStringLiteral("нет плана"));
    // A hospital of the list that the database doesn't know keeps its row and ordinal, with an
    // empty name and zero facts. Skipping it would shift every hospital below.
    EXPECT_EQ(s.number(13, 1), 3);
    EXPECT_TRUE(s.isEmpty(13, 2));
    EXPECT_EQ(s.valueText(13, 15), "0");
    // Hospital 55 is the 31st of the list, hospital 69 the last.
    EXPECT_EQ(s.valueText(41, 2), QStringLiteral("Больница 55"));
    EXPECT_EQ(s.number(41, 15), 10);
    EXPECT_EQ(s.number(41, 14), 500);
    EXPECT_EQ(s.valueText(68, 2), QStringLiteral("Последняя"));
    EXPECT_EQ(s.number(68, 1), 58);
    // The total row.
    EXPECT_EQ(s.formulaR1C1(69, 15), QStringLiteral("=SUM(R[-58]C:R[-1]C)"));
    EXPECT_EQ(s.number(69, 15), 19);
    EXPECT_EQ(Kopecks(s, 69, 18), 213050);
    EXPECT_EQ(s.number(69, 14), 3502);
    EXPECT_NEAR(s.number(69, 20), 2130.50 / 3502, 1e-12);
}

TEST_F(PlanSummaryTest, SanctionsOfACaseOfSeveralStagesAreTakenOnce)
{
    // Case 10 has two stages; a case with only one of the two sums keeps it as well.
    struct Case {
        const char* mee;
        const char* ekmp;
        qint64 kopecks;
    };
    auto& c = fx->connection();
    // Puts the sums back in its destructor, which also runs when a failed ASSERT leaves the test
    // early; otherwise the tests that follow would read altered sanctions.
    struct Restore {
        db::Connection& c;
        ~Restore() { c.execute("update STACION set SUM_MEE = 50.25, SUM_EKMP = 10 where ID_ILL = 10"); }
    } restore{c};
    // With both sums the result is 113050 - 6025 = 107025 kopecks; taking them once per stage
    // would give 101000. In the null row the other sum must survive: in SQL null + 10 is null, and
    // the deduction of 10 would be lost.
    for (const Case& k : {Case{"50.25", "10", 113050 - 5025 - 1000}, Case{"null", "10", 113050 - 1000},
                          Case{"50.25", "0", 113050 - 5025}}) {
        c.execute(QStringLiteral("update STACION set SUM_MEE = %1, SUM_EKMP = %2 where ID_ILL = 10")
                      .arg(QLatin1String(k.mee), QLatin1String(k.ekmp)));
        auto book = runReport({"--oplat", "1", "--sample", "1", "--mee", "1", "--ekmp", "1"});
        ASSERT_TRUE(book);
        xlsx::Worksheet& s = book->sheet(1);
        EXPECT_EQ(s.valueText(4, 2), QStringLiteral("за период январь - март 2018 (с учётом МЭК,МЭЭ,ЭКМП)"));
        EXPECT_EQ(Kopecks(s, 11, 18), k.kopecks) << k.mee << " " << k.ekmp;
    }
}

TEST_F(PlanSummaryTest, SampleAndPaymentBoxes)
{
    struct Case {
        QStringList inputs;
        const char* b4;
        const char* b5;
        int cases;    // hospital 1, round-the-clock
        int vmpCases;
        int planKd;
    };
    // Hospital 1's cases explain the counts. The НСЗ box gives 10, 11 and 13; sample 0 gives 10
    // and 12; payments 1, 6 and 7 give 10, 13 and 50, where case 50 is also counted in the ВМП
    // column and brings 70 planned days to the 300. No payment box leaves zeros, not an error.
    const Case cases[] = {
        {{"--nsz-oms", "1", "--sample", "1"}, "за период январь - март 2018 (с учётом МЭК)", "Виды оплат: НСЗ(ОМС)", 3, 0,
         300},
        {{"--oplat", "1", "--sample", "0", "--mee", "1"}, "за период январь - март 2018 (без повторных; с учётом МЭЭ)",
         "Виды оплат: ОМС(в т.ч. НСЗ)", 2, 0, 300},
        {{"--oplat", "1,6,7", "--sample", "1"}, "за период январь - март 2018 (с учётом МЭК)",
         "Виды оплат: ОМС(в т.ч. НСЗ), ВМП, Реабилитация", 3, 1, 370},
        {{"--sample", "1"}, "за период январь - март 2018 (с учётом МЭК)", "Виды оплат: ", 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto book = runReport(c.inputs);
        ASSERT_TRUE(book);
        xlsx::Worksheet& s = book->sheet(1);
        const std::string what = c.inputs.join(' ').toStdString();
        EXPECT_EQ(s.valueText(4, 2), QString::fromUtf8(c.b4)) << what;
        EXPECT_EQ(s.valueText(5, 2), QString::fromUtf8(c.b5)) << what;
        EXPECT_EQ(s.number(11, 16), c.cases) << what;
        EXPECT_EQ(s.number(11, 17), c.vmpCases) << what;
        EXPECT_EQ(s.number(11, 12), c.planKd) << what;
    }
}

// In a database of 2014 column Z counts the IVF treatments of the day hospitals: a later stage
// of the same patient's service continues the row before it, also across hospitals.
TEST(PlanSummaryIvf, TreatmentsOfSeveralStagesCountOnce)
{
    auto fx = ReportFixture::create();
    fx->clear({"LPU", "LST_USL"});
    fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Вторая"}});
    // The list decides which stages exist: 1 and 2 for A11.20, none for A11.30. A treatment
    // matches by service and stage together, so stage 3 of case 14 finds nothing and isn't
    // counted.
    fx->rows("LST_USL", {"KOD", "NAME", "STAGE"}, {{"A11.20", "ЭКО", 1}, {"A11.20", "ЭКО", 2}, {"A11.30", "Криоперенос", QVariant()}});
    fx->report(1, 1, 2014, 1, 2);
    fx->report(2, 1, 2014, 2, 2);
    fx->report(3, 2, 2014, 3, 2);
    fx->report(4, 1, 2014, 1, 1); // round-the-clock
    // Case 10 goes into the January report and the others into February's, so the two stages of
    // one patient lie in different reports.
    for (int id : {10, 11, 12, 13, 14})
        fx->stay(id, id == 10 ? 1 : 2, {{1, 1, 10}});
    fx->stay(15, 4, {{1, 1, 10}});
    fx->stay(20, 3, {{1, 1, 10}});
    fx->stay(21, 3, {{1, 1, 10}});
    auto& c = fx->connection();
    // First name, father's name and birth date are the same for everyone, which leaves the surname
    // alone to tell the patients apart.
    c.execute("update STACION set NAME = 'Анна', FATHER = 'Петровна', DR = '1990-01-01'");
    c.execute("update STACION set FAMILY = 'Иванова' where ID_ILL in (10, 11, 15)");
    c.execute("update STACION set FAMILY = 'Петрова' where ID_ILL in (12, 20)");
    c.execute("update STACION set FAMILY = 'Андреева' where ID_ILL = 13");
    c.execute("update STACION set FAMILY = 'Сидорова' where ID_ILL = 14");
    c.execute("update STACION set FAMILY = 'Яковлева' where ID_ILL = 21");
    // Case 15 repeats the service, stage and date of case 10 for the same patient, but in a
    // round-the-clock report, so it must not add to the day hospitals' column. Case 20 is the
    // second stage of case 12 in another hospital.
    fx->rows("MTLUSL", {"ID_ILL", "REPN", "NOM_MTL", "DOKAZ", "USLUG", "KOLVO", "STAGE"},
             {{10, 1, 1, QDate(2014, 1, 10), "A11.20", 1, 1},
              {11, 2, 1, QDate(2014, 2, 10), "A11.20", 1, 2},
              {12, 2, 1, QDate(2014, 2, 11), "A11.20", 1, 1},
              {13, 2, 1, QDate(2014, 2, 12), "A11.30", 1, QVariant()},
              {14, 2, 1, QDate(2014, 2, 13), "A11.20", 1, 3}, // no such stage in the list
              {15, 4, 1, QDate(2014, 1, 10), "A11.20", 1, 1},
              {20, 3, 1, QDate(2014, 3, 10), "A11.20", 1, 2},
              {21, 3, 1, QDate(2014, 3, 11), "A11.20", 1, 1}});
    zared::testing::TempDir dir;
    // The year passed last has to match that of the reports above.
    auto book = reporttest::RunEconomistReport(*fx, dir, 78, {"--from", "1", "--to", "3", "--oplat", "1"}, nullptr, 2014);
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.number(11, 26), 3); // Андреева, Иванова (two stages), Петрова
    // Петрова is counted where her first stage was done, in hospital 1. Counting per hospital
    // would give 2 here and 5 in the total.
    EXPECT_EQ(s.number(12, 26), 1); // Петрова's second stage continues; Яковлева
    EXPECT_EQ(s.number(69, 26), 4);
}

TEST(PlanSummaryHospitals, FiftyEightInTheirOrder)
{
    const QList<int>& l = PlanSummaryHospitals();
    // The place in this list fixes a hospital's row, index 30 being row 41, and the total sums
    // exactly 58 rows. The set at the end proves that no hospital is listed twice, which would
    // count its figures double.
    ASSERT_EQ(l.size(), 58);
    EXPECT_EQ(l[29], 30);
    EXPECT_EQ(l[30], 55);
    EXPECT_EQ(l[57], 69);
    EXPECT_EQ(QSet<int>(l.begin(), l.end()).size(), 58);
}

} // namespace
