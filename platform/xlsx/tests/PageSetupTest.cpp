/*
 * Checks that repeated header rows and columns and the page setup hold up when sheets are edited,
 * saved and opened again. Most tests build a book or open a template, change it, write it to a
 * temporary directory and compare the reopened book with the expected values. Title ranges are
 * 1-based and inclusive, and the pair 0, 0 means that there are none. The last two tests work on
 * the real workbooks under sourceTemplateDir(), so their results depend on those files as well as
 * on the code.
 */
#include "TemplateNames.h"
#include "Workbook.h"
#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QDirIterator>

#include <functional>

#include <gtest/gtest.h>

using namespace zared::xlsx;
using zared::testing::TempDir;

namespace {

// Saves and opens the book again, as a report leaves it for the user.
std::unique_ptr<Workbook> roundTrip(Workbook& book, const TempDir& dir)
{
    // The file name is fixed, so a second round trip into the same directory would write over the
    // first file.
    const QString path = dir.file(QStringLiteral("out.xlsx"));
    book.saveAs(path);
    return Workbook::open(path);
}

// Only the first sheet is edited. The second has titles of its own, which shows that each sheet
// gets back its own range and that moving rows on one leaves the other alone.
TEST(PrintTitles, MoveWithRowsAndSurviveSavingBesideOtherSheets)
{
    // Expected titles after the change, starting from rows 4 to 5. Three rows inserted at 2 push
    // both ends down to 7 and 8; two inserted at 5 move only the end, giving 4 to 7. Deleting four
    // rows from 3 removes rows 3 to 6, the whole title, and leaves 0, 0.
    struct Case {
        const char* what;
        std::function<void(Worksheet&)> change;
        int first, last;
    } cases[] = {
        {"rows inserted above", [](Worksheet& s) { s.insertRows(2, 3); }, 7, 8},
        {"rows inserted inside", [](Worksheet& s) { s.insertRows(5, 2); }, 4, 7},
        {"rows inserted below", [](Worksheet& s) { s.insertRows(6, 10); }, 4, 5},
        {"rows deleted above", [](Worksheet& s) { s.deleteRows(1, 2); }, 2, 3},
        {"one title row deleted", [](Worksheet& s) { s.deleteRows(5, 1); }, 4, 4},
        {"all title rows deleted", [](Worksheet& s) { s.deleteRows(3, 4); }, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Workbook book;
        // The sheet name becomes part of the reference that stores the titles, where names are
        // quoted with the same character, so it has to be escaped on writing and restored on
        // reading.
        book.renameSheet(1, QStringLiteral("Д'Артаньян")); // a quote in the name
        Worksheet& first = book.sheet(1);
        first.setText(4, 1, QStringLiteral("Шапка"));
        first.printTitleFirst = 4;
        first.printTitleLast = 5;
        // The reference to the first sheet is used again below, so adding a sheet must not move
        // the existing ones in memory.
        Worksheet& second = book.addSheet(QStringLiteral("Второй"));
        second.printTitleFirst = 1;
        second.printTitleLast = 2;
        c.change(first);
        auto back = roundTrip(book, dir);
        EXPECT_EQ(back->sheet(1).printTitleFirst, c.first) << c.what;
        EXPECT_EQ(back->sheet(1).printTitleLast, c.last) << c.what;
        EXPECT_EQ(back->sheet(2).printTitleFirst, 1) << c.what;
        EXPECT_EQ(back->sheet(2).printTitleLast, 2) << c.what;
    }
}

// Nothing is saved here: the copy must carry the titles in memory, straight after copySheet.
TEST(PrintTitles, CopiedSheetKeepsItsTitles)
{
    Workbook book;
    book.sheet(1).printTitleFirst = 3;
    book.sheet(1).printTitleLast = 4;
    Worksheet& copy = book.copySheet(1, 1, true);
    EXPECT_EQ(copy.printTitleFirst, 3);
    EXPECT_EQ(copy.printTitleLast, 4);
}

// The rows' names printed again on every page: the columns are written into the same defined
// name as the header rows ("'S'!$A:$B,'S'!$3:$4"), read back whole and moved with inserted and
// deleted columns.
TEST(PrintTitles, ColumnsBesideRowsMoveWithColumnsAndSurviveSaving)
{
    // Expected title columns, starting from 1 to 2; the header rows stay 3 to 4 throughout. One
    // column inserted at 2 falls inside the range and widens it to 1 to 3. Deleting column 1
    // leaves the former column 2, now numbered 1, so the range is 1 to 1.
    struct Case {
        const char* what;
        std::function<void(Worksheet&)> change;
        int first, last;
    } cases[] = {
        {"nothing changed", [](Worksheet&) {}, 1, 2},
        {"columns inserted before", [](Worksheet& s) { s.insertColumns(1, 2); }, 3, 4},
        {"a column inserted inside", [](Worksheet& s) { s.insertColumns(2, 1); }, 1, 3},
        {"columns inserted after", [](Worksheet& s) { s.insertColumns(3, 5); }, 1, 2},
        {"the number column deleted", [](Worksheet& s) { s.deleteColumns(1, 1); }, 1, 1},
        {"both title columns deleted", [](Worksheet& s) { s.deleteColumns(1, 2); }, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Workbook book;
        book.renameSheet(1, QStringLiteral("Свод ЛПУ"));
        Worksheet& sheet = book.sheet(1);
        sheet.setText(5, 2, QStringLiteral("Областная больница"));
        // The arguments are first and last row, then first and last column.
        sheet.setPrintTitles(3, 4, 1, 2);
        c.change(sheet);
        // The path is kept, instead of calling roundTrip, because the saved package is also opened
        // as a zip below.
        const QString path = dir.file(QStringLiteral("out.xlsx"));
        book.saveAs(path);
        auto back = Workbook::open(path);
        EXPECT_EQ(back->sheet(1).printTitleColFirst, c.first) << c.what;
        EXPECT_EQ(back->sheet(1).printTitleColLast, c.last) << c.what;
        EXPECT_EQ(back->sheet(1).printTitleFirst, 3) << c.what;
        EXPECT_EQ(back->sheet(1).printTitleLast, 4) << c.what;
        // The literal text below names columns A to B, so it fits only the cases that end with 1
        // and 2: nothing changed, and columns inserted after the titles.
        if (c.first == 1 && c.last == 2) {
            const QString xml = QString::fromUtf8(ZipReader(path).read(QStringLiteral("xl/workbook.xml")));
            EXPECT_TRUE(xml.contains(QStringLiteral("'Свод ЛПУ'!$A:$B,'Свод ЛПУ'!$3:$4"))) << xml.toStdString();
        }
    }
    // Columns alone; a reversed range is refused.
    Workbook book;
    book.sheet(1).setPrintTitles(0, 0, 2, 3);
    TempDir dir;
    auto back = roundTrip(book, dir);
    EXPECT_EQ(back->sheet(1).printTitleFirst, 0);
    EXPECT_EQ(back->sheet(1).printTitleColFirst, 2);
    EXPECT_EQ(back->sheet(1).printTitleColLast, 3);
    // Rows and columns are tried separately, with the other pair left at 0, 0, so each call can be
    // refused only for its own reversed pair.
    EXPECT_THROW(book.sheet(1).setPrintTitles(4, 3, 0, 0), Error);
    EXPECT_THROW(book.sheet(1).setPrintTitles(0, 0, 3, 2), Error);
}

TEST(PageSetupWriter, SetsPaperOrientationAndFittingAndKeepsTheTemplatesMargins)
{
    // hadMargins says whether margins are expected after saving: the template's must stay, and a
    // new book must not gain any.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Workbook>()> make;
        bool hadMargins;
    } cases[] = {
        {"a template", [] { return Workbook::open(sourceTemplateDir() + QStringLiteral("/t50.xlsx")); }, true},
        {"a new book", [] { return std::make_unique<Workbook>(); }, false},
    };
    for (const Case& c : cases) {
        auto book = c.make();
        Worksheet& s = book->sheet(1);
        Worksheet::PageSetup p;
        p.orientation = QStringLiteral("portrait");
        p.paperSize = 9;
        p.fitToPage = true;
        p.fitToWidth = 4;
        p.fitToHeight = 0;
        s.setPageSetup(p);
        s.setPageSetup(p); // twice: one element, not two
        TempDir dir;
        auto back = roundTrip(*book, dir);
        const Worksheet::PageSetup q = back->sheet(1).pageSetup();
        EXPECT_EQ(q.orientation, QStringLiteral("portrait")) << c.what;
        EXPECT_EQ(q.paperSize, 9) << c.what;
        EXPECT_TRUE(q.fitToPage) << c.what;
        EXPECT_EQ(q.fitToWidth, 4) << c.what;
        EXPECT_EQ(q.fitToHeight, 0) << c.what;
        // The raw XML is counted because pageSetup() returns a single value and would not reveal a
        // duplicate element.
        const QString page = QString::fromUtf8(back->sheet(1).pageXml);
        EXPECT_EQ(page.count(QStringLiteral("<pageSetup")), 1) << c.what << page.toStdString();
        EXPECT_EQ(page.contains(QStringLiteral("<pageMargins")), c.hadMargins) << c.what;
        // Landscape again, not fitted: the fitting flag is cleared.
        p.orientation = QStringLiteral("landscape");
        p.fitToPage = false;
        // Applied to the reopened book, so this replaces settings that were read from a file, not
        // ones just set in memory.
        back->sheet(1).setPageSetup(p);
        TempDir other;
        auto again = roundTrip(*back, other);
        EXPECT_EQ(again->sheet(1).pageSetup().orientation, QStringLiteral("landscape")) << c.what;
        EXPECT_FALSE(again->sheet(1).pageSetup().fitToPage) << c.what;
    }
}

// Every template prints on A4, fitted to its pages wide with as many pages tall as it needs,
// landscape where its columns are wider than a portrait page, with its table header (rows that
// hold captions) repeated on each page; saving a report keeps all of it.
TEST(TemplatePageSetup, EveryTemplatePrintsLegiblyAndSavingKeepsIt)
{
    // Counts the sheets with content, for the check after the loop.
    int sheets = 0;
    QDirIterator it(sourceTemplateDir(), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        auto book = Workbook::open(path);
        TempDir dir;
        auto saved = roundTrip(*book, dir);
        // Stops the test on a mismatch, since the loop below uses one index for both books.
        ASSERT_EQ(saved->sheetCount(), book->sheetCount()) << path.toStdString();
        for (int i = 1; i <= book->sheetCount(); ++i) {
            const Worksheet& s = saved->sheet(i);
            const std::string where = (path + u'|' + s.name()).toStdString();
            if (s.lastRow() == 0)
                continue; // an empty sheet the builder fills or leaves
            ++sheets;
            const Worksheet::PageSetup p = s.pageSetup();
            EXPECT_EQ(p.paperSize, 9) << where;
            EXPECT_TRUE(p.fitToPage) << where;
            EXPECT_GE(p.fitToWidth, 1) << where;
            EXPECT_EQ(p.fitToHeight, 0) << where;
            // Total width of the used columns, which decides the orientation: exactly 115 is still
            // portrait. It also limits the density: 700 over 3 pages is about 233 and passes, over
            // 2 it is 350 and fails.
            double width = 0;
            for (int c = 1; c <= s.lastColumn(); ++c)
                width += s.columnWidth(c);
            EXPECT_EQ(p.orientation, width > 115 ? QStringLiteral("landscape") : QStringLiteral("portrait"))
                << where << " width " << width;
            // Readable: no more than about 255 characters of columns on one landscape page.
            EXPECT_LE(width / p.fitToWidth, 260.0) << where;
            EXPECT_EQ(s.printTitleFirst, book->sheet(i).printTitleFirst) << where;
            EXPECT_EQ(s.printTitleLast, book->sheet(i).printTitleLast) << where;
            // A sheet without titles starts at 0, so the loop body is skipped.
            for (int r = s.printTitleFirst; r > 0 && r <= s.printTitleLast; ++r) {
                // One text cell is enough; a title row that is blank or holds only numbers fails.
                bool caption = false;
                for (int c = 1; c <= s.lastColumn() && !caption; ++c)
                    caption = s.value(r, c).kind == CellValue::Text;
                EXPECT_TRUE(caption) << where << " title row " << r << " holds no caption";
            }
        }
    }
    // Without this, an empty or missing folder would pass, as the loop would check nothing.
    EXPECT_GT(sheets, 100); // the folder was found and read
}

// Pins exact values for three templates, where the test above accepts whatever satisfies its
// general rules. The files are only opened, not saved.
TEST(TemplatePageSetup, WideReportsAndDocumentsNamedByUsers)
{
    struct Case {
        const char* file;
        const char* orientation;
        int pagesWide;
        int titleFirst, titleLast;
    } cases[] = {
        {"t2.xlsx", "portrait", 1, 2, 2},      // ЭКОН2: all its columns on one page
        {"sfakt.xlsx", "landscape", 1, 15, 15}, // the invoice: the signatures' column on the page
        {"t50.xlsx", "landscape", 3, 3, 4},     // report 24: three landscape pages across
    };
    for (const Case& c : cases) {
        auto book = Workbook::open(sourceTemplateDir() + u'/' + QLatin1String(c.file));
        const Worksheet& s = book->sheet(1);
        const auto p = s.pageSetup();
        EXPECT_EQ(p.orientation, QLatin1String(c.orientation)) << c.file;
        EXPECT_EQ(p.fitToWidth, c.pagesWide) << c.file;
        EXPECT_EQ(s.printTitleFirst, c.titleFirst) << c.file;
        EXPECT_EQ(s.printTitleLast, c.titleLast) << c.file;
    }
}

} // namespace
