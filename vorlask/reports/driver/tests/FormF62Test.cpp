// "Форма Ф-62" (type 56) through the driver on the report schema.

#include "EconomistReportRun.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

class FormF62Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "STAGE_KSG", "KLADR"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Больница вторая"}});
        fx->rows("TERR_F62", {"ID", "OKATO", "O_TERR", "NAME", "Z"},
                 {{1, "", QVariant(), "Всего", 1},
                  {2, "", QVariant(), "Центральный ФО", 1},
                  {3, "45000", "77", "г. Москва", 0},
                  {4, "46000", "50", "Московская обл.", 0},
                  {5, "", QVariant(), "Северо-Западный ФО", 1},
                  {6, "", QVariant(), "Южный ФО", 1},
                  {7, "03000", "23", "Краснодарский край", 0}});
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
                 {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 2, QDate(2018, 1, 1)}});
        fx->rows("KLADR", {"C_REG", "C_RAYON", "C_GOROD", "C_PUNKT", "G_S", "AKTUAL"},
                 {{"R1", "D1", "G1", "P1", 0, 0}, {"R2", "D2", "G2", "P2", 0, 1}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 5, 1, 6);
        fx->report(3, 1, 2018, 7, 1, 7);
        fx->report(4, 1, 2018, 2, 2);
        fx->report(5, 2, 2018, 12);
        fx->report(6, 1, 2018, 1, 1, 1, false, false);
        fx->stay(10, 1, {{1, 5, 1000.50}});
        fx->stay(11, 2, {{1, 7, 7000}});
        fx->stay(12, 3, {{1, 3, 300}});
        fx->stay(13, 4, {{1, 4, 40}});     // first stage of a day-hospital treatment
        fx->stay(14, 4, {{1, 2, 20}});     // its second stage
        fx->stay(15, 1, {{1, 9, 900}});    // a territory not in the list, a village
        fx->stay(16, 1, {{1, 4, 400}});    // МЭК
        fx->stay(17, 5, {{1, 1, 1}});      // hospital 2
        fx->stay(18, 1, {{1, 8, 80}});     // settlement kind from KLADR
        fx->stay(19, 6, {{1, 1, 1}});      // not accepted
        auto& c = fx->connection();
        c.execute("update STACION set POL_OBL = '77', G_S = 1");
        c.execute("update STACION set POL_OBL = '50', G_S = null, KL_REG = 'R2', KL_RAY = 'D2', KL_G = 'G2',"
                  " KL_PUNKT = 'P2' where ID_ILL = 12");
        c.execute("update STACION set G_S = null where ID_ILL = 11");
        c.execute("update STACION set POL_OBL = '23' where ID_ILL in (13, 14)");
        c.execute("update STACION set POL_OBL = '99', G_S = 2 where ID_ILL = 15");
        c.execute("update STACION set SUM_MEK = 1 where ID_ILL = 16");
        c.execute("update STACION set POL_OBL = '34', G_S = null, KL_REG = 'R1', KL_RAY = 'D1', KL_G = 'G1',"
                  " KL_PUNKT = 'P1' where ID_ILL = 18");
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{13, 4, 1, "A16.1", QDate(2018, 2, 5)}, {14, 4, 1, "A16.2", QDate(2018, 2, 15)}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs = {}, QString* out = nullptr)
    {
        return reporttest::RunEconomistReport(*fx, dir, 56, inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(FormF62Test, TemplateHoldsBothAnnexes)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("tF62_16.xlt")));
    ASSERT_EQ(book->sheetCount(), 2);
    EXPECT_EQ(book->sheet(1).valueText(5, 12), QStringLiteral("Дневные стационары"));
    EXPECT_EQ(book->sheet(1).valueText(5, 18), QStringLiteral("в т.ч. ВМП"));
    EXPECT_EQ(book->sheet(2).valueText(20, 4), QStringLiteral("городские жители"));
    EXPECT_EQ(book->sheet(2).valueText(32, 2), "12");
}

TEST_F(FormF62Test, AnnexOneByTerritoryWithHeadingSums)
{
    auto book = runReport();
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.name(), QStringLiteral("Приложение 1 (МТР)"));
    EXPECT_EQ(s.valueText(11, 1), QStringLiteral("г. Москва"));
    EXPECT_EQ(s.number(11, 2), 3);
    // Moscow: ОМС 10 and 17, ВМП 11 (16 has a МЭК sanction).
    EXPECT_EQ(s.number(11, 15), 13);
    EXPECT_EQ(s.number(11, 16), 3);
    EXPECT_EQ(Kopecks(s, 11, 17), 800150);
    EXPECT_EQ(s.number(11, 18), 7);
    EXPECT_EQ(s.number(11, 19), 1);
    EXPECT_EQ(Kopecks(s, 11, 20), 700000);
    EXPECT_TRUE(s.isEmpty(11, 21)); // no rehabilitation: the template's cell stays
    EXPECT_EQ(s.number(12, 21), 3);
    EXPECT_EQ(Kopecks(s, 12, 23), 30000);
    // Krasnodar: the day-hospital treatment of two stages is one case with all its days.
    EXPECT_EQ(s.number(15, 12), 6);
    EXPECT_EQ(s.number(15, 13), 1);
    EXPECT_EQ(Kopecks(s, 15, 14), 6000);
    // Headings: the district over its rows; one followed by a heading gets no sums.
    EXPECT_EQ(s.formulaR1C1(10, 15).toUpper(), QStringLiteral("=SUM(R[1]C:R[2]C)"));
    EXPECT_EQ(s.number(10, 15), 16);
    EXPECT_FALSE(s.hasFormula(13, 12));
    EXPECT_EQ(s.formulaR1C1(14, 12).toUpper(), QStringLiteral("=SUM(R[1]C:R[1]C)"));
    EXPECT_EQ(s.number(14, 12), 6);
    // Row 9 adds the headings below it; territory 99 of case 15 is nowhere in annex 1.
    EXPECT_EQ(s.formulaR1C1(9, 15), QStringLiteral("=R[1]C+R[4]C+R[5]C"));
    EXPECT_EQ(s.number(9, 15), 16);
    EXPECT_EQ(s.number(9, 12), 6);
    EXPECT_TRUE(s.style(9, 25).font.bold);
    EXPECT_FALSE(s.style(11, 1).font.bold);
    EXPECT_EQ(s.style(15, 25).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST_F(FormF62Test, AnnexTwoBySettlementKind)
{
    auto book = runReport();
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(2);
    EXPECT_EQ(s.name(), QStringLiteral("Приложение 2"));
    // Towns: 10 and 17 by their own mark, 11 without an address by default, 12 whose KLADR
    // entry is not current by default.
    EXPECT_EQ(s.number(21, 4), 5 + 7 + 3 + 1);
    EXPECT_EQ(s.number(22, 4), 4);
    EXPECT_EQ(Kopecks(s, 23, 4), 830150);
    EXPECT_EQ(s.number(24, 4), 7);
    EXPECT_EQ(s.number(28, 4), 1);
    // Villages: 15 by its own mark (2), 18 by its KLADR entry; case 15 of an unlisted territory counts here.
    EXPECT_EQ(s.number(21, 5), 17);
    EXPECT_EQ(s.number(22, 5), 2);
    EXPECT_EQ(Kopecks(s, 23, 5), 98000);
    EXPECT_EQ(s.formulaR1C1(21, 6), QStringLiteral("=RC[-2]+RC[-1]"));
    EXPECT_EQ(s.number(21, 6), 33);
    // Day hospitals.
    EXPECT_EQ(s.number(30, 4), 6);
    EXPECT_EQ(s.number(31, 4), 1);
    EXPECT_EQ(Kopecks(s, 32, 4), 6000);
    EXPECT_TRUE(s.isEmpty(30, 3));
}

TEST_F(FormF62Test, MarkedHospitalsOnlyWithTheWholeTerritoryList)
{
    auto book = runReport({"--lpus", "2"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.number(11, 15), 1);
    EXPECT_EQ(s.valueText(15, 1), QStringLiteral("Краснодарский край"));
    EXPECT_TRUE(s.isEmpty(15, 12));
    EXPECT_EQ(book->sheet(2).number(21, 4), 1);
}

} // namespace
