/*
 * Runs the small book pages of a real TRefBooksForm against a test database and checks both what
 * the page shows and what lands in the tables or files. Prepare takes the page number and, for the
 * holiday page, uses the global WorkYear, so a test sets the year first. Message and save boxes
 * are answered and recorded by ScriptedDialogs, while the pages' own modal dialogs are filled in
 * by a zero timer queued before the click that opens them. The fixture's tests share one database,
 * so rows added by one remain for the next unless it removes them; the column-width test needs
 * empty books and creates its own.
 */
#include "SmallBookPages.h"
#include "RefBooksU.h"
#include "FirstColumn.h"

#include "CommonU.h"
#include "VorlaskServices.h"

#include "common/DateEdits.h"
#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

class SmallBookPagesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The released pointer is owned by the static
    // member until TearDownTestSuite deletes it, so connections taken from it stay valid in every
    // test of the fixture.
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        auto& c = db->connection();
        c.execute("insert into LPU (ID, NAME) values (301, 'Больница 301')");
        // Day type 1 is listed as "рабочий день" and type 2 as "выходной день"; the tests below
        // check both captions.
        c.execute("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (1, 301, '2010-03-08', 1)");
        // The two veterans are told apart by their marks: ИВАНОВ has '+' in M_3 and must appear in
        // the March register, СИДОРОВ has it in M_4 and must appear in the April one.
        c.execute("insert into VETERAN (FAMILY, NAME, FATHER, DR, M_3) values ('ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1925-01-01', '+')");
        c.execute("insert into VETERAN (FAMILY, NAME, DR, M_4) values ('СИДОРОВ', 'ПЁТР', '1924-01-01', '+')");
    }
    static void TearDownTestSuite() { delete db; }
    // WorkYear is global and would carry over into the next test. TearDown also runs after a
    // failed ASSERT, so the reset does not depend on how far the test got.
    void TearDown() override { WorkYear = 0; }
    static TestDatabase* db;
};
TestDatabase* SmallBookPagesTest::db = nullptr;

} // namespace

// Prepares the same page twice on one form. The exception of 8 March 2010 must be absent with work
// year 2009 and present with 2010, so the second Prepare has to reload the list rather than keep
// the first result.
TEST_F(SmallBookPagesTest, HolidayExceptionsAreShownFrom2010AndTheButtonSwitchesTheLists)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    WorkYear = 2009;
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    EXPECT_EQ(form.TabSheet16->HOL_EXCEPT.model->rowCount(), 0);
    WorkYear = 2010;
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    ASSERT_EQ(form.TabSheet16->HOL_EXCEPT.model->rowCount(), 1);
    EXPECT_EQ(form.TabSheet16->HOL_EXCEPT.model->rawValue(0, "DAY_TYPENAME").toString().trimmed(), "рабочий день");
    // The caption names the list a click would lead to, not the one on screen: before the click it
    // offers the exceptions, and with the exceptions page (index 1) open it offers the holidays.
    EXPECT_EQ(form.TabSheet16->btHoliday->text(), "Справочник исключений");
    form.TabSheet16->btHolidayClick();
    EXPECT_EQ(form.TabSheet16->pcHoliday->currentIndex(), 1);
    EXPECT_EQ(form.TabSheet16->btHoliday->text(), "Справочник праздников");
}

TEST_F(SmallBookPagesTest, VeteranRegisterFollowsTheDateAndTheSearchSaysWhenNothingIsFound)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(24, QString(), QDate(), 0));
    TVeteransPage* page = form.TabSheet27;
    page->Open(QDate(2010, 4, 20));
    // Opening with 20 April 2010 puts the date box on 1 March, so the first list is the March
    // register and holds ИВАНОВ alone.
    EXPECT_EQ(page->deActVet->date(), QDate(2010, 3, 1));
    ASSERT_EQ(page->ReestrVOV.model->rowCount(), 1);
    EXPECT_EQ(page->ReestrVOV.model->rawValue(0, "FAMILY").toString(), "ИВАНОВ");
    // Changing the date is enough to reload the list; no button is pressed.
    page->deActVet->setDate(QDate(2011, 1, 1)); // outside 2010: the April register
    ASSERT_EQ(page->ReestrVOV.model->rowCount(), 1);
    EXPECT_EQ(page->ReestrVOV.model->rawValue(0, "FAMILY").toString(), "СИДОРОВ");

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // ИВАНОВ is in the table but not in the April register now open, so the search must miss him:
    // it looks through the listed rows, not the whole table.
    page->vovFam->setText("иванов");
    page->SpeedButton19Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information), QStringList{"Не найдено"});
    // Typed in small letters, the name still matches the stored СИДОРОВ. A hit selects the row and
    // says nothing, so the message count stays at the one from the failed search.
    page->vovFam->setText("сидоров");
    page->SpeedButton19Click();
    EXPECT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(page->ReestrVOV.view->currentIndex().row(), 0);

    // A load date out of range is refused before any file is asked for.
    page->periodAnswer = [](bool, QDate& date, bool&) {
        // Answers the page's question about the period: it fills in the date and returns true as
        // if the user had accepted. 2 May is one day past the upper limit of 01.05.2010 named in
        // the refusal.
        date = QDate(2010, 5, 2);
        return true;
    };
    page->BitBtn5Click();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              "Дата начала действия спраовчника должна лежать между 01.01.2010 и 01.05.2010");
}

// Page 26 hides the hospital panel and page 23 must bring it back on the same form. The button for
// the diagnosis-group analysis follows whether an implementation is installed at the time of
// Prepare.
TEST_F(SmallBookPagesTest, KsgExtrasHideTheHospitalAndDiagnosisAnalysisWaitsForItsWindow)
{
    TRefBooksForm form(db->connection(), [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(26, QString(), QDate(), 0));
    // isHidden is asked instead of isVisible because the form itself is never shown here, and a
    // child of an unshown window reports itself as not visible in either case.
    EXPECT_TRUE(form.Panel1->isHidden());
    ASSERT_TRUE(form.Prepare(23, QString(), QDate(), 0));
    EXPECT_FALSE(form.Panel1->isHidden());
    EXPECT_FALSE(form.TabSheet24->BitBtn2->isEnabled()) << "no diagnosis-group analysis installed";

    struct Analysis : IDiagGroupAnalysis {
        int shown = 0;
        void ShowModal() override { ++shown; }
    };
    auto analysis = std::make_unique<Analysis>();
    // Ownership moves away in the next step, so the plain pointer is kept to read the counter. It
    // is used before the analysis is uninstalled.
    Analysis* raw = analysis.get();
    installDiagGroupAnalysis(std::move(analysis));
    // The page is prepared again so that the button's state is worked out anew after the
    // installation.
    ASSERT_TRUE(form.Prepare(23, QString(), QDate(), 0));
    EXPECT_TRUE(form.TabSheet24->BitBtn2->isEnabled());
    form.TabSheet24->BitBtn2Click();
    EXPECT_EQ(raw->shown, 1);
    // The installation is global, so it is withdrawn here; another test would otherwise find the
    // button enabled.
    installDiagGroupAnalysis(nullptr);
}

TEST_F(SmallBookPagesTest, AHolidayIsStoredAsTypedOrRefusedByTheFieldsName)
{
    auto& c = db->connection();
    WorkYear = 2018;
    TRefBooksForm form(c, [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    // name40 sits exactly on the 40-character limit and must be stored whole. longName has 53
    // characters, and that number must appear in the refusal.
    const QString name40(40, u'ж'), longName = QStringLiteral("День работника скорой медицинской помощи и санавиации");
    ASSERT_GT(longName.size(), 40);
    struct Case {
        const char* date;
        QString name;
        const char* stored; // the row as stored, or empty when refused
        QString refusal;
    };
    // The accepted rows cover both ways of typing a date: "08032018" without separators gives
    // 2018-03-08, and "9.5.2018" without leading zeros gives 2018-05-09. The refused ones are an
    // impossible date, an empty date and a name that is too long. The second row's stored text
    // ends after the date because its name is added in the comparison.
    const Case cases[] = {
        {"08032018", QStringLiteral("Международный женский день"), "2018-03-08 Международный женский день", {}},
        {"9.5.2018", name40, "2018-05-09 ", {}},
        {"32.13.2018", QStringLiteral("Нет такого дня"), "",
         QStringLiteral("В поле \"Дата\" введено \"32.13.2018\": такого дня нет в календаре")},
        {"", QStringLiteral("Без даты"), "", QStringLiteral("Укажите дату праздника")},
        {"12.06.2018", longName, "",
         QStringLiteral("Значение \"%1\" не помещается в поле \"Название праздника\": можно не больше 40 символов, а в значении %2")
             .arg(longName)
             .arg(longName.size())},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.date);
        // Clears what an earlier case stored, so the query after the click sees the result of this
        // case alone.
        c.execute("delete from HOLIDAY where HOLIDAY >= '2018-01-01'");
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // The click further down does not return while the modal dialog is open, so the typing has
        // to be queued first and runs inside the dialog's own event loop. Capturing locals by
        // reference works because they outlive that click. An ASSERT in here leaves the lambda,
        // not the test.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto* day = d->findChild<DateBox*>("HOLIDAY");
            auto* name = d->findChild<QLineEdit*>("HOLINAME");
            ASSERT_TRUE(day && name);
            day->setFocus();
            typeKeys(day, QString::fromUtf8(k.date));
            // Leaves the date field with Tab as a user would, so the date box loses the focus
            // before the name is typed.
            QTest::keyClick(day, Qt::Key_Tab);
            typeKeys(name, k.name);
            QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            // Without Cancel a refused dialog would stay open and the click that opened it would
            // never return.
            if (d->isVisible()) // refused: the dialog stays with what was typed
                QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        QTest::mouseClick(form.TabSheet16->findChild<QPushButton*>("addHoliday"), Qt::LeftButton);
        // In SQL a null operand makes the whole concatenation null, so coalesce keeps the date
        // readable even for a row without a name.
        const QStringList rows = FirstColumn(c, "select HOLIDAY || ' ' || coalesce(HOLINAME, '') from HOLIDAY where HOLIDAY >= '2018-01-01'");
        if (k.refusal.isEmpty()) {
            EXPECT_EQ(rows, QStringList{QString::fromUtf8(k.stored) + (k.name == name40 ? name40 : QString())});
            EXPECT_TRUE(dlg.messages().isEmpty()) << dlg.texts(DialogKind::Error).join('|').toStdString();
        } else {
            EXPECT_TRUE(rows.isEmpty()) << "nothing stored, nothing cut";
            // The refusal may come as an error or as an information box; what counts is that there
            // is exactly one, with this exact text.
            QStringList told = dlg.texts(DialogKind::Error) + dlg.texts(DialogKind::Information);
            EXPECT_EQ(told, QStringList{k.refusal});
        }
    }
}

TEST_F(SmallBookPagesTest, AnExceptionIsChangedInItsDialogAndBothBooksUnloadToTheFileTheUserNames)
{
    auto& c = db->connection();
    c.execute("insert into LPU (ID, NAME) values (302, 'Больница 302')");
    c.execute("insert into HOLIDAY_EXCEPT (ID, LPU_CODE, EXCEPT_DAY, DAY_TYPE) values (2, 302, '2011-01-10', 1)");
    c.execute("insert into HOLIDAY (ID, HOLIDAY, HOLINAME) values (next value for GEN_HOLIDAY_ID, '2011-01-07', 'Рождество')");
    c.execute("insert into SPR_LEKAR_TRN (ID, NAME_RUS) values (7, 'Аспирин')");
    WorkYear = 2011;
    TRefBooksForm form(c, [] { return ChosenHospital{301, QStringLiteral("Больница 301")}; });
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    THolidaysPage* page = form.TabSheet16;
    QTest::mouseClick(page->btHoliday, Qt::LeftButton);
    PageGrid& grid = page->HOL_EXCEPT;
    // Finds the row by its ID, so the test does not depend on the list's order or on what else is
    // in it.
    int row = -1;
    for (int i = 0; i < grid.model->rowCount(); ++i)
        if (grid.model->rawValue(i, "ID").toInt() == 2)
            row = i;
    ASSERT_GE(row, 0);
    // The edit dialog works on the current row, so the selection must be in place before the
    // button is clicked.
    grid.view->setCurrentIndex(grid.model->index(row, 0));

    // The dialog opens on the row as it stands; the user moves it to another day, a day off.
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* lpu = dlg->findChild<QComboBox*>("lpu");
        auto* day = dlg->findChild<DateBox*>("day");
        auto* type = dlg->findChild<QComboBox*>("type");
        ASSERT_TRUE(lpu && day && type);
        // Taken before anything is changed, and compared after the dialog has closed, to prove
        // that it opened with the values of row 2.
        shown << lpu->currentText() << day->date().toString("dd.MM.yyyy") << type->currentText();
        day->setFocus();
        // Selecting everything makes the typed digits replace the date already shown, 10.01.2011.
        day->selectAll();
        typeKeys(day, "11012011");
        type->setCurrentIndex(type->findText("выходной день"));
        QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(page->findChild<QPushButton*>("editException"), Qt::LeftButton);
    EXPECT_EQ(shown, (QStringList{"Больница 302", "10.01.2011", "рабочий день"}));
    // The same ID now carries 11 January and type 2, while hospital 302 is untouched: the dialog
    // updated the row rather than adding another.
    EXPECT_EQ(FirstColumn(c, "select LPU_CODE || ' ' || EXCEPT_DAY || ' ' || DAY_TYPE from HOLIDAY_EXCEPT where ID = 2"),
              QStringList{"302 2011-01-11 2"});
    bool listed = false;
    for (int i = 0; i < grid.model->rowCount(); ++i)
        listed |= grid.model->rawValue(i, "ID").toInt() == 2
            && grid.model->rawValue(i, "DAY_TYPENAME").toString().trimmed() == "выходной день";
    EXPECT_TRUE(listed) << "the list shows the change";

    // Both unloads write to the file named in the save dialog, under that name.
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The answer is queued before the click because the save dialog is asked for during it. The
    // name differs from the suggested holiday.dbf, which lets the test tell the chosen name from
    // the default one.
    dlg.saveAnswer(dir.file("праздники 2011.dbf"));
    QTest::mouseClick(page->SpeedButton13, Qt::LeftButton);
    ASSERT_EQ(dlg.messages(DialogKind::SaveFile).size(), 1);
    EXPECT_EQ(dlg.messages(DialogKind::SaveFile)[0].text, "holiday.dbf");
    EXPECT_TRUE(dlg.messages(DialogKind::ChooseFolder).isEmpty());
    {
        const auto t = dbf::DbfTable::open(dir.file("праздники 2011.dbf"));
        QStringList written;
        for (int r = 0; r < t.recordCount(); ++r)
            written << t.record(r).toDate("HOLIDAY").toString("yyyy-MM-dd") + ' ' + t.record(r).text("HOLINAME");
        // The unload takes the whole table, not just work year 2011, so its record count is
        // compared with an unfiltered count.
        EXPECT_EQ(written.size(), FirstColumn(c, "select count(*) from HOLIDAY").value(0).toInt());
        EXPECT_TRUE(written.contains("2011-01-07 Рождество")) << written.join("|").toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("holiday.dbf")));

    ASSERT_TRUE(form.Prepare(28, QString(), QDate(), 0));
    dlg.saveAnswer(dir.file("лекарства.dbf"));
    QTest::mouseClick(form.tab_drugs->btn2, Qt::LeftButton);
    EXPECT_EQ(dlg.messages(DialogKind::SaveFile).last().text, "drugs.dbf");
    {
        // Every trade name of the book, the one added here among them.
        const auto t = dbf::DbfTable::open(dir.file("лекарства.dbf"));
        QStringList written;
        // A DBF record marked as deleted stays in the file, so it is skipped before the comparison
        // with the book.
        for (int r = 0; r < t.recordCount(); ++r)
            if (!t.isDeleted(r))
                written << t.record(r).text("NAME_RUS");
        QStringList book = FirstColumn(c, "select NAME_RUS from SPR_LEKAR_TRN");
        // Both lists are sorted because the order of the unload is not what is tested; missing,
        // extra and repeated names still make them differ.
        written.sort();
        book.sort();
        EXPECT_EQ(written, book);
        EXPECT_TRUE(written.contains("Аспирин")) << written.join("|").toStdString();
    }
    // Cancelled: nothing is written.
    dlg.saveAnswer(QString());
    QTest::mouseClick(form.tab_drugs->btn2, Qt::LeftButton);
    // The two files are the holiday and drug unloads made above; an empty answer, which stands for
    // Cancel, must not add a third.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    // The database outlives this test, so the exception added for it is taken out again.
    c.execute("delete from HOLIDAY_EXCEPT where ID = 2");
}

// A book page that opened empty shows the rows added later whole: the calendar exceptions
// after an exception is added in its dialog, the KSG extras after their file is loaded, a cost
// with its two decimals. Regression: the columns stayed as wide as their titles ("08…").
TEST(SmallBookGrids, ColumnsWidenToTheValuesOfRowsAddedAfterTheyOpenedEmpty)
{
    // Both books must be empty when their pages open, and the fixture's shared database already
    // holds an exception, so this test gets a database of its own.
    const std::unique_ptr<TestDatabase> fresh = TestDatabase::create(QStringLiteral("report"), true);
    auto& c = fresh->connection();
    ASSERT_EQ(FirstColumn(c, "select count(*) from HOLIDAY_EXCEPT"), QStringList{"0"});
    ASSERT_EQ(FirstColumn(c, "select count(*) from KSG_COST_2"), QStringList{"0"});
    c.execute("insert into LPU (ID, NAME) values (311, 'Городская клиническая больница 311')");
    // Returns the titles of the columns that are narrower than their widest cell, so an empty list
    // means everything fits and a failure names the columns that are cut.
    const auto valuesFit = [](QTableView* view) {
        // sizeHintForColumn is protected in QTableView but public in its base class. Calling it
        // through the base pointer still reaches the table's own calculation.
        const QAbstractItemView* cells = view;
        QStringList cut;
        for (int col = 0; col < view->model()->columnCount(); ++col)
            if (view->columnWidth(col) < cells->sizeHintForColumn(col))
                cut << view->model()->headerData(col, Qt::Horizontal).toString();
        return cut;
    };
    WorkYear = 2018;
    TRefBooksForm form(c, [] { return ChosenHospital{311, QStringLiteral("Городская клиническая больница 311")}; });
    form.show();
    ASSERT_TRUE(form.Prepare(15, QString(), QDate(), 0));
    THolidaysPage* page = form.TabSheet16;
    QTest::mouseClick(page->btHoliday, Qt::LeftButton);
    ASSERT_EQ(page->HOL_EXCEPT.model->rowCount(), 0);
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* lpu = dlg->findChild<QComboBox*>("lpu");
        auto* day = dlg->findChild<DateBox*>("day");
        auto* type = dlg->findChild<QComboBox*>("type");
        ASSERT_TRUE(lpu && day && type);
        // Picks the hospital by the ID kept as the item's data, whatever caption the box shows.
        lpu->setCurrentIndex(lpu->findData(311));
        day->setFocus();
        day->selectAll();
        typeKeys(day, "08032018");
        type->setCurrentIndex(type->findText("выходной день"));
        QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(page->findChild<QPushButton*>("addException"), Qt::LeftButton);
    // Exactly one row has arrived in a grid that was opened with none, so the widths measured next
    // cannot come from values present at opening.
    ASSERT_EQ(page->HOL_EXCEPT.model->rowCount(), 1);
    EXPECT_EQ(page->HOL_EXCEPT.model->index(0, 1).data().toString(), "08.03.2018");
    EXPECT_EQ(valuesFit(page->HOL_EXCEPT.view), QStringList());

    TempDir dir;
    {
        auto t = dbf::DbfTable::create(dir.file("dopksg.dbf"),
                                       {dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::numeric("KOD_MESS", 10),
                                        dbf::FieldDef::character("STAC_DIAGS", 20), dbf::FieldDef::numeric("COST", 15, 2),
                                        dbf::FieldDef::date("START_DATE"), dbf::FieldDef::date("END_DATE")});
        // Each value is long enough to outgrow a column sized to its title. END_DATE is left
        // unset, so the load also has to accept a row without an end date. The enclosing block
        // closes the file before the page reads it.
        t.append({{"ID", 100031}, {"KOD_MESS", 3001234}, {"STAC_DIAGS", "st36.001.15"}, {"COST", 1234567.5},
                  {"START_DATE", QDate(2018, 1, 1)}});
    }
    ASSERT_TRUE(form.Prepare(26, QString(), QDate(), 0));
    TKsgExtraPage* ksg = form.TabSheet29;
    ASSERT_EQ(ksg->tDOPKSG.model->rowCount(), 0);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The path is passed in directly, so no file has to be chosen in a dialog.
    ksg->BitBtn11Click(dir.file("dopksg.dbf"));
    ASSERT_EQ(ksg->tDOPKSG.model->rowCount(), 1);
    // 1234567.5 must be shown as "1234567.50": the second decimal is part of the text whose width
    // is checked next.
    EXPECT_EQ(ksg->tDOPKSG.model->index(0, 3).data().toString(), "1234567.50");
    EXPECT_EQ(valuesFit(ksg->tDOPKSG.view), QStringList());
    form.hide();
    // This test stands outside the fixture, whose TearDown would reset the global year, so it does
    // so itself.
    WorkYear = 0;
}
