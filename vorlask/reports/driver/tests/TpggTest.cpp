// "Реализация ТПГГ" (type 79) through the driver on the report schema.

#include "EconomistReportRun.h"
#include "TpggJob.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/testing/TestDatabase.h"

#include <QCoreApplication>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks report type 79 by running it over a small shared data set and reading cells back from the
// workbook. SetUpTestSuite lays down monthly plans and the stays to hold against them, and
// runReport starts the report with a period and types of stay already chosen, so a test adds just
// the inputs it varies. Expected figures are sums over those shared rows, so changing one row can
// move numbers in several tests. The server test at the end uses none of this: it fills its own
// database and calls the job directly under a restricted login.
class TpggTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PLANINDEX", "PLAN2MONTH", "STAGE_KSG"});
        fx->rows("LPU", {"ID", "NAME"}, {{1, "ЦРБ Первая"}, {2, "Больница вторая"}});
        // Hospital 9 stands in this table but not in LPU, and has no plan and no stay. It still
        // gets row 10 of the sheet, so the rows follow this list and not the figures.
        fx->rows("SORT_LPU_TPGG", {"NUM", "LPU_NAME", "LPU_ID"},
                 {{1, "ЦРБ Первая", 1}, {2, "Больница вторая", 2}, {3, "Без плана и факта", 9}});
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ"},
                 {{1, 1, 1, 1, 1, 0}, {2, 1, 1, 2, 1, 0}, {3, 2, 1, 1, 1, 0}, {4, 1, 1, 1, 2, 1}});
        QList<QVariantList> months;
        // The months run to 4 while the tests ask for 1 to 3, so a plan that ignored the period
        // would show. Index 1 gives 3 * 10 = 30, index 2 gives 3 * 4 = 12 and index 4, the НСЗ
        // one, 3 * 2 = 6; with April they would be 40, 16 and 8.
        for (int m = 1; m <= 4; ++m) {
            months << QVariantList{1, m, 10, 0, 0, 0};
            months << QVariantList{2, m, 0, 4, 0, 0};
            months << QVariantList{4, m, 2, 0, 0, 0};
        }
        // Hospital 2 has its plan in PGG_M, where the others use PGR_M or PGS_M. The 5 expected in
        // column 9 shows that this column takes in PGG_M as well.
        months << QVariantList{3, 1, 0, 0, 5, 0};
        fx->rows("PLAN2MONTH", {"PLAN_IDX", "N_MONTH", "PGR_M", "PGS_M", "PGG_M", "PGK_M"}, months);
        // A16.2 makes a day-hospital stay the second stage (group valid by KSG16_GROUP), A16.3
        // too (group valid by KSG15).
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
                 {{5, "A16.1", 1, QDate(2018, 1, 1)}, {5, "A16.2", 2, QDate(2018, 1, 1)}, {6, "A16.3", 2, QDate(2018, 1, 1)}});
        fx->rows("KSG16_GROUP", {"KSG_ID", "USLUG", "DBEG"}, {{5, "A16.1", QDate(2018, 1, 1)}, {5, "A16.2", QDate(2018, 1, 1)}});
        fx->rows("KSG15", {"KSG15", "USLUG", "DATEBEG"}, {{6, "A16.3", QDate(2018, 1, 1)}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 2, 2);
        fx->report(3, 1, 2018, 1, 1, 1, true);
        fx->report(4, 1, 2018, 4);
        fx->stay(10, 1, {{1, 5, 100}});
        fx->stay(11, 1, {{1, 5, 100}}, 1); // НСЗ
        fx->stay(12, 1, {{1, 5, 100}});    // МЭК
        fx->stay(20, 2, {{1, 5, 100}});    // first stage
        fx->stay(21, 2, {{1, 5, 100}});    // second stage
        fx->stay(22, 2, {{1, 5, 100}, {2, 3, 30}}); // no НСЗ mark at all; two stages
        fx->stay(23, 2, {{1, 5, 100}});    // second stage by KSG15
        fx->stay(30, 3, {{1, 5, 100}});    // out of territory
        fx->stay(40, 4, {{1, 5, 100}});    // after the period
        auto& c = fx->connection();
        // Every stay gets the same discharge date, stay 40 included. What keeps 40 out of January
        // to March is therefore the April month of its report, not its discharge.
        c.execute("update STACION set OUT_STAC = '2018-02-20'");
        // A null mark has to count as no НСЗ: stay 22 is expected under payment 1 and not when НСЗ
        // is chosen alone.
        c.execute("update STACION set DOPFOND = null where ID_ILL = 22");
        c.execute("update STACION set SUM_MEK = 1 where ID_ILL = 12");
        // Stay 22 has no operation, so nothing makes it a second stage and it counts once for its
        // two MTL rows. Stays 21 and 23 reach the second stage through different group tables, so
        // each table has a case that fails without it.
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{20, 2, 1, "A16.1", QDate(2018, 2, 1)},
                  {21, 2, 1, "A16.2", QDate(2018, 2, 10)},
                  {23, 2, 1, "A16.3", QDate(2018, 2, 10)}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    std::unique_ptr<xlsx::Workbook> runReport(const QStringList& inputs)
    {
        // The test's own inputs come last because a repeated option replaces the earlier one: a
        // test that passes --ts-set 2 gets the day hospitals alone despite the 1,2 given here.
        return reporttest::RunEconomistReport(*fx, dir, 79, QStringList{"--from", "1", "--to", "3", "--ts-set", "1,2"} + inputs);
    }

    // Shared by the tests of the suite, so they must leave its rows as they found them. The folder
    // below belongs to one test object and is new for each test.
    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(TpggTest, TemplateHoldsTheFourColumnGroups)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("TPGG_.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(6, 9), QStringLiteral("Круглосуточный стационар"));
    EXPECT_EQ(s.valueText(6, 12), QStringLiteral("Дневные стационары"));
    EXPECT_EQ(s.valueText(7, 14), QStringLiteral("исполнение"));
    // Row 8 is the first hospital's row, so the template must leave it empty for the job to fill.
    EXPECT_TRUE(s.isEmpty(8, 1));
}

TEST_F(TpggTest, PlanAgainstCasesWithDayHospitalTreatmentsCountedOnce)
{
    auto book = runReport({"--oplat", "1"});
    ASSERT_TRUE(book);
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), QStringLiteral("за период январь - март 2018; мест.+иногор.; Спец."));
    EXPECT_EQ(s.number(8, 1), 1);
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(8, 9), 30);
    EXPECT_EQ(s.number(8, 10), 2); // 10 and the out-of-territory 30
    EXPECT_NEAR(s.number(8, 11), 2.0 / 30, 1e-12);
    EXPECT_EQ(s.number(8, 12), 12);
    EXPECT_EQ(s.number(8, 13), 2); // 20 and 22; 21 and 23 are second stages
    EXPECT_EQ(s.formulaR1C1(8, 14), QStringLiteral("=RC[-1]/RC[-2]"));
    // A plan without cases: the fact empty, the ratio 0.
    EXPECT_EQ(s.number(9, 9), 5);
    EXPECT_TRUE(s.isEmpty(9, 10));
    EXPECT_EQ(s.number(9, 11), 0);
    EXPECT_TRUE(s.isEmpty(9, 12));
    // Hospital 2 has no day hospital plan, and a ratio formula here would divide by an empty cell.
    EXPECT_FALSE(s.hasFormula(9, 14));
    // Neither plan nor fact: number and name only.
    EXPECT_EQ(s.valueText(10, 2), QStringLiteral("Без плана и факта"));
    EXPECT_TRUE(s.isEmpty(10, 9));
    EXPECT_FALSE(s.hasFormula(10, 11));
    // The total row: sums in groups of three, ratios only over a plan.
    EXPECT_EQ(s.valueText(11, 2), QStringLiteral("ВСЕГО:"));
    // Three hospitals fill rows 8 to 10, so the total on row 11 reaches three rows up. The
    // relative range changes with the number of rows in SORT_LPU_TPGG.
    EXPECT_EQ(s.formulaR1C1(11, 9), QStringLiteral("=SUM(R[-3]C:R[-1]C)"));
    EXPECT_EQ(s.number(11, 9), 35);
    EXPECT_NEAR(s.number(11, 11), 2.0 / 35, 1e-12);
    EXPECT_NEAR(s.number(11, 14), 2.0 / 12, 1e-12);
    // Columns 3 to 5 are a group without a plan here: its plan column still gets a sum, but its
    // ratio column stays without a formula.
    EXPECT_TRUE(s.hasFormula(11, 3));
    EXPECT_FALSE(s.hasFormula(11, 5));
    EXPECT_TRUE(s.style(11, 1).font.bold);
    EXPECT_EQ(s.style(11, 14).borders.right.style, xlsx::LineStyle::Thin);
}

TEST_F(TpggTest, ResidencePaymentAndTypesOfStay)
{
    // The four numbers are hospital 1's row 8: plan and cases in columns 9 and 10, then in columns
    // 12 and 13.
    struct Case {
        QStringList inputs;
        const char* heading;
        int plan1, cases1, plan2, cases2;
    };
    // Residence narrows the cases but not the plan, so 30 and 12 stay the same through the first
    // three choices. With НСЗ alone the plan is index 4, 3 * 2 = 6, and the one case is stay 11.
    // Stay 12 is in none of the counts because of its МЭК sum.
    const Case cases[] = {
        {{"--oplat", "1", "--residence", "2"}, "за период январь - март 2018; иногор.; Спец.", 30, 1, 12, 0},
        {{"--oplat", "1", "--residence", "1"}, "за период январь - март 2018; мест.; Спец.", 30, 1, 12, 2},
        {{"--oplat", "1", "--residence", "3"}, "за период январь - март 2018; ; Спец.", 30, 0, 12, 0}, // neither: no case
        {{"--nsz-oms", "1"}, "за период январь - март 2018; мест.+иногор.; НСЗ(Спец.)", 6, 1, 0, 0},
        {{"--oplat", "1", "--nsz-oms", "1", "--ts-set", "2"}, "за период январь - март 2018; мест.+иногор.; Спец.+НСЗ(Спец.)",
         0, 0, 12, 2},
        {{}, "за период январь - март 2018; мест.+иногор.; ", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto book = runReport(c.inputs);
        ASSERT_TRUE(book);
        xlsx::Worksheet& s = book->sheet(1);
        const std::string what = c.inputs.join(' ').toStdString();
        EXPECT_EQ(s.valueText(3, 1), QString::fromUtf8(c.heading)) << what;
        EXPECT_EQ(s.number(8, 9), c.plan1) << what;
        EXPECT_EQ(s.number(8, 10), c.cases1) << what;
        EXPECT_EQ(s.number(8, 12), c.plan2) << what;
        EXPECT_EQ(s.number(8, 13), c.cases2) << what;
        // Where hospital 1 has no plan in column 9, the chosen inputs leave hospital 2 without one
        // too. The total plan is then 0 and its ratio must not be written.
        if (c.plan1 == 0)
            EXPECT_FALSE(s.hasFormula(11, 11)) << what;
    }
}

// The report reads through the run's own connection only: under an ordinary login with the
// economists' role, granted the tables it reads and nothing else, it runs as under SYSDBA.
TEST(TpggOnServer, RunsUnderAnOrdinaryLoginWithItsRole)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.fromTemplate(QStringLiteral("tpgg"), QStringLiteral("report"), false);
    db::Connection admin;
    admin.open(server.sysdba(file));
    // Firebird keeps users outside the database file, so the name carries the process id to keep
    // runs on one server apart. The role lives inside the file and can have a fixed name.
    const QString user = QStringLiteral("TPGG_%1").arg(QCoreApplication::applicationPid());
    admin.execute(QStringLiteral("create or alter user %1 password 'pw1' using plugin Srp").arg(user));
    admin.execute(QStringLiteral("create role R_ECON"));
    // A table the job starts to read has to be added here, or the run below is refused. LPU is
    // left out on purpose of the check further down; the hospital's name comes from SORT_LPU_TPGG.
    for (const char* table : {"REPORTS", "STACION", "MTL", "OPERAT", "STAGE_KSG", "KSG15", "KSG16_GROUP", "PLANINDEX",
                              "PLAN2MONTH", "SORT_LPU_TPGG"})
        admin.execute(QStringLiteral("grant select on %1 to R_ECON").arg(QString::fromUtf8(table)));
    admin.execute(QStringLiteral("grant R_ECON to %1").arg(user));
    admin.execute(QStringLiteral("insert into SORT_LPU_TPGG (NUM, LPU_NAME, LPU_ID) values (1, 'ЦРБ Первая', 1)"));
    admin.execute(QStringLiteral("insert into PLANINDEX (ID, LPU, OPLAT, TS, PROFILE, NSZ) values (1, 1, 1, 1, 1, 0)"));
    admin.execute(QStringLiteral("insert into PLAN2MONTH (ID, PLAN_IDX, N_MONTH, PGR_M) values (1, 1, 1, 12)"));
    admin.execute(QStringLiteral("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT, INOGOR, DATE_BEG, DATE_END, SEE1, SEE2)"
                                 " values (1, 1, 1, 1, '0', '2018-01-01', '2018-01-31', 1, 1)"));
    for (int id : {10, 11, 12})
        admin.execute(QStringLiteral("insert into STACION (ID_ILL, REPN, OPLAT, DOPFOND, OUT_STAC) values (:id, 1, 1, 0,"
                                     " '2018-01-20')"),
                      {{"id", id}});
    // One MTL row per stay, its ID made from the stay's: 10 gives 1001, 11 gives 1101, so the IDs
    // cannot repeat.
    for (int id : {10, 11, 12})
        admin.execute(QStringLiteral("insert into MTL (ID, ID_ILL, NOM_MTL, REPN, OPLAT) values (:m, :id, 1, 1, 1)"),
                      {{"m", id * 100 + 1}, {"id", id}});
    admin.close();

    db::ConnectionParams p = server.sysdba(file);
    p.user = user;
    p.password = QStringLiteral("pw1");
    // The rights were granted to the role and not to the user, so they hold only in a connection
    // that names the role.
    p.role = QStringLiteral("R_ECON");
    db::Connection plain;
    plain.open(p);
    // Shows that the login really is limited. Without this, a successful report would say nothing
    // about the grants.
    EXPECT_THROW(plain.execute(QStringLiteral("select count(*) from LPU")), db::DbError); // no more than granted

    zared::testing::TempDir out;
    ReportInputs in;
    in.monthFrom = 1;
    in.monthTo = 1;
    in.tipStacs = {1};
    in.payKinds = {1};
    ReportContext ctx;
    ctx.workYear = 2018;
    // The context holds a pointer, so the connection must stay open until the job has returned.
    ctx.report = &plain;
    ctx.templateDir = xlsx::sourceTemplateDir();
    ctx.outputFolder = out.path();
    ReportOutput output;
    TpggJob job;
    ASSERT_TRUE(RunReportJob(job, in, ctx, output));
    ASSERT_EQ(output.savedPaths.size(), 1);
    auto book = xlsx::Workbook::open(output.savedPaths.first());
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.number(8, 9), 12);
    EXPECT_EQ(s.number(8, 10), 3);
    plain.close();

    db::Connection cleanup;
    cleanup.open(server.sysdba(file));
    // Dropping the user takes an administrator's connection, and the account would otherwise
    // outlive the test database.
    cleanup.execute(QStringLiteral("drop user %1 using plugin Srp").arg(user));
}

} // namespace
