/*
 * Checks the arithmetic on text grids, the pasting of grids into a workbook and the population
 * lookup behind the analyses. The grid tests build a small grid from literal cells, run one
 * operation on it in place and compare whole rows or columns of text, so a cell changed by mistake
 * shows up as well as a wrong result. Much of what they fix is the treatment of zero: depending on
 * the operation, a zero result clears the target cell, leaves its old text or is written as "0".
 * The workbook tests work on a book in memory, and the population tests on a small seeded
 * database.
 */
#include "AnalysisExcel.h"
#include "AnalysisGrid.h"

#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// A grid from rows of cells.
TextGrid gridOf(std::initializer_list<std::initializer_list<const char*>> rows)
{
    // The grid starts without a size and grows as cells are set. Empty cells count too, which is
    // how a test reserves room for totals. SetCell takes the column before the row.
    TextGrid g;
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (const char* cell : row)
            g.SetCell(c++, r, QString::fromUtf8(cell));
        ++r;
    }
    return g;
}

// Reads the full width of the grid, so a column added by an operation also fails the comparison.
QStringList rowOf(const TextGrid& g, int r)
{
    QStringList out;
    for (int c = 0; c < g.ColCount(); ++c)
        out << g.Cells(c, r);
    return out;
}

QStringList colOf(const TextGrid& g, int c)
{
    QStringList out;
    for (int r = 0; r < g.RowCount(); ++r)
        out << g.Cells(c, r);
    return out;
}

// A half goes to the even neighbour: 12.345 gives 1234 cents but 12.355 gives 1236, and the sign
// does not matter, as -0.125 gives -12. Binary floating point cannot hold such values exactly and
// could tip them either way.
TEST(ExactDecimalTest, ReadsCellsExactlyAndRoundsHalvesToEven)
{
    struct Case {
        const char* text;
        qint64 cents;
    } cases[] = {
        {"", 0}, {"0", 0}, {"12.345", 1234}, {"12.355", 1236}, {"-0.125", -12}, {"-0.135", -14},
        {"1E3", 100000}, {"2.5e-1", 25}, {"0.333333333333333", 33}, {"  7.005 ", 700},
        {"123456789012.015", 12345678901202},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToCents(ReadReal(QString::fromUtf8(c.text))), c.cents) << c.text;
    // A decimal comma, a lone sign or point, and numbers too large to be held exactly are refused,
    // whereas an empty cell above reads as 0.
    for (const char* bad : {"abc", "1,5", "1.2.3", ".", "-", "1E40", "12345678901234567890123456789"})
        EXPECT_THROW(ReadReal(QString::fromUtf8(bad)), GridConversionError) << bad;
    EXPECT_THROW(ReadInt(QStringLiteral("2.5")), GridConversionError);
    // The sign has to survive although the whole part is 0.
    EXPECT_EQ(CentsText(-5), QStringLiteral("-0.05"));
    EXPECT_EQ(CentsText(123400), QStringLiteral("1234.00"));
}

TEST(CalcGridTest, TotalsOfRowsColumnsAndTheCorner)
{
    // The last column and last row of the given block receive the totals. 'R' fills only the
    // column, 'C' only the row, 'A' both: 1 + 2 = 3 and 3 + 4 = 7 go to the right, and 3 + 7 = 10
    // to the corner.
    struct Case {
        char mode;
        QStringList lastCol;
        QStringList lastRow;
    } cases[] = {
        // rows first, so the corner holds the sum of the total column
        {'A', {"3", "7", "10"}, {"4", "6", "10"}},
        {'R', {"3", "7", ""}, {"", "", ""}},
        {'C', {"", "", ""}, {"4", "6", ""}},
    };
    for (const Case& c : cases) {
        TextGrid g = gridOf({{"1", "2", ""}, {"3", "4", ""}, {"", "", ""}});
        CalcGrid(g, 0, 0, 2, 2, c.mode);
        EXPECT_EQ(colOf(g, 2), c.lastCol) << c.mode;
        EXPECT_EQ(rowOf(g, 2), c.lastRow) << c.mode;
    }
    // a block that sums to 0 leaves its totals empty, not "0"
    TextGrid z = gridOf({{"5", "-5", "x"}, {"", "", "y"}});
    // The old "x" and "y" stand in target cells, so they are overwritten without being read as
    // numbers.
    CalcGrid(z, 0, 0, 2, 1, 'A');
    EXPECT_EQ(rowOf(z, 0), (QStringList{"5", "-5", ""}));
    EXPECT_EQ(rowOf(z, 1), (QStringList{"5", "-5", ""}));
    // a cell that is no number ends the calculation
    TextGrid bad = gridOf({{"1", "x", ""}});
    EXPECT_THROW(CalcGrid(bad, 0, 0, 2, 0, 'R'), GridConversionError);
}

TEST(CalcGridTest, TotalsBeforeTheBlockAndRunningSums)
{
    TextGrid g = gridOf({{"", "", ""}, {"", "1", "2"}, {"", "3", "4"}});
    // Here the first row and first column receive the totals: 1 + 2 = 3 and 3 + 4 = 7 on the left,
    // 4 and 6 on top, 10 in the corner.
    CalcGridBack(g, 0, 0, 2, 2, 'A');
    EXPECT_EQ(colOf(g, 0), (QStringList{"10", "3", "7"}));
    EXPECT_EQ(rowOf(g, 0), (QStringList{"10", "4", "6"}));

    TextGrid grow = gridOf({{"", "", "2", "", "3"}});
    // Each cell is replaced by the sum up to and including itself, with empty cells taken as 0. A
    // zero is written out as "0" here, unlike in CalcGrid.
    CalcGridGrow(grow, 0, 0, 4, 0, 'R');
    EXPECT_EQ(rowOf(grow, 0), (QStringList{"0", "0", "2", "2", "5"}));
    TextGrid untouched = gridOf({{"1", "2"}});
    CalcGridGrow(untouched, 0, 0, 1, 0, 'C');
    EXPECT_EQ(rowOf(untouched, 0), (QStringList{"1", "2"}));
}

TEST(CalcGridTest, RealTotalsAreExactAndRoundHalvesToEven)
{
    // 0.1 + 0.2 is exactly 0.30; 0.005 + 0.02 = 0.025 rounds to 0.02, 0.015 + 0.02 to 0.04
    TextGrid g = gridOf({{"0.1", "0.2", ""}, {"0.005", "0.02", ""}, {"0.015", "0.02", ""}, {"0.001", "-0.001", ""}});
    CalcGridR(g, 0, 0, 2, 3, 'R');
    // Results have two decimals, and 0.001 - 0.001 = 0 leaves the cell empty.
    EXPECT_EQ(colOf(g, 2), (QStringList{"0.30", "0.02", "0.04", ""}));
}

TEST(CalcAVGGridRTest, MeansOverCellsAndQuarterlyMonthLayouts)
{
    struct Case {
        // In these cases 'M' divides by the number of cells and '+' does not divide. 'Y' divides
        // 3, 7 or 15 columns by 3, 6 or 12, and 'K' has two columns for each one of 'Y', so 6 and
        // 30 columns are divided by 3 and 12.
        char kind;
        int span;     // columns summed before the result column
        QString value; // every summed cell
        QString result;
    } cases[] = {
        {'M', 4, "1", "1.00"},
        {'M', 3, "1", "1.00"},
        {'+', 3, "0.125", "0.38"},  // 0.375 -> 0.38 (even)
        {'Y', 15, "1", "1.25"},     // twelve months and four quarter columns: 15 / 12
        {'Y', 3, "1", "1.00"},
        {'Y', 7, "1", "1.17"},      // 7 / 6
        {'K', 30, "2", "5.00"},     // 60 / 12
        {'K', 6, "0.01", "0.02"},   // 0.06 / 3
        {'M', 4, "0.005", "0.00"},  // 0.005 -> 0.00 (even): the cell stays empty
    };
    for (const Case& c : cases) {
        // One column more than the span, to hold the result.
        TextGrid g(c.span + 1, 1);
        for (int k = 0; k < c.span; ++k)
            g.SetCell(k, 0, c.value);
        CalcAVGGridR(g, 0, 0, c.span, 0, 'R', c.kind);
        EXPECT_EQ(g.Cells(c.span, 0), c.result == u"0.00" ? QString() : c.result) << c.kind << c.span;
    }
    TextGrid g(5, 1);
    // Four columns fit no layout of 'Y', so there is no divisor and the call throws.
    EXPECT_THROW(CalcAVGGridR(g, 0, 0, 4, 0, 'R', 'Y'), std::invalid_argument);
    // the column pass of 'Y' writes nothing; of 'M' the mean of the rows above
    TextGrid cols = gridOf({{"1", "3"}, {"2", "4"}, {"", ""}});
    CalcAVGGridR(cols, 0, 0, 1, 2, 'C', 'Y');
    EXPECT_EQ(rowOf(cols, 2), (QStringList{"", ""}));
    CalcAVGGridR(cols, 0, 0, 1, 2, 'C', 'M');
    EXPECT_EQ(rowOf(cols, 2), (QStringList{"1.50", "3.50"}));
}

TEST(CalcColTest, IntegerColumnAndRowOperations)
{
    TextGrid g = gridOf({{"6", "3", "x"}, {"6", "0", "x"}, {"6", "", "x"}, {"0", "5", "x"}});
    // The right operand's column comes first, then the left operand's, then the result's, then the
    // first and last row: row 0 is 6 / 3 = 2. When there is no result or it is 0, the old "x"
    // stays.
    CalcColA(g, 1, 0, 2, 0, 3, '/');
    // "0" and an empty divisor give no result; 0 / 5 = 0 leaves the cell
    EXPECT_EQ(colOf(g, 2), (QStringList{"2", "x", "x", "x"}));
    TextGrid third = gridOf({{"1", "3", ""}});
    CalcColA(third, 1, 0, 2, 0, 0, '/');
    EXPECT_EQ(third.Cells(2, 0), QStringLiteral("0.333333333333333"));
    TextGrid minus = gridOf({{"5", "5", "x"}, {"5", "2", ""}});
    CalcColA(minus, 1, 0, 2, 0, 1, '-');
    EXPECT_EQ(colOf(minus, 2), (QStringList{"x", "3"}));

    TextGrid add = gridOf({{"1", "2"}, {"-1", "1"}});
    // Adds column 0 into column 1. The second row gives -1 + 1 = 0, which is not written, so the
    // old "1" remains.
    CalcCol(add, 0, 1, 0, 1);
    EXPECT_EQ(colOf(add, 1), (QStringList{"3", "1"}));

    TextGrid rows = gridOf({{"4", "4"}, {"1", ""}, {"", ""}});
    // The same operation turned by a quarter: row 0 minus row 1 into row 2, for columns 0 and 1.
    // For a subtraction an empty operand counts as 0, hence 4 in the second column.
    CalcColC(rows, 1, 0, 2, 0, 1, '-');
    EXPECT_EQ(rowOf(rows, 2), (QStringList{"3", "4"}));
}

TEST(CalcColRTest, RealOperationsPerRowAndPerColumn)
{
    // Unlike the integer operations, these clear the old result when there is nothing to show, so
    // "old" must never survive. An operator that is not known passes the left operand through
    // rounded: 7.125 becomes 7.12.
    struct Case {
        const char* a;
        const char* b;
        char op;
        const char* result;
    } cases[] = {
        {"1", "3", '%', "33.33"},
        {"2", "3", '%', "66.67"},
        {"1", "", '%', ""},
        {"1", "0.004", '%', ""},   // the divisor rounds to 0.00
        {"1", "0.005", '/', ""},   // half a kopeck rounds to the even 0.00: no division
        {"1", "0.015", '/', "66.67"}, // a divisor that does not round to 0 divides unrounded
        {"1.005", "", '+', "1.00"},
        {"1.015", "", '+', "1.02"},
        {"0.1", "0.1", '-', ""},
        {"", "5", '/', ""},
        {"7.125", "1", '?', "7.12"},
    };
    for (const Case& c : cases) {
        TextGrid g = gridOf({{c.a, c.b, "old"}});
        CalcColR(g, 1, 0, 2, 0, 0, c.op, 'R');
        EXPECT_EQ(g.Cells(2, 0), QString::fromUtf8(c.result)) << c.a << c.op << c.b;
    }
    TextGrid cols = gridOf({{"1", "2"}, {"4", "4"}, {"", ""}});
    CalcColR(cols, 1, 0, 2, 0, 1, '%', 'C');
    EXPECT_EQ(rowOf(cols, 2), (QStringList{"25.00", "50.00"}));
}

TEST(CalcColCellRTest, SharesOfABaseCell)
{
    TextGrid g = gridOf({{"3", "", ""}, {"", "1", "old"}, {"", "", "kept"}, {"", "2", ""}, {"", "0", "gone"}});
    // The base is the 3 in the first cell, and the shares start in row 1: 1 / 3 gives 33.33 and 2
    // / 3 gives 66.67. An empty source leaves the target alone, while a source of "0" clears it.
    CalcColCellR(g, 0, 0, 1, 1, 2, 1, 4, 'C');
    EXPECT_EQ(colOf(g, 2), (QStringList{"", "33.33", "kept", "66.67", ""}));
    TextGrid zero = gridOf({{"", "1", "old"}});
    // An empty base cannot divide, so even the target beside a valid source keeps its text.
    CalcColCellR(zero, 0, 0, 1, 0, 2, 0, 1, 'C');
    EXPECT_EQ(zero.Cells(2, 0), QStringLiteral("old"));
}

TEST(GridTextTest, TabsBetweenCellsAndCrLfAfterEveryRow)
{
    TextGrid g = gridOf({{"5", "a", "b"}, {"c", "d", "e"}});
    // The bounds are first column, first row, last column, last row, with both ends included.
    EXPECT_EQ(GridText(g, 0, 0, 0, 0), QStringLiteral("5\r\n"));
    EXPECT_EQ(GridText(g, 1, 0, 2, 0), QStringLiteral("a\tb\r\n"));
    EXPECT_EQ(GridText(g, 1, 0, 2, 1), QStringLiteral("a\tb\r\nd\te\r\n"));
}

TEST(HeaderTest, Econ7MonthsAndPeriodTotal)
{
    TextGrid g;
    // Starts at month 3 and goes on for 2 more, so March to May. Each month takes two columns,
    // from 1, 3 and 5, which puts the period total in column 7.
    OutHeaderEcon7(g, 0, 3, 2);
    EXPECT_EQ(g.Cells(1, 0), QStringLiteral("март"));
    EXPECT_EQ(g.Cells(3, 0), QStringLiteral("апрель"));
    EXPECT_EQ(g.Cells(5, 0), QStringLiteral("май"));
    EXPECT_EQ(g.Cells(7, 0), QStringLiteral("Итого за март - май"));
    EXPECT_EQ(g.Cells(8, 1), QStringLiteral("%"));
    EXPECT_EQ(g.Cells(0, 12), QStringLiteral("По случаям с интенсив. терапией"));

    TextGrid h;
    OutHeader5(h, 2);
    EXPECT_EQ(h.Cells(0, 53), QStringLiteral("51"));
    EXPECT_EQ(h.Cells(1, 26), QStringLiteral("Результат госпитализации (МТЛ, %)"));
    EXPECT_EQ(h.Cells(2, 31), QStringLiteral("смерть"));
    TextGrid e;
    OutHeaderExp3(e, 1);
    EXPECT_EQ(e.Cells(1, 13), QStringLiteral("Диагностика  без других кодов врач. действий (%)"));
}

// ---- Workbook output --------------------------------------------------------------------------

TEST(PasteGridToExcelTest, PastesThePrototypeAndWritesTheGridBlockOverIt)
{
    xlsx::Workbook book;
    // The paste functions receive only the book and work on its active sheet, which is this one.
    xlsx::Worksheet& s = book.activeSheet();
    s.setText(1, 1, QStringLiteral("Заголовок"));
    s.setText(2, 1, QStringLiteral("proto"));
    // The bold covers empty cells as well, so that row 10 below can prove that formats are copied
    // and not only text.
    s.range(QStringLiteral("A2:C4")).setBold(true);
    TextGrid g = gridOf({{"№", "ЛПУ", "К-д"}, {"1", "Больница", "12.50"}, {"2", "", "7"}});

    int col = 1, row = 7;
    // With -1 in place of the first grid column only the prototype range is pasted, and the grid
    // is not used. 'R' then moves the row on by the height of the range, from 7 to 8.
    PasteGridToExcel(book, g, QStringLiteral("A1:A1"), col, row, -1, 0, 0, 0, 0, 0, 'R');
    EXPECT_EQ(row, 8);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(s.valueText(7, 1), QStringLiteral("Заголовок"));

    // The paste moves col and row, so the place where the grid cells go is passed in separate
    // copies of the position before the move.
    const int xlCol = col, xlRow = row;
    // grid rows 2..3 and columns 1..3 (counted from 1) over the three-row prototype
    PasteGridToExcel(book, g, QStringLiteral("A2:C4"), col, row, 1, 2, 3, 3, xlCol, xlRow, 'R');
    // The row moves by the three rows of the prototype, not by the two grid rows written.
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 1);
    // Cells that read as numbers are stored as numbers, so "12.50" becomes 12.5 and the format of
    // the prototype decides how it looks.
    EXPECT_EQ(s.value(8, 1), xlsx::CellValue::ofNumber(1));
    EXPECT_EQ(s.valueText(8, 2), QStringLiteral("Больница"));
    EXPECT_EQ(s.value(8, 3), xlsx::CellValue::ofNumber(12.5));
    EXPECT_EQ(s.value(9, 3), xlsx::CellValue::ofNumber(7));
    EXPECT_TRUE(s.isEmpty(9, 2)); // empty grid cells are not written
    EXPECT_EQ(s.valueText(10, 1), QString()); // the prototype's third row came along empty
    EXPECT_TRUE(s.style(10, 1).font.bold);

    // mode 'A' moves both counters, 'C' only the column
    int c2 = 1, r2 = 20;
    PasteGridToExcel(book, g, QStringLiteral("A2:C4"), c2, r2, -1, 0, 0, 0, 0, 0, 'A');
    EXPECT_EQ(c2, 4);
    EXPECT_EQ(r2, 23);
    PasteGridToExcel(book, g, QStringLiteral("A2:C4"), c2, r2, -1, 0, 0, 0, 0, 0, 'C');
    EXPECT_EQ(c2, 7);
    EXPECT_EQ(r2, 23);
    EXPECT_THROW(PasteGridToExcel(book, g, QStringLiteral("no range"), c2, r2, -1, 0, 0, 0, 0, 0, 'R'),
                 xlsx::Error);
}

TEST(PasteGridToExcelTest, TitleAndTrim)
{
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.activeSheet();
    s.setText(1, 1, QStringLiteral("t"));
    s.setText(1, 2, QStringLiteral("proto"));
    s.setText(2, 1, QStringLiteral("row proto"));
    int col = 2, row = 4;
    // The title replaces only the first cell of the pasted range, and the second keeps the
    // prototype's text.
    PasteTitleToExcel(book, QStringLiteral("A1:B1"), col, row, 'R', QStringLiteral("январь - март 2017"));
    EXPECT_EQ(row, 5);
    EXPECT_EQ(s.valueText(4, 2), QStringLiteral("январь - март 2017"));
    EXPECT_EQ(s.valueText(4, 3), QStringLiteral("proto"));

    // nothing deleted with (1, 1): only the author set
    TrimExcelSheet(book, 1, 1);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("t"));
    EXPECT_EQ(book.author(), AnalysisAuthor);
    // the prototype rows above row 4 and the column left of column 2 go
    TrimExcelSheet(book, 2, 4);
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("январь - март 2017"));
    EXPECT_EQ(s.valueText(1, 2), QStringLiteral("proto"));
    EXPECT_EQ(s.lastRow(), 1);
}

// ---- Population -----------------------------------------------------------------------------

class GetPeopleCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = zared::testing::TestDatabase::create(QStringLiteral("report"));
        db::Connection& c = db->connection();
        // The count is the sum of the three population columns, 100 + 200 + 300 = 600. In the next
        // hospital the null counts as 0, which leaves 1 + 2 = 3.
        c.execute(QStringLiteral("INSERT INTO LPU (ID, NAME, LPU_GRPS, PPLWORK, PPLALL, PPLNWORK) VALUES (1, 'ЦРБ 1', 1, 100, 200, 300)"));
        c.execute(QStringLiteral("INSERT INTO LPU (ID, NAME, LPU_GRPS, PPLWORK, PPLALL, PPLNWORK) VALUES (2, 'ЦРБ 2', 1, 1, NULL, 2)"));
        c.execute(QStringLiteral("INSERT INTO LPU (ID, NAME, LPU_GRPS) VALUES (25, 'Без населения', 4)"));
        c.execute(QStringLiteral("INSERT INTO LPU (ID, NAME, LPU_GRPS, PPLWORK) VALUES (34, 'Больница 34', 2, 34)"));
        c.execute(QStringLiteral("INSERT INTO LPU (ID, NAME, LPU_GRPS, PPLALL) VALUES (69, 'Больница 69', 3, 69)"));
    }
    static void TearDownTestSuite() { db.reset(); }
    static inline std::unique_ptr<zared::testing::TestDatabase> db;
};

TEST_F(GetPeopleCountTest, HospitalOrGroupWithTwoDecimals)
{
    // A positive number is a hospital and a negative one a group, so -1 adds both hospitals of
    // group 1: 600 + 3 = 603. Where no population is found, be it an unknown number, an empty
    // group or a hospital with nulls only, the text is a bare "0" without decimals.
    struct Case {
        int lpu;
        const char* result;
    } cases[] = {
        {1, "600.00"}, {2, "3.00"}, {-1, "603.00"}, {-2, "34.00"}, {-3, "69.00"},
        {-4, "0"}, {-5, "0"}, {25, "0"}, {0, "0"}, {-6, "0"}, {999, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPeopleCount(db->connection(), c.lpu), QString::fromUtf8(c.result)) << c.lpu;
}

} // namespace
