/*
 * Checks the helpers that fill report templates: finding a row by its text, summing cells, writing
 * a percentage, and naming columns and month lengths. The common rule is that a result of 0 is
 * returned but not written, so whatever the template holds in the target cell survives. Each test
 * of ReportSheetTest gets a new workbook with the same cells. DaysInMonth takes its year from the
 * global WorkYear.
 */
#include "ReportSheet.h"

#include "CommonU.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

class ReportSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Rows 2 and 3 differ only in the case of the first letter, so a search that ignored case
        // would stop at the wrong one.
        s.setText(1, 1, QStringLiteral("Итого"));
        s.setText(2, 1, QStringLiteral("Всего по ЛПУ"));
        s.setText(3, 1, QStringLiteral("всего по ЛПУ"));
        s.setNumber(2, 2, 5);
        s.setNumber(2, 3, 2.5);
        s.setFormula(2, 5, QStringLiteral("B2*2"));
        s.setFormulaR1C1(2, 6, QStringLiteral("=RC[-4]+1")); // template formula in a target cell
        s.setNumber(3, 2, 1);
        s.setText(3, 3, QStringLiteral("3"));
        s.setText(4, 2, QStringLiteral("н/д"));
    }
    xlsx::Workbook book;
    // Refers into book, so book has to be declared before it: members are initialised in the order
    // of declaration.
    xlsx::Worksheet& s = book.activeSheet();
};

TEST_F(ReportSheetTest, FindRowByTextExactAndWithinTheRange)
{
    // The arguments after the text are the column and the first and last row, both included; 0
    // means not found.
    EXPECT_EQ(FindRowByText(book, QStringLiteral("Всего по ЛПУ"), 1, 1, 10), 2);
    EXPECT_EQ(FindRowByText(book, QStringLiteral("всего по ЛПУ"), 1, 1, 10), 3);
    EXPECT_EQ(FindRowByText(book, QStringLiteral("Всего по ЛПУ "), 1, 1, 10), 0);
    EXPECT_EQ(FindRowByText(book, QStringLiteral("Итого"), 1, 1, 1), 1);   // one cell read
    EXPECT_EQ(FindRowByText(book, QStringLiteral("Итого"), 1, 2, 1), 0);   // empty range
    EXPECT_EQ(FindRowByText(book, QStringLiteral("Итого"), 1, 2, 10), 0);
}

TEST_F(ReportSheetTest, SumsKeepTheTemplateCellWhenZero)
{
    // The third argument is the target column, the list names the columns to add. The formula B2*2
    // enters with its value, 5 * 2 = 10.
    EXPECT_DOUBLE_EQ(SumCellsOfRow(book, 2, 4, {2, 3, 5}), 17.5); // 5 + 2.5 + formula 10
    EXPECT_EQ(s.number(2, 4), 17.5);
    // empty cells give 0: the template's formula in the target stays
    EXPECT_EQ(SumCellsOfRow(book, 5, 6, {2, 3}), 0);
    EXPECT_EQ(SumCellsOfRow(book, 2, 6, {7, 8}), 0);
    EXPECT_EQ(s.formulaR1C1(2, 6), QStringLiteral("=RC[-4]+1"));
    // a text that is no number escapes
    EXPECT_THROW(SumCellsOfRow(book, 4, 6, {2}), xlsx::Error);

    // two rows, three columns: each column its own sum; the zero column untouched
    s.setText(10, 7, QStringLiteral("шаблон"));
    // Column 2 gives 5 + 1 = 6 and column 3 gives 2.5 + 3 = 5.5. Column 7 is empty in both rows,
    // so its sum is 0 and the text stays.
    SumRowsToRow(book, 10, {2, 3, 7}, {2, 3});
    EXPECT_EQ(s.number(10, 2), 6);
    EXPECT_EQ(s.number(10, 3), 5.5); // a number held as text counts
    EXPECT_EQ(s.valueText(10, 7), QStringLiteral("шаблон"));
}

TEST_F(ReportSheetTest, PercentToCellNeverThrows)
{
    // A zero, missing or non-numeric numerator and a zero denominator give 0 and leave the "x" in
    // the target; a negative denominator is computed as usual.
    struct Case {
        const char* num; // empty: no value
        double den;
        double result;
    } cases[] = {
        {"1", 3, 100.0 / 3}, {"5", 0, 0}, {"0", 7, 0}, {"", 7, 0}, {"н/д", 7, 0}, {"2", -4, -50},
    };
    for (const Case& c : cases) {
        xlsx::Workbook b;
        xlsx::Worksheet& w = b.activeSheet();
        if (*c.num)
            w.enter(1, 1, QString::fromUtf8(c.num));
        w.setNumber(1, 2, c.den);
        w.setText(1, 3, QStringLiteral("x"));
        EXPECT_DOUBLE_EQ(PercentToCell(b, 1, 1, 1, 2, 1, 3), c.result) << c.num;
        if (c.result == 0)
            EXPECT_EQ(w.valueText(1, 3), QStringLiteral("x")) << c.num;
        else
            EXPECT_DOUBLE_EQ(w.number(1, 3), c.result);
    }
    xlsx::Workbook b;
    b.activeSheet().setNumber(1, 1, 1);
    b.activeSheet().setText(1, 2, QStringLiteral("abc"));
    // A text as denominator is treated like a zero one, and the target, empty before, stays empty.
    EXPECT_EQ(PercentToCell(b, 1, 1, 1, 2, 1, 3), 0);
    EXPECT_EQ(b.activeSheet().valueText(1, 3), QString());
    // written unrounded: the template's format decides the shown digits
    b.activeSheet().setNumber(1, 2, 3);
    PercentToCell(b, 1, 1, 1, 2, 1, 3);
    EXPECT_EQ(b.activeSheet().valueText(1, 3), QStringLiteral("33.3333333333333"));
}

TEST(ColumnLettersAndDaysTest, Table)
{
    // Letters have no zero digit: after Z (26) comes AA (27), and after ZZ (702) comes AAA. A row
    // of 0 or less gives the letters alone.
    struct Letters {
        int row, col;
        const char* text;
    } letters[] = {
        {0, 1, "A"}, {0, 26, "Z"}, {12, 32, "AF12"}, {0, 74, "BV"}, {0, 52, "AZ"}, {0, 27, "AA"},
        {7, 53, "BA7"}, {0, 702, "ZZ"}, {0, 703, "AAA"}, {-1, 2, "B"},
    };
    for (const Letters& l : letters)
        EXPECT_EQ(ColumnLetters(l.row, l.col), QString::fromLatin1(l.text)) << l.col;

    struct Days {
        int year, month, days;
    } days[] = {
        {2016, 2, 29}, {2017, 2, 28}, {2100, 2, 29}, {2017, 9, 30}, {2017, 12, 31}, {2017, 4, 30},
        {2017, 7, 31}, {2017, 13, 0},
    };
    for (const Days& d : days) {
        WorkYear = quint16(d.year);
        EXPECT_EQ(DaysInMonth(d.month), d.days) << d.year << "-" << d.month;
    }
    // Puts the global back so that the last year of the table does not reach later tests.
    WorkYear = 0;
}

} // namespace
