/*
 * Drives the reference-books window against a test database: a test sets the chosen hospital and
 * the global settings, calls Prepare with a kind, then checks the visible pages, the grids' rows,
 * the dialogs or what was stored. The form is new for each test, but the database is created once
 * for the suite, so rows a test inserts or changes are there for the tests after it unless it
 * removes them. Prepare reads the settings afresh, so a change of hospital, type of stay or
 * payment kind takes effect at the next call. File, folder and message dialogs are answered by
 * scripted ones.
 */
#include "RefBooksU.h"
#include "BedFundPage.h"
#include "MesPages.h"
#include "PlanPages.h"
#include "SmallBookPages.h"

#include "CommonU.h"
#include "RecordForm.h"
#include "WxDBaseU.h"
#include "RefBookKinds.h"
#include "LpuExport.h"

#include "common/WindowPlacement.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QHeaderView>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QDir>
#include "common/DateEdits.h"
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;

namespace {

// Owns a fresh form per test and shares one database among them. TearDown puts back only TipStac
// and LicenseEditor; a test that changes CurOplat, WorkYear, ServerOK or WxDBase has to restore
// them itself, or the next test starts with them.
class RefBooksFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Released from its owner because it has to outlive the single fixture objects;
        // TearDownTestSuite deletes it.
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        auto& c = db->connection();
        c.execute("insert into LPU (ID, NAME) values (101, 'Больница 101')");
        c.execute("insert into LPU (ID, NAME) values (102, 'Больница 102')");
        // Each tuple is hospital, type of stay, profile. Hospital 101 thus has profiles 5 and 6
        // under type 1 and 7 under type 2, and hospital 102 has 8 under type 1; the licence tests
        // expect exactly these lists, so a row added here changes their answers.
        for (auto [lpu, ts, prof] : {std::tuple{101, 1, 5}, std::tuple{101, 1, 6}, std::tuple{101, 2, 7}, std::tuple{102, 1, 8}})
            c.execute("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE) values (next value for GEN_PASS_LPU_ID, "
                      ":l, :t, :p)",
                      {{"l", lpu}, {"t", ts}, {"p", prof}});
        c.execute("insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE) values (next value for GEN_PASS_POL_ID, 101, '012')");
        c.execute("insert into BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) values (next value for GEN_BRANCH_ID, 3, 'Терапия', 101)");
        // A department of the other hospital: it must stay out of the list when 101 is chosen,
        // which is what proves the filter.
        c.execute("insert into BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) values (next value for GEN_BRANCH_ID, 4, 'Чужое', 102)");
        c.execute("update ZARED set NAME = 'Фонд' where ID = 1");
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        // Type of stay 1 and no right to edit licences are the starting point; a test that needs
        // otherwise sets it before its own call of Prepare.
        TipStac = 1;
        LicenseEditor = false;
        hospital = {101, QStringLiteral("Больница 101")};
        // The form gets a callback, not a copy of the hospital: it reads the fixture's member at
        // the time of the call, so a test switches hospitals by assigning the member and preparing
        // again.
        form = std::make_unique<TRefBooksForm>(db->connection(), [this] { return hospital; });
    }
    void TearDown() override
    {
        // The form is destroyed before the settings change, so it never lives with the values
        // meant for the next test.
        form.reset();
        TipStac = 0;
        LicenseEditor = false;
    }
    // Takes one field of every row from the grid's model, in the model's order, so comparing with
    // a list checks both which rows passed the filter and how they are sorted.
    QStringList column(const QString& grid, const QString& field)
    {
        BookGrid& g = form->grid(grid);
        QStringList out;
        for (int r = 0; r < g.model->rowCount(); ++r)
            out << g.model->rawValue(r, field).toString();
        return out;
    }
    static TestDatabase* db;
    ChosenHospital hospital;
    std::unique_ptr<TRefBooksForm> form;
};
TestDatabase* RefBooksFormTest::db = nullptr;

} // namespace

TEST_F(RefBooksFormTest, EachKindShowsItsPagesOnly)
{
    struct Case {
        int kind;
        QList<int> pages;
    } cases[] = {
        {1, {PageLicences}}, {2, {PageBranches}}, {4, {PageCompanies}}, {6, {PageLpu, PageLpu2}},
        {7, {PageProfiles}}, {8, {PageTerr}}, {12, {PageProfileLst}}, {13, {PageOperations}}, {14, {PageAllTables}},
        {16, {PageZaredFund}}, {18, {PagePolLicences}}, {19, {PageZaredGuzo}}, {20, {PageZared2778}},
        {21, {PageZared2779}}, {25, {PageZared2989}}, {3, {PageMes}}, {5, {PageKoiki}}, {9, {PageNozolog}},
        {17, {PageMesIter}},
        // Kinds outside the table show nothing.
        {27, {}}, {29, {}},
    };
    // One form goes through all the kinds in turn, so a page left over from the kind before fails
    // the comparison. Kinds 27 and 29 come last: the page of kind 17 must be hidden again, not
    // just left without a successor.
    for (const Case& c : cases) {
        // Prepare answers whether there is anything to show: true for kind 6 with its two pages,
        // false for 27 with none.
        EXPECT_EQ(form->Prepare(c.kind, QString(), QDate(), 0), !c.pages.isEmpty()) << "kind " << c.kind;
        EXPECT_EQ(form->VisiblePages(), c.pages) << "kind " << c.kind;
        // The kind and the hospital's name are set even when no page is shown.
        EXPECT_EQ(form->CurRefBookKind, c.kind);
        EXPECT_FALSE(form->BranchLoading);
        EXPECT_EQ(form->LabelLPU->text(), QStringLiteral("Больница 101"));
    }
}

TEST_F(RefBooksFormTest, LicencesFollowHospitalTypeOfStayAndRights)
{
    // Profile 7 of the same hospital belongs to type of stay 2, so it must be missing here.
    form->Prepare(1, QString(), QDate(), 0);
    EXPECT_EQ(column("PASS_LPU", "PROF_CODE"), (QStringList{"5", "6"}));
    for (QPushButton* b : {form->SBLoadLic, form->sbDelBud})
        EXPECT_FALSE(b->isEnabled());
    for (QPushButton* b : form->licenceEditButtons)
        EXPECT_FALSE(b->isEnabled());
    // The date starts at 1 January of the working year, or is left empty when the year is 0.
    EXPECT_EQ(form->DEActual->date(), WorkYear > 0 ? QDate(WorkYear, 1, 1) : QDate());

    // The same form takes up the new type of stay and the new right only through the Prepare that
    // follows; the list then turns from 5 and 6 into 7, and the buttons become enabled.
    TipStac = 2;
    LicenseEditor = true;
    form->Prepare(1, QString(), QDate(), 0);
    EXPECT_EQ(column("PASS_LPU", "PROF_CODE"), QStringList{"7"});
    EXPECT_TRUE(form->SBLoadLic->isEnabled());
    EXPECT_TRUE(form->sbDelBud->isEnabled());

    hospital = {102, QStringLiteral("Больница 102")};
    TipStac = 1;
    form->Prepare(1, QString(), QDate(), 0);
    EXPECT_EQ(column("PASS_LPU", "PROF_CODE"), QStringList{"8"});
    // The only polyclinic licence inserted for the suite is hospital 101's, so the list for 102 is
    // empty.
    form->Prepare(18, QString(), QDate(), 0);
    EXPECT_TRUE(column("PASS_POL", "SPEZ_CODE").isEmpty());
}

TEST_F(RefBooksFormTest, DepartmentsAndPositioningSearches)
{
    form->Prepare(2, QString(), QDate(), 0);
    EXPECT_EQ(column("Branch", "BR_NAME"), QStringList{"Терапия"});
    // Matching on the code lets this run whether or not the database already has territories 34
    // and 35; a plain insert could add a second row or fail on a key.
    db->connection().execute("update or insert into TERR (TERR_CODE, TERR_NAME) values ('34', 'Велигорская') matching (TERR_CODE)");
    db->connection().execute("update or insert into TERR (TERR_CODE, TERR_NAME) values ('35', 'Соседняя') matching (TERR_CODE)");
    // The last argument is the code the book should open on: with 35 the current row is the second
    // of the two territories, not simply the first in the grid.
    form->Prepare(8, QString(), QDate(), 35);
    EXPECT_EQ(form->grid("TERR").current("TERR_NAME").toString(), QStringLiteral("Соседняя"));
}

TEST_F(RefBooksFormTest, HospitalMissingFromTheTableShowsNothing)
{
    // Hospital 999 has no row in LPU. Kind 6 has pages of its own, yet Prepare must answer false
    // and show none of them, since there is no record to fill them with.
    hospital = {999, QStringLiteral("Нет такой")};
    EXPECT_FALSE(form->Prepare(6, QString(), QDate(), 0));
    EXPECT_TRUE(form->VisiblePages().isEmpty());
    hospital = {101, QStringLiteral("Больница 101")};
    // The failed call must leave no trace: the same form opens normally once the hospital exists.
    EXPECT_TRUE(form->Prepare(6, QString(), QDate(), 0));
    EXPECT_EQ(form->form("LPU")->value("NAME").toString(), QStringLiteral("Больница 101"));
    EXPECT_TRUE(form->SBAdd->isEnabled());
    EXPECT_FALSE(form->SBSave->isEnabled());
    EXPECT_FALSE(form->SBErase->isEnabled()) << "deleting needs the licence-editor right";
}

TEST_F(RefBooksFormTest, RequisitesArePostedOnlyThroughWrite)
{
    // Asks the database itself, so an edit that is still only in the form's boxes does not show up
    // here.
    auto name = [] { return db->connection().scalar("select NAME from ZARED where ID = 1").toString(); };
    form->Prepare(16, QString(), QDate(), 0);
    // The record form of a requisites page is looked up by "ZARED" followed by the page's number,
    // so each such page has a form of its own.
    RecordForm* f = form->form(QStringLiteral("ZARED%1").arg(PageZaredFund));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->value("NAME").toString(), QStringLiteral("Фонд"));
    f->setValue("NAME", QStringLiteral("ТФОМС"));
    f->setModified(true);
    // AfterClose gets the dialog's result directly, so closing is tested without running the
    // window modally.
    form->AfterClose(QDialog::Rejected);
    EXPECT_EQ(name(), QStringLiteral("Фонд")) << "closing otherwise discards the edit";

    // Prepare reads the row again, but the record form stays the same object: the pointer taken
    // above is used after this call, so Prepare must not rebuild its forms.
    form->Prepare(16, QString(), QDate(), 0);
    f->setValue("NAME", QStringLiteral("ТФОМС"));
    f->setModified(true);
    form->AfterClose(QDialog::Accepted);
    EXPECT_EQ(name(), QStringLiteral("ТФОМС"));
    // Kind 19 stands on the health authority's row.
    form->Prepare(19, QString(), QDate(), 0);
    // The name was written to row 1, so an empty name here shows that the page reads another row
    // of ZARED.
    EXPECT_TRUE(form->form(QStringLiteral("ZARED%1").arg(PageZaredGuzo))->value("NAME").isNull());
}

TEST_F(RefBooksFormTest, AllTablesListsOnlyTheDatabasesTablesReadOnly)
{
    form->Prepare(14, QString(), QDate(), 0);
    form->SpeedButton5Click();
    const int at = form->CBTables->findText("SPEZ");
    ASSERT_GE(at, 0);
    // Choosing a table in the list loads it into the grid at once; no further button is pressed.
    form->CBTables->setCurrentIndex(at);
    EXPECT_FALSE(form->SpeedButton9->isHidden());
    EXPECT_EQ(form->grid("TablesALL").view->editTriggers(), QAbstractItemView::NoEditTriggers);
    form->CBTables->setCurrentIndex(form->CBTables->findText("LPU"));
    // The button is there for SPEZ and gone for LPU, so its visibility has to be set anew at each
    // choice of a table.
    EXPECT_TRUE(form->SpeedButton9->isHidden());
    // A lower bound, because the suite's two hospitals are certain to be there, while the created
    // database may bring others.
    EXPECT_GE(form->grid("TablesALL").model->rowCount(), 2);
}

TEST_F(RefBooksFormTest, SavingRequisitesWritesTheRowAndFolderChoiceKeepsThePlainName)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    zared::testing::TempDir dir;
    QDir(dir.path()).mkpath("reports/OKB");
    // The scripted answer is a full path of several levels; the row must end up with its last part
    // alone, "OKB", as the query at the end of the test shows.
    dlg.folderAnswer(dir.file("reports/OKB"));
    ASSERT_TRUE(form->Prepare(6, QString(), QDate(), 0));
    form->form("LPU")->setValue("FNAME", QStringLiteral("Областная клиническая больница"));
    form->form("LPU")->setModified(true);
    form->B1Click(2);
    // An unsaved change swaps the buttons: right after Prepare adding is enabled and saving is
    // not, and now it is the other way round.
    EXPECT_TRUE(form->SBSave->isEnabled());
    EXPECT_FALSE(form->SBAdd->isEnabled());
    form->SBSaveClick();
    EXPECT_EQ(form->result(), QDialog::Accepted) << "saving closes the window";
    // Both columns are read as one string, so a single comparison covers the typed name and the
    // chosen folder. Joining with a null gives null in SQL, so a column left empty fails too.
    EXPECT_EQ(db->connection().scalar("select FNAME || '|' || DIRDN from LPU where ID = 101").toString(),
              QStringLiteral("Областная клиническая больница|OKB"));
}

TEST_F(RefBooksFormTest, AHospitalsDetailsAreStoredAsTypedOrTheFailureNamesItsCause)
{
    // Typed into the boxes of the hospital's page and saved with "Записать данные".
    struct Case {
        const char* field; // the box
        const char* typed;
        QString told;      // empty: stored as typed
    };
    // The refusals come from different checks. An empty code and "101,5" are no whole number; 102
    // is a good number but the other hospital's code; 40000 is above the column's 32767; the INN
    // has 13 characters where 12 fit; and April has 30 days. The accepted date is typed as bare
    // digits, day first: 01022001 is 1 February 2001.
    const Case cases[] = {
        {"GL_VR", "Иванов И. И.", {}},
        {"PPLWORK", "12500", {}},
        {"LPUCREATE", "01022001", {}},
        {"ID", "", QStringLiteral("Не задан код ЛПУ")},
        {"ID", "101,5", QStringLiteral("В поле \"Код ЛПУ\" введено \"101,5\": нужно целое число")},
        {"ID", "102", QStringLiteral("Не возможно записать данные о ЛПУ. Проверьте уникальность кода ЛПУ")},
        {"PPLWORK", "12 500", QStringLiteral("В поле \"Численность населения (тыс. чел.)\" введено \"12 500\": "
                                             "нужно целое число")},
        {"FIN_ECH", "40000", QStringLiteral("Значение \"40000\" не помещается в поле \"Финансирование ЕЧ\": допустимы числа "
                                            "от -32768 до 32767")},
        {"INN", "3444000000001", QStringLiteral("Значение \"3444000000001\" не помещается в поле \"ИНН ЛПУ\": можно не больше "
                                                "12 символов, а в значении 13")},
        {"LPUCREATE", "31.04.2018", QStringLiteral("В поле \"Дата создания ЛПУ\" введено \"31.04.2018\": "
                                                   "такого дня нет в календаре")},
    };
    auto& c = db->connection();
    // One string of the columns the cases touch, compared before and after a save. Without
    // coalesce a single null would turn the whole string into null, and a change in another column
    // would go unseen.
    const auto row = [&] {
        return c.scalar("select ID || '|' || coalesce(GL_VR, '') || '|' || coalesce(PPLWORK, '') || '|' || coalesce(FIN_ECH, '') "
                        "|| '|' || coalesce(INN, '') || '|' || coalesce(LPUCREATE, '') from LPU where ID = 101")
            .toString();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.field) + " = " + k.typed);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // Each case gets a new form, since a save closes the window and a refused value stays in
        // its box. What earlier cases stored remains in the row, so the text to compare with is
        // taken anew per case.
        form = std::make_unique<TRefBooksForm>(c, [this] { return hospital; });
        ASSERT_TRUE(form->Prepare(6, QString(), QDate(), 0));
        form->show();
        QApplication::processEvents();
        const QString before = row();
        auto* box = form->findChild<QLineEdit*>(QString::fromLatin1(k.field));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        box->selectAll();
        // The box is emptied and filled by key events, so whatever the box does with single
        // keystrokes is part of the test. In the case with nothing to type, this deletion is the
        // whole edit.
        QTest::keyClick(box, Qt::Key_Delete);
        typeKeys(box, QString::fromUtf8(k.typed));
        // Saving is possible even with a wrong value in the box: the refusal comes when the row is
        // saved, not while the user types.
        ASSERT_TRUE(form->SBSave->isEnabled());
        QTest::mouseClick(form->SBSave, Qt::LeftButton);
        if (k.told.isEmpty()) {
            EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error).isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join('|').toStdString();
            // A date comes back from the database in year-month-day form, so it cannot be looked
            // for as typed; the other accepted values can.
            EXPECT_TRUE(row().contains(QString::fromUtf8(k.field) == "LPUCREATE" ? QStringLiteral("2001-02-01") : QString::fromUtf8(k.typed)))
                << row().toStdString();
        } else {
            // The whole list is compared, so a second message about the same failure would also be
            // an error.
            EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error), QStringList{k.told});
            EXPECT_EQ(row(), before) << "nothing stored";
            EXPECT_EQ(box->text(), QString::fromUtf8(k.typed)) << "the box keeps what was typed";
        }
    }
}

TEST_F(RefBooksFormTest, HospitalCardIsFilledIntoTheGuzoTemplate)
{
    db->connection().execute("update LPU set INN = '3443000000', KPP = '344301001', OGPH = '1023403440000' where ID = 101");
    zared::testing::TempDir out;
    // The function returns the path of the workbook it wrote, which is then opened and read back,
    // so the test sees the cells as stored in the file.
    const QString path = ExportLpuCard(db->connection(), 101, xlsx::sourceTemplateDir(), {out.path(), 1});
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(2, 1), QStringLiteral("Больница 101"));
    EXPECT_EQ(s.text(23, 2), QStringLiteral("3443000000"));
    EXPECT_EQ(s.text(23, 6), QStringLiteral("344301001"));
    EXPECT_EQ(s.text(19, 6), QStringLiteral("1023403440000"));
    EXPECT_EQ(s.text(19, 5), QStringLiteral("ОГРН")) << "the template's caption beside the value";
    EXPECT_THROW(ExportLpuCard(db->connection(), 101, out.path(), {out.path(), 1}), std::exception)
        << "a template folder without GUZO/LPU";
}

TEST_F(RefBooksFormTest, TerritoryLoadThroughThePageShowsTheNewRowsAndUnlocksThePage)
{
    zared::testing::TempDir dir;
    const QString path = dir.file("terr.dbf");
    {
        // The inner block ends the table's life before the form opens the same path.
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::character("KOD_T", 5), dbf::FieldDef::character("NAIM", 60)});
        t.append({{"KOD_T", "77"}, {"NAIM", "Москва"}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    form->Prepare(8, QString(), QDate(), 0);
    // The path is handed over directly, so no file dialog takes part in this test.
    form->BitBtn3Click(path);
    EXPECT_TRUE(column("TERR", "TERR_NAME").contains(QStringLiteral("Москва")));
    // The number counts codes that were not in TERR before the load. Another test that adds
    // territory 77 to the shared database would turn the 1 into 0.
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Information).last(), QStringLiteral("Операция завершена. Добавлено новых территорий: 1"));
    EXPECT_TRUE(form->PCRefBooks->isEnabled());
    EXPECT_TRUE(form->PBLoad->isHidden());
}

TEST_F(RefBooksFormTest, InsurersSortByTheClickedTitleAndSearchByCode)
{
    // The lists below are compared whole, so insurers from the database or from another test have
    // to go first.
    db->connection().execute("delete from COMPANY");
    // Codes and names run in opposite orders: 2778 is Бета and 2779 is Альфа. Sorting by the code
    // and sorting by the name therefore give different first rows, and neither can pass for the
    // other.
    db->connection().execute("insert into COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) values (1, '2779', 'Альфа', '34')");
    db->connection().execute("insert into COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) values (2, '2778', 'Бета', '34')");
    form->Prepare(4, QString(), QDate(), 0);
    EXPECT_EQ(column("Company", "COMP_CODE"), (QStringList{"2778", "2779"}));
    form->RxDBGrid3TitleBtnClick(1); // "Наименование компании"
    EXPECT_EQ(column("Company", "COMP_NAME"), (QStringList{"Альфа", "Бета"}));
    // Setting the text is enough to move the grid to the insurer; it is now sorted by name, so the
    // search must find 2778 in the second row.
    form->SEComp->setText("2778");
    EXPECT_EQ(form->grid("Company").current("COMP_NAME").toString(), QStringLiteral("Бета"));
}

TEST_F(RefBooksFormTest, StandardsOpenOnTheDateAndTheCodeTheRegisterGives)
{
    auto& c = db->connection();
    // Code 101 occurs twice: once from 2024 with no end, once for 2023 only. On 31 March 2024 the
    // first is valid and the second is over, which leaves two rows with code 100, and the grid
    // must stand on the valid 101. An empty DATETO means the standard still applies.
    c.execute(QStringLiteral("insert into MES (KOD, DATEFROM, DATETO, NOZOLOG) values ('100', '2024-01-01', null, 'A01')"));
    c.execute(QStringLiteral("insert into MES (KOD, DATEFROM, DATETO, NOZOLOG) values ('101', '2024-01-01', null, 'A02')"));
    c.execute(QStringLiteral("insert into MES (KOD, DATEFROM, DATETO, NOZOLOG) values ('101', '2023-01-01', '2023-12-31', 'A02')"));
    ASSERT_TRUE(form->Prepare(3, QString(), QDate(2024, 3, 31), 101));
    EXPECT_EQ(form->VisiblePages(), QList<int>{PageMes});
    const auto* model = form->TabSheet3->model();
    EXPECT_EQ(model->rowCount(), 2) << "only the standards valid on the date";
    const QModelIndex cur = form->TabSheet3->RxDBGrid2->currentIndex();
    ASSERT_TRUE(cur.isValid());
    EXPECT_EQ(model->rawValue(cur.row(), "KOD").toString(), QStringLiteral("101"));
    // The table is shared with the other tests, so the standards added here are taken out again.
    c.execute(QStringLiteral("delete from MES"));
}

TEST_F(RefBooksFormTest, SavingAHospitalReopensTheMainListOnIt)
{
    TWxDBase data;
    // Ordered by code, the list opens on a hospital before 102, so finding it on 102 at the end
    // proves that the save moved it.
    data.LPUSQL = std::make_unique<db::Query>(db->connection(), QStringLiteral("select ID, NAME from LPU order by ID"));
    data.LPUSQL->open();
    // The form reaches the main list through this global, which now points at a local object; it
    // goes back to null while that object still exists, so that no later test follows a dead
    // pointer.
    WxDBase = &data;
    int reopenedOn = 0;
    QObject::connect(&data, &TWxDBase::LPUSQLReopened, [&](int id) { reopenedOn = id; });
    hospital = {102, QStringLiteral("Больница 102")};
    ASSERT_TRUE(form->Prepare(6, QString(), QDate(), 0));
    form->form("LPU")->setValue("GL_VR", QStringLiteral("Петров П. П."));
    form->SBSaveClick();
    WxDBase = nullptr;
    EXPECT_EQ(reopenedOn, 102);
    EXPECT_EQ(data.LPUSQL->fieldByName("ID").asInt(), 102) << "the list stands on the saved hospital";
    EXPECT_EQ(db->connection().scalar("select GL_VR from LPU where ID = 102").toString(), QStringLiteral("Петров П. П."));
}

TEST_F(RefBooksFormTest, LicenceDateFromTheCalendarIsCheckedBeforeItIsWritten)
{
    // The licence starts on 1 January 2024. An end of 30 June 2023 lies before that and is
    // refused; 30 June 2025 lies after it and is written.
    db->connection().execute("update PASS_LPU set DATE_BEG = date '2024-01-01', DATE_END = date '2024-12-31', MZ = 1, "
                             "VOZRAST = 'В' where LPU_CODE = 101 and PROF_CODE = 5");
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    LicenseEditor = true;
    form->Prepare(1, QString(), QDate(), 0);
    // The date goes to the grid's current row, so the grid has to stand on profile 5 first; the
    // query below reads that same licence.
    ASSERT_TRUE(form->grid("PASS_LPU").locate("PROF_CODE", 5));
    EXPECT_FALSE(form->SetLicenceDate(false, "DATE_END", QDate(2023, 6, 30)));
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error), QStringList{"Задан не корректный период в лицензиях"});
    EXPECT_TRUE(form->SetLicenceDate(false, "DATE_END", QDate(2025, 6, 30)));
    EXPECT_EQ(db->connection().scalar("select DATE_END from PASS_LPU where LPU_CODE = 101 and PROF_CODE = 5").toDate(),
              QDate(2025, 6, 30));
    // The right is asked for at the time of the call: taken away without another Prepare, it stops
    // a date that would make a correct period.
    LicenseEditor = false;
    EXPECT_FALSE(form->SetLicenceDate(false, "DATE_END", QDate(2026, 6, 30)));
}

TEST_F(RefBooksFormTest, TheWindowTakesItsBooksWidthAndPlaceOnTheScreen)
{
    WorkYear = 2012;
    ServerOK = true;
    struct Case {
        const char* name;
        int kind;
        int oplat;
        int width;
        int leftDivisor; // 0: centred
    } cases[] = {
        {"licences", 1, 1, 895, 6},       {"nozologies", 9, 1, 864, 6}, {"polyclinic licences", 18, 1, 808, 6},
        {"bed plan", 30, 1, 765, 6},      {"veterans", 24, 1, 780, 4},  {"insurers", 4, 1, 665, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CurOplat = k.oplat;
        form->Prepare(k.kind, QString(), QDate(), 0);
        // On a laptop's screen, less its taskbar.
        const QRect g(0, 0, 1366, 728);
        // A known height before each book: with the top at 728 / 4 = 182, the window ends at 662
        // and leaves 66 pixels for its frame, so it need not be moved up and the plain formulas
        // below hold.
        form->resize(form->width(), 480);
        form->FormShow(g);
        EXPECT_EQ(form->width(), k.width);
        // On this screen a divisor of 6 puts the left edge at 227 and one of 4 at 341, by
        // whole-number division.
        EXPECT_EQ(form->x(), g.left() + (k.leftDivisor ? g.width() / k.leftDivisor : (g.width() - k.width) / 2));
        EXPECT_EQ(form->y(), g.top() + g.height() / 4);
    }
    // The plans, of either payment kind: centred, the screen's height less 40, up to 1300 across
    // (their grids and the twelve months need the room), their frame's bottom on the screen's.
    // A book opened after them keeps their height and still has its frame on the screen: it once
    // took the screen's height without the frame and stood below the screen's edge.
    const QMargins frame = FrameMarginsOf(*form);
    // Where move() put the frame, the window not shown yet.
    const auto frameOnScreen = [&] { return QRect(form->geometry().topLeft(), form->size().grownBy(frame)); };
    for (int oplat : {1, 2}) {
        SCOPED_TRACE(oplat);
        for (const QRect& screen : {QRect(0, 0, 1366, 728), QRect(0, 0, 1920, 1040), QRect(0, 0, 800, 600)}) {
            // Set inside the loop over the screens, because the books opened at the end of each
            // pass replace it with their own payment kind.
            CurOplat = oplat;
            form->Prepare(10, QString(), QDate(), 0);
            form->FormShow(screen);
            // On 1366 the screen less 40 is 1326, cut to 1300; on 1920 it is 1300 as well. On 800
            // the lower bound is the screen itself, as 853 would not fit, so 800 is asked for.
            // Taking the smaller of the two also keeps the bounds of std::clamp in order.
            const int asked = std::clamp(screen.width() - 40, std::min(853, screen.width()), 1300);
            // Narrowed and moved in where the frame would stick out (on the smallest screen).
            const int frameW = frame.left() + frame.right();
            const int w = std::min(asked, screen.width() - frameW);
            const int h = screen.height() - 40;
            // On 1366 the centred left edge is (1366 - 1300) / 2 = 33, unless the frame needs it
            // further left; on 800 both terms come to 0. Counted from the bottom, the top edge is
            // 40 less the frame's height, which puts the frame's lower side on the screen's.
            EXPECT_EQ(form->geometry(), QRect(std::min((screen.width() - asked) / 2, screen.width() - w - frameW),
                                              screen.height() - h - frame.top() - frame.bottom(), w, h))
                << screen.width();
            EXPECT_TRUE(screen.contains(frameOnScreen())) << screen.width();
            for (const Case& k : cases) {
                SCOPED_TRACE(k.name);
                CurOplat = k.oplat;
                form->Prepare(k.kind, QString(), QDate(), 0);
                form->FormShow(screen);
                EXPECT_EQ(form->height(), h) << "the plans' height kept";
                EXPECT_TRUE(screen.contains(frameOnScreen())) << screen.width() << ": frame bottom at "
                                                              << frameOnScreen().bottom() + 1;
            }
        }
    }
    // The wide plan page gives the plan grid's first twelve columns their widths, each no
    // narrower than its title.
    CurOplat = 1;
    form->Prepare(10, QString(), QDate(), 0);
    form->FormShow();
    // Lower bounds, since the font decides how much room a title needs: a column is as wide as the
    // larger of this figure and its title. Only the first is checked exactly below.
    const int asked[] = {161, 47, 45, 45, 45, 55, 101, 101, 101, 110, 40, 48};
    const QHeaderView* titles = form->TabSheet10->grPlan->horizontalHeader();
    for (int c = 0; c < 12; ++c) {
        EXPECT_GE(titles->sectionSize(c), asked[c]) << c;
        EXPECT_GE(titles->sectionSize(c), titles->sectionSizeHint(c)) << c;
    }
    EXPECT_EQ(titles->sectionSize(0), 161) << "a column whose title is narrower keeps its width";
    // The fixture does not reset these three, so they are put back here.
    WorkYear = 0;
    ServerOK = false;
    CurOplat = 0;
}

TEST_F(RefBooksFormTest, GridColumnsFollowTheWindowOnEveryResize)
{
    struct Case {
        const char* name;
        int kind;
        std::function<QTableView*()> grid;
        QList<std::pair<int, std::function<int(int)>>> columns; // column, its width for a window width
    };
    // The figures subtracted are what the rest of the window takes. At 900 the insurers' two
    // columns get (900 - 220) / 2 = 340 each; of the bed costs, 228 becomes 243 and 213, 15 moved
    // from one column to the other with the sum unchanged. At 1100 the insurers' columns get 440.
    const Case cases[] = {
        {"insurers", 4, [&] { return form->grid("Company").view; },
         {{1, [](int w) { return (w - 220) / 2; }}, {3, [](int w) { return (w - 220) / 2; }}}},
        {"bed costs", 5, [&] { return form->TabSheet5->RxDBGrid4; },
         {{0, [](int w) { return (w - 444) / 2 + 15; }}, {2, [](int w) { return (w - 444) / 2 - 15; }}}},
        {"holidays", 15, [&] { return form->TabSheet16->HollyDays.view; }, {{1, [](int w) { return w - 164; }}}},
        {"diagnosis groups", 23, [&] { return form->TabSheet24->DIAGNOZ.view; }, {{1, [](int w) { return w - 310; }}}},
        {"territories", 8, [&] { return form->grid("TERR").view; }, {{1, [](int w) { return w - 140; }}}},
    };
    CurOplat = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        form->Prepare(k.kind, QString(), QDate(), 0);
        form->show();
        // Two widths for one shown window: columns set only when the page opens would pass the
        // first and fail the second.
        for (int w : {900, 1100}) {
            form->resize(w, 600);
            QCoreApplication::processEvents();
            // If the window refused the size asked for, the widths below would be compared with a
            // wrong figure, so the test stops here.
            ASSERT_EQ(form->width(), w);
            for (const auto& [column, width] : k.columns)
                EXPECT_EQ(k.grid()->columnWidth(column), width(w)) << "column " << column << " at " << w;
        }
        form->hide();
    }
    CurOplat = 0;
}

// The widths the window gives the insurers' names stay when the same rows come again (the
// book sorted by a title's click); a name longer than any before widens its column.
// Regression: every reload widened the columns to their longest names, past the window.
TEST_F(RefBooksFormTest, AReloadOfTheSameRowsKeepsTheWidthsTheWindowGave)
{
    auto& c = db->connection();
    // Long names in both stretched columns: the insurer's own in column 1 and its territory's in
    // column 3.
    c.execute("insert into TERR (TERR_CODE, TERR_NAME) values ('99001', 'Территория с очень длинным наименованием, "
              "которое не помещается в свою колонку')");
    c.execute("insert into COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) values (9901, '9901', 'Страховая медицинская "
              "компания с очень длинным наименованием', '99001')");
    CurOplat = 1;
    form->Prepare(4, QString(), QDate(), 0);
    form->show();
    form->resize(900, 600);
    QCoreApplication::processEvents();
    QTableView* view = form->grid("Company").view;
    const int given = (900 - 220) / 2;
    ASSERT_EQ(view->columnWidth(1), given);
    // Guards the test's premise: were the name to fit into 340 pixels, a reload would have no
    // reason to widen the column and the checks below would prove nothing. The cast is needed
    // because QTableView makes sizeHintForColumn protected, while its base class has it public.
    ASSERT_LT(given, static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(1)) << "the name is cut";
    form->RxDBGrid3TitleBtnClick(0);
    EXPECT_EQ(view->columnWidth(1), given) << "sorted by the code";
    EXPECT_EQ(view->columnWidth(3), given);

    // Only the insurer's name grows, so column 1 has to widen and column 3, whose longest name is
    // the same as before, has to keep its 340.
    c.execute("update COMPANY set COMP_NAME = COMP_NAME || ' и ещё длиннее' where ID = 9901");
    form->grid("Company").reload();
    EXPECT_GE(view->columnWidth(1), static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(1));
    EXPECT_EQ(view->columnWidth(3), given);
    form->hide();
    c.execute("delete from COMPANY where ID = 9901");
    c.execute("delete from TERR where TERR_CODE = '99001'");
    CurOplat = 0;
}

TEST_F(RefBooksFormTest, PaymentKindsSixAndSevenKeepTheCostColumnsAsLastSet)
{
    // Asks the model which field stands behind a column. The title would not do, because switching
    // between the two kinds of cost replaces the field.
    auto firstCost = [](QTableView* grid, int column) {
        return dynamic_cast<db::QueryTableModel*>(grid->model())->fieldName(column);
    };
    struct Case {
        const char* name;
        int kind;
        std::function<QTableView*()> grid;
        int column;
        const char* oms;
        const char* budget;
        std::function<QRadioButton*()> omsButton, budgetButton;
    };
    const Case cases[] = {
        {"standards", 3, [&] { return form->TabSheet3->RxDBGrid2; }, 4, "COSTTOWNG", "COSTTOWNGB",
         [&] { return form->TabSheet3->rbMesOMS; }, [&] { return form->TabSheet3->rbMesBud; }},
        {"bed costs", 5, [&] { return form->TabSheet5->RxDBGrid4; }, 3, "KL_YRH", "KL_YRH_B",
         [&] { return form->TabSheet5->rbKOMS; }, [&] { return form->TabSheet5->rbKBud; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The order of the steps matters: payment kind 6 comes after 2 and must keep the budget
        // field, and 7 comes after the click that set 1 and must keep the other one. Each new
        // Prepare of 6 or 7 relies on what the step before left.
        CurOplat = 2;
        form->Prepare(k.kind, QString(), QDate(), 0);
        EXPECT_EQ(firstCost(k.grid(), k.column), k.budget);
        CurOplat = 6;
        form->Prepare(k.kind, QString(), QDate(), 0);
        EXPECT_EQ(firstCost(k.grid(), k.column), k.budget) << "kept for payment kind 6";
        EXPECT_TRUE(k.budgetButton()->isChecked());
        form->show();
        QTest::mouseClick(k.omsButton(), Qt::LeftButton);
        // The button changes the global payment kind as well as the grid: it was 6 and is now 1.
        EXPECT_EQ(CurOplat, 1);
        EXPECT_EQ(firstCost(k.grid(), k.column), k.oms);
        form->hide();
        CurOplat = 7;
        form->Prepare(k.kind, QString(), QDate(), 0);
        EXPECT_EQ(firstCost(k.grid(), k.column), k.oms) << "kept for payment kind 7";
        EXPECT_TRUE(k.omsButton()->isChecked());
        CurOplat = 1;
        form->Prepare(k.kind, QString(), QDate(), 0);
        EXPECT_EQ(firstCost(k.grid(), k.column), k.oms);
    }
    CurOplat = 0;
}

// The licence lists' "Печать" asks for its filters in a dialog and prints by what was chosen
// there, after the dialog (and its boxes) are gone: hospital 101 has a polyclinic licence and
// gets its list shown, hospital 102 has none and is told so.
TEST_F(RefBooksFormTest, LicencePrintFiltersAreReadAfterTheirDialogCloses)
{
    struct Case {
        const char* hospital;
        bool listShown;
    } cases[] = {{"Больница 101", true}, {"Больница 102", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hospital);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        bool filtered = false;
        bool previewed = false;
        // The click below returns only after its modal dialogs have closed, so nothing after it
        // could answer them. A repeating timer does so from within their own event loops, looking
        // every 10 ms at which one is open.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            // A preview is a QDialog too, so it is asked about first. With no modal window open
            // both casts give null and the tick does nothing.
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w)) {
                previewed = true;
                preview->reject();
            } else if (auto* d = qobject_cast<QDialog*>(w); d && !filtered && d->windowTitle() == u"Печать лицензий") {
                // The hospital is taken to be the dialog's first combo box; value(0) gives null
                // when there is none, and the next check catches that.
                QComboBox* byHospital = d->findChildren<QComboBox*>().value(0);
                ASSERT_NE(byHospital, nullptr);
                byHospital->setCurrentIndex(byHospital->findText(QString::fromUtf8(c.hospital)));
                // Set before the dialog is accepted, so a later tick does not answer it a second
                // time.
                filtered = true;
                d->accept();
            }
        });
        answer.start();
        QTest::mouseClick(form->SpeedButton11, Qt::LeftButton);
        answer.stop();
        EXPECT_TRUE(filtered);
        // Exactly one of the two outcomes may happen: a preview for hospital 101, or the message
        // for 102.
        EXPECT_EQ(previewed, c.listShown);
        EXPECT_EQ(dlg.texts(dialogs::DialogKind::Information).contains(QStringLiteral("Нет лицензий для печати")),
                  !c.listShown);
    }
}

// Both licence unloads write to the file named in the save dialog, under that name; the
// passport file of the hospital unload goes beside it. A cancelled dialog writes nothing.
TEST_F(RefBooksFormTest, LicenceUnloadsWriteToTheFileNamedInTheSaveDialog)
{
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    form->Prepare(1, QString(), QDate(), 0);
    form->CBPL->setChecked(true);
    dlg.saveAnswer(dir.file("лицензии 101.dbf"));
    form->SBSaveLic->click();
    ASSERT_EQ(dlg.messages(dialogs::DialogKind::SaveFile).size(), 1);
    // No folder has been chosen yet, so the first dialog proposes the bare file name.
    EXPECT_EQ(dlg.messages(dialogs::DialogKind::SaveFile)[0].text, "license.dbf");
    EXPECT_TRUE(dlg.messages(dialogs::DialogKind::ChooseFolder).isEmpty());
    {
        const auto t = dbf::DbfTable::open(dir.file("лицензии 101.dbf"));
        QStringList profiles;
        for (int r = 0; r < t.recordCount(); ++r)
            profiles << t.record(r).text("PROF_CODE").trimmed();
        // Sorted because the order of the records in the file is not what is tested.
        profiles.sort();
        // Every type of stay of the hospital goes out.
        EXPECT_EQ(profiles, (QStringList{"5", "6", "7"}));
    }
    EXPECT_TRUE(QFile::exists(dir.file("pasp_lpu.dbf")));
    // The proposed name is only a proposal: with another one chosen, no file may appear under it.
    EXPECT_FALSE(QFile::exists(dir.file("license.dbf")));

    // The next dialog proposes the folder chosen last.
    dlg.saveAnswer(dir.file("поликлиники.dbf"));
    form->Prepare(18, QString(), QDate(), 0);
    form->SpeedButton10->click();
    ASSERT_EQ(dlg.messages(dialogs::DialogKind::SaveFile).size(), 2);
    // The messages add up over the test, so the second dialog has index 1; its proposal now starts
    // with the folder of the first answer.
    EXPECT_EQ(dlg.messages(dialogs::DialogKind::SaveFile)[1].text, QDir(dir.path()).filePath("license.dbf"));
    EXPECT_EQ(dbf::DbfTable::open(dir.file("поликлиники.dbf")).recordCount(), 1);

    // An empty answer stands for a cancelled dialog. The folder must still hold three files
    // afterwards: the two unloads under their chosen names and the passport file.
    dlg.saveAnswer(QString());
    form->SpeedButton10->click();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}
