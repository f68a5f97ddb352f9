// Ф-МПП (52) and Ф-МПП_2017 (58) on a seeded report database through the driver.

#include "FmppJob.h"
#include "ReportDriver.h"
#include "ReportFixture.h"
#include "StatFormJobs.h"

#include "platform/db/Connection.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs the two forms through the report driver on one seeded database and reads the saved
// workbooks back cell by cell. The database is built once for the suite and shared, so the
// expected figures in the tests are sums over the same few stays, and a test that changes a table
// has to put it back before it ends. The output folder belongs to the single test, since gtest
// builds a new fixture object for each. The last two tests need no database: they check the
// folding of rows and the layout of the templates.
class FmppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        // The tables are emptied before they are seeded, because the tests name exact rows and
        // totals: one leftover hospital, profile or plan would shift them.
        fx->clear({"LPU", "PROFIL", "STAGE_KSG", "SPR_KSG_GROUP", "PLANINDEX"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"}, {{1, "ЦРБ", 1}, {2, "Город", 2}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"},
                 {{1, "Терапевтические"}, {2, "Онкологические"}, {3, "Радиологии"}, {4, "Хирургические"}});
        fx->report(1, 1, 2018, 1);
        // Each triple ends with bed-days and roubles. Both stages land in the therapeutic row, so
        // this stay gives 5 + 3 = 8 bed-days and 1500 roubles but counts as one case.
        fx->stay(10, 1, {{1, 5, 1000.00}, {2, 3, 500.00}}); // two stages, one case
        fx->stay(11, 1, {{1, 4, 400.00}});                  // a child, two staged operations of stage 1
        fx->stay(12, 1, {{1, 2, 200.00}});                  // a staged operation of stage 2: no case
        fx->stay(13, 1, {{1, 1, 100.00}}, 1);               // НСЗ
        fx->stay(14, 1, {{1, 9, 900.00}});                  // sanctioned by МЭК
        fx->report(2, 2, 2018, 2, 2);
        fx->stay(20, 2, {{1, 3, 300.00}});
        fx->stay(21, 2, {{1, 2, 200.00}});
        // The updates below have to follow the stay() calls, since they change the rows those
        // calls put in.
        auto& c = fx->connection();
        // PR_OMS picks the profile row of the form: 1 leads to "Терапевтические", and the 4, 2 and
        // 3 set below lead to the surgical, oncological and radiological rows of PROFIL.
        c.execute("update MTL set PR_OMS = 1, KSG_ID = 7 where ID_ILL in (10, 11, 13, 14)");
        c.execute("update MTL set PR_OMS = 4, KSG_ID = 8 where ID_ILL = 12");
        c.execute("update MTL set PR_OMS = 2 where ID_ILL = 20");
        c.execute("update MTL set PR_OMS = 3 where ID_ILL = 21");
        c.execute("update STACION set VOZRAST = 10 where ID_ILL = 11");
        // The sanctioned sum equals the whole cost of the stay, which drops it from the form. Were
        // it counted, the therapeutic row would show 22 bed-days instead of 13 and four cases
        // instead of three.
        c.execute("update STACION set SUM_MEK = 900 where ID_ILL = 14");
        // One discharge date serves all stays. It lies after the operations of 10 and 11 January
        // and after the start dates of the reference rows below.
        c.execute("update STACION set OUT_STAC = '2018-01-20'");
        // KSG 7 has two services, both of stage 1, and stay 11 gets both as operations. A plain
        // join would therefore return its stage twice and turn 4 bed-days into 8.
        fx->rows("STAGE_KSG", {"KSG", "USLUG", "STAGE", "DATEBEG"},
                 {{7, "A16.1", 1, QDate(2018, 1, 1)}, {7, "A16.2", 1, QDate(2018, 1, 1)}, {8, "A16.3", 2, QDate(2018, 1, 1)}});
        fx->rows("SPR_KSG_GROUP", {"KSG_ID", "USLUG", "TS", "DBEG"},
                 {{7, "A16.1", 1, QDate(2018, 1, 1)}, {7, "A16.2", 1, QDate(2018, 1, 1)}, {8, "A16.3", 1, QDate(2018, 1, 1)}});
        fx->rows("OPERAT", {"ID_ILL", "REPN", "NOM_MTL", "USLUG", "DATE_OPER"},
                 {{11, 1, 1, "A16.1", QDate(2018, 1, 10)}, {11, 1, 1, "A16.2", QDate(2018, 1, 11)},
                  {12, 1, 1, "A16.3", QDate(2018, 1, 10)}});
        // Plans for the day hospital of hospital 2: oncology, radiology, oncology for НСЗ, and an
        // oncology plan of 2017. The last has large figures (99 and 99000) so that a lost filter
        // on the year shows at once.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "PG_RY", "SUM_RY", "PG_GY", "SUM_GY", "YEARS"},
                 {{1, 2, 1, 2, 2, 0, 10, 100000, 0, 0, 2018},
                  {2, 2, 1, 2, 3, 0, 0, 0, 5, 50000, 2018},
                  {3, 2, 1, 2, 2, 1, 7, 7000, 0, 0, 2018},
                  {4, 2, 1, 2, 2, 0, 99, 99000, 0, 0, 2017}});
    }
    static void TearDownTestSuite() { fx.reset(); }

    // The inputs are added after the common arguments, so a test names just what it varies. The
    // function has to return void, because ASSERT_EQ leaves it with a bare return; the calling
    // test goes on after such a failure.
    void run(const QString& job, const QStringList& inputs)
    {
        JobRegistry registry;
        registerStatFormJobs(registry);
        QString o, e;
        QTextStream os(&o), es(&e);
        const QStringList args = QStringList{"--database", fx->database().path(), "--year", "2018", "--job", job,
                                             "--output", dir.file("out"), "--templates", xlsx::sourceTemplateDir(),
                                             "--settings", dir.file("vorlask.ini")}
            + inputs;
        const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
        os.flush();
        es.flush();
        ASSERT_EQ(code, 0) << (o + e).toStdString();
    }
    std::unique_ptr<xlsx::Workbook> book(const QString& name) const
    {
        return xlsx::Workbook::open(QDir(dir.file("out")).filePath(name));
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

// Covers both sheets for the first quarter with ordinary ОМС and НСЗ taken together, which is why
// the one-day stay 13 is part of the therapeutic row.
TEST_F(FmppTest, Form52CountsCasesOnceAndStagedOperationsOncePerStage)
{
    run("report-52", {"--from", "1", "--to", "3", "--oplat", "1", "--nsz-oms", "1"});
    auto b = book("T62.xlsx");
    auto& s = b->sheet(1);
    EXPECT_TRUE(s.text(2, 1).endsWith(QStringLiteral("за период: январь - март 2018г."))) << s.text(2, 1).toStdString();
    EXPECT_FALSE(s.text(2, 1).startsWith(QStringLiteral("По: ")));
    // row 8 "Терапевтические": bed-days 5+3+4+1, cases 10, 11 and 13, cost 2 000 roubles; the
    // child's stage of two staged operations enters once
    EXPECT_EQ(s.text(8, 1), QStringLiteral("Терапевтические"));
    EXPECT_EQ(s.number(8, 2), 1);
    EXPECT_EQ(s.number(8, 3), 13);
    EXPECT_EQ(s.number(8, 4), 3);
    // Costs are shown in thousands: 1000 + 500 + 400 + 100 = 2000 roubles gives 2.0.
    EXPECT_DOUBLE_EQ(s.number(8, 5), 2.0);
    EXPECT_EQ(s.number(8, 6), 0); // no one-channel cost: nothing apart
    // Columns 7 to 9 repeat bed-days, cases and cost for children. Stay 11, aged 10, is the one
    // child here: 4 days, one case, 400 roubles.
    EXPECT_EQ(s.number(8, 7), 4);
    EXPECT_EQ(s.number(8, 8), 1);
    EXPECT_DOUBLE_EQ(s.number(8, 9), 0.4);
    // row 9 "Хирургические": its stage's staged operation is of stage 2: bed-days and cost, no case
    EXPECT_EQ(s.text(9, 1), QStringLiteral("Хирургические"));
    EXPECT_EQ(s.number(9, 3), 2);
    EXPECT_EQ(s.number(9, 4), 0);
    // the total rows
    EXPECT_EQ(s.text(10, 1), QStringLiteral("Всего по базовой программе ОМС"));
    // Column 2 is a running line number that goes on through the totals: 1 and 2 for the profiles,
    // 3 here.
    EXPECT_EQ(s.number(10, 2), 3);
    // The range is relative to row 10 and so covers exactly the two profile rows above, 8 and 9.
    // It grows with the number of profiles. The value read next is 13 + 2 = 15.
    EXPECT_EQ(s.formulaR1C1(10, 3), QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    EXPECT_EQ(s.number(10, 3), 15);
    EXPECT_EQ(s.number(10, 4), 3);
    // Row 11 stands between the two totals and is zero here, so row 12 repeats the 15 of row 10.
    EXPECT_EQ(s.number(11, 3), 0);
    EXPECT_EQ(s.text(12, 1), QStringLiteral("Всего по ТПОМС"));
    EXPECT_EQ(s.number(12, 3), 15);
    EXPECT_TRUE(s.style(12, 1).font.italic);
    // sheet 2: the day hospital, with the note under the totals
    auto& d = b->sheet(2);
    EXPECT_EQ(d.text(8, 1), QStringLiteral("Онкологические"));
    EXPECT_EQ(d.text(9, 1), QStringLiteral("Радиологии"));
    // Oncology and radiology remain separate rows in this form, with 3 and 2 bed-days, unlike in
    // form 58.
    EXPECT_EQ(d.number(10, 3), 5);
    EXPECT_TRUE(d.text(16, 1).startsWith(QStringLiteral("примечание:")));
}

// Hospital 1 has no day hospital stays, so sheet 2 gets no profile row and its first total moves
// up to row 8.
TEST_F(FmppTest, OneMarkedHospitalNamesItInA2AndAnEmptySheetTotalsZero)
{
    run("report-52", {"--from", "1", "--to", "3", "--lpus", "1", "--oplat", "1"});
    auto b = book("T62.xlsx");
    EXPECT_EQ(b->sheet(1).text(2, 1), QStringLiteral("По: ЦРБ   за период: январь - март 2018г."));
    auto& d = b->sheet(2);
    EXPECT_EQ(d.text(8, 1), QStringLiteral("Всего по базовой программе ОМС"));
    EXPECT_EQ(d.number(8, 3), 0);
    // With no rows above, a sum formula would have no range to cover, so a plain zero is written.
    EXPECT_FALSE(d.hasFormula(8, 3));
}

// Facts and plan come from different tables and meet in the profile row. The 2017 plan must stay
// out, or column 3 would show 121 instead of 22.
TEST_F(FmppTest, Form58FoldsRadiologyIntoOncologyBesideThePlan)
{
    run("report-58", {"--from", "1", "--to", "12", "--oplat", "1", "--nsz-oms", "1"});
    auto b = book("fmpp2017_.xlsx");
    auto& d = b->sheet(2);
    EXPECT_TRUE(d.text(2, 1).endsWith(QStringLiteral("за период: Январь - Декабрь 2018г.")));
    EXPECT_EQ(d.text(4, 2), QStringLiteral("Велигорская область"));
    // one row: "Онкологические" with the radiology plan and facts added in
    EXPECT_EQ(d.text(11, 1), QStringLiteral("Онкологические"));
    EXPECT_EQ(d.number(11, 3), 22);              // plan 10 + НСЗ plan 7 + radiology 5
    EXPECT_DOUBLE_EQ(d.number(11, 4), 157);      // thousands: 100 + 7 + 50
    EXPECT_EQ(d.number(11, 5), 2);
    // The facts are folded like the plan: 300 roubles of oncology and 200 of radiology make 0.5
    // thousand, and one case of each makes the 2 in column 5.
    EXPECT_DOUBLE_EQ(d.number(11, 6), 0.5);
    EXPECT_EQ(d.text(12, 1), QStringLiteral("Всего в рамках территориальной программы ОМС:"));
    EXPECT_EQ(d.number(12, 2), 2);
    EXPECT_EQ(d.number(12, 5), 2);
    EXPECT_EQ(d.text(13, 1), QStringLiteral("из строки 36 - по базовой программе ОМС"));
    EXPECT_EQ(d.number(13, 5), 2);
    // round-the-clock care on sheet 3, by profile name
    auto& r = b->sheet(3);
    EXPECT_EQ(r.text(11, 1), QStringLiteral("Терапевтические"));
    EXPECT_EQ(r.number(11, 5), 3);
    EXPECT_EQ(r.number(11, 6), 13);
    EXPECT_EQ(r.text(12, 1), QStringLiteral("Хирургические"));
    // Row 13 is the total below the two profiles: 13 therapeutic and 2 surgical bed-days.
    EXPECT_EQ(r.number(13, 6), 15);
}

// Without --oplat the ordinary ОМС stays drop out and stay 13 is left, with one case and one
// bed-day. The surgical row disappears with its only stay.
TEST_F(FmppTest, Form58TakesOnlyTheNszCasesAndPlansWhenOnlyTheirBoxIsChecked)
{
    run("report-58", {"--from", "1", "--to", "12", "--nsz-oms", "1"});
    auto b = book("fmpp2017_.xlsx");
    auto& r = b->sheet(3);
    EXPECT_EQ(r.text(11, 1), QStringLiteral("Терапевтические"));
    EXPECT_EQ(r.number(11, 5), 1);
    EXPECT_EQ(r.number(11, 6), 1);
    EXPECT_EQ(r.text(12, 1), QStringLiteral("Всего в рамках территориальной программы ОМС:"));
    auto& d = b->sheet(2);
    EXPECT_EQ(d.text(11, 1), QStringLiteral("Всего в рамках территориальной программы ОМС:"));
    // An НСЗ plan of 7 exists for oncology, but no НСЗ stay was in the day hospital. A plan
    // without facts opens no row and does not enter the total.
    EXPECT_EQ(d.number(11, 3), 0);
}

TEST_F(FmppTest, NoHospitalWithAcceptedReportsIsTold)
{
    auto& c = fx->connection();
    // This changes the shared database. The flag is set back right after the driver returns, ahead
    // of the checks, so that the other tests find accepted reports again.
    c.execute("update REPORTS set SEE2 = 0");
    JobRegistry registry;
    registerStatFormJobs(registry);
    QString o, e;
    QTextStream os(&o), es(&e);
    const QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", "report-52",
                              "--output", dir.file("out"), "--templates", xlsx::sourceTemplateDir(), "--settings",
                              dir.file("vorlask.ini"), "--from", "1", "--to", "3", "--oplat", "1"};
    const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
    c.execute("update REPORTS set SEE2 = 1");
    os.flush();
    es.flush();
    // Having nothing to report is a message and not a failure: the code is 0, whereas a refused
    // choice of boxes gives 2.
    EXPECT_EQ(code, 0) << (o + e).toStdString();
    EXPECT_TRUE((o + e).contains(QStringLiteral("Нет ни одного ЛПУ для отчета"))) << (o + e).toStdString();
    EXPECT_FALSE((o + e).contains(QStringLiteral("Сохранено")));
}

// Given no payment box, the forms take those their window opens with (ОМС, НСЗ (ОМС), НСЗ (ВМП)):
// the same figures as those three given. Boxes that choose no payment kind the form counts (the
// budget alone; report 52's НСЗ (ВМП) alone, which adds no kind to it) are refused before anything
// is opened, as the plan analysis refuses them.
TEST_F(FmppTest, WithoutPaymentBoxesTheWindowsPresetsAreTakenAndNoKindIsRefused)
{
    JobRegistry registry;
    registerStatFormJobs(registry);
    // Unlike run(), this returns the exit code with the text, so refusals can be checked, and
    // takes the output folder, so two runs of one form can be compared.
    const auto drive = [&](const QString& job, const QStringList& inputs, const QString& output) {
        QString o, e;
        QTextStream os(&o), es(&e);
        const int code = RunReportDriver(QStringList{"--database", fx->database().path(), "--year", "2018", "--job", job,
                                                     "--output", output, "--templates", xlsx::sourceTemplateDir(),
                                                     "--settings", dir.file("vorlask.ini"), "--from", "1", "--to", "3"}
                                             + inputs,
                                         registry, dir.path(), os, es, nullptr);
        os.flush();
        es.flush();
        return std::make_pair(code, o + e);
    };
    // Every figure of both sheets, cell by cell.
    const auto figures = [](const QString& path) {
        // Column 1 is left out because it holds captions and names; the figures compared lie in
        // columns 2 to 10.
        QStringList cells;
        auto b = xlsx::Workbook::open(path);
        for (int sheet = 1; sheet <= b->sheetCount(); ++sheet)
            for (int r = 1; r <= b->sheet(sheet).lastRow(); ++r)
                for (int c = 2; c <= 10; ++c)
                    cells << b->sheet(sheet).valueText(r, c);
        return cells;
    };
    for (const auto& [job, file] : {std::pair{"report-52", "T62.xlsx"}, std::pair{"report-58", "fmpp2017_.xlsx"}}) {
        SCOPED_TRACE(job);
        const QString preset = dir.file(QString::fromLatin1(job) + "-preset"), given = dir.file(QString::fromLatin1(job) + "-given");
        const auto [presetCode, presetSaid] = drive(job, {}, preset);
        ASSERT_EQ(presetCode, 0) << presetSaid.toStdString();
        const auto [givenCode, givenSaid] = drive(job, {"--oplat", "1", "--nsz-oms", "1", "--nsz-vmp", "1"}, given);
        ASSERT_EQ(givenCode, 0) << givenSaid.toStdString();
        const QStringList cells = figures(QDir(preset).filePath(file));
        EXPECT_EQ(cells, figures(QDir(given).filePath(file)));
        // Two workbooks without any figures would be equal too. The 13, which is 5 + 3 + 4 + 1,
        // shows that the seeded stays were really counted.
        EXPECT_TRUE(cells.contains(QStringLiteral("13"))) << "the bed-days of the therapeutic profile";
    }
    const struct {
        const char* job;
        QStringList inputs;
    } refused[] = {
        {"report-52", {"--oplat", "2"}},
        {"report-58", {"--oplat", "2", "--nsz-oms", "0"}},
        {"report-52", {"--nsz-vmp", "1"}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.job) + " " + r.inputs.join(' ').toStdString());
        const QString output = dir.file("refused");
        const auto [code, said] = drive(r.job, r.inputs, output);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(said.contains(QStringLiteral("Не выбран ни один вид оплаты"))) << said.toStdString();
        // The missing folder shows that the refusal comes before any output is prepared.
        EXPECT_FALSE(QFileInfo::exists(output));
    }
    // Report 58 takes ВМП for НСЗ (ВМП) alone.
    const auto [vmpCode, vmpSaid] = drive("report-58", {"--nsz-vmp", "1"}, dir.file("vmp"));
    EXPECT_EQ(vmpCode, 0) << vmpSaid.toStdString();
}

// With both rows present, radiology is added to oncology and its own row goes: 1 + 2 = 3 cases,
// and the 4 child bed-days move over. With no oncology row to take them, the radiology row stays,
// so its figures are not lost.
TEST(FmppFold, RadiologyWithoutOncologyKeepsItsRow)
{
    FmppRow onco{2, "Онкологические"}, radio{3, "Радиологии"}, other{1, "Терапевтические"};
    onco.cases = 1;
    radio.cases = 2;
    radio.childKd = 4;
    const auto folded = FoldRadiology({onco, radio, other});
    ASSERT_EQ(folded.size(), 2);
    EXPECT_EQ(folded[0].cases, 3);
    EXPECT_EQ(folded[0].childKd, 4);
    EXPECT_EQ(folded[1].name, QStringLiteral("Терапевтические"));
    const auto alone = FoldRadiology({radio, other});
    ASSERT_EQ(alone.size(), 2);
    EXPECT_EQ(alone[0].name, QStringLiteral("Радиологии"));
}

// The forms write to fixed rows, so the templates must keep their layout. The row of column
// numbers is row 7 in the first and row 10 in the second, and the data start right below it, at
// rows 8 and 11, in empty cells.
TEST(FmppTemplates, HoldTheSheetsAndHeaders)
{
    auto t62 = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("T62.xlt")));
    ASSERT_GE(t62->sheetCount(), 2);
    EXPECT_EQ(t62->sheet(1).number(7, 10), 10);
    EXPECT_TRUE(t62->sheet(2).isEmpty(8, 1));
    auto f = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("fmpp2017_.xlt")));
    ASSERT_GE(f->sheetCount(), 3);
    EXPECT_EQ(f->sheet(2).number(10, 8), 8);
    EXPECT_EQ(f->sheet(3).number(10, 10), 10);
    EXPECT_TRUE(f->sheet(3).isEmpty(11, 1));
}

} // namespace
