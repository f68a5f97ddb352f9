#pragma once

// Workbook routines of the intake: copying a template block (shared), outlining a range, the print
// preview of a workbook file and the read-only view of one.

#include "common/CopyRangeU.h"

#include <QString>
#include <functional>

class QTableWidget;
class QTextDocument;

namespace zared::xlsx {
class Workbook;
}

namespace zared::tolvek {

// The block copy shared with the analysis program (common/CopyRangeU.h).
using zared::CopyRangeTo;

// Thin lines round the range cell1:cell2 of the active sheet, no diagonals, no inside lines.
void SetRangeOutline(xlsx::Workbook& book, const QString& cell1, const QString& cell2);

// The print preview of a workbook file: a new workbook is made from the file (the file itself
// is never changed) and every sheet is laid out for printing; the call returns when the preview
// is closed. showPreview replaces the preview window (tests); a file that cannot be read throws.
void PreviewWorkbook(const QString& fileName,
                     const std::function<void(QTextDocument&)>& showPreview = {});

// The shown values of the workbook's active sheet in a read-only grid.
void ShowWorkbookIn(QTableWidget& view, const QString& fileName);

} // namespace zared::tolvek
