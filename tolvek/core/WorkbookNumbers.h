#pragma once

// Numbers in the hospitals' workbooks (invoices, registers, bed-profile registers). Hospitals
// type their sums by hand or paste them from other programs: a sum may be stored as text with
// blanks between the thousands and a comma before the kopecks, a cell may be a formula whose
// value the file keeps, and the rows of a table lie between captions, merged cells and empty
// continuation rows. Every reader of such a workbook takes its numbers from here, so that a cell
// that holds no number is told apart from a number, the same way everywhere.

#include "tolvek/core/Currency.h"

#include <QString>
#include <optional>

namespace zared::xlsx {
class Worksheet;
}

namespace zared::tolvek {

// A number as a text cell spells it: blanks of any kind (also non-breaking and thin ones) around
// and between the digits, "," or "." as the decimal separator, a leading sign. nullopt for an
// empty text and for anything else ("Стоимость", "12,5,3", "1.234,50").
std::optional<double> NumberFromCellText(const QString& text);

// The same as an amount: exact to 1/10000 when the text has at most four decimals, otherwise
// the number rounded to 1/10000, halves to the even neighbour.
std::optional<Currency> AmountFromCellText(const QString& text);

// The number a cell holds: a number, a formula's value, a text that spells a number. nullopt
// for an empty cell, a text that is no number, an error value and a logical value. A cell
// covered by a merge but not its upper left one is empty, as the spreadsheet reads it.
std::optional<double> CellNumber(const xlsx::Worksheet& sheet, int row, int col);
std::optional<Currency> CellAmount(const xlsx::Worksheet& sheet, int row, int col);

} // namespace zared::tolvek
