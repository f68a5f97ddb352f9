#pragma once

// How the analysis window lays its grids into a workbook made from a template.
//
// A template holds prototype ranges in its top rows (and, for one page, left columns): titles,
// header blocks, formatted rows. The output is built below them: a prototype is copied to the
// output position (Col, Row), grid values are written over the copy, the position moves on;
// at the end TrimExcelSheet deletes the prototype rows and columns. Everything works on the
// workbook's active sheet; a range the sheet does not accept throws xlsx::Error.

#include "AnalysisGrid.h"

#include "platform/xlsx/Workbook.h"

namespace zared::vorlask {

// The workbook's author: the program that made it.
inline const QString AnalysisAuthor = QStringLiteral("ZARED Vorlask: анализ реестров стационаров");

// Copies Range to (Row, Col); Mode 'A' or 'C' moves Col right by the range's width, 'A' or 'R'
// moves Row down by its height. Unless GridCol1 is -1, the grid block GridCol1..GridCol2 x
// GridRow1..GridRow2 (counted from 1: grid cell (c - 1, r - 1)) is written cell by cell, empty
// cells skipped, with its first cell at (XlRow, XlCol). A cell's text is entered as a typed
// value would be (numbers become numbers).
void PasteGridToExcel(xlsx::Workbook& XL, const TextGrid& Grid, const QString& Range, int& Col, int& Row,
                      int GridCol1, int GridRow1, int GridCol2, int GridRow2, int XlCol, int XlRow, char Mode);
// Copies Range to (Row, Col), writes Title into its first cell, then moves on as above.
void PasteTitleToExcel(xlsx::Workbook& XL, const QString& Range, int& Col, int& Row, char Mode,
                       const QString& Title);
// Deletes the first StartCol - 1 columns and StartRow - 1 rows and sets the workbook's author.
void TrimExcelSheet(xlsx::Workbook& XL, int StartCol, int StartRow);

} // namespace zared::vorlask
