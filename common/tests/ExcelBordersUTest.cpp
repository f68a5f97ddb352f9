#include "ExcelBordersU.h"

#include "platform/xlsx/CellRef.h"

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

namespace {

// How the first two columns name the rows.
enum class Names {
    Texts,       // a running number and a name
    CodesOnly,   // a group's code and an empty name, as a book without names gives them
    NeitherName, // numbers that repeat (no code) and an empty name
};

// A hospital table as the reports fill it: header rows 3-4, then per row a running number,
// the hospital's name and `figures` columns of numbers 12 characters wide.
void fillTable(xlsx::Worksheet& s, int figures, int rows = 30, Names names = Names::Texts)
{
    s.setText(3, 1, QStringLiteral("№"));
    s.setText(3, 2, QStringLiteral("ЛПУ"));
    s.setColumnWidth(1, 5);
    s.setColumnWidth(2, 40);
    for (int c = 3; c < 3 + figures; ++c) {
        s.setText(3, c, QStringLiteral("Показатель %1").arg(c));
        s.setColumnWidth(c, 12);
    }
    s.printTitleFirst = 3;
    s.printTitleLast = 4;
    for (int r = 5; r < 5 + rows; ++r) {
        s.setNumber(r, 1, names == Names::Texts ? r - 4 : names == Names::CodesOnly ? 9000 + r : r % 3);
        if (names == Names::Texts)
            s.setText(r, 2, QStringLiteral("Больница %1").arg(r - 4));
        for (int c = 3; c < 3 + figures; ++c)
            s.setNumber(r, c, r * c);
    }
    // The total row, named in the first column, its figures summed.
    s.setText(5 + rows, 1, QStringLiteral("Итого:"));
    for (int c = 3; c < 3 + figures; ++c)
        s.setFormula(5 + rows, c, QStringLiteral("SUM(%1%2:%1%3)").arg(xlsx::columnLetters(c)).arg(5).arg(4 + rows));
}

} // namespace

TEST(FitSheetToPages, WideTablesRepeatTheirNamesNarrowOnesStayOnOnePage)
{
    struct Case {
        const char* what;
        int figures;
        int titleCol1, titleCol2; // set by the builder before; 0: none
        bool landscape;
        int pagesWide;
        int expectCol1, expectCol2;
        Names names = Names::Texts;
    } cases[] = {
        {"narrow: portrait, one page wide", 4, 0, 0, false, 1, 0, 0},
        {"wider than portrait: landscape on one page", 10, 0, 0, true, 1, 0, 0},
        // 45 + 40 x 12 = 525 characters: the names (45) and 215 of figures per page, 3 pages.
        {"wide: the number and name repeat", 40, 0, 0, true, 3, 1, 2},
        {"the builder's title columns kept", 40, 2, 2, true, 3, 2, 2},
        // The names empty: the groups' codes name the rows on every page.
        {"wide, names empty: the codes repeat", 40, 0, 0, true, 3, 1, 1, Names::CodesOnly},
        {"wide, neither names nor codes: nothing repeats", 40, 0, 0, true, 3, 0, 0, Names::NeitherName},
    };
    for (const Case& c : cases) {
        Workbook book;
        xlsx::Worksheet& s = book.sheet(1);
        fillTable(s, c.figures, 30, c.names);
        if (c.titleCol1 > 0)
            SetPrintTitles(s, 3, 4, c.titleCol1, c.titleCol2);
        const SheetFit fit = FitSheetToPages(s);
        const auto p = s.pageSetup();
        EXPECT_EQ(fit.landscape, c.landscape) << c.what;
        EXPECT_EQ(p.orientation, c.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")) << c.what;
        EXPECT_EQ(p.paperSize, 9) << c.what;
        EXPECT_TRUE(p.fitToPage) << c.what;
        EXPECT_EQ(p.fitToWidth, c.pagesWide) << c.what;
        EXPECT_EQ(p.fitToHeight, 0) << c.what;
        EXPECT_EQ(s.printTitleColFirst, c.expectCol1) << c.what;
        EXPECT_EQ(s.printTitleColLast, c.expectCol2) << c.what;
        EXPECT_EQ(s.printTitleFirst, 3) << c.what;
        EXPECT_EQ(s.printTitleLast, 4) << c.what;
    }
}

TEST(FitSheetToPages, KeepsTheTemplatesPagesAndLeavesAnEmptySheet)
{
    Workbook book;
    xlsx::Worksheet& s = book.sheet(1);
    fillTable(s, 10);
    xlsx::Worksheet::PageSetup asked;
    asked.orientation = QStringLiteral("landscape");
    asked.paperSize = 9;
    asked.fitToPage = true;
    asked.fitToWidth = 2; // the template's author chose two pages across
    asked.fitToHeight = 0;
    s.setPageSetup(asked);
    const SheetFit fit = FitSheetToPages(s);
    EXPECT_EQ(fit.pagesWide, 2);
    EXPECT_EQ(s.printTitleColLast, 2); // two pages wide: the names on both
    Workbook empty;
    FitSheetToPages(empty.sheet(1));
    EXPECT_TRUE(empty.sheet(1).pageXml.isEmpty());
    EXPECT_EQ(empty.sheet(1).printTitleColFirst, 0);
}
