// Form 14-МЕД on a seeded report database through the driver: the per-hospital workbook with
// its group subtotals, grand total and the total columns of sheet 2, and the summary form.

#include "Form14Job.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "StatFormJobs.h"

#include "platform/db/Connection.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs form 14 through the report driver on one seeded database and checks the two workbooks it
// saves: one with a row per hospital, one with the summary. The database is shared by the suite,
// so a test that alters it restores it, while the output folder is new for each test. Sheet 1
// holds round-the-clock care (kind 1) and sheet 2 the two kinds of day hospital (2 and 3), and the
// seeded stays are spread so that each kind has its own figures. The tests at the end call the
// column mapping, the summary filling and the text helpers directly.
class Form14Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        // LPU_GRPS decides under which subtotal a hospital stands. Hospital 4 has no reports on
        // purpose: it gets no row in the per-hospital workbook but can still be chosen for the
        // summary.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"},
                 {{1, "ЦРБ А", 1}, {2, "ЦРБ Б", 1}, {3, "Городская", 2}, {4, "Без отчетов", 2}});
        // hospital 1: a child in round-the-clock care, an adult man in the polyclinic day hospital
        fx->report(1, 1, 2018, 1);
        fx->stay(10, 1, {{1, 5, 1000.00}});
        fx->report(2, 1, 2018, 2, 2);
        fx->stay(20, 2, {{1, 3, 300.00}});
        // hospital 2: an in-vitro fertilisation case in the day hospital at the hospital
        fx->report(3, 2, 2018, 1, 4);
        fx->stay(30, 3, {{1, 2, 2000.00}});
        // This row, tied to stay 30 by ID_ILL, is what makes the stay an in-vitro fertilisation
        // case and fills the ECO columns.
        fx->rows("MAKED_ECO", {"ID_ILL", "LPU_ID", "STAGE"}, {{30, 2, 1}});
        // hospital 3: an ОМС case and a high-tech one, round the clock
        fx->report(4, 3, 2018, 3);
        fx->stay(40, 4, {{1, 4, 400.50}});
        // The last argument sets this report apart from the one above: its stay goes to the
        // high-tech columns, beside the ОМС figures of the same hospital.
        fx->report(5, 3, 2018, 3, 1, 6);
        fx->stay(50, 5, {{1, 7, 5000.00}});
        auto& c = fx->connection();
        // Age decides the extra columns: 10 puts stay 10 among the children, 30 puts stay 20 at
        // working age.
        c.execute("update STACION set VOZRAST = 10, POL = 2 where ID_ILL = 10");
        c.execute("update STACION set VOZRAST = 30, POL = 1 where ID_ILL = 20");
        c.execute("update STACION set VOZRAST = 30, POL = 2 where ID_ILL = 30");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Returns everything the driver said, for tests that look for a message. As it returns a
    // value, it checks the code with EXPECT_EQ; an ASSERT would need a void function.
    QString run(const QStringList& inputs, int expectedCode = 0)
    {
        JobRegistry registry;
        registerStatFormJobs(registry);
        QString o, e;
        QTextStream os(&o), es(&e);
        const QStringList args = QStringList{"--database", fx->database().path(), "--year", "2018", "--job",
                                             "report-25", "--output", dir.file("out"), "--templates",
                                             xlsx::sourceTemplateDir(), "--settings", dir.file("vorlask.ini")}
            + inputs;
        const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
        os.flush();
        es.flush();
        EXPECT_EQ(code, expectedCode) << (o + e).toStdString();
        return o + e;
    }
    QString path(const QString& name) const { return QDir(dir.file("out")).filePath(name); }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// The rows follow from the data: 7 and 8 are the hospitals of group 1, 9 is their subtotal, 10 is
// the one hospital of group 2 with reports, 11 is its subtotal and 12 the grand total.
TEST_F(Form14Test, PerHospitalSheetsHoldTheFiguresSubtotalsAndGrandTotal)
{
    run({"--from", "1", "--to", "3"});
    auto b = xlsx::Workbook::open(path("t41_14.xlsx"));
    auto& s1 = b->sheet(1);
    auto& s2 = b->sheet(2);
    EXPECT_TRUE(s1.text(2, 1).endsWith(QStringLiteral("  за январь - март 2018"))) << s1.text(2, 1).toStdString();
    EXPECT_TRUE(s2.text(2, 1).endsWith(QStringLiteral("  за январь - март 2018")));
    // row 7 hospital 1, kind 1 on sheet 1: KOL col 3, KOL_CHILD 7, SUM_LECH 5, SUM_LECH_CHILD 9, KD 23, KD_CHILD 25
    EXPECT_EQ(s1.number(7, 1), 1);
    EXPECT_EQ(s1.text(7, 2), QStringLiteral("ЦРБ А"));
    const struct {
        int col;
        double v;
    } row7[] = {{3, 1}, {7, 1}, {5, 1000}, {9, 1000}, {23, 5}, {25, 5}};
    // The only round-the-clock stay of hospital 1 is a child's, so each figure appears twice, once
    // in the general column and once in the children's.
    for (const auto& c : row7)
        EXPECT_EQ(s1.number(7, c.col), c.v) << c.col;
    // A zero figure leaves its cell empty.
    EXPECT_TRUE(s1.isEmpty(7, 11)); // no working-age figure
    // kind 2 on sheet 2: KOL col 4, KOL_TRUD 12, KD 24, KD_TRUD 32, SUM_LECH 44, SUM_LECH_TRUD 52,
    // with the total columns summing the two kind columns right of them
    const struct {
        int col;
        double v;
    } row7b[] = {{4, 1}, {12, 1}, {24, 3}, {32, 3}, {44, 300}, {52, 300}, {3, 1}, {11, 1}, {23, 3}, {43, 300}};
    for (const auto& c : row7b)
        EXPECT_EQ(s2.number(7, c.col), c.v) << c.col;
    // Column 3 adds columns 4 and 5 of the same row, the two kinds of day hospital. Here that is 1
    // plus an empty cell.
    EXPECT_EQ(s2.formulaR1C1(7, 3), QStringLiteral("=SUM(RC[1]:RC[2])"));
    // The total formula is left out where both kinds are empty, so such a cell stays blank and
    // does not show 0.
    EXPECT_FALSE(s2.hasFormula(7, 7)); // nothing of children on the day hospital
    // row 8 hospital 2, kind 3: KOL col 5, ECO_KOLM 64 with "=RC[1]" in 63, ECO_SUMM 70 in 69
    EXPECT_EQ(s2.number(8, 5), 1);
    EXPECT_EQ(s2.number(8, 3), 1);
    EXPECT_EQ(s2.number(8, 64), 1);
    EXPECT_EQ(s2.formulaR1C1(8, 63), QStringLiteral("=RC[1]"));
    EXPECT_EQ(s2.number(8, 70), 2000);
    EXPECT_EQ(s2.number(8, 69), 2000);
    // row 9 the subtotal of group 1 on both sheets, bold and grey
    for (auto* s : {&s1, &s2}) {
        EXPECT_EQ(s->text(9, 2), QStringLiteral("Итого по ЦРБ"));
        // Seen from row 9 the range is rows 8 and 7. Its length follows the number of hospitals in
        // the group.
        EXPECT_EQ(s->formulaR1C1(9, 3), QStringLiteral("=SUM(R[-1]C:R[-2]C)"));
        EXPECT_TRUE(s->style(9, 1).font.bold);
        EXPECT_EQ(s->style(9, 1).fill.pattern, QStringLiteral("solid"));
        EXPECT_EQ(s->text(10, 2), QStringLiteral("Городская"));
        EXPECT_EQ(s->number(10, 1), 3);
        EXPECT_EQ(s->text(11, 2), QStringLiteral("Итого по г.Велигору"));
        EXPECT_EQ(s->text(12, 2), QStringLiteral("Итого:"));
        // The grand total adds the subtotal rows 9 and 11. Summing the whole column would count
        // each hospital twice.
        EXPECT_EQ(s->formulaR1C1(12, 3), QStringLiteral("=R[-3]C+R[-1]C"));
        EXPECT_EQ(s->style(12, 1).borders.left.style, xlsx::LineStyle::Thin);
    }
    // A group of one hospital still gets a range, which begins and ends at the same row.
    EXPECT_EQ(s1.formulaR1C1(11, 3), QStringLiteral("=SUM(R[-1]C:R[-1]C)"));
    // Subtotals reach the last numbered column of each sheet, 32 here and 74 on sheet 2, and stop
    // there: column 33 is empty.
    EXPECT_EQ(s1.formulaR1C1(9, 32), QStringLiteral("=SUM(R[-1]C:R[-2]C)"));
    EXPECT_EQ(s2.formulaR1C1(9, 74), QStringLiteral("=SUM(R[-1]C:R[-2]C)"));
    EXPECT_TRUE(s1.isEmpty(9, 33));
    // hospital 3: ОМС and high-tech figures side by side
    EXPECT_EQ(s1.number(10, 3), 1);
    EXPECT_EQ(s1.number(10, 4), 1);
    EXPECT_EQ(s1.number(10, 5), 400.5);
    EXPECT_EQ(s1.number(10, 6), 5000);
    EXPECT_EQ(s1.number(10, 24), 7);
    // grand totals, evaluated
    EXPECT_EQ(s1.number(12, 3), 2);
    // This is 1000 + 400.5. The 5000 of the high-tech stay stands in column 6 and does not enter
    // here.
    EXPECT_EQ(s1.number(12, 5), 1400.5);
    EXPECT_EQ(s1.number(12, 23), 9);
    EXPECT_EQ(s2.number(12, 3), 2);
    // Column 43 is itself a total of two kinds, so this evaluates formulas over formulas: 300 from
    // hospital 1 and 2000 from hospital 2.
    EXPECT_EQ(s2.number(12, 43), 2300);
}

// In the summary the kinds become columns and the patient groups become rows, with separate blocks
// for cases, bed-days and cost.
TEST_F(Form14Test, TheSummaryAddsUpTheKindsOfAllHospitals)
{
    run({"--from", "1", "--to", "3"});
    auto f = xlsx::Workbook::open(path("t41_1506.xlsx"));
    auto& s1 = f->sheet(1);
    auto& s2 = f->sheet(2);
    for (auto* s : {&s1, &s2}) {
        EXPECT_EQ(s->text(2, 1), QStringLiteral("Все ЛПУ"));
        EXPECT_EQ(s->text(3, 1), QStringLiteral("за период с января по март 2018г."));
    }
    const struct {
        int row, col;
        double v;
    } kind1[] = {{16, 4, 2}, {16, 5, 2}, {16, 6, 1}, {16, 7, 1400.5}, {16, 8, 1400.5}, {16, 9, 5000},
                 {17, 4, 1}, {17, 7, 1000}, {21, 5, 9},   {21, 6, 7},      {22, 5, 5}};
    // Stays 10 and 40 give 2 cases, 5 + 4 = 9 bed-days and 1400.5 roubles. The high-tech stay is
    // kept apart in its own columns: 1 case, 7 days, 5000. Rows 17 and 22 hold the child's share.
    for (const auto& c : kind1)
        EXPECT_EQ(s1.number(c.row, c.col), c.v) << c.row << ":" << c.col;
    EXPECT_TRUE(s1.isEmpty(18, 4)); // a zero is not written
    const struct {
        int row, col;
        double v;
    } days[] = {{16, 6, 1}, {18, 6, 1}, {21, 6, 3}, {23, 6, 3}, {26, 6, 300}, {28, 6, 300},
                {16, 7, 1}, {21, 7, 2}, {26, 7, 2000}, {31, 7, 1}, {33, 7, 2000}};
    // Column 6 is stay 20, which appears again in the working-age rows 18, 23 and 28. Column 7 is
    // stay 30, whose case and cost return in the in-vitro fertilisation rows 31 and 33.
    for (const auto& c : days)
        EXPECT_EQ(s2.number(c.row, c.col), c.v) << c.row << ":" << c.col;
    EXPECT_TRUE(s2.isEmpty(32, 7));
    // The joint column 5 is filled from figures of kind 5, and no such figures arise from these
    // stays.
    EXPECT_TRUE(s2.isEmpty(16, 5));
}

TEST_F(Form14Test, OneMarkedHospitalGivesOnlyTheSummaryWhateverTheClock)
{
    // One year before the report year and one after it, so a result that depended on the current
    // date would differ from the expected one in at least one run.
    for (int year : {2016, 2030}) {
        // The host is declared before the scope object, so it is destroyed after it. The fixed
        // clock ends with each pass of the loop.
        os::FixedHostFacts host;
        host.clock = QDateTime(QDate(year, 6, 1), QTime(10, 0));
        os::ScopedHostFacts scoped(host);
        const QString out = run({"--from", "1", "--to", "3", "--lpus", "4"});
        EXPECT_FALSE(out.contains(QStringLiteral("нет данных"))) << out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("t41_14.xlsx")));
    // Both passes save into the same folder. The second does not overwrite the first but gets the
    // suffix " (2)".
    for (const char* name : {"t41_1506.xlsx", "t41_1506 (2).xlsx"}) {
        auto f = xlsx::Workbook::open(path(QString::fromUtf8(name)));
        EXPECT_EQ(f->sheet(1).text(2, 1), QStringLiteral("Без отчетов"));
        EXPECT_TRUE(f->sheet(1).isEmpty(16, 4));
    }
}

// An unknown hospital code is an error in the input: the driver returns 2 and writes no workbook.
TEST_F(Form14Test, AMarkedHospitalNotInTheListIsRefused)
{
    const QString out = run({"--from", "1", "--to", "3", "--lpus", "99"}, 2);
    EXPECT_TRUE(out.contains(QStringLiteral("ЛПУ с кодом 99 нет в справочнике"))) << out.toStdString();
    EXPECT_FALSE(QFile::exists(path("t41_1506.xlsx")));
}

TEST_F(Form14Test, SeveralMarkedHospitalsAreListedAndLabelled)
{
    run({"--from", "1", "--to", "3", "--lpus", "1,3,4"});
    auto b = xlsx::Workbook::open(path("t41_14.xlsx"));
    EXPECT_EQ(b->sheet(1).text(7, 2), QStringLiteral("ЦРБ А"));
    // With hospital 2 left out, group 1 has one row and its subtotal moves up to row 8. Hospital 4
    // was marked too but has no figures and so no row.
    EXPECT_EQ(b->sheet(1).text(8, 2), QStringLiteral("Итого по ЦРБ"));
    EXPECT_EQ(b->sheet(1).text(9, 2), QStringLiteral("Городская"));
    auto f = xlsx::Workbook::open(path("t41_1506.xlsx"));
    EXPECT_EQ(f->sheet(1).text(2, 1), QStringLiteral("Несколько ЛПУ"));
    // Stay 10 of hospital 1 and stay 40 of hospital 3. The label in A2 says "several" and does not
    // list the names.
    EXPECT_EQ(f->sheet(1).number(16, 4), 2);
}

TEST_F(Form14Test, AnOldDatabaseIsToldAndNothingIsBuilt)
{
    auto& c = fx->connection();
    // The version ends in 332, one below the 333 named in the message, so this tests the very edge
    // of the check.
    c.execute("update DBVERSIONS set DBVER = 'WxUpd!_2010.01.01_0000332'");
    const QString out = run({"--from", "1", "--to", "3"});
    // The database is shared, so the newer version goes back before the checks; with the old one
    // in place the other tests would get this message instead of a report.
    c.execute("update DBVERSIONS set DBVER = 'WxUpd!_2018.05.04_0000652'");
    EXPECT_TRUE(out.contains(QStringLiteral("обновлением 333"))) << out.toStdString();
    EXPECT_FALSE(QFile::exists(path("t41_1506.xlsx")));
}

// The driver is called directly because run() fixes the template folder. The folder is created
// empty, so it is the template that is missing and not the folder. The run still ends with code 0.
TEST_F(Form14Test, AMissingTemplateStopsTheReportAfterItsMessage)
{
    JobRegistry registry;
    registerStatFormJobs(registry);
    QString o, e;
    QTextStream os(&o), es(&e);
    QDir().mkpath(dir.file("empty"));
    const QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", "report-25",
                              "--output", dir.file("out"), "--templates", dir.file("empty"), "--settings",
                              dir.file("vorlask.ini"), "--from", "1", "--to", "3"};
    EXPECT_EQ(RunReportDriver(args, registry, dir.path(), os, es, nullptr), 0);
    os.flush();
    es.flush();
    EXPECT_TRUE((o + e).contains(QStringLiteral("Не найден шаблон "))) << (o + e).toStdString();
    EXPECT_FALSE((o + e).contains(QStringLiteral("Сохранено")));
}

// The column is the offset plus the kind plus 1. For KD_INOGR on sheet 2 with kind 3, column 41
// means an offset of 37. An offset of 0 can stand for "no column", since with kind 1 it would
// point at column 2, the hospital's name. The lower-case "kol" is accepted as well.
TEST(Form14Mapping, EveryFigureGoesToItsSheetAndColumn)
{
    const struct {
        const char* field;
        int sheet, kind, col;
    } cases[] = {
        {"kol", 1, 1, 3},           {"kol", 2, 2, 4},           {"kol", 2, 3, 5},          {"KOL_CHILD", 1, 1, 7},
        {"KOL_INOGR", 1, 1, 19},    {"KOL_TRUD", 2, 2, 12},     {"KD", 1, 1, 23},          {"KD_INOGR", 1, 1, 31},
        {"KD_INOGR", 2, 3, 41},     {"KD_TRUD", 1, 1, 27},      {"KD_TRUD", 2, 2, 32},     {"KD_CHILD", 2, 3, 29},
        {"SUM_LECH", 1, 1, 5},      {"SUM_LECH", 2, 2, 44},     {"SUM_LECH_TRUD", 2, 3, 53}, {"SUM_LECH_CHILD", 1, 1, 9},
        {"SUM_LECH_INOGR", 2, 2, 60}, {"ECO_KOLM", 2, 3, 64},   {"ECO_KOLI", 2, 3, 67},    {"ECO_SUMM", 2, 3, 70},
        {"ECO_SUMI", 2, 3, 73},     {"KOL_VMP", 1, 1, 4},       {"KD_VMP", 1, 1, 24},      {"SUM_VMP", 1, 1, 6},
        {"KOL_VMP_I", 1, 1, 20},    {"KD_VMP_I", 1, 1, 32},     {"SUM_VMP_I", 1, 1, 22},   {"KOL_VMP_CHILD", 1, 1, 8},
        {"KD_VMP_CHILD", 1, 1, 26}, {"SUM_VMP_CHILD", 1, 1, 10}, {"KOL_VMP_TRUD", 1, 1, 12}, {"KD_VMP_TRUD", 1, 1, 28},
        {"SUM_VMP_TRUD", 1, 1, 14}, {"KOL_REABIL", 1, 1, 15},   {"KD_REABIL", 1, 1, 29},   {"SUM_REABIL", 1, 1, 17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Form14Offset(c.sheet, QString::fromUtf8(c.field)) + c.kind + 1, c.col) << c.field;
    // no column: high-tech and rehabilitation on sheet 2, IVF on sheet 1
    for (const char* f : {"KOL_VMP", "SUM_REABIL", "KD_VMP_I"})
        EXPECT_EQ(Form14Offset(2, QString::fromUtf8(f)), 0) << f;
    for (const char* f : {"ECO_KOLM", "ECO_SUMI", "LPU_ID"})
        EXPECT_EQ(Form14Offset(1, QString::fromUtf8(f)), 0) << f;
}

TEST(Form14Summary, KindFiveAddsTheTwoKindColumnsAndIvfAddsToTheCells)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t41_1506.xlt")));
    Form14Accumulator k5{5, {}}, k2{2, {}}, k3{3, {}};
    // Finds the figure by its exact name and sets the value at the same index. A misspelt name
    // sets nothing, and the check of that figure then fails.
    const auto set = [](Form14Accumulator& a, const char* field, qint64 v) {
        for (int i = 0; i < Form14FigureCount; ++i)
            if (qstrcmp(Form14Figures()[size_t(i)], field) == 0)
                a.values[size_t(i)] = v;
    };
    set(k5, "KOL", 3);
    set(k5, "SUM_LECH", 12345); // 123.45
    set(k2, "KOL", 4);
    set(k3, "KOL", 5);
    set(k3, "ECO_KOLM", 2);
    set(k3, "ECO_SUMM", 150050);
    auto& s2 = book->sheet(2);
    // The two cells are filled beforehand because these figures are added to what the cell holds.
    // The count is given as text with blanks, so it has to be converted first.
    s2.setText(31, 7, QStringLiteral(" 1.7 "));
    s2.setNumber(33, 7, 10.25);
    FillForm14Summary(*book, {k5, k2, k3});
    EXPECT_EQ(s2.formulaR1C1(16, 5), QStringLiteral("=RC[1]+RC[2]+3"));
    // Column 5 adds its right-hand neighbours and the kind's own figure: 4 + 5 + 3 = 12.
    EXPECT_EQ(s2.number(16, 5), 12);
    EXPECT_EQ(s2.formulaR1C1(26, 5), QStringLiteral("=RC[1]+RC[2]+123.45"));
    EXPECT_FALSE(s2.hasFormula(17, 5)); // zero figures get no formula
    EXPECT_EQ(s2.number(31, 7), 3);      // the cell's integer part plus the count
    // Sums are held in hundredths, so 150050 is 1500.50, and with the 10.25 already in the cell it
    // makes 1510.75. Unlike the count above, the cell keeps its fraction here.
    EXPECT_EQ(s2.number(33, 7), 1510.75);
}

// Blanks around a number are ignored, and empty or non-numeric text counts as 0 and raises no
// error. The month helper changes the ending of "январь" and leaves "март" as it is.
TEST(Form14Text, NumbersAndGenitiveMonths)
{
    EXPECT_EQ(TextToFloat(QStringLiteral(" 12.5 ")), 12.5);
    EXPECT_EQ(TextToFloat(QStringLiteral("")), 0);
    EXPECT_EQ(TextToFloat(QStringLiteral("abc")), 0);
    EXPECT_EQ(Form14Genitive(QStringLiteral("январь")), QStringLiteral("января"));
    EXPECT_EQ(Form14Genitive(QStringLiteral("март")), QStringLiteral("март"));
}

// Row 6 carries the column numbers up to 32 and 74, and the data start in row 7. The summary cells
// must be empty in the template: zeros are not written, and the fertilisation count is added to
// whatever stands in its cell.
TEST(Form14Templates, HoldBothSheetsAndTheSummaryLines)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t41_14.xlt")));
    ASSERT_GE(b->sheetCount(), 2);
    EXPECT_FALSE(b->sheet(1).text(2, 1).isEmpty());
    EXPECT_EQ(b->sheet(1).number(6, 32), 32);
    EXPECT_EQ(b->sheet(2).number(6, 74), 74);
    EXPECT_TRUE(b->sheet(1).isEmpty(7, 2));
    auto f = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t41_1506.xlt")));
    EXPECT_TRUE(f->sheet(1).isEmpty(16, 4));
    EXPECT_FALSE(f->sheet(1).text(25, 1).isEmpty());
    EXPECT_FALSE(f->sheet(2).text(34, 1).isEmpty());
    EXPECT_TRUE(f->sheet(2).isEmpty(31, 7));
}

} // namespace
