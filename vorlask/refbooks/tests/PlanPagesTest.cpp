/*
 * Checks the plan pages of the reference-book window, the split and month forms opened from them,
 * and the printed plan, by storing rows in a test database and reading back widgets, models,
 * workbook cells and tables. Plan rows go in through PlanBook, so the year row and its months come
 * from the same code the pages use. Year, type of stay and payment kind travel in global variables
 * that the fixture sets before each test and clears after it. Dialogs are scripted: a test
 * installs the script, triggers the action, then reads the collected error texts.
 */
#include "PlanPages.h"
#include "PlanPrint.h"
#include "RefBookKinds.h"
#include "RefBooksU.h"
#include "RecordForm.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::testing::TestDatabase;

namespace {

// One database serves the whole suite and is emptied of plan data before each test. A test can
// therefore count on finding only the rows it stored itself, while the hospital and the three
// profiles stay in place throughout.
class PlanPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands ownership to the raw static pointer, so TearDownTestSuite has to delete
        // it; nothing else does.
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        auto& c = db->connection();
        c.execute("insert into LPU (ID, NAME) values (201, 'Больница 201')");
        // The statement matches on TIP_PROF, so a profile already present with that number is
        // renamed instead of being duplicated. The tests compare these names literally.
        for (auto [id, name] : {std::pair{61, "Терапия"}, std::pair{62, "Хирургия"}, std::pair{63, "Неврология"}})
            c.execute("update or insert into PROFIL (TIP_PROF, NAME) values (:i, :n) matching (TIP_PROF)", {{"i", id}, {"n", name}});
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        // The order goes from dependent tables to the year rows: PLAN2MONTH points at PLANINDEX
        // through PLAN_IDX, so the months are removed before the rows they belong to.
        for (const char* t : {"plan_div", "plan2month", "planindex", "pistac"})
            c().execute(QStringLiteral("delete from ") + QLatin1String(t));
        // These globals are the window's selection. 2012 must agree with the year plan() stores
        // under, otherwise the pages would look for rows of another year and find none.
        WorkYear = 2012;
        TipStac = 1;
        CurOplat = 1;
        ServerOK = true;
    }
    void TearDown() override
    {
        // The globals outlive the fixture object, so they are put back to zero and false to keep a
        // selection from leaking into tests of other suites in the same program.
        WorkYear = 0;
        TipStac = 0;
        CurOplat = 0;
        ServerOK = false;
    }
    static db::Connection& c() { return db->connection(); }
    // Stores one year row for hospital 201 and returns its ID, or 0 when storePlanRow yields no
    // value. PROFILE is inserted after the copied values and so wins over one passed in them; the
    // empty QVariant goes with ofNewRow, as there is no existing row to update. Any nsz other than
    // 0 counts as planned with НСЗ.
    static int plan(int ts, int profile, int oplat, int nsz, const QVariantMap& values = {})
    {
        // The script is installed for the length of the call, so a message raised while storing is
        // collected here instead of opening a window and halting the run.
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        QVariantMap v = values;
        v.insert("PROFILE", profile);
        return PlanBook(c()).storePlanRow(QVariant(), db::RowEdit::ofNewRow(v), {201, ts, oplat, 2012, nsz != 0}).value_or(0);
    }
    static TestDatabase* db;
};
TestDatabase* PlanPagesTest::db = nullptr;

// Reads one field down the whole model in row order, taking raw values and not display text, so a
// comparison also checks the sorting and the number of rows.
QStringList column(const db::QueryTableModel* m, const QString& field)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->rawValue(r, field).toString();
    return out;
}

} // namespace

// Pins the template cells the printing relies on: titles end at row 4 and row 5 is still empty,
// because the first group heading is written there.
TEST_F(PlanPagesTest, TemplateHoldsTheTitlesAboveRowFive)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t36_14.xlt")));
    const auto& s = book->activeSheet();
    EXPECT_EQ(s.text(3, 1), "Профиль койки");
    EXPECT_EQ(s.text(3, 17), "Средняя стоимость госпитализации, руб.");
    EXPECT_EQ(s.text(4, 11), "всего");
    EXPECT_EQ(s.text(3, 22), "Средняя длительность госпитализации");
    EXPECT_TRUE(s.text(5, 1).isEmpty());
}

// Follows the whole sheet: row 5 heading, rows 6 and 7 profiles, row 8 total, row 9 heading, row
// 10 profile, row 11 total, hence a last row of 11. Group headings stand in column 2, while
// profile names and totals stand in column 1.
TEST_F(PlanPagesTest, PrintedPlanHasAHeadedGroupPerTypeOfStayEachClosedByItsTotal)
{
    const int a = plan(1, 61, 1, 0, {{"YEARMIDBED", 20}, {"PG_RY", 3}, {"RY", 120}, {"YEARWORKBED", 330}, {"LONGTIMEILL", 9.6}});
    plan(1, 62, 1, 0, {{"YEARMIDBED", 10}, {"PG_RY", 1}, {"RY", 60}, {"YEARWORKBED", 310}, {"LONGTIMEILL", 8}});
    plan(4, 63, 1, 0, {{"YEARMIDBED", 5}, {"GY", 30}});
    plan(1, 61, 2, 0, {{"YEARMIDBED", 99}}); // another payment kind: not printed
    // Money is kept per month, so the first profile gets 100 in each of two months, 200 for the
    // year. The next statement zeroes the other rows, which leaves 200 as the group's money too.
    c().execute("update PLAN2MONTH set SUM_R = 100 where PLAN_IDX = :a and N_MONTH in (1, 2)", {{"a", a}});
    c().execute("update PLAN2MONTH set SUM_R = 0 where PLAN_IDX <> :a", {{"a", a}});
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t36_14.xlt")));
    const int last = FillPlanPrint(c(), 201, QStringLiteral("Больница 201  "), 1, *book);
    const auto& s = book->activeSheet();
    EXPECT_EQ(last, 11);
    // The name was passed with two trailing spaces, yet exactly one space separates it from the
    // words that follow, so the padding is trimmed before the title is built.
    EXPECT_EQ(s.text(2, 1), "Больница 201 плановые показатели по профилям");
    const QStringList firstColumn = {s.text(5, 2), s.text(6, 1), s.text(7, 1), s.text(8, 1), s.text(9, 2), s.text(10, 1), s.text(11, 1)};
    EXPECT_EQ(firstColumn, (QStringList{"Круглосуточный стационар", "Терапия", "Хирургия", "Итого:", "Стационар при стационаре",
                                        "Неврология", "Итого:"}));
    EXPECT_TRUE(s.style(5, 2).font.bold);
    EXPECT_TRUE(s.style(8, 1).font.bold);
    EXPECT_EQ(s.value(6, 12).number, 200.0) << "the money of the profile's months";
    // 200 over the 3 hospitalisations of PG_RY is 66.666..., printed as 66.67; the next line has
    // the stored 9.6 days printed as 10.
    EXPECT_EQ(s.value(6, 17).number, 66.67) << "money over hospitalisations, rounded to kopecks";
    EXPECT_EQ(s.value(6, 22).number, 10.0) << "length of stay as a whole number";
    // 20 + 10 beds. The row of payment kind 2 holds 99 beds, so letting it in would show here as
    // 129.
    EXPECT_EQ(s.value(8, 2).number, 30.0);
    EXPECT_EQ(s.value(8, 11).number, 180.0);
    // The total's average is worked out from the sums, 200 / (3 + 1) = 50, and not from the
    // averages of the rows. Bed work below is a mean of the rows instead: (330 + 310) / 2 = 320.
    EXPECT_EQ(s.value(8, 17).number, 50.0) << "the group's money over its count";
    EXPECT_EQ(s.value(8, 18).number, 0.0) << "a level without hospitalisations";
    EXPECT_EQ(s.value(8, 21).number, 320.0) << "the group's average bed work";
    EXPECT_EQ(s.value(11, 2).number, 5.0);
    EXPECT_EQ(s.value(11, 9).number, 30.0);
}

// Two year rows share hospital, profile and payment kind and differ only in НСЗ. Their money must
// be gathered by the row's ID: gathered by profile, both would show 1800, giving averages of 150
// and 300 in place of 100 and 100.
TEST_F(PlanPagesTest, PrintedPlanGivesEachRowOfAProfilePlannedWithAndWithoutNszItsOwnMoney)
{
    const int plain = plan(1, 61, 1, 0, {{"PG_RY", 12}, {"RY", 120}});
    const int nsz = plan(1, 61, 1, 1, {{"PG_RY", 6}, {"RY", 60}});
    // The other three levels are zeroed so that the money over all levels, column 16, must equal
    // the РУ money in column 12.
    c().execute("update PLAN2MONTH set SUM_R = 100, SUM_G = 0, SUM_S = 0, SUM_K = 0 where PLAN_IDX = :a", {{"a", plain}});
    c().execute("update PLAN2MONTH set SUM_R = 50, SUM_G = 0, SUM_S = 0, SUM_K = 0 where PLAN_IDX = :a", {{"a", nsz}});
    // What the plan holds: the money of each row's months.
    auto held = [&](int id) {
        db::Query q(c(), "select sum(SUM_R) from PLAN2MONTH where PLAN_IDX = :a");
        q.setParam("a", id);
        q.open();
        return q.field(0).asDouble();
    };
    // Twelve months at 100 give 1200 and twelve at 50 give 600. These are hard stops, since the
    // sheet's figures mean nothing if the stored money is already different.
    ASSERT_EQ(held(plain), 1200.0);
    ASSERT_EQ(held(nsz), 600.0);
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), QStringLiteral("t36_14.xlt")));
    EXPECT_EQ(FillPlanPrint(c(), 201, QStringLiteral("Больница 201"), 1, *book), 8);
    const auto& s = book->activeSheet();
    EXPECT_EQ((QStringList{s.text(6, 1), s.text(7, 1), s.text(8, 1)}), (QStringList{"Терапия", "Терапия", "Итого:"}));
    struct Row {
        int row;
        double count, money, average;
    };
    // The total row adds both lines: 12 + 6 = 18 hospitalisations and 1200 + 600 = 1800 money, so
    // its average is again 1800 / 18 = 100.
    for (const Row& r : {Row{6, 12, 1200, 100}, Row{7, 6, 600, 100}, Row{8, 18, 1800, 100}}) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(s.value(r.row, 3).number, r.count);
        EXPECT_EQ(s.value(r.row, 12).number, r.money) << "РУ money";
        EXPECT_EQ(s.value(r.row, 16).number, r.money) << "all levels";
        EXPECT_EQ(s.value(r.row, 17).number, r.average) << "РУ average cost";
    }
}

// The four rows cover each pairing of payment kind and НСЗ, so a filter that ignores one of the
// two shows up as an extra profile in the list.
TEST_F(PlanPagesTest, PlanPageFiltersByPaymentKindAndNsz)
{
    plan(1, 61, 1, 0);
    plan(1, 62, 1, 1);
    plan(1, 61, 2, 0);
    plan(1, 62, 2, 1);
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    EXPECT_EQ(form.VisiblePages(), QList<int>{PagePlanProfile});
    EXPECT_EQ(form.PCRefBooks->tabText(PagePlanProfile), "Плановые показатели (по профилям) ОМС");
    TPlanProfilePage* page = form.TabSheet10;
    EXPECT_TRUE(page->rbOMS->isChecked());
    EXPECT_TRUE(page->monthsOffered());
    EXPECT_EQ(column(page->planModel(), "PRFNAME"), QStringList{"Терапия"}) << "ОМС without НСЗ: NSZ 0 only";
    EXPECT_EQ(page->monthModel()->rowCount(), 12);
    EXPECT_FALSE(page->planModel()->rawValue(0, "KD_ALL").isNull()) << "calculated fields for ОМС from 2010";

    page->cbNSZ->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called by hand to make the page
    // reload with the new filter.
    page->cbNSZClick();
    EXPECT_EQ(column(page->planModel(), "PRFNAME"), QStringList{"Хирургия"});

    page->rbBud->setChecked(true);
    page->OplatClick(2);
    EXPECT_EQ(CurOplat, 2) << "the payment kind outlasts the window";
    EXPECT_EQ(column(page->planModel(), "PRFNAME"), (QStringList{"Терапия", "Хирургия"})) << "budget: both NSZ values";
    EXPECT_TRUE(page->planModel()->rawValue(0, "KD_ALL").isNull()) << "no calculated fields for the budget";

    // The same window is prepared again without resetting CurOplat, so the title and the missing
    // month panel show that Prepare reads the payment kind left by the previous use.
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    EXPECT_EQ(form.PCRefBooks->tabText(PagePlanProfile), "Плановые показатели (по профилям) Бюджет");
    EXPECT_FALSE(page->monthsOffered()) << "no monthly panel for the budget";
    // The window is never shown here, so isVisible() would be false in either case; isHidden()
    // tells whether the panel itself was hidden.
    EXPECT_TRUE(page->monthPanel->isHidden());
}

// The first number, 100, is the limit shared by DBEdit4 and DBEdit5, and the 0 after it disables
// DBEdit6 and DBEdit7. Leaving one box of the pair caps it and fills the other with the remainder:
// 150 becomes 100 and leaves 0, then 30 in the second leaves 70 in the first.
TEST_F(PlanPagesTest, SplitDialogCapsAValueAndDisablesALevelWithoutDays)
{
    Tdiv_form dlg({100, 0, 40}, {}, nullptr);
    EXPECT_TRUE(dlg.DBEdit4->isEnabled());
    EXPECT_FALSE(dlg.DBEdit6->isEnabled());
    EXPECT_FALSE(dlg.DBEdit7->isEnabled());
    dlg.DBEdit4->setText("150");
    // setText() moves no focus, so the leave handler is called directly; its argument tells it
    // which box of the pair was edited and which one has to follow.
    dlg.DBEdit4Exit(dlg.DBEdit4);
    EXPECT_EQ(dlg.DBEdit4->text(), "100");
    EXPECT_EQ(dlg.DBEdit5->text(), "0");
    dlg.DBEdit5->setText("30");
    dlg.DBEdit4Exit(dlg.DBEdit5);
    EXPECT_EQ(dlg.DBEdit4->text(), "70");
    EXPECT_EQ(dlg.split().values().value("V_RY").toInt(), 70);
    // A level without days yields null, not 0, so a split that was never entered can be told from
    // one entered as zero.
    EXPECT_TRUE(dlg.split().values().value("V_GY").isNull());
}

// A fraction must survive typing, be refused on confirmation and leave the dialog open for
// correction. The comma typed by the user comes back as a point in the message.
TEST_F(PlanPagesTest, AFractionInTheSplitDialogIsRefusedByName)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    Tdiv_form form({100, 0, 40}, {}, nullptr);
    form.show();
    QTest::keyClicks(form.DBEdit5, QStringLiteral("12,5"));
    EXPECT_EQ(form.DBEdit5->text(), QStringLiteral("12,5")) << "no typed character is dropped";
    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error),
              QStringList{"Значение \"12.5\" не помещается в поле \"Дети, РУ\": нужно целое число"});
    EXPECT_TRUE(form.isVisible()) << "the split stays in the dialog";
    EXPECT_TRUE(form.split().values().value("D_RY").isNull());
    form.DBEdit5->clear();
    QTest::keyClicks(form.DBEdit5, QStringLiteral("30"));
    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
    EXPECT_EQ(form.result(), int(Tdiv_form::Ok));
    EXPECT_EQ(form.split().values().value("D_RY").toInt(), 30);
    // Nothing was typed into the partner box: 70 is 100 less the 30 just entered, filled in on the
    // way to accepting the dialog.
    EXPECT_EQ(form.split().values().value("V_RY").toInt(), 70);
}

// The figures are written when the window closes, even with a Rejected result, so closing is not a
// way to discard them. The total is 1000.5 + 250 = 1250.50, first from the values in the form and
// then from the stored row after a second Prepare.
TEST_F(PlanPagesTest, GeneralFiguresAreStoredWhenTheWindowClosesAndTheTotalFollowsTheArticles)
{
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    // The type of stay is set before Prepare so that the row is stored under it, which the 2 in
    // the text read back confirms.
    TipStac = 2;
    ASSERT_TRUE(form.Prepare(11, QString(), QDate(), 0));
    RecordForm* f = form.TabSheet11->form;
    f->setValue("STFIN1", "1000.5");
    f->setValue("STFIN3", "250");
    f->setValue("MEDFIO", "Сидорова");
    f->setModified(true);
    form.TabSheet11->DBEdit27Exit();
    EXPECT_EQ(form.TabSheet11->CETotal->text(), "1 250.50");
    form.AfterClose(QDialog::Rejected);
    // The query has no condition because SetUp emptied the table, so this is the one row there.
    // Joining the parts also checks that none is null, as a null part would make the whole text
    // null.
    EXPECT_EQ(c().scalar("select LPU || '/' || TS || '/' || trim(MEDFIO) || '/' || cast(STFIN1 as numeric(15,2)) from PISTAC").toString(),
              "201/2/Сидорова/1000.50");
    ASSERT_TRUE(form.Prepare(11, QString(), QDate(), 0));
    EXPECT_EQ(form.TabSheet11->CETotal->text(), "1 250.50");
}

// Each case types into one box, closes the window and expects either the stored value or a refusal
// naming the field, never a cut or zeroed value. Text that is no number is quoted as typed, while
// a number that is merely not whole is quoted with a point: 120,5 appears as 120.5.
TEST_F(PlanPagesTest, GeneralFiguresAreStoredAsTypedOrRefusedByTheFieldsName)
{
    // Typed into the boxes of "плановые показатели (общие)" and stored as the window closes.
    const QString name51 = QStringLiteral("Заместитель главного врача по медицинской части Ивановаа");
    struct Case {
        const char* field;
        QString typed;
        QString refusal; // empty: stored
        const char* stored;
    };
    const Case cases[] = {
        {"FONDCOST", QStringLiteral("1 000 000,50"),
         QStringLiteral("Значение \"1 000 000,50\" не помещается в поле \"Стоимость осн фондов, руб.\": нужно число"), ""},
        {"MEDCOST", QStringLiteral("abc"),
         QStringLiteral("Значение \"abc\" не помещается в поле \"Стоимость мед. оборуд., руб.\": нужно число"), ""},
        {"STACSQ", QStringLiteral("120 кв. м"),
         QStringLiteral("Значение \"120 кв. м\" не помещается в поле \"Занимаемая площадь, кв. м.\": нужно число"), ""},
        {"FONDCOST", QStringLiteral("1000000,50"), {}, "1000000.5"},
        {"MIDYEARBED", QStringLiteral("120,5"),
         QStringLiteral("Значение \"120.5\" не помещается в поле \"Число ср. годовых коек, шт.\": нужно целое число"), ""},
        {"MIDYEARBED", QStringLiteral("120"), {}, "120"},
        {"MEDFIO", name51,
         QStringLiteral("Значение \"%1\" не помещается в поле \"Зам. гл. врача по медицинской части\": можно не больше 50 "
                        "символов, а в значении %2").arg(name51).arg(name51.size()), ""},
        {"MEDFIO", QStringLiteral("Сидорова"), {}, "Сидорова"},
    };
    // The text has to exceed the 50 characters MEDFIO takes for its case to test anything; the
    // message takes the actual length from size().
    ASSERT_GT(name51.size(), 50);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        // SetUp runs once for the whole test, so the row left by the previous case is removed
        // here.
        c().execute("delete from PISTAC");
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
        TipStac = 1;
        ASSERT_TRUE(form.Prepare(11, QString(), QDate(), 0));
        form.FormShow();
        form.show();
        // Lets the layout run before the box is measured and receives keys; until then its width
        // is not the one the user sees.
        QApplication::processEvents();
        auto* box = form.TabSheet11->form->findChild<QLineEdit*>(QString::fromLatin1(k.field));
        ASSERT_NE(box, nullptr);
        // Wide enough to read what is typed.
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(QStringLiteral("1 000 000,50")) + 8) << box->width();
        box->setFocus();
        typeKeys(box, k.typed);
        // The answer is queued beforehand because the question is asked inside AfterClose. It is
        // queued only for refusals, as a stored case raises no question.
        if (!k.refusal.isEmpty())
            dlg.answer(dialogs::Answer::Yes); // "Закрыть окно без записи плановых показателей по стационару?"
        form.AfterClose(QDialog::Rejected);
        // A null field reads as empty text, so a refused figure that was written as 0 after all
        // would show up as "0" and fail the check below.
        const QString stored =
            c().scalar(QStringLiteral("select coalesce(trim(cast(%1 as varchar(60))), '') from PISTAC").arg(QLatin1String(k.field))).toString();
        if (k.refusal.isEmpty()) {
            EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error).isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join('|').toStdString();
            // Compared as a number, because the same amount can be spelled with a different count
            // of decimals once cast to text.
            if (QLatin1String(k.field) == QLatin1String("FONDCOST"))
                EXPECT_EQ(c().scalar("select FONDCOST from PISTAC").toDouble(), 1000000.5);
            else
                EXPECT_EQ(stored, QString::fromUtf8(k.stored));
        } else {
            // The whole list is compared, so there must be exactly one error: a heading line, then
            // the field's own refusal.
            EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error),
                      QStringList{QStringLiteral("Плановые показатели по стационару не записаны\n") + k.refusal});
            EXPECT_TRUE(stored.isEmpty()) << "neither 0 nor cut: " << stored.toStdString();
            EXPECT_EQ(box->text(), k.typed);
        }
    }
}

// Only March gets a split, 60 + 40 = 100, a twelfth of the year's 1200. Model rows count from 0,
// so March is row 2 and row 3, without a split, must have no background at all.
TEST_F(PlanPagesTest, MonthsWithASplitArePaintedInTheSplitColour)
{
    const int id = plan(1, 61, 1, 0, {{"RY", 1200}});
    const int march = c().scalar("select ID from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = 3", {{"p", id}}).toInt();
    PlanBook(c()).storeSplit(march, {{"V_RY", 60}, {"D_RY", 40}}, false);
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    const MarkedRowsModel* months = form.TabSheet10->monthModel();
    ASSERT_EQ(months->rowCount(), 12);
    EXPECT_EQ(months->data(months->index(2, 0), Qt::BackgroundRole).value<QColor>(), QColor(0xC2, 0xEF, 0xF9));
    EXPECT_FALSE(months->data(months->index(3, 0), Qt::BackgroundRole).isValid());
    // Loading the page also fills this shared set, and it must hold the month's own ID, not its
    // number or row.
    EXPECT_EQ(SplitMonthIds, QSet<int>{march});
}

// The month form, as the user meets it: a double click on the month opens it, "240000.55" is
// typed into the whole-number box and Enter or "OK" pressed. The point stays in the box, the
// form says which field takes only whole numbers, and neither the month nor the year row changes.
TEST_F(PlanPagesTest, AFractionInAWholeNumberBoxOfTheMonthFormIsRefusedByName)
{
    const int id = plan(1, 61, 1, 0, {{"RY", 1200}, {"PG_RY", 120}});
    // Reads the month's figure, the year's figure and the cost as one text for a before and after
    // comparison. Each part has a substitute for null, since a single null would turn the whole
    // text into null and the two readings would match whatever had changed.
    const auto stored = [&] {
        return c().scalar("select coalesce(m.PGR_M, -1) || '/' || coalesce(p.PG_RY, -1) || '/'"
                          " || coalesce(cast(p.GR_COST as varchar(20)), '-')"
                          " from PLAN2MONTH m join PLANINDEX p on p.ID = m.PLAN_IDX where p.ID = :p and m.N_MONTH = 3",
                          {{"p", id}})
            .toString();
    };
    const QString before = stored();
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    TPlanProfilePage* page = form.TabSheet10;
    form.show();
    QApplication::processEvents();
    QTableView* months = page->grPlanDetail;
    ASSERT_EQ(page->monthModel()->rowCount(), 12);
    // The click positions below come from visualRect() in viewport coordinates, so the March row
    // has to be scrolled into view first.
    months->scrollTo(page->monthModel()->index(2, 0));

    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    const QRect march = months->visualRect(page->monthModel()->index(2, 0));
    QTest::mouseClick(months->viewport(), Qt::LeftButton, Qt::NoModifier, march.center());
    // Confirmed by Enter in the box or by "OK": refused the same way.
    for (const bool byEnter : {true, false}) {
        SCOPED_TRACE(byEnter ? "Enter" : "OK");
        QString typed, refusal;
        bool stillOpen = false;
        // The script keeps collecting across both passes, so the count before the click gives the
        // index of this pass's message. value() returns an empty text when no message came, which
        // then fails the comparison instead of reading past the end.
        const qsizetype refusalsBefore = dlg.texts(dialogs::DialogKind::Error).size();
        // The double click does not return while the modal form is open, so the work inside the
        // form is queued first and runs in the form's own event loop. An ASSERT in here leaves
        // only the lambda.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            auto* box = form->findChild<QLineEdit*>(QStringLiteral("PGR_M"));
            ASSERT_NE(box, nullptr);
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("240000.55"));
            typed = box->text();
            if (byEnter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                QTest::mouseClick(form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            refusal = dlg.texts(dialogs::DialogKind::Error).value(refusalsBefore);
            stillOpen = form->isVisible();
            // After the refusal the form is still open, and it must be closed here for the double
            // click to return and the checks after it to run.
            QTest::mouseClick(form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        QTest::mouseDClick(months->viewport(), Qt::LeftButton, Qt::NoModifier, march.center());
        EXPECT_EQ(typed, QStringLiteral("240000.55")) << "no typed character is dropped";
        EXPECT_EQ(refusal,
                  QStringLiteral("Значение \"240000.55\" не помещается в поле \"План госпитализаций РУ\": нужно целое число"));
        EXPECT_TRUE(stillOpen) << "the form stays with what was typed";
        EXPECT_EQ(stored(), before) << "nothing stored";
    }

    // A whole number goes in as typed.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        auto* box = form->findChild<QLineEdit*>(QStringLiteral("PGR_M"));
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("24"));
        QTest::mouseClick(form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseDClick(months->viewport(), Qt::LeftButton, Qt::NoModifier, march.center());
    EXPECT_EQ(c().scalar("select PGR_M from PLAN2MONTH where PLAN_IDX = :p and N_MONTH = 3", {{"p", id}}).toInt(), 24);
    // The two refusals are those of Enter and "OK" above, so accepting 24 raised no further
    // message.
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error).size(), 2);
}

// The plan page opens with the first columns at the widths the window asks for them, never
// narrower than their titles: "План госп. РУ" reads whole, not "План г...".
TEST_F(PlanPagesTest, ThePlanGridsShowTheirTitlesWhole)
{
    plan(1, 61, 1, 0, {{"RY", 1200}, {"PG_RY", 120}});
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    form.FormShow();
    form.show();
    QApplication::processEvents();
    TPlanProfilePage* page = form.TabSheet10;
    for (QTableView* grid : {page->grPlan, page->grPlanDetail}) {
        const QHeaderView* h = grid->horizontalHeader();
        for (int col = 0; col < grid->model()->columnCount(); ++col) {
            SCOPED_TRACE(grid->model()->headerData(col, Qt::Horizontal).toString().toStdString());
            // sectionSizeHint() is the width the header needs for its title, so a smaller section
            // would cut the text short.
            EXPECT_GE(h->sectionSize(col), h->sectionSizeHint(col));
        }
    }
    EXPECT_GE(page->grPlan->columnWidth(0), 161) << "the window's own width where the title is narrower";
    form.hide();
}

// Three profiles are stored, so all three must be fully visible; room for five is judged by
// viewport height because there are no five rows to count.
TEST_F(PlanPagesTest, ThePlanWindowOpensShowingItsProfilesAndMonthsOnALaptopScreen)
{
    // 1366x768 less a taskbar: the window stays on it and shows the profiles and half a year
    // of the chosen one's months (853 by 480 showed one profile and two months).
    for (int p : {61, 62, 63})
        plan(1, p, 1, 0, {{"RY", 1200}});
    TRefBooksForm form(c(), [] { return ChosenHospital{201, QStringLiteral("Больница 201")}; });
    ASSERT_TRUE(form.Prepare(10, QString(), QDate(), 0));
    const QRect laptop(0, 0, 1366, 728);
    // The available area is passed in, so the outcome does not depend on the screen of the machine
    // running the test.
    form.FormShow(laptop);
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(laptop.contains(form.geometry())) << form.width() << "x" << form.height() << " at " << form.x() << "," << form.y();
    // Counts rows from the top whose lower edge still lies within the viewport. A row cut off at
    // the bottom is not counted, and the count stops at the last row of the model.
    const auto rowsShown = [](const QTableView* grid) {
        int n = 0;
        while (n < grid->model()->rowCount() && grid->rowViewportPosition(n) + grid->rowHeight(n) <= grid->viewport()->height())
            ++n;
        return n;
    };
    const TPlanProfilePage* page = form.TabSheet10;
    EXPECT_EQ(rowsShown(page->grPlan), 3);
    EXPECT_GE(page->grPlan->viewport()->height(), 5 * page->grPlan->rowHeight(0)) << "room for five profiles";
    EXPECT_GE(rowsShown(page->grPlanDetail), 6) << "half a year of months";
}
