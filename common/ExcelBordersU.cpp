#include "ExcelBordersU.h"

#include <QAbstractItemModel>
#include <QMetaType>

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

} // namespace zared
