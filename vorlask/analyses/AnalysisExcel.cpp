/*
 * Builds report pages by stamping prototype ranges at a moving output position and filling the
 * copies with text. Both paste routines go through one helper, which works on the active sheet and
 * advances the caller's Col and Row. Trimming belongs last, because deleting the leading rows and
 * columns shifts the positions that the pastes rely on.
 */
#include "AnalysisExcel.h"

#include "common/CopyRangeU.h"

namespace zared::vorlask {

namespace {

// Copies the prototype to the output position, lets `fill` write into it, moves the position.
void pasteAndAdvance(xlsx::Workbook& XL, const QString& Range, int& Col, int& Row, char Mode,
                     const std::function<void(xlsx::Worksheet&)>& fill = {})
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    // The step comes from the prototype's own size: a range of 3 rows in mode 'R' moves Row by 3
    // and leaves Col alone.
    const xlsx::RangeRect src = sheet.range(Range).rect();
    CopyRangeTo(XL, Range, Row, Col);
    if (fill)
        fill(sheet);
    if (Mode == 'A' || Mode == 'C')
        Col += src.cols();
    if (Mode == 'A' || Mode == 'R')
        Row += src.rows();
}

} // namespace

void PasteGridToExcel(xlsx::Workbook& XL, const TextGrid& Grid, const QString& Range, int& Col, int& Row,
                      int GridCol1, int GridRow1, int GridCol2, int GridRow2, int XlCol, int XlRow, char Mode)
{
    pasteAndAdvance(XL, Range, Col, Row, Mode);
    if (GridCol1 == -1)
        return;
    xlsx::Worksheet& sheet = XL.activeSheet();
    for (int r = GridRow1; r <= GridRow2; ++r)
        for (int c = GridCol1; c <= GridCol2; ++c) {
            const QString text = Grid.Cells(c - 1, r - 1);
            // An empty grid cell leaves whatever the copied prototype holds there.
            if (!text.isEmpty())
                sheet.enter(XlRow + r - GridRow1, XlCol + c - GridCol1, text);
        }
}

void PasteTitleToExcel(xlsx::Workbook& XL, const QString& Range, int& Col, int& Row, char Mode,
                       const QString& Title)
{
    const int row = Row, col = Col;
    pasteAndAdvance(XL, Range, Col, Row, Mode,
                    [&](xlsx::Worksheet& sheet) { sheet.setText(row, col, Title); });
}

void TrimExcelSheet(xlsx::Workbook& XL, int StartCol, int StartRow)
{
    xlsx::Worksheet& sheet = XL.activeSheet();
    if (StartCol > 1)
        sheet.deleteColumns(1, StartCol - 1);
    if (StartRow > 1)
        sheet.deleteRows(1, StartRow - 1);
    XL.setAuthor(AnalysisAuthor);
}

} // namespace zared::vorlask
