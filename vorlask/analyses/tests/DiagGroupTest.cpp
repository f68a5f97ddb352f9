// Diagnosis-group morbidity (the window TfmAnDiag and its job "an-diag") on a seeded report
// database, run through the driver and the window; figures read back from the saved workbook.

#include "DriverRun.h"
#include "DiagGroupJob.h"
#include "ReportFixture.h"
#include "uAnDiag.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Checks the diagnosis-group report from its parts up to its window: splitting a group's code
// list, formatting shares, counting stages per hospital through the driver, and the window's own
// choices and messages. The runs share one database seeded for the suite and write t30.xlsx into a
// folder of the test's own, from which the figures are read back. The last window test deletes the
// groups from the shared database, so tests that need groups have to stand before it.
TEST(MkbItems, SplitAsTheGroupListsThemAndRefuseWhatNoCodeHolds)
{
    // A single code gives a pair with an empty upper bound, a range gives both bounds. A refused
    // item is returned as it was written, while the valid items beside it are kept.
    const struct {
        const char* mkb;
        QList<MkbItem> items;
        QStringList refused;
    } cases[] = {
        {"J45", {{"J45", ""}}, {}},
        {"A00-B99", {{"A00", "B99"}}, {}},
        {"I20-I25,I60", {{"I20", "I25"}, {"I60", ""}}, {}},
        {"J45.1,K2", {{"J45.1", ""}, {"K2", ""}}, {}},
        {" J45 , ,I60,", {{"J45", ""}, {"I60", ""}}, {}},          // blanks around, empty items
        {"", {}, {}},
        {"J4 5", {}, {"J4 5"}},
        {"J45%", {}, {"J45%"}},
        {"J4_", {}, {"J4_"}},
        {"A00-", {}, {"A00-"}},
        {"-B99", {}, {"-B99"}},
        {"A00-B99-C10", {}, {"A00-B99-C10"}},
        {"J45') or 1=1 --,K20", {{"K20", ""}}, {"J45') or 1=1 --"}},
        {"Ж45", {}, {"Ж45"}},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that refusals of one case cannot show up in the next.
        QStringList refused;
        EXPECT_EQ(ParseMkbItems(QString::fromUtf8(c.mkb), &refused), c.items) << c.mkb;
        EXPECT_EQ(refused, c.refused) << c.mkb;
    }
}

// Shares are percentages rounded to three significant digits, not to fixed decimals: 2 of 3 gives
// 66.7, 1 of 8100 gives 0.0123, and 12345 of 10 gives 123000. Rounding may carry upwards, as 9995
// of 10000 is 99.95 and becomes 100. A total of zero gives an empty text, a count of zero gives
// "0".
TEST(MkbItems, SharesKeepThreeSignificantDigits)
{
    const struct {
        qint64 count, total;
        const char* text;
    } cases[] = {{1, 8, "12.5"},  {37, 300, "12.3"}, {1, 200, "0.5"},  {3, 3, "100"},  {1, 3, "33.3"},
                 {2, 3, "66.7"},  {1, 8100, "0.0123"}, {0, 5, "0"},    {1, 0, ""},     {999, 1000, "99.9"},
                 {9995, 10000, "100"}, {12345, 10, "123000"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShareOf3Digits(c.count, c.total), QString::fromUtf8(c.text)) << c.count << "/" << c.total;
}

class DiagGroupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fx = ReportFixture::create();
        fx->clear({"LPU", "DIAGNOZ"});
        // Hospital 3 has no full name, so the book has to fall back on NAME. Hospital 4 shares
        // group 1 with the first but has no report, and so is absent from the expected lists.
        fx->rows("LPU", {"ID", "NAME", "FNAME", "LPU_GRPS"},
                 {{1, "ЦРБ", "Центральная районная больница", 1},
                  {2, "Городская", "Городская больница № 2", 2},
                  {3, "Областная", "", 4},
                  {4, "Без отчетов", "Без отчетов", 1}});
        // The fourth group holds no usable code. It still gets its head and two columns in the
        // book, which stay blank.
        fx->rows("DIAGNOZ", {"ID", "NAME", "MKB"},
                 {{1, "Астма", "J45"},
                  {2, "Болезни системы кровообращения", "I20-I25,I60"},
                  {3, "Инфекции", "A00-B99"},
                  {4, "Чужое", "J45%,Z00') or 1=1 --"}});
        fx->report(1, 1, 2018, 1);
        fx->report(2, 2, 2018, 3);
        fx->report(3, 3, 2018, 3);
        fx->report(4, 1, 2018, 4);                    // after the period
        // Lies within the period but is not accepted, so its stage must not count.
        fx->report(5, 2, 2018, 1, 1, 1, false, false); // refused
        const QStringList cols = {"ID", "ID_ILL", "NOM_MTL", "REPN", "OPLAT", "STAC_DIAG"};
        QList<QVariantList> rows;
        int id = 1;
        // Each stage gets a case of its own under the same id. The comma operator appends the row
        // first and raises id afterwards.
        const auto stage = [&](int repn, const char* diag) { rows << QVariantList{id, id, 1, repn, 1, diag}, ++id; };
        // hospital 1: 8 stages
        for (const char* d : {"J45.0", "J45", "I20.1", "I25.9", "I259", "I26.0", "I60.1", "B99.8"})
            stage(1, d);
        // hospital 2: 3 stages
        for (const char* d : {"J45.1", "A00.0", "K20"})
            stage(2, d);
        // hospital 3: 1 stage, no group
        stage(3, "K21");
        // These two stages would show at once if their reports were counted: asthma would become 3
        // of 9 (33.3) in hospital 1 and 2 of 4 (50) in hospital 2.
        stage(4, "J45");
        stage(5, "J45");
        fx->rows("MTL", cols, rows);
    }
    static void TearDownTestSuite() { fx.reset(); }

    int run(const QStringList& inputs, QString* out)
    {
        return RunAnalysisDriver(*fx, dir, QStringLiteral("an-diag"), 2018, inputs, out);
    }
    // The name is the same for every run, so a second run in one test meets the book of the first.
    QString book() const { return QDir(dir.file("out")).filePath("t30.xlsx"); }

    static inline std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir dir;
};

TEST_F(DiagGroupTest, CountsPerHospitalAndGroupWithSharesAndTheTotalRow)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "3", "--groups", "6"}, &out), 0) << out.toStdString();
    // the hostile items are named and reach no query; the group without a valid item is told
    EXPECT_TRUE(out.contains(QStringLiteral("пропущены коды, каких не бывает у диагнозов: J45%, Z00') or 1=1 --")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Группа \"Чужое\" не содержит ни одного кода диагноза")));
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_EQ(s.valueText(1, 4), QStringLiteral("Заболеваемость жителей Велигорской области за январь-март 2018г."));
    // Each group takes two columns, the count and then the share, starting at column 3.
    ExpectRow(s, 3, {"№ п/п", "Наименование ЛПУ", "Астма", "", "Болезни системы кровообращения", "", "Инфекции", "", "Чужое"});
    EXPECT_EQ(s.valueText(4, 3), QStringLiteral("к-во человек"));
    EXPECT_EQ(s.valueText(4, 4), QStringLiteral("% (от всего пролеченных)"));
    // I20-I25 runs up to I259 (I26.0 is out), I60 by prefix; A00-B99 up to B999
    ExpectRow(s, 5, {"1", "Центральная районная больница", "2", "25", "4", "50", "1", "12.5", "", ""});
    // K20 belongs to no group but counts in the total of 3 stages, hence 33.3. A group without
    // stages leaves both cells blank rather than showing 0.
    ExpectRow(s, 6, {"2", "Городская больница № 2", "1", "33.3", "", "", "1", "33.3", "", ""});
    ExpectRow(s, 7, {"3", "Областная", "", "", "", "", "", "", "", ""}); // a hospital without a full name: its name
    ExpectRow(s, 8, {"", "", "", "", "", "", "", "", "", ""});
    // Shares of the total row are taken from the sums, not averaged over hospitals: 3, 4 and 2 of
    // 12 stages. The ungrouped stage of hospital 3 is part of the 12; without it asthma would be
    // 27.3.
    ExpectRow(s, 9, {"", "ИТОГО:", "3", "25", "4", "33.3", "2", "16.7", "", ""});
    EXPECT_TRUE(s.style(9, 2).font.bold);
    // Column 10 is the right edge of the table: two leading columns and two for each of the four
    // groups. The column after it must have no such border.
    EXPECT_EQ(s.style(9, 10).borders.right.style, xlsx::LineStyle::Thin);
    EXPECT_EQ(s.style(3, 1).borders.top.style, xlsx::LineStyle::Thin);
    EXPECT_NE(s.style(9, 11).borders.right.style, xlsx::LineStyle::Thin);
}

TEST_F(DiagGroupTest, MarksAndGroupBoxesChooseTheHospitals)
{
    // Marks and the group box add up: group 1 with mark 3 lists both hospitals. Box 6 takes in all
    // three reporting hospitals, and marking one of them again does not repeat it.
    const struct {
        QStringList inputs;
        QStringList names;
    } cases[] = {
        {{"--groups", "1"}, {"Центральная районная больница"}},
        {{"--groups", "1", "--lpus", "3"}, {"Центральная районная больница", "Областная"}},
        {{"--lpus", "2"}, {"Городская больница № 2"}},
        {{"--groups", "6", "--lpus", "2"}, {"Центральная районная больница", "Городская больница № 2", "Областная"}},
    };
    for (const auto& c : cases) {
        // Without this a run that wrote nothing would pass on the book of the case before.
        QFile::remove(book());
        QString out;
        ASSERT_EQ(run(QStringList{"--from", "1", "--to", "3"} + c.inputs, &out), 0) << out.toStdString();
        auto b = xlsx::Workbook::open(book());
        xlsx::Worksheet& s = b->sheet(1);
        QStringList names;
        // Stops at the blank row that separates the hospitals from the total.
        for (int r = 5; !s.valueText(r, 2).isEmpty(); ++r)
            names << s.valueText(r, 2);
        EXPECT_EQ(names, c.names) << c.inputs.join(' ').toStdString();
        // One row further than the hospitals end, because of the blank row: with one hospital the
        // total is in row 7.
        EXPECT_EQ(s.valueText(5 + int(c.names.size()) + 1, 2), QStringLiteral("ИТОГО:"));
    }
}

TEST_F(DiagGroupTest, OneMonthCountsTheReportsStartingOnItsFirstDay)
{
    QString out;
    ASSERT_EQ(run({"--from", "1", "--to", "1", "--groups", "6"}, &out), 0) << out.toStdString();
    auto b = xlsx::Workbook::open(book());
    xlsx::Worksheet& s = b->sheet(1);
    ExpectRow(s, 5, {"1", "Центральная районная больница", "2", "25"});
    // Only hospital 1 has an accepted January report. The refused one of hospital 2 must not bring
    // it into the list, so the total follows in row 7.
    EXPECT_EQ(s.valueText(7, 2), QStringLiteral("ИТОГО:"));
}

TEST_F(DiagGroupTest, WrongChoicesAnEmptyBookAndNoHospitalAreTold)
{
    // A reversed period, no choice of hospitals at all, and a group number the job does not
    // accept.
    const struct {
        QStringList inputs;
        const char* text;
    } cases[] = {
        {{"--from", "3", "--to", "1", "--groups", "6"}, "хронологической последовательности"},
        {{"--from", "1", "--to", "3"}, "Не выбрано ни одно ЛПУ или тип вывода по принадлежности ЛПУ!"},
        {{"--from", "1", "--to", "3", "--groups", "5"}, "Принадлежность ЛПУ"},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_NE(run(c.inputs, &out), 0);
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.text))) << out.toStdString();
    }
    QString out;
    // A period without reports is no failure: the status is 0 and the text tells the reason.
    ASSERT_EQ(run({"--from", "7", "--to", "8", "--groups", "6"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("нет принятых отчетов выбранных ЛПУ"))) << out.toStdString();
    // The folder belongs to this test, so this covers the refused runs above too.
    EXPECT_FALSE(QFile::exists(book()));
}

// Before the test that empties the book of groups.
TEST_F(DiagGroupTest, TheWindowTellsAFailedRunAsAnError)
{
    // Records the messages the window would show, so the test can read them and no dialog waits
    // for an answer.
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TfmAnDiag::contextFactory = [&] {
        ReportContext ctx = FixtureContext(*fx, dir, 2018);
        // The folder does not exist, so the run fails when it needs the template, after the
        // choices have been accepted.
        ctx.templateDir = dir.file("no-templates");
        return ctx;
    };
    TfmAnDiag w(nullptr, {{1, "ЦРБ"}, {2, "Городская"}, {3, "Областная"}});
    // The index counts from 0, so 2 is March.
    w.ComboBox2->setCurrentIndex(2);
    w.BitBtn1Click();
    // The factory is static and its lambda refers to this test's locals and fixture, so it must
    // not outlive the test. It is cleared before the ASSERT, which may leave the function early.
    TfmAnDiag::contextFactory = nullptr;
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().last().kind, dialogs::DialogKind::Error);
    EXPECT_EQ(script.messages().last().caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(script.messages().last().text.contains(QStringLiteral("t30"))) << script.messages().last().text.toStdString();
    // The window has to be usable again after a failed run.
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(QFile::exists(book()));
}

TEST_F(DiagGroupTest, TheWindowRunsFromItsMarksAndBoxesAndTellsAnEmptyBook)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TfmAnDiag::contextFactory = [&] { return FixtureContext(*fx, dir, 2018); };
    TfmAnDiag w(nullptr, {{1, "ЦРБ"}, {2, "Городская"}, {3, "Областная"}});
    EXPECT_TRUE(w.CheckBox5->isChecked());
    EXPECT_EQ(w.ComboBox1->currentText(), QStringLiteral("январь"));
    EXPECT_EQ(w.ComboBox2->currentText(), QStringLiteral("декабрь"));
    // This was the only choice of hospitals in force; with it off and nothing marked the run must
    // stop with a warning.
    w.CheckBox5->setChecked(false);
    w.BitBtn1Click();
    ASSERT_FALSE(script.messages().isEmpty());
    EXPECT_EQ(script.messages().last().kind, dialogs::DialogKind::Warning);
    EXPECT_EQ(script.messages().last().caption, QStringLiteral("Внимание"));
    // The double click marks the row the grid stands on, so the hospital has to be located first.
    ASSERT_TRUE(w.LocateLpu(2));
    w.RxDBGrid1DblClick();
    EXPECT_EQ(w.Marked, QStringList{"2"});
    w.ComboBox2->setCurrentIndex(2);
    w.BitBtn1Click();
    {
        auto b = xlsx::Workbook::open(book());
        EXPECT_EQ(b->sheet(1).valueText(5, 2), QStringLiteral("Городская больница № 2"));
        EXPECT_EQ(b->sheet(1).valueText(7, 2), QStringLiteral("ИТОГО:"));
    }
    // Clears the marks, which the last part of the test relies on.
    w.N1Click();
    EXPECT_TRUE(w.Marked.isEmpty());

    // Acts on the database shared by the suite and is not undone. A later test of this fixture
    // would find no groups.
    db::Query del(fx->connection(), QStringLiteral("delete from DIAGNOZ"));
    del.exec();
    // No hospital and no group chosen either: the empty book is told first.
    ASSERT_FALSE(w.CheckBox5->isChecked());
    ASSERT_TRUE(w.Marked.isEmpty());
    // Drops the earlier warning and other messages, so the count below covers just the last click.
    script.clear();
    w.BitBtn1Click();
    TfmAnDiag::contextFactory = nullptr;
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().last().kind, dialogs::DialogKind::Error);
    EXPECT_EQ(script.messages().last().caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(script.messages().last().text, DiagBookEmptyText);
}

TEST(DiagGroupTemplate, T30HoldsTheTitleCellAndTheHeadOfTheHospitalColumns)
{
    auto b = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t30.xlt")));
    xlsx::Worksheet& s = b->sheet(1);
    EXPECT_TRUE(s.style(1, 4).font.bold);
    EXPECT_EQ(s.valueText(3, 1), QStringLiteral("№ п/п"));
    EXPECT_EQ(s.valueText(3, 2), QStringLiteral("Наименование ЛПУ"));
    // The head spans rows 3 and 4, which is why hospital rows start at 5 and that row must be
    // empty in the template.
    EXPECT_EQ(s.mergeArea(3, 2).row2, 4);
    EXPECT_TRUE(s.isEmpty(5, 1));
}

} // namespace
