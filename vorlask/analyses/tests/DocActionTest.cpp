// ЭКСП3, doctor-action codes of accompanying diseases, on a seeded report database through the
// procedure SP_DOCACTION and the driver; figures read from the grid's workbook.

#include "DriverRun.h"
#include "ReportFixture.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class DocActionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"},
                 {{1, "ЦРБ Первая", 1}, {2, "ЦРБ без сопутствующих", 1}, {3, "Городская", 2}, {4, "Ведомственная", 5},
                  {5, "ЦРБ без отчетов", 1}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 3, 2018, 3);
        fx->report(4, 4, 2018, 1);
        fx->report(5, 1, 2018, 1, 2);                  // day hospital
        fx->report(6, 1, 2018, 1, 1, 1, false, false); // refused
        fx->report(7, 1, 2018, 6);                     // after the period
        const QVariant n;
        const QStringList cols = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "ACCOMP1", "ACCOMP2", "ACCOMP3",
                                  "ACCOMP_L1", "ACCOMP_L2", "ACCOMP_L3"};
        fx->rows("MTL", cols,
                 {// hospital 1: 4 stages; 6 diseases with the codes 1, 3, 4, 7, 3 and none
                  {1, 1, 1, 1, 1, n, n, n, n, n, n},
                  {2, 2, 1, 1, 1, "I10", n, n, 1, n, n},
                  {3, 3, 1, 1, 1, "I10", "E11", n, 3, 4, n},
                  {4, 4, 1, 1, 1, "I10", "E11", "J45", 7, 3, n},
                  // a stage of the budget inside the ОМС report, and stages of reports left out
                  {5, 5, 1, 1, 2, "I10", n, n, 2, n, n},
                  {6, 6, 1, 5, 1, "I10", n, n, 2, n, n},
                  {7, 7, 1, 6, 1, "I10", n, n, 2, n, n},
                  {8, 8, 1, 7, 1, "I10", n, n, 2, n, n},
                  // hospital 2: two stages without accompanying diseases
                  {9, 9, 1, 2, 1, n, n, n, n, n, n},
                  {10, 10, 1, 2, 1, " ", n, n, 5, n, n},
                  // hospital 3: one stage, codes 2, 5, 6
                  {11, 11, 1, 3, 1, "A1", "A2", "A3", 2, 5, 6},
                  // hospital 4: one stage with a code outside 1..7
                  {12, 12, 1, 4, 1, "A1", n, n, 9, n, n}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("page-12"), 2018, inputs, out);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(DocActionTest, TheProcedureGivesAStageRowAndARowPerDiseaseWithItsActions)
{
    db::Query q(fx->connection(), QStringLiteral(
        "select RID, RACC, RK, RL, RD, RKLD, OPL from SP_DOCACTION(1, :db, :de, 1, 1)"));
    q.setParam(QStringLiteral("db"), QDate(2018, 1, 1));
    q.setParam(QStringLiteral("de"), QDate(2018, 3, 31));
    QStringList rows;
    for (q.open(); !q.eof(); q.next()) {
        QStringList f;
        for (const char* c : {"RID", "RACC", "RK", "RL", "RD", "RKLD", "OPL"})
            f << (q.fieldByName(QString::fromLatin1(c)).isNull() ? QStringLiteral("-")
                                                                 : q.fieldByName(QString::fromLatin1(c)).asString());
        rows << f.join(' ');
    }
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"0 0 - - - - 1", "0 1 - - - - 1", "0 1 - - - - 2", "0 2 - - - - 1", "0 3 - - - - 1",
                                 "1 - 0 1 0 2 2", "1 - 1 0 0 1 1", "1 - 1 1 0 3 1", "1 - 1 1 1 7 1", "2 - 0 0 1 4 1",
                                 "2 - 1 1 0 3 1", "3 - 0 0 0 0 1"}))
        << rows.join('|').toStdString();
}

TEST_F(DocActionTest, OlderReportsHaveTheirCodesTurnedIntoThePresentOrder)
{
    fx->report(20, 5, 2004, 7);
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "ACCOMP1", "ACCOMP2", "ACCOMP_L1", "ACCOMP_L2"},
             {{20, 20, 1, 20, 1, "I10", "E11", 1, 6}});
    db::Query q(fx->connection(), QStringLiteral(
        "select RKLD, RK, RL, RD from SP_DOCACTION(5, :db, :de, 1, 1) where RID <> 0 order by RID"));
    q.setParam(QStringLiteral("db"), QDate(2004, 7, 1));
    q.setParam(QStringLiteral("de"), QDate(2004, 7, 31));
    q.open();
    // old 1 diagnostics -> 4; old 6 consultation + treatment -> 3
    EXPECT_EQ(q.fieldByName(QStringLiteral("RKLD")).asInt(), 4);
    EXPECT_EQ(q.fieldByName(QStringLiteral("RD")).asInt(), 1);
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("RKLD")).asInt(), 3);
    EXPECT_EQ(q.fieldByName(QStringLiteral("RK")).asInt(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("RL")).asInt(), 1);
}

// The report reads the codes as the procedure does: a report that ends before 01.08.2004 has its
// codes turned into the present order (old 1 diagnostics, old 6 consultation + treatment), a
// report of August keeps them (1 consultation, 6 treatment + diagnostics), and a field of blanks
// names no disease whatever its code.
TEST_F(DocActionTest, ColumnsOfReportsBeforeAndAfterTheChangeOfCodes)
{
    auto& c = fx->connection();
    fx->report(21, 2, 2004, 7);
    fx->report(22, 3, 2004, 8);
    fx->rows("MTL", {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "ACCOMP1", "ACCOMP2", "ACCOMP3", "ACCOMP_L1", "ACCOMP_L2",
                     "ACCOMP_L3"},
             {{21, 21, 1, 21, 1, "I10", "E11", QVariant(), 1, 6, QVariant()}, {22, 22, 1, 22, 1, "I10", "E11", "  ", 1, 6, 5}});
    QString out;
    const int code = RunAnalysisDriver(*fx, dir, QStringLiteral("page-12"), 2004,
                                       {"--from", "7", "--to", "8", "--ts", "1", "--groups", "1,2"}, &out);
    const auto book = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t14.xlsx"));
    c.execute("delete from MTL where ID in (21, 22)");
    c.execute("delete from REPORTS where REPN in (21, 22)");
    ASSERT_EQ(code, 0) << out.toStdString();
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_EQ(s.valueText(3, 3), QStringLiteral("ЦРБ без сопутствующих"));
    EXPECT_EQ(s.valueText(24, 3), QStringLiteral("Городская"));
    // indicator rows: 2 stages, 3 diseases, 9..11 consultation, treatment, diagnostics, 12 к,
    // 13 л, 14 д, 15 к+л, 16 к+д, 17 л+д, 19 other codes
    const struct {
        int indicator;
        const char* july; // hospital 2, old codes
        const char* august; // hospital 3
    } rows[] = {{2, "1", "1"},   {3, "2", "2"},  {9, "50", "50"}, {10, "50", "50"}, {11, "50", "50"}, {12, "", "50"},
                {13, "", ""},    {14, "50", ""}, {15, "50", ""},  {16, "", ""},     {17, "", "50"},  {19, "", ""}};
    for (const auto& r : rows) {
        EXPECT_EQ(s.valueText(2 + r.indicator, 3), QString::fromUtf8(r.july)) << "row " << r.indicator;
        EXPECT_EQ(s.valueText(23 + r.indicator, 3), QString::fromUtf8(r.august)) << "row " << r.indicator;
    }
}

TEST_F(DocActionTest, BlocksPerGroupWithCountsSharesAndActionRows)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--ts", "1", "--groups", "1,6,5"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Поиск отчетов по ЛПУ (5) ..."))) << out.toStdString();
    auto b = xlsx::Workbook::open(QDir(dir.file("out")).filePath("t14.xlsx"));
    xlsx::Worksheet& s = b->sheet(1);
    // caption in row 1; block 1 title in row 2, head row 3, indicators 4..20, other codes 21
    EXPECT_EQ(s.valueText(2, 1), QStringLiteral("ЦРБ, стационар круглосуточный, январь - март, 2018"));
    EXPECT_EQ(s.valueText(3, 3), QStringLiteral("ЦРБ Первая"));
    EXPECT_EQ(s.valueText(3, 4), QStringLiteral("ЦРБ без сопутствующих"));
    EXPECT_EQ(s.valueText(3, 5), QString()); // the hospital without reports gets no column
    EXPECT_EQ(s.valueText(4, 2), QStringLiteral("Количество МТЛ (абс.)"));
    const struct {
        int indicator; // block row 2..19
        const char* first;
        const char* second;
    } rows[] = {
        {2, "4", "2"},   {3, "6", ""},     {4, "25", "100"}, {5, "75", ""},    {6, "25", ""},  {7, "25", ""},
        {8, "25", ""},   {9, "66.67", ""}, {10, "50", ""},   {11, "33.33", ""}, {12, "16.67", ""},
        {13, "", ""},    {14, "16.67", ""}, {15, "33.33", ""}, {16, "", ""},    {17, "", ""},    {18, "16.67", ""},
        {19, "1", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(s.valueText(2 + r.indicator - 1 + 1, 3), QString::fromUtf8(r.first)) << "row " << r.indicator;
        EXPECT_EQ(s.valueText(2 + r.indicator - 1 + 1, 4), QString::fromUtf8(r.second)) << "row " << r.indicator;
    }
    EXPECT_EQ(s.valueText(21, 2), QStringLiteral("Другие коды врач. действий (абс.)"));
    EXPECT_EQ(s.style(21, 4).borders.right.style, xlsx::LineStyle::Thin);
    // block 2 ("Вся область") 21 rows below: every hospital with stages, whatever its group
    EXPECT_EQ(s.valueText(23, 1), QStringLiteral("Вся область, стационар круглосуточный, январь - март, 2018"));
    EXPECT_EQ(s.valueText(24, 5), QStringLiteral("Городская"));
    EXPECT_EQ(s.valueText(24, 6), QStringLiteral("Ведомственная"));
    // codes 2, 5, 6: treatment, consultation + diagnostics, treatment + diagnostics
    EXPECT_EQ(s.valueText(23 + 13, 5), QStringLiteral("33.33"));
    EXPECT_EQ(s.valueText(23 + 16, 5), QStringLiteral("33.33"));
    EXPECT_EQ(s.valueText(23 + 17, 5), QStringLiteral("33.33"));
    EXPECT_EQ(s.valueText(23 + 19, 6), QStringLiteral("1")); // code 9: other
    EXPECT_EQ(s.valueText(23 + 9, 6), QString());
    // "Ведомственные" comes after it
    EXPECT_EQ(s.valueText(44, 1), QStringLiteral("Ведомственные, стационар круглосуточный, январь - март, 2018"));
    EXPECT_EQ(s.valueText(45, 3), QStringLiteral("Ведомственная"));
    EXPECT_EQ(s.valueText(45, 4), QString());
}

TEST(DocActionTemplate, T14HoldsTheLabelBlockAndTheHospitalColumn)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t14.xlt")));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_TRUE(s.style(2, 1).font.bold);
    for (int r = 3; r <= 20; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(s.style(r, c).borders.left.style, xlsx::LineStyle::Thin) << r << "," << c;
    EXPECT_TRUE(s.isEmpty(21, 1));
    EXPECT_EQ(s.lastRow(), 20);
}

} // namespace
