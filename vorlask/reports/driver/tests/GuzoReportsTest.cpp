// The hospital and department reports 1, 2 and 11 to 15 on a seeded report database, run
// through the driver; every figure read back from the saved workbook.

#include "AnalysisJobs.h"
#include "GuzoReports.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "EconomistReportRun.h"

#include "platform/db/Query.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// One treatment stage of the seed.
struct Stage {
    // The seed rows fill these fields by position, and many are int, so two swapped values would
    // still compile. idIll and nom together identify a stage.
    int idIll, nom, repn, oplat, prOms, urmes;
    // QVariant allows a missing value: case 202 has no KDOMS, and report 11 then adds nothing for
    // it to the second group of columns.
    QVariant kdguzo, kdoms;
    // The bed-day fields differ in some stages, which shows the field a report reads. Case 202 has
    // 12 in kdguzo and 10 in kdfmtl: report 1 shows 12 for budget surgery, report 2 shows 10.
    int kdfmtl, otd, kd, intensiv;
    QString kodMes;
    int extren;
};

// The database is filled once for the suite, and each test picks its hospital with --lpu. Hospital
// 5 serves reports 1, 2, 11, 14 and 15, and hospital 27 serves 12 and 13. Hospitals 6 and 7 are
// for the outcomes without data.
class GuzoReportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX", "BRANCH"});
        // The trailing space in the name of hospital 5 reaches the titles: reports 1, 2 and 11
        // read back with two spaces before "за", reports 14 and 15 with one.
        fx->rows("LPU", {"ID", "NAME", "UROV"},
                 {{5, "ЦРБ Лесная ", "Г"}, {6, "ЦРБ без отчетов", "Р"}, {27, "Госпиталь ВВ", "К"}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}, {2, "Хирургия"}, {3, "Неврология"}, {4, "Педиатрия"}});
        // Plans of hospital 5, round the clock: ОМС for therapy and surgery, budget for surgery.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "RY", "GY", "KY"},
                 {{1, 5, 1, 1, 1, 1000, 0, 400}, {2, 5, 1, 1, 2, 18, 6, 0}, {3, 5, 2, 1, 2, 0, 120, 0},
                  {4, 5, 1, 2, 3, 999, 999, 999}});
        // A stage finds its department by hospital and ID_TIP together, since ID_TIP 2 exists in
        // both hospitals. The stages carry this number in OTDELENIE, not the ID of the row.
        fx->rows("BRANCH", {"ID", "ID_TIP", "BR_NAME", "ID_LPU"},
                 {{1, 1, "Терапевтическое", 5}, {2, 2, "Хирургическое", 5}, {3, 9, "Хирургия ВВ", 27},
                  {4, 40, "Прочее", 27}, {5, 2, "Без случаев", 27}});
        fx->report(1, 5, 2018, 1);
        fx->report(2, 5, 2018, 2);
        fx->report(3, 5, 2018, 4);          // after the period
        fx->report(4, 5, 2018, 1, 2);       // day hospital
        fx->report(5, 5, 2018, 2, 1, 1, false, false); // not accepted
        fx->report(10, 27, 2018, 1);
        // Stages that must stay out of the reports for January to March carry 99 bed days, so
        // including one by mistake would visibly change a total.
        const QList<Stage> stages = {
            // hospital 5
            {100, 1, 1, 1, 1, 3, 10, 9, 10, 1, 10, 2, "A01", 0},
            {100, 2, 1, 1, 1, 1, 5, 5, 5, 1, 5, 0, "A02", 0},     // level 1: the hospital's letter Г
            {200, 1, 2, 1, 1, 3, 7, 7, 7, 1, 7, 0, "A01", 0},     // adds into the January cell
            {201, 1, 2, 1, 4, 4, 8, 8, 8, 1, 8, 0, "P01", 0},     // paediatrics has no plan
            {202, 1, 2, 2, 2, 4, 12, QVariant(), 10, 2, 12, 3, "X09", 0}, // budget surgery
            {203, 1, 2, 2, 3, 5, 6, 6, 6, 2, 6, 0, "N01", 0},     // budget neurology, no plan
            {204, 1, 2, 1, 2, 0, 7, 7, 7, 2, 7, 0, "X01", 0},     // MES level 0: not in report 1
            {204, 2, 2, 1, 2, 0, 8, 8, 7, 2, 8, 0, "X01", 0},
            {204, 3, 2, 1, 2, 0, 7, 7, 8, 2, 7, 0, "X02", 0},
            {204, 4, 2, 1, 2, 0, 8, 8, 8, 2, 8, 0, "X03", 0},
            {300, 1, 3, 1, 1, 3, 99, 99, 99, 1, 99, 0, "A01", 0}, // April
            {400, 1, 4, 1, 1, 5, 99, 99, 99, 1, 99, 0, "A01", 0}, // day hospital
            {500, 1, 5, 1, 1, 3, 99, 99, 99, 1, 99, 0, "A01", 0}, // not accepted
        };
        // The cases of hospital 5 get no doctor's name; addStage turns the empty string into a
        // null FIO.
        for (const Stage& s : stages)
            addStage(s, QString());
        // Hospital 27: the surgeons' department with ten cases of Иванов (seven planned) and two
        // of Петров; the other department one emergency case.
        int id = 1000;
        // The first seven cases are planned with 40 bed days each and the last three emergencies
        // with 10 each. Report 13 therefore expects 280, 30 and 310. The numbers run from 1000 to
        // 1009, which the operations below refer to.
        for (int k = 0; k < 10; ++k, ++id)
            addStage({id, 1, 10, 1, 2, 4, 0, 0, 0, 9, k < 7 ? 40 : 10, 0, "X01", k < 7 ? 0 : 1}, "ИВАНОВ И.И.");
        // id goes on from the loop above, so these are cases 1010 and 1011.
        for (int k = 0; k < 2; ++k, ++id)
            addStage({id, 1, 10, 1, 2, 4, 0, 0, 0, 9, 5, 0, "X01", 0}, "ПЕТРОВ П.П.");
        addStage({1100, 1, 10, 1, 2, 4, 0, 0, 0, 40, 4, 0, "X01", 1}, "СИДОРОВ С.С.");
        // Four operations are by Иванов, spelt in different ways: three on planned cases and one
        // on emergency case 1009. The fifth names a surgeon who has no cases here.
        fx->rows("OPERAT", {"ID_ILL", "NOM_MTL", "FIO"},
                 {{1000, 1, " иванов и.и. "}, {1001, 1, "ИВАНОВ И.И."}, {1002, 1, "Иванов И.И."},
                  {1009, 1, "ИВАНОВ И.И."}, {1003, 1, "ХИРУРГОВ Х.Х."}});
    }
    static void addStage(const Stage& s, const QString& fio)
    {
        db::Connection& c = fx->connection();
        db::Query q(c, "select count(*) from STACION where ID_ILL = :id");
        q.setParam("id", s.idIll);
        q.open();
        // Cases 100 and 204 have several stages, so the case row is inserted with the first one
        // only. Its OPLAT and FIO therefore come from that first stage.
        if (q.field(0).asInt() == 0)
            fx->rows("STACION", {"ID_ILL", "REPN", "FAMILY", "OPLAT", "FIO"},
                     {{s.idIll, s.repn, "Пациент", s.oplat, fio.isEmpty() ? QVariant() : QVariant(fio)}});
        // The ID is the case number times 100 plus the stage number, for example 20403 for stage 3
        // of case 204. It stays unique as long as a case has fewer than 100 stages.
        fx->rows("MTL",
                 {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "PR_OMS", "URMES", "KDGUZO", "KDOMS", "KDFMTL",
                  "OTDELENIE", "KD", "INTENSIV", "KOD_MES", "EXTREN"},
                 {{s.idIll * 100 + s.nom, s.idIll, s.nom, s.repn, s.oplat, s.prOms, s.urmes, s.kdguzo, s.kdoms,
                   s.kdfmtl, s.otd, s.kd, s.intensiv, s.kodMes, s.extren}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Runs a report; returns the saved workbook (null when none was saved) and the driver's text.
    std::unique_ptr<xlsx::Workbook> run(int type, const QStringList& inputs, QString* text = nullptr)
    {
        // The helper also expects exit code 0, so a test that wants no workbook still requires the
        // driver to end normally.
        return reporttest::RunEconomistReport(*fx, dir, type, inputs, text);
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// The cells of a row from column 1 on, as texts ("" for an empty cell); numbers to 2 decimals.
QStringList Row(xlsx::Worksheet& s, int row, int cols)
{
    QStringList out;
    for (int c = 1; c <= cols; ++c) {
        // An empty cell gives an empty text and a written zero gives "0". The expected rows depend
        // on this difference, above all in the total rows.
        const xlsx::CellValue v = s.value(row, c);
        if (v.kind == xlsx::CellValue::Number) {
            // Two decimals are printed first and then shortened: 250.00 becomes 250, 7.50 becomes
            // 7.5 and 6.29 stays.
            QString t = QString::number(v.number, 'f', 2);
            if (t.endsWith(".00"))
                t.chop(3);
            else if (t.endsWith('0'))
                t.chop(1);
            out << t;
        } else
            out << v.text;
    }
    return out;
}

// The number of expected texts sets how many columns are read, so cells to the right of the last
// one are not checked. The list is expanded twice and should have no side effects.
#define EXPECT_ROW(sheet, row, ...) EXPECT_EQ(Row(sheet, row, QStringList{__VA_ARGS__}.size()), (QStringList{__VA_ARGS__})) << "row " << row

TEST(GuzoRoutines, PlanShareRoundsHalvesToEven)
{
    // The share is the yearly plan times the months divided by 12, here 1000 x 3 / 12.
    EXPECT_EQ(PlanShare(1000, 3), 250);
    EXPECT_EQ(PlanShare(6, 1), 0);  // 0.5
    EXPECT_EQ(PlanShare(18, 1), 2); // 1.5
    EXPECT_EQ(PlanShare(30, 1), 2); // 2.5
    EXPECT_EQ(PlanShare(18, 3), 4); // 4.5
    EXPECT_EQ(PlanShare(7, 12), 7);
    EXPECT_EQ(DivHalfEven(1500, 200), 8); // 7.5
    // Negative halves also go to the even neighbour: -1.5 gives -2.
    EXPECT_EQ(DivHalfEven(-18, 12), -2);
}

TEST(GuzoRoutines, LevelColumnByMesLevelOrHospitalLetter)
{
    // Levels 3, 4 and 5 mean the columns Р, Г and К, counted from the given first column, and
    // override the hospital's letter. So level 3 stays in column 7 although the letter is К.
    EXPECT_EQ(LevelColumn(3, "К", 7), 7);
    EXPECT_EQ(LevelColumn(5, "Р", 7), 9);
    EXPECT_EQ(LevelColumn(1, "Г", 3), 4);
    // Level 0 falls back to the letter, and К is the third column: 9 + 2 = 11. Without a letter
    // the result is 0, meaning no column.
    EXPECT_EQ(LevelColumn(0, "К", 9), 11);
    EXPECT_EQ(LevelColumn(2, "", 7), 0);
}

TEST_F(GuzoReportsTest, Report1PlanFactsBudgetAndCombinedBlocks)
{
    // These inputs leave out April report 3 by month, day-hospital report 4 by type of stay, and
    // report 5 because it is not accepted.
    auto b = run(1, {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), "ЦРБ Лесная  за январь - март 2018");
    // ОМС: plan shares of three months (18 x 3 / 12 = 4.5 -> 4, 6 x 3 / 12 = 1.5 -> 2); facts by
    // MES level, level 1 in the hospital's column Г; the two months add up in one cell.
    EXPECT_ROW(s, 7, "1", "Терапия", "250", "", "100", "350", "17", "5", "", "22", "6.29", "16", "5", "", "21", "6");
    // The four ОМС surgery stages have MES level 0, so the row shows its plan but no facts and no
    // percentage.
    EXPECT_ROW(s, 8, "2", "Хирургия", "4", "2", "", "6", "", "", "", "", "", "", "", "", "", "");
    EXPECT_EQ(s.valueText(9, 2), ""); // paediatrics has no ОМС plan: not shown
    // Бюджет: the header copied, the plan row and the appended neurology row.
    EXPECT_EQ(s.valueText(11, 3), "Бюджет");
    EXPECT_EQ(s.valueText(13, 3), "Р");
    // The plan is 120 x 3 / 12 = 30 and the fact 12, hence 40 percent. The second group of facts
    // is empty because this stage has no KDOMS.
    EXPECT_ROW(s, 14, "1", "Хирургия", "", "30", "", "30", "", "12", "", "12", "40", "", "", "", "", "");
    EXPECT_ROW(s, 15, "2", "Неврология", "", "", "", "", "", "", "6", "6", "", "", "", "6", "6", "");
    EXPECT_EQ(s.valueText(16, 2), "");
    // ОМС+Бюджет: surgery summed with its percentage recomputed, neurology appended.
    EXPECT_EQ(s.valueText(18, 3), "ОМС+Бюджет");
    EXPECT_ROW(s, 21, "1", "Терапия", "250", "", "100", "350", "17", "5", "", "22", "6.29", "16", "5", "", "21", "6");
    // The plan is 4 from ОМС plus 2 + 30 in column Г, 36 in all. The percentage is 12 / 36 =
    // 33.33, not the 40 of the budget block.
    EXPECT_ROW(s, 22, "2", "Хирургия", "4", "32", "", "36", "", "12", "", "12", "33.33", "", "", "", "", "");
    EXPECT_ROW(s, 23, "3", "Неврология", "", "", "", "", "", "", "6", "6", "", "", "", "6", "6", "");
    EXPECT_EQ(s.valueText(24, 2), "");
    EXPECT_EQ(s.style(8, 16).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST_F(GuzoReportsTest, ReportsWithoutAcceptedReportSayItAndSaveNothing)
{
    for (int type : {1, 11, 12, 13, 15}) {
        QString text;
        // Hospital 6 is in LPU but has no report, so the run gives a notice and no workbook.
        EXPECT_EQ(run(type, {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "6"}, &text), nullptr) << type;
        EXPECT_TRUE(text.contains("Внимание: " + NoAcceptedReportText)) << type << text.toStdString();
    }
}

TEST_F(GuzoReportsTest, Report2MergesBudgetByNameWithTheRealAverage)
{
    auto b = run(2, {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), "ЦРБ Лесная  за январь - март 2018г.");
    // Therapy has 10 + 5 + 7 = 22 bed days in 3 stages, on average 7.33.
    EXPECT_ROW(s, 6, "1", "Терапия", "22", "3", "7.33", "", "", "", "22", "3", "7.33");
    // 30 bed days in 4 ОМС stages and 10 in one budget stage: 40, 5 and 8
    EXPECT_ROW(s, 7, "2", "Хирургия", "30", "4", "7.5", "10", "1", "10", "40", "5", "8");
    EXPECT_ROW(s, 8, "3", "Педиатрия", "8", "1", "8", "", "", "", "8", "1", "8");
    // Neurology occurs in the budget only, so it is added after the ОМС profiles and its ОМС
    // columns stay empty.
    EXPECT_ROW(s, 9, "4", "Неврология", "", "", "", "6", "1", "6", "6", "1", "6");
    EXPECT_EQ(s.valueText(10, 2), "");
}

TEST_F(GuzoReportsTest, Report11DepartmentsByLevelWithIntensiveCare)
{
    auto b = run(11, {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(3, 1), "ЦРБ Лесная  за январь - март 2018");
    // Column Г gets 13: 5 bed days of level 1, placed by the hospital's letter, and 8 of level 4.
    // The shares are 2 / 30 = 6.67 by KDGUZO and 2 / 29 = 6.9 by KDOMS.
    EXPECT_ROW(s, 6, "1", "Терапевтическое", "17", "13", "", "30", "2", "6.67", "16", "13", "", "29", "2", "6.9");
    // level 0 and level 4 both land in column Г; the budget stage without ОМС bed days adds none
    EXPECT_ROW(s, 7, "2", "Хирургическое", "", "42", "6", "48", "3", "6.25", "", "30", "6", "36", "3", "8.33");
    EXPECT_EQ(s.valueText(8, 2), "");
    EXPECT_EQ(s.style(7, 14).borders.right.style, xlsx::LineStyle::Thin);
}

TEST_F(GuzoReportsTest, Report12DoctorsCasesAndOperations)
{
    auto b = run(12, {"--from", "1", "--to", "1", "--ts", "1", "--lpu", "27"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "Госпиталь ВВ за январь - январь 2018");
    // departments by name; the one without cases is left out
    EXPECT_ROW(s, 5, "Прочее", "СИДОРОВ С.С.", "", "", "1", "", "", "", "", "", "", "", "", "");
    // The total row writes zeros where the doctor's row stays empty. A percentage without cases to
    // divide by stays empty, while 0 operations in 1 case give 0.
    EXPECT_ROW(s, 6, "ИТОГО ОТДЕЛЕНИЕ:", "", "0", "0", "1", "", "", "", "0", "0", "0", "", "", "0");
    EXPECT_TRUE(s.style(5, 1).font.bold);
    EXPECT_EQ(s.valueText(7, 1), "");
    // surgeons' names trimmed and upper-cased; an unknown surgeon is not shown
    EXPECT_ROW(s, 8, "Хирургия ВВ", "ИВАНОВ И.И.", "7", "3", "10", "", "", "", "3", "1", "4", "42.86", "33.33", "40");
    EXPECT_ROW(s, 9, "", "ПЕТРОВ П.П.", "2", "", "2", "", "", "", "", "", "", "", "", "");
    // All three percentages are 33.33, each from its own counts: 3 / 9 planned, 1 / 3 emergency
    // and 4 / 12 together.
    EXPECT_ROW(s, 10, "ИТОГО ОТДЕЛЕНИЕ:", "", "9", "3", "12", "", "", "", "3", "1", "4", "33.33", "33.33", "33.33");
    EXPECT_TRUE(s.style(10, 14).font.bold);
    EXPECT_EQ(s.style(10, 14).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST_F(GuzoReportsTest, Report13BedDaysAndTheNormsOfHospital27)
{
    auto b = run(13, {"--from", "1", "--to", "1", "--ts", "1", "--lpu", "27"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 1), "Количественные показатели работы отделений Госпиталь ВВ за январь-январь 2018г.");
    // a department without norms leaves columns 9 to 16 empty
    EXPECT_ROW(s, 4, "Прочее", "СИДОРОВ С.С.", "", "", "1", "", "", "4", "", "", "", "", "", "", "", "");
    EXPECT_ROW(s, 5, "ИТОГО ОТДЕЛЕНИЕ:", "", "0", "0", "1", "0", "0", "4", "", "", "", "", "", "", "", "");
    // department 9: norm 28, 15 beds per doctor, 55 on the total row; 280 planned bed days give
    // 10 per norm and 10 x 100 / 15 per bed
    EXPECT_ROW(s, 7, "Хирургия ВВ", "ИВАНОВ И.И.", "7", "3", "10", "280", "30", "310", "28", "10", "1.07", "11.07",
               "15", "66.67", "7.14", "73.81");
    // The per-bed figure uses the unrounded quotient: 10 / 28 x 100 / 15 = 2.38, while the rounded
    // 0.36 would give 2.4.
    EXPECT_ROW(s, 8, "", "ПЕТРОВ П.П.", "2", "", "2", "10", "", "10", "28", "0.36", "", "0.36", "15", "2.38", "",
               "2.38");
    // The total row is calculated from its own sums and not added up from the doctors' rows: 290 /
    // 28 = 10.36, and 290 / 28 x 100 / 55 = 18.83.
    EXPECT_ROW(s, 9, "ИТОГО ОТДЕЛЕНИЕ:", "", "9", "3", "12", "290", "30", "320", "28", "10.36", "1.07", "11.43", "55",
               "18.83", "1.95", "20.78");
    // The formatting reaches column 20, beyond the last expected figure in column 16.
    EXPECT_TRUE(s.style(9, 20).font.bold);
    EXPECT_EQ(s.style(9, 20).borders.right.style, xlsx::LineStyle::Thin);
}

TEST_F(GuzoReportsTest, Report13SaysWhenTheHospitalHasNoDepartment)
{
    // Hospital 7 has an accepted report but no BRANCH row. It stays in the shared database for
    // later tests, which ask for hospital 5.
    fx->rows("LPU", {"ID", "NAME", "UROV"}, {{7, "Без отделений", "Р"}});
    fx->report(20, 7, 2018, 1);
    QString text;
    EXPECT_EQ(run(13, {"--from", "1", "--to", "1", "--ts", "1", "--lpu", "7"}, &text), nullptr);
    EXPECT_TRUE(text.contains("Ошибка: Справочник отделений по выбранноиу ЛПУ пуст! Продолжение невозможно."))
        << text.toStdString();
    // The same hospital gives a workbook here, because report 12 does not stop at an empty list of
    // departments.
    auto b = run(12, {"--from", "1", "--to", "1", "--ts", "1", "--lpu", "7"});
    ASSERT_TRUE(b); // report 12: only the title
    EXPECT_EQ(b->sheet(1).valueText(2, 1), "Без отделений за январь - январь 2018");
    EXPECT_EQ(b->sheet(1).valueText(5, 1), "");
}

TEST_F(GuzoReportsTest, Report14CountsRoundTheClockOmsStagesByLevel)
{
    // No --ts is passed, since report 14 counts round-the-clock stays by itself.
    auto b = run(14, {"--from", "1", "--to", "3", "--lpu", "5"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "ЦРБ Лесная за период: январь-март 2018г.");
    // The two stages are the first of case 100 and that of case 200. The level 1 stage of case 100
    // is in none of the three rows, although other reports place it by the hospital's letter.
    EXPECT_EQ(s.valueText(6, 3), "2"); // level 3
    EXPECT_EQ(s.valueText(7, 3), "1"); // level 4
    EXPECT_EQ(s.valueText(8, 3), "0"); // level 5: the budget stage and the day hospital do not count
    EXPECT_EQ(s.value(10, 3).kind, xlsx::CellValue::Number);
}

TEST_F(GuzoReportsTest, Report15OneProfileNamePerGroupOfMesCodes)
{
    auto b = run(15, {"--from", "1", "--to", "3", "--ts", "1", "--lpu", "5"});
    ASSERT_TRUE(b);
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(2, 1), "ЦРБ Лесная за период: январь-март 2018г.");
    EXPECT_EQ(s.valueText(3, 1), "Тип стационара: круглосуточный");
    // Bed days come from KDOMS: 9 + 7 = 16 in two stages, where KDGUZO would give 17.
    EXPECT_ROW(s, 6, "Терапия", "A01", "2", "16", "8");
    EXPECT_ROW(s, 7, "", "A02", "1", "5", "5");
    EXPECT_ROW(s, 8, "Хирургия", "X01", "2", "15", "7.5"); // the real average, not 7
    EXPECT_ROW(s, 9, "", "X02", "1", "7", "7");
    EXPECT_ROW(s, 10, "", "X03", "1", "8", "8");
    // Profiles follow their number and not their name, so Педиатрия with number 4 comes last. The
    // budget codes X09 and N01 do not appear.
    EXPECT_ROW(s, 11, "Педиатрия", "P01", "1", "8", "8");
    EXPECT_EQ(s.valueText(12, 2), "");
    EXPECT_EQ(s.style(11, 5).borders.bottom.style, xlsx::LineStyle::Thin);
}

TEST(GuzoTemplates, HoldWhatTheBuildersAddress)
{
    const QString dir = xlsx::sourceTemplateDir();
    auto g1 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GUZO"), "G1.xlt"));
    EXPECT_EQ(g1->sheet(1).valueText(4, 3), "ОМС");
    EXPECT_EQ(g1->sheet(1).valueText(6, 7), "Р");
    EXPECT_EQ(g1->sheet(1).valueText(6, 16), "%");
    EXPECT_EQ(g1->sheet(1).style(6, 16).borders.right.style, xlsx::LineStyle::Thin);
    auto g2 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GUZO"), "G2.xlt"));
    EXPECT_EQ(g2->sheet(1).valueText(4, 9), "ОМС+Бюджет");
    // The checks for empty cells in this test concern the row where the body of a report begins,
    // which the template must leave free.
    EXPECT_TRUE(g2->sheet(1).isEmpty(6, 1));
    auto gvv1 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GVV"), "GVV1.xlt"));
    EXPECT_EQ(gvv1->sheet(1).valueText(5, 14), "%");
    EXPECT_TRUE(gvv1->sheet(1).isEmpty(6, 1));
    auto gvv3 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GVV"), "GVV3.xlt"));
    EXPECT_FALSE(gvv3->sheet(1).valueText(1, 1).isEmpty());
    EXPECT_TRUE(gvv3->sheet(1).isEmpty(4, 1));
    auto gvv4 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GVV"), "GVV4.xlt"));
    EXPECT_TRUE(gvv4->sheet(1).isEmpty(5, 1));
    EXPECT_EQ(gvv4->sheet(1).valueText(4, 14), "всего");
    auto gvv5 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GVV"), "GVV5.xlt"));
    // The zeros are already in the template, so a level for which nothing is written still reads
    // 0.
    for (int r : {6, 7, 8})
        EXPECT_EQ(gvv5->sheet(1).valueText(r, 3), "0");
    auto gvv6 = xlsx::Workbook::open(xlsx::templatePath(QDir(dir).filePath("GVV"), "GVV6.xlt"));
    EXPECT_TRUE(gvv6->sheet(1).isEmpty(6, 1));
    EXPECT_EQ(gvv6->sheet(1).valueText(4, 5), "Средний койко-день");
}

} // namespace
