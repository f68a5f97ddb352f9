#include "ExcelBordersU.h"

#include <QAbstractItemModel>

#include <algorithm>
#include <cmath>
#include <QMetaType>
#include <QSet>

namespace zared {

using xlsx::Range;
using xlsx::Style;
using xlsx::Workbook;
using xlsx::Worksheet;
namespace xl = xlsx::xl;

namespace {

Range cornerRange(Worksheet& sheet, const QString& Cell1, const QString& Cell2)
{
    return sheet.range(Cell1, Cell2);
}

void drawGrid(Range range)
{
    for (int edge : {xl::EdgeLeft, xl::EdgeTop, xl::EdgeBottom, xl::EdgeRight})
        range.setBorder(edge, xl::Continuous, xl::Thin);
    // A rectangle of one row has no inside horizontal lines and one of one column no inside
    // vertical lines; the spreadsheet refuses those, and the grid goes on without them.
    for (int edge : {xl::InsideHorizontal, xl::InsideVertical}) {
        try {
            range.setBorder(edge, xl::Continuous, xl::Thin);
        } catch (const xlsx::Error&) {
        }
    }
}

void setFont(Range range, const QString& FontName, int Size, bool Italic, bool Bold)
{
    range.sheet().modifyStyle(range.rect(), [&](Style& s) {
        s.font.name = FontName;
        s.font.size = Size;
        s.font.strike = false;
        s.font.underline = false;
        s.font.color = xlsx::Color();
        s.font.italic = Italic;
        s.font.bold = Bold;
    });
}

bool isNumericType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

void SetRangeFont(Workbook& XlApp, const QString& Cell1, const QString& Cell2, const QString& FontName, int Size,
                  bool Italic, bool Bold)
{
    SetSheetRangeFont(XlApp.activeSheet(), Cell1, Cell2, FontName, Size, Italic, Bold);
}

void SetSheetRangeFont(Worksheet& Sheet, const QString& Cell1, const QString& Cell2, const QString& FontName,
                       int Size, bool Italic, bool Bold)
{
    setFont(cornerRange(Sheet, Cell1, Cell2), FontName, Size, Italic, Bold);
}

void SetRangeBorders(Workbook& XlApp, const QString& Cell1, const QString& Cell2)
{
    drawGrid(cornerRange(XlApp.activeSheet(), Cell1, Cell2));
}

void SetCellBorders(Workbook& XlApp, int Row1, int Col1, int Row2, int Col2)
{
    drawGrid(XlApp.activeSheet().range(Row1, Col1, Row2, Col2));
}

void SetSheetRangeBorders(Worksheet& Obj, const QString& Cell1, const QString& Cell2)
{
    drawGrid(cornerRange(Obj, Cell1, Cell2));
}

void SetSheetRangeBorders(Workbook& Obj, const QString& Cell1, const QString& Cell2)
{
    SetSheetRangeBorders(Obj.activeSheet(), Cell1, Cell2);
}

void GridToSheet(Worksheet& Obj, const QAbstractItemModel& Grid, int Row, int Col)
{
    const int columns = Grid.columnCount();
    for (int i = 0; i < columns; ++i)
        Obj.setText(Row, Col + i, Grid.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
    const int rows = Grid.rowCount();
    for (int n = 0; n < rows; ++n) {
        for (int j = 0; j < columns; ++j) {
            const QModelIndex index = Grid.index(n, j);
            const QVariant raw = Grid.data(index, Qt::EditRole);
            const QString text = Grid.data(index, Qt::DisplayRole).toString();
            if (!isNumericType(raw)) {
                Obj.setText(Row + 1 + n, Col + j, text);
                continue;
            }
            if (raw.isNull() || text.trimmed().isEmpty()) {
                Obj.clearContents(Row + 1 + n, Col + j);
                continue;
            }
            bool ok = false;
            double v = text.trimmed().toDouble(&ok);
            if (!ok)
                v = raw.toDouble(); // display text with its own formatting
            Obj.setNumber(Row + 1 + n, Col + j, v);
        }
    }
}

void GridToSheet(Workbook& Obj, const QAbstractItemModel& Grid, int Row, int Col)
{
    GridToSheet(Obj.activeSheet(), Grid, Row, Col);
}

void SelectCellRange(Worksheet& Obj, int Row1, int Col1, int Row2, int Col2)
{
    Obj.range(Row1, Col1, Row2, Col2).select();
}

void SelectCellRange(Workbook& Obj, int Row1, int Col1, int Row2, int Col2)
{
    SelectCellRange(Obj.activeSheet(), Row1, Col1, Row2, Col2);
}

void SetSelectionBold(Worksheet& Obj, bool Bold)
{
    Range(Obj, Obj.selection()).setBold(Bold);
}

void SetSelectionBold(Workbook& Obj, bool Bold)
{
    SetSelectionBold(Obj.activeSheet(), Bold);
}

void SetCellRangeBold(Worksheet& Obj, int Row1, int Col1, int Row2, int Col2, bool Bold)
{
    SelectCellRange(Obj, Row1, Col1, Row2, Col2);
    SetSelectionBold(Obj, Bold);
}

void SetCellRangeBold(Workbook& Obj, int Row1, int Col1, int Row2, int Col2, bool Bold)
{
    SetCellRangeBold(Obj.activeSheet(), Row1, Col1, Row2, Col2, Bold);
}

void SetPrintTitles(Worksheet& Sheet, int Row1, int Row2, int Col1, int Col2)
{
    Sheet.setPrintTitles(Row1, Row2, Col1, Col2);
}

namespace {

// Widths in characters of the default font: a portrait A4 page holds about 115 of them at
// full size; fitted, a page of up to about 260 (landscape) or 187 (portrait) is still legible.
constexpr double kPortraitWidth = 115;
constexpr double kLegibleLandscape = 260;
constexpr double kLegiblePortrait = 187;

double usedWidth(const Worksheet& sheet, int col1, int col2)
{
    double w = 0;
    for (int c = col1; c <= col2; ++c)
        if (!sheet.columnHidden(c))
            w += sheet.columnWidth(c);
    return w;
}

// What column `c` holds below the header: texts, and numbers (how many, whether all whole and
// all different, none a formula).
struct ColumnContent {
    int texts = 0;
    int numbers = 0;
    bool codes = true;
};

ColumnContent contentOf(const Worksheet& sheet, int c)
{
    const int body = std::max(sheet.printTitleLast, 0) + 1;
    ColumnContent out;
    QSet<qint64> seen;
    for (const auto& [row, rd] : sheet.rows()) {
        if (row < body)
            continue;
        const auto it = rd.cells.find(c);
        if (it == rd.cells.end())
            continue;
        const xlsx::CellValue v = sheet.value(row, c);
        if (v.kind == xlsx::CellValue::Text && !v.text.trimmed().isEmpty()) {
            ++out.texts;
        } else if (v.kind == xlsx::CellValue::Number) {
            ++out.numbers;
            const double d = v.number;
            const bool whole = std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15;
            if (!whole || sheet.hasFormula(row, c) || seen.contains(qint64(d)))
                out.codes = false;
            else
                seen.insert(qint64(d));
        }
    }
    out.codes = out.codes && out.numbers > 0 && out.texts <= out.numbers;
    return out;
}

// The columns that name the rows, within maxWidth; 0 when there are none. Of the first four,
// those up to the last one whose cells below the header hold more texts than numbers (a
// running number or a code may stand among them). Where no column holds names (a book whose
// names are empty), the rows are named by their codes: the first columns of whole numbers that
// differ from row to row, such as the groups' numbers.
int nameColumnsEnd(const Worksheet& sheet, int lastCol, double maxWidth)
{
    int end = 0;
    for (int c = 1; c <= std::min(lastCol, 4); ++c) {
        if (usedWidth(sheet, 1, c) > maxWidth)
            break;
        const ColumnContent k = contentOf(sheet, c);
        if (k.texts > 0 && k.texts > k.numbers)
            end = c;
    }
    if (end > 0)
        return end;
    for (int c = 1; c <= std::min(lastCol, 4) && usedWidth(sheet, 1, c) <= maxWidth && contentOf(sheet, c).codes; ++c)
        end = c;
    return end;
}

} // namespace

SheetFit FitSheetToPages(Worksheet& Sheet)
{
    SheetFit fit;
    const int lastCol = Sheet.lastColumn();
    if (Sheet.lastRow() == 0 || lastCol == 0)
        return fit;
    xlsx::Worksheet::PageSetup p = Sheet.pageSetup();
    const int asked = p.fitToPage ? std::max(1, p.fitToWidth) : 1;
    const double width = usedWidth(Sheet, 1, lastCol);
    fit.landscape = width > kPortraitWidth;
    const double legible = fit.landscape ? kLegibleLandscape : kLegiblePortrait;
    int pages = std::max(asked, int(std::ceil(width / legible)));
    if (pages > 1) {
        int c1 = Sheet.printTitleColFirst, c2 = Sheet.printTitleColLast;
        if (c1 == 0) {
            c2 = nameColumnsEnd(Sheet, lastCol, legible / 2);
            c1 = c2 > 0 ? 1 : 0;
        }
        if (c1 > 0) {
            // Every page carries the names again beside its share of the other columns.
            const double names = usedWidth(Sheet, c1, c2);
            pages = std::max(asked, int(std::ceil((width - names) / (legible - names))));
            Sheet.setPrintTitles(Sheet.printTitleFirst, Sheet.printTitleLast, c1, c2);
            fit.titleCol1 = c1;
            fit.titleCol2 = c2;
        }
    }
    p.paperSize = 9;
    p.orientation = fit.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
    p.fitToPage = true;
    p.fitToWidth = pages;
    p.fitToHeight = 0;
    Sheet.setPageSetup(p);
    fit.pagesWide = pages;
    return fit;
}

} // namespace zared
