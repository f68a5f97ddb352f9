#pragma once

#include "Workbook.h"

namespace zared::xlsx {

// Evaluates an A1 formula (without "=") as written in the cell (row, col) of `sheet`.
// Knows + - * / ^ &, comparisons, text and number constants, cell and range references (also
// on other sheets), SUM, AVERAGE, IF, MIN, MAX, COUNT, ROUND, ABS; anything else is #NAME?.
// Argument separators "," and ";" are both accepted.
class Evaluator {
public:
    static CellValue evaluate(const Worksheet& sheet, int row, int col, const QString& formula);
};

// Text of a value for comparisons and "&": numbers in the general form, booleans TRUE/FALSE.
QString valueToText(const CellValue& v);

} // namespace zared::xlsx
