// Report 51: the additional payments for meeting a standard, on a seeded report database with
// its rules, through the driver.

#include "AnalysisJobs.h"
#include "MesExtraPayReport.h"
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

// Seeds payment rules and stages that fit them or narrowly miss, runs report 51 through the driver
// and checks who is paid on the sheet "Пациенты" and the sums on "Итоги". The data is set up once
// for the suite and shared, so a new rule or stage can move rows and totals in several tests. The
// tests differ in the hospitals, the months and the payment variant they choose.
class MesExtraPayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "DOPCOST_MES", "DCMES_LIST"});
        fx->rows("LPU", {"ID", "NAME"}, {{2, "Вторая"}, {3, "Третья"}, {10, "Десятая"}});
        fx->rows("DCMES_LIST", {"DC_ID", "COST", "NAME"}, {{1, 1000, "Доплата А"}, {2, 500.50, "Доплата Б"}});
        const QDate jan(2018, 1, 1), jun(2018, 6, 1);
        // "*" accepts any hospital or diagnosis. Codes are listed with commas, so ",2,10," names
        // hospitals 2 and 10, and "I21," covers I21.4 as well as I21 but not I22.
        fx->rows("DOPCOST_MES", {"KOD_MESS", "DC_ID", "DATEFROM", "LPU", "DIAG", "OPER_COD", "STAN_KSG"},
                 {{"100", 1, jan, "*", "*", QVariant(), QVariant()},
                  {"200", 2, jan, ",2,10,", "I21,", QVariant(), QVariant()},
                  {"300", 1, jan, ",10,", "*", ",A16.1,", QVariant()},
                  {"400", 2, jan, "*", "*", QVariant(), "1,4,"},
                  {"100", 2, jun, "*", "*", QVariant(), QVariant()}}); // not yet valid in January
        fx->report(80, 2, 2018, 1);
        fx->report(81, 10, 2018, 1);
        fx->report(82, 10, 2018, 1, 1, 2);
        fx->report(83, 3, 2018, 1);
        struct S {
            int id, repn, oplat;
            const char *family, *mes, *diag;
            int obsl, lecen;
        };
        // Most rules meet a stage that fits and one that misses on a single point: Алексеев has
        // I21.4 and Нет I22, Васин has an operation and Безопер none, Гаев and Неисход differ in
        // STAN_LECEN, 4 against 2. Третьев misses because rule 200 does not name hospital 3.
        const S stages[] = {
            {8000, 80, 1, "Борисов", "100", "K35", 1, 1},  {8001, 80, 1, "Алексеев", "200", "I21.4", 1, 1},
            {8002, 80, 1, "Нет", "200", "I22", 1, 1},       {8100, 81, 1, "Васин", "300", "K40", 1, 1},
            {8101, 81, 1, "Безопер", "300", "K40", 1, 1},   {8102, 81, 1, "Гаев", "400", "J18", 1, 4},
            {8103, 81, 1, "Неисход", "400", "J18", 1, 2},   {8104, 81, 1, "Дронов", "200", "I21", 1, 1},
            {8200, 82, 2, "Бюджетов", "100", "X01", 1, 1},  {8300, 83, 1, "Третьев", "200", "I21", 1, 1},
        };
        const QDate start(2018, 1, 5), finish(2018, 1, 15);
        for (const S& s : stages) {
            fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "NOMIB"},
                     {{s.id, s.repn, s.family, "Имя", "Отчество", QStringLiteral("И-%1").arg(s.id)}});
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KOD_MES", "STAC_DIAG", "STAN_OBSL",
                             "STAN_LECEN", "STARTD", "FINISH"},
                     {{s.id * 100 + 1, s.id, 1, s.repn, s.oplat, s.mes, s.diag, s.obsl, s.lecen, start, finish}});
        }
        const QDate op(2018, 1, 10);
        // One listed operation is enough. B01 is in none of the rules, and Васин still appears
        // once, with 1000.
        fx->rows("OPERAT", {"ID_ILL", "NOM_MTL", "OPER", "DATE_OPER"}, {{8100, 1, "A16.1", op}, {8100, 1, "B01", op}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Returns the opened workbook, or null when the run saves nothing. Residence is fixed at 0, so
    // the tests pass just the options they vary.
    std::unique_ptr<xlsx::Workbook> run(const QStringList& inputs, QString* text = nullptr)
    {
        return reporttest::RunReportByDriver(*fx, dir, "report-51", QStringList{"--residence", "0"} + inputs,
                                             {.outText = text});
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

QStringList Cells(xlsx::Worksheet& s, int row, const QList<int>& cols)
{
    QStringList out;
    for (int c : cols)
        out << s.valueText(row, c);
    return out;
}

TEST_F(MesExtraPayTest, RulesPerHospitalInTextOrderWithTotals)
{
    // Variant 0 leaves out the budget stage of hospital 10, so "Доплата А" counts one patient
    // there. Hospitals given by --lpus come in the text order of their codes; the next test gives
    // none and gets them by number.
    auto b = run({"--from", "1", "--to", "1", "--lpus", "2,10", "--variant", "0"});
    ASSERT_TRUE(b);
    ASSERT_EQ(b->sheetCount(), 2);
    xlsx::Worksheet& p = b->sheet("Пациенты");
    xlsx::Worksheet& t = b->sheet("Итоги");
    EXPECT_EQ(b->sheet(1).name(), "Пациенты");
    EXPECT_EQ(p.valueText(1, 1), "Свод по дополнительному финансированию за соответствие МЭС");
    EXPECT_EQ(t.valueText(2, 1), "За период: январь - январь 2018г.");
    EXPECT_EQ(p.frozenRow(), 5);
    // "10" comes before "2"; found through an operation, an outcome and the diagnosis category
    EXPECT_EQ(p.valueText(5, 1), "Десятая");
    EXPECT_TRUE(p.style(5, 1).font.bold);
    EXPECT_EQ(Cells(p, 6, {1, 2, 6, 7, 8, 9}),
              (QStringList{"1", "Васин", "1", "И-8100", "стационар круглосуточный", "1000"}));
    EXPECT_EQ(Cells(p, 7, {1, 2, 9}), (QStringList{"2", "Гаев", "500.5"}));
    EXPECT_EQ(Cells(p, 8, {1, 2, 9}), (QStringList{"3", "Дронов", "500.5"}));
    EXPECT_EQ(p.valueText(9, 1), "ВСЕГО по данному ЛПУ:");
    EXPECT_EQ(Cells(p, 10, {2, 5, 6, 9}), (QStringList{"Доплата А", "1000", "1", "1000"}));
    EXPECT_EQ(Cells(p, 11, {2, 5, 6, 9}), (QStringList{"Доплата Б", "500.5", "2", "1001"}));
    EXPECT_EQ(p.valueText(14, 1), "Вторая");
    // Rows go by payment first and by surname within it: Борисов with "Доплата А" stands before
    // Алексеев with "Доплата Б".
    EXPECT_EQ(Cells(p, 15, {1, 2, 9}), (QStringList{"1", "Борисов", "1000"}));
    EXPECT_EQ(Cells(p, 16, {1, 2, 9}), (QStringList{"2", "Алексеев", "500.5"}));
    EXPECT_EQ(p.valueText(17, 1), "ВСЕГО по данному ЛПУ:");
    EXPECT_TRUE(p.isEmpty(20, 1));
    // totals per hospital and over all hospitals
    EXPECT_EQ(t.valueText(5, 1), "Десятая");
    EXPECT_EQ(Cells(t, 6, {1, 2, 3, 4}), (QStringList{"Доплата А", "1000", "1", "1000"}));
    EXPECT_EQ(Cells(t, 7, {1, 2, 3, 4}), (QStringList{"Доплата Б", "500.5", "2", "1001"}));
    // 1000 + 2 × 500.5 = 2001. Together with the 1500.5 of the second hospital this makes the
    // 3501.5 in row 18.
    EXPECT_EQ(Cells(t, 8, {1, 4}), (QStringList{"Итого:", "2001"}));
    EXPECT_TRUE(t.style(8, 4).font.bold);
    EXPECT_EQ(t.valueText(10, 1), "Вторая");
    EXPECT_EQ(Cells(t, 13, {1, 4}), (QStringList{"Итого:", "1500.5"}));
    EXPECT_EQ(t.valueText(15, 1), "Итоги по всем ЛПУ:");
    EXPECT_EQ(Cells(t, 16, {1, 2, 3, 4}), (QStringList{"Доплата А", "1000", "2", "2000"}));
    EXPECT_EQ(Cells(t, 17, {1, 2, 3, 4}), (QStringList{"Доплата Б", "500.5", "3", "1501.5"}));
    EXPECT_EQ(Cells(t, 18, {1, 4}), (QStringList{"Итого:", "3501.5"}));
}

TEST_F(MesExtraPayTest, AllHospitalsByIdAndBothPaymentKinds)
{
    auto b = run({"--from", "1", "--to", "1", "--variant", "2"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& t = b->sheet("Итоги");
    // the hospital without a matching stage leaves no trace
    EXPECT_EQ(t.valueText(5, 1), "Вторая");
    EXPECT_EQ(t.valueText(10, 1), "Десятая");
    // the budget stage of hospital 10 counts with "ОМС+Бюджет"
    EXPECT_EQ(Cells(t, 11, {1, 3, 4}), (QStringList{"Доплата А", "2", "2000"}));
    // Hospital 2 has one patient fewer than hospital 10 in the test above, so the next block
    // starts a row earlier, at 13, and its first patient is in 14. Бюджетов precedes Васин by
    // surname, as both get the same payment.
    EXPECT_EQ(Cells(b->sheet("Пациенты"), 14, {2}), (QStringList{"Бюджетов"}));
    // Variant 1 takes the budget stage alone, so hospital 2, which has none, disappears and
    // hospital 10 moves up to row 5.
    auto budget = run({"--from", "1", "--to", "1", "--variant", "1"});
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->sheet("Итоги").valueText(5, 1), "Десятая");
    EXPECT_EQ(Cells(budget->sheet("Итоги"), 6, {1, 3}), (QStringList{"Доплата А", "1"}));
}

// The seeded data has no report for March, so the run ends with a message and no workbook.
TEST_F(MesExtraPayTest, NoCaseSaysSoAndSavesNothing)
{
    QString text;
    EXPECT_EQ(run({"--from", "3", "--to", "3", "--variant", "0"}, &text), nullptr);
    EXPECT_TRUE(text.contains(NoExtraPayCaseText)) << text.toStdString();
}

// The template has three sheets but a saved report has two, so one is dropped on the way. A5 must
// be empty because the title of the first hospital goes there.
TEST(MesExtraPayTemplate, HasThreeSheetsAndTheCaptions)
{
    auto t61 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "T61.xlt"));
    ASSERT_EQ(t61->sheetCount(), 3);
    EXPECT_EQ(t61->sheet(1).valueText(3, 9), "Стоимость");
    EXPECT_EQ(t61->sheet(2).valueText(3, 4), "Сумма");
    EXPECT_TRUE(t61->sheet(1).isEmpty(5, 1));
}

} // namespace
