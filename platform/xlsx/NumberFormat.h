#pragma once

#include "Workbook.h"

namespace zared::xlsx {

// The text a value shows under a number format code of the file format ("General", "0",
// "0.00", "#,##0.00", "@", "dd.mm.yyyy", "0.00%", sections with ";"). Digit groups are
// separated by a blank and decimals by ".", whatever the workstation's locale.
QString formatValue(const CellValue& value, const QString& format);

// True when the code formats dates or times.
bool isDateFormat(const QString& format);

// The code the file stores for a format as the old programs wrote it: "# ##0.00" (blank as
// the group separator) is the file's "#,##0.00".
QString normaliseFormat(const QString& format);

// Format codes of the file format's built-in ids (0..49) and back; -1 / empty when none.
QString builtinFormat(int id);
int builtinFormatId(const QString& code);

} // namespace zared::xlsx
