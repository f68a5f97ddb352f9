// "Оплачиваемые услуги" (type 57) through the driver on the report schema.

#include "EconomistReportRun.h"
#include "PaidServicesJob.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

// Checks the paid services report, type 57: a summary sheet with a block per hospital and, on
// request, patient sheets behind it. The suite seeds one database with services that count and
// others that must drop out. Its tests run the report with different options and change no rows,
// so their order doesn't matter.
class PaidServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "USL_COST"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {25, " *//?[] "}, {3, "Одна услуга"}});
        // A tariff decides whether a service counts, but the money comes from OPERAT: hospital 3's
        // A16.2 is summed at 300 although its tariff is 200.
        fx->rows("USL_COST", {"USLUG", "TS", "COST", "DBEG", "DEND"},
                 {{"A16.1", 1, 100, QDate(2018, 1, 1), QVariant()},
                  {"A16.2", 1, 200, QDate(2018, 1, 1), QVariant()},
                  {"A16.1", 5, 50, QDate(2018, 1, 1), QVariant()},
                  {"A16.1", 2, 55, QDate(2018, 1, 1), QVariant()}, // a second tariff valid for case 20
                  {"A16.9", 1, 90, QDate(2018, 1, 1), QDate(2018, 1, 15)}});
        // Reports 5 and 6 are there to be left out: one has payment type 6, the other is for
        // April, past the period the tests ask for.
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 2, 2);
        fx->report(3, 25, 2018, 1);
        fx->report(4, 3, 2018, 1, 1, 1, true);
        fx->report(5, 1, 2018, 1, 1, 6);
        fx->report(6, 1, 2018, 4);
        fx->stay(10, 1, {{1, 5, 1000}});
        fx->stay(11, 1, {{1, 5, 1000}, {2, 3, 300}});
        fx->stay(12, 1, {{1, 5, 1000}}); // МЭК
        fx->stay(13, 1, {{1, 5, 1000}}); // a tariff ended before discharge, a service without one
        fx->stay(20, 2, {{1, 5, 1000}});
        fx->stay(30, 3, {{1, 5, 1000}});
        fx->stay(40, 4, {{1, 5, 1000}});
        fx->stay(50, 5, {{1, 5, 1000}});
        fx->stay(60, 6, {{1, 5, 1000}});
        auto& c = fx->connection();
        // This update has no condition, so it must follow the inserts to reach every stay. The
        // tariff of A16.9 ended on 15 January: it covers the operation on the 11th but not the
        // discharge on the 20th, and the discharge date decides.
        c.execute("update STACION set OUT_STAC = '2018-01-20', IN_STAC = '2018-01-10', DR = '1970-05-04'");
        // A nonzero SUM_MEK takes the case out; its 100.10 would otherwise raise A16.1 from 350.35
        // to 450.45.
        c.execute("update STACION set SUM_MEK = 1 where ID_ILL = 12");
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER", "COST"},
                 {{10, 1, 1, "A16.1", QDate(2018, 1, 11), 100.10},
                  {10, 1, 1, "A16.2", QDate(2018, 1, 12), 200.20},
                  {11, 1, 1, "A16.1", QDate(2018, 1, 11), 100.10},
                  {11, 1, 2, "A16.1", QDate(2018, 1, 15), 100.10},
                  {12, 1, 1, "A16.1", QDate(2018, 1, 11), 100.10},
                  {13, 1, 1, "A16.9", QDate(2018, 1, 11), 90},
                  {13, 1, 1, "A16.5", QDate(2018, 1, 11), 90},
                  {20, 2, 1, "A16.1", QDate(2018, 1, 11), 50.05},
                  {30, 3, 1, "A16.2", QDate(2018, 1, 11), 300},
                  {40, 4, 1, "A16.1", QDate(2018, 1, 11), 10},
                  {50, 5, 1, "A16.1", QDate(2018, 1, 11), 100},
                  {60, 6, 1, "A16.1", QDate(2018, 1, 11), 100}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // The period is fixed at January to March; the callers add the remaining options.
    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs, QString* out = nullptr)
    {
        return reporttest::RunEconomistReport(*fx, dir, 57, QStringList{"--from", "1", "--to", "3"} + inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// With --nsz-oms the heading names "НСЗ(ОМС)+СМП", without it "СМП" alone.
const QStringList kPreset = {"--ts-set", "1,2", "--oplat", "1", "--nsz-oms", "1"};

// The rows used by the other tests rest on this template: summary headings in row 3, patient
// headings in row 2 and an empty row 3 for the first patient.
TEST_F(PaidServicesTest, TemplateSummaryPatternAndTheSheetThatGoes)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("tUsl.xlt")));
    ASSERT_EQ(book->sheetCount(), 3);
    EXPECT_EQ(book->sheet(1).valueText(3, 2), QStringLiteral("Код услуги"));
    EXPECT_EQ(book->sheet(2).valueText(2, 10), QStringLiteral("Стоимость, руб."));
    EXPECT_TRUE(book->sheet(2).isEmpty(3, 1));
}

// A block is a caption, its services and, when there are two, a total, followed by an empty row.
// Hospital 1 therefore takes rows 4 to 7, hospital 3 rows 9 and 10, and hospital 25 rows 12 and
// 13.
TEST_F(PaidServicesTest, BlocksPerHospitalWithAndWithoutTotal)
{
    auto book = runReport(kPreset);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 1); // no patient sheets asked for; the pattern is gone
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.name(), QStringLiteral("Общие сведения"));
    EXPECT_EQ(s.valueText(1, 1),
              QStringLiteral("Исполнение плана по оплачиваемым услугам специализированной (НСЗ(ОМС)+СМП)"));
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("ЦРБ Первая, (КС+ДП),  принятая к оплате медицинская помощь с учётом МЭК "
                                                "за период январь-март 2018, мест.+иног."));
    // A16.1: case 10, both stages of case 11, the day-hospital case 20 at its own tariff.
    EXPECT_EQ(s.number(5, 1), 1);
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("A16.1"));
    EXPECT_EQ(s.number(5, 3), 4);
    // 3 * 100.10 + 50.05 = 350.35 roubles, compared as whole kopecks to keep binary rounding out.
    EXPECT_EQ(Kopecks(s, 5, 4), 35035);
    EXPECT_EQ(s.number(6, 1), 2);
    EXPECT_EQ(s.valueText(6, 2), QStringLiteral("A16.2"));
    EXPECT_EQ(Kopecks(s, 6, 4), 20020);
    EXPECT_EQ(s.valueText(7, 2), QStringLiteral("Итого:"));
    EXPECT_EQ(s.formulaR1C1(7, 4), QStringLiteral("=SUM(R[-1]C:R[-2]C)"));
    EXPECT_EQ(s.number(7, 3), 5);
    EXPECT_EQ(Kopecks(s, 7, 4), 55055);
    EXPECT_EQ(s.style(7, 4).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(8, 1));
    // Hospital 3: one service, no total row.
    EXPECT_TRUE(s.valueText(9, 1).startsWith(QStringLiteral("Одна услуга, ")));
    EXPECT_EQ(s.number(10, 3), 1);
    EXPECT_EQ(Kopecks(s, 10, 4), 1000);
    EXPECT_TRUE(s.isEmpty(11, 2));
    EXPECT_EQ(s.style(10, 1).borders.left.style, xlsx::LineStyle::Thin);
    // The summary shows the name as stored, outer spaces included; the cleaning applies to sheet
    // names.
    EXPECT_TRUE(s.valueText(12, 1).startsWith(QStringLiteral(" *//?[] , ")));
    EXPECT_EQ(Kopecks(s, 13, 4), 30000);
    EXPECT_TRUE(s.isEmpty(14, 2));
}

// Patient sheets follow the summary in the order of its blocks. Hospital 25's name consists of
// spaces and characters that a sheet name can't hold, so its id in parentheses takes over.
TEST_F(PaidServicesTest, PatientSheetsNamedByTheCleanedHospitalName)
{
    auto book = runReport(kPreset + QStringList{"--exp-filter", "1"});
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 4);
    EXPECT_EQ(book->sheet(2).name(), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(book->sheet(3).name(), QStringLiteral("Одна услуга"));
    EXPECT_EQ(book->sheet(4).name(), QStringLiteral("(25)"));
    xlsx::Worksheet& p = book->sheet(2);
    // A service's code stands on its first row. A16.1 fills rows 3 to 6 with cases 10, 11, 11 and
    // 20, so A16.2 starts at row 7 and the total is row 8.
    EXPECT_EQ(p.valueText(3, 1), QStringLiteral("A16.1"));
    EXPECT_EQ(p.valueText(3, 2), QStringLiteral("Пациент 10"));
    EXPECT_EQ(p.valueText(3, 5), QStringLiteral("04.05.1970"));
    EXPECT_EQ(p.text(3, 6), QStringLiteral("10.01.2018"));
    EXPECT_EQ(p.valueText(3, 8), QStringLiteral("11.01.2018"));
    EXPECT_EQ(p.valueText(3, 9), QStringLiteral("круглосутоный"));
    EXPECT_TRUE(p.isEmpty(4, 1)); // the same service
    EXPECT_EQ(p.valueText(4, 2), QStringLiteral("Пациент 11"));
    EXPECT_EQ(p.valueText(6, 2), QStringLiteral("Пациент 20"));
    EXPECT_EQ(p.valueText(6, 9), QStringLiteral("Дн.при пол."));
    EXPECT_EQ(p.valueText(7, 1), QStringLiteral("A16.2"));
    EXPECT_EQ(p.valueText(8, 1), QStringLiteral("Итого:"));
    // The patient sheet must add up to the same 550.55 as the hospital's total in the summary.
    EXPECT_EQ(Kopecks(p, 8, 10), 55055);
    // One row gets its total too.
    xlsx::Worksheet& one = book->sheet(3);
    EXPECT_EQ(one.valueText(4, 1), QStringLiteral("Итого:"));
    EXPECT_EQ(Kopecks(one, 4, 10), 1000);
}

// Residence 1 means local, 2 out-of-territory and 3 neither box; leaving the option out takes both
// groups.
TEST_F(PaidServicesTest, ResidenceAndTypesOfStay)
{
    auto local = runReport({"--ts-set", "1,2", "--oplat", "1", "--residence", "1"});
    ASSERT_TRUE(local);
    xlsx::Worksheet& s = local->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("Исполнение плана по оплачиваемым услугам специализированной (СМП)"));
    EXPECT_TRUE(s.valueText(4, 1).endsWith(QStringLiteral("2018, мест.")));
    EXPECT_TRUE(s.valueText(9, 1).startsWith(QStringLiteral(" *//?[] "))); // hospital 3 is out of territory
    auto day = runReport({"--ts-set", "2", "--oplat", "1", "--residence", "2"});
    ASSERT_TRUE(day);
    // A run without matching services still gives a workbook with its heading: the one
    // day-hospital case, 20, is local.
    EXPECT_TRUE(day->sheet(1).valueText(1, 1).contains(QStringLiteral("стационаро-замещающей")));
    EXPECT_TRUE(day->sheet(1).isEmpty(4, 1)); // no out-of-territory day-hospital service
    // Neither box: the out-of-territory services, as "Иногор." alone, with no residence label.
    auto other = runReport({"--ts-set", "1,2", "--oplat", "1", "--residence", "2"});
    auto neither = runReport({"--ts-set", "1,2", "--oplat", "1", "--residence", "3"});
    ASSERT_TRUE(other && neither);
    xlsx::Worksheet& o = other->sheet(1);
    xlsx::Worksheet& n = neither->sheet(1);
    ASSERT_TRUE(o.valueText(4, 1).endsWith(QStringLiteral("2018, иног."))) << o.valueText(4, 1).toStdString();
    // The last rows are compared first, since the loop walks the rows of one sheet and would miss
    // extra ones in the other.
    ASSERT_EQ(n.lastRow(), o.lastRow());
    for (int r = 4; r <= o.lastRow(); ++r)
        for (int c = 1; c <= 4; ++c) {
            QString expected = o.valueText(r, c);
            if (expected.endsWith(QStringLiteral("2018, иног.")))
                expected.chop(QStringLiteral("иног.").size());
            EXPECT_EQ(n.valueText(r, c), expected) << r << "," << c;
        }
    auto dayAll = runReport({"--ts-set", "2", "--oplat", "1"});
    ASSERT_TRUE(dayAll);
    EXPECT_TRUE(dayAll->sheet(1).valueText(4, 1).startsWith(QStringLiteral("ЦРБ Первая, (ДП), ")));
    // Case 20 has two valid tariffs and must still count once.
    EXPECT_EQ(dayAll->sheet(1).number(5, 3), 1);
    EXPECT_TRUE(dayAll->sheet(1).isEmpty(6, 2)); // one service: no total
}

// Forbidden characters and outer spaces go, and the rest is cut to Excel's limit of 31 characters.
// The id is used when nothing remains.
TEST(PatientSheetName, CleanedTrimmedAndCut)
{
    EXPECT_EQ(PatientSheetName(QStringLiteral("  ЦРБ [Заречная] "), 4), QStringLiteral("ЦРБ Заречная"));
    EXPECT_EQ(PatientSheetName(QStringLiteral("*/?\\[]"), 25), QStringLiteral("(25)"));
    EXPECT_EQ(PatientSheetName(QString(40, u'Б'), 7), QString(31, u'Б'));
}

// Two hospitals of one name: the second patient sheet takes the id in front of the name
// instead of stopping the report on a sheet name already taken.
TEST(PaidServicesSameName, SecondSheetTakesTheId)
{
    // A separate database is needed because the suite's hospitals have different names.
    auto fx = ReportFixture::create();
    fx->clear({"LPU", "USL_COST"});
    fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ"}, {2, "ЦРБ"}});
    fx->rows("USL_COST", {"USLUG", "TS", "COST", "DBEG"}, {{"A16.1", 1, 100, QDate(2018, 1, 1)}});
    fx->report(1, 1, 2018, 1);
    fx->report(2, 2, 2018, 1);
    fx->stay(10, 1, {{1, 5, 1000}});
    fx->stay(20, 2, {{1, 5, 1000}});
    fx->connection().execute("update STACION set OUT_STAC = '2018-01-20'");
    fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER", "COST"},
             {{10, 1, 1, "A16.1", QDate(2018, 1, 11), 100}, {20, 2, 1, "A16.1", QDate(2018, 1, 11), 100}});
    zared::testing::TempDir dir;
    auto book = reporttest::RunEconomistReport(*fx, dir, 57, {"--from", "1", "--to", "1", "--ts-set", "1", "--oplat", "1",
                                                             "--exp-filter", "1"});
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 3);
    EXPECT_EQ(book->sheet(2).name(), QStringLiteral("ЦРБ"));
    EXPECT_EQ(book->sheet(3).name(), QStringLiteral("(2) ЦРБ"));
    // The patient shows that the renamed sheet holds hospital 2's own data.
    EXPECT_EQ(book->sheet(3).valueText(3, 2), QStringLiteral("Пациент 20"));
}

} // namespace
