/*
 * Outlines a range in an open workbook and shows workbook files in two ways. The preview turns
 * each sheet into an HTML table, joins the tables into one text document and prints that into the
 * preview; the grid view copies the active sheet's cell texts into a table widget. Both read the
 * file into a workbook of their own, which is released when the call ends.
 */
#include "ExcelRoutines.h"

#include "platform/xlsx/Workbook.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTextDocument>

namespace zared::tolvek {

void SetRangeOutline(xlsx::Workbook& book, const QString& cell1, const QString& cell2)
{
    xlsx::Worksheet& sheet = book.activeSheet();
    sheet.range(cell1, cell2).setBorder(xlsx::xl::DiagonalDown, xlsx::xl::LineStyleNone);
    sheet.range(cell1, cell2).setBorder(xlsx::xl::DiagonalUp, xlsx::xl::LineStyleNone);
    // Only the four outer edges are drawn, each as its own border of the whole range.
    for (int edge : {xlsx::xl::EdgeLeft, xlsx::xl::EdgeTop, xlsx::xl::EdgeBottom, xlsx::xl::EdgeRight})
        sheet.range(cell1, cell2).setBorder(edge, xlsx::xl::Continuous, xlsx::xl::Thin);
}

namespace {

// One sheet as an HTML table of the texts its cells show; merged cells span.
QString SheetHtml(xlsx::Worksheet& sheet)
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">");
    const int rows = sheet.lastRow();
    const int cols = sheet.lastColumn();
    for (int r = 1; r <= rows; ++r) {
        if (sheet.rowHidden(r))
            continue;
        html += QStringLiteral("<tr>");
        for (int c = 1; c <= cols; ++c) {
            if (sheet.columnHidden(c))
                continue;
            // A merge is written once, from its top left cell. For rows 2-3 and columns 1-2, cell
            // (2,1) gets rowspan 2 and colspan 2, and the other three cells are skipped, since
            // writing them too would push the row's later cells to the right.
            const xlsx::RangeRect area = sheet.mergeArea(r, c);
            if (area.row1 != r || area.col1 != c)
                continue; // inside a merge
            html += QStringLiteral("<td");
            if (area.rows() > 1)
                html += QStringLiteral(" rowspan=\"%1\"").arg(area.rows());
            if (area.cols() > 1)
                html += QStringLiteral(" colspan=\"%1\"").arg(area.cols());
            // Escaped so that "<" or "&" in a cell shows as text and is not read as markup.
            html += u'>' + sheet.text(r, c).toHtmlEscaped() + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

} // namespace

void PreviewWorkbook(const QString& fileName, const std::function<void(QTextDocument&)>& showPreview)
{
    std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::fromTemplate(fileName);
    QString html;
    for (int i = 1; i <= book->sheetCount(); ++i) {
        // The break stands before the second and later sheets only, so the output does not begin
        // with a blank page.
        if (i > 1)
            html += QStringLiteral("<div style=\"page-break-before: always\"></div>");
        html += SheetHtml(book->sheet(i));
    }
    QTextDocument document;
    document.setHtml(html);
    if (showPreview) {
        // The document is local to this call: the callback must not keep the reference.
        showPreview(document);
        return;
    }
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    // The signal may come more than once, as the preview asks for its pages again. Capturing the
    // document by reference holds because exec() returns before the document goes out of scope.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&document](QPrinter* p) { document.print(p); });
    preview.exec();
}

void ShowWorkbookIn(QTableWidget& view, const QString& fileName)
{
    std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::open(fileName);
    xlsx::Worksheet& sheet = book->activeSheet();
    // Counted once: the last column is found over every row, and asked for each cell it made the
    // fill of a big hospital's register take as many passes over the sheet as it has cells.
    const int rows = sheet.lastRow();
    const int cols = sheet.lastColumn();
    // clear() drops the old items and headers but keeps the dimensions, so both counts are set
    // afterwards.
    view.clear();
    view.setRowCount(rows);
    view.setColumnCount(cols);
    // Sheet cells count from 1 and grid items from 0, so cell (1,1) lands in item (0,0). Empty
    // cells get no item; the view owns the items it is given.
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (!sheet.isEmpty(r, c))
                view.setItem(r - 1, c - 1, new QTableWidgetItem(sheet.text(r, c)));
}

} // namespace zared::tolvek
