// ЭКОН 14 and ЭКОН 15, the additional payments for a parent's stay and for war veterans, on a
// seeded report database through GET_MOTHER, VOV_ANALIZ and the driver; the workbook read back.

#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// The seeded database is shared by the whole suite, while the temporary directory is an ordinary
// member: GoogleTest builds a new fixture object for each test, so one test's workbooks do not
// reach another. The tests only read the rows, and a row changed here shifts the totals expected
// in several of them.
class AdditionalPaymentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "VETERAN"});
        // Hospital 1's name is stored with spaces around it, and the block titles must show it
        // trimmed. Hospital 4 shares group 1 with it but has only a refused report, so it must get
        // no block.
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS", "UROV"},
                 {{1, " ЦРБ Первая ", 1, "Р"}, {2, "Городская", 2, "Г"}, {3, "Областная", 4, "К"}, {4, "ЦРБ Вторая", 1, "Р"}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{10, " Педиатрия "}, {20, "Хирургия детская"}});
        fx->report(1, 1, 2010, 1);
        fx->report(2, 2, 2010, 2);
        fx->report(3, 3, 2010, 3);
        fx->report(4, 1, 2010, 4);                     // after the period
        fx->report(5, 1, 2010, 2, 1, 2);               // budget
        fx->report(6, 4, 2010, 2, 1, 1, false, false); // refused: the hospital has no accepted report
        const QVariant n;
        // Patient 1 is marked in VOV and registered, patient 2 is marked but not registered, and
        // patient 3 is the registered person with the mark 0. Only a case that meets both
        // conditions may count as a veteran's.
        fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "NAME", "FATHER", "DR", "VOV"},
                 {{1, 1, "Ветеранов", "Иван", "Иванович", QDate(1925, 1, 1), 1},
                  {2, 1, "Не в реестре", "Петр", "", QDate(1926, 1, 1), 1},
                  {3, 2, "Ветеранов", "Иван", "Иванович", QDate(1925, 1, 1), 0},
                  {4, 3, "Фронтовиков", "Олег", n, QDate(1924, 2, 2), 1},
                  {5, 4, "Ветеранов", "Иван", "Иванович", QDate(1925, 1, 1), 1}});
        // The register spells the first person in capitals and STACION does not, so the match has
        // to ignore case. The second has a null FATHER on both sides, which plain SQL equality
        // would not match; the 4 days expected for hospital 3 show that two nulls count as equal.
        fx->rows("VETERAN", {"FAMILY", "NAME", "FATHER", "DR"},
                 {{"ВЕТЕРАНОВ", "ИВАН", "ИВАНОВИЧ", QDate(1925, 1, 1)}, {"Фронтовиков", "Олег", n, QDate(1924, 2, 2)}});
        // APP_KD and APP_COST feed the parents' report, KDOMS and OCNCOST the veterans'. UR_COST
        // picks the price level: 1 goes to Р, 3 to Г, 4 to К, and null falls back to the
        // hospital's UROV, so stage 3 lands under Р and stage 6 under К. The rows to be left out
        // carry 9 days and 900, which would stand out in a total.
        const QStringList cols = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "UR_COST", "APP_KD", "APP_COST",
                                  "KDOMS", "OCNCOST"};
        fx->rows("MTL", cols,
                 {// hospital 1 (level Р): a parent's stay priced at Р, one priced at К, one of the hospital's level
                  {1, 1, 1, 1, 1, 10, 1, 5, 500.25, 7, 7000},
                  {2, 2, 1, 1, 1, 10, 4, 2, 300, 3, 3000},
                  {3, 2, 2, 1, 1, 20, n, 4, 400, 2, 100.5},
                  {4, 6, 1, 1, 1, 20, 1, 0, n, 1, 10},   // no joint stay
                  // hospital 2 (Г)
                  {5, 3, 1, 2, 1, 10, 3, 3, 150, 5, 5000},
                  // hospital 3 (К)
                  {6, 4, 1, 3, 1, 20, n, 1, 99.99, 4, 4000},
                  // left out: after the period, budget, refused
                  {7, 5, 1, 4, 1, 10, 1, 9, 900, 9, 9000},
                  {8, 7, 1, 5, 2, 10, 1, 9, 900, 9, 9000},
                  {9, 8, 1, 6, 1, 10, 1, 9, 900, 9, 9000}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QString& job, const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, job, 2010, inputs, out);
    }
    // The caller must keep the returned workbook alive as long as it uses a sheet reference taken
    // from it.
    std::unique_ptr<xlsx::Workbook> book(const char* name) const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(QString::fromLatin1(name)));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// A block is a title, one row per profile, a total and an empty row: hospital 2 fills rows 7 to 9,
// so hospital 1 starts in row 11. The columns are pairs of days and sum: 3-4 for Р, 5-6 for Г, 7-8
// for К and 9-10 for the levels together.
TEST_F(AdditionalPaymentTest, ParentsStaysByLevelPerHospitalAndGroup)
{
    QString out;
    ASSERT_EQ(run("page-18", {"--from", "1", "--to", "3", "--lpus", "2", "--groups", "1,2,6"}, &out), 0)
        << out.toStdString();
    auto b = book("t37.xlsx");
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), QStringLiteral("Дополнительная оплата при нахождении родителей в стационаре"));
    // the marked hospital 2 first, then hospital 1 of the checked groups; 2 is not repeated
    EXPECT_EQ(s.valueText(7, 1), QStringLiteral("Городская, январь-март 2010г."));
    EXPECT_EQ(s.mergeArea(7, 1).col2, 10);
    ExpectRow(s, 8, {"1", "Педиатрия", "", "", "3", "150", "", "", "3", "150"});
    ExpectRow(s, 9, {"", "Всего:", "", "", "3", "150", "", "", "3", "150"});
    EXPECT_TRUE(s.style(9, 10).font.bold);
    EXPECT_EQ(s.style(9, 10).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.isEmpty(10, 2)); // one empty row between blocks
    EXPECT_EQ(s.valueText(11, 1), QStringLiteral("ЦРБ Первая, январь-март 2010г."));
    ExpectRow(s, 12, {"1", "Педиатрия", "5", "500.25", "", "", "2", "300", "7", "800.25"});
    // Stage 4 has the same profile but 0 joint days and no cost, so the row holds stage 3 alone.
    ExpectRow(s, 13, {"2", "Хирургия детская", "4", "400", "", "", "", "", "4", "400"});
    ExpectRow(s, 14, {"", "Всего:", "9", "900.25", "", "", "2", "300", "11", "1200.25"});
    // hospital 3 of "Вся область", then the groups ЦРБ, г.Велигор and "Вся область" last
    EXPECT_EQ(s.valueText(16, 1), QStringLiteral("Областная, январь-март 2010г."));
    ExpectRow(s, 17, {"1", "Хирургия детская", "", "", "", "", "1", "99.99", "1", "99.99"});
    EXPECT_EQ(s.valueText(20, 1), QStringLiteral("ЦРБ, январь-март 2010г."));
    EXPECT_EQ(s.valueText(25, 1), QStringLiteral("г.Велигор, январь-март 2010г."));
    EXPECT_EQ(s.valueText(29, 1), QStringLiteral("Вся область, январь-март 2010г."));
    ExpectRow(s, 30, {"1", "Педиатрия", "5", "500.25", "3", "150", "2", "300", "10", "950.25"});
    ExpectRow(s, 31, {"2", "Хирургия детская", "4", "400", "", "", "1", "99.99", "5", "499.99"});
    // Days are 9 + 3 + 3 = 15, and the sum is 900.25 + 150 + 399.99 = 1450.24.
    ExpectRow(s, 32, {"", "Всего:", "9", "900.25", "3", "150", "3", "399.99", "15", "1450.24"});
    EXPECT_TRUE(s.isEmpty(34, 1));
}

TEST_F(AdditionalPaymentTest, OneMonthPassesTheSameFirstDayAndAnEmptyChoiceLeavesTheHead)
{
    QString out;
    ASSERT_EQ(run("page-18", {"--from", "2", "--to", "2", "--groups", "6"}, &out), 0) << out.toStdString();
    {
        auto b = book("t37.xlsx");
        EXPECT_EQ(b->sheet(1).valueText(7, 1), QStringLiteral("Городская, февраль-февраль 2010г."));
        // The region follows hospital 2 directly: in February hospital 1 has only a budget report
        // and hospital 4 only a refused one, so neither gets a block in between.
        EXPECT_EQ(b->sheet(1).valueText(11, 1), QStringLiteral("Вся область, февраль-февраль 2010г."));
    }
    // With the first workbook gone, the checks below can only read one written by the second run.
    // The scope above has already closed it.
    QFile::remove(QDir(dir.file("out")).filePath("t37.xlsx"));
    ASSERT_EQ(run("page-18", {"--from", "1", "--to", "3"}, &out), 0) << out.toStdString();
    // Choosing no hospital and no group is not an error: the driver returns 0, says that the book
    // has only its head, and still writes it.
    EXPECT_TRUE(out.contains(QStringLiteral("книга содержит только шапку"))) << out.toStdString();
    auto b = book("t37.xlsx");
    EXPECT_TRUE(b->sheet(1).isEmpty(7, 1));
    EXPECT_EQ(b->sheet(1).valueText(2, 1), QStringLiteral("Дополнительная оплата при нахождении родителей в стационаре"));
}

// Hospital 2 belongs to the region but its only case is not marked, so it has no block, and the
// group follows hospital 3 at row 13.
TEST_F(AdditionalPaymentTest, VeteransByProfileMatchedAgainstTheRegister)
{
    QString out;
    ASSERT_EQ(run("page-19", {"--from", "1", "--to", "3", "--lpus", "1", "--groups", "4,6"}, &out), 0)
        << out.toStdString();
    auto b = book("t40.xlsx");
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(5, 1), QStringLiteral("ЦРБ Первая, январь-март 2010г."));
    EXPECT_EQ(s.mergeArea(5, 1).col2, 4);
    // the case of a person not in the register and the case not marked as a veteran's are out
    ExpectRow(s, 6, {"1", " Педиатрия ", "7", "7000"});
    ExpectRow(s, 7, {"", "Всего:", "7", "7000"});
    EXPECT_TRUE(s.style(7, 4).font.bold);
    EXPECT_EQ(s.valueText(9, 1), QStringLiteral("Областная, январь-март 2010г."));
    ExpectRow(s, 10, {"1", "Хирургия детская", "4", "4000"});
    EXPECT_EQ(s.valueText(13, 1), QStringLiteral("Областные учреждения, январь-март 2010г."));
    EXPECT_EQ(s.valueText(17, 1), QStringLiteral("Вся область, январь-март 2010г."));
    ExpectRow(s, 18, {"1", " Педиатрия ", "7", "7000"});
    ExpectRow(s, 19, {"2", "Хирургия детская", "4", "4000"});
    ExpectRow(s, 20, {"", "Всего:", "11", "11000"});
}

TEST_F(AdditionalPaymentTest, TheProceduresSelectByHospitalGroupAndRegion)
{
    // A group of -1 selects by the hospital, a positive one by LPU_GRPS, and 0 takes the region,
    // which the driver's --groups writes as 6. The region's 15 days are 11 + 3 + 1.
    const struct {
        int grps;
        QVariant lpu;
        int days;
    } cases[] = {{-1, 1, 11}, {-1, 2, 3}, {1, QVariant(), 11}, {4, QVariant(), 1}, {0, QVariant(), 15}, {5, QVariant(), 0}};
    for (const auto& c : cases) {
        // The inner coalesce is needed because one null level would make the whole row's sum null.
        // The outer one covers group 5, where no row is left and sum itself gives null.
        db::Query q(fx->connection(), QStringLiteral(
            "select cast(coalesce(sum(coalesce(RYKD, 0) + coalesce(GYKD, 0) + coalesce(KYKD, 0)), 0) as integer) D"
            " from GET_MOTHER(:g, :l, :db, :de)"));
        q.setParam(QStringLiteral("g"), c.grps);
        q.setParam(QStringLiteral("l"), c.lpu);
        q.setParam(QStringLiteral("db"), QDate(2010, 1, 1));
        // The end of the period is given as the first day of its last month, and hospital 3's
        // report of March still counts.
        q.setParam(QStringLiteral("de"), QDate(2010, 3, 1));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("D")).asInt(), c.days) << c.grps;
    }
}

// The blocks are written from row 7 of t37 and row 5 of t40, so the templates must leave these
// rows empty under their heads.
TEST(AdditionalPaymentTemplates, T37AndT40HoldTheHeadAboveTheFirstBlock)
{
    auto t37 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t37.xlt")));
    EXPECT_EQ(t37->sheet(1).valueText(4, 2), QStringLiteral("Профиль отделений (коек)"));
    EXPECT_EQ(t37->sheet(1).valueText(6, 10), QStringLiteral("сумма, руб."));
    EXPECT_TRUE(t37->sheet(1).isEmpty(7, 1));
    auto t40 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t40.xlt")));
    EXPECT_FALSE(t40->sheet(1).valueText(1, 1).isEmpty());
    EXPECT_EQ(t40->sheet(1).valueText(3, 4), QStringLiteral("сумма, руб."));
    EXPECT_TRUE(t40->sheet(1).isEmpty(5, 1));
}

} // namespace
