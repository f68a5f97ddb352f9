#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <stdexcept>

namespace zared::xlsx {

// Limits of a worksheet of the .xlsx format.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

// Every failure of the workbook layer (bad address, unknown sheet, unreadable file) is this
// exception; callers report message() as they would an error of the spreadsheet program.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// "A" -> 1, "Z" -> 26, "AA" -> 27; 0 for anything that is not 1..3 letters within the sheet.
int columnNumber(QStringView letters);
// 1 -> "A"; an empty text outside 1..kMaxCols.
QString columnLetters(int col);

struct CellAddress {
    int row = 0;
    int col = 0;
    bool absRow = false;
    bool absCol = false;
};

// "B7", "$B$7", "b7" -> address; false when the text is not exactly one cell reference.
bool parseCell(QStringView text, CellAddress& out);
// Row and column (from 1) as "B7".
QString cellName(int row, int col);

// A rectangle of cells, both corners inclusive, always normalised (row1 <= row2, col1 <= col2).
struct RangeRect {
    int row1 = 1;
    int col1 = 1;
    int row2 = 1;
    int col2 = 1;

    RangeRect() = default;
    RangeRect(int r1, int c1, int r2, int c2);
    int rows() const { return row2 - row1 + 1; }
    int cols() const { return col2 - col1 + 1; }
    bool contains(int r, int c) const { return r >= row1 && r <= row2 && c >= col1 && c <= col2; }
    bool contains(const RangeRect& o) const
    {
        return o.row1 >= row1 && o.row2 <= row2 && o.col1 >= col1 && o.col2 <= col2;
    }
    bool intersects(const RangeRect& o) const
    {
        return o.row1 <= row2 && o.row2 >= row1 && o.col1 <= col2 && o.col2 >= col1;
    }
    bool operator==(const RangeRect&) const = default;
    // "A1:H4", or "A1" for a single cell.
    QString address() const;
};

// "A1:H4", "A1", "$A$1:$B$2", whole rows "3:5" and whole columns "A:C"; throws Error otherwise.
RangeRect parseRange(QStringView text);

// A formula's references found by the scanner. `sheet` is the sheet qualifier as written
// (without quotes), empty when the reference names no sheet. `last` is null for a single cell.
using RefVisitor = std::function<bool(const QString& sheet, CellAddress& first, CellAddress* last)>;

// Calls the visitor for every cell or range reference of an A1 formula (text constants and
// function names left alone) and writes the references back as the visitor changed them. A
// visitor returning false replaces that reference with #REF!. Function names are normalised:
// the Russian name of SUM is written as SUM, which is what the file format stores.
QString rewriteReferences(const QString& formula, const RefVisitor& visitor);

// The formula with references to sheet `oldName` (any case) naming `newName` instead.
QString renameSheetInFormula(const QString& formula, const QString& oldName, const QString& newName);
// A sheet name as a formula writes it before "!": quoted when it is not a plain word.
QString quoteSheetName(const QString& name);

// The same formula written in the cell (row + dRow, col + dCol): relative references move,
// absolute ones stay; references pushed off the sheet become #REF!.
QString shiftFormula(const QString& formula, int dRow, int dCol);

// R1C1 notation of a formula written in the cell (row, col) to A1 notation and back.
// R[-3]C:R[-1]C in C10 is C7:C9; R2C3 is $C$2. Both keep a leading "=" when given one.
QString r1c1ToA1(const QString& formula, int row, int col);
QString a1ToR1C1(const QString& formula, int row, int col);

} // namespace zared::xlsx
