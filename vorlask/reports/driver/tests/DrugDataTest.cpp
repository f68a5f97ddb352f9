// Report 81: the cases with drug rows per hospital and kind of care, and every drug row, on a
// seeded report database through the driver.

#include "AnalysisJobs.h"
#include "DrugDataReport.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "EconomistReportRun.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the drug report through the driver on one seeded database and reads the saved workbook back
// cell by cell. SetUpTestSuite fills the database once, run starts the driver for March to May and
// returns the workbook, and Cells turns part of a row into texts to compare. Sheet 1 holds the
// number of cases, sheet 2 the drug rows. The fixture tests share the database and only read it,
// so a changed seed row can move figures in both. The plain tests check the title texts and the
// template without a database.
class DrugDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "LEKAR", "SPR_LEKAR_MNN", "SPR_LEKAR_TRN", "SPR_LEKAR_FORM", "SPR_LEKAR_MEASURE"});
        fx->rows("LPU", {"ID", "NAME"}, {{5, "ЦРБ Лесная"}, {27, "Госпиталь ВВ"}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}});
        fx->rows("SPR_LEKAR_MNN", {"ID", "NAME_RUS"}, {{"M1", "Парацетамол"}});
        fx->rows("SPR_LEKAR_TRN", {"ID", "NAME_RUS"}, {{501, "Панадол"}});
        // F1 has a full name of 60 characters and reads back as its short name, while F2 has one
        // of 20 and reads back in full, so the limit lies between the two.
        fx->rows("SPR_LEKAR_FORM", {"ID", "NAME_FULL", "NAME_SHORT"},
                 {{"F1", QString(60, u'т'), "таб."}, {"F2", "раствор для инъекций", "р-р"}});
        fx->rows("SPR_LEKAR_MEASURE", {"ID", "NAME"}, {{"mg", "мг"}, {"pc", "шт"}});
        fx->report(90, 5, 2018, 3);               // March, round the clock, ОМС
        fx->report(91, 5, 2018, 5, 4, 6);         // May: starts on the last day taken; day hospital, ВМП
        fx->report(92, 27, 2018, 4, 1, 1, true);  // out of territory
        fx->report(93, 5, 2018, 6);               // after the period
        const QStringList st = {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "NOMIB", "POLIS", "IN_STAC"};
        fx->rows("STACION", st,
                 {{9000, 90, "Иванов", "Иван", "Иванович", QDate(1950, 1, 2), "И-1", "2778", QDateTime(QDate(2018, 3, 1), QTime())},
                  {9001, 90, "Без", "Лекарств", "", QDate(1950, 1, 2), "И-2", "2778", QDateTime(QDate(2018, 3, 1), QTime())},
                  {9100, 91, "Петров", "Петр", "", QDate(1960, 1, 2), "И-3", "2779", QDateTime(QDate(2018, 5, 2), QTime())},
                  {9200, 92, "Гость", "Олег", "", QDate(1970, 1, 2), "И-4", "9999", QDateTime(QDate(2018, 4, 2), QTime())},
                  {9300, 93, "Июнев", "Ян", "", QDate(1970, 1, 2), "И-5", "2778", QDateTime(QDate(2018, 6, 2), QTime())}});
        const QStringList mt = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "STARTD", "FINISH"};
        const QDate d1(2018, 3, 1), d2(2018, 3, 10);
        // LEKAR.MTL_ID below points to the ID of these rows. The stages of the April and May cases
        // also run from 1 to 10 March, so column 5 of sheet 2 shows the stage dates and not the
        // report month.
        fx->rows("MTL", mt,
                 {{900001, 9000, 1, 90, 1, 1, d1, d2}, {900101, 9001, 1, 90, 1, 1, d1, d2},
                  {910001, 9100, 1, 91, 6, 1, d1, d2}, {920001, 9200, 1, 92, 1, 1, d1, d2},
                  {930001, 9300, 1, 93, 1, 1, d1, d2}});
        const QStringList le = {"MTL_ID", "MNN", "TNN", "FORMA", "DOZ_ED", "DOZ_VAL", "KOL_ED", "KOL_VAL", "DBEG", "DEND"};
        // The row starting on 2 March goes in before the one starting on 1 March, so the expected
        // list needs the report to sort by start date.
        fx->rows("LEKAR", le,
                 {{900001, "M1", "501", "F1", "mg", 500, "pc", 2, QDate(2018, 3, 2), QDate(2018, 3, 5)},
                  {900001, "M1", "501", "F2", "mg", 250, "pc", 1, QDate(2018, 3, 1), QDate(2018, 3, 3)},
                  {900001, "M1", "501", "F2", "mg", 250, "pc", 1, QDate(2018, 3, 6), QDate(2018, 3, 8)},
                  // the same drug row sent twice: one row of the list
                  {900001, "M1", "501", "F2", "mg", 250, "pc", 1, QDate(2018, 3, 6), QDate(2018, 3, 8)},
                  // no dose unit, and a quantity unit the book does not know
                  {910001, "M1", "501", "F2", QVariant(), 100, "zz", 1, QDate(2018, 5, 2), QDate(2018, 5, 3)},
                  {920001, "M1", "501", "F2", "mg", 100, "pc", 1, QDate(2018, 4, 2), QDate(2018, 4, 3)},
                  {930001, "M1", "501", "F2", "mg", 100, "pc", 1, QDate(2018, 6, 2), QDate(2018, 6, 3)}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> run(const QStringList& inputs)
    {
        // Both end months count: March report 90 and May report 91 are in, June report 93 is out.
        return reporttest::RunReportByDriver(*fx, dir, "report-81", QStringList{"--from", "3", "--to", "5"} + inputs);
    }

    // Google Test makes a new object of this class for each test, so the database has to be static
    // to outlive one test, while dir is new every time.
    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

QStringList Cells(xlsx::Worksheet& s, int row, int from, int to)
{
    QStringList out;
    for (int c = from; c <= to; ++c)
        out << s.valueText(row, c);
    return out;
}

TEST(DrugDataTitle, ResidenceAndTypesTexts)
{
    // The text brings its own leading space and closing semicolon, because the title puts it
    // directly between the period and the types of stay.
    EXPECT_EQ(DrugResidenceText(true, true), " (Мест.+Иног.); ");
    EXPECT_EQ(DrugResidenceText(true, false), " (Мест.); ");
    EXPECT_EQ(DrugResidenceText(false, true), " (Иног.); ");
    EXPECT_EQ(DrugResidenceText(false, false), " (); ");
    EXPECT_EQ(DrugTypesText({1, 4}), "Типы стац: КС, Дн.ПриСтац.");
    EXPECT_EQ(DrugTypesText({1}), "Типы стац: КС");
    EXPECT_EQ(DrugTypesText({2, 3}), "Типы стац: Дн.ПриПол., Дн.НаДому");
}

TEST_F(DrugDataTest, CasesOncePerKindOfCareAndEveryDrugRow)
{
    // Residence 0 takes local and out-of-territory patients, 1 the local ones alone and 3 neither,
    // as the titles in these tests show.
    auto b = run({"--ts-set", "1,4", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Период: март - май 2018 (Мест.+Иног.); Типы стац: КС, Дн.ПриСтац.");
    // a case with three drug rows counts once; the case without drugs not at all
    EXPECT_EQ(Cells(s, 3, 1, 4), (QStringList{"5", "ЦРБ Лесная", "ДС,ВМП", "1"}));
    EXPECT_EQ(Cells(s, 4, 1, 4), (QStringList{"5", "ЦРБ Лесная", "КС,ОМС", "1"}));
    EXPECT_EQ(Cells(s, 5, 1, 4), (QStringList{"27", "Госпиталь ВВ", "КС,ОМС", "1"}));
    EXPECT_TRUE(s.isEmpty(6, 1));
    xlsx::Worksheet& d = b->sheet(2);
    EXPECT_EQ(d.valueText(1, 1), s.valueText(1, 1));
    // As on sheet 1, ДС,ВМП stands before КС,ОМС within a hospital, so the May case comes ahead of
    // the March one.
    EXPECT_EQ(Cells(d, 3, 1, 7),
              (QStringList{"5", "ЦРБ Лесная", "Терапия", "И-3", "01.03.2018 - 10.03.2018", "ДС,ВМП", "Здоровье"}));
    // a missing unit: the value alone
    EXPECT_EQ(Cells(d, 3, 16, 17), (QStringList{"100.0000", "1.0000"}));
    // the case's three drug rows in the order of their start (the one sent twice listed once); a
    // long form name by its short name
    EXPECT_EQ(Cells(d, 4, 8, 17), (QStringList{"Иванов", "Иван", "Иванович", "02.01.1950", "Парацетамол", "Панадол",
                                               "раствор для инъекций", "01.03.2018 - 03.03.2018", "250.0000 мг",
                                               "1.0000 шт"}));
    EXPECT_EQ(d.valueText(5, 14), "таб.");
    EXPECT_EQ(d.valueText(5, 15), "02.03.2018 - 05.03.2018");
    EXPECT_EQ(d.valueText(6, 15), "06.03.2018 - 08.03.2018");
    EXPECT_EQ(d.valueText(6, 7), "Заречье-Мед");
    // Row 7 is already the next hospital, so the repeated drug row took no line. For the
    // out-of-territory report, column 7 says Иногор. instead of an insurer's name.
    EXPECT_EQ(Cells(d, 7, 1, 8), (QStringList{"27", "Госпиталь ВВ", "Терапия", "И-4", "01.03.2018 - 10.03.2018",
                                              "КС,ОМС", "Иногор.", "Гость"}));
    EXPECT_TRUE(d.isEmpty(8, 1));
}

TEST_F(DrugDataTest, ResidenceAndTypeOfStayNarrowTheReports)
{
    auto b = run({"--ts-set", "1", "--residence", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Период: март - май 2018 (Мест.); Типы стац: КС");
    EXPECT_EQ(Cells(s, 3, 1, 4), (QStringList{"5", "ЦРБ Лесная", "КС,ОМС", "1"}));
    EXPECT_TRUE(s.isEmpty(4, 1));
    // Case 9000 alone remains and fills rows 3 to 5 with its three different drug rows.
    EXPECT_EQ(b->sheet(2).valueText(5, 8), "Иванов");
    EXPECT_TRUE(b->sheet(2).isEmpty(6, 1));
    // neither box: no report, and nothing between the parentheses
    auto none = run({"--ts-set", "1,4", "--residence", "3"});
    ASSERT_TRUE(none);
    // The workbook is saved even with nothing selected: it has its title, and row 3 is empty on
    // both sheets.
    EXPECT_EQ(none->sheet(1).valueText(1, 1), "Период: март - май 2018 (); Типы стац: КС, Дн.ПриСтац.");
    EXPECT_TRUE(none->sheet(1).isEmpty(3, 1));
    EXPECT_TRUE(none->sheet(2).isEmpty(3, 1));
}

TEST(DrugDataTemplate, TwoSheetsWithCaptions)
{
    auto t = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "tLekSvod_.xlt"));
    ASSERT_EQ(t->sheetCount(), 2);
    EXPECT_EQ(t->sheet(1).valueText(2, 4), "Случаев с лекарствами");
    EXPECT_EQ(t->sheet(2).valueText(2, 17), "Количество");
    // The reports write their first line in row 3, so the template has to leave it empty.
    EXPECT_TRUE(t->sheet(2).isEmpty(3, 1));
}

} // namespace
