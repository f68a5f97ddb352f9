#pragma once

// Copying a block of template rows within the active sheet: both programs fill their workbooks
// by repeating formatted prototype blocks of a template below the rows already filled.

#include "platform/xlsx/Workbook.h"

#include <QString>

namespace zared {

// Copies the block rangeName ("A8:S13") of the active sheet, values, formulas (relative
// references moved), formats and merges, to the active sheet with its upper left cell at
// (row, col); the copy is left selected. An unknown range throws xlsx::Error.
void CopyRangeTo(xlsx::Workbook& book, const QString& rangeName, int row, int col);

} // namespace zared
