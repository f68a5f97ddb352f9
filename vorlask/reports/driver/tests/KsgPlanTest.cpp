// "Исполнение плана по КСГ" (type 53) through the driver on the report schema.

#include "EconomistReportRun.h"
#include "KsgPlanJob.h"

#include "platform/db/Connection.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

using reporttest::Kopecks;

// Runs report 53 on one small seeded database and compares cells of the saved workbook with totals
// worked out by hand. The suite setup fills the static fx once and the tests share it, so a change
// to one stay shifts the expected numbers of several tests. runReport adds the January to March
// period and returns the opened workbook. The cancel test goes past the driver and calls
// RunReportJob with its own progress sink, while the template and the wording of the kind of care
// are checked without a run.
class KsgPlanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "SPR_KSG", "LST_KOIKI"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Больница вторая"}});
        fx->rows("SPR_KSG", {"KSG_ID", "TS", "NAME", "DBEG", "DEND"},
                 {{10, 1, "Болезни сердца", QDate(2018, 1, 1), QVariant()},
                  {11, 1, "С февраля", QDate(2018, 2, 1), QVariant()},
                  {12, 5, "Дневная группа", QDate(2018, 1, 1), QVariant()},
                  {13, 1, "Без лечения", QDate(2017, 1, 1), QDate(2018, 12, 31)}});
        // OMS is matched with a stage's PR_OMS to name the bed profile: hospital 1 has stages with
        // 101 and 102 and shows both names, hospital 2 has just 101 and shows "Кардиология".
        fx->rows("LST_KOIKI", {"TIP", "OMS", "PROFIL"}, {{1, 101, "Кардиология"}, {2, 102, "Терапия"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 1, 2018, 1, 2);
        fx->report(4, 1, 2018, 1, 1, 7);
        fx->report(5, 1, 2018, 4);
        fx->stay(10, 1, {{1, 5, 1000.50}});
        fx->stay(11, 1, {{1, 4, 400}});   // a child from another territory, level 3
        fx->stay(12, 1, {{1, 9, 900}});   // level 2: no column
        fx->stay(13, 1, {{1, 2, 0}});     // no cost: days, no stage
        fx->stay(14, 1, {{1, 1, 100}}, 1); // НСЗ
        fx->stay(20, 2, {{1, 6, 600.60}});
        fx->stay(30, 3, {{1, 3, 30}});
        fx->stay(40, 4, {{1, 7, 70}});    // rehabilitation, level 4
        fx->stay(50, 5, {{1, 7, 70}});    // after the period
        auto& c = fx->connection();
        c.execute("update STACION set VOZRAST = 40, POL_OBL = '3400'");
        c.execute("update STACION set VOZRAST = 10, POL_OBL = '77' where ID_ILL = 11");
        // An unknown age counts as an adult: the three bed days of this stay are expected in the
        // level 1 adult column when the day hospital is chosen.
        c.execute("update STACION set VOZRAST = null where ID_ILL = 30");
        // This update has no condition, so it must come before the ones below, which override it
        // for single stays. Run last, it would put every stage back into group 10 at level 1.
        c.execute("update MTL set KSG_ID = 10, UR_COST = 1, PR_OMS = 101");
        c.execute("update MTL set UR_COST = 3, PR_OMS = 102 where ID_ILL = 11");
        c.execute("update MTL set UR_COST = 2 where ID_ILL = 12");
        c.execute("update MTL set UR_COST = 5 where ID_ILL = 20");
        c.execute("update MTL set KSG_ID = 12 where ID_ILL = 30");
        c.execute("update MTL set UR_COST = 4 where ID_ILL = 40");
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs)
    {
        return reporttest::RunEconomistReport(*fx, dir, 53, QStringList{"--from", "1", "--to", "3"} + inputs);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Round-the-clock hospital, both payment kinds and the НСЗ stay included. The 8 bed days this
// gives for level 1 adults are the figure to compare the cases of ChoicesOfTheWindow with.
const QStringList kPreset = {"--ts-set", "1", "--oplat", "1,7", "--nsz-oms", "1", "--sample", "1"};

// Pins the template cells that the column numbers in the other tests rest on. The three measures
// lie 22 columns apart: bed days start in column 4, stages in 26, cost in 48.
TEST_F(KsgPlanTest, TemplateBlocksOfTheThreeMeasures)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("tKSG16_pf.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(5, 3), QStringLiteral("Профили коек"));
    EXPECT_EQ(s.valueText(5, 4), QStringLiteral("Койко-дни"));
    EXPECT_EQ(s.valueText(6, 14), QStringLiteral("факт"));
    EXPECT_EQ(s.valueText(7, 14), QStringLiteral("1 ур. взр."));
    EXPECT_EQ(s.valueText(7, 21), QStringLiteral("5 ур. дети"));
    EXPECT_EQ(s.valueText(6, 24), QStringLiteral("исполнение"));
    EXPECT_EQ(s.valueText(5, 26), QStringLiteral("Пролечено (этапов)"));
    EXPECT_EQ(s.valueText(5, 48), QStringLiteral("Стоимость, руб."));
    EXPECT_EQ(s.valueText(7, 69), QStringLiteral("дети"));
}

// This sheet loses column C, so each number sits one column left of its place in the template and
// on the hospital sheets: level 1 adults are in 14 there and in 13 here.
TEST_F(KsgPlanTest, AllHospitalsSheetByLevelAndAge)
{
    auto book = runReport(kPreset);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->sheetCount(), 3);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.name(), QStringLiteral("Все ЛПУ"));
    EXPECT_EQ(s.valueText(2, 2), QStringLiteral("ВИД ПОМОЩИ: Круглосуточный стационар"));
    EXPECT_EQ(s.valueText(3, 2), QStringLiteral("ПЕРИОД: январь - март 2018"));
    EXPECT_EQ(s.valueText(4, 3), QStringLiteral("Все ЛПУ")); // D4 before column C went
    // Groups valid over the whole period: 10 and 13 (11 begins in February, 12 is a day group).
    EXPECT_EQ(s.valueText(8, 1), "10");
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("Болезни сердца"));
    EXPECT_EQ(s.valueText(9, 1), "13");
    EXPECT_EQ(s.valueText(10, 1), QStringLiteral("Итого:"));
    // Column C is gone: bed days of level 1 adults in M, level 3 children in P.
    EXPECT_EQ(s.number(8, 13), 8);  // 10, 13 without cost, the НСЗ 14
    EXPECT_EQ(s.number(8, 16), 4);  // the child 11
    EXPECT_EQ(s.number(8, 17), 7);  // level 4: rehabilitation 40
    EXPECT_EQ(s.number(8, 19), 6);  // level 5: hospital 2
    EXPECT_EQ(s.number(8, 21), 21); // adults of the four levels; level 2 of case 12 nowhere
    EXPECT_EQ(s.number(8, 22), 4);
    // Column 35 is column 13 moved on by the 22 columns of a measure. Stays 10 and 14 count; stay
    // 13 has two bed days but a zero cost and so adds no stage.
    EXPECT_EQ(s.number(8, 35), 2);  // stages with a cost, level 1 adults
    EXPECT_EQ(s.number(8, 38), 1);
    EXPECT_EQ(Kopecks(s, 8, 57), 110050);
    EXPECT_EQ(Kopecks(s, 8, 63), 60060);
    EXPECT_EQ(Kopecks(s, 8, 65), 110050 + 7000 + 60060);
    // The plan total is 12 columns to the left. It is tested for zero first, so a missing plan
    // gives an empty text instead of a division error.
    EXPECT_EQ(s.formulaR1C1(8, 23), QStringLiteral("=IF(RC[-12]=0,\"\",RC[-2]/RC[-12])"));
    EXPECT_EQ(s.valueText(8, 23), QString()); // no plan
    EXPECT_EQ(s.number(9, 13), 0);
    EXPECT_EQ(s.formulaR1C1(10, 13), QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    EXPECT_EQ(s.number(10, 21), 21);
    EXPECT_EQ(Kopecks(s, 10, 65), 177110);
}

TEST_F(KsgPlanTest, HospitalSheetsListEveryGroupWithTheirProfiles)
{
    auto book = runReport(kPreset);
    ASSERT_TRUE(book);
    xlsx::Worksheet& one = book->sheet(2);
    EXPECT_EQ(one.name(), QStringLiteral("(1) ЦРБ Первая"));
    EXPECT_EQ(one.valueText(4, 4), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(one.valueText(8, 3), QStringLiteral("Кардиология, Терапия"));
    EXPECT_EQ(one.number(8, 14), 8);
    EXPECT_EQ(one.number(8, 17), 4);
    EXPECT_EQ(one.number(8, 22), 15);
    EXPECT_EQ(one.valueText(9, 1), "13");
    // The two kinds of sheet differ here: the same group shows 0 on "Все ЛПУ" but stays blank on a
    // hospital's own sheet.
    EXPECT_TRUE(one.isEmpty(9, 14)); // a group the hospital did not treat
    EXPECT_TRUE(one.isEmpty(9, 3));
    xlsx::Worksheet& two = book->sheet(3);
    EXPECT_EQ(two.name(), QStringLiteral("(2) Больница вторая"));
    EXPECT_EQ(two.number(8, 20), 6);
    EXPECT_EQ(Kopecks(two, 8, 64), 60060);
    EXPECT_EQ(two.valueText(8, 3), QStringLiteral("Кардиология"));
}

// The two cells tell the stays apart: 5 + 2 + 1 days for adults at level 1 and 4 days for the
// child of stay 11. With payment kind 1 alone the НСЗ day drops out and 7 remain; with the НСЗ
// choice alone just that 1 day remains.
TEST_F(KsgPlanTest, ChoicesOfTheWindow)
{
    struct Case {
        QStringList inputs;
        int group;
        int adultsL1Kd; // "Все ЛПУ", row 8, after column C went
        int childrenL3Kd;
    };
    const Case cases[] = {
        {{"--ts-set", "1", "--oplat", "7", "--sample", "1"}, 10, 0, 0},
        {{"--ts-set", "1", "--oplat", "1", "--sample", "1"}, 10, 7, 4},           // НСЗ 14 out
        {{"--ts-set", "1", "--nsz-oms", "1", "--sample", "1"}, 10, 1, 0},         // НСЗ only
        {{"--ts-set", "1", "--oplat", "1,7", "--nsz-oms", "1", "--residence", "1"}, 10, 8, 0},
        {{"--ts-set", "1", "--oplat", "1,7", "--nsz-oms", "1", "--residence", "2"}, 10, 0, 4},
        {{"--ts-set", "1", "--oplat", "1,7", "--nsz-oms", "1", "--residence", "3"}, 10, 8, 0}, // neither: as local
        {{"--ts-set", "2", "--oplat", "1,7", "--nsz-oms", "1"}, 12, 3, 0},
    };
    for (const Case& c : cases) {
        auto book = runReport(c.inputs);
        ASSERT_TRUE(book);
        const std::string what = c.inputs.join(' ').toStdString();
        xlsx::Worksheet& s = book->sheet(1);
        EXPECT_EQ(s.number(8, 1), c.group) << what;
        EXPECT_EQ(s.number(8, 13), c.adultsL1Kd) << what;
        EXPECT_EQ(s.number(8, 16), c.childrenL3Kd) << what;
    }
}

// The bar moves once per group; a cancel after the first group stops the run and saves nothing.
TEST_F(KsgPlanTest, CancelBetweenGroupsSavesNothing)
{
    struct Bar : ProgressSink {
        int max = -1;
        QList<int> positions;
        void setMaximum(int m) override { max = m; }
        void setPosition(int p) override { positions << p; }
        void memo(const QString&) override {}
    } bar;
    ReportInputs in;
    in.monthFrom = 1;
    in.monthTo = 3;
    in.tipStacs = {1};
    in.payKinds = {1, 7};
    in.nszOms = true;
    ReportContext ctx;
    ctx.workYear = 2018;
    ctx.report = &fx->connection();
    ctx.templateDir = xlsx::sourceTemplateDir();
    ctx.outputFolder = dir.path();
    ctx.progress = &bar;
    // Turns true once position 1 has been reported, after the first of the two groups, so position
    // 2 is never reached. The lambda holds bar by reference, so bar must outlive the run.
    ctx.cancelRequested = [&bar] { return bar.positions.contains(1); };
    ReportOutput output;
    KsgPlanJob job;
    EXPECT_FALSE(RunReportJob(job, in, ctx, output));
    EXPECT_EQ(bar.max, 2);
    EXPECT_EQ(bar.positions, (QList<int>{0, 1}));
    EXPECT_TRUE(output.savedPaths.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// Two full sets have names of their own: all four kinds, and the three day kinds 2, 3 and 4. With
// 3 missing, the set 2 and 4 is spelled out as two short names joined by a comma.
TEST(KsgKindOfCare, FromTheBoxes)
{
    EXPECT_EQ(KsgKindOfCare({1, 2, 3, 4}), QStringLiteral("Все типы стационаров"));
    EXPECT_EQ(KsgKindOfCare({2, 3, 4}), QStringLiteral("Дневные стационары"));
    EXPECT_EQ(KsgKindOfCare({1}), QStringLiteral("Круглосуточный стационар"));
    EXPECT_EQ(KsgKindOfCare({2, 4}), QStringLiteral("Стац.при поликл., Стац.при стационаре"));
}

} // namespace
