#pragma once

// The pages of the analysis window and the workbook frame of their calculations: which
// template a page opens, where its output starts, which prototype opens the output and which
// rows and columns are trimmed at the end. A page's job (registered as "page-<n>") calls
// OpenPageWorkbook before it writes and FinishPageWorkbook after.

#include "AnalysisGrid.h"
#include "ReportJob.h"

#include "platform/xlsx/Workbook.h"

#include <QString>

#include <memory>

namespace zared::vorlask {

constexpr int AnalysisPageCount = 19;

struct AnalysisPageDef {
    int page;            // 1..19
    const char* caption; // the tab
    const char* code;    // "ЭКОН2"
    const char* startLine;
    int startRow = 0;    // ExcelStartRow; 0: not set
    int startCol = 0;
    const char* firstPaste = nullptr; // "A1:A1"
    int trimCol = 0;     // TrimExcelSheet; 0: none
    int trimRow = 0;
};
const AnalysisPageDef& AnalysisPageOf(int page);

// The template of a page: ЭКОН1 by the working year (t1 before 2010, t42 to 2013, t42_14 in
// 2014, t42_0315 from 2015), ЭКОН 3, 4, 5 by the kind of indicators (variant 0..2), ЭКОН 11 by
// the update number at the end of the database version (t42 below 300, t42_14 below 400, else
// t42_0315; a version that does not end in a number throws ReportInputError).
QString PageTemplate(int page, int workYear, const QString& dbVersion, int variant);

// How a page's calculation takes its hospitals: the hospitals marked in the window's list (by a
// double click), those and the groups whose boxes are ticked, or the groups alone.
enum class HospitalChoice { Marks, MarksOrGroups, Groups };
// The refusal of a calculation with nothing to count, and how to choose: the row the list's
// cursor stands on looks chosen but is not, a hospital counts once a double click marks it.
QString NoHospitalChosen(HospitalChoice how);

// The workbook of one page's run and its output position (ExcelRow, ExcelCol).
struct PageWorkbook {
    std::unique_ptr<xlsx::Workbook> book;
    int ExcelRow = 0;
    int ExcelCol = 0;
    QString templateName;
};
// Opens the page's template, sets the output position and pastes the first prototype.
PageWorkbook OpenPageWorkbook(ReportRun& run, int page);
// Trims the prototypes (pages that trim) and saves under the template's name.
QString FinishPageWorkbook(ReportRun& run, int page, PageWorkbook& wb);

} // namespace zared::vorlask
