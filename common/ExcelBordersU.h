#pragma once

#include "platform/xlsx/Workbook.h"

#include <QString>

class QAbstractItemModel;

namespace zared {

// Formatting and filling routines that both programs call on a workbook they have filled from a
// template. A routine that takes the workbook works on its active sheet, as the old routines
// addressed the application's active sheet; one that takes a sheet works on that sheet.
// Addresses are A1 texts (the first and last cell of a rectangle) or rows and columns from 1.
// Errors (a bad address) are zared::xlsx::Error and reach the caller.

// Font of the rectangle: name, size, italic and bold; no strike-through or underline, and the
// automatic colour.
void SetRangeFont(xlsx::Workbook& XlApp, const QString& Cell1, const QString& Cell2, const QString& FontName,
                  int Size, bool Italic, bool Bold);
void SetSheetRangeFont(xlsx::Worksheet& Sheet, const QString& Cell1, const QString& Cell2, const QString& FontName,
                       int Size, bool Italic, bool Bold);

// A grid of thin continuous lines of automatic colour: the four outer edges, then the inside
// horizontal and vertical lines where the rectangle has them.
void SetRangeBorders(xlsx::Workbook& XlApp, const QString& Cell1, const QString& Cell2);
void SetCellBorders(xlsx::Workbook& XlApp, int Row1, int Col1, int Row2, int Col2);
void SetSheetRangeBorders(xlsx::Worksheet& Obj, const QString& Cell1, const QString& Cell2);
void SetSheetRangeBorders(xlsx::Workbook& Obj, const QString& Cell1, const QString& Cell2);

// Copies a grid into the sheet: the column titles into row Row from column Col, then every row
// of the grid's model below. Values of numeric fields are written as numbers, all others as
// their text; a numeric field without a value leaves its cell empty.
void GridToSheet(xlsx::Worksheet& Obj, const QAbstractItemModel& Grid, int Row, int Col);
void GridToSheet(xlsx::Workbook& Obj, const QAbstractItemModel& Grid, int Row, int Col);

// Selection and bold type of the selection.
void SelectCellRange(xlsx::Worksheet& Obj, int Row1, int Col1, int Row2, int Col2);
void SelectCellRange(xlsx::Workbook& Obj, int Row1, int Col1, int Row2, int Col2);
void SetSelectionBold(xlsx::Worksheet& Obj, bool Bold);
void SetSelectionBold(xlsx::Workbook& Obj, bool Bold);
void SetCellRangeBold(xlsx::Worksheet& Obj, int Row1, int Col1, int Row2, int Col2, bool Bold);
void SetCellRangeBold(xlsx::Workbook& Obj, int Row1, int Col1, int Row2, int Col2, bool Bold);

// Print set-up of a filled sheet.
//
// SetPrintTitles: the rows Row1..Row2 (the table's header) and the columns Col1..Col2 (the
// rows' names) printed again on every page; 0, 0 leaves out either.
void SetPrintTitles(xlsx::Worksheet& Sheet, int Row1, int Row2, int Col1, int Col2);
//
// FitSheetToPages: A4, landscape when the used columns are wider than a portrait page, as
// many pages tall as the rows need and as many pages wide as keep the type legible (never
// fewer than the template asked for). A sheet printed more than one page wide repeats its name
// columns on every page: the ones SetPrintTitles gave, else the first four columns up to the
// last of them whose cells below the header rows are mostly text, else (the names empty) the
// first columns of codes, whole numbers that differ from row to row. An empty sheet is left as
// it is.
struct SheetFit {
    bool landscape = false;
    int pagesWide = 1;
    int titleCol1 = 0, titleCol2 = 0;
};
SheetFit FitSheetToPages(xlsx::Worksheet& Sheet);

} // namespace zared
