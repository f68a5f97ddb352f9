// The monthly summaries by hospital and group, each page run through the driver on a small
// database: figures read back from the saved workbook and from the page's grid.

#include "AnalysisGrid.h"
#include "AnalysisJobs.h"
#include "CommonU.h"
#include "MainAnalizFormU.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QCheckBox>
#include <gtest/gtest.h>

// Readable failures: the cells as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace zared;
using namespace zared::vorlask;

namespace {

// Seeds one small 2018 database for the suite and runs each page twice over it: through the driver
// for the workbook, and directly for the grid, which run() returns together. The months keep the
// topics apart: January to May for the basic figures, June and July for levels of care, and type
// of stay 4 for day hospitals. Expected values can be recomputed from the stay() lines and the
// updates after them. The rows are shared, so a test that changes one has to change it back before
// it ends.
class MonthlySummaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PLANINDEX", "PISTAC"});
        // LPU_GRPS is what --groups selects by: 1 is ЦРБ, 2 the town and 5 the departmental
        // hospitals, while 6 asks for the whole region and 7 for hospitals with LPU_SELO set.
        // Hospital 3 belongs to group 1 but has no report, so the pages name it in their output
        // and go on without a block for it.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "LPU_SELO"},
                 {{1, "ЦРБ Заречная", 1, 0, 1},
                  {2, "Больница Велигор", 2, 0, 0},
                  {3, "ЦРБ без отчетов", 1, 0, 0},
                  {5, "Ведомственная", 5, 0, 0},
                  {7, "Без группы", 0, 0, 0}});
        // Reports 1 and 2 are the same hospital and month, so they must add up when both kinds of
        // residence are asked for. Reports 7 and 8 fall in hospital 1's February and must not
        // count, which is why that month stays empty in the tests below. Their stays have 99 days,
        // so taking one in by mistake would show at once.
        fx->report(1, 1, 2018, 1);
        fx->report(2, 1, 2018, 1, 1, 1, true);         // out of territory, the same month
        fx->report(3, 1, 2018, 3);
        fx->report(4, 2, 2018, 2);
        fx->report(5, 5, 2018, 1);
        fx->report(6, 7, 2018, 4);
        fx->report(7, 1, 2018, 2, 2);                  // another type of stay
        fx->report(8, 1, 2018, 2, 1, 1, false, false); // not accepted
        fx->report(9, 2, 2018, 5);                     // after the period
        // The arguments are the illness, its report and the stages as number, bed-days and cost. A
        // stage's MTL id is illness * 100 + stage number, so 10 with stage 2 is row 1002; the
        // updates below rely on this. January of hospital 1 comes to 5 + 3 + 2 = 10 bed-days and
        // 1000.50 + 0.25 + 200.05 = 1200.80.
        fx->stay(10, 1, {{1, 5, 1000.50}, {2, 3, 0.25}});
        fx->stay(20, 2, {{1, 2, 200.05}});
        fx->stay(30, 3, {{1, 10, 3000}});
        fx->stay(40, 4, {{1, 7, 700}});
        fx->stay(50, 5, {{1, 4, 400.05}});
        fx->stay(60, 6, {{1, 6, 600}});
        fx->stay(70, 7, {{1, 99, 99}});
        fx->stay(80, 8, {{1, 99, 99}});
        fx->stay(90, 9, {{1, 99, 99}});
        // The bed-day plan of hospital 1: 100 over two profiles (a level left empty), one of
        // another type of stay and one of another payment kind that do not count.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "RY", "GY", "KY"},
                 {{1, 1, 1, 1, 1, 60, 0, 0}, {2, 1, 1, 1, 2, QVariant(), 40, 0}, {3, 1, 1, 2, 1, 500, 0, 0},
                  {4, 1, 6, 1, 1, 700, 0, 0}, {5, 2, 1, 1, 1, 1200, 0, 0}});
        // The financial plan of hospital 1 in thousands: 600 + 400 (one part left empty).
        fx->rows("PISTAC", {"ID", "LPU", "TS", "STFIN1", "STFIN2", "STFIN3"},
                 {{1, 1, 1, 600.0, QVariant(), 400.0}, {2, 1, 2, 5000.0, 0.0, 0.0}});
        // Bed profiles of the stages, the plan's beds, working days and norms of the stay; an
        // НСЗ plan row of the same profile that the profile pages leave aside.
        fx->connection().execute("update MTL set PR_OMS = 1");
        // Overrides two rows of the blanket update just before it, so it has to come second. That
        // update also reaches just the stays seeded so far: those added further down get their
        // profile from updates of their own.
        fx->connection().execute("update MTL set PR_OMS = 2 where ID in (1002, 5001)");
        fx->connection().execute("update PLANINDEX set YEARMIDBED = 10, YEARWORKBED = 330, LONGTIMEILL = 8.5 where ID = 1");
        fx->connection().execute("update PLANINDEX set YEARMIDBED = 4, YEARWORKBED = 320 where ID = 2");
        fx->connection().execute("update PLANINDEX set YEARMIDBED = 5, YEARWORKBED = 340, LONGTIMEILL = 7 where ID = 5");
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "RY", "YEARMIDBED", "LONGTIMEILL"},
                 {{6, 1, 1, 1, 1, 1, 0, 1, 1.0}});
        // The parts of the presented cost of hospital 1's stages; March has no unfinished case.
        fx->connection().execute("update MTL set OCNCOSTPOMES = 900.50, OCNCOSTSVMES = 100, COP1COST = 30,"
                                 " COSTINTENSIV = 10, KOD_MES = '1.1', INTERRUPT = 1 where ID = 1001");
        // INTERRUPT 0 marks an unfinished case and KOD_MES '0' a stage without a standard. Rows
        // 1002 and 2001 are the two unfinished ones of January, 0.25 + 200.05 = 200.30, while the
        // 0.25 alone is the sum without a standard.
        fx->connection().execute("update MTL set KOD_MES = '0', INTERRUPT = 0, COP2COST = 5 where ID = 1002");
        fx->connection().execute("update MTL set INTERRUPT = 0 where ID = 2001");
        fx->connection().execute("update MTL set INTERRUPT = 1, COP3COST = 300 where ID = 3001");
        // Day hospitals (type 4) for the care indicators: a staged treatment (its second stage
        // has a service of stage 2), an НСЗ case, a modernisation sum, a ВМП report.
        fx->report(20, 1, 2018, 1, 4);
        fx->report(21, 7, 2018, 2, 4);
        fx->report(22, 2, 2018, 2, 4, 6);
        fx->report(23, 2, 2018, 3, 4);
        fx->stay(200, 20, {{1, 5, 500}, {2, 3, 300}});
        fx->stay(201, 20, {{1, 4, 400}}, 1);
        fx->stay(202, 20, {{1, 2, 200.10}});
        fx->stay(210, 21, {{1, 6, 600}});
        fx->stay(220, 22, {{1, 10, 10000}});
        fx->stay(230, 23, {{1, 8, 800}});
        // Both stages of illness 200 carry KSG_ID 7, which links them to the STAGE_KSG rows below.
        // Through the service recorded for stage 2 the pair counts as one hospitalisation of 8
        // days, not as two of 5 and 3.
        fx->connection().execute("update MTL set PR_OMS = 1, KSG_ID = 7 where ID in (20001, 20002)");
        fx->connection().execute("update MTL set PR_OMS = 1 where ID in (22001, 23001)");
        fx->connection().execute("update MTL set PR_OMS = 2 where ID in (20101, 20201)");
        // The 0.10 is taken off this stage's cost of 200.10, so the care indicators show 200.00
        // and an even 100.00 per day.
        fx->connection().execute("update MTL set MOD_FFOMS_COST = 0.10 where ID = 20201");
        fx->connection().execute("update MTL set PR_OMS = 3 where ID = 21001");
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{200, 20, 2, "A16.1", QDate(2018, 1, 10)}, {200, 20, 1, "A16.0", QDate(2018, 1, 5)}});
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
                 {{7, "A16.1", 2, QDate(2018, 1, 1)}, {7, "A16.0", 1, QDate(2018, 1, 1)}});
        // Levels of care in June and July: the hospitals' letters, the stages' priced levels
        // (city, none, district, federal) and an accompanying cost.
        fx->connection().execute("update LPU set UROV = 'Р' where ID = 1");
        fx->connection().execute("update LPU set UROV = 'Г' where ID = 2");
        fx->report(30, 1, 2018, 6);
        fx->report(31, 1, 2018, 6, 1, 1, true);
        fx->report(32, 1, 2018, 7);
        fx->report(33, 7, 2018, 6);
        fx->report(34, 2, 2018, 6);
        fx->stay(300, 30, {{1, 5, 500}, {2, 2, 200}});
        fx->stay(310, 31, {{1, 4, 400}});
        fx->stay(320, 32, {{1, 1, 100}});
        fx->stay(330, 33, {{1, 3, 300}});
        fx->stay(340, 34, {{1, 6, 600}});
        // UR_COST uses other numbers than the levels the procedures return: 3 comes out as level
        // 4, 1 as 3 and 5 as 5. Row 30002 has no value, so it falls back to a default level.
        // DOPCOST is the accompanying cost, kept apart from the main 500.
        fx->connection().execute("update MTL set UR_COST = 3, DOPCOST = 50 where ID = 30001");
        fx->connection().execute("update MTL set UR_COST = 1 where ID = 31001");
        fx->connection().execute("update MTL set UR_COST = 5 where ID = 32001");
        // Bed profiles of those stages (one of a code above 99 without a name), a plan of a
        // profile without bed-days, and a priced level on a day-hospital stage.
        fx->connection().execute("update MTL set PR_OMS = 1 where ID in (30001, 31001, 34001)");
        fx->connection().execute("update MTL set PR_OMS = 120 where ID = 30002");
        fx->connection().execute("update MTL set PR_OMS = 2 where ID = 32001");
        // Without this row the day-hospital test could not show that page-7 ignores a stage's
        // priced level for this type of stay.
        fx->connection().execute("update MTL set UR_COST = 3 where ID = 20001");
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "KY"}, {{7, 2, 1, 1, 3, 24}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // The printed output, the path of the saved workbook (empty if there is none) and the page's
    // grid, all from one job with the same inputs.
    struct Result {
        QString out;
        QString workbook;
        std::shared_ptr<TextGrid> grid;
    };

    // Runs the job through the driver (the workbook) and in-process (the grid).
    Result run(const QString& job, const QStringList& inputs)
    {
        // A registry of its own keeps the run independent of the program-wide one that the window
        // test fills. The numbered output folder matters when one test calls run() several times:
        // the first *.xlsx found must belong to this run and not to an earlier one.
        JobRegistry registry;
        registerAnalysisJobs(registry);
        const QString output = dir.file(QStringLiteral("out%1").arg(++runs));
        const QStringList args = QStringList{"--database", fx->database().path(), "--year", "2018", "--job", job,
                                             "--output", output, "--templates", xlsx::sourceTemplateDir(),
                                             "--settings", dir.file("vorlask.ini")}
            + inputs;
        Result r;
        QString e;
        QTextStream out(&r.out), err(&e);
        const int code = RunReportDriver(args, registry, dir.path(), out, err);
        out.flush();
        err.flush();
        EXPECT_EQ(code, 0) << e.toStdString() << r.out.toStdString();
        const QStringList files = QDir(output).entryList({"*.xlsx"}, QDir::Files);
        if (!files.isEmpty())
            r.workbook = QDir(output).filePath(files.first());

        // The same arguments are parsed again and the job is run in-process, because the driver
        // hands back files and text but no grid. Only the workbook export is switched off. The
        // inputs are shared, but the context is built by hand, so a setting the driver takes from
        // args, such as the year, has to be repeated here.
        const DriverArguments parsed = ParseDriverArguments(args, registry);
        ReportContext ctx;
        ctx.workYear = 2018;
        ctx.tipStac = 1;
        ctx.report = &fx->connection();
        ctx.templateDir = xlsx::sourceTemplateDir();
        ctx.outputFolder = dir.file(QStringLiteral("grid%1").arg(runs));
        ReportInputs in = parsed.inputs;
        in.exportExcel = false;
        ReportOutput o;
        EXPECT_TRUE(RunReportJob(*registry.create(job), in, ctx, o));
        r.grid = o.grids["page"];
        return r;
    }

    // Cells takes the column first and the row second, the reverse of the worksheet calls in these
    // tests, and both count from 0. Joining with a bar keeps empty cells visible, so a value that
    // slips into a neighbouring month changes the string.
    static QString gridRow(const TextGrid& g, int row)
    {
        QStringList cells;
        for (int c = 0; c < g.ColCount(); ++c)
            cells << g.Cells(c, row);
        return cells.join(u'|');
    }
    static QStringList gridRows(const TextGrid& g, int first, int last)
    {
        QStringList out;
        for (int r = first; r <= last; ++r)
            out << gridRow(g, r);
        return out;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
    // Raised by each run() so that the workbook folder "outN" and the grid folder "gridN" are new
    // every time. It starts from 0 in each test, which is harmless because dir is new as well.
    int runs = 0;
};

// A quarter, half-year and so on are running totals, and the average is recomputed from them:
// 4200.80 / 20 = 210.04, not the mean of 120.08 and 300.00. For the region January is 10 + 4 = 14
// days and 1600.85, hence 114.35. Its quarter of 31 days leaves out the 6 April days of hospital
// 7, which has a block but no group.
TEST_F(MonthlySummaryTest, CostOfABedDayByHospitalAndGroup)
{
    const Result r = run("page-3", {"--variant", "0", "--from", "1", "--to", "4", "--ts", "1", "--residence", "0",
                                    "--groups", "1,5,6", "--lpus", "7"});
    EXPECT_TRUE(r.out.contains("- по ЛПУ (3) не найден ни один отчет")) << r.out.toStdString();
    const TextGrid& g = *r.grid;
    EXPECT_EQ(gridRow(g, 0), "№ п/п|Наименование ЛПУ|январь|февраль|март|3 мес.|апрель|май|июнь|6 мес.|июль|август|"
                             "сентябрь|9 мес.|октябрь|ноябрь|декабрь|год");
    // two reports of January (local and out of territory) add up in one cell; empty for zero
    EXPECT_EQ(gridRows(g, 1, 5), (QStringList{
        "1|ЦРБ Заречная, январь - апрель 2018, мест + иног||||||||||||||||",
        "|койко-дней ф.|10||10|20||||20||||20||||20",
        "|предъявлено, руб ф.|1200.80||3000.00|4200.80||||4200.80||||4200.80||||4200.80",
        "|ср. стоимость 1 к-д, руб|120.08||300.00|210.04||||210.04||||210.04||||210.04",
        "|||||||||||||||||",
    }));
    EXPECT_EQ(g.Cells(1, 6), "Больница Велигор, январь - апрель 2018, мест + иног");
    EXPECT_EQ(g.Cells(1, 11), "Ведомственная, январь - апрель 2018, мест + иног");
    // marked, without a group: listed, in no group block
    EXPECT_EQ(gridRows(g, 16, 19), (QStringList{
        "4|Без группы, январь - апрель 2018, мест + иног||||||||||||||||",
        "|койко-дней ф.|||||6|||6||||6||||6",
        "|предъявлено, руб ф.|||||600.00|||600.00||||600.00||||600.00",
        "|ср. стоимость 1 к-д, руб|||||100.00|||100.00||||100.00||||100.00",
    }));
    // one more empty row, then ЦРБ and the whole region: groups 1 to 4 and the departmental
    // hospital once, not the hospital without a group; no block of the departmental group
    EXPECT_EQ(gridRows(g, 21, 30), (QStringList{
        "|||||||||||||||||",
        "5|ЦРБ, январь - апрель 2018, мест + иног||||||||||||||||",
        "|койко-дней ф.|10||10|20||||20||||20||||20",
        "|предъявлено, руб ф.|1200.80||3000.00|4200.80||||4200.80||||4200.80||||4200.80",
        "|ср. стоимость 1 к-д, руб|120.08||300.00|210.04||||210.04||||210.04||||210.04",
        "|||||||||||||||||",
        "6|Вся область, январь - апрель 2018, мест + иног||||||||||||||||",
        "|койко-дней ф.|14|7|10|31||||31||||31||||31",
        "|предъявлено, руб ф.|1600.85|700.00|3000.00|5300.85||||5300.85||||5300.85||||5300.85",
        "|ср. стоимость 1 к-д, руб|114.35|100.00|300.00|171.00||||171.00||||171.00||||171.00",
    }));
    // One header row, four hospital blocks of five rows, one extra empty row and two group blocks
    // of five: 1 + 20 + 1 + 10 = 32.
    EXPECT_EQ(g.RowCount(), 32);

    // The workbook: the prototypes trimmed, the header on row 1, blocks of five rows.
    ASSERT_FALSE(r.workbook.isEmpty());
    EXPECT_TRUE(r.workbook.endsWith("/t3.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.valueText(1, 1), "Расчет стоимости одного койко-дня"); // the title
    EXPECT_EQ(s.valueText(2, 3), "январь");
    EXPECT_EQ(s.valueText(2, 18), "год");
    EXPECT_EQ(s.valueText(3, 2), "ЦРБ Заречная, январь - апрель 2018, мест + иног");
    EXPECT_EQ(s.value(3, 1), xlsx::CellValue::ofNumber(1));
    EXPECT_EQ(s.valueText(4, 2), "койко-дней ф.");
    // Sheet positions count from 1 and the title takes the first row, so grid row r and column c
    // of a hospital block land on row r + 2 and column c + 1. For the group blocks it is r + 1, as
    // the extra empty row is dropped: ЦРБ moves from grid row 22 to sheet row 23.
    EXPECT_EQ(s.value(4, 3), xlsx::CellValue::ofNumber(10));
    EXPECT_EQ(s.value(5, 6), xlsx::CellValue::ofNumber(4200.80));
    EXPECT_EQ(s.style(5, 6).numberFormat, "0.00");
    EXPECT_EQ(s.value(6, 6), xlsx::CellValue::ofNumber(210.04));
    EXPECT_EQ(s.valueText(4, 4), ""); // February: empty, not 0
    // hospitals 1, 2, 5, 7 and the two groups, without the grid's extra empty row
    EXPECT_EQ(s.valueText(23, 2), "ЦРБ, январь - апрель 2018, мест + иног");
    EXPECT_EQ(s.valueText(28, 2), "Вся область, январь - апрель 2018, мест + иног");
    EXPECT_EQ(s.value(29, 6), xlsx::CellValue::ofNumber(31));
    EXPECT_EQ(s.value(31, 6), xlsx::CellValue::ofNumber(171));
    EXPECT_EQ(s.valueText(32, 2), "");
}

// A month's plan is 100 / 12 cut to 8, but a quarter is 100 * 3 / 12 = 25, so three months don't
// add up to the quarter on a hospital's line. The group adds the months it shows and gets 24,
// which changes the percentage from 10 / 25 = 40.00 to 10 / 24 = 41.67. The year's plan of 100
// comes from PLANINDEX rows 1 and 2; their empty level counts as nothing.
TEST_F(MonthlySummaryTest, BedDayPlanSharesAndExecutionForOneMonth)
{
    const Result r = run("page-3", {"--variant", "2", "--from", "1", "--to", "1", "--ts", "1", "--residence", "0",
                                    "--groups", "1"});
    const TextGrid& g = *r.grid;
    // the plan of 100 by whole division; the facts of January only
    EXPECT_EQ(gridRows(g, 1, 4), (QStringList{
        "1|ЦРБ Заречная, январь - январь 2018, мест + иног||||||||||||||||",
        "|койко-дней п.|8|8|8|25|8|8|8|50|8|8|8|75|8|8|8|100",
        "|койко-дней ф.|10|||10||||10||||10||||10",
        "|% исп.|125.00|||40.00||||20.00||||13.33||||10.00",
    }));
    // the group block sums its months: 24, 48, 72, 96
    EXPECT_EQ(gridRows(g, 7, 10), (QStringList{
        "2|ЦРБ, январь - январь 2018, мест + иног||||||||||||||||",
        "|койко-дней п.|8|8|8|24|8|8|8|48|8|8|8|72|8|8|8|96",
        "|койко-дней ф.|10|||10||||10||||10||||10",
        "|% исп.|125.00|||41.67||||20.83||||13.89||||10.42",
    }));
    auto book = xlsx::Workbook::open(r.workbook);
    EXPECT_TRUE(r.workbook.endsWith("/t5.xlsx"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.value(4, 18), xlsx::CellValue::ofNumber(100));
    EXPECT_EQ(s.value(6, 6), xlsx::CellValue::ofNumber(40));
    EXPECT_EQ(s.value(9, 6), xlsx::CellValue::ofNumber(24));
}

// Residence 1 drops report 2, so January's fact is 1000.75, shown as 1.00 thousand; with report 2
// it would be 1.20. The hospital's quarter is 1000 / 4 = 250.00, the group's is three rounded
// months, 3 * 83.33 = 249.99. Percentages compare the rounded thousands with the plan: 4.00 /
// 250.00 = 1.60. The plan of the other type of stay, 5000, takes no part.
TEST_F(MonthlySummaryTest, FinancialPlanInThousandsForRuralHospitalsAndLocalPatients)
{
    const Result r = run("page-3", {"--variant", "1", "--from", "1", "--to", "3", "--ts", "1", "--residence", "1",
                                    "--groups", "7"});
    const TextGrid& g = *r.grid;
    EXPECT_EQ(gridRows(g, 1, 4), (QStringList{
        "1|ЦРБ Заречная, январь - март 2018, местные||||||||||||||||",
        "|фин. план, тыс. руб.|83.33|83.33|83.33|250.00|83.33|83.33|83.33|500.00|83.33|83.33|83.33|750.00|83.33|83.33|"
        "83.33|1000.00",
        "|факт, тыс. руб.|1.00||3.00|4.00||||4.00||||4.00||||4.00",
        "|% исп.|1.20||3.60|1.60||||0.80||||0.53||||0.40",
    }));
    EXPECT_EQ(gridRows(g, 7, 10), (QStringList{
        "2|ЦРБ Село, январь - март 2018, местные||||||||||||||||",
        "|фин. план|83.33|83.33|83.33|249.99|83.33|83.33|83.33|499.98|83.33|83.33|83.33|749.97|83.33|83.33|83.33|999.96",
        "|факт|1.00||3.00|4.00||||4.00||||4.00||||4.00",
        "|% исп.|1.20||3.60|1.60||||0.80||||0.53||||0.40",
    }));
    EXPECT_EQ(g.RowCount(), 12);
    EXPECT_TRUE(r.workbook.endsWith("/t4.xlsx"));
}

// Three kinds exist, numbered 0 to 2, so 3 stands for no choice. The driver answers with code 2
// and the page's own message, the way it treats unusable input, before there is any figure to
// compute.
TEST_F(MonthlySummaryTest, AKindMustBeChosen)
{
    JobRegistry registry;
    registerAnalysisJobs(registry);
    QString o, e;
    QTextStream out(&o), err(&e);
    EXPECT_EQ(RunReportDriver({"--database", fx->database().path(), "--year", "2018", "--job", "page-3", "--output",
                               dir.file("none"), "--variant", "3", "--from", "1", "--to", "1", "--ts", "1", "--groups",
                               "6"},
                              registry, dir.path(), out, err),
              2);
    err.flush();
    EXPECT_TRUE(e.contains("Выберите вид расчитываемых показателей")) << e.toStdString();
}

// Runs with the clock of 15.06.2018 10:05:07 (the group titles quote it).
class FixedClockSummaryTest : public MonthlySummaryTest {
protected:
    void SetUp() override
    {
        // host is declared before scoped and so outlives it; scoped puts the fixed clock in place
        // for one test and TearDown lifts it. gtest runs the inherited SetUpTestSuite again for
        // this suite, so the database is seeded anew.
        host.clock = QDateTime(QDate(2018, 6, 15), QTime(10, 5, 7));
        scoped = std::make_unique<os::ScopedHostFacts>(host);
    }
    void TearDown() override { scoped.reset(); }
    os::FixedHostFacts host;
    std::unique_ptr<os::ScopedHostFacts> scoped;
};

// Length of stay is bed-days over stages: (5 + 2) / 2 = 3.50 in January. The quarter averages
// three months, the empty one included: (3.50 + 0 + 10.00) / 3 = 4.50. A total line is the mean of
// its profile lines, not weighted by stages: (3.50 + 3.00) / 2 = 3.25. It does the same with the
// norm, where the missing one of the second profile counts as 0 and gives 8.50 / 2 = 4.25.
TEST_F(FixedClockSummaryTest, LengthOfStayWithNormsQuarterAveragesAndGroupMeans)
{
    const Result r = run("page-9", {"--from", "1", "--to", "3", "--ts", "1", "--residence", "0", "--groups",
                                    "1,2,5,6"});
    EXPECT_TRUE(r.out.contains("- по ЛПУ (7) не найден ни один отчет")) << r.out.toStdString();
    const TextGrid& g = *r.grid;
    EXPECT_EQ(gridRow(g, 2), "||январь|февраль|март|3 мес.|апрель|май|июнь|6 мес.|июль|август|сентябрь|9 мес.|"
                             "октябрь|ноябрь|декабрь|год");
    // two reports of January in one cell; a month without stages counts as 0 in the quarter
    EXPECT_EQ(gridRows(g, 3, 7), (QStringList{
        "ЦРБ Заречная|||||||||||||||||",
        "терапевтические|8.50|3.50||10.00|4.50||||||||||||",
        "хирургические||3.00|||1.00||||||||||||",
        "Итого|4.25|3.25||5.00|2.75||||||||||||",
        "|||||||||||||||||",
    }));
    EXPECT_EQ(gridRows(g, 12, 14), (QStringList{
        "Ведомственная|||||||||||||||||",
        "хирургические||4.00|||1.33||||||||||||",
        "Итого||4.00|||1.33||||||||||||",
    }));
    const QString period = ", январь - март, 2018, по состоянию базы на 15.06.2018, 10:05:07";
    EXPECT_EQ(g.Cells(0, 16), "ЦРБ" + period);
    EXPECT_EQ(gridRow(g, 19), "Итого|4.25|3.25||5.00|2.75||||||||||||");
    EXPECT_EQ(g.Cells(0, 21), "г.Велигор" + period);
    // the whole region: each profile over the hospitals having it, the departmental one once;
    // no block of the departmental group
    EXPECT_EQ(gridRows(g, 25, 28), (QStringList{
        "Вся область" + period + "|||||||||||||||||",
        "терапевтические|7.75|1.75|3.50|5.00|3.42||||||||||||",
        "хирургические||3.50|||1.17||||||||||||",
        "Итого|3.88|2.62|1.75|2.50|2.30||||||||||||",
    }));
    EXPECT_EQ(g.RowCount(), 29);

    ASSERT_TRUE(r.workbook.endsWith("/t11.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    // The title row is searched for because the header above it moves the output down. From there
    // the distances equal those in the grid: row 28 of the grid is 25 below the title on row 3.
    int title = 0;
    for (int row = 1; row <= s.lastRow() && !title; ++row)
        if (s.valueText(row, 1) == "ЦРБ Заречная")
            title = row;
    ASSERT_GT(title, 0);
    EXPECT_EQ(s.valueText(title - 1, 3), "январь"); // the header right above
    EXPECT_EQ(s.value(title + 1, 2), xlsx::CellValue::ofNumber(8.5));
    EXPECT_EQ(s.value(title + 1, 6), xlsx::CellValue::ofNumber(4.5));
    EXPECT_EQ(s.valueText(title + 3, 1), "Итого");
    EXPECT_TRUE(s.style(title + 3, 1).font.bold);
    EXPECT_EQ(s.valueText(title + 5, 1), "Больница Велигор");
    EXPECT_EQ(s.value(title + 25, 6), xlsx::CellValue::ofNumber(2.3)); // the region's total
}

// Turnover is stages over planned beds: 2 / 10 = 0.20 and 1 / 4 = 0.25 in January for hospital 1.
// The extra НСЗ plan row with one more bed must not enter, or the first would become 2 / 11 =
// 0.18. The total is again a mean of lines, 0.225 shown as 0.22. May has a value but June lies
// outside the period, so the half-year column stays empty.
TEST_F(FixedClockSummaryTest, BedTurnoverForAPeriodEndingInMay)
{
    const Result r = run("page-10", {"--from", "1", "--to", "5", "--ts", "1", "--residence", "0", "--groups", "6"});
    const TextGrid& g = *r.grid;
    EXPECT_EQ(gridRow(g, 1), "|январь|февраль|март|3 мес.|апрель|май|июнь|6 мес.|июль|август|сентябрь|9 мес.|"
                             "октябрь|ноябрь|декабрь|год");
    // the quarter is averaged, the half-year is not: the total runs up to May
    EXPECT_EQ(gridRows(g, 2, 5), (QStringList{
        "ЦРБ Заречная||||||||||||||||",
        "терапевтические|0.20||0.10|0.10||||||||||||",
        "хирургические|0.25|||0.08||||||||||||",
        "Итого|0.22||0.05|0.09||||||||||||",
    }));
    EXPECT_EQ(gridRows(g, 7, 9), (QStringList{
        "Больница Велигор||||||||||||||||",
        "терапевтические||0.20||0.07||0.20||||||||||",
        "Итого||0.20||0.07||0.20||||||||||",
    }));
    // no plan of beds: the profile is listed without values
    EXPECT_EQ(gridRows(g, 11, 13), (QStringList{
        "Ведомственная||||||||||||||||",
        "хирургические||||||||||||||||",
        "Итого||||||||||||||||",
    }));
    EXPECT_EQ(g.Cells(0, 15), "Без группы");
    // The first profile is divided by three hospitals, 0.20 / 3 = 0.07, the second by two, 0.25 /
    // 2 shown as 0.12. Hospitals without a plan of beds thus still lower the mean, though their
    // own lines are blank.
    EXPECT_EQ(gridRows(g, 20, 22), (QStringList{
        "терапевтические|0.07|0.07|0.03|0.06||0.07||||||||||",
        "хирургические|0.12|||0.04||||||||||||",
        "Итого|0.10|0.04|0.02|0.05||0.04||||||||||",
    }));
    EXPECT_TRUE(r.workbook.endsWith("/t12.xlsx"));
}

// Occupancy is bed-days per planned bed, 7 / 10 = 0.70 in January, and the percentage sets it
// against the planned working days: 0.70 / 330 = 0.21 per cent. The quarter again spreads over
// three months, (0.70 + 0 + 1.00) / 3 = 0.57. In the total line the days are averaged too, (330 +
// 320) / 2 = 325, and the percentage follows from the line's own values, 0.72 / 325 = 0.22.
TEST_F(FixedClockSummaryTest, BedOccupancyWithPercentagesOfTheWorkingDays)
{
    const Result r = run("page-11", {"--from", "1", "--to", "3", "--ts", "1", "--residence", "0", "--lpus", "1"});
    const TextGrid& g = *r.grid;
    EXPECT_EQ(g.Cells(2, 2), "январь");
    EXPECT_EQ(g.Cells(3, 2), "%");
    EXPECT_EQ(g.Cells(32, 2), "год");
    // Every period has two columns here, value and percentage, so January is 2 and 3, the first
    // quarter 8 and 9 and the year starts at 32. Reading a row up to last keeps the expected
    // strings short.
    const auto cells = [&](int row, int last) {
        QStringList out;
        for (int c = 0; c <= last; ++c)
            out << g.Cells(c, row);
        return out.join(u'|');
    };
    EXPECT_EQ(cells(4, 10), "терапевтические|330.00|0.70|0.21|||1.00|0.30|0.57|0.17|");
    EXPECT_EQ(cells(5, 10), "хирургические|320.00|0.75|0.23|||||0.25|0.08|");
    EXPECT_EQ(cells(6, 12), "Итого|325.00|0.72|0.22|||0.50|0.15|0.41|0.13|||");
    EXPECT_EQ(g.RowCount(), 7);
    auto book = xlsx::Workbook::open(r.workbook);
    EXPECT_TRUE(r.workbook.endsWith("/t13.xlsx"));
    xlsx::Worksheet& s = book->activeSheet();
    int title = 0;
    for (int row = 1; row <= s.lastRow() && !title; ++row)
        if (s.valueText(row, 1) == "ЦРБ Заречная")
            title = row;
    ASSERT_GT(title, 0);
    EXPECT_EQ(s.value(title + 3, 10), xlsx::CellValue::ofNumber(0.13));
}

TEST_F(FixedClockSummaryTest, InvoiceStructureByMonthWithShares)
{
    const Result r = run("page-13", {"--from", "1", "--to", "3", "--ts", "1", "--residence", "0", "--groups", "1"});
    EXPECT_TRUE(r.out.contains("Поиск отчетов по ЛПУ (3) ...\n - отчет не найден")) << r.out.toStdString();
    const TextGrid& g = *r.grid;
    const auto cells = [&](int row) {
        QStringList out;
        for (int c = 0; c <= 8; ++c)
            out << g.Cells(c, row);
        return out.join(u'|');
    };
    const QString tail = ", январь - март, 2018, по состоянию базы на 15.06.2018, 10:05:07, мест + иног";
    // January: two reports; the second and third readings (no standard, unfinished) in their
    // rows; March has no unfinished case and still gets its shares
    const QStringList hospital = {
        "ЦРБ Заречная" + tail + "||||||||",
        "Показатели|январь||февраль||март||Итого за январь - март|",
        "|руб.|%|руб.|%|руб.|%|руб.|%",
        "Всего по реестру|1200.80|100.00|||3000.00|100.00|4200.80|100.00",
        "По осн. заб. (по МЭС)|900.50|74.99|||||900.50|21.44",
        "По осн. заб. (сверх МЭС)|100.00|8.33|||||100.00|2.38",
        "По осн. заб. (без МЭС)|0.25|0.02|||||0.25|0.01",
        "Всего по осн. заб.|1200.80|100.00|||3000.00|100.00|4200.80|100.00",
        "По соп. заб. №1|30.00|2.50|||||30.00|0.71",
        "По соп. заб. №2|5.00|0.42|||||5.00|0.12",
        "По соп. заб. №3|||||300.00|10.00|300.00|7.14",
        "Всего по сопутствующим|35.00|2.91|||300.00|10.00|335.00|7.97",
        "По незаконченным случаям|200.30|16.68|||||200.30|4.77",
        "По случаям с интенсив. терапией|10.00|0.83|||||10.00|0.24",
    };
    for (int i = 0; i < hospital.size(); ++i)
        EXPECT_EQ(cells(i), hospital[i]) << i;
    // one empty row, then the group block of the same figures
    EXPECT_EQ(cells(15), "||||||||");
    EXPECT_EQ(cells(16), "ЦРБ" + tail + "||||||||");
    for (int i = 1; i < hospital.size(); ++i)
        EXPECT_EQ(cells(16 + i), hospital[i]) << i;
    EXPECT_EQ(g.RowCount(), 31);

    ASSERT_TRUE(r.workbook.endsWith("/t15.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.valueText(2, 1), "Анализ структуры предъявленных счетов"); // below the page's empty first row
    EXPECT_EQ(s.valueText(3, 1), "ЦРБ Заречная" + tail);
    EXPECT_EQ(s.valueText(4, 2), "январь");
    EXPECT_EQ(s.valueText(5, 9), "%");
    // Sheet row = grid row + 3: the empty first row and the title come before the block. Unlike
    // page-3, both empty rows between blocks are kept, so the group title of grid row 16 is on row
    // 19.
    EXPECT_EQ(s.valueText(6, 1), "Всего по реестру");
    EXPECT_EQ(s.value(6, 2), xlsx::CellValue::ofNumber(1200.8));
    EXPECT_EQ(s.value(15, 8), xlsx::CellValue::ofNumber(200.3));
    EXPECT_EQ(s.style(15, 8).numberFormat, "0.00");
    EXPECT_EQ(s.valueText(19, 1), "ЦРБ" + tail);
}

// Average stay is bed-days over hospitalisations: 8 / 1 for the staged treatment and 10 / 2 = 5 on
// the hospital's total. Group figures are recomputed from sums, 18 / 3 = 6 for the region, not
// averaged from lines as on page-9. Hospital 7 has a block but its 600.00 is missing from the
// region, whose third profile is listed empty because the profile list comes from every hospital
// shown.
TEST_F(FixedClockSummaryTest, CareIndicatorsByProfileWithGroups)
{
    const Result r = run("page-14", {"--variant", "1", "--from", "1", "--to", "3", "--ts", "4", "--residence", "0",
                                     "--oplat", "1", "--groups", "2,6"});
    const TextGrid& g = *r.grid;
    EXPECT_EQ(gridRow(g, 0), "№ п/п|Наименование ЛПУ|Сумма, руб.|Кол-во к/д|Стоимость 1 к/д, руб.|Кол-во госп.|"
                             "Средн. длит. госпит.");
    // the staged treatment is one hospitalisation; the modernisation sum is left out; the НСЗ
    // case and the ВМП report are not chosen
    EXPECT_EQ(gridRows(g, 1, 23), (QStringList{
        "1|ЦРБ Заречная|||||",
        "|терапевтические|800.00|8|100.00|1|8",
        "|хирургические|200.00|2|100.00|1|2",
        "|ИТОГО|1000.00|10|100.00|2|5",
        "||||||",
        "2|Больница Велигор|||||",
        "|терапевтические|800.00|8|100.00|1|8",
        "|ИТОГО|800.00|8|100.00|1|8",
        "||||||",
        "3|Без группы|||||",
        "|педиатрические|600.00|6|100.00|1|6",
        "|ИТОГО|600.00|6|100.00|1|6",
        "||||||",
        "||||||",
        "4|г.Велигор|||||",
        "|терапевтические|800.00|8|100.00|1|8",
        "|ИТОГО|800.00|8|100.00|1|8",
        "||||||",
        "5|Вся область|||||",
        "|терапевтические|1600.00|16|100.00|2|8",
        "|хирургические|200.00|2|100.00|1|2",
        "|педиатрические|||||", // met only in a hospital of no group
        "|ИТОГО|1800.00|18|100.00|3|6",
    }));
    EXPECT_EQ(g.RowCount(), 24);
    EXPECT_TRUE(r.out.contains("Поиск отчетов по ЛПУ (3) ...\n - отчет не найден")) << r.out.toStdString();

    ASSERT_TRUE(r.workbook.endsWith("/t16.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.valueText(1, 1), "Показатели медицинской помощи");
    EXPECT_EQ(s.valueText(2, 1), "январь - март 2018, стационар при стационаре (мест + иног), по состоянию "
                                 "базы на 15.06.2018, 10:05:07");
    EXPECT_EQ(s.valueText(3, 2), "Наименование ЛПУ");
    EXPECT_EQ(s.valueText(4, 2), "ЦРБ Заречная");
    EXPECT_TRUE(s.style(4, 2).font.bold);
    // The grid's header is sheet row 3, under the title and the period line, so grid row 1 is row
    // 4 and the total's average stay of 5 sits in column 7 of row 7.
    EXPECT_EQ(s.value(5, 3), xlsx::CellValue::ofNumber(800));
    EXPECT_EQ(s.value(7, 7), xlsx::CellValue::ofNumber(5));
    EXPECT_TRUE(s.style(7, 2).font.bold);
}

// The payment boxes add up. Payment kind 1 gives hospital 1 its 1000.00 over 2 hospitalisations;
// with the НСЗ case of 400.00 and 4 days it becomes 1400.00, 14 days and 3, and the average stay
// 14 / 3 is shown unrounded. A hospital with nothing to show under a choice is left out and the
// numbering closes up, so Больница Велигор is number 1 under kind 6.
TEST_F(MonthlySummaryTest, CareIndicatorsByHospitalForEachPaymentChoice)
{
    struct Case {
        QStringList boxes;
        QStringList rows;
    } cases[] = {
        {{"--oplat", "1"}, {"1|ЦРБ Заречная|1000.00|10|100.00|2|5", "2|Больница Велигор|800.00|8|100.00|1|8"}},
        {{"--oplat", "1", "--nsz-oms", "1"},
         {"1|ЦРБ Заречная|1400.00|14|100.00|3|4.66666666666667", "2|Больница Велигор|800.00|8|100.00|1|8"}},
        {{"--nsz-oms", "1"}, {"1|ЦРБ Заречная|400.00|4|100.00|1|4"}},
        {{"--oplat", "6"}, {"1|Больница Велигор|10000.00|10|1000.00|1|10"}},
    };
    for (const Case& c : cases) {
        const Result r = run("page-14", QStringList{"--variant", "0", "--from", "1", "--to", "3", "--ts", "4",
                                                    "--residence", "0", "--lpus", "1,2"}
                                            + c.boxes);
        QStringList rows;
        // Hospital rows alternate with empty ones below the header, so they stand on rows 1 and 3.
        // There is none after the last, which makes the row count twice the number of hospitals.
        for (int i = 0; i < c.rows.size(); ++i)
            rows << gridRow(*r.grid, 1 + 2 * i);
        EXPECT_EQ(rows, c.rows) << c.boxes.join(' ').toStdString();
        EXPECT_EQ(r.grid->RowCount(), 2 * int(c.rows.size()));
    }
}

// No --oplat and no --nsz-oms is refused with code 2. The check comes before anything is written,
// so even the output folder must not exist afterwards.
TEST_F(MonthlySummaryTest, CareIndicatorsNeedAPaymentKind)
{
    JobRegistry registry;
    registerAnalysisJobs(registry);
    QString o, e;
    QTextStream out(&o), err(&e);
    EXPECT_EQ(RunReportDriver({"--database", fx->database().path(), "--year", "2018", "--job", "page-14", "--output",
                               dir.file("none"), "--from", "1", "--to", "3", "--ts", "4", "--groups", "6"},
                              registry, dir.path(), out, err),
              2);
    err.flush();
    EXPECT_TRUE(e.contains("Выберите хотя бы один вид оплаты")) << e.toStdString();
    EXPECT_FALSE(QDir(dir.file("none")).exists());
}

// A stage with a priced level keeps it whatever default is passed; one without takes defLevel. In
// report 30 the 5 bed-days stay at level 4 with 500.00 and 50.00, while the other 2 move from
// level 3 to 5 as the default changes. The sums are cast to text, so the comparison sees exact
// hundredths. Rows are ordered by level because the procedure itself promises no order to the
// caller.
TEST_F(MonthlySummaryTest, TheLevelProcedureTakesThePricedLevelOrTheDefault)
{
    db::Query q(fx->connection(), "select RUROV, RKD, cast(ROCNCOST as varchar(20)) OSN, cast(RDOPCOST as varchar(20)) DOP"
                                  " from SP_GETCOPBYLEVEL(:repn, :lev, :d, 1, 1) order by RUROV");
    struct Case {
        int repn;
        const char* defLevel;
        QStringList rows;
    } cases[] = {
        {30, "3", {"3|2|200.00|0.00", "4|5|500.00|50.00"}}, // priced at city level; none: the default
        {30, "5", {"4|5|500.00|50.00", "5|2|200.00|0.00"}},
        {31, "4", {"3|4|400.00|0.00"}},                     // district
        {32, "3", {"5|1|100.00|0.00"}},                     // federal care counts at К
        {7, "3", {}},                                       // another payment kind's stages only
    };
    // Turns the one stage of report 7 into another payment kind for the last case, which must then
    // give no rows at all. The loop uses EXPECT, so a mismatch doesn't skip the update that puts
    // it back.
    fx->connection().execute("update MTL set OPLAT = 6 where REPN = 7");
    for (const Case& c : cases) {
        // The query is closed before its parameters change and reopened in the inner loop, so each
        // case reads its own result.
        q.close();
        q.setParam("repn", c.repn);
        q.setParam("lev", c.defLevel);
        q.setParam("d", QDate(2018, 7, 31));
        QStringList rows;
        for (q.open(); !q.eof(); q.next())
            rows << QStringList{q.fieldByName("RUROV").asString(), q.fieldByName("RKD").asString(),
                                q.fieldByName("OSN").asString(), q.fieldByName("DOP").asString()}
                        .join(u'|');
        EXPECT_EQ(rows, c.rows) << c.repn;
    }
    fx->connection().execute("update MTL set OPLAT = 1 where REPN = 7");
}

// inog and inog1 work as a pair naming the residence values to include: 0 with 1 takes both, 1
// with 1 out of territory and 0 with 0 local patients. The month comes back as its first day. Rows
// with the same month, profile and level are not merged: January's second profile has 2 and 4
// bed-days on two rows, which page-7 adds to 6.
TEST_F(MonthlySummaryTest, TheHospitalProcedureGivesMonthProfileLevelAndBedDays)
{
    db::Query q(fx->connection(), "select RDMONTH, RPRF, RUROV, RKD from SP_GETKDBYLEVELLPU(1, :db, :de, :lev, :ts,"
                                  " :inog, 1, :inog1) order by RDMONTH, RPRF, RUROV");
    struct Case {
        QDate from, to;
        const char* level;
        int ts;
        const char* inog;
        const char* inog1;
        QStringList rows;
    } cases[] = {
        {{2018, 6, 1}, {2018, 7, 31}, "3", 1, "0", "1",
         {"2018-06-01|1|3|4", "2018-06-01|1|4|5", "2018-06-01|120|3|2", "2018-07-01|2|5|1"}},
        {{2018, 6, 1}, {2018, 6, 30}, "4", 1, "1", "1", {"2018-06-01|1|3|4"}},  // out of territory only
        {{2018, 6, 1}, {2018, 6, 30}, "5", 1, "0", "0", {"2018-06-01|1|4|5", "2018-06-01|120|5|2"}},
        {{2018, 1, 1}, {2018, 1, 31}, "3", 4, "0", "1",                          // the day hospital
         {"2018-01-01|1|3|3", "2018-01-01|1|4|5", "2018-01-01|2|3|2", "2018-01-01|2|3|4"}},
    };
    for (const Case& c : cases) {
        q.close();
        q.setParam("db", c.from);
        q.setParam("de", c.to);
        q.setParam("lev", c.level);
        q.setParam("ts", c.ts);
        q.setParam("inog", c.inog);
        q.setParam("inog1", c.inog1);
        QStringList rows;
        for (q.open(); !q.eof(); q.next())
            rows << QStringList{q.fieldByName("RDMONTH").asDate().toString(Qt::ISODate), q.fieldByName("RPRF").asString(),
                                q.fieldByName("RUROV").asString(), q.fieldByName("RKD").asString()}
                        .join(u'|');
        EXPECT_EQ(rows, c.rows) << c.from.toString(Qt::ISODate).toStdString();
    }
}

// For June level Р has 2 days at the hospital's own level plus 4 priced there, and Г has 5. ВСЕГО
// is the main and the accompanying cost together, 500.00 + 50.00 = 550.00, while bed-days stand on
// ВСЕГО and ОСН but not on СОПУТ. Half-year and year are running totals, so July's single day at К
// first appears in its month and then in the nine months and the year.
TEST_F(MonthlySummaryTest, BedDaysAndCostsByLevelOfCare)
{
    const Result r = run("page-4", {"--from", "6", "--to", "7", "--ts", "1", "--residence", "0", "--groups", "2,6"});
    EXPECT_TRUE(r.out.contains("- по ЛПУ (7) не установлен уровень ЛПУ, расчет не будет выполнен")) << r.out.toStdString();
    const TextGrid& g = *r.grid;
    EXPECT_EQ(g.Cells(3, 1), "январь");
    // Each of the 16 periods takes three columns, one per level, from column 3 on. The costs
    // repeat the layout 48 columns further: June is 21 to 23 for bed-days and 69 to 71 for costs,
    // and the year starts at 48 and 96.
    EXPECT_EQ(g.Cells(51 + 45, 1), "год");
    EXPECT_EQ(g.Cells(4, 2), "ГУ");
    // June Р and Г, the half-year, July К, nine months and the year; bed-days, then costs
    struct Cell {
        int row, col;
        const char* text;
    } cells[] = {
        {3, 0, "1"}, {3, 1, "ЦРБ Заречная, июнь - июль, 2018, мест + иног"}, {3, 2, "ВСЕГО"}, {4, 2, "ОСН"}, {5, 2, "СОПУТ"},
        // two reports of June (local and out of territory) at level Р, one stage at Г
        {3, 21, "6"}, {3, 22, "5"}, {3, 24, "6"}, {3, 25, "5"}, {3, 29, "1"}, {3, 36, "6"}, {3, 37, "5"}, {3, 38, "1"},
        {3, 48, "6"}, {3, 49, "5"}, {3, 50, "1"},
        {3, 69, "600.00"}, {3, 70, "550.00"}, {3, 72, "600.00"}, {3, 73, "550.00"}, {3, 77, "100.00"},
        {3, 96, "600.00"}, {3, 97, "550.00"}, {3, 98, "100.00"},
        {4, 22, "5"}, {4, 70, "500.00"}, {4, 98, "100.00"},
        {5, 22, ""}, {5, 69, ""}, {5, 70, "50.00"}, {5, 97, "50.00"},
        {3, 23, ""}, {3, 3, ""},
        {7, 1, "Больница Велигор, июнь - июль, 2018, мест + иног"}, {7, 22, "6"}, {7, 70, "600.00"}, {7, 21, ""},
        // without a level: the block keeps its title and labels
        {11, 0, "3"}, {11, 1, "Без группы, июнь - июль, 2018, мест + иног"}, {12, 2, "ОСН"}, {11, 24, ""},
        {15, 1, ""},
        {16, 0, "4"}, {16, 1, "г. Велигор, июнь - июль 2018, мест + иног"}, {16, 25, "6"}, {18, 73, ""},
        {20, 1, ""},
        // the whole region: groups 1 to 4, not the hospital without a group
        {21, 1, "Вся область, июнь - июль 2018, мест + иног"}, {21, 22, "11"}, {21, 70, "1150.00"},
        {22, 70, "1100.00"}, {23, 70, "50.00"}, {21, 50, "1"},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(g.Cells(c.col, c.row), QString::fromUtf8(c.text)) << c.row << ", " << c.col;
    EXPECT_EQ(g.RowCount(), 24);

    ASSERT_TRUE(r.workbook.endsWith("/t6.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.valueText(5, 1), "Свод по стационару в разрезе уровней оказания медицинской помощи");
    EXPECT_EQ(s.valueText(6, 4), "факт. количество койко-дней");
    EXPECT_EQ(s.valueText(8, 5), "ГУ");
    EXPECT_EQ(s.valueText(9, 2), "ЦРБ Заречная, июнь - июль, 2018, мест + иног");
    EXPECT_EQ(s.valueText(10, 3), "ОСН");
    EXPECT_EQ(s.value(9, 22), xlsx::CellValue::ofNumber(6));
    EXPECT_EQ(s.value(9, 71), xlsx::CellValue::ofNumber(550));
    EXPECT_EQ(s.style(9, 71).numberFormat, "0.00");
    EXPECT_EQ(s.valueText(17, 2), "Без группы, июнь - июль, 2018, мест + иног");
    // the block after the hospital without a level starts in column 1 below it
    EXPECT_EQ(s.valueText(21, 2), "г. Велигор, июнь - июль 2018, мест + иног");
    // The region's bed-days at level Г, 5 + 6 = 11. Grid row 21 becomes sheet row 25, since the
    // header moves the output down by six and two of the empty separator rows are not carried
    // over.
    EXPECT_EQ(s.value(25, 23), xlsx::CellValue::ofNumber(11));
}

// Facts accumulate from the first chosen month: hospital 1's April cell is empty although it has
// January and March stages, and hospital 2 shows 99 in May and 99 + 6 = 105 in June. A percentage
// compares with the year's plan, 105 / 1200 = 8.75, and stays blank where a level has bed-days but
// no plan. Columns after July are blank too, so the accumulated value is not carried past the
// period.
TEST_F(FixedClockSummaryTest, PlanExecutionByProfileAndLevelAccumulatedFromJanuary)
{
    const Result r = run("page-7", {"--from", "4", "--to", "7", "--ts", "1", "--residence", "0", "--groups", "2,6"});
    EXPECT_TRUE(r.out.contains("- по ЛПУ (7) не установлен уровень ЛПУ, расчет не будет выполнен")) << r.out.toStdString();
    const TextGrid& g = *r.grid;
    EXPECT_EQ(g.Cells(14, 1), "июнь");
    EXPECT_EQ(g.Cells(15, 2), "%");
    // Every profile takes four rows, the three levels and their sum, and ИТОГО closes the block in
    // the same shape. It includes the unnamed code: 4 + 2 = 6 at the first level, 6 / 60 = 10.00
    // per cent. For the region the plans add up as well, 100 + 1224 = 1324, and June is 11 + 105 =
    // 116.
    const QString tail = ", апрель - июль, 2018, по состоянию базы на 15.06.2018, 10:05:07";
    struct Cell {
        int row, col;
        QString text;
    } cells[] = {
        // levels by the stages' priced levels; June and July accumulated; shares of the year
        {4, 1, "терапевтические"}, {4, 2, "РУ"}, {4, 3, "60"}, {4, 10, ""}, {4, 12, ""}, {4, 14, "4"}, {4, 15, "6.67"},
        {4, 16, "4"}, {4, 17, "6.67"}, {5, 2, "ГУ"}, {5, 3, ""}, {5, 14, "5"}, {5, 15, ""}, {6, 2, "КУ"}, {6, 14, ""},
        {7, 2, "ВСЕГО"}, {7, 3, "60"}, {7, 14, "9"}, {7, 15, "15.00"}, {7, 16, "9"}, {7, 17, "15.00"}, {7, 18, ""},
        {8, 1, "хирургические"}, {9, 3, "40"}, {10, 16, "1"}, {10, 17, ""}, {11, 3, "40"}, {11, 14, ""},
        {11, 16, "1"}, {11, 17, "2.50"},
        // a code above 99 has a block of its own, apart from ИТОГО
        {12, 1, "!!!"}, {12, 14, "2"}, {12, 16, "2"},
        {16, 1, "ИТОГО"}, {16, 3, "60"}, {16, 14, "6"}, {16, 15, "10.00"}, {17, 3, "40"}, {17, 14, "5"}, {17, 15, "12.50"},
        {18, 16, "1"}, {19, 3, "100"}, {19, 14, "11"}, {19, 15, "11.00"}, {19, 16, "12"}, {19, 17, "12.00"},
        // a May report: June carries May's bed-days; the plan of profile 3 only in ИТОГО
        {20, 0, "Больница Велигор" + tail}, {21, 1, "терапевтические"}, {21, 3, "1200"}, {22, 12, "99"},
        {22, 14, "105"}, {24, 12, "99"}, {24, 13, "8.25"}, {24, 14, "105"}, {24, 15, "8.75"},
        {25, 1, "ИТОГО"}, {27, 3, "24"}, {28, 3, "1224"}, {28, 13, "8.09"}, {28, 15, "8.58"},
        {29, 0, ""}, {30, 0, ""},
        {31, 0, "г.Велигор" + tail}, {32, 3, "1200"}, {36, 1, "ИТОГО"}, {39, 3, "1224"},
        // the whole region: both hospitals, not the one without a group
        {41, 0, "Вся область" + tail}, {42, 3, "1260"}, {42, 14, "4"}, {43, 12, "99"}, {43, 14, "110"},
        {45, 3, "1260"}, {45, 13, "7.86"}, {45, 14, "114"}, {45, 15, "9.05"}, {46, 1, "хирургические"},
        {50, 1, "!!!"}, {54, 1, "ИТОГО"}, {57, 3, "1324"}, {57, 14, "116"}, {57, 15, "8.76"},
    };
    EXPECT_EQ(g.Cells(0, 3), "ЦРБ Заречная" + tail);
    for (const Cell& c : cells)
        EXPECT_EQ(g.Cells(c.col, c.row), c.text) << c.row << ", " << c.col;
    EXPECT_EQ(g.RowCount(), 58);

    ASSERT_TRUE(r.workbook.endsWith("/t9.xlsx"));
    auto book = xlsx::Workbook::open(r.workbook);
    xlsx::Worksheet& s = book->activeSheet();
    // The title is looked up by its full text, date included, as the header shifts the output.
    // Columns need no shift here: plan and percentages keep the grid's numbers, while the block
    // title and the profile names both go to column 1.
    int title = 0;
    for (int row = 1; row <= s.lastRow() && !title; ++row)
        if (s.valueText(row, 1) == "ЦРБ Заречная" + tail)
            title = row;
    ASSERT_GT(title, 0);
    EXPECT_EQ(s.valueText(title - 1, 14), "факт.");
    EXPECT_EQ(s.valueText(title + 1, 1), "терапевтические");
    EXPECT_EQ(s.valueText(title + 1, 2), "РУ");
    EXPECT_EQ(s.value(title + 1, 3), xlsx::CellValue::ofNumber(60));
    EXPECT_EQ(s.value(title + 1, 15), xlsx::CellValue::ofNumber(6.67));
    EXPECT_EQ(s.style(title + 1, 15).numberFormat, "0.00");
    EXPECT_EQ(s.value(title + 16, 3), xlsx::CellValue::ofNumber(100));
    EXPECT_EQ(s.valueText(title + 18, 1), "Больница Велигор" + tail); // after the spacer
}

// For type of stay 4 both stages of the staged treatment, 5 and 3, come to 8 on one line, though
// the procedure returns them at two levels. The second profile adds 2 and 4, and the total is 14.
// Nothing was planned, so the percentage is blank.
TEST_F(FixedClockSummaryTest, PlanExecutionOfADayHospitalAtTheHospitalsLevel)
{
    const Result r = run("page-7", {"--from", "1", "--to", "1", "--ts", "4", "--residence", "0", "--lpus", "1"});
    const TextGrid& g = *r.grid;
    // the stage priced at the city level counts at the hospital's own district level
    EXPECT_EQ(g.Cells(1, 4), "терапевтические");
    EXPECT_EQ(g.Cells(4, 4), "8");
    EXPECT_EQ(g.Cells(4, 5), "");
    EXPECT_EQ(g.Cells(1, 8), "хирургические");
    EXPECT_EQ(g.Cells(4, 8), "6");
    EXPECT_EQ(g.Cells(1, 12), "ИТОГО");
    EXPECT_EQ(g.Cells(4, 15), "14");
    EXPECT_EQ(g.RowCount(), 16);
}

// The page as the user runs it: the window's choices, "Расчет", the grid on the page.
TEST_F(MonthlySummaryTest, TheWindowRunsThePageIntoItsGrid)
{
    // TipStac is a global the window reads, so it is set before the window exists.
    TipStac = 1;
    // The program-wide registry outlives a test, and the check avoids registering the jobs twice
    // when something in the same process has done it already.
    if (!reportJobs().has("page-3"))
        registerAnalysisJobs(reportJobs()); // as the program does at start
    TMainAnalizForm w(nullptr, QList<ReportHospital>{{1, "ЦРБ Заречная"}, {2, "Больница Велигор"}});
    w.FormActivate();
    // A static hook that supplies the report context, so the window works on the test's database.
    // The lambda holds references to this test's objects; that is why it is cleared right after
    // the calculation, before the checks.
    TMainAnalizForm::contextFactory = [&] {
        ReportContext ctx;
        ctx.workYear = 2018;
        ctx.report = &fx->connection();
        ctx.templateDir = xlsx::sourceTemplateDir();
        ctx.outputFolder = dir.file("window");
        return ctx;
    };
    // Positions count from 0: the third tab is page 3, and the third kind of calculation the
    // bed-day plan. The choices repeat the one-month plan test, so the same 100 and 125.00 must
    // appear in the grid, which shows that the window passes its controls on as the command line
    // does.
    w.PCAnaliz->setCurrentIndex(2); // ЭКОН 3, 4, 5
    w.CBTypeCalc->setCurrentIndex(2);
    w.DBLCBFrom->setCurrentIndex(0);
    w.DBLCBTo->setCurrentIndex(0);
    w.rg2->SetItemIndex(2);
    w.CB1->setChecked(true);
    w.CBExcel->setChecked(false);
    w.SpeedButtonCalcClick();
    TMainAnalizForm::contextFactory = nullptr;
    EXPECT_EQ(w.Grid[3].Cells(17, 0), "год");
    EXPECT_EQ(w.Grid[3].Cells(1, 1), "ЦРБ Заречная, январь - январь 2018, мест + иног");
    EXPECT_EQ(w.Grid[3].Cells(17, 2), "100");
    EXPECT_EQ(w.Grid[3].Cells(2, 4), "125.00");
    EXPECT_TRUE(w.MemoRezCalc->toPlainText().contains("- по ЛПУ (3) не найден ни один отчет"))
        << w.MemoRezCalc->toPlainText().toStdString();
    // The model behind the view has to follow the grid's size, or the table on the page would show
    // fewer or more rows than were computed.
    EXPECT_EQ(w.GridModel[3]->rowCount(), w.Grid[3].RowCount());
    // Saves a picture of the window when the variable names a file; without it the window is not
    // shown. Events are processed first so that the layout is painted before it is grabbed.
    if (const QString shot = qEnvironmentVariable("ZARED_SCREENSHOT"); !shot.isEmpty()) {
        w.resize(1200, 700);
        w.show();
        QCoreApplication::processEvents();
        w.grab().save(shot);
    }
}

// The page copies formats from fixed places in the template, so moving a prototype would break the
// output without an error. Columns 2 to 28 are B to AB: a name, a level, the plan and twelve
// months of two columns each, 3 + 24 = 27.
TEST(Templates, T9HoldsWhatThePlanExecutionAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t9.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_FALSE(s.valueText(1, 2).isEmpty());                              // the title B1
    EXPECT_EQ(s.style(4, 28).borders.right.style, xlsx::LineStyle::Thin);  // the header B2:AB4
    EXPECT_TRUE(s.style(5, 2).font.bold);                                   // the title B5
    EXPECT_EQ(s.style(6, 4).numberFormat, "0");                             // the block B6:AB9: plan,
    EXPECT_EQ(s.style(6, 5).numberFormat, "0");                             // bed-days,
    EXPECT_EQ(s.style(9, 28).numberFormat, "0.00");                         // per cent
    EXPECT_TRUE(s.style(9, 2).font.bold);
    EXPECT_TRUE(s.valueText(7, 2).isEmpty()); // rows 7 to 10 stay above the output: formats only
    EXPECT_LT(s.lastRow(), 12);
}

// Column 99 is CU: three leading columns, then 48 for bed-days up to AY and 48 for costs from AZ
// on. The border between formats at columns 51 and 52 is what makes bed-days whole and costs show
// hundredths.
TEST(Templates, T6HoldsWhatTheLevelSummaryAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t6.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.style(4, 99).borders.right.style, xlsx::LineStyle::Thin); // the header A2:CU4
    EXPECT_EQ(s.style(5, 4).numberFormat, "0");                            // bed-days D5:AY7
    EXPECT_EQ(s.style(7, 51).numberFormat, "0");
    EXPECT_EQ(s.style(5, 52).numberFormat, "0.00");                        // costs AZ5:CU7
    EXPECT_EQ(s.style(7, 99).numberFormat, "0.00");
    EXPECT_TRUE(s.valueText(5, 2).isEmpty()); // rows 5 to 8 stay above the output: formats only
    EXPECT_LT(s.lastRow(), 9);
}

// Hospital, profile and total lines are copied as whole rows, so the bold face here decides what
// the finished sheet shows. The seven columns match those of the page's grid.
TEST(Templates, T16HoldsWhatTheCareIndicatorsAddress)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t16.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.valueText(2, 7), "Средн. длит. госпит.");         // the header A2:G2
    EXPECT_TRUE(s.style(3, 2).font.bold);                         // the hospital line A3:G3
    EXPECT_FALSE(s.style(4, 2).font.bold);                        // a profile line A4:G4
    EXPECT_EQ(s.style(4, 3).numberFormat, "0.00");
    EXPECT_EQ(s.style(4, 7).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.style(5, 2).font.bold);                         // the total line A5:G5
    EXPECT_LT(s.lastRow(), 8);
}

// The month prototype is two columns wide, value and share, and is repeated for every month and
// the closing total. The thirteen label rows must keep their order, since figures are placed by
// row.
TEST(Templates, T15HoldsWhatTheInvoiceStructureAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "t15.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_TRUE(s.style(2, 1).font.bold);                        // the block title A2
    EXPECT_EQ(s.valueText(3, 1), "Показатели");                  // the labels A3:A15
    EXPECT_EQ(s.valueText(15, 1), "По случаям с интенсив. терапией");
    EXPECT_EQ(s.style(15, 1).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(5, 2).numberFormat, "0.00");               // a month B3:C15
    EXPECT_EQ(s.style(15, 3).numberFormat, "0.00");
    EXPECT_EQ(s.style(15, 3).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_LT(s.lastRow(), 17);
}

TEST(Templates, T11T12T13HoldWhatTheProfilePagesAddress)
{
    struct Case {
        const char* name;
        // The widths follow from the 16 periods: t11 adds a name and a norm (18), t12 just the
        // name (17), and t13 has a name, the working days and two columns per period (2 + 32 =
        // 34). The norm or working-days column is also why January starts in column 3 there and in
        // 2 in t12.
        int titleRow;   // the block title prototype
        int lastCol;    // the width of the profile and total rows
        int periodRow;  // the header row of the periods
        int januaryCol;
    } cases[] = {{"t11.xlt", 5, 18, 4, 3}, {"t12.xlt", 4, 17, 3, 2}, {"t13.xlt", 5, 34, 4, 3}};
    for (const Case& c : cases) {
        auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromUtf8(c.name)));
        xlsx::Worksheet& s = book->activeSheet();
        EXPECT_FALSE(s.valueText(1, 1).isEmpty()) << c.name;
        EXPECT_EQ(s.valueText(c.periodRow, c.januaryCol), "январь") << c.name;
        EXPECT_TRUE(s.style(c.titleRow, 1).font.bold) << c.name;
        EXPECT_EQ(s.style(c.titleRow + 1, c.lastCol).numberFormat, "0.00") << c.name;   // the profile row
        EXPECT_EQ(s.style(c.titleRow + 1, c.lastCol).borders.right.style, xlsx::LineStyle::Thin) << c.name;
        EXPECT_FALSE(s.style(c.titleRow + 1, 1).font.bold) << c.name;
        EXPECT_TRUE(s.style(c.titleRow + 2, 1).font.bold) << c.name;                    // the total row
        EXPECT_LE(s.lastRow(), c.titleRow + 3) << c.name;
    }
}

// The three kinds of page-3 share one layout of 18 columns, number, name and 16 periods, and
// differ in labels and in the format of the first data row: whole for bed-days, hundredths for the
// financial plan. The last row is a price or a percentage in each of them, hence "0.00"
// throughout.
TEST(Templates, T3T4T5HoldWhatTheSummaryAddresses)
{
    struct Case {
        const char* name;
        const char* label;
        const char* firstFormat;
    } cases[] = {{"t3.xlt", "койко-дней ф.", "0"}, {"t4.xlt", "фин. план, тыс. руб.", "0.00"},
                 {"t5.xlt", "койко-дней п.", "0"}};
    for (const Case& c : cases) {
        auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromUtf8(c.name)));
        xlsx::Worksheet& s = book->activeSheet();
        EXPECT_FALSE(s.valueText(1, 1).isEmpty()) << c.name;                       // the title A1
        EXPECT_EQ(s.valueText(2, 2), "Наименование ЛПУ") << c.name;                // the header A2:R2
        EXPECT_EQ(s.valueText(2, 18), "год") << c.name;
        EXPECT_TRUE(s.style(3, 2).font.bold) << c.name;                            // the block title A3:B3
        EXPECT_EQ(s.valueText(4, 2), QString::fromUtf8(c.label)) << c.name;        // the labels A4:B6
        EXPECT_EQ(s.style(4, 3).numberFormat, QString::fromUtf8(c.firstFormat)) << c.name; // C4:R6
        EXPECT_EQ(s.style(6, 18).numberFormat, "0.00") << c.name;
        EXPECT_EQ(s.style(6, 18).borders.right.style, xlsx::LineStyle::Thin) << c.name;
        EXPECT_LT(s.lastRow(), 8) << c.name; // the output starts below the prototypes
    }
}

} // namespace
