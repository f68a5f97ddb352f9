/*
 * Checks the report by company from database rows through to window labels and spreadsheet cells.
 * The suite inserts report 970 with four cases once; the tests then read those rows as loaded
 * figures and through the form, whose report also fills the workbook. Loaded sums are whole
 * hundredths, so 401.00 is 40100. The share rule and the printout without rows use values built in
 * the test itself.
 */
#include "RegisterFixture.h"

#include "FormCompanyU.h"

#include "platform/xlsx/Workbook.h"

#include <QLabel>
#include <QTableWidget>

using namespace zared;
using namespace zared::vorlask;

namespace {

class CompanyTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        RegisterFixture::SetUpTestSuite();
        insertReport(970, 1, 1, 1, "0", QDate(2018, 10, 1), 1, 1);
        // Kept apart from the 401.00 that the counted stages add up to, so the window has a
        // nonzero difference to show.
        report->connection().execute("update reports set sum_sf = 500.50 where repn = 970");
        // Two stages each of 100.25: 200.50 per case of two stages.
        insertCase({9701, 970, "А", "Б", "", "1", "1", QDate(1950, 1, 1), 5, "200.50", 2, "2778"});
        insertCase({9702, 970, "В", "Г", "", "2", "2", QDate(1950, 1, 1), 3, "100.25", 1, "2778"});
        insertCase({9703, 970, "Д", "Е", "", "3", "3", QDate(1950, 1, 1), 3, "100.25", 1, "5555"}); // no COMPANY row
        // A case whose only stage is budget-paid: a patient of the totals, not of the grid.
        insertCase({9704, 970, "Ж", "З", "", "4", "4", QDate(1950, 1, 1), 3, "100.25", 1, "2779"});
        report->connection().execute("update mtl set oplat = 2 where id_ill = 9704");
    }
};

TEST_F(CompanyTest, TotalsCountEveryPatientAndTheGridOnlyStagesOfThePaymentKind)
{
    const CompanyReport r = LoadCompanyReport(main(), 970, 1, true);
    EXPECT_EQ(r.totalPatients, 4);
    EXPECT_EQ(r.totalCost, 40100); // 4 ОМС stages of 100.25
    EXPECT_EQ(r.totalKd, 3 + 4 + 3 + 3);
    ASSERT_EQ(r.rows.size(), 2);
    QMap<QString, CompanyRow> byPolis;
    for (const CompanyRow& c : r.rows)
        byPolis[c.POLIS] = c;
    // Cases 9701 and 9702 share this code: CNT counts the two cases, not their three stages, and
    // COST is 200.50 + 100.25 = 300.75.
    EXPECT_EQ(byPolis["2778"].CNT, 2);
    EXPECT_EQ(byPolis["2778"].COST, 30075);
    EXPECT_EQ(byPolis["2778"].COMP_NAME, "СМО \"Заречье-Мед\"");
    EXPECT_EQ(byPolis["5555"].COMP_NAME, ""); // one group with an empty name
    EXPECT_EQ(byPolis["5555"].CNT, 1);
    // Without the payment-kind conditions the budget stage counts too.
    EXPECT_EQ(LoadCompanyReport(main(), 970, 1, false).totalCost, 50125);
}

// The percentage is rounded to three significant digits and then printed with two decimals: 1 of 7
// is 14.2857, rounded to 14.3 and shown as 14.30. A total of zero gives 0.00.
TEST_F(CompanyTest, SharesHaveThreeSignificantDigits)
{
    struct Row {
        int cnt, total;
        const char* text;
    } rows[] = {{1, 3, "33.30"}, {2, 3, "66.70"}, {3, 3, "100.00"}, {1, 7, "14.30"}, {1, 300, "0.33"}, {0, 5, "0.00"}, {1, 0, "0.00"}};
    for (const Row& r : rows)
        EXPECT_EQ(ShareText(r.cnt, r.total), r.text) << r.cnt << "/" << r.total;
}

TEST_F(CompanyTest, WindowAndPrintoutShowTheTotalsAgainstTheInvoice)
{
    UseOplatFilter = 1;
    data->OpenReportsAll();
    ASSERT_TRUE(data->ReportsAll->locate("REPN", 970));
    TFormCompany form(*data);
    form.Enter2Company(false);
    EXPECT_EQ(form.LabelCALC->text(), "401.00");
    EXPECT_EQ(form.LabelFACT->text(), "500.50");
    // Calculated minus invoiced: 401.00 - 500.50.
    EXPECT_EQ(form.LabelCOST->text(), "-99.50");
    EXPECT_EQ(form.LabelILL->text(), "4");
    EXPECT_EQ(form.RxDBGrid1->rowCount(), 2);

    xlsx::Workbook book;
    FillCompanyWorkbook(book, {"Реестр по компаниям", "ЛПУ", "Октябрь", "круглосуточный", 2018}, form.Report());
    xlsx::Worksheet& s = book.activeSheet();
    EXPECT_EQ(s.text(1, 1), "Реестр по компаниям ЛПУ");
    EXPECT_EQ(s.text(2, 1), "за Октябрь 2018 года.");
    EXPECT_EQ(s.text(4, 2), "Наименование компании");
    EXPECT_EQ(s.number(5, 1), 1);
    EXPECT_EQ(s.number(6, 1), 2);
    EXPECT_EQ(s.text(7, 1), "Всего:");
    // Companies start in row 5 under the header, so two of them fill rows 5 and 6 and the range
    // stops just above the total.
    EXPECT_EQ(s.formula(7, 3), "=SUM(C5:C6)");
    EXPECT_EQ(s.number(7, 3), 3);
    EXPECT_DOUBLE_EQ(s.number(7, 6), 401.0);
    EXPECT_DOUBLE_EQ(s.number(7, 4), 75.0); // 50.00 + 25.00 of the four patients
}

// With no companies the total moves up to row 5, where a sum range starting at row 5 would include
// the total itself. Columns 3 to 6 must therefore hold a numeric 0 and no formula.
TEST_F(CompanyTest, APrintoutWithoutRowsTotalsZero)
{
    xlsx::Workbook book;
    FillCompanyWorkbook(book, {"Реестр по компаниям", "ЛПУ", "Октябрь", "круглосуточный", 2018}, CompanyReport{});
    xlsx::Worksheet& s = book.activeSheet();
    EXPECT_EQ(s.text(5, 1), "Всего:");
    for (int col = 3; col <= 6; ++col) {
        SCOPED_TRACE(col);
        EXPECT_TRUE(s.formula(5, col).isEmpty()) << s.formula(5, col).toStdString() << ": a total of its own cell";
        EXPECT_EQ(s.value(5, col).kind, xlsx::CellValue::Number);
        EXPECT_EQ(s.number(5, col), 0);
    }
}

} // namespace
