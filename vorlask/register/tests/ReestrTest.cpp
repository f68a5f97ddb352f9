/*
 * Works the register of a report's cases as a user does: entering it, listing, sorting, marking,
 * totalling, and filtering by column titles and extra filters. The cases are stored once for the
 * suite, while a new form is opened on report 950 for each test. The form reads rows from the
 * database, narrows them to its list and shows them through table models, so most checks compare
 * the ids listed. Since the database is shared, a test that alters a value others rely on has to
 * put it back. One test compares series and numbers on rows held in memory, without the form.
 */
#include "RegisterFixture.h"

#include "FormReestrU.h"
#include "fltrFormU.h"

#include "common/DateEdits.h"
#include "platform/dialogs/Dialogs.h"
#include "common/tests/TypeKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <functional>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Reports 951 and 952 stand beside 950 in the same month. Widening the conditions must bring in
// 9521 of the out-of-territory report, but never 9511, whose report is not accepted.
class ReestrTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        const QDate oct(2018, 10, 1);
        insertReport(950, 1, 1, 1, "0", oct, 1, 1);
        insertReport(951, 1, 1, 1, "0", oct, 1, 0); // not accepted
        insertReport(952, 1, 1, 1, "1", oct, 1, 1); // out-of-territory
        // The history numbers 15 and 150 and the surnames ИВАНОВ and ИВАНОВА are near pairs, so a
        // whole match and a match by beginning give different lists.
        insertCase({9501, 950, "ИВАНОВ", "ПЁТР", "АБ", "123456", "15", QDate(1950, 5, 1), 10, "1000.50", 2,
                    "2778", "Центральный", 68});
        insertCase({9502, 950, "ИВАНОВА", "АННА", "ВГ", "234567", "150", QDate(1990, 1, 1), 5, "500.25", 1,
                    "2779", "Заречный", 28});
        insertCase({9503, 950, "ПЕТРОВ", "ИВАН", "1234", "9", "7", QDate(2010, 2, 2), 3, "300.00", 1, "2989",
                    "О'Брайен", 8});
        insertCase({9511, 951, "СИДОРОВ", "ОЛЕГ", "", "1", "1", QDate(1970, 1, 1), 1, "1.00", 1});
        insertCase({9521, 952, "КУЗНЕЦОВ", "ИГОРЬ", "", "2", "2", QDate(1971, 1, 1), 1, "2.00", 1});
        // The filter on the result of stay ticks cbResult[1] and expects the case with res_lechen
        // 2, so the other two cases need a different value.
        report->connection().execute("update mtl set res_lechen = 2 where id_ill = 9502");
        report->connection().execute("update mtl set res_lechen = 1 where id_ill in (9501, 9503)");
    }

    void SetUp() override
    {
        // The order matters: the register is entered on the report that is current in ReportsAll,
        // so 950 must be located before Enter2Reestr. Checking lastError() here keeps a failed
        // query from looking like an empty list later.
        RegisterFixture::SetUp();
        data->OpenReportsAll();
        ASSERT_TRUE(data->ReportsAll->locate("REPN", 950));
        form = std::make_unique<TFormReestr>(*data);
        form->Enter2Reestr(true, false);
        ASSERT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
    }

    // Gives the ids in the order the user sees them. Listed() holds row numbers of Rows(), which
    // have to be turned into ID_ILL.
    QList<int> listed() const
    {
        QList<int> ids;
        for (int row : form->Listed())
            ids << form->Rows().value(row, "ID_ILL").toInt();
        return ids;
    }
    // For checks of which cases are listed, where no sort order has been chosen.
    QList<int> sortedListed() const
    {
        QList<int> ids = listed();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The column-title command with the inputs a user would type.
    void titleFilter(const QString& field, const std::function<void(TfltrForm&)>& inputs, int result = mrYes)
    {
        // EnterFilter is handed a function that fills the boxes and returns a button's result, so
        // no dialog has to be operated. The form then gets what EnterFilter returns, not the
        // result passed in, which keeps the dialog's own treatment of the inputs in the path.
        TfltrForm& f = *form->fltrForm;
        const int r = f.EnterFilter(field, [&] {
            inputs(f);
            return result;
        });
        form->ApplyTitleFilterResult(field, r);
    }

    // Made anew in SetUp, so the marks and sort order of one test do not reach the next. The
    // RegFilter variables are not members of the form and can outlive it.
    std::unique_ptr<TFormReestr> form;
};

TEST_F(ReestrTest, ListsTheReportOrTheAcceptedReportsOfTheConditions)
{
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503}));
    // The stages are 2 + 1 + 1 = 4.
    EXPECT_EQ(form->LabelILL->text(), "3 (4)"); // cases and the report's stages
    EXPECT_EQ(form->LabelLPU->text(), data->ReportsAll->fieldByName("LPUNAME").asString().trimmed());
    EXPECT_EQ(form->LabelM->text(), "октябрь");

    // "№ отчёта" off: accepted reports of the same hospital, type of stay, month and population.
    form->CondRepn = false;
    form->RefreshReestr();
    // The list is unchanged for two reasons: 9511 is in a report that is not accepted, and 9521 is
    // still held back by the population condition.
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503}));
    form->CondInogor = false;
    form->RefreshReestr();
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503, 9521}));
    form->ShowRegisterHeader();
    EXPECT_EQ(form->LabelInog->text(), "все");
}

TEST_F(ReestrTest, DoctorOfTheLastStageAndTheCalculatedColumns)
{
    report->connection().execute("insert into vrachi (emp_id, surname, name, patr_name) values (77, 'Сергеев', 'Олег', 'Ильич')");
    // Stage 2 is the last one of 9501, so its doctor is the one shown. The code x-1 of 9502
    // matches no doctor, and the column falls back to the name kept on the case.
    report->connection().execute("update mtl set iddokt = '77' where id_ill = 9501 and nom_mtl = 2");
    report->connection().execute("update mtl set iddokt = 'x-1' where id_ill = 9502");
    report->connection().execute("update stacion set fio = 'Карточный' where id_ill = 9502");
    // A sum of 0 still counts as an expertise carried out, while null means none. So 10 and 0 give
    // both names, and 9501 with its nulls gives an empty text.
    report->connection().execute("update stacion set sum_mek = 10, sum_ekmp = 0 where id_ill = 9503");
    // Sorting also reads the rows again, which brings in the changes made above. It fixes the
    // positions too: 0 is 9501, 1 is 9502, 2 is 9503.
    form->SortBy(SortKey::Family);
    auto cell = [&](int row, const char* field) {
        return form->caseModel->data(form->caseModel->index(row, ReestrTableModel::columnOf(field)), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(cell(0, "vr_fio"), "Сергеев О.И.");
    EXPECT_EQ(cell(1, "vr_fio"), "Карточный");
    EXPECT_EQ(cell(2, "EXPERT_TEXT"), "МЭК+ЭКМП");
    EXPECT_EQ(cell(0, "EXPERT_TEXT"), "");
    EXPECT_EQ(cell(0, "str_TS"), "Круглосут.");
    EXPECT_EQ(cell(0, "CNT"), "2");
    EXPECT_EQ(cell(0, "MTLCOSTMTL"), "1000.50");
    report->connection().execute("update stacion set sum_mek = null, sum_ekmp = null where id_ill = 9503");

    // Short names outside their ranges are empty.
    EXPECT_EQ(strOPLAT(7), "Реабил.");
    EXPECT_EQ(strOPLAT(4), "");
    EXPECT_EQ(strOPLAT(8), "");
    EXPECT_EQ(strTS(5), "");
    EXPECT_EQ(strTS(QVariant()), "");
}

TEST_F(ReestrTest, RowColoursInTheirOrderTheMarkLast)
{
    // Three rows give three outcomes: 9501 has vov set, 9502 has a record in parents, and 9503 has
    // neither and so gets no background at all.
    report->connection().execute("update stacion set vov = 1 where id_ill = 9501");
    report->connection().execute("insert into parents (id_ill, repn, family) values (9502, 950, 'МАТЬ')");
    form->SortBy(SortKey::Family);
    auto bg = [&](int row) { return form->caseModel->data(form->caseModel->index(row, 1), Qt::BackgroundRole).value<QColor>(); };
    EXPECT_EQ(bg(0), QColor(0xFE, 0x40, 0x4D)); // $4D40FE in the blue-green-red order
    EXPECT_EQ(bg(1), QColor(0x00, 0x80, 0x80));
    EXPECT_FALSE(form->caseModel->data(form->caseModel->index(2, 1), Qt::BackgroundRole).isValid());
    // MarkList is set without a refresh, because the model looks at the marks when it is asked for
    // a colour. Grey then wins over the colour for vov.
    form->MarkList = {9501};
    EXPECT_EQ(bg(0), QColor(0x80, 0x80, 0x80));
    report->connection().execute("update stacion set vov = null where id_ill = 9501");
    report->connection().execute("delete from parents where id_ill = 9502");
}

TEST_F(ReestrTest, TotalsCountListedRowsAndOnlyMarkedOnesWhenAsked)
{
    form->CalcReestr(true);
    EXPECT_EQ(form->LabelILL->text(), "3");
    // The days are 10 + 5 + 3. The cost is counted in hundredths: 1000.50 + 500.25 + 300.00 =
    // 1800.75, which is 180075.
    EXPECT_EQ(form->LastTotals().kd, 18);
    EXPECT_EQ(form->LastTotals().cost, 180075);
    // This sum is taken from the stages, 3 and 4 days for 9501 and 3 for each of the others. It
    // makes 13 and differs from the 18 days of the cases.
    EXPECT_EQ(form->LastTotals().kdoms, 3 + 4 + 3 + 3);
    EXPECT_EQ(form->LastTotals().i2989.cases, 1);

    // Leaving out 9502 gives 1000.50 + 300.00, that is 130050.
    form->MarkList = {9501, 9503};
    form->CBSelect->setChecked(true);
    form->CalcReestr(true);
    EXPECT_EQ(form->LastTotals().cases, 2);
    EXPECT_EQ(form->LastTotals().cost, 130050);

    // A marked case that a filter hides is not counted, and stays marked.
    titleFilter("FAMILY", [](TfltrForm& f) { f.EditFIO->setText("ИВАНОВ"); });
    EXPECT_FALSE(form->LabelCOST->isEnabled());
    // The filter lists 9501 and 9502, the marks are on 9501 and 9503, so 9501 is the one case in
    // both.
    form->CalcReestr(true);
    EXPECT_EQ(form->LastTotals().cases, 1);
    EXPECT_TRUE(form->MarkList.contains(9503));
    form->ResetAndRefresh();
    EXPECT_TRUE(form->LabelCOST->isEnabled());
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503}));

    // No marks: all zero.
    form->UnmarkAll();
    // CBSelect is still ticked here, so an empty set of marks has to mean no cases and not the
    // whole list.
    form->CalcReestr(true);
    EXPECT_EQ(form->LastTotals().cases, 0);
    EXPECT_EQ(form->LastTotals().cost, 0);
}

TEST_F(ReestrTest, MarkAllMarksOnlyTheListedRowsAndMarksSurviveRefresh)
{
    titleFilter("FAMILY", [](TfltrForm& f) { f.EditFIO->setText("ИВАНОВ"); });
    form->MarkAll();
    EXPECT_EQ(form->MarkList, QSet<int>({9501, 9502}));
    EXPECT_EQ(form->lbSelCount->text(), "2");
    form->SetCurrent(0);
    // MarkAll has already marked the current row, so the toggle takes its mark off and one
    // remains.
    form->ToggleMark();
    EXPECT_EQ(form->MarkList.size(), 1);
    form->ResetAndRefresh();
    EXPECT_EQ(form->MarkList.size(), 1);
    // Entering the register drops the marks, while the refresh above kept them.
    form->Enter2Reestr(true, false);
    EXPECT_TRUE(form->MarkList.isEmpty());
}

TEST_F(ReestrTest, SortingAscendsDescendsAndAscendsAgain)
{
    form->SortBy(SortKey::Family);
    EXPECT_EQ(listed(), QList<int>({9501, 9502, 9503}));
    form->SortBy(SortKey::Family);
    EXPECT_EQ(listed(), QList<int>({9503, 9502, 9501}));
    form->SortBy(SortKey::Family);
    EXPECT_EQ(listed(), QList<int>({9501, 9502, 9503}));
    EXPECT_TRUE(form->sortItems[1]->isChecked());
    // Item 1 belongs to the surname key and loses its tick once sorting is switched off.
    form->SortBy(SortKey::None);
    EXPECT_FALSE(form->sortItems[1]->isChecked());
}


TEST_F(ReestrTest, StagesOfTheCurrentCaseEndWithTheirTotals)
{
    form->SortBy(SortKey::Family);
    // Choosing the current case is what brings up its stages. Two stages and the totals make three
    // rows.
    form->SetCurrent(0); // 9501, two stages
    ASSERT_TRUE(form->ReestrSQLMTL);
    EXPECT_EQ(form->stageModel->rowCount(), 3);
    EXPECT_EQ(form->stageModel->rawValue(2, "RPROFNAME").toString(), "ИТОГО:");
    EXPECT_EQ(form->stageModel->data(form->stageModel->index(2, 1), Qt::BackgroundRole).value<QColor>(),
              QColor(0xC0, 0xC0, 0xC0));
}

// Alignment makes a text comparison agree with the size of the numbers. Unaligned, 1234567 would
// fall between 100 and 999999. Aligned to the right, its first digit stands one place further left
// than that of 999999, so it lies beyond the range.
TEST(RegisterRecordFilters, SeriesAndNumbersCompareAsTheIntakeAlignsThem)
{
    // Rows as the intake stores them (right-aligned in 9 and 16) and as an XML register gave them.
    auto rs = std::make_shared<db::ResultSet>();
    rs->names = QStringList{"ID_ILL", "SERIA", "NUMBER"};
    rs->rows = {{1, "       99", "               9"},
                {2, "  1234567", "7700000000000001"},
                {3, "АБ", "123456"},
                {4, "      200", "      1000000000"}};
    const RegisterRows rows(rs);
    auto listed = [&](const RecordFilters& f) {
        QList<int> ids;
        for (int r = 0; r < rows.size(); ++r)
            if (acceptsRow(f, rows, r))
                ids << rows.value(r, "ID_ILL").toInt();
        return ids;
    };
    struct Row {
        const char* name;
        // A range left empty sets no condition on its column, so each row of the table tests one
        // column alone.
        std::optional<std::pair<QString, QString>> seria, number;
        QList<int> ids;
    };
    const Row table[] = {
        {"series of six digits and fewer", std::make_pair(QString("100"), QString("999999")), {}, {4}},
        {"series of seven digits", std::make_pair(QString("1000000"), QString("9999999")), {}, {2}},
        {"series of letters in lower case", std::make_pair(QString("аа"), QString("ав")), {}, {3}},
        {"numbers up to ten digits", {}, std::make_pair(QString("1"), QString("9999999999")), {1, 3, 4}},
        {"policies of sixteen digits", {}, std::make_pair(QString("7700000000000000"), QString("7799999999999999")), {2}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        RecordFilters f;
        f.seria = r.seria;
        f.number = r.number;
        EXPECT_EQ(listed(f), r.ids);
    }
}

TEST_F(ReestrTest, FilterPagesListTheMatchingCases)
{
    struct Row {
        const char* name;
        QString field;
        std::function<void(TfltrForm&)> inputs;
        QList<int> expected;
    };
    // The expected ids follow from the suite's cases: bed days 4 to 10 take in 10 and 5 but not 3,
    // and costs 400 to 600 take in 500.25 alone.
    const Row table[] = {
        {"surname prefix", "FAMILY", [](TfltrForm& f) { f.EditFIO->setText("ИВАНОВ"); }, {9501, 9502}},
        {"surname and initial", "FAMILY", [](TfltrForm& f) { f.EditFIO->setText("ИВАНОВ П"); }, {9501}},
        {"surname in lower case", "FAMILY", [](TfltrForm& f) { f.EditFIO->setText("петров"); }, {9503}},
        {"surname with a quote", "FAMILY", [](TfltrForm& f) { f.EditFIO->setText("Д'АРТАНЬЯН"); }, {}},
        {"series range padded", "SERIA",
         [](TfltrForm& f) {
             f.rbSeries->setChecked(true);
             f.EditFrom->setText("АБ");
             f.EditTo->setText("ВГ");
         },
         {9501, 9502}},
        {"series of digits", "SERIA",
         [](TfltrForm& f) {
             f.rbSeries->setChecked(true);
             f.EditFrom->setText("1234");
             f.EditTo->setText("1234");
         },
         {9503}},
        {"policy numbers padded", "NUMBER",
         [](TfltrForm& f) {
             f.EditNUMBERFrom->setText("200000");
             f.EditNUMBERTo->setText("300000");
         },
         {9502}},
        {"history number exact", "NOMIB", [](TfltrForm& f) { f.seNOMIB->setText("15"); }, {9501}},
        {"history number range", "NOMIB",
         [](TfltrForm& f) {
             // The range 15 to 15 lists 9502 with its number 150 as well, whereas the exact box
             // above lists 15 alone. The range is therefore not a comparison of numbers.
             f.SENOMIBFrom->setText("15");
             f.SENOMIBTo->setText("15");
         },
         {9501, 9502}},
        {"bed days", "KDMTL",
         [](TfltrForm& f) {
             f.SEFrom->setValue(4);
             f.SETo->setValue(10);
         },
         {9501, 9502}},
        {"cost", "MTLCOSTMTL",
         [](TfltrForm& f) {
             f.CECOSTFrom->setValue(400);
             f.CECOSTTo->setValue(600);
         },
         {9502}},
        {"stages", "CNT",
         [](TfltrForm& f) {
             f.SEMTLFrom->setValue(2);
             f.SEMTLTo->setValue(2);
         },
         {9501}},
        {"birth dates", "DR",
         [](TfltrForm& f) {
             f.rbDR->setChecked(true);
             f.DEFrom->setDate(QDate(1980, 1, 1));
             f.DETo->setDate(QDate(2000, 1, 1));
         },
         {9502}},
        {"children", "DR",
         [](TfltrForm& f) {
             // rbAC switches the page from dates to age groups. 9503, born in 2010, is the one
             // child among the three.
             f.rbAC->setChecked(true);
             f.rbChildren->setChecked(true);
         },
         {9503}},
        {"insurer", "COMP_NAME", [](TfltrForm& f) { f.rbComp2989->setChecked(true); }, {9503}},
        {"result of stay", "RRES_LECHEN", [](TfltrForm& f) { f.cbResult[1]->setChecked(true); }, {9502}},
        {"district with a quote", "RAION", [](TfltrForm& f) { f.cbRaion->setEditText("О'Брайен"); }, {9503}},
        {"district matching nothing", "RAION", [](TfltrForm& f) { f.cbRaion->setEditText("г. Д'Артань"); }, {}},
    };
    for (const Row& r : table) {
        // Filters on different columns narrow the list together, so the one set by the previous
        // row has to be taken off first.
        form->ResetAndRefresh();
        titleFilter(r.field, r.inputs);
        // A quote that broke the query would show up here. The list alone could not tell, because
        // some rows with a quote expect no cases anyway.
        EXPECT_TRUE(form->lastError().isEmpty()) << r.name << ": " << form->lastError().toStdString();
        EXPECT_EQ(sortedListed(), r.expected) << r.name;
        r.inputs(*form->fltrForm); // leave the dialog clean for the next row
        // The dialog keeps its inputs between commands. An exact history number left in its box,
        // for example, would still be there when the next row tests the range on the same page.
        for (QCheckBox* b : form->fltrForm->cbResult)
            b->setChecked(false);
        form->fltrForm->seNOMIB->clear();
    }
}

// The count of accompanying diseases: a disease counts when it holds a code, so stages whose
// empty diseases were stored as empty texts count as none, like those stored as nulls.
TEST_F(ReestrTest, AccompanyingCountTakesAnEmptyTextForNone)
{
    db::Connection& c = report->connection();
    c.execute("update mtl set accomp1 = '', accomp2 = '', accomp3 = ' ' where id_ill = 9501");
    c.execute("update mtl set accomp1 = 'E11', accomp2 = '', accomp3 = null where id_ill = 9502");
    c.execute("update mtl set accomp1 = null, accomp2 = null, accomp3 = null where id_ill = 9503");
    // Items 0 to 3 ask for that number of diseases, and item 4 takes cases with at least one. 9501
    // holds two empty texts and a blank, which makes none, and 9502 has the single code E11.
    const struct {
        int item;
        QList<int> expected;
    } table[] = {{0, {9501, 9503}}, {1, {9502}}, {2, {}}, {3, {}}, {4, {9502}}};
    for (const auto& r : table) {
        SCOPED_TRACE(r.item);
        form->ResetAndRefresh();
        titleFilter("RDIAG", [&](TfltrForm& f) {
            f.rbMkbCount->setChecked(true);
            f.cbMkbCount->setCurrentIndex(r.item);
        });
        EXPECT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
        EXPECT_EQ(sortedListed(), r.expected);
    }
    c.execute("update mtl set accomp1 = null, accomp2 = null, accomp3 = null where id_ill in (9501, 9502, 9503)");
}

TEST_F(ReestrTest, ResetInAnyPageClearsEveryFilter)
{
    // ИВАНОВ alone would list 9501 and 9502, and result 2 belongs to 9502, so the two filters
    // together leave one case. The reset then comes from a page of a third column.
    titleFilter("FAMILY", [](TfltrForm& f) { f.EditFIO->setText("ИВАНОВ"); });
    titleFilter("RRES_LECHEN", [](TfltrForm& f) { f.cbResult[1]->setChecked(true); });
    EXPECT_EQ(sortedListed(), QList<int>({9502}));
    titleFilter("RDIAG", [](TfltrForm&) {}, mrNo);
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503}));
    // Filters are kept in three places: conditions on the rows read, conditions of the query, and
    // the RegFilter variables. A reset has to empty each of them, or a leftover would narrow the
    // next list.
    EXPECT_FALSE(form->Records.any());
    EXPECT_TRUE(form->QueryFilters.results.isEmpty());
    EXPECT_TRUE(RegFilterResult.isEmpty());

    // An incomplete surname ends the command with that column's filter off.
    titleFilter("FAMILY", [](TfltrForm& f) { f.EditFIO->setText("   "); });
    EXPECT_FALSE(form->Records.family);
}

TEST_F(ReestrTest, MesTermFilterGivesListedCasesTheSamplingMark)
{
    // With a term of 2 days, half over is 3 days. The stages of 3 days lie exactly on that limit
    // and do not count as over it.
    report->connection().execute("insert into mes (kod, datefrom, srok) values ('7001', '2018-01-01', 2)");
    report->connection().execute("update stacion set vasexp = 30 where id_ill = 9503");
    // Against a term of 2 days only 9501's second stage of 4 days is over 50 %.
    titleFilter("RKOD_MES", [](TfltrForm& f) { f.rbMes[3]->setChecked(true); });
    EXPECT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
    EXPECT_EQ(sortedListed(), QList<int>({9501}));
    // The filter does more than list: it writes a sampling mark into vasexp of the cases it lists,
    // here 10. 9502 is not listed and gets none.
    EXPECT_EQ(report->connection().scalar("select vasexp from stacion where id_ill = 9501").toInt(), 10);
    EXPECT_EQ(report->connection().scalar("select coalesce(vasexp, 0) from stacion where id_ill = 9502").toInt(), 0);
    // Stays under 100 % of a term of 5 days with the sampling already at most 30: mark 30.
    report->connection().execute("update mes set srok = 5 where kod = '7001'");
    titleFilter("RKOD_MES", [](TfltrForm& f) { f.rbMes[6]->setChecked(true); f.SEMES->setValue(100); });
    // Stages of 3 and 4 days are all under 5. The marks before this were 10 for 9501, none for
    // 9502 and 30 for 9503, so none was above 30 and each case qualifies.
    EXPECT_EQ(sortedListed(), QList<int>({9501, 9502, 9503}));
    EXPECT_EQ(report->connection().scalar("select vasexp from stacion where id_ill = 9503").toInt(), 30);
    EXPECT_EQ(report->connection().scalar("select vasexp from stacion where id_ill = 9502").toInt(), 30);
    // The next column command and the reset mark nothing.
    report->connection().execute("update stacion set vasexp = 0 where id_ill = 9501");
    // The mark was set to 0 just before, so a refresh that still wrote marks would be seen in the
    // next line.
    form->ResetAndRefresh();
    EXPECT_EQ(report->connection().scalar("select vasexp from stacion where id_ill = 9501").toInt(), 0);
    report->connection().execute("delete from mes where kod = '7001'");
}

// Clicks a box of a dialog on its indicator, as a user does.
void clickBox(QAbstractButton* b)
{
    // A click in the middle of a wide box can miss the part that reacts to the mouse.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
}

TEST_F(ReestrTest, ExpertiseBoxTickedInTheMesDialogNarrowsTheRegister)
{
    report->connection().execute("insert into mes (kod, datefrom, srok) values ('7001', '2018-01-01', 2)");
    // Only 9501 is more than half over the term; its sanction takes it out once the box is ticked.
    report->connection().execute("update stacion set sum_mek = 5 where id_ill = 9501");
    struct Row {
        bool tick;
        QList<int> listed;
    };
    for (const Row& r : {Row{false, {9501}}, Row{true, {}}}) {
        SCOPED_TRACE(r.tick ? "ticked" : "not ticked");
        TfltrForm& f = *form->fltrForm;
        bool clicked = false;
        // TitleFilter shows the real dialog and returns after it closes, so the clicks are queued
        // beforehand. This timer fires once the dialog's event loop is running. The locals
        // captured by reference are still alive then, because TitleFilter has not returned.
        QTimer::singleShot(0, &f, [&] {
            clickBox(f.rbMes[3]); // "Превышение срока МЭС > 50%"
            // The expertise box is expected to be visible after a term condition is chosen, so
            // rbMes[3] has to be clicked before it.
            EXPECT_TRUE(f.cbExpFiltr->isVisible());
            if (r.tick)
                clickBox(f.cbExpFiltr);
            EXPECT_EQ(f.cbExpFiltr->isChecked(), r.tick);
            clicked = true;
            QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
        });
        // Never left waiting: a dialog still open afterwards is cancelled.
        QTimer::singleShot(5000, &f, [&f] {
            // A dialog that has already closed is left alone, and the timer is dropped if the
            // dialog is destroyed first.
            if (f.isVisible())
                f.reject();
        });
        form->TitleFilter("RKOD_MES");
        // Shows that the queued clicks really ran. An empty list, as expected with the box ticked,
        // would not prove it.
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(form->lastError().isEmpty()) << form->lastError().toStdString();
        EXPECT_EQ(sortedListed(), r.listed);
        // The filter has marked the case it listed. Clearing the marks lets both passes start from
        // the same data.
        report->connection().execute("update stacion set vasexp = null where id_ill between 9501 and 9503");
    }
    report->connection().execute("update stacion set sum_mek = null where id_ill = 9501");
    report->connection().execute("delete from mes where kod = '7001'");
}

TEST_F(ReestrTest, AGroupNumberOrADateThatDoesNotReadIsRefusedByItsBoxsName)
{
    // Typed into the dialog of "Доп.фильтры" and set with "Установить": a letter or a fraction is
    // no group number (it was read as group 0 and listed nothing), a day not in the calendar no
    // date; the dialog stays open, the list stays as it was.
    TfltrForm& f = *form->fltrForm;
    const QList<int> before = sortedListed();
    struct Case {
        int page;
        QLineEdit* box;
        const char* typed;
        const char* refusal;
    };
    // Page 29 looks at the date when this box is ticked. Without the tick the command would only
    // reset, and the bad date would go unnoticed.
    f.cbOutStacDate->setChecked(true);
    const Case cases[] = {
        {31, f.editKSG_FROM, "5а", "В поле \"№ КСГ с\" введено \"5а\": нужно целое число"},
        {31, f.editKSG_FROM, "2,5", "В поле \"№ КСГ с\" введено \"2,5\": нужно целое число"},
        {29, f.deOutStac, "31.02.2018",
         "В поле \"Дата выписки\" введено \"31.02.2018\": такого дня нет в календаре"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case has its own recorder, so the list of errors compared below holds the messages
        // of this case alone.
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        bool stayed = false;
        QTimer::singleShot(0, &f, [&] {
            c.box->selectAll();
            typeKeys(c.box, QString::fromUtf8(c.typed));
            QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
            // Read before the click on Cancel, which closes the dialog whether or not the input
            // was refused.
            stayed = f.isVisible();
            EXPECT_EQ(c.box->text(), QString::fromUtf8(c.typed)) << "kept as typed";
            QTest::mouseClick(f.ButtonCancel, Qt::LeftButton);
        });
        QTimer::singleShot(5000, &f, [&f] {
            if (f.isVisible())
                f.reject();
        });
        form->ExtraFilter(c.page);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error), QStringList{QString::fromUtf8(c.refusal)});
        EXPECT_EQ(sortedListed(), before);
        // The command run without the dialog's check refuses the same.
        dlg.clear();
        // Cancel leaves the bad text in its box, so this call meets the same input with no dialog
        // in between. The recorder was cleared first, so the one message expected must come from
        // here.
        form->ApplyExtraFilterResult(c.page, mrYes);
        EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error), QStringList{QString::fromUtf8(c.refusal)});
        EXPECT_EQ(sortedListed(), before);
    }
    f.editKSG_FROM->setText("1");
    f.deOutStac->setDate(QDate(2018, 3, 20));
    f.cbOutStacDate->setChecked(false);
}

TEST_F(ReestrTest, ReadyMadeSelectionsHoldUntilTheNextRefresh)
{
    // Discharged on 20.03.2018, a Tuesday.
    TfltrForm& f = *form->fltrForm;
    // Button 2 stands for Tuesday and lists the three cases. Button 3 is another weekday and lists
    // none.
    f.rbWeekday[2]->setChecked(true);
    form->ApplyExtraFilterResult(24, mrYes);
    EXPECT_EQ(listed().size(), 3);
    f.rbWeekday[3]->setChecked(true);
    form->ApplyExtraFilterResult(24, mrYes);
    EXPECT_TRUE(listed().isEmpty());
    // Sorting builds the list from the report again without applying the selection, so the three
    // cases come back.
    form->SortBy(SortKey::Family);
    EXPECT_EQ(listed().size(), 3);

    // The bounds are given the wrong way round on purpose. They are swapped to 2 to 5, so group 3
    // of 9502 falls inside and RegFilterKsgFrom ends as 2.
    f.editKSG_FROM->setText("5");
    f.editKSG_TO->setText("2");
    report->connection().execute("update mtl set ksg_id = 3 where id_ill = 9502");
    form->ApplyExtraFilterResult(31, mrYes);
    EXPECT_EQ(sortedListed(), QList<int>({9502}));
    EXPECT_EQ(RegFilterKsgFrom, 2);

    f.cbOutStacDate->setChecked(true);
    f.deOutStac->setDate(QDate(2018, 3, 20));
    // 9501 and 9503 are listed again, so a new ready-made selection replaces the one by group
    // instead of narrowing it.
    form->ApplyExtraFilterResult(29, mrYes);
    EXPECT_EQ(listed().size(), 3);
    // Without a date the command only resets.
    f.cbOutStacDate->setChecked(false);
    form->ApplyExtraFilterResult(29, mrYes);
    EXPECT_EQ(listed().size(), 3);
}

} // namespace

TEST_F(ReestrTest, APolicyNumberOfSixteenDigitsShowsWhole)
{
    // Sixteen digits take up the full width to which policy numbers are aligned, which leaves no
    // leading blanks to lose.
    report->connection().execute("update stacion set number = '3400000000000001' where id_ill = 9501");
    form->RefreshReestr();
    // The window gets a fixed size and its pending events are processed, so the column has its
    // laid-out width before it is measured.
    form->resize(1366, 728);
    form->show();
    QApplication::processEvents();
    QTableView* grid = form->RxDBGrid2;
    const int col = ReestrTableModel::columnOf("NUMBER");
    QString shown;
    // Row r of the grid shows the case at Listed()[r], so one index serves both.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (form->Rows().value(form->Listed()[r], "ID_ILL").toInt() == 9501)
            shown = grid->model()->index(r, col).data().toString();
    // The old number goes back in its aligned form, since the filter by policy number in another
    // test depends on it.
    report->connection().execute("update stacion set number = :n where id_ill = 9501", {{"n", alignRight("123456", 16)}});
    EXPECT_EQ(shown, "3400000000000001");
    // The view draws a cell's text inside the focus frame's margin and a pixel more each side.
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    // elidedText returns the text unchanged if it fits the given width. Otherwise it ends in an
    // ellipsis and the comparison fails.
    EXPECT_EQ(grid->fontMetrics().elidedText(shown, Qt::ElideRight, grid->columnWidth(col) - 2 * margin), shown);
    form->hide();
}
