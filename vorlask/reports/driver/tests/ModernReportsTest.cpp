// The modernisation reports 30 to 36 and the group summary 40 on a seeded report database,
// run through the driver; the procedures behind them (new_modern, modern_vol, modern2profile,
// svod_onech, svod_onech2) answer through the data module's queries.

#include "AnalysisJobs.h"
#include "KsgCalcReport.h"
#include "ModernReports.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "EconomistReportRun.h"
#include "uDM.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>

#include <atomic>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the report jobs through the driver against one database that SetUpTestSuite seeds and the
// whole suite shares. Tests read cells of the returned workbook by row and column, and the
// expected figures follow from the S and K tables below. gtest builds a new object for each test,
// so dir is fresh every time while fx lives until TearDownTestSuite. A test that alters rows must
// put them back itself, or a later test computes other sums. January holds the rows for reports 30
// to 36 and March those for report 40, which keeps the two sets apart.
class ModernReportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "FMES", "KSG", "KSG_COST"});
        fx->rows("LPU", {"ID", "NAME", "IN_TRAINIG"},
                 {{1, "Первая", 1}, {27, "Двадцать седьмая", 0}, {33, "Тридцать третья", 1}, {39, "Тридцать девятая", 0},
                  {5, "Пятая", 0}, {6, "Шестая", 0}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}, {2, "Хирургия"}});
        // KOD ties a stage's KOD_MES to a numbered group: 1001 to 1, 1002 to 2, 1019 to 19. Stage
        // 4 below carries 9999, which has no row here, so report 31 skips it while reports 30 and
        // 32 still count it.
        fx->rows("FMES", {"KOD", "DATEFROM", "MGROUP"},
                 {{1001, QDate(2018, 1, 1), 1}, {1002, QDate(2018, 1, 1), 2}, {1019, QDate(2018, 1, 1), 19}});
        // The arguments are report number, hospital, year and month, then the type of stay (1 when
        // left out), the payment kind and an out-of-territory flag. So 201 and 205 share a type of
        // stay, but 205 alone is out of territory.
        fx->report(200, 1, 2018, 1);
        fx->report(201, 1, 2018, 1, 2);
        fx->report(202, 39, 2018, 1);
        fx->report(203, 27, 2018, 1);
        fx->report(205, 33, 2018, 1, 2, 1, true);
        // ff, zr and train go to MOD_FFOMS_COST, MOD_ZARED_COST and MOD_TRAIN_COST, ocn and onech
        // to OCNCOST and ONECH_COST. Stage 2, aged 10, is the one child in the table, so the
        // children's figures below are its 5 bed-days and 500.
        struct S {
            int id, repn;
            const char* polis;
            int vozrast, prOms, kdoms, modKd;
            double ff, zr, train, ocn, onech;
            const char* mes;
        };
        // Hospital 1's round-the-clock stages give 10 + 5 + 3 + 2 = 20 bed-days, 2000.50 of ff and
        // 230 of zr. By policy that is 15 and 1500.50 for 2778, and 5 and 500 for the other two
        // codes. Stage 5's 9 bed-days stay out of these sums, yet report 36 counts it as the fifth
        // case.
        const S stages[] = {
            {1, 200, "2778", 40, 1, 10, 8, 1000.50, 200, 50, 5000, 100, "1001"},
            {2, 200, "2778", 10, 1, 5, 0, 500, 0, 20, 3000, 100, "1002"},
            {3, 200, "5555", 30, 2, 3, 0, 300, 30, 10, 1000, 0, "1019"},
            {4, 200, "6666", 30, 2, 2, 0, 200, 0, 0, 1000, 0, "9999"},
            {5, 200, "2778", 30, 1, 9, 0, 0, 0, 0, 0, 0, "1001"},        // no modernisation money
            {6, 201, "2779", 50, 1, 4, 0, 400, 0, 0, 400, 40, "1001"},   // day hospital
            {7, 202, "2778", 30, 1, 6, 0, 600, 0, 0, 100, 0, "1001"},    // hospital 39
            {8, 203, "2989", 30, 1, 7, 0, 700, 70, 0, 700, 0, "1001"},   // hospital 27
            {9, 205, "7777", 30, 1, 3, 0, 0, 0, 5, 900, 90, "1001"},     // hospital 33, out of territory
        };
        for (const S& s : stages) {
            // Keys are derived from the stage number: illness id * 10 and MTL row id * 1000 + 1,
            // so stage 2 is MTL 2001, which a later test updates. They end at 90 and 9001, below
            // the 1000 and 10001 where the K rows start.
            fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "POLIS", "VOZRAST"},
                     {{s.id * 10, s.repn, "Пациент", s.polis, s.vozrast}});
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KDOMS", "MOD_KD", "MOD_FFOMS_COST",
                             "MOD_ZARED_COST", "MOD_TRAIN_COST", "OCNCOST", "ONECH_COST", "KOD_MES"},
                     {{s.id * 1000 + 1, s.id * 10, 1, s.repn, 1, s.prOms, s.kdoms, s.modKd, s.ff, s.zr, s.train, s.ocn,
                       s.onech, s.mes}});
        }
        // Retraining money of hospital 33 on a budget stage of a local report: no other report
        // counts it.
        fx->report(206, 33, 2018, 1);
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "POLIS", "VOZRAST"}, {{100, 206, "Пациент", "7777", 30}});
        fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "KDOMS", "MOD_TRAIN_COST", "OCNCOST"},
                 {{990001, 100, 1, 206, 2, 2, 5, 50}});
        // The group summary: groups with a current price, a surgical twin of I20-I25, a closed group.
        fx->rows("KSG", {"ID", "CODE", "NAME", "OPERAT"},
                 {{1, "A00-A09", "Инфекции", 0}, {2, "I20-I25", "ИБС", 0}, {3, "I20-I25", "ИБС, операции", 1},
                  {4, "K35", "Аппендицит", 0}, {5, "J18", "Пневмония (закрыта)", 0}});
        // An empty DATETO leaves a price open, so it covers March 2018. Group 5's price ended in
        // 2017, so it gets no row in report 40. Groups 2 and 3 share one code and differ in
        // OPERAT, which is what makes 3 the twin of 2.
        fx->rows("KSG_COST", {"KSG_ID", "COST", "DATEFROM", "DATETO"},
                 {{1, 100, QDate(2018, 1, 1), QVariant()}, {2, 100, QDate(2018, 1, 1), QVariant()},
                  {3, 100, QDate(2018, 1, 1), QVariant()}, {4, 100, QDate(2018, 1, 1), QVariant()},
                  {5, 100, QDate(2017, 1, 1), QDate(2017, 12, 31)}});
        fx->report(300, 5, 2018, 3);
        fx->report(301, 6, 2018, 3);
        struct K {
            int id, repn;
            const char* diag;
            int kd;
            double cost;
            int lecen;
            bool operated;
        };
        // For hospital 5 report 40 takes I21.4 to group 3 because of its operation, I25 to 2,
        // A03.1 to 1 and K35.8 to 4: 4 cases, 10 + 6 + 4 + 3 = 23 days, 21000 in cost. I22 with
        // lecen 2 drops out, while lecen 4 on I25 counts. The upper end of a range belongs to it,
        // as I25 in I20-I25 shows.
        const K ksg[] = {{1000, 300, "I21.4", 10, 10000, 1, true}, {1001, 300, "I25", 6, 6000, 4, false},
                         {1002, 300, "A03.1", 4, 2000, 1, false}, {1003, 300, "J18", 9, 9000, 1, false},
                         {1004, 300, "K35.8", 3, 3000, 1, true},  {1005, 300, "I22", 9, 9000, 2, false},
                         {1100, 301, "I22", 5, 5000, 1, false}};
        for (const K& k : ksg) {
            fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY"}, {{k.id, k.repn, "Пациент"}});
            fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "VIDMTL", "STAN_LECEN", "STAN_OBSL", "STAC_DIAG",
                             "KD", "COST_TRP"},
                     {{k.id * 10 + 1, k.id, 1, k.repn, 1, 0, k.lecen, 1, k.diag, k.kd, k.cost}});
            if (k.operated)
                fx->rows("OPERAT", {"ID_ILL", "NOM_MTL", "USLUG"}, {{k.id, 1, "A16"}});
        }
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Returns the saved workbook, or nullptr when the run saved none. expect is the driver's exit
    // code: 0 covers a period without data too, 1 is a stop on broken data and 3 a cancelled run.
    // text gets normal and error output joined, so a message can be searched for without knowing
    // which stream carried it.
    std::unique_ptr<xlsx::Workbook> run(int type, const QStringList& inputs, QString* text = nullptr, int expect = 0,
                                        const std::atomic<bool>* cancel = nullptr)
    {
        QString o, e;
        auto book = reporttest::RunReportByDriver(*fx, dir, QStringLiteral("report-%1").arg(type), inputs,
                                                  {.outText = &o, .errText = &e, .expectedCode = expect, .cancel = cancel});
        if (text)
            *text = o + e;
        return book;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Both end columns are included. An empty cell comes back as "", so the expected lists tell a
// blank from a written "0", a difference report 36 makes within one row.
QStringList Cells(xlsx::Worksheet& s, int row, int from, int to)
{
    QStringList out;
    for (int c = from; c <= to; ++c)
        out << s.valueText(row, c);
    return out;
}

// A result of 0 means there is no place in the form, and the reports then leave the hospital out:
// 39 in report 30, 27 in report 31. ModernRow gives the first of six rows, 6 * 30 + 1 = 181 for
// hospital 30; after the gap the blocks close up, so 33 follows at 187. ModernRow2 steps by two, 2
// * 30 + 4 = 64, the same rule that puts hospital 27 on row 58 of report 35.
TEST(ModernRowTables, FixedRowsAndGroupColumns)
{
    EXPECT_EQ(ModernRow(1), 7);
    EXPECT_EQ(ModernRow(30), 181);
    EXPECT_EQ(ModernRow(33), 187);
    EXPECT_EQ(ModernRow(78), 289);
    EXPECT_EQ(ModernRow(39), 0);
    EXPECT_EQ(GroupRow(26), 57);
    EXPECT_EQ(GroupRow(28), 59);
    EXPECT_EQ(GroupRow(78), 79);
    EXPECT_EQ(GroupRow(27), 0);
    EXPECT_EQ(ModernRow2(30), 64);
    EXPECT_EQ(ModernRow2(31), 108);
    EXPECT_EQ(ModernRow2(55), 66);
    EXPECT_EQ(ModernRow2(85), 112);
    EXPECT_EQ(ModernRow2(32), 0);
    EXPECT_EQ(ModernGroupColumn(1), 3);
    EXPECT_EQ(ModernGroupColumn(37), 15);
    EXPECT_EQ(ModernGroupColumn(19), 71);
    EXPECT_EQ(ModernGroupColumn(33), 127);
    EXPECT_EQ(ModernGroupColumn(35), 131);
    EXPECT_EQ(ModernGroupColumn(44), 0);
    EXPECT_EQ(ModernSummaryColumn(1, "2779"), 4);
    EXPECT_EQ(ModernSummaryColumn(2, "2778"), 22);
    EXPECT_EQ(ModernSummaryColumn(4, "1234"), 58);
}

// Surrounding blanks and decimals don't stop a text from being taken as zero, but an empty cell
// must stay empty: turning it into 0 would fill the blanks that other tests check for.
TEST(ModernZeroPass, TextZerosBecomeNumbersOtherTextsStay)
{
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.sheet(1);
    s.setText(2, 2, " 0 ");
    s.setText(2, 3, "0.00");
    s.setText(2, 4, "нет");
    s.setNumber(2, 5, 5);
    s.setText(9, 9, "0"); // outside the area
    ZeroTextsToNumbers(s, 1, 3, 2, 6);
    EXPECT_EQ(s.value(2, 2).kind, xlsx::CellValue::Number);
    EXPECT_EQ(s.value(2, 2).number, 0);
    EXPECT_EQ(s.value(2, 3).kind, xlsx::CellValue::Number);
    EXPECT_EQ(s.valueText(2, 4), "нет");
    EXPECT_EQ(s.value(2, 5).number, 5);
    EXPECT_TRUE(s.isEmpty(2, 6));
    EXPECT_EQ(s.value(9, 9).kind, xlsx::CellValue::Text);
}

// The territorial row is filled per policy code and only where the code has such money. For 2778
// the sum is 200, so both stages appear there with 15 bed-days, although just stage 1 brought the
// 200. Among the other codes 5555 has 30 and 6666 nothing, so the upper row adds up to 2 stages, 5
// days and 500 while the lower one shows 1, 3 and 30.
TEST_F(ModernReportsTest, Report30AddsIntoTheHospitalsBlocks)
{
    auto b = run(30, {"--from", "1", "--to", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "За период: январь - январь 2018. ");
    EXPECT_EQ(s.valueText(7, 1), "Первая");
    // round the clock, insurer 2778: all ages, with the territorial money on the row below
    EXPECT_EQ(Cells(s, 7, 7, 9), (QStringList{"2", "15", "1500.5"}));
    EXPECT_EQ(Cells(s, 8, 7, 9), (QStringList{"2", "15", "200"}));
    // every other policy code in one group, values added into the filled cells
    EXPECT_EQ(Cells(s, 7, 13, 15), (QStringList{"2", "5", "500"}));
    EXPECT_EQ(Cells(s, 8, 13, 15), (QStringList{"1", "3", "30"}));
    // the day hospital at a polyclinic, insurer 2779
    EXPECT_EQ(Cells(s, 7, 19, 21), (QStringList{"1", "4", "400"}));
    // children two rows further down; without territorial money the row below stays empty
    EXPECT_EQ(Cells(s, 9, 7, 9), (QStringList{"1", "5", "500"}));
    EXPECT_TRUE(s.isEmpty(10, 7));
    // hospital 27's block; hospital 39 has none and is left out
    EXPECT_EQ(Cells(s, 6 * 27 + 1, 10, 12), (QStringList{"1", "7", "700"}));
    for (int r = 7; r <= 303; ++r)
        ASSERT_NE(s.valueText(r, 1), "Тридцать девятая") << r;
}

// Four columns per group: stages, bed-days and the two sums of money. The upper row joins a pair
// of groups and the lower row shows the second one alone, so stage 2 of group 2 makes the
// difference between 1500.5 and 1000.5.
TEST_F(ModernReportsTest, Report31PairsOfGroupsAndTheSecondAlone)
{
    auto b = run(31, {"--from", "1", "--to", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(7, 1), "Первая");
    EXPECT_EQ(Cells(s, 7, 3, 6), (QStringList{"2", "15", "1500.5", "200"})); // groups 2 and 1
    EXPECT_EQ(Cells(s, 8, 3, 6), (QStringList{"1", "10", "1000.5", "200"})); // group 1 alone
    EXPECT_EQ(Cells(s, 7, 71, 74), (QStringList{"1", "3", "300", "30"}));    // group 19 on both rows
    EXPECT_EQ(Cells(s, 8, 71, 74), (QStringList{"1", "3", "300", "30"}));
    EXPECT_TRUE(s.isEmpty(8, 75)); // group 20 has no second group
    for (int r = 7; r <= 102; ++r)
        ASSERT_NE(s.valueText(r, 1), "Двадцать седьмая") << r;
}

TEST_F(ModernReportsTest, Report31CountsAStageOnceForEachGroupOfItsStandardAndAMissingSumAsNothing)
{
    // Standard 1002 also in group 1: its stage counts in group 1 alone and twice for the pair;
    // that stage without its regional money.
    auto& c = fx->connection();
    c.execute("insert into FMES (KOD, DATEFROM, MGROUP) values (1002, '2017-06-01', 1)");
    c.execute("update MTL set MOD_ZARED_COST = null where ID = 2001");
    auto b = run(31, {"--from", "1", "--to", "1"});
    // The shared rows are restored before the first ASSERT, which would leave the test at once and
    // hand the changed data to the tests after it. The pair's 3 stages are stage 1 once and stage
    // 2 twice: 10 + 5 + 5 = 20 bed-days.
    c.execute("delete from FMES where KOD = 1002 and MGROUP = 1");
    c.execute("update MTL set MOD_ZARED_COST = 0 where ID = 2001");
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(Cells(s, 7, 3, 6), (QStringList{"3", "20", "2000.5", "200"})); // groups 2 and 1
    EXPECT_EQ(Cells(s, 8, 3, 6), (QStringList{"2", "15", "1500.5", "200"})); // group 1 alone
    EXPECT_EQ(Cells(s, 7, 71, 74), (QStringList{"1", "3", "300", "30"}));
}

// The columns hold bed-days and two sums, without a count of stages, three for each insurer: 2778
// starts in column 2 and 2989 in column 10. The day hospital of hospital 1 goes to the other
// sheet, so its 4 bed-days are not part of the 15.
TEST_F(ModernReportsTest, Report35SheetsByTypeOfStayAndTheSecondSet)
{
    auto b = run(35, {"--from", "1", "--to", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& smp = b->sheet("СМП");
    EXPECT_TRUE(smp.valueText(2, 1).endsWith("за январь - январь, стационарная медицинская помощь"));
    EXPECT_EQ(Cells(smp, 6, 2, 4), (QStringList{"15", "1500.5", "200"}));
    EXPECT_EQ(Cells(smp, 7, 2, 4), (QStringList{"5", "500", ""})); // children; a zero stays unwritten
    EXPECT_EQ(Cells(smp, 58, 10, 12), (QStringList{"7", "700", "70"}));
    xlsx::Worksheet& szp = b->sheet("СЗП");
    EXPECT_TRUE(szp.valueText(2, 1).endsWith(", помощь в условиях дневных стационаров всех типов"));
    EXPECT_EQ(Cells(szp, 6, 14, 16), (QStringList{"4", "400", ""}));
    EXPECT_EQ(b->activeIndex(), smp.index());
}

// One hospital over all its policy codes, hence 20 bed-days instead of 15. Unlike report 30, the
// territorial row repeats the full bed-days even where the money is missing, as the children's 5
// beside an empty sum shows.
TEST_F(ModernReportsTest, Report32MonthsAndTypesOfStay)
{
    auto b = run(32, {"--from", "1", "--to", "1", "--lpu", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 1), "Первая");
    EXPECT_EQ(Cells(s, 9, 3, 4), (QStringList{"20", "2000.5"}));
    EXPECT_EQ(Cells(s, 10, 3, 4), (QStringList{"5", "500"}));
    EXPECT_EQ(Cells(s, 11, 3, 4), (QStringList{"20", "230"}));
    EXPECT_EQ(Cells(s, 12, 3, 4), (QStringList{"5", ""})); // no territorial money of the children
    EXPECT_EQ(Cells(s, 15, 3, 4), (QStringList{"4", "400"}));
    EXPECT_TRUE(s.isEmpty(16, 3));
    EXPECT_TRUE(s.isEmpty(9, 5)); // February
}

// Column 5 is the whole cost of a profile: 8000 of OCNCOST, 1500.5 and 200 of modernisation money
// and 70 of retraining make 9770.5. The one-channel sum is not in it. Each kind of money is
// followed by its adult and child parts, 1000.5 and 500 for the first.
TEST_F(ModernReportsTest, Report33ProfilesWithTotals)
{
    auto b = run(33, {"--from", "1", "--to", "1", "--lpu", "1", "--ts", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(4, 2), "Первая");
    EXPECT_EQ(s.valueText(5, 2), "Круглосуточный");
    EXPECT_EQ(Cells(s, 11, 1, 15), (QStringList{"Терапия", "2", "15", "8", "9770.5", "8000", "1500.5", "1000.5", "500",
                                               "200", "200", "", "70", "50", "20"}));
    EXPECT_EQ(Cells(s, 12, 1, 15), (QStringList{"Хирургия", "2", "5", "0", "2540", "2000", "500", "500", "", "30",
                                               "30", "", "10", "10", ""}));
    EXPECT_EQ(s.valueText(13, 1), "ИТОГО");
    EXPECT_EQ(s.formulaR1C1(13, 2), "=SUM(R[-2]C:R[-1]C)");
    EXPECT_EQ(Cells(s, 13, 2, 7), (QStringList{"4", "20", "8", "12310.5", "10000", "2000.5"}));
    EXPECT_TRUE(s.style(13, 15).font.bold);
}

// Each insurer has four columns: bed-days and money, then the children's share of both. The
// formula in column 14 adds columns 2, 6 and 10, so other policy codes such as 5555 with its 10
// don't reach the totals.
TEST_F(ModernReportsTest, Report34RetrainingByInsurer)
{
    auto b = run(34, {"--from", "1", "--to", "1"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(Cells(s, 7, 1, 5), (QStringList{"Первая", "15", "70", "5", "20"}));
    EXPECT_EQ(Cells(s, 7, 14, 17), (QStringList{"15", "70", "5", "20"}));
    // only other policy codes: the name and the formula columns
    EXPECT_EQ(s.valueText(8, 1), "Тридцать третья");
    EXPECT_TRUE(s.isEmpty(8, 2));
    EXPECT_EQ(s.formulaR1C1(8, 14), "=RC[-12]+RC[-8]+RC[-4]");
    EXPECT_EQ(s.valueText(9, 1), "ИТОГО");
    EXPECT_EQ(s.valueText(9, 2), "15");
    EXPECT_EQ(s.valueText(9, 17), "20");
    EXPECT_TRUE(s.style(9, 9).font.bold);
    EXPECT_FALSE(s.style(9, 10).font.bold);
}

// Day-hospital columns 5 to 7 take local patients and 8 to 10 those out of territory; 11 to 13 add
// the two, and column 14 adds the round-the-clock one-channel money, 200 + 40 = 240. Hospital 27
// shows "0" because it has a case without that money; a missing kind of care stays blank. Hospital
// 33 has out-of-territory cases alone here, so residence 1 drops it.
TEST_F(ModernReportsTest, Report36OneChannelBothSheets)
{
    auto b = run(36, {"--from", "1", "--to", "1", "--residence", "0"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet("ОБЩИЙ");
    EXPECT_EQ(Cells(s, 7, 1, 14), (QStringList{"Первая", "5", "10000", "200", "1", "400", "40", "", "", "", "1", "400",
                                              "40", "240"}));
    EXPECT_EQ(Cells(s, 8, 1, 5), (QStringList{"Двадцать седьмая", "1", "700", "0", ""}));
    EXPECT_EQ(Cells(s, 9, 1, 14), (QStringList{"Тридцать третья", "", "", "", "", "", "", "1", "900", "90", "1", "900",
                                              "90", "90"}));
    EXPECT_EQ(s.valueText(10, 1), "Тридцать девятая");
    EXPECT_EQ(s.valueText(11, 1), "ИТОГО");
    EXPECT_EQ(s.valueText(11, 2), "7");
    EXPECT_EQ(s.valueText(11, 14), "330");
    xlsx::Worksheet& z = b->sheet("СЗП");
    EXPECT_EQ(Cells(z, 7, 1, 10), (QStringList{"Первая", "1", "400", "40", "", "", "", "1", "400", "40"}));
    EXPECT_EQ(Cells(z, 8, 1, 10), (QStringList{"Тридцать третья", "", "", "", "1", "900", "90", "1", "900", "90"}));
    EXPECT_EQ(z.valueText(9, 1), "ИТОГО");
    EXPECT_EQ(z.valueText(9, 8), "2");
    auto local = run(36, {"--from", "1", "--to", "1", "--residence", "1"});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->sheet("ОБЩИЙ").valueText(9, 1), "Тридцать девятая");
    EXPECT_EQ(local->sheet("СЗП").valueText(8, 1), "ИТОГО");
    QString text;
    EXPECT_EQ(run(36, {"--from", "6", "--to", "6", "--residence", "0"}, &text), nullptr);
    EXPECT_TRUE(text.contains("Внимание: За выбранный период данные отсутствуют")) << text.toStdString();
}

// A total over no rows is 0: a sum formula there would take in its own cell (a circular
// reference the workbook warns of when opened).
TEST_F(ModernReportsTest, TotalsOverNoRowsAreZeroNotAFormula)
{
    const auto zeroTotals = [](xlsx::Worksheet& s, int row, int from, int to) {
        EXPECT_EQ(s.valueText(row, 1), "ИТОГО");
        for (int c = from; c <= to; ++c) {
            EXPECT_FALSE(s.hasFormula(row, c)) << s.name().toStdString() << " column " << c << " "
                                               << s.formulaR1C1(row, c).toStdString();
            EXPECT_EQ(s.valueText(row, c), "0") << s.name().toStdString() << " column " << c;
        }
    };
    auto b33 = run(33, {"--from", "1", "--to", "1", "--lpu", "6", "--ts", "1"}); // a hospital without stages
    ASSERT_TRUE(b33);
    zeroTotals(b33->sheet(1), 11, 2, 15);
    auto b34 = run(34, {"--from", "6", "--to", "6"}); // a month without retraining money
    ASSERT_TRUE(b34);
    zeroTotals(b34->sheet(1), 7, 2, 17);
    // July: one round-the-clock stage, so the common sheet has a row and "СЗП" none.
    fx->report(210, 1, 2018, 7);
    fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "POLIS", "VOZRAST"}, {{2100, 210, "Пациент", "2778", 40}});
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KDOMS", "OCNCOST", "ONECH_COST", "KOD_MES"},
             {{2100001, 2100, 1, 210, 1, 1, 10, 5000, 100, "1001"}});
    auto b36 = run(36, {"--from", "7", "--to", "7", "--residence", "0"});
    // July's rows go before the checks, since a failed ASSERT would skip the deletes and leave
    // hospital 1 with a month the other tests don't expect.
    fx->connection().execute("delete from MTL where REPN = 210");
    fx->connection().execute("delete from STACION where REPN = 210");
    fx->connection().execute("delete from REPORTS where REPN = 210");
    ASSERT_TRUE(b36);
    EXPECT_EQ(b36->sheet("ОБЩИЙ").valueText(7, 1), "Первая");
    zeroTotals(b36->sheet("СЗП"), 7, 2, 28);
}

// The flag is raised before the run starts, so exit code 3 and a missing workbook prove that the
// rows are abandoned, not finished first. Report 40 runs apart from the loop because it also needs
// a hospital.
TEST_F(ModernReportsTest, ACancelStopsBetweenRowsAndSavesNothing)
{
    const std::atomic<bool> cancel{true};
    for (int type : {30, 31, 35, 36})
        EXPECT_EQ(run(type, {"--from", "1", "--to", "1"}, nullptr, 3, &cancel), nullptr) << type;
    EXPECT_EQ(run(40, {"--from", "3", "--to", "3", "--lpu", "5"}, nullptr, 3, &cancel), nullptr);
}

// asKopecks reads money as whole hundredths, so 1500.50 is 150050 and the comparison is exact. The
// answer for out-of-territory care must end after one row, hospital 33.
TEST_F(ModernReportsTest, ProceduresAnswerThroughTheDataModule)
{
    TDM dm(fx->connection());
    dm.setNewModern(1, QDate(2018, 1, 1), QDate(2018, 1, 31));
    dm.new_modern.open();
    ASSERT_FALSE(dm.new_modern.eof());
    EXPECT_EQ(dm.new_modern.fieldByName("LPU").asInt(), 1);
    EXPECT_EQ(dm.new_modern.fieldByName("KD_2778").asInt(), 15);
    EXPECT_EQ(dm.new_modern.fieldByName("FF_2778").asKopecks(), 150050);
    EXPECT_EQ(dm.new_modern.fieldByName("TF_2778_D").asKopecks(), 0);
    EXPECT_EQ(dm.new_modern.fieldByName("KD_INOG").asInt(), 0);
    dm.setSvodOnech(QDate(2018, 1, 1), QDate(2018, 1, 31), true, true); // out of territory only
    dm.SVOD_ONECH.open();
    ASSERT_FALSE(dm.SVOD_ONECH.eof());
    EXPECT_EQ(dm.SVOD_ONECH.fieldByName("LPU").asInt(), 33);
    EXPECT_EQ(dm.SVOD_ONECH.fieldByName("SZP_FOR_VOL").asInt(), 1);
    EXPECT_EQ(dm.SVOD_ONECH.fieldByName("SZP_FOR_ON").asKopecks(), 9000);
    dm.SVOD_ONECH.next();
    EXPECT_TRUE(dm.SVOD_ONECH.eof());
}

TEST_F(ModernReportsTest, Report40GroupRowsSurgicalTwinAndTotals)
{
    QString text;
    auto b = run(40, {"--from", "3", "--to", "3", "--lpu", "5"}, &text);
    ASSERT_TRUE(b);
    EXPECT_TRUE(text.contains(KsgSummaryDoneText));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "Пятая");
    EXPECT_EQ(s.valueText(3, 1), "За период: март - март 2018г.");
    EXPECT_EQ(Cells(s, 7, 1, 6), (QStringList{"1", "A00-A09", "1", "4", "2000", "4"}));
    EXPECT_EQ(Cells(s, 8, 1, 6), (QStringList{"2", "I20-I25", "1", "6", "6000", "6"}));
    // the operated case of the list counts on the surgical twin
    EXPECT_EQ(Cells(s, 9, 1, 6), (QStringList{"3", "I20-I25 (хирургическое вмешательство)", "1", "10", "10000", "10"}));
    // an operated case of a list without a surgical group stays on its row
    EXPECT_EQ(Cells(s, 10, 1, 6), (QStringList{"4", "K35", "1", "3", "3000", "3"}));
    // the pneumonia group is closed: its stage matches nothing and is left out of the totals
    EXPECT_EQ(Cells(s, 11, 2, 5), (QStringList{"Итого", "4", "23", "21000"}));
    EXPECT_EQ(s.formulaR1C1(11, 3), "=SUM(R[-4]C:R[-1]C)");
    EXPECT_TRUE(s.isEmpty(12, 2));

    // Over all hospitals the I22 case of hospital 6 joins I25 on the non-surgical row: 5 + 6 = 11
    // days over 2 cases average 5.5.
    auto all = run(40, {"--from", "3", "--to", "3", "--all-lpu", "1"});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->sheet(1).valueText(2, 1), "Все ЛПУ");
    EXPECT_EQ(Cells(all->sheet(1), 8, 3, 6), (QStringList{"2", "11", "11000", "5.5"}));
}

// Group 9 is malformed as well but has no price, so it is not the one reported; group 10 gets a
// price and stops the run with code 1, its range named in the message. Deleting that price
// afterwards is enough to keep report 40 usable, though both KSG rows remain.
TEST_F(ModernReportsTest, Report40StopsOnABrokenDiagnosisRange)
{
    fx->rows("KSG", {"ID", "CODE", "NAME", "OPERAT"}, {{9, "A0-A0X", "Сломанная", 0}});
    fx->rows("KSG", {"ID", "CODE", "NAME", "OPERAT"}, {{10, "B2X-B25", "Сломанная", 0}});
    fx->rows("KSG_COST", {"KSG_ID", "COST", "DATEFROM"}, {{10, 1, QDate(2018, 1, 1)}});
    QString text;
    EXPECT_EQ(run(40, {"--from", "3", "--to", "3", "--lpu", "5"}, &text, 1), nullptr);
    EXPECT_TRUE(text.contains("B2X-B25")) << text.toStdString();
    fx->connection().execute("delete from KSG_COST where KSG_ID = 10");
}

// The row functions hold fixed positions, so a template with a moved line would receive figures
// under the wrong hospital. The cells checked as empty are where the reports write their first
// values.
TEST(ModernTemplates, HoldTheFixedRowsAndSheets)
{
    const QString dir = xlsx::sourceTemplateDir();
    auto t50 = xlsx::Workbook::open(xlsx::templatePath(dir, "t50.xlt"));
    EXPECT_EQ(t50->sheet(1).valueText(ModernRow(78), 2), "78");
    EXPECT_TRUE(t50->sheet(1).isEmpty(7, 4));
    auto t51 = xlsx::Workbook::open(xlsx::templatePath(dir, "t51.xlt"));
    EXPECT_EQ(t51->sheet(1).valueText(GroupRow(78), 2), "78");
    auto t55 = xlsx::Workbook::open(xlsx::templatePath(dir, "t55.xlt"));
    EXPECT_NE(t55->findSheet("СМП"), nullptr);
    EXPECT_NE(t55->findSheet("СЗП"), nullptr);
    auto t56 = xlsx::Workbook::open(xlsx::templatePath(dir, "t56.xlt"));
    EXPECT_NE(t56->findSheet("ОБЩИЙ"), nullptr);
    EXPECT_TRUE(t56->sheet("СЗП").isEmpty(7, 1));
    for (const char* name : {"t52.xlt", "t53.xlt", "t54.xlt", "T60.xlt"})
        EXPECT_NO_THROW(xlsx::Workbook::open(xlsx::templatePath(dir, name))) << name;
    auto t52 = xlsx::Workbook::open(xlsx::templatePath(dir, "t52.xlt"));
    EXPECT_TRUE(t52->sheet(1).isEmpty(9, 3));
    EXPECT_FALSE(t52->sheet(1).isEmpty(18, 1));
}

} // namespace
