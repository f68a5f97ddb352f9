// The register by bed profile: computed fields, the query, the window and the print.

#include "CommonU.h"
#include "FormProfileU.h"
#include "OutputFiles.h"
#include "ReportFixture.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

TEST(ProfileCalcFields, CaseTable)
{
    // COST, KD and CNT go in; the last four numbers are the expected COST2, KDCNT, COST2CNT and
    // COST2KD.
    struct Case {
        const char* what;
        double cost;
        int kd, cnt;
        double cost2;
        int kdcnt;
        double costCnt, costKd;
    };
    // In the first case 10 days / 3 patients gives KDCNT 3, 100 / 3 gives 33.33 per patient and
    // 100 / 10 gives 10 per day. A zero divisor gives 0 instead of failing. The costs 0.125 and
    // 0.375 are exact in binary, so they are true halves and really test rounding to even.
    const Case cases[] = {
        {"3 patients, 10 days: 3.33 to 3", 100, 10, 3, 100, 3, 33.33, 10},
        {"half to even below: 2.5 days to 2", 10, 5, 2, 10, 2, 5, 2},
        {"half to even above: 3.5 days to 4", 14, 7, 2, 14, 4, 7, 2},
        {"cost half kopeck to even: 0.125 to 0.12", 0.125, 1, 1, 0.12, 1, 0.12, 0.12},
        {"cost half kopeck to even: 0.375 to 0.38", 0.375, 1, 1, 0.38, 1, 0.38, 0.38},
        {"no patients, no days", 50, 0, 0, 50, 0, 0, 0},
        {"days without patients", 50, 4, 0, 50, 0, 0, 12.5},
    };
    for (const Case& c : cases) {
        ProfileRow r;
        r.COST = c.cost;
        r.KD = c.kd;
        r.CNT = c.cnt;
        ProfileSQLCalcFields(r);
        EXPECT_DOUBLE_EQ(r.COST2, c.cost2) << c.what;
        EXPECT_EQ(r.KDCNT, c.kdcnt) << c.what;
        EXPECT_DOUBLE_EQ(r.COST2CNT, c.costCnt) << c.what;
        EXPECT_DOUBLE_EQ(r.COST2KD, c.costKd) << c.what;
    }
}

namespace {

// Builds a row as if it had been read from the database. FFOMS and TER_PR are in kopecks while
// COST is in roubles, so a cost of 450.5 gives a TER_PR of 45050. The calculated fields come last
// because they are derived from COST, KD and CNT.
ProfileRow row(const char* name, int cnt, int kd, int kdoms, double cost, std::optional<qint64> ffoms = 0)
{
    ProfileRow r;
    r.NAME = QString::fromUtf8(name);
    r.CNT = cnt;
    r.KD = kd;
    r.KDOMS = kdoms;
    r.COST = cost;
    r.FFOMS = ffoms;
    r.ZARED = 0;
    r.TRAIN = 0;
    r.TER_PR = qint64(cost * 100);
    ProfileSQLCalcFields(r);
    return r;
}

std::unique_ptr<xlsx::Workbook> t38()
{
    return xlsx::Workbook::fromTemplate(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t38.xlt")));
}

} // namespace

TEST(ProfilePrint, TotalsRowFormulasEvaluated)
{
    auto book = t38();
    ProfileHeader h{QStringLiteral("ЛПУ 1"), QStringLiteral("Круглосуточный"), QStringLiteral("март"),
                    QStringLiteral("мест."), {}, {}, 0, 0, 0};
    // Profiles start at sheet row 11, so two of them fill rows 11 and 12 and the totals land in
    // row 13.
    FillProfileSheet(*book, h, {row("Терапия", 3, 10, 9, 300, 5000), row("Хирургия", 2, 8, 8, 450.5)});
    auto& s = book->activeSheet();
    EXPECT_EQ(s.text(4, 2), QStringLiteral("ЛПУ 1"));
    EXPECT_EQ(s.text(7, 2), QStringLiteral("мест."));
    EXPECT_EQ(s.text(13, 1), QStringLiteral("Итого:"));
    // R1C1 references are relative: seen from row 13, R[-2]C:R[-1]C is rows 11 to 12 of the same
    // column.
    EXPECT_EQ(s.formulaR1C1(13, 2), QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    // Columns of per-patient and per-day figures are averaged, since a sum of them would mean
    // nothing.
    EXPECT_EQ(s.formulaR1C1(13, 12), QStringLiteral("=AVERAGE(R[-2]C:R[-1]C)"));
    EXPECT_DOUBLE_EQ(s.number(13, 2), 5);
    EXPECT_DOUBLE_EQ(s.number(13, 5), 750.5);
    EXPECT_DOUBLE_EQ(s.number(13, 7), 50);          // one profile's federal money
    EXPECT_DOUBLE_EQ(s.number(13, 10), (3 + 4) / 2.0); // 3.33 -> 3, 4 -> 4
    // The second row has FFOMS 0, and a zero amount is left out rather than written as 0.
    EXPECT_TRUE(s.isEmpty(12, 7)) << "no modernisation money: the template's cell stays";
    EXPECT_TRUE(s.style(13, 1).font.bold);
    EXPECT_TRUE(s.style(13, 12).font.bold);
    EXPECT_EQ(s.style(11, 1).borders.left.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(13, 12).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST(ProfilePrint, OneProfileTotalsTheRowAbove)
{
    auto book = t38();
    FillProfileSheet(*book, {}, {row("Терапия", 3, 10, 9, 300)});
    auto& s = book->activeSheet();
    // With a single profile the totals move up to row 12 and the range shrinks to one cell, still
    // without reaching into the heading.
    EXPECT_EQ(s.formulaR1C1(12, 3), QStringLiteral("=SUM(R[-1]C:R[-1]C)"));
    EXPECT_DOUBLE_EQ(s.number(12, 3), 10);
    EXPECT_DOUBLE_EQ(s.number(12, 11), 100);
}

// One report database serves the whole suite, so its tests must leave the rows as they found them.
// The report has three stages: two of payment kind 1 in the first profile and one of kind 2 in the
// second.
class ProfileRegisterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands the database over to the static pointer, so TearDownTestSuite has to
        // delete it.
        db = zared::testing::TestDatabase::create(QStringLiteral("report")).release();
        auto& c = db->connection();
        c.execute(QStringLiteral("insert into profil (tip_prof, name) values (1, 'Терапия')"));
        c.execute(QStringLiteral("insert into profil (tip_prof, name) values (2, 'Хирургия')"));
        c.execute(QStringLiteral("insert into stacionar (id, name) values (1, 'Круглосуточный')"));
        fixture::lpu(c, 1, 1, QStringLiteral("ЛПУ 1"), QStringLiteral("100001"));
        fixture::Report r;
        r.sumSf = 1234.5;
        fixture::report(c, r);
        fixture::stage(c, {.id = 1, .idIll = 1, .kd = 5, .kdoms = 5, .ocncost = QStringLiteral("100"), .ffoms = 10});
        fixture::stage(c, {.id = 2, .idIll = 2, .kd = 6, .kdoms = 4, .ocncost = QStringLiteral("200")});
        // This stage differs in both payment kind and profile, so filtering by kind 1 must remove
        // a whole row and not just lower a total.
        fixture::stage(c, {.id = 3, .idIll = 3, .oplat = 2, .kd = 3, .kdoms = 3, .ocncost = QStringLiteral("50"),
                           .prOms = 2});
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    static inline zared::testing::TestDatabase* db = nullptr;
};

TEST_F(ProfileRegisterTest, PaymentKindFilterCountsOnlyItsStages)
{
    // An empty optional means no filter, so both profiles come back.
    const auto all = ReadProfiles(db->connection(), 1, std::nullopt);
    ASSERT_EQ(all.size(), 2);
    const auto oms = ReadProfiles(db->connection(), 1, 1);
    ASSERT_EQ(oms.size(), 1);
    EXPECT_EQ(oms[0].NAME, QStringLiteral("Терапия"));
    EXPECT_EQ(oms[0].CNT, 2);
    // The sums come from the first two stages: 5 + 6 days, 5 + 4 of them in KDOMS, and a cost of
    // 100 + 200.
    EXPECT_EQ(oms[0].KD, 11);
    EXPECT_EQ(oms[0].KDOMS, 9);
    EXPECT_DOUBLE_EQ(oms[0].COST2, 300);
    EXPECT_EQ(oms[0].FFOMS, 1000);
    // In kopecks, this is the cost of 300 less the federal 10; FFOMS above holds that 10 as 1000.
    EXPECT_EQ(oms[0].TER_PR, 29000);
    EXPECT_EQ(oms[0].KDCNT, 6); // 5.5 to the even 6
}

TEST_F(ProfileRegisterTest, WindowShowsTheLocatedReportAndPrints)
{
    TWxDBase data;
    data.MainSDB.open(db->params());
    // The window takes its report from the current row of this query, which must therefore be open
    // before Enter2Profile. The fixture has a single report, so no search is needed.
    data.ReportsAll = std::make_unique<db::Query>(
        data.MainSDB, QStringLiteral("select r.*, l.name as lpuname from reports r join lpu l on l.id=r.lpu"));
    data.ReportsAll->open();
    // The payment filter is global state and has to be set before the window reads its profiles;
    // without it the calculated sum would be 350.00.
    UseOplatFilter = 1;
    CurOplat = 1;
    TemplateDir = xlsx::sourceTemplateDir();
    zared::testing::TempDir out;
    // The printed workbook goes to the temporary folder. The override is lifted at the end, as
    // that folder belongs to this test alone.
    SetOutputFolderOverride(out.path());
    TFormProfile form;
    form.Enter2Profile(data, false);
    EXPECT_EQ(form.LabelLPU->text(), QStringLiteral("ЛПУ 1"));
    EXPECT_EQ(form.LabelTS->text(), QStringLiteral("Круглосуточный"));
    EXPECT_EQ(form.LabelMonth->text(), QStringLiteral("март"));
    EXPECT_EQ(form.LabelInog->text(), QStringLiteral("мест."));
    // This sum is stored with the report, while LabelSumCalc is added up from the stages; the two
    // are shown side by side and need not agree.
    EXPECT_EQ(form.LabelSumSF->text(), QStringLiteral("1234.50"));
    EXPECT_EQ(form.LabelSumCalc->text(), QStringLiteral("300.00"));
    EXPECT_EQ(form.LabelCnt->text(), QStringLiteral("2"));
    EXPECT_EQ(form.LabelKD->text(), QStringLiteral("11"));
    EXPECT_EQ(form.LabelKDOMS->text(), QStringLiteral("9"));
    // One profile row plus the totals row.
    ASSERT_EQ(form.DBGridProfile->rowCount(), 2);
    EXPECT_EQ(form.DBGridProfile->item(1, 0)->text(), QStringLiteral("ИТОГО:"));
    const QString path = form.SpeedButtonCalcClick();
    // The file is read back from disk, so the check covers saving as well as filling. With one
    // profile, row 12 holds the totals and column 3 the days.
    auto saved = xlsx::Workbook::open(path);
    EXPECT_EQ(saved->activeSheet().text(11, 1), QStringLiteral("Терапия"));
    EXPECT_DOUBLE_EQ(saved->activeSheet().number(12, 3), 11);
    SetOutputFolderOverride(QString());
    ResetWorkingState();
}

// The first hour's January report of a new database: its stages carry what the intake writes (a
// zero, not an empty value, where a stage has no program-fund cost), so the register shows their
// cost as the program funds do.
TEST(SeededProfileRegister, TheNewDatabasesJanuaryReportShowsItsStagesCost)
{
    const auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    const auto profiles = ReadProfiles(db->connection(), 1, std::nullopt);
    ASSERT_FALSE(profiles.isEmpty());
    double cost = 0, programs = 0;
    for (const ProfileRow& p : profiles) {
        cost += p.COST2;
        // TER_PR is in kopecks and is brought to roubles to compare with COST2; a missing value
        // counts as 0, so a stage without its program-fund sum would make the two totals differ.
        programs += double(p.TER_PR.value_or(0)) / 100;
    }
    EXPECT_DOUBLE_EQ(cost, 44800.00);
    EXPECT_DOUBLE_EQ(programs, 44800.00);
}
