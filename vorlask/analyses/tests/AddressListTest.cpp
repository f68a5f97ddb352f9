// ОМС 9, the patients of a hospital by registration address: one row per treatment stage of the
// local residents of the hospital's accepted reports, the 17 columns, and a hospital without
// rows; through the driver on a seeded report database.

#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class AddressListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "FNAME"}, {{1, "Первая", "ГБУЗ Первая больница"}, {2, "Вторая", ""}});
        // The stages carry the hospital's own bed code (PROFILE) beside the ОМС profile (PR_OMS);
        // a book row under a bed code would show its name if the list joined the wrong one.
        fx->rows("PROFIL", {"TIP_PROF", "NAME"},
                 {{901, "Терапия-т"}, {902, "Хирургия-т"}, {951, "Код койки ЛПУ"}, {952, "Код койки ЛПУ 2"}});
        fx->report(1, 1, 2018, 2, 1, 2);             // budget, round-the-clock
        fx->report(2, 1, 2018, 3, 3);                // hospital at home
        fx->report(3, 1, 2018, 2, 1, 1, true);       // out of territory
        fx->report(4, 1, 2018, 2, 1, 1, false, false); // not accepted
        fx->report(5, 1, 2018, 5);                   // after the period
        addCase(10, 1, "ЯКОВЛЕВ", {{1, 901}, {2, 902}});
        addCase(11, 2, "АНДРЕЕВ", {{1, 901}});
        addCase(12, 3, "БЕЛОВ", {{1, 901}});
        addCase(13, 4, "ВОЛКОВ", {{1, 901}});
        addCase(14, 5, "ГУСЕВ", {{1, 901}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    static void addCase(int id, int repn, const char* family, const QList<std::pair<int, int>>& stages)
    {
        const int oplat = fx->connection().scalar("select OPLAT from REPORTS where REPN = :r", {{"r", repn}}).toInt();
        fx->rows("STACION",
                 {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "SERIA", "NUMBER", "VOZRAST", "RAION", "PUNCT",
                  "STRIT", "HOUSE", "COURP", "FLAT", "STAC_DIAGS", "KDMTL", "OPLAT"},
                 {{id, repn, family, "ОЛЕГ", "ИГОРЕВИЧ", QDate(1975, 12, 31), "S ", " 77", 42, " Центральный ",
                   "Велигор", "Мира", "1", "а", "", "J18.0", 12, oplat}});
        for (const auto& [nom, prof] : stages)
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PROFILE", "PR_OMS"},
                     {{id * 100 + nom, id, nom, repn, oplat, prof + 50, prof}});
    }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("oms9"), 2018, inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(AddressListTest, EveryStageOfTheLocalPatientsWithTheSeventeenColumns)
{
    QString out;
    ASSERT_EQ(run({"--from", "2", "--to", "4", "--lpu", "1"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t26.xlsx"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Выборка для анализа МЗ по адресу регистрации застрахованного февраль-апрель 2018 года");
    EXPECT_EQ(s.valueText(2, 1), "по ГБУЗ Первая больница");
    EXPECT_FALSE(s.valueText(3, 3).isEmpty());
    // The prototype row is deleted: the list starts in row 7.
    const QStringList first = {"1", "S", "77", "АНДРЕЕВ", "ОЛЕГ", "ИГОРЕВИЧ", "31.12.1975", "42", "3", "ОМС",
                               "Центральный", "Велигор Мира 1 а", "ГБУЗ Первая больница", "стационар на дому", "J18.0",
                               "12", "Терапия-т"};
    for (int c = 0; c < first.size(); ++c)
        EXPECT_EQ(s.valueText(7, c + 1), first[c]) << "column " << c + 1;
    // Two stages of one case: two rows with the case's bed-days, each with its profile.
    EXPECT_EQ(s.valueText(8, 4), "ЯКОВЛЕВ");
    EXPECT_EQ(s.valueText(8, 10), "бюджет");
    EXPECT_EQ(s.valueText(8, 17), "Терапия-т");
    EXPECT_EQ(s.valueText(9, 4), "ЯКОВЛЕВ");
    EXPECT_EQ(s.valueText(9, 16), "12");
    EXPECT_EQ(s.valueText(9, 17), "Хирургия-т");
    EXPECT_EQ(s.valueText(10, 1), "");
}

TEST_F(AddressListTest, AHospitalWithoutRowsKeepsTheTitlesOnly)
{
    QString out;
    ASSERT_EQ(run({"--from", "2", "--to", "4", "--lpu", "2"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("Формирование завершено"));
    auto b = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t26.xlsx"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.valueText(2, 1), "");
    EXPECT_EQ(s.valueText(6, 1), "№");
    EXPECT_EQ(s.valueText(7, 1), "");
    EXPECT_EQ(run({"--from", "4", "--to", "2", "--lpu", "2"}, &out), 2);
    EXPECT_TRUE(out.contains("Проверьте порядок заданных месяцев"));
}

TEST(AddressTemplate, T26HoldsTheHeadsAndThePrototypeRow)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t26.xlt"));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(6, 17), "Профиль");
    EXPECT_EQ(s.style(7, 17).borders.right.style, xlsx::LineStyle::Thin);
}

} // namespace
