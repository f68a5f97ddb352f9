// The summary of accepted reports, month closing, the export to the input workbook, the
// questionnaire year and the mark reset.

#include "ClearUnit.h"
#include "CommonU.h"
#include "FormCloseMonthU.h"
#include "FormSvod.h"
#include "OutputFiles.h"
#include "ReportFixture.h"
#include "uAnket.h"
#include "uInputData.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Drives the windows of this program without showing them: a test fills a fresh report database,
// sets the controls of a form, calls its click handlers directly and reads the grid, the database
// or the saved workbook. SetUp creates the database with two kinds of hospital stay and three
// hospitals, and sets the work year, the template folder and the output folder. Those three
// settings live outside the fixture, so TearDown has to put them back. The tests add reports
// through report() and case stages through the fixture helpers before they call the code under
// test. Where a window may ask or tell something, a scripted dialog object stands in for the user
// and has to be in scope before the click.
class SmallWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = zared::testing::TestDatabase::create(QStringLiteral("report"));
        auto& c = db->connection();
        c.execute(QStringLiteral("insert into stacionar (id, name) values (1, 'Круглосуточный')"));
        c.execute(QStringLiteral("insert into stacionar (id, name) values (2, 'Дневной')"));
        fixture::lpu(c, 1, 1, QStringLiteral("Больница 1"), QStringLiteral("100001"));
        fixture::lpu(c, 32, 32, QStringLiteral("Больница 32"), QStringLiteral("100032"));
        fixture::lpu(c, 55, 55, QStringLiteral("Больница 55"), QStringLiteral("100055"));
        // The same year that report() writes into the reports; the printed heading of the summary
        // is expected to name it.
        WorkYear = 2024;
        TemplateDir = xlsx::sourceTemplateDir();
        SetOutputFolderOverride(out.path());
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the override is gone before the
        // folder it points to.
        SetOutputFolderOverride(QString());
        ResetWorkingState();
    }
    // Adds one report dated the first day of the month in 2024. Both sums are derived from the
    // number, so a grid cell shows which report it came from: report 1 has 100.5 and 100, report 2
    // would give 201 and 200.
    void report(int repn, int lpu, int tip, const char* inogor, int month, bool accepted = true, int oplat = 1)
    {
        fixture::Report r;
        r.repn = repn;
        r.lpu = lpu;
        r.tipStac = tip;
        r.inogor = QString::fromLatin1(inogor);
        r.dateBeg = QDate(2024, month, 1);
        r.accepted = accepted;
        r.oplat = oplat;
        r.sumSf = 100.5 * repn;
        r.sumDbf = 100 * repn;
        fixture::report(db->connection(), r);
    }
    // Reads the first column from row 0, so the grid's own title row is part of the result. A cell
    // without an item comes out as an empty string, the same as a cell with empty text.
    static QStringList column0(const QTableWidget& g)
    {
        QStringList out;
        for (int r = 0; r < g.rowCount(); ++r)
            out << (g.item(r, 0) ? g.item(r, 0)->text() : QString());
        return out;
    }
    std::unique_ptr<zared::testing::TestDatabase> db;
    zared::testing::TempDir out;
};

// Four reports, of which two may show in February: report 3 is not accepted and report 4 is of
// March. Hospital 55 has no other report, so its name must be missing from the grid altogether.
TEST_F(SmallWindowsTest, SummaryOfAllTypesThenOneType)
{
    report(1, 1, 1, "0", 2);
    report(2, 32, 2, "0", 2);
    report(3, 55, 1, "0", 2, false); // not accepted
    report(4, 1, 1, "0", 3);         // March
    TSvodForm form(db->connection());
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    form.BitBtn1Click();
    EXPECT_EQ(script.texts(dialogs::DialogKind::Warning), QStringList{QStringLiteral("Не выбран отчётный месяц")});

    // The month box counts from 0, so index 1 is month 2, the month given to reports 1 to 3.
    form.Monthcb->setCurrentIndex(1); // февраль
    form.setTypeIndex(4);             // все
    form.BitBtn1Click();
    // Both accepted reports have inogor "0" and stand under the local heading. The
    // out-of-territory heading is still written with nothing below it when every type is chosen.
    EXPECT_EQ(column0(*form.SGSvod), (QStringList{QStringLiteral("Наименование"), QStringLiteral("Местное население"),
                                                 QStringLiteral("Больница 1"), QStringLiteral("Больница 32"),
                                                 QStringLiteral("Иногороднее население")}));
    EXPECT_EQ(form.SGSvod->item(2, 1)->text(), QStringLiteral("Круглосуточный"));
    EXPECT_EQ(form.SGSvod->item(2, 2)->text(), QStringLiteral("100.5"));
    EXPECT_EQ(form.SGSvod->item(2, 3)->text(), QStringLiteral("100"));
    EXPECT_EQ(form.SGSvod->item(2, 4)->text(), QStringLiteral("05.03.2024"));
    EXPECT_TRUE(form.BitBtn3->isEnabled()) << "\"все\" without out-of-territory reports still prints";

    // The print: heading, the grid's rows from row 4, borders, the signature two rows below.
    const QString path = form.BitBtn3Click();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/t17.xlsx")));
    auto book = xlsx::Workbook::open(path);
    auto& s = book->sheet(1);
    EXPECT_TRUE(s.text(1, 1).startsWith(
        QStringLiteral("Сводная таблица принятых реестров по всем типам стационаров на состояние базы от ")));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("за февраль месяц 2024 года"));
    // Grid row 1 lands in sheet row 4, so rows shift by three and columns by one: the hospital in
    // grid row 2 is in sheet row 5, and its sum in grid column 2 is in sheet column 3.
    EXPECT_EQ(s.text(4, 1), QStringLiteral("Местное население"));
    EXPECT_EQ(s.text(5, 1), QStringLiteral("Больница 1"));
    // The grid held the text "100.5"; the sheet must hold a number.
    EXPECT_DOUBLE_EQ(s.number(5, 3), 100.5);
    EXPECT_EQ(s.text(7, 1), QStringLiteral("Иногороднее население"));
    // The last printed row is a heading with no figures, and its fifth column must have a border
    // all the same. The signature expected in row 9 is counted from this row 7.
    EXPECT_EQ(s.style(7, 5).borders.bottom.style, xlsx::LineStyle::Thin);
    EXPECT_TRUE(s.text(9, 1).startsWith(QStringLiteral("Начальник отдела ____________ ")));

    // One type with local reports only: the grid shows them, "Печать" stays as it was.
    TSvodForm fresh(db->connection());
    // A new form is needed here, because the first one already has its print button enabled and a
    // narrower summary would not show whether the button was left alone.
    fresh.Monthcb->setCurrentIndex(1);
    // The type choice counts from 0 while the reports store the type from 1, so index 1 finds
    // report 2, which was added with type 2.
    fresh.setTypeIndex(1); // дневной при поликлинике
    fresh.BitBtn1Click();
    EXPECT_EQ(column0(*fresh.SGSvod), (QStringList{QStringLiteral("Наименование"), QStringLiteral("Местное население"),
                                                  QStringLiteral("Больница 32")}));
    EXPECT_FALSE(fresh.BitBtn3->isEnabled());
    EXPECT_FALSE(fresh.SummaryFormed);
}

// No type is set, so the form's initial choice applies, and it has to match type 1 of the report.
// Without local reports the local heading is left out.
TEST_F(SmallWindowsTest, SummaryOfOneTypeWithOutOfTerritoryOnly)
{
    report(1, 1, 1, "1", 2);
    TSvodForm form(db->connection());
    form.Monthcb->setCurrentIndex(1);
    form.BitBtn1Click();
    // The heading takes row 1; the row added for it stays empty at the end.
    EXPECT_EQ(column0(*form.SGSvod), (QStringList{QStringLiteral("Наименование"), QStringLiteral("Иногороднее население"),
                                                 QStringLiteral("Больница 1"), QString()}));
    EXPECT_TRUE(form.BitBtn3->isEnabled());
    // The count takes in the title row and the empty last row: title, heading, hospital, empty row
    // make 4.
    EXPECT_EQ(form.SummaryRowCount, 4);
}

TEST_F(SmallWindowsTest, MonthClosedOnlyAfterYes)
{
    for (int m = 1; m <= 12; ++m)
        db->connection().execute(QStringLiteral("insert into months (id, name, closem) values (:id, :n, 0)"),
                                 {{"id", m}, {"n", MonthName(m).left(8)}});
    TFormCloseMonth form(db->connection());
    // With all twelve months open the box starts at January; index 2 below is therefore March,
    // stored under id 3.
    EXPECT_EQ(form.CBMonth->currentText(), QStringLiteral("январь"));
    form.CBMonth->setCurrentIndex(2);
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    // The list over no rows is null, which turns into an empty string, so an empty result means
    // that no month is closed.
    auto closed = [&] {
        return db->connection().scalar(QStringLiteral("select list(id) from months where closem=1")).toString();
    };
    // The answer has to be queued before the click, since the handler asks its question during the
    // call.
    script.answer(dialogs::Answer::No);
    form.Button1Click();
    EXPECT_EQ(closed(), QString());
    script.answer(dialogs::Answer::Yes);
    form.Button1Click();
    EXPECT_EQ(closed(), QStringLiteral("3"));
    // Both clicks must have asked. Message 1 is the question that was answered with Yes.
    ASSERT_EQ(script.messages().size(), 2);
    EXPECT_EQ(script.messages()[1].caption, QStringLiteral("Подтверждение"));
    EXPECT_EQ(script.messages()[1].text, QStringLiteral("Вы уверены, что хотите закрыть месяц: март?"));
}

// Checks first which row a hospital number leads to, then the figures written there. Hospital 1
// goes to row 5 and hospital 55 to row 36, which the later checks rely on.
TEST_F(SmallWindowsTest, ExportWritesTheMonthsBlockOfListedHospitals)
{
    EXPECT_EQ(InputDataRow(1), 5);
    EXPECT_EQ(InputDataRow(24), 28);
    EXPECT_EQ(InputDataRow(25), 30);
    // The rows do not follow the numbers throughout: 24 and 25 are two rows apart, and 31 stands
    // below 33 and 44.
    EXPECT_EQ(InputDataRow(31), 54);
    EXPECT_EQ(InputDataRow(33), 39);
    EXPECT_EQ(InputDataRow(44), 49);
    EXPECT_EQ(InputDataRow(53), 61);
    EXPECT_EQ(InputDataRow(76), 62);
    // Row 0 means that the hospital has no place in the workbook. Hospital 32 is one of these and
    // is used again in report 3.
    for (int unlisted : {32, 39, 46, 54, 77})
        EXPECT_EQ(InputDataRow(unlisted), 0) << unlisted;

    auto& c = db->connection();
    report(1, 1, 1, "0", 6);
    // The two stages of report 1 are counted differently. Bed days take both, 10 + 3 = 13. The
    // cost takes the first one less its ffoms part, 1000 - 100 = 900, and leaves out the 500 of
    // the stage with oplat 2.
    fixture::stage(c, {.id = 1, .idIll = 1, .repn = 1, .kdoms = 10, .ocncost = QStringLiteral("1000"), .ffoms = 100});
    fixture::stage(c, {.id = 2, .idIll = 2, .repn = 1, .oplat = 2, .kdoms = 3, .ocncost = QStringLiteral("500")});
    report(2, 1, 1, "1", 6);
    fixture::stage(c, {.id = 3, .idIll = 3, .repn = 2, .kdoms = 4, .ocncost = QStringLiteral("400")});
    report(3, 32, 1, "0", 6); // not in the workbook
    fixture::stage(c, {.id = 4, .idIll = 4, .repn = 3, .kdoms = 4, .ocncost = QStringLiteral("400")});
    report(4, 55, 1, "0", 6); // bed days without cost
    fixture::stage(c, {.id = 5, .idIll = 5, .repn = 4, .kdoms = 4, .ocncost = QStringLiteral("0")});
    report(5, 55, 2, "0", 6); // day hospital at a polyclinic
    fixture::stage(c, {.id = 6, .idIll = 6, .repn = 5, .kdoms = 2, .ocncost = QStringLiteral("80")});

    // The fund's workbook, kept as .xlsx.
    xlsx::Workbook fund;
    fund.renameSheet(1, QStringLiteral("СМП"));
    for (const char* name : {"СЗП", "при пол.", "при стац.", "на дому"})
        fund.addSheet(QString::fromUtf8(name));
    // Column 32 is the first of the June block, hidden beforehand to show that the export makes it
    // visible again.
    fund.sheet(QStringLiteral("СМП")).setColumnHidden(32, true);
    const QString fundPath = out.file(QStringLiteral("Ввод данных.xlsx"));
    fund.saveAs(fundPath);

    auto book = xlsx::Workbook::open(fundPath);
    ExportInputData(c, *book, 6, 2024);
    auto& smp = book->sheet(QStringLiteral("СМП"));
    EXPECT_FALSE(smp.columnHidden(32));
    EXPECT_DOUBLE_EQ(smp.number(5, 32), 13);  // AF: local bed days, every payment kind
    EXPECT_DOUBLE_EQ(smp.number(5, 33), 900); // local cost of compulsory insurance, net
    // Report 2, with inogor "1", fills the second pair of columns of the same row, so its 4 days
    // and 400 are not added to the local figures.
    EXPECT_DOUBLE_EQ(smp.number(5, 34), 4);
    EXPECT_DOUBLE_EQ(smp.number(5, 35), 400);
    EXPECT_TRUE(smp.isEmpty(36, 32)) << "a hospital with bed days and no cost is not written";
    // Nothing below hospital 1: neither the unlisted hospital 32 nor hospital 55, whose cost is 0,
    // has left a cell on this sheet.
    EXPECT_EQ(smp.lastRow(), 5);
    auto& pol = book->sheet(QStringLiteral("при пол."));
    EXPECT_DOUBLE_EQ(pol.number(36, 32), 2);
    EXPECT_DOUBLE_EQ(pol.number(36, 33), 80);
    // Row 36 is there because of report 5, so a day hospital's report reaches this sheet as well
    // as the one of its own type.
    EXPECT_EQ(book->sheet(QStringLiteral("СЗП")).lastRow(), 36) << "СЗП: every type but round-the-clock";
}

// The fund keeps "Ввод данных" as an old .xls: the default settings work with it. The filled
// copy is an .xlsx beside it, named to the user; the fund's file is never written, and a
// second export does not replace the first.
TEST_F(SmallWindowsTest, ExportFillsTheFundsXlsAndSavesTheCopyBesideIt)
{
    EXPECT_TRUE(InputDataPath().endsWith(QStringLiteral("Ввод данных.xls")));
    auto& c = db->connection();
    report(1, 1, 1, "0", 6);
    fixture::stage(c, {.id = 1, .idIll = 1, .repn = 1, .kdoms = 10, .ocncost = QStringLiteral("1000")});
    report(5, 55, 2, "0", 6);
    fixture::stage(c, {.id = 6, .idIll = 6, .repn = 5, .kdoms = 2, .ocncost = QStringLiteral("80")});

    // A folder apart from the output folder set in SetUp, so a copy found here was placed by the
    // location of the fund's file.
    zared::testing::TempDir fundDir;
    const QString fund = fundDir.file(QStringLiteral("Ввод данных.xls"));
    ASSERT_TRUE(QFile::copy(zared::sourceDir() + QStringLiteral("/vorlask/core/tests/data/Ввод данных.xls"), fund));
    QFile original(fund);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The bytes are kept for comparison after both exports. The file is closed in between and
    // reopened later, which also puts reading back at its start.
    const QByteArray before = original.readAll();
    original.close();

    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    TfmInputData dlg(db->connection());
    dlg.FundPath = fund;
    // Picks June by the month number stored with the item, not by its position in the box.
    dlg.lcMonth->setCurrentIndex(dlg.lcMonth->findData(6));
    const QString first = dlg.BitBtn1Click();
    EXPECT_EQ(first, fundDir.file(QStringLiteral("Ввод данных.xlsx")));
    ASSERT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).isEmpty()) << script.texts(dialogs::DialogKind::Error).join('\n').toStdString();
    const QStringList info = script.texts(dialogs::DialogKind::Information);
    ASSERT_EQ(info.size(), 1);
    EXPECT_TRUE(info[0].contains(first)) << info[0].toStdString();

    auto copy = xlsx::Workbook::open(first);
    auto& smp = copy->sheet(QStringLiteral("СМП"));
    EXPECT_EQ(smp.text(1, 1), QStringLiteral("Ввод данных: СМП")) << "the fund's own cells are kept";
    EXPECT_EQ(smp.text(5, 1), QStringLiteral("Больница 1"));
    EXPECT_DOUBLE_EQ(smp.number(5, 32), 10);
    EXPECT_DOUBLE_EQ(smp.number(5, 33), 1000);
    auto& pol = copy->sheet(QStringLiteral("при пол."));
    EXPECT_DOUBLE_EQ(pol.number(36, 32), 2);
    EXPECT_DOUBLE_EQ(pol.number(36, 33), 80);

    const QString second = dlg.BitBtn1Click();
    EXPECT_EQ(second, fundDir.file(QStringLiteral("Ввод данных (2).xlsx")));
    // The second copy holds 1000 again, not 2000: the figures of the first export are not added up
    // in it.
    EXPECT_DOUBLE_EQ(xlsx::Workbook::open(first)->sheet(QStringLiteral("СМП")).number(5, 33), 1000);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before) << "the fund's workbook is never written";
    original.close();

    // A workbook that is not there: refused, naming it, nothing saved.
    script.clear();
    dlg.FundPath = fundDir.file(QStringLiteral("нет такой.xls"));
    EXPECT_TRUE(dlg.BitBtn1Click().isEmpty());
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("нет такой.xls"))) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(fundDir.file(QStringLiteral("нет такой.xlsx"))));
}

// The windows' outputs on a machine with no program for workbooks: each one is named to the
// user with its full path, and a second print keeps the first.
TEST_F(SmallWindowsTest, OutputWithoutAnOpenerIsNamedAndNeverOverwritten)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    // Stands in for a machine where opening the file fails. The opener is shared by the whole
    // process, so it is taken out again right after the two calls.
    xlsx::setFileOpener([](const QString&) { return false; });
    xlsx::Workbook book;
    book.sheet(1).setText(1, 1, QStringLiteral("реестр"));
    const QString first = ShowOutputWorkbook(book, QStringLiteral("t33.xls"));
    // The same workbook gets a different text, so the check of the first file would notice if the
    // second save had replaced it.
    book.sheet(1).setText(1, 1, QStringLiteral("второй"));
    const QString second = ShowOutputWorkbook(book, QStringLiteral("t33.xls"));
    xlsx::setFileOpener({});
    EXPECT_EQ(first, out.file(QStringLiteral("t33.xlsx")));
    EXPECT_EQ(second, out.file(QStringLiteral("t33 (2).xlsx")));
    EXPECT_EQ(xlsx::Workbook::open(first)->sheet(1).text(1, 1), QStringLiteral("реестр"));
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              (QStringList{xlsx::savedFileMessage(first), xlsx::savedFileMessage(second)}));
    EXPECT_TRUE(xlsx::savedFileMessage(first).contains(first));
}

// Each of the three reports gets five stages with the marks 40, 30, 20, 10 and 0 in that order, so
// ids 1 to 5 belong to report 1, 6 to 10 to report 2 and 11 to 15 to report 3. Just the first
// group may lose marks.
TEST_F(SmallWindowsTest, MarkResetClearsTheTickedCodesOfAcceptedNonBudgetReports)
{
    auto& c = db->connection();
    report(1, 1, 1, "0", 2);
    report(2, 1, 1, "0", 2, true, 2); // budget
    report(3, 1, 1, "0", 2, false);   // not accepted
    const int marks[] = {40, 30, 20, 10, 0};
    int id = 1;
    for (int repn : {1, 2, 3}) {
        for (int mark : marks) {
            fixture::stage(c, {.id = id, .idIll = id, .repn = repn});
            c.execute(QStringLiteral("update stacion set vasexp=:v where id_ill=:id"), {{"v", mark}, {"id", id}});
            ++id;
        }
    }
    auto cleared = [&] {
        // The inner query sorts the ids so that the joined list can be compared as text.
        return c.scalar(QStringLiteral("select list(id_ill) from (select id_ill from stacion where vasexp is null order by id_ill)")).toString();
    };
    // Three stages have mark 0: ids 5, 10 and 15. One row is written, because reports 2 and 3 are
    // left out.
    EXPECT_EQ(ClearSampleMarks(c, false, false, false, false).written, 1);
    EXPECT_EQ(cleared(), QStringLiteral("5")) << "no box ticked: only marks equal to 0";
    TClearForm form(c);
    form.cbDeath->setChecked(true);
    form.cbRepeated->setChecked(true);
    form.btnOKClick();
    // The two ticked boxes clear marks 40 and 20, ids 1 and 3. Id 5 was cleared by the call
    // before, while ids 2 and 4 keep marks 30 and 10.
    EXPECT_EQ(cleared(), QStringLiteral("1,3,5"));
}

TEST(Questionnaire, YearDialog)
{
    TfmAnket dlg(2016);
    EXPECT_EQ(dlg.edtYear->text(), QStringLiteral("2016"));
    // A year with a letter in it is refused: the field is emptied and the dialog stays
    // unconfirmed.
    dlg.edtYear->setText(QStringLiteral("20a3"));
    dlg.btn1Click();
    EXPECT_TRUE(dlg.edtYear->text().isEmpty());
    EXPECT_FALSE(dlg.AnketConfirmed);
    // The space at the end is accepted and the year is read as 2023. The same dialog is used
    // again, so a refused entry does not block a later good one.
    dlg.edtYear->setText(QStringLiteral("2023 "));
    dlg.btn1Click();
    EXPECT_TRUE(dlg.AnketConfirmed);
    EXPECT_EQ(dlg.AnketYear, 2023);
}

} // namespace
