#include "CopyRangeU.h"

namespace zared {

void CopyRangeTo(xlsx::Workbook& book, const QString& rangeName, int row, int col)
{
    xlsx::Worksheet& sheet = book.activeSheet();
    const xlsx::RangeRect src = sheet.range(rangeName).rect();
    sheet.select(src);
    sheet.copyRange(src, sheet, row, col);
    sheet.select(xlsx::RangeRect(row, col, row + src.rows() - 1, col + src.cols() - 1));
}

} // namespace zared
