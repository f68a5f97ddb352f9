// Structure and volumes of in-patient care by hospital (ОМС6) through the driver.

#include "AnalysisJobs.h"
#include "HospitalStructureJob.h"
#include "MainAnalizFormU.h"
#include "CommonU.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// All tests of the suite read one database, filled once and left unchanged by them, so a new row
// here can move the expected figures of several tests. Each test gets its own output folder.
// Hospital 5 has stays but no plan, which brings out the rows without beds.
class HospitalStructureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "PROFIL", "PLANINDEX", "PLAN2MONTH"});
        fx->rows("LPU", {"ID", "NAME", "LPU_GRPS"}, {{1, "ЦРБ Заречная", 1}, {2, "Больница 2", 2}, {5, "Ведомственная", 5}});
        fx->rows("PROFIL", {"TIP_PROF", "NAME"}, {{1, "Терапия"}, {2, "Хирургия"}});
        // Two plan rows of one hospital and profile that differ in NSZ are added together: 10 + 2
        // gives the 12 beds expected for Терапия of hospital 1. Хирургия has no plan row, so its
        // bed columns stay blank.
        fx->rows("PLANINDEX", {"ID", "LPU", "OPLAT", "TS", "PROFILE", "NSZ", "YEARMIDBED", "YEARWORKBED", "LONGTIMEILL"},
                 {{1, 1, 1, 1, 1, 0, 10, 340, 9.5}, {2, 1, 1, 1, 1, 1, 2, 340, 9.5}, {3, 2, 1, 1, 1, 0, 5, 330, 8}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 2);
        fx->report(3, 5, 2018, 3);
        // Two stages of one stay. Both end up in Терапия and count separately there, as 2 cases
        // with 10 + 14 = 24 days.
        fx->stay(10, 1, {{1, 10, 0}, {2, 14, 0}});
        fx->stay(11, 1, {{1, 6, 0}});
        fx->stay(12, 1, {{1, 100, 0}}); // a ВМП stage inside the ОМС report
        fx->stay(20, 2, {{1, 12, 0}});
        fx->stay(50, 3, {{1, 3, 0}});
        auto& c = fx->connection();
        // PR_OMS decides the profile row a stage is counted in. The update of the whole table has
        // to come first: run after the next one, it would put case 11 back into Терапия.
        c.execute("update MTL set PR_OMS = 1");
        c.execute("update MTL set PR_OMS = 2 where ID_ILL = 11");
        c.execute("update MTL set OPLAT = 6 where ID_ILL = 12");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // Runs page-15 from January to month `to` and returns columns A to J of sheet 1, one string
    // per row with cells joined by "|". The list is zero-based, so rows[3] is sheet row 4. A run
    // that saves no file gives an empty list, which is why callers check the size before indexing.
    QStringList runPage(const QStringList& inputs, const QString& to = "3")
    {
        JobRegistry registry;
        registerAnalysisJobs(registry);
        // A new folder for each run, so that the first file found below is the one this run saved.
        const QString output = dir.file(QStringLiteral("out%1").arg(++runs));
        const QStringList args = {"--database", fx->database().path(), "--year", "2018", "--job", "page-15",
                                  "--output", output, "--templates", xlsx::sourceTemplateDir(), "--settings",
                                  dir.file("vorlask.ini"), "--from", "1", "--to", to, "--ts", "1", "--residence", "0"};
        QString o, e;
        QTextStream out(&o), err(&e);
        EXPECT_EQ(RunReportDriver(args + inputs, registry, dir.path(), out, err), 0) << e.toStdString();
        const QStringList files = QDir(output).entryList(QDir::Files);
        if (files.isEmpty())
            return {};
        auto book = xlsx::Workbook::open(QDir(output).filePath(files.first()));
        xlsx::Worksheet& s = book->sheet(1);
        QStringList rows;
        for (int r = 1; r <= s.lastRow(); ++r) {
            QStringList cells;
            for (int c = 1; c <= 10; ++c)
                cells << s.text(r, c);
            rows << cells.join(u'|');
        }
        return rows;
    }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
    int runs = 0;
};

// Терапия over three months: norm 340 × 3 / 12 = 85.00 days per bed, actual 24 / 12 = 2.00, mean
// stay 24 / 2 = 12.00, turnover 2 / 12 = 0.17. ВСЕГО takes in the stage of Хирургия though it has
// no beds: 30 days / 12 beds = 2.50, 30 / 3 = 10.00, 3 / 12 = 0.25. The norms are not totalled.
const QStringList kHospital1 = {
    "1|ЦРБ Заречная||||||||",
    "|Терапия|12|2|24|85.00|2.00|9.50|12.00|0.17",
    "|Хирургия||1|6||||6.00|",
    "|ВСЕГО|12|3|30||2.50||10.00|0.25",
    "|||||||||",
};

TEST_F(HospitalStructureTest, MarkedAndGroupSectionsWithNormsOfThePeriod)
{
    const QStringList rows = runPage({"--oplat", "1", "--lpus", "1", "--groups", "1,6"});
    ASSERT_GE(rows.size(), 27);
    EXPECT_EQ(rows[2].section(u'|', 1, 1), QStringLiteral("Наименование"));
    // the marked hospital, then again in its group's section and in the whole region's
    EXPECT_EQ(rows.mid(3, 5), kHospital1);
    EXPECT_TRUE(rows[8].startsWith(QStringLiteral("|ЦРБ, январь - март, 2018, по состоянию базы на ")))
        << rows[8].toStdString();
    EXPECT_EQ(rows.mid(9, 5), kHospital1);
    EXPECT_TRUE(rows[14].startsWith(QStringLiteral("|Вся область, январь - март, 2018"))) << rows[14].toStdString();
    EXPECT_EQ(rows.mid(15, 5), kHospital1);
    // The numbering runs on within the section and starts again at 1 in the next. Without planned
    // beds hospital 5 shows only cases, days and mean stay, the rest blank and not zero. Taking
    // everything from row 20 also proves that nothing follows the last hospital.
    EXPECT_EQ(rows.mid(20).join(u'\n').toStdString(), QStringList({
        "2|Больница 2||||||||",
        "|Терапия|5|1|12|82.50|2.40|8.00|12.00|0.20",
        "|ВСЕГО|5|1|12||2.40||12.00|0.20",
        "|||||||||",
        "3|Ведомственная||||||||",
        "|Терапия||1|3||||3.00|",
        "|ВСЕГО||1|3||||3.00|",
        "|||||||||",
    }).join(u'\n').toStdString());
}

TEST_F(HospitalStructureTest, PaymentKindsOfTheStagesAndThePeriodLine)
{
    // ВМП added: the ВМП stage of the ОМС report counts; no group box: the period in row 2
    const QStringList rows = runPage({"--oplat", "1,6", "--lpus", "1"}, "1");
    ASSERT_GE(rows.size(), 5);
    EXPECT_EQ(rows[1].section(u'|', 0, 0), QStringLiteral("за январь - январь 2018г."));
    // The stage of 100 days joins the 24: 124 / 12 = 10.33 days per bed and 124 / 3 = 41.33 per
    // case. The norm shrinks to one month, 340 / 12 = 28.33.
    EXPECT_EQ(rows[4], "|Терапия|12|3|124|28.33|10.33|9.50|41.33|0.25");
}

TEST_F(HospitalStructureTest, RunsFromTheAnalysisWindowIntoItsGrid)
{
    // The window works from process-wide variables, so they are reset before the test and again at
    // its end, to keep other tests from seeing these values.
    ResetWorkingState();
    WorkYear = 2018;
    CurOplat = 1;
    TipStac = 1;
    TMainAnalizForm w(nullptr, {{1, "ЦРБ Заречная"}, {2, "Больница 2"}, {5, "Ведомственная"}});
    w.FormActivate();
    registerAnalysisJobs(reportJobs()); // as the program does at start
    // The factory is static and its lambda refers to this test's fixture, so it is cleared right
    // after the calculation and must not outlive the test.
    TMainAnalizForm::contextFactory = [&] {
        ReportContext ctx;
        ctx.workYear = 2018;
        ctx.report = &fx->connection();
        ctx.templateDir = xlsx::sourceTemplateDir();
        ctx.outputFolder = dir.file("window");
        return ctx;
    };
    // The tab index is one less than the index of the page's grid, Grid[15] below. The month lists
    // are zero-based too: 0 to 2 is January to March.
    w.PCAnaliz->setCurrentIndex(14); // ОМС6
    w.DBLCBFrom->setCurrentIndex(0);
    w.DBLCBTo->setCurrentIndex(2);
    w.CB2->setChecked(true);
    w.SpeedButtonCalcClick();
    TMainAnalizForm::contextFactory = nullptr;
    const TextGrid& g = w.Grid[15];
    EXPECT_TRUE(g.Cells(1, 2).startsWith(QStringLiteral("г.Велигор, январь - март, 2018"))) << g.Cells(1, 2).toStdString();
    EXPECT_EQ(g.Cells(0, 3), QStringLiteral("1"));
    EXPECT_EQ(g.Cells(1, 3), QStringLiteral("Больница 2"));
    // Cells takes the column first, both indexes from zero. Column 5 is the sheet's F, the
    // occupancy norm: 330 × 3 / 12 = 82.50.
    EXPECT_EQ(g.Cells(5, 4), QStringLiteral("82.50"));
    EXPECT_EQ(g.Cells(1, 5), QStringLiteral("ВСЕГО"));
    EXPECT_TRUE(w.MemoRezCalc->toPlainText().contains(QStringLiteral("расчет всех ЛПУ закончен")))
        << w.MemoRezCalc->toPlainText().toStdString();
    EXPECT_EQ(QDir(dir.file("window")).entryList(QDir::Files), QStringList{"t20.xlsx"});
    ResetWorkingState();
}

// The yearly norm in days becomes hundredths of a day for the period: 335 × 100 × 2 / 12 =
// 5583.33, kept as 5583. A yearly norm of zero gives zero.
TEST(HospitalStructure, OccupancyNormOfThePeriod)
{
    const struct {
        qint64 yearly;
        int months;
        qint64 cents;
    } cases[] = {{340, 3, 8500}, {340, 1, 2833}, {340, 12, 34000}, {330, 1, 2750}, {335, 2, 5583}, {0, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OccupancyNormCents(c.yearly, c.months), c.cents) << c.yearly << " " << c.months;
}

// Pins the template's layout by position: rows 4, 5 and 6 carry the styles of the hospital's name,
// a profile and ВСЕГО. Moving a row in t20 calls for changing the addresses here as well.
TEST(Templates, T20HoldsWhatTheHospitalStructureAddresses)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t20.xlt")));
    xlsx::Worksheet& s = book->sheet(1);
    EXPECT_FALSE(s.valueText(1, 1).isEmpty());
    EXPECT_EQ(s.valueText(3, 6), QStringLiteral("Норма занятости койки")); // header A3:J3
    EXPECT_TRUE(s.style(4, 2).font.bold);                                  // name row A4:J4
    EXPECT_EQ(s.style(5, 6).numberFormat, QStringLiteral("0.00"));         // profile row A5:J5
    EXPECT_TRUE(s.style(6, 2).font.bold);                                  // ВСЕГО row A6:J6
    EXPECT_EQ(s.style(6, 10).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_LT(s.lastRow(), 10);
}

} // namespace
