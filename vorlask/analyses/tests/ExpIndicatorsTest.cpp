// The indicator pages ЭКСП1 and ЭКСП2 on a seeded report database, run through the driver.

#include "AnalysisGrid.h"
#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class ExpIndicatorsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "MES"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "PPLALL"},
                 {{1, "ЦРБ Первая", 1, 0, 4}, {2, "Городская", 2, 0, 0}, {3, "ЦРБ без отчетов", 1, 0, 0}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{10, "Терапия"}, {20, "Хирургия"}, {150, "Вне таблицы"}});
        // M5: 10 days, valid on the last day of the period; OLD expired before it.
        fx->rows("MES", {"KOD", "DATEFROM", "DATETO", "SROK"},
                 {{"M5", QDate(2018, 1, 1), QVariant(), 10}, {"OLD", QDate(2017, 1, 1), QDate(2018, 2, 1), 10}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 1, 2018, 5); // after the period
        const QStringList cols = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KOD_MES", "KD", "ACCOMP1",
                                  "ACCOMP2", "ACCOMP3", "KURACIA", "INTENSIV", "INTERRUPT", "RES_LECHEN", "ISHOD_LECE",
                                  "STAN_OBSL", "STAN_LECEN", "KASH_MES", "EXTREN", "VIDMTL"};
        const QVariant n;
        fx->rows("MTL", cols,
                 {// hospital 1, profile 10: the length rows at their boundaries, every category
                  {1, 1, 1, 1, 1, 10, "M5", 8, n, n, n, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0},
                  {2, 2, 1, 1, 1, 10, "M5", 9, "A1", n, n, 2, 2, 1, 2, 2, 2, 2, 2, 1, 0},
                  {3, 3, 1, 1, 1, 10, "M5", 10, "A1", "A2", n, 3, 0, 0, 6, 7, 4, 4, 1, 0, 0},
                  // invalid categories: each adds a memo line and is placed nowhere
                  {4, 4, 1, 1, 1, 10, "M5", 15, "A1", "A2", "A3", 9, 0, n, 7, 8, 5, 0, 3, 1, 0},
                  // profile 20: above 150 %, a standard not valid on the day, a service stage
                  {5, 5, 1, 1, 1, 20, "M5", 16, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},
                  {6, 6, 1, 1, 1, 20, "OLD", 5, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},
                  {7, 7, 1, 1, 1, 20, "", 4, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1},
                  {8, 8, 1, 1, 1, 150, "", 3, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},
                  // hospital 2
                  {9, 9, 1, 2, 1, 10, "M5", 7, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0},
                  {10, 10, 1, 3, 1, 10, "M5", 7, n, n, n, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QString& job, const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, job, 2018, inputs, out);
    }

    // Both pages over one set of inputs: each one's exit code, driver lines and workbook.
    struct Pages {
        int code5 = -1, code6 = -1;
        QString out5, out6;
        std::unique_ptr<xlsx::Workbook> book5, book6;
    };
    Pages runBoth(const QStringList& inputs)
    {
        Pages p;
        p.code5 = run("page-5", inputs, &p.out5);
        p.book5 = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t7.xlsx"));
        p.code6 = run("page-6", inputs, &p.out6);
        p.book6 = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t8.xlsx"));
        return p;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

struct Cell {
    int col;
    int row; // indicator row of the block
    const char* text;
};

// The cells of the first block of a sheet (indicator rows from sheet row 4).
void ExpectCells(xlsx::Worksheet& s, std::initializer_list<Cell> cells)
{
    for (const Cell& c : cells)
        EXPECT_EQ(s.valueText(3 + c.row, c.col), QString::fromUtf8(c.text)) << "column " << c.col << " row " << c.row;
}

TEST_F(ExpIndicatorsTest, Exp1BlocksPerHospitalAndGroupsWithDerivedRowsAndMemoLines)
{
    QString out;
    ASSERT_EQ(run("page-5", {"--from", "1", "--to", "3", "--ts", "1", "--groups", "1,6"}, &out), 0) << out.toStdString();
    for (const char* line : {"- по ЛПУ (3) не найден ни один отчет", "- обнаружена не существующая степень курации (9)",
                             "- обнаружено не установленное значение законченности случая (0)",
                             "- обнаружено не установленное значение результата лечения (7)",
                             "- обнаружено не установленное значение исхода лечения (8)",
                             "- обнаружен не существующий стандарт обследования (5)",
                             "- обнаружен не существующий стандарт лечения (0)",
                             "- обнаружен не существующий критерий качества МЭС (3)"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line;

    auto book = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t7.xlsx"));
    xlsx::Worksheet& s = book->sheet(1);
    // caption, title, head row, then the 51 indicator rows; grid column c is sheet column c
    EXPECT_TRUE(s.valueText(2, 1).startsWith(QStringLiteral("ЦРБ Первая, январь - март, 2018, стационар круглосуточный, по состоянию базы на")))
        << s.valueText(2, 1).toStdString();
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("Итого МТЛ,(абс.)"));
    EXPECT_EQ(s.valueText(3, 5), QStringLiteral("Терапия (абс.)"));
    EXPECT_EQ(s.valueText(3, 6), QStringLiteral("Хирургия (абс.)"));
    EXPECT_EQ(s.valueText(3, 7), QString()); // profile 150 has no column
    const Cell cells[] = {
        {5, 1, "4"}, {5, 2, "42"}, {5, 3, "10.5"}, {5, 4, "4"}, {5, 5, ""},
        {5, 6, "1"}, {5, 7, "1"}, {5, 8, "1"}, {5, 9, "1"}, {5, 10, ""},          // 8, 9, 10, 15 of 10 days
        {5, 11, "1"}, {5, 12, "1"}, {5, 13, "1"}, {5, 14, "1"},
        {5, 15, "1"}, {5, 16, "1"}, {5, 17, "1"}, {5, 18, "2"}, {5, 19, "4.76"}, {5, 20, "1"}, {5, 21, "3"},
        {5, 22, "1"}, {5, 23, "2"}, {5, 24, "1"}, {5, 25, "1"}, {5, 29, "1"}, {5, 30, "1"}, {5, 31, "1"}, {5, 36, "1"},
        {5, 37, "1"}, {5, 38, "1"}, {5, 40, "1"}, {5, 41, "1"}, {5, 42, "1"}, {5, 44, "1"}, {5, 45, "2"}, {5, 46, "1"},
        {5, 47, "2"}, {5, 48, "2"}, {5, 49, "4"}, {5, 50, "1"}, {5, 51, "10.5"},
        // profile 20: the service stage is left out, the expired standard is "с МЭС" in no length row
        {6, 1, "2"}, {6, 2, "21"}, {6, 4, "2"}, {6, 10, "1"}, {6, 6, ""}, {6, 48, ""},
        // totals and shares
        {4, 1, "6"}, {4, 2, "63"}, {4, 3, "10.5"}, {4, 4, "6"}, {4, 10, "1"}, {4, 47, "4"}, {4, 48, "2"},
        {4, 50, "1.5"}, {4, 51, "15.75"},
        {3, 4, "100"}, {3, 6, "16.67"}, {3, 47, "66.67"}, {3, 18, ""},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(s.valueText(3 + c.row, c.col), QString::fromUtf8(c.text)) << "column " << c.col << " row " << c.row;
    // the next hospital's table after two empty rows and the spacer
    EXPECT_TRUE(s.valueText(55, 1).isEmpty());
    EXPECT_TRUE(s.valueText(58, 1).startsWith(QStringLiteral("Городская, ")));
    EXPECT_EQ(s.valueText(60, 4), QStringLiteral("1"));
    // group blocks: ЦРБ, then the whole region, each directly followed by the spacer
    EXPECT_TRUE(s.valueText(114, 1).startsWith(QStringLiteral("ЦРБ, стационар круглосуточный, январь - март, 2018, по состоянию")))
        << s.valueText(114, 1).toStdString();
    EXPECT_EQ(s.valueText(116, 4), QStringLiteral("6"));
    EXPECT_TRUE(s.valueText(168, 1).startsWith(QStringLiteral("Вся область, ")));
    EXPECT_EQ(s.valueText(170, 4), QStringLiteral("7"));
    EXPECT_EQ(s.valueText(170, 5), QStringLiteral("5"));
}

TEST_F(ExpIndicatorsTest, Exp2ColumnsPerHospitalWithSharesAndTotal)
{
    QString out;
    ASSERT_EQ(run("page-6", {"--from", "1", "--to", "3", "--ts", "1", "--groups", "1,6"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("- по ЛПУ (3) не найден ни один отчет")));
    auto book = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t8.xlsx"));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_TRUE(s.valueText(2, 1).startsWith(QStringLiteral("ЦРБ, стационар круглосуточный, январь - март, 2018")));
    // a single hospital: "Итого" stands over column 4's head
    EXPECT_EQ(s.valueText(3, 3), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("Итого"));
    const Cell cells[] = {
        // hospital 1: the service stage counts here
        {3, 1, "8"}, {3, 2, "70"}, {3, 3, "8.75"}, {3, 4, "75"}, {3, 5, "25"}, {3, 18, "2"}, {3, 19, "2.86"},
        {3, 10, "12.5"}, {3, 47, "75"}, {3, 48, "25"}, {3, 49, "4"}, {3, 50, "2"}, {3, 51, "17.5"},
        {4, 1, "8"}, {4, 2, "70"}, {4, 4, "75"},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(s.valueText(3 + c.row, c.col), QString::fromUtf8(c.text)) << "column " << c.col << " row " << c.row;
    // the whole region: hospitals 1 and 2 and the total
    EXPECT_TRUE(s.valueText(58, 1).startsWith(QStringLiteral("Вся область, ")));
    EXPECT_EQ(s.valueText(59, 4), QStringLiteral("Городская"));
    EXPECT_EQ(s.valueText(59, 5), QStringLiteral("Итого"));
    EXPECT_EQ(s.valueText(60, 5), QStringLiteral("9"));
    EXPECT_EQ(s.valueText(60, 4), QStringLiteral("1"));
    EXPECT_EQ(s.valueText(65, 4), QStringLiteral("100")); // < 90 %: 7 of 10 days
}

TEST_F(ExpIndicatorsTest, AStandardOfTwoRowsCountsTwiceAndAStageWithoutLengthOrAReportWithoutStagesAddNothing)
{
    // Hospital 4 alone in its group: a stage of 9 days whose standard has two rows valid on the
    // day (10 and 20 days: one length row each), a stage without length or standard, and a
    // report of March without stages.
    auto& c = fx->connection();
    fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "PPLALL"}, {{4, "ЦРБ Четвертая", 3, 0, 0}});
    fx->rows("MES", {"KOD", "DATEFROM", "DATETO", "SROK"},
             {{"M7", QDate(2018, 1, 1), QVariant(), 10}, {"M7", QDate(2017, 6, 1), QVariant(), 20}});
    fx->report(41, 4, 2018, 2);
    fx->report(42, 4, 2018, 3);
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KOD_MES", "KD", "VIDMTL"},
             {{41, 41, 1, 41, 1, 10, "M7", 9, 0}, {42, 42, 1, 41, 1, 10, "", QVariant(), 0}});
    const Pages p = runBoth({"--from", "1", "--to", "3", "--ts", "1", "--groups", "3"});
    c.execute("delete from MTL where ID in (41, 42)");
    c.execute("delete from REPORTS where REPN in (41, 42)");
    c.execute("delete from MES where KOD = 'M7'");
    c.execute("delete from LPU where ID = 4");
    ASSERT_EQ(p.code5, 0) << p.out5.toStdString();
    ASSERT_EQ(p.code6, 0) << p.out6.toStdString();
    xlsx::Worksheet& s5 = p.book5->sheet(1);
    EXPECT_TRUE(s5.valueText(2, 1).startsWith(QStringLiteral("ЦРБ Четвертая, "))) << s5.valueText(2, 1).toStdString();
    ExpectCells(s5, {{5, 1, "2"}, {5, 2, "9"}, {5, 4, "1"}, {5, 6, "1"}, {5, 7, "1"}, {5, 8, ""}, {5, 10, ""}});
    xlsx::Worksheet& s6 = p.book6->sheet(1);
    EXPECT_EQ(s6.valueText(3, 3), QStringLiteral("ЦРБ Четвертая"));
    ExpectCells(s6, {{3, 1, "2"}, {3, 2, "9"}, {3, 4, "50"}, {3, 6, "50"}, {3, 7, "50"}, {3, 8, ""}});
}

// A stage's standard is found as the database compares codes, trailing blanks aside; a code of
// blanks is no standard.
TEST_F(ExpIndicatorsTest, StandardCodesMatchWithoutTheirTrailingBlanks)
{
    auto& c = fx->connection();
    fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "OLD_GRPS", "PPLALL"}, {{4, "ЦРБ Четвертая", 3, 0, 0}});
    fx->rows("MES", {"KOD", "DATEFROM", "DATETO", "SROK"}, {{"M7", QDate(2018, 1, 1), QVariant(), 10}});
    fx->report(41, 4, 2018, 2);
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KOD_MES", "KD", "VIDMTL"},
             {{41, 41, 1, 41, 1, 10, "M7 ", 10, 0}, {42, 42, 1, 41, 1, 10, "M7", 9, 0}, {43, 43, 1, 41, 1, 10, "   ", 10, 0}});
    const Pages p = runBoth({"--from", "1", "--to", "3", "--ts", "1", "--groups", "3"});
    c.execute("delete from MTL where ID in (41, 42, 43)");
    c.execute("delete from REPORTS where REPN = 41");
    c.execute("delete from MES where KOD = 'M7'");
    c.execute("delete from LPU where ID = 4");
    ASSERT_EQ(p.code5, 0) << p.out5.toStdString();
    ASSERT_EQ(p.code6, 0) << p.out6.toStdString();
    // rows: stages, with a standard, under 90 %, 90 % up to the standard, the standard
    ExpectCells(p.book5->sheet(1), {{5, 1, "3"}, {5, 4, "2"}, {5, 6, ""}, {5, 7, "1"}, {5, 8, "1"}});
    ExpectCells(p.book6->sheet(1), {{3, 1, "3"}, {3, 4, "66.67"}, {3, 6, ""}, {3, 7, "33.33"}, {3, 8, "33.33"}});
}

// The titles name the type of stay by the main window's button ("дневной при поликлинике"),
// as ЭКСП3 does on the same data.
TEST_F(ExpIndicatorsTest, TitlesNameTheTypeOfStayAsItsButton)
{
    auto& c = fx->connection();
    fx->report(51, 2, 2018, 4, 2); // a day hospital at the polyclinic
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "KOD_MES", "KD", "VIDMTL"},
             {{51, 51, 1, 51, 1, 10, "M5", 5, 0}});
    const Pages p = runBoth({"--from", "4", "--to", "4", "--ts", "2", "--groups", "2"});
    c.execute("delete from MTL where ID = 51");
    c.execute("delete from REPORTS where REPN = 51");
    ASSERT_EQ(p.code5, 0) << p.out5.toStdString();
    ASSERT_EQ(p.code6, 0) << p.out6.toStdString();
    for (xlsx::Workbook* book : {p.book5.get(), p.book6.get()}) {
        const QString title = book->sheet(1).valueText(2, 1);
        EXPECT_TRUE(title.contains(QStringLiteral(", дневной при поликлинике, "))) << title.toStdString();
    }
}

TEST(ExpIndicatorTemplates, T7AndT8HoldTheBlocksThePagesPaste)
{
    for (const char* name : {"t7.xlt", "t8.xlt"}) {
        auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QString::fromLatin1(name)));
        auto& s = book->sheet(1);
        EXPECT_FALSE(s.text(1, 1).isEmpty()) << name;
        EXPECT_TRUE(s.style(2, 1).font.bold) << name;
        EXPECT_EQ(s.text(3, 1), QStringLiteral("Показатель\\Профиль койки")) << name;
        EXPECT_EQ(s.text(4, 1), QStringLiteral("Пролечено больных (абс.)")) << name;
        EXPECT_EQ(s.text(54, 1), QStringLiteral("Койко-дней на тыс. населения")) << name;
        EXPECT_EQ(s.text(51, 2), QStringLiteral("экстренная")) << name;
        EXPECT_EQ(s.text(50, 2), QStringLiteral("плановая")) << name;
        EXPECT_EQ(s.style(54, 4).borders.left.style, xlsx::LineStyle::Thin) << name;
        EXPECT_EQ(s.style(3, 4).borders.left.style, xlsx::LineStyle::Thin) << name;
    }
}

} // namespace
