// "Объёмы и затраты" (types 24 and 50) through the driver on the report schema, figures read
// back from the saved workbook.

#include "EconomistReportRun.h"
#include "VolumesCostsJob.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

class VolumesCostsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "STAGE_KSG", "SPR_KSG_GROUP"});
        // Ordinal numbers 1, 2 and 4: row 11 has no hospital. Hospital 5 has no number.
        fx->rows("LPU", {"ID", "NAME", "NPP"},
                 {{1, "ЦРБ Первая", 1}, {2, "Больница иногородних", 2}, {4, "Больница Четвёртая", 4},
                  {5, "Без номера", QVariant()}, {6, "Без отчетов", 3}});
        // Service A16.2 makes a stay the second stage of a staged treatment, A16.1 the first.
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
                 {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 2, QDate(2018, 1, 1)}});
        fx->rows("SPR_KSG_GROUP", {"KSG_ID", "USLUG", "TS", "DBEG"},
                 {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 1, QDate(2018, 1, 1)}});

        fx->report(1, 1, 2018, 1);                       // local, ОМС
        fx->report(2, 1, 2018, 2, 1, 1, true);           // out of territory
        fx->report(3, 2, 2018, 1, 1, 1, true);           // hospital 2: only out of territory
        fx->report(4, 4, 2018, 3);                       // hospital 4: local, all of 2779
        fx->report(5, 1, 2018, 1, 1, 6);                 // ВМП
        fx->report(6, 1, 2018, 4);                       // after the period
        fx->report(7, 1, 2018, 1, 2);                    // a day hospital
        fx->report(8, 1, 2018, 1, 4, 1);                 // a day hospital at a hospital
        fx->report(9, 1, 2018, 1, 1, 7);                 // rehabilitation
        fx->report(10, 1, 2018, 2, 1, 1, false, false);  // not accepted
        fx->report(11, 5, 2018, 6, 1, 1, true);          // the hospital without a number
        fx->report(12, 1, 2018, 6, 1, 1, true);
        fx->stay(10, 1, {{1, 5, 1000.50}});
        fx->stay(11, 1, {{1, 3, 400.25}});
        fx->stay(12, 1, {{1, 2, 200}});        // a local patient of another insurer
        fx->stay(13, 1, {{1, 4, 300}}, 1);     // НСЗ
        fx->stay(14, 1, {{1, 1, 50}});         // МЭК
        fx->stay(15, 1, {{1, 6, 600}});        // second stage of a staged treatment
        fx->stay(16, 1, {{1, 2, 250}});        // its first stage
        fx->stay(20, 2, {{1, 10, 1000.33}});
        fx->stay(30, 3, {{1, 4, 300.03}, {2, 3, 400.04}});
        fx->stay(40, 4, {{1, 8, 800.08}});
        fx->stay(50, 5, {{1, 9, 5000}}, 1);    // НСЗ of ВМП
        fx->stay(51, 5, {{1, 1, 1}});          // ВМП
        fx->stay(60, 6, {{1, 50, 5000}});
        fx->stay(70, 7, {{1, 12, 120}});
        fx->stay(75, 8, {{1, 11, 110}});
        fx->stay(80, 9, {{1, 1, 10}});
        fx->stay(90, 10, {{1, 99, 9900}});
        fx->stay(110, 11, {{1, 3, 33.33}});
        fx->stay(120, 12, {{1, 1, 11.11}});
        auto& c = fx->connection();
        c.execute("update STACION set POLIS = '2778', OUT_STAC = '2018-01-20'");
        c.execute("update STACION set POLIS = '2779' where ID_ILL in (11, 40)");
        c.execute("update STACION set POLIS = '9999' where ID_ILL = 12");
        c.execute("update STACION set POL_OBL = '77', POLIS = null where ID_ILL in (20, 30)");
        c.execute("update STACION set SUM_MEK = 10 where ID_ILL = 14");
        c.execute("update MTL set ONECH_COST = 100.10 where ID_ILL = 11");
        c.execute("update MTL set MOD_FFOMS_COST = 100.01 where ID_ILL = 40");
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{15, 1, 1, "A16.2", QDate(2018, 1, 10)}, {16, 1, 1, "A16.1", QDate(2018, 1, 5)}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(int type, const QStringList& inputs, QString* outText = nullptr)
    {
        return reporttest::RunEconomistReport(*fx, dir, type, inputs, outText);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

const QStringList kQuarterOms = {"--from", "1", "--to", "3", "--ts", "1", "--oplat", "1"};

TEST_F(VolumesCostsTest, TemplateHoldsTheFormAndTheTwoSheetsThatGo)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t39_0315.xlt")));
    ASSERT_EQ(book->sheetCount(), 3);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(7, 1), QStringLiteral("№ п/п"));
    EXPECT_EQ(s.valueText(7, 3), QStringLiteral("Койко-дней к оплате"));
    EXPECT_EQ(s.mergeArea(7, 3), xlsx::RangeRect(7, 3, 7, 5));
    EXPECT_EQ(s.mergeArea(7, 15), xlsx::RangeRect(7, 15, 7, 17));
    EXPECT_EQ(s.valueText(8, 17), QStringLiteral("всего"));
    EXPECT_EQ(s.style(9, 9).numberFormat, QStringLiteral("#,##0.00"));
}

TEST_F(VolumesCostsTest, SixSheetsSplitLocalAndOutOfTerritoryExactly)
{
    auto book = runReport(24, kQuarterOms);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 6);
    const QStringList names = {"Все", "Местные", "Все(МЭК)", "Местные(МЭК)", "Предъявлено (Все)", "Предъявлено (Мест.)"};
    for (int w = 1; w <= 6; ++w) {
        EXPECT_EQ(book->sheet(w).name(), names[w - 1]);
        EXPECT_EQ(book->sheet(w).valueText(4, 1), QStringLiteral("Период: январь - март 2018"));
        EXPECT_EQ(book->sheet(w).valueText(5, 1), QStringLiteral("Тип стационара: круглосуточный стационар (СМП)"));
        EXPECT_EQ(book->sheet(w).valueText(7, 3), QStringLiteral("Койко-дней к оплате"));
    }
    xlsx::Worksheet& s = book->sheet(QStringLiteral("Все"));
    // Hospital 1 (row 9): local 10, 11, 12, 16 and the staged 15; out of territory 20. НСЗ 13
    // and МЭК 14 are not on this sheet; the second stage 15 adds days and money, not a case.
    EXPECT_EQ(s.valueText(9, 1), "1");
    EXPECT_EQ(s.valueText(9, 2), QStringLiteral("ЦРБ Первая"));
    const int kd[] = {18, 10, 28}, cnt[] = {4, 1, 5};
    const qint64 terPr[] = {245075, 100033, 345108}, without[] = {235065, 100033, 335098}, onech[] = {10010, 0, 10010};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.number(9, 3 + k), kd[k]) << k;
        EXPECT_EQ(s.number(9, 6 + k), cnt[k]) << k;
        EXPECT_EQ(Kopecks(s, 9, 9 + k), terPr[k]) << k;
        EXPECT_EQ(Kopecks(s, 9, 12 + k), without[k]) << k;
        EXPECT_EQ(Kopecks(s, 9, 15 + k), onech[k]) << k;
    }
    // Hospital 2 (row 10) has only out-of-territory patients: its firsts read 0, its seconds its totals.
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("Больница иногородних"));
    EXPECT_EQ(s.valueText(10, 3), "0");
    EXPECT_EQ(s.number(10, 4), 7);
    EXPECT_EQ(s.number(10, 5), 7);
    EXPECT_EQ(s.number(10, 7), 1); // one case of two stages
    EXPECT_EQ(s.valueText(10, 12), "0");
    EXPECT_EQ(Kopecks(s, 10, 13), 70007);
    // Ordinal 3 belongs to a hospital without cases: row 11 is hidden; hospital 4 on row 12.
    EXPECT_TRUE(s.rowHidden(11));
    EXPECT_FALSE(s.rowHidden(10));
    EXPECT_TRUE(s.isEmpty(11, 2));
    EXPECT_EQ(s.valueText(12, 2), QStringLiteral("Больница Четвёртая"));
    EXPECT_EQ(Kopecks(s, 12, 9), 70007); // 800.08 less 100.01 of modernisation
    EXPECT_EQ(Kopecks(s, 12, 10), 0);
    // The total row below the last hospital, formulas over rows 9 to 12.
    EXPECT_EQ(s.valueText(13, 2), QStringLiteral("Всего:"));
    EXPECT_EQ(s.formulaR1C1(13, 3), QStringLiteral("=SUM(R[-4]C:R[-1]C)"));
    EXPECT_EQ(s.formulaR1C1(13, 17), QStringLiteral("=SUM(R[-4]C:R[-1]C)"));
    EXPECT_EQ(s.number(13, 5), 28 + 7 + 8);
    EXPECT_EQ(s.number(13, 8), 5 + 1 + 1);
    EXPECT_EQ(Kopecks(s, 13, 9), 245075 + 70007);
    EXPECT_EQ(Kopecks(s, 13, 10), 100033 + 70007);
    EXPECT_EQ(Kopecks(s, 13, 11), 345108 + 70007 + 70007);
    EXPECT_TRUE(s.style(13, 1).font.bold);
    EXPECT_EQ(s.style(13, 17).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(14, 2));
}

TEST_F(VolumesCostsTest, LocalSheetsSplitByTheTwoInsurers)
{
    auto book = runReport(24, kQuarterOms);
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(QStringLiteral("Местные"));
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(s.valueText(8, 3 * g + 3), QStringLiteral("Заречье-Мед"));
        EXPECT_EQ(s.valueText(8, 3 * g + 4), QStringLiteral("Здоровье"));
        EXPECT_EQ(s.valueText(8, 3 * g + 5), QStringLiteral("всего"));
    }
    // Hospital 1: 2778 has 10, 15 and 16, 2779 has 11; the local total holds 12 of 9999 too.
    EXPECT_EQ(s.number(9, 3), 13);
    EXPECT_EQ(s.number(9, 4), 3);
    EXPECT_EQ(s.number(9, 5), 18);
    EXPECT_EQ(s.number(9, 6), 2);
    EXPECT_EQ(s.number(9, 7), 1);
    EXPECT_EQ(s.number(9, 8), 4);
    EXPECT_EQ(Kopecks(s, 9, 9), 185050);
    EXPECT_EQ(Kopecks(s, 9, 10), 40025);
    EXPECT_EQ(Kopecks(s, 9, 11), 245075);
    EXPECT_EQ(Kopecks(s, 9, 16), 10010);
    // Hospital 2 has no local patient: its row stays hidden with row 11.
    EXPECT_TRUE(s.rowHidden(10));
    EXPECT_TRUE(s.rowHidden(11));
    // Hospital 4: all of 2779, the first columns read 0.
    EXPECT_EQ(s.valueText(12, 3), "0");
    EXPECT_EQ(s.number(12, 4), 8);
    EXPECT_EQ(Kopecks(s, 12, 9), 0);
    EXPECT_EQ(Kopecks(s, 12, 10), 70007);
    EXPECT_EQ(s.valueText(13, 2), QStringLiteral("Всего:"));
    EXPECT_EQ(Kopecks(s, 13, 11), 245075 + 70007);
}

TEST_F(VolumesCostsTest, MekSheetsHoldTheSanctionedCasesAndPresentedSheetsAll)
{
    auto book = runReport(24, kQuarterOms);
    ASSERT_TRUE(book);
    xlsx::Worksheet& mek = book->sheet(QStringLiteral("Все(МЭК)"));
    EXPECT_EQ(mek.number(9, 3), 1);
    EXPECT_EQ(mek.number(9, 5), 1);
    EXPECT_EQ(Kopecks(mek, 9, 11), 5000);
    EXPECT_EQ(mek.valueText(10, 2), QStringLiteral("Всего:")); // only hospital 1
    EXPECT_EQ(mek.formulaR1C1(10, 5), QStringLiteral("=SUM(R[-1]C:R[-1]C)"));
    xlsx::Worksheet& all = book->sheet(QStringLiteral("Предъявлено (Все)"));
    EXPECT_EQ(all.number(9, 5), 29);
    EXPECT_EQ(all.number(9, 8), 6);
    EXPECT_EQ(Kopecks(all, 9, 11), 350108);
    EXPECT_EQ(Kopecks(book->sheet(QStringLiteral("Предъявлено (Мест.)")), 13, 11), 250075 + 70007);
}

TEST_F(VolumesCostsTest, PaymentBoxesChooseTheCasesAndTheTitle)
{
    struct Case {
        QStringList boxes;
        int kd; // hospital 1, all presented, total bed days
        const char* suffix;
    };
    const Case cases[] = {
        {{"--oplat", "1"}, 29, " (СМП)"},
        {{"--nsz-oms", "1"}, 4, " (НСЗ)"},
        {{"--oplat", "1", "--nsz-oms", "1"}, 33, " (НСЗ+СМП)"},
        {{"--nsz-vmp", "1"}, 9, " )"},
        {{"--oplat", "6"}, 1, " (ВМП)"},
        {{"--oplat", "6", "--nsz-vmp", "1"}, 10, " (ВМП)"},
        {{"--oplat", "7"}, 1, " (МР)"},
        {{"--oplat", "1,6,7", "--nsz-oms", "1", "--nsz-vmp", "1"}, 33 + 10 + 1, " (НСЗ+СМП+ВМП+МР)"},
    };
    for (const Case& c : cases) {
        auto book = runReport(24, QStringList{"--from", "1", "--to", "3", "--ts", "1"} + c.boxes);
        ASSERT_TRUE(book) << c.boxes.join(' ').toStdString();
        xlsx::Worksheet& s = book->sheet(5);
        EXPECT_EQ(s.number(9, 5), c.kd) << c.boxes.join(' ').toStdString();
        EXPECT_EQ(s.valueText(5, 1), QStringLiteral("Тип стационара: круглосуточный стационар") + QString::fromUtf8(c.suffix))
            << c.boxes.join(' ').toStdString();
    }
}

TEST_F(VolumesCostsTest, DayHospitalsTogetherForType50)
{
    auto book = runReport(50, {"--from", "1", "--to", "3", "--ts", "2", "--oplat", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(5, 1), QStringLiteral("По стационарно-замещающей терапии (СМП)"));
    EXPECT_EQ(s.valueText(7, 3), QStringLiteral("Пациенто-дней к оплате"));
    EXPECT_EQ(s.number(9, 3), 12 + 11); // the day hospitals of both kinds
    EXPECT_EQ(Kopecks(s, 9, 11), 23000);
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("Всего:"));
    // Type 24 takes only the chosen type of stay.
    auto one = runReport(24, {"--from", "1", "--to", "3", "--ts", "4", "--oplat", "1"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->sheet(1).number(9, 3), 11);
    EXPECT_EQ(one->sheet(1).valueText(5, 1), QStringLiteral("Тип стационара: стационар при стационаре (СМП)"));
}

TEST_F(VolumesCostsTest, HospitalWithoutOrdinalGoesBelowAndIsNamed)
{
    QString out;
    auto book = runReport(24, {"--from", "6", "--to", "6", "--ts", "1", "--oplat", "1"}, &out);
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(9, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("Без номера"));
    EXPECT_TRUE(s.isEmpty(10, 1));
    EXPECT_FALSE(s.rowHidden(10));
    EXPECT_EQ(Kopecks(s, 11, 10), 4444);
    EXPECT_TRUE(out.contains(QStringLiteral("(5) Без номера"))) << out.toStdString();
    // Said in the words of the form and of who can mend it, not by the column that holds the number.
    EXPECT_FALSE(out.contains(QStringLiteral("NPP"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("номер строки"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("администратора базы данных"))) << out.toStdString();
    // The local sheets have nothing: no total row that sums itself.
    EXPECT_TRUE(book->sheet(2).isEmpty(9, 2));
    EXPECT_FALSE(book->sheet(2).hasFormula(9, 3));
}

TEST_F(VolumesCostsTest, NothingInThePeriodIsSaid)
{
    QString out;
    auto book = runReport(24, {"--from", "11", "--to", "12", "--ts", "1", "--oplat", "1"}, &out);
    ASSERT_TRUE(book);
    EXPECT_TRUE(out.contains(QStringLiteral("нет принятых отчетов"))) << out.toStdString();
    EXPECT_FALSE(book->sheet(1).hasFormula(9, 3));
}

// A case counts once in a hospital's part when one of its stages there is not a later stage of
// a staged treatment, whatever its other stages are; a case whose stages belong to reports of two
// hospitals counts for each by its stages there.
TEST(VolumesCostsStages, ACaseCountsWhereOneOfItsStagesCounts)
{
    auto fx = ReportFixture::create();
    fx->clear({"LPU", "STAGE_KSG", "SPR_KSG_GROUP"});
    fx->rows("LPU", {"ID", "NAME", "NPP"}, {{1, "Первая", 1}, {4, "Четвёртая", 2}});
    fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
             {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 2, QDate(2018, 1, 1)}});
    fx->rows("SPR_KSG_GROUP", {"KSG_ID", "USLUG", "TS", "DBEG"},
             {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 1, QDate(2018, 1, 1)}});
    fx->report(1, 1, 2018, 1);
    fx->report(2, 4, 2018, 1);
    // case: its stages' operations (stage number, service)
    struct Case {
        int idIll;
        QList<std::pair<int, const char*>> operations;
    };
    const Case cases[] = {
        {10, {{1, "A16.2"}}},                // a later stage, then a stage of its own: counted
        {11, {{1, "A16.2"}, {2, "A16.2"}}},  // later stages alone: not counted
        {12, {{1, "A16.2"}}},                // its second stage in hospital 4's report
        {13, {{1, "A16.2"}, {1, "A16.1"}}},  // a first stage by its smallest: counted
        {14, {}},                            // no operation: counted
    };
    QList<QVariantList> operations;
    for (const Case& c : cases) {
        fx->stay(c.idIll, 1, {{1, 1, 100}, {2, 2, 200}});
        for (const auto& [stage, service] : c.operations)
            operations << QVariantList{c.idIll, 1, stage, service, QDate(2018, 1, 10)};
    }
    fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"}, operations);
    auto& db = fx->connection();
    db.execute("update STACION set POLIS = '2778', OUT_STAC = '2018-01-20'");
    db.execute("update MTL set REPN = 2 where ID_ILL = 12 and NOM_MTL = 2");

    zared::testing::TempDir dir;
    auto book = reporttest::RunEconomistReport(*fx, dir, 24, kQuarterOms);
    ASSERT_TRUE(book);
    for (const char* sheet : {"Все", "Местные", "Предъявлено (Все)"}) {
        const xlsx::Worksheet& s = book->sheet(QString::fromUtf8(sheet));
        EXPECT_EQ(s.number(9, 5), 13) << sheet;  // every stage's days but 12's second
        EXPECT_EQ(s.number(9, 8), 3) << sheet;   // 10, 13, 14
        EXPECT_EQ(s.number(10, 5), 2) << sheet;
        EXPECT_EQ(s.number(10, 8), 1) << sheet;  // 12
        EXPECT_EQ(s.number(11, 8), 4) << sheet;  // the total: 12 in hospital 4 only
    }
}

TEST(VolCostArgs, FromTheFiveBoxes)
{
    struct Case {
        QList<int> kinds;
        bool nszOms, nszVmp;
        VolCostArgs args;
    };
    const Case cases[] = {
        {{1}, true, false, {1, 2, 0, 0, 0}},
        {{}, true, false, {1, 1, 0, 0, 0}},
        {{1}, false, false, {1, 0, 0, 0, 0}},
        {{6}, false, true, {0, 0, 6, 2, 0}},
        {{}, false, true, {0, 0, 6, 1, 0}},
        {{7}, false, false, {0, 0, 0, 0, 7}},
        {{}, false, false, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ReportInputs in;
        in.payKinds = c.kinds;
        in.nszOms = c.nszOms;
        in.nszVmp = c.nszVmp;
        EXPECT_EQ(VolCostArgsOf(in), c.args);
    }
}

} // namespace
