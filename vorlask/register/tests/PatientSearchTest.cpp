/*
 * Checks the search for a patient's stays in the accepted reports of a year, first as a query
 * built from plain inputs, then through the window opened from the register and the sheet it
 * prints. The suite stores one set of reports and cases, and the tests read it without changing
 * it. The table test alters the inputs row by row and compares the ids found. The window test goes
 * from a register row through the prefilled boxes, the search and its grids to the workbook. Two
 * short tests cover the tick boxes and the headers of the print template.
 */
#include "RegisterFixture.h"

#include "FormMovePlsU.h"
#include "FormReestrU.h"

#include "platform/xlsx/ShowWorkbook.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractItemModel>
#include <QColor>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

using namespace zared;
using namespace zared::vorlask;
using dialogs::DialogKind;

namespace {

// The cases are near doubles of 9801, a man born in 1950, so a condition that stops working lets a
// known id through: 9804 has another year of birth, 9803 another sex, 9806 a report that is not
// accepted.
class PatientSearchTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        // The base set-up has to come first, because the inserts below already use the shared
        // report database.
        RegisterFixture::SetUpTestSuite();
        insertReport(980, 1, 1, 1, "0", QDate(2018, 1, 1), 1, 1);
        insertReport(981, 1, 1, 1, "0", QDate(2018, 2, 1), 1, 0); // not accepted
        insertReport(982, 1, 2, 1, "0", QDate(2018, 4, 1), 1, 1); // day hospital, April
        // Each case gets one stage, three days and a cost of 100.00, so the printed total follows
        // from the number of stays: two stays make 200.00.
        auto add = [](int id, int repn, const char* fam, const char* name, int year, const char* seria, const char* number) {
            insertCase({id, repn, fam, name, seria, number, "1", QDate(year, 6, 1), 3, "100.00", 1});
        };
        add(9801, 980, "ИВАНОВ", "ПЁТР", 1950, "12", "123456");
        add(9802, 980, "ИВАНЕНКО", "ОЛЕГ", 1950, "", "1");
        add(9803, 980, "ИВАНОВА", "АННА", 1950, "", "2");
        add(9804, 980, "ИВАНОВ", "ИЛЬЯ", 1960, "", "3");
        add(9805, 980, "ИВАНОВ", "ПАВЕЛ", 1950, "", "4");   // МЭК
        add(9806, 981, "ИВАНОВ", "ПЁТР", 1950, "", "5");    // report not accepted
        add(9807, 982, "ИВАНОВ", "ПЁТР", 1950, "", "6");    // April
        add(9808, 980, "СМИРНОВ", "ОЛЕГ", 1950, "", "7700000000000001"); // a policy of one number
        report->connection().execute("update stacion set pol = 2 where id_ill = 9803");
        report->connection().execute("update stacion set father = 'ПЕТРОВИЧ' where id_ill in (9801, 9807)");
        // The sum in sum_mek keeps 9805 out of the expected results, although ИВАНОВ ПАВЕЛ fits
        // "ИВАНОВ П" and 1950.
        report->connection().execute("update stacion set sum_mek = 100 where id_ill = 9805");
        // Admitted on a date alone (midnight), discharged at a time of day.
        report->connection().execute("update stacion set in_stac = timestamp '2018-03-16 00:00:00' "
                                     "where id_ill in (9801, 9807)");
    }

    // Reads the built query to its end and sorts the ids, so the expected lists do not depend on
    // the order in which the query yields its rows.
    QList<int> found(const PatientSearchInput& in)
    {
        auto q = BuildPatientSearch(main(), in);
        QList<int> ids;
        for (q->open(); !q->eof(); q->next())
            ids << q->fieldByName("ID_ILL").asInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // A search that works as it stands and finds four men whose surname begins with ИВАН. Each
    // table row changes its own copy, so a difference in the ids comes from that row's change
    // alone.
    static PatientSearchInput base()
    {
        PatientSearchInput in;
        in.workYear = 2018;
        in.curOplat = 1;
        in.pol = 1;
        in.useFio = true;
        in.fio = "ИВАН";
        return in;
    }
};

TEST_F(PatientSearchTest, PredicatesAsATable)
{
    struct Row {
        const char* name;
        std::function<void(PatientSearchInput&)> change;
        QList<int> ids;
    };
    // From the base list 9801, 9802, 9804, 9807, the birth year 1960 leaves 9804, and months up to
    // March drop 9807, whose report is of April. Ticking all four types of stay gives the same
    // list as ticking none.
    const std::vector<Row> rows = {
        {"surname prefix, any first name, men", [](PatientSearchInput&) {}, {9801, 9802, 9804, 9807}},
        {"surname and initial", [](PatientSearchInput& in) { in.fio = "ИВАНОВ П"; }, {9801, 9807}},
        {"women", [](PatientSearchInput& in) { in.pol = 2; }, {9803}},
        {"no sex condition", [](PatientSearchInput& in) { in.pol.reset(); }, {9801, 9802, 9803, 9804, 9807}},
        {"year of birth", [](PatientSearchInput& in) { in.birthYear = 1960; }, {9804}},
        {"patronymic prefix", [](PatientSearchInput& in) { in.father = "ПЕТР"; }, {9801, 9807}},
        {"policy as the intake aligned it",
         [](PatientSearchInput& in) {
             in.usePolicy = true;
             in.seria = "12";
             in.number = "123456";
         },
         {9801}},
        {"policy typed with blanks and in lower case",
         [](PatientSearchInput& in) {
             in.usePolicy = true;
             in.seria = " 12 ";
             in.number = "123456 ";
         },
         {9801}},
        {"another number of the same series",
         [](PatientSearchInput& in) {
             // 12345 is the beginning of the stored 123456. Finding nothing shows that a policy
             // number is compared whole, while a surname matches by its beginning.
             in.usePolicy = true;
             in.seria = "12";
             in.number = "12345";
         },
         {}},
        {"a policy of one number without a series",
         [](PatientSearchInput& in) {
             // The surname condition is switched off because the base surname would shut out
             // СМИРНОВ. An empty series must not stop a search by number.
             in.useFio = false;
             in.usePolicy = true;
             in.seria = "";
             in.number = "7700000000000001";
         },
         {9808}},
        {"January to March", [](PatientSearchInput& in) { in.monthTo = 3; }, {9801, 9802, 9804}},
        {"only day hospitals at a polyclinic", [](PatientSearchInput& in) { in.ts[1] = true; }, {9807}},
        {"all four types of stay",
         [](PatientSearchInput& in) { in.ts[0] = in.ts[1] = in.ts[2] = in.ts[3] = true; },
         {9801, 9802, 9804, 9807}},
        {"a quote in the name finds nothing", [](PatientSearchInput& in) { in.fio = "ИВ'АН"; }, {}},
        {"another hospital", [](PatientSearchInput& in) { in.lpu = 99; }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PatientSearchInput in = base();
        r.change(in);
        EXPECT_EQ(found(in), r.ids);
    }
    // Blanks alone count as no surname: with useFio on, the search throws instead of listing
    // everybody.
    PatientSearchInput empty = base();
    empty.fio = "  ";
    EXPECT_THROW(found(empty), std::invalid_argument);
}

TEST_F(PatientSearchTest, WindowPrefilledFromTheRegisterSearchesAndPrints)
{
    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 980));
    TFormReestr reestr(*data);
    reestr.Enter2Reestr(true, false);
    reestr.SortBy(SortKey::Family);
    int index = -1;
    // Listed() holds row numbers of Rows(), while SetCurrent takes a position in the list, so the
    // position is looked up by the case's id.
    for (int i = 0; i < int(reestr.Listed().size()); ++i)
        if (reestr.Rows().value(reestr.Listed()[i], "ID_ILL").toInt() == 9801)
            index = i;
    ASSERT_GE(index, 0);
    reestr.SetCurrent(index);
    reestr.BitBtn7Click(false);
    TFormMovePls& w = reestr.MovePls();
    // The surname is joined with the first letter of the first name, so the prefilled search also
    // finds the other ИВАНОВ ПЁТР.
    EXPECT_EQ(w.EditFIO->text(), "ИВАНОВ П");
    EXPECT_EQ(w.SEDR->value(), 1950);
    EXPECT_EQ(w.CBPOL->currentText(), "муж.");
    // The months as the report database names them.
    EXPECT_EQ(w.DBLCFrom->currentText(), main().scalar("select name from months where id = 1").toString());
    EXPECT_EQ(w.DBLCTo->currentText(), main().scalar("select name from months where id = 12").toString());
    // Nothing has been searched yet, so printing returns an empty path and tells the user so.
    EXPECT_EQ(w.SBPrintFindClick(), QString());
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Нечего печатать");
    ASSERT_TRUE(w.Button1Click());
    EXPECT_EQ(w.FoundCount(), 2); // 9801 and the April stay 9807
    EXPECT_EQ(w.LabelCOUNT->text(), "2");
    // The stages of the stay end with their totals, on silver.
    QAbstractItemModel* stages = w.RxDBGrid2->model();
    // The last row holds the totals, so a stay of one stage already gives two rows.
    ASSERT_GE(stages->rowCount(), 2);
    const int totals = stages->rowCount() - 1;
    EXPECT_EQ(stages->index(totals, 1).data().toString(), "ИТОГО:");
    // "С" shows the date the stay holds; "По" its date and time.
    QAbstractItemModel* stays = w.RxDBGrid1->model();
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(stays->index(r, 10).data().toString(), "16.03.2018");
        EXPECT_EQ(stays->index(r, 11).data().toString(), "20.03.2018 10:00:00");
    }
    EXPECT_EQ(stages->index(totals, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(192, 192, 192));
    EXPECT_FALSE(stages->index(0, 1).data(Qt::BackgroundRole).isValid());

    QTemporaryDir out;
    const QString before = xlsx::outputFolderSetting();
    xlsx::setOutputFolderSetting(out.path());
    TemplateDir = xlsx::sourceTemplateDir();
    const QString path = w.SBPrintFindClick();
    // The output folder setting outlives this test. It is put back before the ASSERT below, which
    // could leave the test early.
    xlsx::setOutputFolderSetting(before);
    ASSERT_FALSE(path.isEmpty());
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& s = book->activeSheet();
    EXPECT_EQ(s.text(2, 1), "ИВАНОВ П, муж., 1950 г.р.");
    EXPECT_EQ(s.text(3, 1), w.DBLCFrom->currentText() + " - " + w.DBLCTo->currentText() + ", 2018");
    EXPECT_EQ(s.text(4, 1), "по всем ЛПУ");
    EXPECT_EQ(s.text(7, 4), "ИВАНОВ П.П.");
    // Stays start in row 7, under the headers of row 6. Two of them fill rows 7 and 8, which puts
    // the totals in row 9.
    for (int r = 7; r <= 8; ++r) {
        EXPECT_EQ(s.text(r, 8), "16.03.2018");
        EXPECT_EQ(s.text(r, 9), "20.03.2018 10:00:00");
    }
    EXPECT_EQ(s.text(9, 1), "Итого");
    EXPECT_EQ(s.number(9, 4), 2);
    EXPECT_DOUBLE_EQ(s.number(9, 14), 200.0);

    // "полис" ticked: the policy the window was filled with finds the stay it came from.
    EXPECT_EQ(w.EditSER->text(), "12");
    EXPECT_EQ(w.EditNUM->text(), "123456");
    w.show();
    // The click goes near the left edge, on the indicator, because the middle of a wide check box
    // can lie outside the part that reacts to the mouse.
    QTest::mouseClick(w.CB5, Qt::LeftButton, Qt::NoModifier, QPoint(6, w.CB5->height() / 2));
    ASSERT_TRUE(w.CB5->isChecked());
    ASSERT_TRUE(w.Button1Click());
    // 9807 has the same name and year of birth but the policy number 6, so the ticked policy
    // leaves 9801 alone.
    ASSERT_EQ(w.FoundCount(), 1);
    EXPECT_EQ(w.RxDBGrid1->model()->index(0, 6).data().toString(), "ИВАНОВ");
    EXPECT_EQ(w.RxDBGrid1->model()->index(0, 2).data().toString().trimmed(), "12");
    // A policy of sixteen characters fits its box whole and finds its stay too.
    for (int i = 0; i < int(reestr.Listed().size()); ++i)
        if (reestr.Rows().value(reestr.Listed()[i], "ID_ILL").toInt() == 9808)
            reestr.SetCurrent(i);
    // The same window is filled again from the new current row, which is why w is still the one to
    // look at.
    reestr.BitBtn7Click(false);
    EXPECT_EQ(w.EditNUM->text(), "7700000000000001");
    ASSERT_TRUE(w.Button1Click());
    ASSERT_EQ(w.FoundCount(), 1);
    EXPECT_EQ(w.RxDBGrid1->model()->index(0, 6).data().toString(), "СМИРНОВ");
    w.EditFIO->setText("ИВАНОВ П");

    // Without a surname the search is refused.
    w.EditFIO->setText(" ");
    EXPECT_FALSE(w.Button1Click());
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Не заданы все реквизиты поиска");
}

TEST_F(PatientSearchTest, EachPatientBoxEnablesItsInputsWhenTicked)
{
    TFormMovePls w(*data);
    w.show();
    struct Box {
        QCheckBox* box;
        QList<QWidget*> inputs;
    };
    const Box boxes[] = {{w.CB1, {w.EditFIO}}, {w.CB2, {w.EditFTHR}}, {w.CB3, {w.SEDR}}, {w.CB4, {w.CBPOL}},
                         {w.CB5, {w.EditSER, w.EditNUM}}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.box->text().toStdString());
        // Two clicks test both directions and leave the box as it was. The single click on CB5
        // after the loop relies on that to end up ticked.
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(b.box, Qt::LeftButton, Qt::NoModifier, QPoint(6, b.box->height() / 2));
            for (QWidget* input : b.inputs)
                EXPECT_EQ(input->isEnabled(), b.box->isChecked());
        }
    }
    // A box leaves the other boxes' inputs alone.
    QTest::mouseClick(w.CB5, Qt::LeftButton, Qt::NoModifier, QPoint(6, w.CB5->height() / 2));
    EXPECT_TRUE(w.CB5->isChecked());
    EXPECT_TRUE(w.EditSER->isEnabled());
    EXPECT_FALSE(w.EditFTHR->isEnabled());
}

TEST(PatientSearchTemplate, T45HoldsTheHeadersOfRowSix)
{
    auto book = xlsx::Workbook::open(xlsx::templatePath(xlsx::sourceTemplateDir(), "T45.xlt"));
    xlsx::Worksheet& s = book->activeSheet();
    for (int col = 1; col <= 14; ++col)
        EXPECT_FALSE(s.isEmpty(6, col)) << col;
    // Row 7 has to be free in the template, because the print puts the first stay there.
    EXPECT_TRUE(s.isEmpty(7, 1));
}

} // namespace
