/*
 * Exercises three spreadsheet routines: drawing a thin outline round a range, laying out a saved
 * workbook as a text document, and filling a table widget from one. The outline test works on a
 * workbook in memory; the other two first save a small file in a temporary folder, then hand its
 * path to the routine.
 */
#include "ExcelRoutines.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"

#include <QFileInfo>
#include <QTableWidget>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

TEST(SetRangeOutlineTest, ThinEdgesOnlyNoDiagonals)
{
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.activeSheet();
    // The centre cell gets a diagonal beforehand, so that the last check shows the outline
    // clearing it; otherwise that check would hold trivially.
    s.range(QStringLiteral("C3")).setBorder(xlsx::xl::DiagonalDown, xlsx::xl::Continuous);
    SetRangeOutline(book, QStringLiteral("B2"), QStringLiteral("D4"));

    const auto thin = xlsx::LineStyle::Thin;
    const auto none = xlsx::LineStyle::None;
    // Rows and columns count from 1, so {2, 2} is B2, the top left corner, with left and top edges
    // only. {5, 3} is C5, just below the range, and must stay bare.
    const struct {
        int row, col;
        xlsx::LineStyle left, top, right, bottom;
    } cases[] = {
        {2, 2, thin, thin, none, none}, {2, 3, none, thin, none, none}, {2, 4, none, thin, thin, none},
        {3, 2, thin, none, none, none}, {3, 3, none, none, none, none}, {3, 4, none, none, thin, none},
        {4, 2, thin, none, none, thin}, {4, 3, none, none, none, thin}, {4, 4, none, none, thin, thin},
        {5, 3, none, none, none, none},
    };
    for (const auto& c : cases) {
        const xlsx::Borders& b = s.style(c.row, c.col).borders;
        EXPECT_EQ(b.left.style, c.left) << c.row << "," << c.col;
        EXPECT_EQ(b.top.style, c.top) << c.row << "," << c.col;
        EXPECT_EQ(b.right.style, c.right) << c.row << "," << c.col;
        EXPECT_EQ(b.bottom.style, c.bottom) << c.row << "," << c.col;
    }
    EXPECT_FALSE(s.style(3, 3).borders.diagonalDown);
}

TEST(PreviewWorkbookTest, LaysOutEverySheetAndLeavesTheFileAlone)
{
    zared::testing::TempDir dir;
    const QString path = dir.file("reestr.xlsx");
    {
        xlsx::Workbook book;
        book.activeSheet().setText(1, 1, QStringLiteral("Реестр"));
        book.activeSheet().setNumber(2, 2, 1234.5);
        book.addSheet(QStringLiteral("Счёт")).setText(1, 1, QStringLiteral("Счёт-фактура"));
        book.saveAs(path);
    }
    // Read after the save and before the preview, so that only a write by the preview could change
    // it.
    const QDateTime before = QFileInfo(path).lastModified();
    QString shown;
    PreviewWorkbook(path, [&](QTextDocument& doc) { shown = doc.toPlainText(); });
    EXPECT_TRUE(shown.contains(QStringLiteral("Реестр")));
    EXPECT_TRUE(shown.contains(QStringLiteral("1234.5")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Счёт-фактура")));
    EXPECT_EQ(QFileInfo(path).lastModified(), before);

    EXPECT_THROW(PreviewWorkbook(dir.file("missing.xls"), [](QTextDocument&) {}), xlsx::Error);
}

TEST(ShowWorkbookInTest, ActiveSheetValues)
{
    zared::testing::TempDir dir;
    const QString path = dir.file("a.xlsx");
    {
        xlsx::Workbook book;
        book.activeSheet().setText(1, 1, QStringLiteral("ЛПУ"));
        book.activeSheet().setNumber(3, 2, 42);
        book.saveAs(path);
    }
    QTableWidget view;
    ShowWorkbookIn(view, path);
    // The cell at row 3, column 2 sets the size, empty row 2 included, and lands at item(2, 1)
    // because the widget counts from 0. The sizes are asserted since item() returns null outside
    // the table.
    ASSERT_EQ(view.rowCount(), 3);
    ASSERT_EQ(view.columnCount(), 2);
    EXPECT_EQ(view.item(0, 0)->text(), QStringLiteral("ЛПУ"));
    EXPECT_EQ(view.item(2, 1)->text(), QStringLiteral("42"));
}

} // namespace
