// Plan execution by profiles and levels of care (ЭКОН1 from 2010, ЭКОН 11) through the driver,
// figures read back from the saved workbook.

#include "AnalysisJobs.h"
#include "AnalysisPages.h"
#include "PlanExecutionJob.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the plan execution pages through the driver and checks cells of the workbook it saves, so
// options, data, template and layout are tested together. One database is filled for the whole
// suite; its plan rows and cases lie on either side of the period, payment, stay-type and sanction
// filters, and the expected totals can be traced back to case numbers. runPage performs a run and
// hands back the opened workbook, and rowOf finds a block by its title. The last two tests need no
// database: they pin the level-of-care rule and the template layout that the cell addresses depend
// on.
class PlanExecutionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX", "PLAN2MONTH", "STAGE_KSG", "SPR_KSG_GROUP", "DBVERSIONS"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO", "UR_KSG"},
                 {{1, "ЦРБ Заречная", 1, 0, 1, "RS"}, {2, "Больница \"Надежда\"", 2, 0, 0, "FG"},
                  {3, "ЦРБ без отчетов", 1, 0, 0, "RR"}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"},
                 {{1, "Терапия"}, {2, "Хирургия"}, {3, "Кардиология"}, {99, "Прочие"}});
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "YEARMIDBED"},
                 {{1, 1, 1, 1, 1, 0, 10},
                  {2, 1, 1, 1, 99, 0, 2},
                  {3, 1, 1, 1, 2, 1, 5},   // НСЗ plan
                  {4, 2, 1, 1, 1, 0, 20},
                  {5, 1, 6, 1, 3, 0, 3},   // ВМП
                  {6, 1, 1, 2, 1, 0, 4}}); // a day hospital
        // Plan row 1 has a fourth month on purpose: the runs ask for months 1 to 3, so its
        // bed-days must come out as 300, and 400 would mean that April leaked in.
        QList<QVariantList> months;
        for (int m = 1; m <= 4; ++m)
            months << QVariantList{1, m, 100, 0, 0, 0, 10, 0, 0, 0, 1000.50, 0, 0, 0};
        months << QVariantList{2, 1, 30, 0, 0, 0, 3, 0, 0, 0, 300.25, 0, 0, 0};
        months << QVariantList{3, 2, 50, 0, 0, 0, 5, 0, 0, 0, 500, 0, 0, 0};
        // The fraction is there to test rounding: 200.4 planned bed-days must be printed as 200.
        months << QVariantList{4, 1, 0, 0, 0, 200.4, 0, 0, 0, 20, 0, 0, 0, 2000};
        months << QVariantList{5, 3, 70, 0, 0, 0, 7, 0, 0, 0, 7000, 0, 0, 0};
        months << QVariantList{6, 1, 0, 40, 0, 0, 0, 4, 0, 0, 0, 400, 0, 0};
        fx->rows("PLAN2MONTH",
                 {"PLAN_IDX", "N_MONTH", "RY_M", "SY_M", "GY_M", "KY_M", "PGR_M", "PGS_M", "PGG_M", "PGK_M", "SUM_R",
                  "SUM_S", "SUM_G", "SUM_K"},
                 months);
        // These two rows and the OPERAT row of case 12 belong together through the service A16.1.
        // They make case 12 a later stage, so its 6 days and 600 of money count in the facts while
        // the number of hospitalisations doesn't grow.
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"}, {{5, "A16.1", 2, QDate(2018, 1, 1)}});
        fx->rows("SPR_KSG_GROUP", {"KSG_ID", "USLUG", "TS", "DBEG"}, {{5, "A16.1", 1, QDate(2018, 1, 1)}});

        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 2);
        fx->report(3, 2, 2018, 3);
        fx->report(4, 1, 2018, 4);         // after the period
        fx->report(5, 1, 2018, 2, 1, 6);   // ВМП
        fx->report(6, 1, 2018, 3, 2);      // a day hospital
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 200}});
        fx->stay(11, 1, {{1, 4, 400}});
        fx->stay(12, 1, {{1, 6, 600}});    // its stay's staged service is of stage 2
        fx->stay(13, 1, {{1, 9, 900}}, 1); // НСЗ
        fx->stay(14, 1, {{1, 3, 30}});     // new-born mark: only in the presented sample
        fx->stay(16, 1, {{1, 1, 1}});      // МЭК: only in the care-given sample
        fx->stay(20, 2, {{1, 2, 100}});
        fx->stay(30, 3, {{1, 10, 1000}});
        fx->stay(40, 4, {{1, 50, 5000}});
        fx->stay(50, 5, {{1, 7, 700}});
        fx->stay(60, 6, {{1, 8, 80}});
        auto& c = fx->connection();
        // The blanket update has to run first, since the next two move single cases to other
        // profiles: 11 and 13 to profile 2, 50 to profile 3. In the opposite order every case
        // would end up in profile 1.
        c.execute("update MTL set PR_OMS = 1, FINISH = '2018-01-20'");
        c.execute("update MTL set PR_OMS = 2 where ID_ILL in (11, 13)");
        c.execute("update MTL set PR_OMS = 3 where ID_ILL = 50");
        c.execute("update MTL set MOD_FFOMS_COST = 100 where ID = 1002");
        // Case 10 has two treatment rows but one pair of sanction sums, so a deduction made per
        // treatment row would show up as 120.50 instead of 60.25.
        c.execute("update STACION set SUM_MEE = 50.25, SUM_EKMP = 10 where ID_ILL = 10");
        c.execute("update STACION set PR_NOV = 1 where ID_ILL = 14");
        c.execute("update STACION set SUM_MEK = 5 where ID_ILL = 16");
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"}, {{12, 1, 1, "A16.1", QDate(2018, 1, 10)}});
        fx->rows("DBVERSIONS", {"DBVER"}, {{"WxUpd!_2018.05.04_0000652"}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Runs a page and opens the saved workbook; empty when nothing was saved.
    std::unique_ptr<xlsx::Workbook> runPage(const QString& job, const QStringList& inputs, QString* outText = nullptr)
    {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        // A fresh folder for every run, because the result is picked up as the first file found
        // there. A test that runs the page twice would otherwise risk reading the earlier workbook
        // again.
        const QString output = dir.file(QStringLiteral("out%1").arg(++runs));
        QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", job, "--output", output,
                            "--templates", xlsx::sourceTemplateDir(), "--settings", dir.file("vorlask.ini"),
                            "--from", "1", "--to", "3"};
        QString o, e;
        QTextStream out(&o), err(&e);
        // The caller's inputs are appended to the common arguments, so a test names just the boxes
        // it is about; year, period, templates and settings are the same for the whole suite.
        const int code = RunReportDriver(args + inputs, registry, dir.path(), out, err);
        out.flush();
        err.flush();
        if (outText)
            *outText = o;
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. The driver's error text is printed with the failure.
        EXPECT_EQ(code, 0) << e.toStdString();
        const QStringList files = QDir(output).entryList(QDir::Files);
        if (files.isEmpty())
            return nullptr;
        return xlsx::Workbook::open(QDir(output).filePath(files.first()));
    }

    // The row whose column 1 starts with the text, from `from` on; 0 when none.
    static int rowOf(xlsx::Worksheet& s, const QString& start, int from = 1)
    {
        // Rows are numbered from 1, so 0 is free to mean "not found" and the tests use it to prove
        // that a block is absent.
        for (int r = from; r <= s.lastRow(); ++r)
            if (s.valueText(r, 1).startsWith(start))
                return r;
        return 0;
    }

    // Static, so that the database is built once and outlives the separate object gtest makes for
    // each test; TearDownTestSuite releases it. The folder and the run counter below belong to one
    // test.
    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
    int runs = 0;
};

// Hospitals 1 and 2 are covered both by these marks and by the groups, and hospital 3 is marked
// although it has neither plan nor cases.
const QStringList kOms = {"--ts", "1", "--oplat", "1", "--residence", "0", "--lpus", "1,2,3", "--groups", "1,2"};

TEST_F(PlanExecutionTest, HospitalBlockHoldsPlanFactSumsAndPercentages)
{
    QString out;
    auto book = runPage("page-1", kOms, &out);
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("Исполнение плана госпитализаций в разрезе профилей по уровням оказания "
                                                "специализированной медицинской помощи (СМП)"));
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("R")); // the template's header stays
    EXPECT_EQ(s.valueText(4, 1), QStringLiteral("ЦРБ Заречная, круглосуточный стационар,  оказанная медицинская помощь "
                                                "за период январь-март 2018, мест + иног"));
    // Терапия: plan of three months, fact of cases 10, 12, 16, 20 (12 is no hospitalisation: its
    // stay's service is of stage 2; 13 is НСЗ, 14 outside the sample)
    EXPECT_EQ(s.valueText(5, 1), "1");
    EXPECT_EQ(s.valueText(5, 2), QStringLiteral("Терапия"));
    EXPECT_EQ(s.number(5, 3), 10);
    EXPECT_EQ(s.number(5, 4), 300);
    EXPECT_TRUE(s.isEmpty(5, 5)); // zeros stay empty
    EXPECT_EQ(s.number(5, 8), 300);
    // Days of the four cases: 5 + 3 for case 10, 6 for case 12, 1 for case 16 and 2 for case 20
    // make 17. Column 9 is level R and column 13 the sum of the four levels, equal here because
    // hospital 1 has its round-the-clock care at level R.
    EXPECT_EQ(s.number(5, 9), 17);
    EXPECT_EQ(s.number(5, 13), 17);
    EXPECT_NEAR(s.number(5, 14), 17 * 100.0 / 300, 1e-9);
    EXPECT_EQ(s.number(5, 15), 30);
    // Cases 10, 16 and 20 are counted, against 30 planned, hence the 10 percent in column 25.
    EXPECT_EQ(s.number(5, 20), 3);
    EXPECT_NEAR(s.number(5, 25), 10.0, 1e-9);
    EXPECT_EQ(s.number(5, 26), 3001.5);
    EXPECT_EQ(s.number(5, 31), 1801.5); // 1000.50 + 200 less 100 of modernisation, 600, 1, 100
    EXPECT_EQ(s.number(5, 35), 1801.5);
    // The percentage is a live formula: column 14 divides the fact total in 13 by the plan total
    // in 8, and gives an empty text when the plan is zero. That is why the row without a plan
    // below reads as an empty string and not as a division error.
    EXPECT_EQ(s.formulaR1C1(5, 14), QStringLiteral("=IF(RC[-6]=0,\"\",RC[-1]*100/RC[-6])"));
    // Хирургия: fact without plan (its plan is НСЗ) after the planned ones, empty percentages
    EXPECT_EQ(s.valueText(6, 1), "3"); // position 2 is profile 99, which gets no row
    EXPECT_EQ(s.valueText(6, 2), QStringLiteral("Хирургия"));
    EXPECT_TRUE(s.isEmpty(6, 4));
    EXPECT_EQ(s.number(6, 9), 4);
    EXPECT_EQ(s.valueText(6, 14), QString());
    EXPECT_EQ(s.valueText(6, 36), QString());
    // the total row: profile 99 in the plan columns
    EXPECT_EQ(s.valueText(7, 2), QStringLiteral("Итого:"));
    // Profile 99 has no row of its own, so its 30 bed-days are added to the formula as a constant.
    // Without it the total would be 300 and disagree with the hospital's plan of 330.
    EXPECT_EQ(s.formulaR1C1(7, 4), QStringLiteral("=SUM(R[-1]C:R[-2]C)+30"));
    // 10 beds of Терапия and 2 of profile 99. The same addition gives 33 planned cases (30 + 3)
    // and 3301.75 of money (3001.50 + 300.25).
    EXPECT_EQ(s.number(7, 3), 12);
    EXPECT_EQ(s.number(7, 4), 330);
    EXPECT_EQ(s.number(7, 15), 33);
    EXPECT_EQ(s.number(7, 26), 3301.75);
    EXPECT_EQ(s.number(7, 30), 3301.75);
    // The fact is 17 days of Терапия plus 4 of Хирургия, and the percentage is taken from these
    // totals, not averaged over the rows.
    EXPECT_EQ(s.number(7, 9), 21);
    EXPECT_NEAR(s.number(7, 14), 21 * 100.0 / 330, 1e-9);
    EXPECT_TRUE(s.style(7, 2).font.bold);
    EXPECT_EQ(s.style(7, 36).borders.right.style, xlsx::LineStyle::Thin);
    // hospital 2: level K from F
    EXPECT_EQ(s.valueText(9, 1).section(',', 0, 0), QStringLiteral("Больница \"Надежда\""));
    // Level K is the fourth column of each group of levels: 7 in the planned days, 12 in the
    // actual ones, 23 in the cases and 34 in the money. The hospital's letters are FG, and F is
    // put into the K column.
    EXPECT_EQ(s.number(10, 7), 200); // 200.4 bed-days
    EXPECT_EQ(s.number(10, 12), 10);
    EXPECT_EQ(s.number(10, 23), 1);
    EXPECT_EQ(s.number(10, 34), 1000);
    // hospital 3 has nothing: no block, said in the memo
    EXPECT_TRUE(out.contains(QStringLiteral(" по ЛПУ (ЦРБ без отчетов) нет ни плана, ни фактических данных")));
    EXPECT_EQ(rowOf(s, QStringLiteral("ЦРБ без отчетов")), 0);
}

TEST_F(PlanExecutionTest, GroupBlocksCountAHospitalOnceWhateverMarksIt)
{
    // hospital 1 is in the checked group 1 and marked too; marked before hospital 2
    auto book = runPage("page-1", {"--ts", "1", "--oplat", "1", "--lpus", "2,1", "--groups", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    int blocks = 0;
    for (int r = 1; r <= s.lastRow(); ++r)
        blocks += s.valueText(r, 1).startsWith(QStringLiteral("ЦРБ Заречная,"));
    // Hospital 1 is reached twice, through its group and through its own mark. A second block
    // would also double its figures for anyone adding up the sheet.
    EXPECT_EQ(blocks, 1);
    // the group's hospitals first, in id order, then the marked ones
    EXPECT_LT(rowOf(s, QStringLiteral("ЦРБ Заречная")), rowOf(s, QStringLiteral("Больница")));
    const int head = rowOf(s, QStringLiteral("ИТОГИ ПО ГРУППАМ:"));
    ASSERT_GT(head, 0);
    EXPECT_TRUE(s.style(head, 1).font.bold);
    const int crb = rowOf(s, QStringLiteral("все ЦРБ, круглосуточный стационар, январь-март 2018, мест + иног, суммы по профилям"));
    const int all = rowOf(s, QStringLiteral("Все выбранные ЛПУ,"));
    ASSERT_GT(crb, head);
    ASSERT_GT(all, crb);
    EXPECT_EQ(s.number(crb + 1, 4), 300); // only hospital 1's Терапия in group 1
    EXPECT_EQ(s.valueText(all + 1, 2), QStringLiteral("Терапия"));
    // Both hospitals are added within one profile: 10 + 20 beds, and 17 + 10 actual days in column
    // 13. The planned days stay apart by level, 300 in R from hospital 1 and 200 in K from
    // hospital 2.
    EXPECT_EQ(s.number(all + 1, 3), 30);
    EXPECT_EQ(s.number(all + 1, 4), 300);
    EXPECT_EQ(s.number(all + 1, 7), 200);
    EXPECT_EQ(s.number(all + 1, 13), 27);
    // the total row of all chosen hospitals carries profile 99 too
    EXPECT_EQ(s.valueText(all + 3, 2), QStringLiteral("Итого:"));
    EXPECT_EQ(s.number(all + 3, 4), 330);
}

TEST_F(PlanExecutionTest, PaymentAndNszBoxesChooseThePlanAndTheCases)
{
    struct Case {
        const char* name;
        QStringList boxes;
        const char* titleEnd;
        const char* profile; // the first profile row
        double planKd, factKd;
    } cases[] = {
        {"ОМС without НСЗ", {"--oplat", "1"}, "(СМП)", "Терапия", 300, 17},
        {"НСЗ (ОМС) alone", {"--nsz-oms", "1"}, "(НСЗ(ОМС))", "Хирургия", 50, 9},
        {"ОМС and НСЗ (ОМС)", {"--oplat", "1", "--nsz-oms", "1"}, "(НСЗ(ОМС)+СМП)", "Терапия", 300, 17},
        {"ВМП", {"--oplat", "6"}, "(ВМП)", "Кардиология", 70, 7},
    };
    // The boxes have to select plan rows and cases alike. НСЗ alone takes plan row 3 (50 days) and
    // case 13 (9 days); payment 6 takes plan row 5 (70) and case 50 (7). Either one filtered
    // differently would set a plan against facts of another kind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = runPage("page-1", QStringList{"--ts", "1", "--lpus", "1"} + c.boxes);
        ASSERT_TRUE(book);
        xlsx::Worksheet& s = book->sheet(1);
        EXPECT_TRUE(s.valueText(1, 1).endsWith(QString::fromUtf8(c.titleEnd))) << s.valueText(1, 1).toStdString();
        EXPECT_EQ(s.valueText(5, 2), QString::fromUtf8(c.profile));
        EXPECT_EQ(s.number(5, 4), c.planKd);
        EXPECT_EQ(s.number(5, 9), c.factKd);
        EXPECT_EQ(rowOf(s, QStringLiteral("ИТОГИ")), 0); // one hospital: no group totals
    }
    // with both boxes the НСЗ case joins: Хирургия gets case 13's nine days beside case 11's four
    auto both = runPage("page-1", {"--ts", "1", "--lpus", "1", "--oplat", "1", "--nsz-oms", "1"});
    EXPECT_EQ(both->sheet(1).valueText(6, 2), QStringLiteral("Хирургия"));
    EXPECT_EQ(both->sheet(1).number(6, 4), 50);
    EXPECT_EQ(both->sheet(1).number(6, 9), 13);
    // nothing chosen: no block
    auto none = runPage("page-1", {"--ts", "1", "--lpus", "1"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->sheet(1).valueText(1, 1).endsWith(" )"));
    EXPECT_TRUE(none->sheet(1).isEmpty(4, 1));
}

TEST_F(PlanExecutionTest, SampleTypeAndSanctions)
{
    auto given = runPage("page-1", {"--ts", "1", "--oplat", "1", "--lpus", "1", "--sample", "0"});
    // The same 17 days as in the first test, which passes no sample option.
    EXPECT_EQ(given->sheet(1).number(5, 9), 17);
    auto presented = runPage("page-1", {"--ts", "1", "--oplat", "1", "--lpus", "1", "--sample", "1", "--mee", "1", "--ekmp", "1"});
    xlsx::Worksheet& s = presented->sheet(1);
    EXPECT_TRUE(s.valueText(4, 1).contains(QStringLiteral(" принятая к оплате медицинская помощь с учётом МЭК+МЭЭ+ЭКМП")));
    // From 17 days: plus 3 of case 14, less 1 of case 16.
    EXPECT_EQ(s.number(5, 9), 19);    // case 14 in, case 16 out
    EXPECT_EQ(s.number(5, 34), 0);
    // The money moves with the sample: 1801.50 plus 30 of case 14 less 1 of case 16. The level
    // column keeps the amount before sanctions.
    EXPECT_EQ(s.number(5, 31), 1830.5);
    // The sanctions of the boxes ticked, 50.25 + 10, are taken off in the total column alone, as a
    // constant at the end of the sum over the four levels. The total row carries the same
    // deduction on top of Хирургия's 400.
    EXPECT_EQ(s.formulaR1C1(5, 35), QStringLiteral("=SUM(RC[-4]:RC[-1])-60.25"));
    EXPECT_NEAR(s.number(5, 35), 1770.25, 1e-9);
    EXPECT_NEAR(s.number(7, 35), 1830.5 + 400 - 60.25, 1e-9);
    auto mee = runPage("page-1", {"--ts", "1", "--oplat", "1", "--lpus", "1", "--sample", "1", "--mee", "1"});
    EXPECT_NEAR(mee->sheet(1).number(5, 35), 1830.5 - 50.25, 1e-9);
}

TEST_F(PlanExecutionTest, DayHospitalsPageTakesItsTemplateByTheDatabaseVersion)
{
    // No stay type is passed here: the page itself settles on day hospitals, as the block title
    // confirms, and picks up plan row 6 and case 60.
    auto book = runPage("page-17", {"--oplat", "1", "--lpus", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_TRUE(s.valueText(1, 1).contains(QStringLiteral("стационаро-замещающей")));
    EXPECT_TRUE(s.valueText(4, 1).startsWith(QStringLiteral("ЦРБ Заречная, дневные стационары,")));
    EXPECT_EQ(s.number(5, 5), 40); // level S: the second letter
    EXPECT_EQ(s.number(5, 10), 8);
    // version 652 ends above 400: t42_0315
    EXPECT_TRUE(s.valueText(2, 26).contains(QStringLiteral("с 2015")));
    // 299 and 300 are the two sides of a limit for page 17, and the year 2018 is the same in both
    // calls, so the number at the end of the version decides. Page 1 gets its 2014 template even
    // with an empty version.
    EXPECT_EQ(PageTemplate(17, 2018, "WxUpd_0000299", 0), QStringLiteral("t42.xlt"));
    EXPECT_EQ(PageTemplate(17, 2018, "WxUpd_0000300", 0), QStringLiteral("t42_14.xlt"));
    EXPECT_EQ(PageTemplate(1, 2014, "", 0), QStringLiteral("t42_14.xlt"));
}

TEST(PlanExecution, LevelOfCareByTypeOfStay)
{
    // Type 1 reads the first letter and the other types tested read the second: RS gives R (0) for
    // type 1 and S (1) for type 3. F counts as K, both being 3. A missing letter gives -1, so a
    // single K has no level for type 2.
    EXPECT_EQ(LevelOfCare("RS", 1), 0);
    EXPECT_EQ(LevelOfCare("RS", 3), 1);
    EXPECT_EQ(LevelOfCare("GF", 5), 3);
    EXPECT_EQ(LevelOfCare("K", 1), 3);
    EXPECT_EQ(LevelOfCare("K", 2), -1);
    EXPECT_EQ(LevelOfCare("", 1), -1);
}

TEST(Templates, T42HoldsTheHeaderOfThirtySixColumns)
{
    // The three templates must agree in layout, because the page can be given any of them
    // depending on year and version while the cell addresses stay the same.
    for (const char* name : {"t42.xlt", "t42_14.xlt", "t42_0315.xlt"}) {
        SCOPED_TRACE(name);
        auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromLatin1(name)));
        xlsx::Worksheet& s = book->sheet(1);
        EXPECT_TRUE(s.isEmpty(1, 1));                     // the title goes here
        EXPECT_EQ(s.valueText(2, 2), QStringLiteral("Профиль"));
        EXPECT_EQ(s.valueText(3, 4), QStringLiteral("R")); // the levels under the plan of bed-days
        EXPECT_EQ(s.valueText(3, 35), QStringLiteral("всего"));
        EXPECT_EQ(s.style(3, 36).borders.right.style, xlsx::LineStyle::Thin);
        // A template with anything below its header would leave stray cells among the blocks
        // written from row 4 on.
        EXPECT_EQ(s.lastRow(), 3);                         // the output starts at row 4
    }
}

} // namespace
