#include "QtPrint.h"
#include "Workbook.h"

#include <gtest/gtest.h>

using namespace zared::xlsx;

namespace {

// A small register: title merged over A1:C1, a bordered bold row 3 of height 21, values in
// B3:B5 and a total in B7 that sums them, and a formula in D3 referring to B3.
class XlsxStructureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.setText(1, 1, QStringLiteral("Реестр"));
        s.range(QStringLiteral("A1:C1")).merge();
        s.range(QStringLiteral("A3:C3")).setBold(true).setBorder(xl::EdgeBottom, xl::Continuous);
        s.setRowHeight(3, 21);
        s.setNumber(3, 2, 1);
        s.setNumber(4, 2, 2);
        s.setNumber(5, 2, 3);
        s.setFormula(7, 2, QStringLiteral("=SUM(B3:B5)"));
        s.setFormula(3, 4, QStringLiteral("=B3*10+$B$5"));
    }
    Workbook book;
    Worksheet& s = book.sheet(1);
};

} // namespace

TEST_F(XlsxStructureFixture, InsertedRowsMoveMergeStyleHeightAndFormulas)
{
    s.insertRows(2, 2); // above the bold row, below the title
    EXPECT_EQ(s.merges().front(), parseRange(u"A1:C1"));
    EXPECT_TRUE(s.style(5, 1).font.bold);
    EXPECT_FALSE(s.style(3, 1).font.bold);
    EXPECT_EQ(s.rowHeight(5), 21);
    EXPECT_EQ(s.rowHeight(3), -1);
    EXPECT_EQ(s.formula(9, 2), QStringLiteral("=SUM(B5:B7)"));
    EXPECT_EQ(s.formula(5, 4), QStringLiteral("=B5*10+$B$7"));
    EXPECT_DOUBLE_EQ(s.number(9, 2), 6);

    // A row inserted inside the summed block widens the sum; a new row takes the formats above.
    s.insertRows(6, 1);
    EXPECT_EQ(s.formula(10, 2), QStringLiteral("=SUM(B5:B8)"));
    EXPECT_TRUE(s.style(6, 1).font.bold);
    s.setNumber(6, 2, 100);
    EXPECT_DOUBLE_EQ(s.number(10, 2), 106);

    // A merge that spans the insertion point grows.
    s.range(QStringLiteral("E5:E6")).merge();
    s.insertRows(6, 1);
    EXPECT_NE(std::find(s.merges().begin(), s.merges().end(), parseRange(u"E5:E7")), s.merges().end());
}

TEST_F(XlsxStructureFixture, DeletedRowsMoveEverythingUpAndBreakLostReferences)
{
    s.range(QStringLiteral("A4:A5")).merge();
    s.deleteRows(2, 1);
    EXPECT_TRUE(s.style(2, 1).font.bold);
    EXPECT_EQ(s.rowHeight(2), 21);
    EXPECT_EQ(s.formula(6, 2), QStringLiteral("=SUM(B2:B4)"));
    EXPECT_NE(std::find(s.merges().begin(), s.merges().end(), parseRange(u"A3:A4")), s.merges().end());

    // Deleting a summed row shrinks the range; deleting the only referenced cell gives #REF!.
    s.deleteRows(3, 1);
    EXPECT_EQ(s.formula(5, 2), QStringLiteral("=SUM(B2:B3)"));
    EXPECT_DOUBLE_EQ(s.number(5, 2), 4);
    EXPECT_EQ(s.formula(2, 4), QStringLiteral("=B2*10+$B$3"));
    s.deleteRows(2, 1);
    EXPECT_EQ(s.formula(1, 4), QString()); // row 2 with D went away
    EXPECT_EQ(s.formula(4, 2), QStringLiteral("=SUM(B2:B2)"));
    s.setFormula(10, 1, QStringLiteral("=B2+1"));
    s.deleteRows(2, 1);
    EXPECT_EQ(s.formula(9, 1), QStringLiteral("=#REF!+1"));
    EXPECT_EQ(s.value(9, 1).kind, CellValue::Error);
}

TEST_F(XlsxStructureFixture, PrototypeBlockCopiedThreeTimesBelowItself)
{
    // Rows 3..5 are the block; each copy gets its own relative formula and the formats.
    s.setFormula(5, 3, QStringLiteral("=SUM(B3:B5)"));
    s.range(QStringLiteral("A4:A5")).merge();
    for (int k = 1; k <= 3; ++k)
        s.range(QStringLiteral("A3:D5")).copyTo(s.cells(3 + 3 * k, 1));
    for (int k = 0; k <= 3; ++k) {
        const int top = 3 + 3 * k;
        EXPECT_TRUE(s.style(top, 2).font.bold) << k;
        EXPECT_EQ(s.style(top, 2).borders.bottom.style, LineStyle::Thin) << k;
        EXPECT_EQ(s.rowHeight(top), 21) << k;
        EXPECT_EQ(s.formula(top + 2, 3), QStringLiteral("=SUM(B%1:B%2)").arg(top).arg(top + 2)) << k;
        EXPECT_EQ(s.formula(top, 4), QStringLiteral("=B%1*10+$B$5").arg(top)) << k;
        EXPECT_DOUBLE_EQ(s.number(top + 2, 3), 6) << k;
        EXPECT_NE(std::find(s.merges().begin(), s.merges().end(), RangeRect(top + 1, 1, top + 2, 1)), s.merges().end());
    }
    // The total below the original block was overwritten by the first copy's empty cell.
    EXPECT_FALSE(s.hasFormula(7, 2));
}

TEST(XlsxStructure, CopyToAnotherWorkbookKeepsFormats)
{
    Workbook a;
    Workbook b;
    Worksheet& src = a.sheet(1);
    src.setNumber(1, 1, 5);
    src.setFormula(1, 2, QStringLiteral("=A1*2"));
    src.range(QStringLiteral("A1:B1")).setItalic(true).setFontName(QStringLiteral("Times New Roman"));
    src.range(QStringLiteral("A1:B1")).copyTo(b.sheet(1).cells(4, 3));
    EXPECT_EQ(b.sheet(1).formula(4, 4), QStringLiteral("=C4*2"));
    EXPECT_DOUBLE_EQ(b.sheet(1).number(4, 4), 10);
    EXPECT_TRUE(b.sheet(1).style(4, 3).font.italic);
    EXPECT_EQ(b.sheet(1).style(4, 4).font.name, QStringLiteral("Times New Roman"));
}

TEST(XlsxStructure, ColumnsDeletedAndRangeShiftedUp)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    // Prototype columns A and B in front of the output, as the analyses leave them.
    s.setText(1, 1, QStringLiteral("proto"));
    s.setNumber(1, 3, 7);
    s.setNumber(2, 3, 8);
    s.setFormula(3, 3, QStringLiteral("=SUM(C1:C2)"));
    s.setColumnWidth(3, 20);
    s.range(QStringLiteral("C1:D1")).merge();
    s.range(QStringLiteral("A:A")).deleteEntireColumns();
    s.range(QStringLiteral("A:A")).deleteEntireColumns();
    EXPECT_DOUBLE_EQ(s.number(1, 1), 7);
    EXPECT_EQ(s.formula(3, 1), QStringLiteral("=SUM(A1:A2)"));
    EXPECT_EQ(s.columnWidth(1), 20);
    EXPECT_EQ(s.merges().front(), parseRange(u"A1:B1"));

    // Delete A1 with shift up: A2 and the formula move up, the formula adjusts.
    s.range(QStringLiteral("A1")).deleteShiftUp();
    EXPECT_DOUBLE_EQ(s.number(1, 1), 8);
    EXPECT_EQ(s.formula(2, 1), QStringLiteral("=SUM(A1:A1)"));
    EXPECT_DOUBLE_EQ(s.number(2, 1), 8);
}

TEST(XlsxStructure, AutoFillCopiesAFormulaAlongTheRow)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    for (int c = 3; c <= 6; ++c) {
        s.setNumber(6, c, c);
        s.setNumber(7, c, 10 * c);
    }
    s.setFormula(8, 3, QStringLiteral("=СУММ(C6:C7)"));
    s.range(QStringLiteral("C8")).autoFill(s.range(QStringLiteral("C8:F8")));
    for (int c = 3; c <= 6; ++c) {
        EXPECT_EQ(s.formula(8, c), QStringLiteral("=SUM(%1:%2)").arg(cellName(6, c), cellName(7, c)));
        EXPECT_DOUBLE_EQ(s.number(8, c), 11 * c);
    }
}

TEST(XlsxStructure, BordersOfInsideLinesNeedInnerLines)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    Range row = s.range(QStringLiteral("A1:C1"));
    EXPECT_THROW(row.setBorder(xl::InsideHorizontal, xl::Continuous), Error);
    EXPECT_NO_THROW(row.setBorder(xl::InsideVertical, xl::Continuous));
    EXPECT_EQ(s.style(1, 1).borders.right.style, LineStyle::Thin);
    EXPECT_EQ(s.style(1, 2).borders.left.style, LineStyle::Thin);
    EXPECT_EQ(s.style(1, 3).borders.right.style, LineStyle::None);
}

TEST(XlsxSheets, AddCopyRenameDelete)
{
    Workbook book;
    book.sheet(1).setText(1, 1, QStringLiteral("шаблон"));
    book.renameSheet(1, QStringLiteral("Все ЛПУ"));
    EXPECT_THROW(book.sheet(QStringLiteral("Нет такого")), Error);
    EXPECT_EQ(&book.sheet(QStringLiteral("все лпу")), &book.sheet(1));

    Worksheet& copy = book.copySheet(1, 1, true);
    EXPECT_EQ(copy.index(), 2);
    EXPECT_EQ(copy.name(), QStringLiteral("Все ЛПУ (2)"));
    EXPECT_EQ(copy.text(1, 1), QStringLiteral("шаблон"));
    copy.setText(1, 1, QStringLiteral("копия"));
    EXPECT_EQ(book.sheet(1).text(1, 1), QStringLiteral("шаблон")); // a deep copy

    Worksheet& before = book.copySheet(2, 2, false);
    EXPECT_EQ(before.index(), 2);
    EXPECT_EQ(book.sheet(3).name(), QStringLiteral("Все ЛПУ (2)"));

    // Names lose the forbidden characters and are cut to 31 characters.
    book.renameSheet(2, QStringLiteral("ГБУЗ \"Больница\" [№1] * / ? \\ : очень длинное название"));
    const QString name = book.sheet(2).name();
    EXPECT_EQ(name.size(), 31);
    EXPECT_TRUE(name.startsWith(QStringLiteral("ГБУЗ \"Больница\" №1  ")));
    for (QChar c : {u':', u'\\', u'/', u'?', u'*', u'[', u']'})
        EXPECT_FALSE(name.contains(c)) << name.toStdString();
    EXPECT_THROW(book.renameSheet(2, QStringLiteral("все лпу")), Error);

    // Formulas naming a renamed sheet follow it.
    book.sheet(3).setNumber(1, 2, 4);
    book.sheet(1).setFormula(2, 1, QStringLiteral("='Все ЛПУ (2)'!B1*2+B1"));
    book.renameSheet(3, QStringLiteral("Итог"));
    EXPECT_EQ(book.sheet(1).formula(2, 1), QStringLiteral("=Итог!B1*2+B1"));
    EXPECT_DOUBLE_EQ(book.sheet(1).number(2, 1), 8);
    book.renameSheet(3, QStringLiteral("Итог за год"));
    EXPECT_EQ(book.sheet(1).formula(2, 1), QStringLiteral("='Итог за год'!B1*2+B1"));

    book.deleteSheet(1);
    EXPECT_EQ(book.sheetCount(), 2);
    book.deleteSheet(1);
    EXPECT_THROW(book.deleteSheet(1), Error); // the last sheet stays
}

TEST(XlsxStructure, InsertedColumnsMoveFormulasMergesAndWidths)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    s.setNumber(1, 1, 2);
    s.setNumber(1, 2, 3);
    s.setFormula(1, 3, QStringLiteral("=A1*B1"));
    s.range(QStringLiteral("B2:C2")).merge();
    s.setColumnWidth(2, 15);
    s.range(QStringLiteral("B1")).setBold(true);
    s.range(QStringLiteral("B:B")).insertEntireColumns();
    EXPECT_EQ(s.formula(1, 4), QStringLiteral("=A1*C1"));
    EXPECT_DOUBLE_EQ(s.number(1, 4), 6);
    EXPECT_EQ(s.merges().front(), parseRange(u"C2:D2"));
    EXPECT_EQ(s.columnWidth(3), 15);
    EXPECT_EQ(s.columnWidth(2), Worksheet::kDefaultColumnWidth);
    EXPECT_FALSE(s.style(1, 2).font.bold); // the new column takes the format of A, not of B
}

TEST(XlsxStructure, AutoFitWidensToTheLongestShownText)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    s.setText(1, 1, QStringLiteral("Короткий"));
    s.setText(2, 1, QStringLiteral("Гораздо более длинный текст ячейки"));
    s.setText(1, 2, QStringLiteral("x"));
    s.setText(3, 3, QStringLiteral("Заголовок на три столбца, который не в счёт"));
    s.range(QStringLiteral("C3:E3")).merge();
    s.range(QStringLiteral("A:C")).autoFitColumns();
    EXPECT_GT(s.columnWidth(1), 30);
    EXPECT_LT(s.columnWidth(2), 5);
    EXPECT_EQ(s.columnWidth(3), Worksheet::kDefaultColumnWidth); // merged text is not measured
}
