#pragma once

// The analysis window's result grids and their arithmetic.
//
// Every page computes into a grid of text cells: integers as digits, money and ratios with two
// decimals ("." as separator), an empty cell for zero or nothing. The routines below total,
// average and divide blocks of such a grid; they are what the page calculations share. Real
// arithmetic is exact decimal arithmetic: a cell's text is read as an exact decimal, sums are
// exact, and every real result is rounded to cents with halves going to the even neighbour.
//
// Columns and rows count from 0, bounds are inclusive. A non-empty cell that does not read as
// a number throws GridConversionError, which ends the calculation with the program's error
// message.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

class GridConversionError : public std::runtime_error {
public:
    explicit GridConversionError(const QString& text);
};

// A grid of text cells (the string grids of the pages and the scratch grid tmpSG).
class TextGrid {
public:
    TextGrid(int colCount = 0, int rowCount = 0);

    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    // Resizing keeps the cells that stay inside.
    void SetColCount(int count);
    void SetRowCount(int count);
    int FixedCols = 0;
    int FixedRows = 0;

    // Cells outside the grid read as empty; writing outside grows the grid.
    QString Cells(int col, int row) const;
    void SetCell(int col, int row, const QString& text);

private:
    int cols_ = 0;
    int rows_ = 0;
    std::vector<QString> cells_; // row-major
};

// Shows a TextGrid in a view; Refresh after a calculation has written into the grid.
class TextGridModel : public QAbstractTableModel {
public:
    explicit TextGridModel(TextGrid& grid, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Refresh();
    TextGrid& grid() { return grid_; }

private:
    TextGrid& grid_;
};

// ---- Exact decimal values of cells ---------------------------------------------------------

// A cell's text as an exact decimal in units of 10^-9 ("" is 0); throws GridConversionError.
__int128 ReadReal(const QString& text);
// A cell's text as an integer ("" is 0); throws GridConversionError.
qint64 ReadInt(const QString& text);
// A value in units of 10^-9 rounded to cents, halves to even.
qint64 RoundToCents(__int128 nanos);
// num / den rounded to the nearest integer, halves to even (den != 0).
__int128 DivRoundHalfEven(__int128 num, __int128 den);
// Cents as text with two decimals ("12.30", "-0.05").
QString CentsText(qint64 cents);

// ---- Routines of the page calculations -------------------------------------------------------

// Every cell from column ACol and row ARow to the last column and row := Text.
void ClearGrid(TextGrid& Grid, int ACol, int ARow, const QString& Text);
// The cells of columns 0..ColCount-1 and rows 0..RowCount-1 := Text.
void ClearGridBack(TextGrid& Grid, int ColCount, int RowCount, const QString& Text);
// Mode 'R' or 'A': each row's cells Col1..Col2 become running integer sums ("0" included).
void CalcGridGrow(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode);
// Integer totals: 'R' rows into column Col2, 'C' columns into row Row2, 'A' both (rows first,
// so the corner gets the sum of the total column). A zero total makes the cell empty.
void CalcGrid(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode);
// The same with the totals before the block: column Col1 and row Row1.
void CalcGridBack(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode);
// As CalcGrid over reals; totals rounded to cents, two decimals.
void CalcGridR(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode);
// Means (Kind 'M'), means over the months of a quarterly layout ('Y': spans 3/7/11/15 give
// 3/6/9/12 months; 'K': two columns a month, spans 6/14/22/30) or sums ('+') of reals, into
// column Col2 (Mode 'R' or 'A') and row Row2 ('C' or 'A'; 'Y' and 'K' write no row).
// A span that no layout has throws std::invalid_argument.
void CalcAVGGridR(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode, char Kind);
// Per row: DstCol := DstCol + SrcCol on integers, written when not 0.
void CalcCol(TextGrid& Grid, int SrcCol, int DstCol, int Row1, int Row2);
// Per row: DstCol := ColA Op ColB ('+', '-', '/') in the general number format, written when
// not 0; '/' by an empty cell or "0" gives no result.
void CalcColA(TextGrid& Grid, int ColB, int ColA, int DstCol, int Row1, int Row2, char Op);
// Per column: DstRow := RowA Op RowB ('+', '-') on integers, written when not 0.
void CalcColC(TextGrid& Grid, int RowB, int RowA, int DstRow, int Col1, int Col2, char Op);
// Dir 'R': per row r of First..Last, (Res, r) := (A, r) Op (B, r); Dir 'C': per column c,
// (c, Res) := (c, A) Op (c, B). Op '+', '-', '/', '%' (A x 100 / B); a divisor that is empty or
// rounds to 0.00 gives 0. The result is rounded to cents; 0 empties the cell.
void CalcColR(TextGrid& Grid, int B, int A, int Res, int First, int Last, char Op, char Dir);
// Mode 'C': the shares in per cent of Count cells from (SrcCol, SrcRow) down, of the base cell,
// into the cells from (DstCol, DstRow) down; empty sources leave their target as it was.
void CalcColCellR(TextGrid& Grid, int BaseCol, int BaseRow, int SrcCol, int SrcRow, int DstCol, int DstRow,
                  int Count, char Mode);

// The cells of the rectangle as text: cells of a row separated by tabs, every row ended by
// CR LF. Copy2Buff puts it on the clipboard.
QString GridText(const TextGrid& Grid, int Left, int Top, int Right, int Bottom);
void Copy2Buff(const TextGrid& Grid, int Left, int Top, int Right, int Bottom);

// Row headers of the pages ЭКСП3, ЭКСП1/ЭКСП2 and ЭКОН7.
void OutHeaderExp3(TextGrid& Grid, int ARow);
void OutHeader5(TextGrid& Grid, int ARow);
void OutHeaderEcon7(TextGrid& Grid, int ARow, int FirstMonth, int MonthSpan);

// The population (PPLWORK + PPLALL + PPLNWORK) of a hospital (LPU > 0) or a group: -1 the
// district hospitals, -2 the hospital 34, -3 the hospital 69, -4 and -5 the hospital 25; with
// two decimals, "0" when there is none or for any other LPU.
QString GetPeopleCount(db::Connection& connection, int LPU);

} // namespace zared::vorlask
