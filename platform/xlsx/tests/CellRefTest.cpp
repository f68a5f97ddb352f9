/*
 * Checks the pure text functions that turn column numbers, range addresses and formulas from one
 * notation into another. The tests run tables of inputs through the functions and compare the
 * results, so no workbook or file is involved. Column numbers and letters are converted both ways,
 * as are R1C1 and A1 formulas, which catches an error in either direction.
 */
#include "QtPrint.h"
#include "CellRef.h"

#include <gtest/gtest.h>

using namespace zared::xlsx;

TEST(XlsxCellRef, ColumnLettersBothWays)
{
    struct Case {
        int col;
        const char* letters;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    // The table sits on the points where the letter count changes: 26 is Z and 27 is AA, 702 is ZZ
    // and 703 is AAA.
    for (const Case& c : cases) {
        EXPECT_EQ(columnLetters(c.col), QString::fromLatin1(c.letters)) << c.col;
        EXPECT_EQ(columnNumber(QString::fromLatin1(c.letters)), c.col) << c.letters;
    }
    EXPECT_EQ(columnNumber(u"xfe"), 0); // past the last column
    EXPECT_EQ(columnNumber(u"A1"), 0);
    EXPECT_EQ(columnLetters(0), QString());
}

TEST(XlsxCellRef, RangeAddressesParse)
{
    // Expected rectangles are top row, left column, bottom row, right column, so "h4:a1" must come
    // out with its corners put in order.
    struct Case {
        const char* text;
        RangeRect expected;
    } cases[] = {
        {"A1:H4", RangeRect(1, 1, 4, 8)},
        {"h4:a1", RangeRect(1, 1, 4, 8)},
        {"$B$7", RangeRect(7, 2, 7, 2)},
        {"A8:S13", RangeRect(8, 1, 13, 19)},
        {"3:5", RangeRect(3, 1, 5, kMaxCols)},
        {"A:A", RangeRect(1, 1, kMaxRows, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRange(QString::fromLatin1(c.text)), c.expected) << c.text;
    for (const char* bad : {"", "A0", "1A", "A1:", "A1:B", "Лист1"})
        EXPECT_THROW(parseRange(QString::fromUtf8(bad)), Error) << bad;
}

TEST(XlsxCellRef, R1C1AndA1Conversions)
{
    // Formula written in the cell (row, col); R1C1 text; A1 text.
    struct Case {
        // Offsets count from this cell: in row 10, column 2, R[-3]C is B7, while R2C3 is $C$2
        // wherever the formula stands.
        int row;
        int col;
        const char* r1c1;
        const char* a1;
    } cases[] = {
        {10, 2, "=SUM(R[-3]C:R[-1]C)", "=SUM(B7:B9)"},
        {8, 11, "=RC[-1]/RC[-2]", "=J8/I8"},
        {5, 5, "=R2C3", "=$C$2"},
        {5, 5, "=R[1]C[1]+R2C[-1]", "=F6+D$2"},
        {3, 4, "=RC", "=D3"},
        {12, 3, "=AVERAGE(R[-4]C:R[-1]C)", "=AVERAGE(C8:C11)"},
        {4, 2, "=IF(RC[1]>0,\"R1C1 text\",R1C)", "=IF(C4>0,\"R1C1 text\",B$1)"},
        {20, 3, "=ROUND(R[-1]C,2)", "=ROUND(C19,2)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r1c1ToA1(QString::fromLatin1(c.r1c1), c.row, c.col), QString::fromLatin1(c.a1)) << c.r1c1;
        EXPECT_EQ(a1ToR1C1(QString::fromLatin1(c.a1), c.row, c.col), QString::fromLatin1(c.r1c1)) << c.a1;
    }
    // A reference above the first row does not exist.
    EXPECT_EQ(r1c1ToA1(QStringLiteral("=R[-5]C"), 3, 1), QStringLiteral("=#REF!"));
}

TEST(XlsxCellRef, ShiftMovesOnlyRelativeParts)
{
    // Quoted text must pass unshifted, and function names come back in English capitals.
    struct Case {
        const char* formula;
        int dRow;
        int dCol;
        const char* expected;
    } cases[] = {
        {"SUM(C7:C9)", 6, 0, "SUM(C13:C15)"},
        {"$C$2+C$2+$C2", 3, 1, "$C$2+D$2+$C5"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"'Все ЛПУ'!B2*Лист1!A1", 1, 1, "'Все ЛПУ'!C3*Лист1!B2"},
        {"A1", -1, 0, "#REF!"},
        {"СУММ(A1:A2)", 1, 0, "SUM(A2:A3)"},
        {"if(sum(a1:a2)>0,1,0)", 0, 1, "IF(SUM(B1:B2)>0,1,0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shiftFormula(QString::fromUtf8(c.formula), c.dRow, c.dCol), QString::fromUtf8(c.expected))
            << c.formula;
}
