#pragma once

// Routines the report builders use on the template sheet they fill: copy a block of template
// rows, find the row of a label, add up cells of a row or of several rows, put a percentage
// into a cell; and the column letters and month length of range texts and per-day figures.
// The sheet routines work on the workbook's active sheet; rows and columns count from 1.

#include "common/CopyRangeU.h"

#include "platform/xlsx/Workbook.h"

#include <QList>
#include <QString>

namespace zared::vorlask {

using zared::CopyRangeTo;

// The first row r of FromRow..ToRow whose cell (r, Col), read as text, equals Text exactly;
// 0 when none does or when ToRow < FromRow.
int FindRowByText(xlsx::Workbook& XL, const QString& Text, int Col, int FromRow, int ToRow);
// The sum of the cells (Row, c) for c in Cols, written into (Row, TargetCol) unless 0 (a zero
// sum keeps what the template has there). Empty cells are skipped; a cell that holds a text
// that is no number throws xlsx::Error, cells already written staying written.
double SumCellsOfRow(xlsx::Workbook& XL, int Row, int TargetCol, const QList<int>& Cols);
// For each column of Cols, the sum of its cells in Rows written into row TargetRow unless 0.
void SumRowsToRow(xlsx::Workbook& XL, int TargetRow, const QList<int>& Cols, const QList<int>& Rows);
// (Row, Col) x 100 / (DenRow, DenCol), unrounded, written into (OutRow, OutCol) unless 0. An
// empty or "0" numerator, a zero denominator or a cell that is no number give 0 and write
// nothing; this routine never throws for a cell.
double PercentToCell(xlsx::Workbook& XL, int Row, int Col, int DenRow, int DenCol, int OutRow, int OutCol);

// The total at (Row, Col) of the N rows right above it: a sum formula over them, or 0 when
// there are none (a sum over no row would refer to its own cell).
void SetSumOfRowsAbove(xlsx::Worksheet& Sheet, int Row, int Col, int N);

// The spreadsheet letters of column Col (1 "A", 27 "AA", 703 "AAA"), followed by Row when
// Row > 0 ("AF12").
QString ColumnLetters(int Row, int Col);
// The days of Month (1..12) of the working year; February has 29 days when WorkYear divides
// by 4. A month outside 1..12 gives 0.
int DaysInMonth(int Month);
int DaysInMonth(int Month, int year);

} // namespace zared::vorlask
