// The municipal-order analysis by district (ОМС 9.2) and the insurer statistics of treated
// local residents (ОМС 8) on a seeded report database, through the driver and their dialogs.

#include "AdrsRegZ2.h"
#include "CMOU.h"
#include "DriverRun.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks two reports that count treatment stages of local residents: one by the patient's
// district, split into own and other hospitals, the other by insurer. The suite shares one seeded
// database, while settings and saved books go to a directory of the single test. Jobs are started
// in three ways, through the driver, from the insurer window, and directly with a progress sink
// that cancels them part way. The expected numbers rest on a few stays whose profile, district
// spelling and insurer are set after seeding.
class PopulationStatsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "COMPANY"});
        // The population of 10 thousand stands at hospital 25, while hospital 1 has 0; the figures
        // of district 1 are nevertheless divided by 10.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "PPLWORK"},
                 {{1, "ЦРБ Алексеевская", 1, 0}, {2, "Городская", 2, 0}, {3, "Лесная", 1, 0}, {25, "Областная", 4, 10}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Кардиологические"}, {11, "Прочие"}, {16, "Хирургические"}, {40, "Без столбца"}});
        // district 1 residents: two stages of one case in their own hospital, two cases elsewhere
        fx->report(1, 1, 2018, 1);
        fx->stay(10, 1, {{1, 5, 100}, {2, 3, 100}});
        fx->stay(11, 1, {{1, 7, 100}}); // a district 2 resident
        fx->report(2, 2, 2018, 2);
        fx->stay(20, 2, {{1, 4, 100}});
        fx->stay(21, 2, {{1, 2, 100}});
        fx->stay(22, 2, {{1, 9, 100}}); // profile 11: left out
        fx->report(3, 2, 2018, 2, 1, 1, true);
        fx->stay(30, 3, {{1, 6, 100}}); // out-of-territory report
        fx->report(4, 3, 2018, 3);
        fx->stay(40, 4, {{1, 1, 100}});
        auto& c = fx->connection();
        c.execute("update MTL set PR_OMS = 1 where ID_ILL in (10, 11, 30, 40)");
        // Profile 16 has a column of its own, 40 has none and counts in the totals alone, and 11
        // is left out of both.
        c.execute("update MTL set PR_OMS = 16 where ID_ILL = 20");
        c.execute("update MTL set PR_OMS = 40 where ID_ILL = 21");
        c.execute("update MTL set PR_OMS = 11 where ID_ILL = 22");
        c.execute("update STACION set RAION = 'АЛЕКСЕЕВСКИЙ' where ID_ILL in (10, 20, 30)");
        // District 1 is stored in two spellings, this one and the capitals above, and both must be
        // counted for it.
        c.execute("update STACION set RAION = 'Алексеевский р-н' where ID_ILL in (21, 22)");
        c.execute("update STACION set RAION = 'БЕРЕЗОВСКИЙ' where ID_ILL = 11");
        c.execute("update STACION set RAION = 'ЛЕСНОЙ \"СЕВЕР\"' where ID_ILL = 40");
        // insurers of the home territory: more than the single letters reach
        QList<QVariantList> companies = {{1, "2778", "Заречье-Мед", "34000"},
                                         {2, "2779", "Здоровье", "34000"},
                                         {3, "12", "Малая", "34000"},
                                         {99, "7100", "Чужая", "71000"}};
        // Ids 4 to 25 bring the home territory to 25 insurers. The first stands in column D, so
        // the 25th lands in AB, past the single letters. The insurer of territory 71000 must get
        // no column.
        for (int i = 4; i <= 25; ++i)
            companies << QVariantList{i, QStringLiteral("X%1").arg(i), QStringLiteral("СМО %1").arg(i), "34000"};
        fx->rows("COMPANY", {"ID", "COMP_CODE", "COMP_NAME", "TERR_CODE"}, companies);
        c.execute("update STACION set POLIS = '2778' where ID_ILL in (10, 11)");
        // Stays not named in these updates keep the fixture's code, which matches none of the
        // insurers above and so adds to no column.
        c.execute("update STACION set POLIS = '12' where ID_ILL = 20");
        c.execute("update STACION set POLIS = '2778' where ID_ILL = 30");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // The expected exit code is a parameter because one test wants the driver to refuse its input
    // with 2.
    QString run(const QString& job, const QStringList& inputs, int expected = 0)
    {
        QString out;
        const int code = RunAnalysisDriver(*fx, dir, job, 2018, inputs, &out);
        EXPECT_EQ(code, expected) << out.toStdString();
        return out;
    }
    std::unique_ptr<xlsx::Workbook> book(const QString& name) const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(name));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(PopulationStatsTest, DistrictAgainstOtherHospitalsByProfileWithBedDaysOfEachStageOnce)
{
    run("oms92", {"--from", "1", "--to", "3", "--lpu", "1"});
    auto b = book("t27.xlsx");
    auto& s = b->sheet(1);
    // The title goes on with the state of the database, which is not compared.
    EXPECT_TRUE(s.text(4, 1).startsWith(QStringLiteral("Алексеевский район, стационар круглосуточный январь-март 2018, "
                                                       "по состоянию базы на ")))
        << s.text(4, 1).toStdString();
    EXPECT_EQ(s.number(6, 2), 10);
    EXPECT_EQ(s.number(6, 32), 10);
    EXPECT_EQ(s.text(12, 1), QStringLiteral("Алексеевский район"));
    EXPECT_TRUE(s.style(12, 1).font.bold);
    EXPECT_EQ(s.text(14, 1), QStringLiteral("Пролечено населения района в ЛПУ района"));
    // own hospital: the case of two stages, 5 + 3 bed-days (each stage's own days once)
    EXPECT_EQ(s.number(14, 2), 2);
    EXPECT_EQ(s.number(14, 3), 2);
    EXPECT_EQ(s.number(16, 2), 8);
    EXPECT_EQ(s.number(16, 3), 8);
    // other hospitals: profile 16 in column 17; profile 40 only in the totals; profile 11 and
    // the out-of-territory report left out
    EXPECT_EQ(s.number(15, 2), 2);
    EXPECT_EQ(s.number(15, 17), 1);
    EXPECT_EQ(s.number(17, 2), 6);
    EXPECT_EQ(s.number(17, 17), 4);
    EXPECT_TRUE(s.isEmpty(15, 3));
    // the summary and the per-thousand rows (population 10 thousand)
    EXPECT_EQ(s.number(7, 2), 4);
    EXPECT_EQ(s.number(8, 2), 14);
    EXPECT_DOUBLE_EQ(s.number(9, 2), 0.4);
    EXPECT_DOUBLE_EQ(s.number(10, 2), 1.4);
    EXPECT_DOUBLE_EQ(s.number(9, 17), 0.1);
    // Zero counts are left blank, and so are the rates made from them.
    EXPECT_TRUE(s.isEmpty(7, 4));
    EXPECT_TRUE(s.isEmpty(9, 4));
    EXPECT_EQ(s.style(19, 32).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST_F(PopulationStatsTest, AllDistrictsCoverTheTwentyThreeOfTheRegion)
{
    run("oms92", {"--from", "1", "--to", "3", "--all-lpu", "1"});
    auto b = book("t27.xlsx");
    auto& s = b->sheet(1);
    EXPECT_TRUE(s.text(4, 1).startsWith(QStringLiteral("Вся область, стационар круглосуточный")));
    // A district's block takes seven rows from row 12 on, so the second starts at 19 and the 23rd
    // at 12 + 7 * 22 = 166.
    EXPECT_EQ(s.text(19, 1), QStringLiteral("Березовский район"));
    EXPECT_EQ(s.number(22, 3), 1); // the district 2 resident in hospital 1, elsewhere for district 2
    EXPECT_EQ(s.text(12 + 7 * 22, 1), QStringLiteral("Широковский район"));
    EXPECT_TRUE(s.isEmpty(12 + 7 * 23, 1)); // neither the second city's district nor the city
    // District 1 gives 4 and district 2 gives 1. Stay 40 is missing because its quoted district
    // name is not among the built-in spellings.
    EXPECT_EQ(s.number(7, 2), 5);
    EXPECT_EQ(s.number(7, 3), 3);
}

TEST_F(PopulationStatsTest, ADistrictSpellingWithAQuoteIsBound)
{
    // The setting gives district 3 a display name and, after the bar, the spelling stored with the
    // stay. It lies in this test's own directory and does not reach the others.
    ASSERT_TRUE(WriteSettings(dir, QStringLiteral("[Districts]\n3=Лесной \"Север\" район|ЛЕСНОЙ \"СЕВЕР\"\n")));
    run("oms92", {"--from", "1", "--to", "3", "--lpu", "3"});
    auto b = book("t27.xlsx");
    auto& s = b->sheet(1);
    EXPECT_EQ(s.text(12, 1), QStringLiteral("Лесной \"Север\" район"));
    // Stay 40 is found in spite of the quotes in its district, and in hospital 3 it counts as
    // treated at home.
    EXPECT_EQ(s.number(14, 3), 1);
}

// The district's --lpu is its number in the window's table of districts, not a hospital's code:
// a district whose number no hospital of the book has (24), with either list, is taken as the
// window takes it.
TEST_F(PopulationStatsTest, ADistrictNumberNoHospitalHasIsTaken)
{
    for (const QStringList& list : {QStringList{}, QStringList{"--lpu-list", "all"}}) {
        SCOPED_TRACE(list.join(' ').toStdString());
        run("oms92", QStringList{"--from", "1", "--to", "3", "--lpu", "24"} + list);
        auto b = book("t27.xlsx");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->sheet(1).text(12, 1), QStringLiteral("Тальмерский район"));
    }
}

TEST_F(PopulationStatsTest, DistrictPeriodChecks)
{
    EXPECT_TRUE(run("oms92", {"--from", "3", "--to", "1", "--lpu", "1"}, 2).contains(
        QStringLiteral("Проверьте порядок заданных месяцев")));
    const QList<District> table = DistrictTable(nullptr);
    // The entries are read by index below, so a shorter table has to stop the test first.
    ASSERT_EQ(table.size(), 25);
    EXPECT_EQ(table[24].name, QStringLiteral("г. Тальмерск"));
    // The list counts from 0, so entry 23 is the district chosen with --lpu 24.
    EXPECT_EQ(table[23].name, QStringLiteral("Тальмерский район"));
    const struct {
        int profile, col;
    } cols[] = {{1, 3}, {10, 12}, {11, 0}, {12, 13}, {19, 20}, {20, 0}, {21, 21}, {22, 0}, {24, 22}, {34, 32}, {35, 0}};
    for (const auto& c : cols)
        EXPECT_EQ(DistrictProfileColumn(c.profile), c.col) << c.profile;
}

TEST_F(PopulationStatsTest, InsurerStatisticsCountsSharesAndTotalsPastColumnZ)
{
    run("oms8", {"--from", "1", "--to", "3"});
    auto b = book("t23.xlsx");
    ASSERT_EQ(b->sheet(1).name(), QStringLiteral("Стат. в %"));
    auto& pct = b->sheet(1);
    auto& abs = b->sheet(2);
    EXPECT_EQ(abs.name(), QStringLiteral("Стат. в абс"));
    for (auto* s : {&pct, &abs}) {
        EXPECT_EQ(s->text(1, 2), QStringLiteral("Анализ застрахованных по ОМС граждан"));
        EXPECT_EQ(s->text(3, 2), QStringLiteral("за период: январь - март 2018 г."));
        EXPECT_EQ(s->text(5, 3), QStringLiteral("Всего пролечено (абс.)"));
        EXPECT_EQ(s->text(6, 2), QStringLiteral("ЦРБ Алексеевская"));
    }
    EXPECT_EQ(abs.text(5, 4), QStringLiteral("Заречье-Мед (абс)"));
    EXPECT_EQ(pct.text(5, 28), QStringLiteral("СМО 25 (%)")); // column AB, the 25th insurer
    EXPECT_TRUE(pct.isEmpty(5, 29));
    // hospital 1: three stages of 2778 (the out-of-territory report left out)
    EXPECT_EQ(abs.formula(6, 3), QStringLiteral("=SUM(D6:AB6)"));
    // Both stages of stay 10 and the one of stay 11.
    EXPECT_EQ(abs.number(6, 3), 3);
    EXPECT_EQ(abs.number(6, 4), 3);
    // The percentage sheet keeps the plain count in column C, because the shares beside it divide
    // by that cell: 3 * 100 / 3 = 100.
    EXPECT_EQ(pct.number(6, 3), 3);
    EXPECT_EQ(pct.formula(6, 4), QStringLiteral("=3*100/C6"));
    EXPECT_EQ(pct.number(6, 4), 100);
    // hospital 2: the code "12" is compared padded to four characters
    EXPECT_EQ(abs.number(7, 6), 1);
    EXPECT_EQ(pct.number(7, 6), 100);
    // hospital 25 without stages: zeros and plain numbers
    EXPECT_EQ(pct.number(9, 3), 0);
    // C9 is 0 here, so a share formula would divide by zero; a plain 0 is written instead.
    EXPECT_FALSE(pct.hasFormula(9, 4));
    EXPECT_EQ(pct.number(9, 4), 0);
    // the total rows
    EXPECT_EQ(abs.text(10, 2), QStringLiteral("Всего:"));
    EXPECT_EQ(abs.formula(10, 28), QStringLiteral("=SUM(AB6:AB9)"));
    EXPECT_EQ(abs.number(10, 3), 4);
    EXPECT_EQ(pct.formula(10, 3), QStringLiteral("=SUM(C6:C9)"));
    EXPECT_EQ(pct.number(10, 3), 4);
    EXPECT_EQ(abs.text(12, 1), QStringLiteral("Начальник отдела _______________ "));
    EXPECT_TRUE(abs.style(12, 1).font.italic);
}

TEST_F(PopulationStatsTest, InsurerStatisticsDialogWaitsForBothMonths)
{
    dialogs::ScriptedDialogs script;
    // While this object lives, dialogs go to the script, so the window's messages cannot hold up
    // the test.
    dialogs::ScopedDialogs scoped(script);
    TFCMO::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    TFCMO w;
    w.ComboBox3->setCurrentIndex(0);
    // The last month is not chosen yet, so the click must leave no book behind.
    w.Button1Click();
    EXPECT_FALSE(QFile::exists(QDir(dir.file("out")).filePath("t23.xlsx")));
    // Index 0 is January and index 2 is March. The driver refuses such an order for the district
    // report, but this window still saves a book, filled with zeros.
    w.ComboBox4->setCurrentIndex(0); // the last month before the first: nothing counted
    w.ComboBox3->setCurrentIndex(2);
    w.Button1Click();
    // The factory is static and captures this test's locals by reference; left in place, it would
    // be called after they are gone.
    TFCMO::contextFactory = nullptr;
    auto b = book("t23.xlsx");
    EXPECT_EQ(b->sheet(2).number(6, 4), 0);
}

// Records the progress positions and asks to stop once the bar reaches `stopAt`.
class StoppingProgress : public ProgressSink {
public:
    explicit StoppingProgress(int stopAt) : stopAt_(stopAt) {}
    void setMaximum(int max) override { maximum = max; }
    void setPosition(int pos) override { positions << pos; }
    void memo(const QString&) override {}
    // last() must not be called on an empty list, and the job may ask before the first position is
    // set.
    bool stop() const { return !positions.isEmpty() && positions.last() >= stopAt_; }
    // -1 shows that the job never set a maximum.
    int maximum = -1;
    QList<int> positions;

private:
    int stopAt_;
};

TEST_F(PopulationStatsTest, TheDistrictsAndTheOrder230HospitalsStepTheBarAndACancelSavesNothing)
{
    const auto runJob = [&](const QString& name, const ReportInputs& in, StoppingProgress& progress) {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        auto job = registry.create(name);
        ReportContext ctx = FixtureContext(*fx, dir, 2018);
        ctx.progress = &progress;
        // The job polls this callback, which looks at the positions recorded so far, so the stop
        // comes at a known step and not at a moment in time.
        ctx.cancelRequested = [&progress] { return progress.stop(); };
        ReportOutput out;
        const bool done = RunReportJob(*job, in, ctx, out);
        EXPECT_FALSE(done) << name.toStdString();
        EXPECT_TRUE(out.savedPaths.isEmpty()) << name.toStdString();
        EXPECT_TRUE(out.memo.contains(CancelledMemo)) << name.toStdString();
    };
    ReportInputs districts;
    districts.monthFrom = 1;
    districts.monthTo = 3;
    districts.allLpu = true;
    StoppingProgress byDistrict(2);
    runJob(QStringLiteral("oms92"), districts, byDistrict);
    EXPECT_EQ(byDistrict.maximum, 23);
    // The stop is asked for at position 2, and no third step may follow, though the bar would go
    // to 23.
    EXPECT_EQ(byDistrict.positions, (QList<int>{0, 1, 2}));

    ReportInputs sample;
    sample.monthFrom = 1;
    sample.monthTo = 3;
    sample.tipStac = 1;
    StoppingProgress byHospital(1);
    runJob(QStringLiteral("report-29"), sample, byHospital);
    // Hospitals 1 to 3 have reports in these months and hospital 25 has none, which agrees with a
    // maximum of 3.
    EXPECT_EQ(byHospital.maximum, 3);
    EXPECT_EQ(byHospital.positions, (QList<int>{0, 1}));
    EXPECT_FALSE(QFile::exists(QDir(dir.file("out")).filePath("t49.xlsx")));
}

TEST(PopulationStatsTemplates, T27AndT23HoldTheirFixedRows)
{
    auto t27 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t27.xlt")));
    EXPECT_FALSE(t27->sheet(1).text(5, 3).isEmpty());
    EXPECT_FALSE(t27->sheet(1).text(5, 32).isEmpty());
    // The district blocks start in row 12, so the template must hold nothing there.
    EXPECT_TRUE(t27->sheet(1).isEmpty(12, 1));
    auto t23 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t23.xlt")));
    // The template has a single sheet, while the finished book has two, so the job has to add the
    // other.
    EXPECT_EQ(t23->sheetCount(), 1);
    EXPECT_EQ(t23->sheet(1).text(5, 2), QStringLiteral("Наименование ЛПУ"));
    EXPECT_TRUE(t23->sheet(1).isEmpty(6, 2));
}

} // namespace
