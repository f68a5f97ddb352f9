#include "ExcelBordersU.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace zared;
using xlsx::LineStyle;
using xlsx::Workbook;

namespace {

// The four sides of a cell, "1" where a thin line is drawn: left, top, bottom, right.
std::string sides(const xlsx::Worksheet& s, int row, int col)
{
    const auto& b = s.style(row, col).borders;
    std::string out;
    for (const auto* l : {&b.left, &b.top, &b.bottom, &b.right})
        out += l->style == LineStyle::Thin ? '1' : (l->style == LineStyle::None ? '0' : '?');
    return out;
}

QStandardItem* item(const QVariant& v)
{
    auto* it = new QStandardItem;
    it->setData(v, Qt::EditRole);
    return it;
}

} // namespace

TEST(ExcelBordersU, GridOfThinLinesOnEveryShapeOfRange)
{
    struct Case {
        const char* cell1;
        const char* cell2;
        int row;
        int col;
        const char* expected; // left, top, bottom, right of (row, col)
    } cases[] = {
        {"B2", "B2", 2, 2, "1111"},        // a single cell: its four edges, no error
        {"B2", "B5", 3, 2, "1111"},        // one column: outer edges and inside horizontal lines
        {"B2", "B5", 2, 2, "1111"},
        {"B2", "E2", 2, 3, "1111"},        // one row: inside vertical lines only
        {"B2", "D4", 3, 3, "1111"},        // the middle cell of a block
        {"B2", "D4", 1, 2, "0000"},        // outside the range nothing is drawn
    };
    for (const Case& c : cases) {
        Workbook book;
        EXPECT_NO_THROW(SetRangeBorders(book, QString::fromLatin1(c.cell1), QString::fromLatin1(c.cell2)));
        EXPECT_EQ(sides(book.activeSheet(), c.row, c.col), c.expected) << c.cell1 << ":" << c.cell2;
    }
    // The same through rows and columns, on the active sheet only.
    Workbook book;
    book.addSheet(QStringLiteral("второй"));
    book.activate(2);
    SetCellBorders(book, 11, 1, 13, 5);
    EXPECT_EQ(sides(book.sheet(2), 12, 5), "1111");
    EXPECT_EQ(sides(book.sheet(1), 12, 5), "0000");
    SetSheetRangeBorders(book.sheet(1), QStringLiteral("A7"), QStringLiteral("H9"));
    EXPECT_EQ(sides(book.sheet(1), 9, 8), "1111");
    EXPECT_THROW(SetSheetRangeBorders(book, QStringLiteral("A0"), QStringLiteral("B2")), xlsx::Error);
}

TEST(ExcelBordersU, FontSetsEveryPropertyOfTheRange)
{
    Workbook book;
    auto& s = book.activeSheet();
    s.range(QStringLiteral("A1:C2")).setUnderline(true).setStrikethrough(true).setFontColor(xlsx::Color{QStringLiteral("FFFF0000")});
    SetRangeFont(book, QStringLiteral("A1"), QStringLiteral("B2"), QStringLiteral("Times New Roman"), 10, true, true);
    const auto& f = s.style(2, 2).font;
    EXPECT_EQ(f.name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(f.size, 10);
    EXPECT_TRUE(f.italic);
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(f.underline);
    EXPECT_FALSE(f.strike);
    EXPECT_FALSE(f.color.isSet());
    EXPECT_TRUE(s.style(1, 3).font.underline); // outside the range
    SetSheetRangeFont(s, QStringLiteral("C1"), QStringLiteral("C1"), QStringLiteral("Arial"), 8, false, false);
    EXPECT_EQ(s.style(1, 3).font.name, QStringLiteral("Arial"));
    EXPECT_FALSE(s.style(1, 3).font.bold);
}

TEST(ExcelBordersU, CellRangeBoldLeavesItsSelection)
{
    Workbook book;
    SetCellRangeBold(book, 6, 1, 6, 9, true);
    auto& s = book.activeSheet();
    EXPECT_EQ(s.selection().address(), QStringLiteral("A6:I6"));
    EXPECT_TRUE(s.style(6, 1).font.bold);
    EXPECT_TRUE(s.style(6, 9).font.bold);
    EXPECT_FALSE(s.style(6, 10).font.bold);
    SetSelectionBold(book, false);
    EXPECT_FALSE(s.style(6, 5).font.bold);
}

TEST(ExcelBordersU, GridToSheetWritesTitlesAndTypedValues)
{
    QStandardItemModel model(0, 4);
    model.setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Сумма"), QStringLiteral("Дни"), QStringLiteral("Номер")});
    Workbook empty;
    GridToSheet(empty, model, 3, 2);
    EXPECT_EQ(empty.activeSheet().text(3, 3), QStringLiteral("Сумма"));
    EXPECT_EQ(empty.activeSheet().lastRow(), 3); // an empty dataset gives the title row only

    model.appendRow({item(QStringLiteral("0123")), item(1234.5), item(12), item(QVariant(QMetaType(QMetaType::Int)))});
    model.appendRow({item(QStringLiteral("77")), item(0.1), item(qlonglong(3)), item(5)});
    Workbook book;
    GridToSheet(book, model, 3, 2);
    auto& s = book.activeSheet();
    struct Case {
        int row;
        int col;
        xlsx::CellValue value;
    } cases[] = {
        {3, 2, xlsx::CellValue::ofText(QStringLiteral("Код"))},
        {4, 2, xlsx::CellValue::ofText(QStringLiteral("0123"))}, // digits in a character field stay text
        {4, 3, xlsx::CellValue::ofNumber(1234.5)},
        {4, 4, xlsx::CellValue::ofNumber(12)},
        {4, 5, xlsx::CellValue()},                              // a numeric field without a value
        {5, 3, xlsx::CellValue::ofNumber(0.1)},
        {5, 4, xlsx::CellValue::ofNumber(3)},
        {5, 5, xlsx::CellValue::ofNumber(5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.value(c.row, c.col), c.value) << c.row << "," << c.col;
}
