/*
 * Runs the workbook layer end to end: books are built in memory or assembled as raw zip parts,
 * written to a temporary folder and opened again through the public calls. One shared sample book
 * is read back both by this layer and by Python's openpyxl, so a mistake that writer and reader
 * have in common still shows. Other tests feed in damaged input, a misbehaving helper process,
 * planted links and swapped folders, and expect an Error or an untouched target. The file opener
 * and the helper's environment variable are process-wide, so the tests that set them put them
 * back.
 */
#include "QtPrint.h"
#include "ShowWorkbook.h"
#include "TemplateNames.h"
#include "Workbook.h"
#include "ZipPackage.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared::xlsx;
using zared::testing::TempDir;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// True only when the interpreter exists and a trial import ends with exit code 0. A hang past 30
// seconds counts as absent, so the tests that depend on it are skipped instead of failing.
bool openpyxlPresent()
{
    if (!QFileInfo::exists(kPython))
        return false;
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// A workbook with what the reports use: texts, numbers, a date, formulas, formats, merges,
// dimensions, a hidden row, frozen panes and two sheets.
void fill(Workbook& book)
{
    // The values below are expected literally by both the reopening test and the openpyxl test, so
    // a change here has to be carried into both.
    book.setAuthor(QStringLiteral("Vorlask"));
    Worksheet& s = book.sheet(1);
    book.renameSheet(1, QStringLiteral("СЗП"));
    // The two trailing blanks are deliberate: they are compared after reading, so a writer or
    // reader that trims cell text fails.
    s.setText(1, 1, QStringLiteral("Реестр счетов  "));
    s.range(QStringLiteral("A1:E1")).merge().setBold(true).setFontSize(14).setHorizontalAlignment(HAlign::Center);
    s.setNumber(3, 2, 1234.5);
    s.setNumber(4, 2, 0.25);
    // From row 5, R[-2]C and R[-1]C are B3 and B4, so the cell reads back as =SUM(B3:B4) and is
    // worth 1234.5 + 0.25 = 1234.75.
    s.setFormulaR1C1(5, 2, QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    // Depends on the formula before it: B5 is 1234.75, above 1000, so the first branch is the
    // expected value.
    s.setFormula(5, 3, QStringLiteral("=IF(B5>1000,\"много\",\"мало\")"));
    // The group separator is given as a space here, yet openpyxl is expected to find #,##0.00 in
    // the file. The displayed text keeps the space: 1 234.75.
    s.range(QStringLiteral("B3:B5")).setNumberFormat(QStringLiteral("# ##0.00"));
    // No number format is set for this cell, but its text is expected as 05.03.2024, so setDate
    // has to leave a date format behind.
    s.setDate(6, 2, QDate(2024, 3, 5));
    // The leading zero shows whether the cell stays text; read as a number it would come back as
    // 123.
    s.setText(7, 1, QStringLiteral("0123"));
    s.range(QStringLiteral("A7")).setNumberFormat(QStringLiteral("@"));
    // An edge belongs to the outline of the range, not to its inner cells: A3 gets the left line
    // and B4 must not. Left without a weight, the line is thin; the top one asks for medium.
    s.range(QStringLiteral("A3:C5")).setBorder(xl::EdgeLeft, xl::Continuous).setBorder(xl::EdgeTop, xl::Continuous, xl::Medium);
    s.range(QStringLiteral("A3:C3")).setWrapText(true).setVerticalAlignment(VAlign::Center).setItalic(true).setUnderline(true);
    s.range(QStringLiteral("C4")).setFill(Color{QStringLiteral("FFFFFF00")}).setStrikethrough(true);
    s.setRowHeight(3, 30.75);
    s.setRowHidden(8, true);
    s.setColumnWidth(1, 42.5);
    s.setColumnHidden(6, true);
    // The arguments name the first cell that scrolls, not how many rows and columns are frozen: 3,
    // 2 is B3 in openpyxl's terms.
    s.freezePanes(3, 2);
    Worksheet& second = book.addSheet(QStringLiteral("Ст.стац."));
    // Refers across sheets by a quoted name, giving 1234.75 * 2 = 2469.5.
    second.setFormula(1, 1, QStringLiteral("='СЗП'!B5*2"));
    // Holds a line break, XML markup characters and a literal _x0041_. The last looks like the
    // Office escape for the letter A, so it survives only if the writer escapes the underscore
    // form itself.
    second.setText(2, 1, QStringLiteral("строка\nвторая & <тег> _x0041_"));
}

} // namespace

TEST(XlsxFile, SaveAndReopenKeepsCellsStylesMergesAndFormulas)
{
    TempDir dir;
    Workbook book;
    fill(book);
    const QString path = dir.file(QStringLiteral("t.xlsx"));
    book.saveAs(path);
    // A second Workbook is read from the disk, so nothing checked below can come from the memory
    // of the first.
    auto back = Workbook::open(path);

    EXPECT_EQ(back->author(), QStringLiteral("Vorlask"));
    ASSERT_EQ(back->sheetCount(), 2);
    Worksheet& s = back->sheet(QStringLiteral("СЗП"));
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Реестр счетов  "));
    EXPECT_EQ(s.merges(), std::vector<RangeRect>{parseRange(u"A1:E1")});
    EXPECT_TRUE(s.style(1, 1).font.bold);
    EXPECT_EQ(s.style(1, 1).font.size, 14);
    EXPECT_EQ(s.style(1, 1).horizontal, HAlign::Center);
    EXPECT_EQ(s.formula(5, 2), QStringLiteral("=SUM(B3:B4)"));
    // text gives the value as the number format shows it; valueText, used on the next cell, gives
    // the value itself.
    EXPECT_EQ(s.text(5, 2), QStringLiteral("1 234.75"));
    EXPECT_EQ(s.valueText(5, 3), QStringLiteral("много"));
    EXPECT_EQ(s.text(6, 2), QStringLiteral("05.03.2024"));
    EXPECT_EQ(s.text(7, 1), QStringLiteral("0123"));
    EXPECT_EQ(s.style(7, 1).numberFormat, QStringLiteral("@"));
    EXPECT_EQ(s.style(3, 1).borders.left.style, LineStyle::Thin);
    EXPECT_EQ(s.style(3, 2).borders.top.style, LineStyle::Medium);
    // B4 lies inside the bordered range, so the left edge set on A3:C5 must not have reached it.
    EXPECT_EQ(s.style(4, 2).borders.left.style, LineStyle::None);
    EXPECT_TRUE(s.style(3, 1).wrap);
    EXPECT_TRUE(s.style(3, 1).font.italic);
    EXPECT_TRUE(s.style(3, 1).font.underline);
    EXPECT_EQ(s.style(3, 1).vertical, VAlign::Center);
    EXPECT_EQ(s.style(4, 3).fill.fg.rgb, QStringLiteral("FFFFFF00"));
    EXPECT_TRUE(s.style(4, 3).font.strike);
    EXPECT_EQ(s.rowHeight(3), 30.75);
    EXPECT_TRUE(s.rowHidden(8));
    EXPECT_EQ(s.columnWidth(1), 42.5);
    EXPECT_TRUE(s.columnHidden(6));
    EXPECT_EQ(s.frozenRow(), 3);
    EXPECT_EQ(s.frozenCol(), 2);
    Worksheet& second = back->sheet(2);
    EXPECT_EQ(second.formula(1, 1), QStringLiteral("='СЗП'!B5*2"));
    EXPECT_DOUBLE_EQ(second.number(1, 1), 2469.5);
    EXPECT_EQ(second.text(2, 1), QStringLiteral("строка\nвторая & <тег> _x0041_"));
}

TEST(XlsxFile, SecondToolReadsTheSavedFile)
{
    if (!openpyxlPresent())
        GTEST_SKIP() << "Python's openpyxl (Debian package python3-openpyxl) is not installed";
    TempDir dir;
    Workbook book;
    fill(book);
    const QString path = dir.file(QStringLiteral("oracle.xlsx"));
    book.saveAs(path);
    // The file is loaded twice on purpose. The first load yields the formulas; with data_only=True
    // openpyxl yields the results stored beside them. It calculates nothing itself, so the last
    // line proves that the values were written into the file.
    const QString script = QStringLiteral(
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "s = wb['СЗП']\n"
        "print(wb.sheetnames)\n"
        "print(repr(s['A1'].value), s['A1'].font.b, s['A1'].font.sz, s['A1'].alignment.horizontal)\n"
        "print(s['B3'].value, s['B3'].number_format, s['B5'].value)\n"
        "print(s['A3'].border.left.style, s['B3'].border.top.style, s['A3'].alignment.wrap_text)\n"
        "print([str(m) for m in s.merged_cells.ranges], s.freeze_panes, s.row_dimensions[3].height,\n"
        "      s.row_dimensions[8].hidden, s.column_dimensions['A'].width, s.column_dimensions['F'].hidden)\n"
        "print(wb.properties.creator, wb['Ст.стац.']['A1'].value)\n"
        "wbv = openpyxl.load_workbook(sys.argv[1], data_only=True)\n"
        "print(wbv['СЗП']['B5'].value, wbv['СЗП']['C5'].value, wbv['Ст.стац.']['A1'].value)\n");
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Python's traceback goes into the failure message, since a script error would otherwise show
    // only as an exit code.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    // Seven print calls give seven lines; the split adds an empty one after the last line break,
    // hence at least and not exactly seven.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("['СЗП', 'Ст.стац.']"));
    EXPECT_EQ(lines[1], QStringLiteral("'Реестр счетов  ' True 14.0 center"));
    // B5 is shown as a formula because this load does not ask for the stored results.
    EXPECT_EQ(lines[2], QStringLiteral("1234.5 #,##0.00 =SUM(B3:B4)"));
    EXPECT_EQ(lines[3], QStringLiteral("thin medium True"));
    EXPECT_EQ(lines[4], QStringLiteral("['A1:E1'] B3 30.75 True 42.5 True"));
    EXPECT_EQ(lines[5], QStringLiteral("Vorlask ='СЗП'!B5*2"));
    EXPECT_EQ(lines[6], QStringLiteral("1234.75 много 2469.5"));
}

TEST(XlsxFile, TemplateIsNotWrittenAndKeepsItsSheets)
{
    TempDir dir;
    // The sample book is saved in a scope of its own, so by the time it is used as a template only
    // the file on disk is left.
    const QString tpl = dir.file(QStringLiteral("t38.xlsx"));
    {
        Workbook book;
        fill(book);
        book.saveAs(tpl);
    }
    // The bytes are taken before the template is opened and compared at the end, which catches
    // even a rewrite with equal content but different packing.
    const QByteArray before = [&] {
        QFile f(tpl);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    auto book = Workbook::fromTemplate(tpl);
    // A book made from a template has no file name of its own, so it does not carry the template's
    // path as the place it was saved.
    EXPECT_TRUE(book->fileName().isEmpty());
    book->sheet(1).setText(11, 1, QStringLiteral("Итого:"));
    book->saveAs(dir.file(QStringLiteral("out.xlsx")));
    QFile f(tpl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(Workbook::open(dir.file(QStringLiteral("out.xlsx")))->sheet(1).text(11, 1), QStringLiteral("Итого:"));
}

TEST(XlsxFile, BadFilesAreErrors)
{
    TempDir dir;
    const QString junk = dir.file(QStringLiteral("junk.xlsx"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    // Closing flushes the buffered text; without it the file could still be empty when it is
    // opened as a workbook.
    f.close();
    EXPECT_THROW(Workbook::open(junk), Error);
    EXPECT_THROW(Workbook::open(dir.file(QStringLiteral("missing.xlsx"))), Error);
    // A zip that is no workbook.
    ZipWriter z;
    // The archive itself is well formed, so the refusal has to come from the search for the
    // workbook's parts and not from the zip layer.
    z.add(QStringLiteral("hello.txt"), "hi");
    z.save(dir.file(QStringLiteral("zip.xlsx")));
    EXPECT_THROW(Workbook::open(dir.file(QStringLiteral("zip.xlsx"))), Error);
}

// Targets are resolved against the folder of the referring part. From xl/worksheets/ one ".."
// leads to xl/; from xl/ the first ".." reaches the root of the package and the second would climb
// above it, which gives an empty name.
TEST(XlsxFile, PartNamesCannotLeaveThePackage)
{
    EXPECT_EQ(resolvePartName(QStringLiteral("xl/"), QStringLiteral("worksheets/sheet1.xml")),
              QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(resolvePartName(QStringLiteral("xl/worksheets/"), QStringLiteral("../styles.xml")),
              QStringLiteral("xl/styles.xml"));
    EXPECT_EQ(resolvePartName(QStringLiteral("xl/"), QStringLiteral("../../etc/passwd")), QString());
}

TEST(XlsxFile, ExternalEntitiesAreNotResolved)
{
    // The entity points at a local file, and &x; would place that file's content in the text of r
    // if it were expanded.
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r>&x;</r>";
    // A document that declares entities is not read at all, so nothing of the file comes in.
    try {
        XmlDocument doc(xml, QStringLiteral("test"));
        // Reaching this line means the document was accepted; the text is printed to show whether
        // the entity was expanded.
        ADD_FAILURE() << "read: " << textOf(doc.root()).toStdString();
    } catch (const Error& e) {
        // The name handed to the constructor must appear in quotes, so the user can tell which
        // document was refused.
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"test\""))) << e.what();
    }
}

// Reads a stored .xls file, so the expected cells are tied to that file's content. Numbers,
// formatted dates, an empty cell and the second sheet are all looked at.
TEST(XlsFile, LegacyWorkbookReadThroughFreeXL)
{
    auto book = Workbook::open((zared::sourceDir() + QStringLiteral("/platform/xlsx/tests/data/legacy.xls")));
    ASSERT_EQ(book->sheetCount(), 2);
    Worksheet& s = book->sheet(QStringLiteral("Счет"));
    // Trimmed and put in capitals first, so the check does not depend on the label's letter case
    // or padding.
    EXPECT_EQ(s.text(17, 1).trimmed().toUpper(), QStringLiteral("ВСЕГО"));
    EXPECT_DOUBLE_EQ(s.number(17, 3), 125);
    EXPECT_DOUBLE_EQ(s.number(17, 8), 98765.43);
    EXPECT_EQ(s.valueText(17, 8), QStringLiteral("98765.43"));
    EXPECT_EQ(s.text(3, 2), QStringLiteral("Версия 2.1"));
    EXPECT_EQ(s.text(4, 2), QStringLiteral("05.03.2024"));
    EXPECT_TRUE(s.isEmpty(17, 9));
    EXPECT_EQ(book->sheet(2).text(1, 1), QStringLiteral("x"));
}

// A malformed .xls that makes the parser crash, hang or spill must end in a refusal naming
// the file: the parser runs in a child process, here one that misbehaves on purpose.
TEST(XlsFile, MisbehavingParserEndsInARefusalNamingTheFile)
{
    TempDir dir;
    const QString xls = (zared::sourceDir() + QStringLiteral("/platform/xlsx/tests/data/legacy.xls"));
    // The cases fail at different points: death by a signal, exit code 3 after a plausible line, a
    // normal exit without the closing E line, and a complete output with the numbers 0 and
    // 99999999 and no S line before the cell. The exit code alone would therefore not catch the
    // last two.
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"killed by a signal", "#!/bin/sh\nkill -SEGV $$\n"},
        {"fails", "#!/bin/sh\necho 'S\tSheet'\nexit 3\n"},
        {"stops half way", "#!/bin/sh\nprintf 'S\\tSheet\\nT\\t1\\t1\\tx\\n'\n"},
        {"writes nonsense", "#!/bin/sh\nprintf 'T\\t0\\t99999999\\tx\\nE\\n'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString helper = dir.file(QStringLiteral("helper.sh"));
        QFile f(helper);
        // The same path serves all the cases, so the previous script is cut off before the next is
        // written.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.script);
        // Has to come before the script is run: the text may still be buffered, and Linux refuses
        // to execute a file that is open for writing.
        f.close();
        // Without the execute bit the helper could not start, and the test would see a refusal for
        // the wrong reason.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Makes the reader start this script in place of its usual helper. The .xls itself is the
        // good one from the test before, so the helper is the only cause of failure.
        qputenv("ZARED_XLSDUMP", helper.toLocal8Bit());
        try {
            Workbook::open(xls);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            // Only the start is compared: the fixed wording and the full path are the same for the
            // four cases, while what follows may name the particular cause.
            EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(QStringLiteral("Не удалось прочитать книгу Excel \"") + xls))
                << e.what();
        }
        // Takes the variable away again, since later tests in this process would otherwise be sent
        // to a script in a deleted folder.
        qunsetenv("ZARED_XLSDUMP");
    }
}

TEST(XlsxShowWorkbook, HeadlessRunsOnlySaveAndReportThePath)
{
    TempDir dir;
    Workbook book;
    book.sheet(1).setText(1, 1, QStringLiteral("x"));
    ShowOptions options;
    // The folder does not exist yet; showWorkbook has to create it.
    options.outputFolder = dir.file(QStringLiteral("out"));
    // An assertion rather than an expectation, so that the test stops here before showWorkbook
    // could try to open a program on a desktop.
    ASSERT_TRUE(isHeadless()); // the tests run offscreen
    const QString path = showWorkbook(book, QStringLiteral("sreestr1"), options);
    // The name was given without an extension and comes back with .xlsx.
    EXPECT_EQ(path, dir.file(QStringLiteral("out/sreestr1.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(path));
    // The name must be one plain file name: separators, ".." and an empty name are refused, so the
    // book cannot land outside the output folder.
    for (const char* bad : {"../x", "a/b", "..", ""})
        EXPECT_THROW(showWorkbook(book, QString::fromLatin1(bad), options), Error) << bad;
}

// A machine without a program for workbooks: every written workbook is named to the user with
// its full path, and a second one of the same name never replaces the first.
TEST(XlsxShowWorkbook, WithoutAnOpenerTheMessageNamesTheFileAndNothingIsOverwritten)
{
    TempDir dir;
    zared::dialogs::ScriptedDialogs script;
    // Messages go to the script for as long as this object lives, which keeps the test from
    // waiting on a real dialog and lets it read the texts.
    zared::dialogs::ScopedDialogs scoped(script);
    QStringList offered;
    // Returning false says that no program opened the file. The lambda holds a reference to the
    // local list, so it must be unset before the test returns.
    setFileOpener([&](const QString& path) { offered << path; return false; });
    ShowOptions options;
    options.outputFolder = dir.file(QStringLiteral("out"));
    Workbook first;
    first.sheet(1).setText(1, 1, QStringLiteral("первая"));
    Workbook second;
    second.sheet(1).setText(1, 1, QStringLiteral("вторая"));
    const QString p1 = showWorkbook(first, QStringLiteral("t33"), options);
    // Given with the extension this time: it must not be doubled, and the name must still be seen
    // as the one already taken.
    const QString p2 = showWorkbook(second, QStringLiteral("t33.xlsx"), options);
    setFileOpener({});
    EXPECT_EQ(p1, dir.file(QStringLiteral("out/t33.xlsx")));
    EXPECT_EQ(p2, dir.file(QStringLiteral("out/t33 (2).xlsx")));
    // The opener is tried once per book and with the final path, so the second call carries the
    // name ending in (2).
    EXPECT_EQ(offered, (QStringList{p1, p2}));
    // The first file is read again after the second save to show that it was not overwritten.
    EXPECT_EQ(Workbook::open(p1)->sheet(1).text(1, 1), QStringLiteral("первая"));
    EXPECT_EQ(Workbook::open(p2)->sheet(1).text(1, 1), QStringLiteral("вторая"));
    const QStringList texts = script.texts(zared::dialogs::DialogKind::Information);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(p1)) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(p2)) << texts[1].toStdString();

    // A program that opens it: no message.
    script.clear();
    setFileOpener([](const QString&) { return true; });
    // Takes the name t33 (3).xlsx, which is why the link below is planted at (4).
    showWorkbook(first, QStringLiteral("t33"), options);
    setFileOpener({});
    EXPECT_TRUE(script.messages().isEmpty());

    // A link planted under the next free name is neither followed nor replaced.
    const QString target = dir.file(QStringLiteral("elsewhere.txt"));
    // Creates an empty file, so any byte written through the link would show in its size.
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, dir.file(QStringLiteral("out/t33 (4).xlsx"))));
    const QString p5 = showWorkbook(first, QStringLiteral("t33"), options);
    // The number 4 is passed over because a link stands there, though no workbook has that name.
    EXPECT_EQ(p5, dir.file(QStringLiteral("out/t33 (5).xlsx")));
    // Still empty, so the save did not write through the link.
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

TEST(XlsxTemplateNames, OldNamesMapToTheNewFiles)
{
    // A leading backslash is dropped, .xls and .xlt become .xlsx, .dot becomes .docx, and the
    // letter case and Cyrillic letters of the name are kept.
    struct Case {
        const char* oldName;
        const char* file;
    } cases[] = {
        {"t38.xlt", "t38.xlsx"},       {"\\sfakt.xls", "sfakt.xlsx"},   {"\\Modern.xlt", "Modern.xlsx"},
        {"act.dot", "act.docx"},       {"Ввод данных.xls", "Ввод данных.xlsx"},
        {"Sfakt1_FF.xls", "Sfakt1_FF.xlsx"}, {"tUsl.xlt", "tUsl.xlsx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(templateFileName(QString::fromUtf8(c.oldName)), QString::fromUtf8(c.file)) << c.oldName;
    EXPECT_EQ(templatePath(QStringLiteral("/opt/t"), QStringLiteral("\\t48M.xlt")), QStringLiteral("/opt/t/t48M.xlsx"));
    // One leading backslash is accepted, but a separator or ".." further on is an Error, so a name
    // cannot lead out of the template folder.
    for (const char* bad : {"..\\x.xlt", "a/b.xls", "\\..\\..\\etc.xls"})
        EXPECT_THROW(templatePath(QStringLiteral("/opt/t"), QString::fromLatin1(bad)), Error) << bad;
}

TEST(XlsxFile, FileWrittenBySecondToolOpens)
{
    if (!openpyxlPresent())
        GTEST_SKIP() << "Python's openpyxl (Debian package python3-openpyxl) is not installed";
    TempDir dir;
    const QString path = dir.file(QStringLiteral("from_openpyxl.xlsx"));
    // Written by openpyxl with its own part layout and styles, so the reader is tried on a file
    // that this layer's writer did not shape.
    const QString script = QStringLiteral(
        "import sys, datetime, openpyxl\n"
        "from openpyxl.styles import Font, Border, Side, Alignment, PatternFill\n"
        "wb = openpyxl.Workbook()\n"
        "s = wb.active\n"
        "s.title = 'Реестр'\n"
        "s['A1'] = 'Реестр коек по профилю'\n"
        "s['A1'].font = Font(name='Times New Roman', size=12, bold=True)\n"
        "s.merge_cells('A1:H1')\n"
        "s['B8'] = 12.5\n"
        "s['B9'] = 7\n"
        "s['B10'] = '=SUM(B8:B9)'\n"
        "s['B8'].number_format = '0.00'\n"
        "thin = Side(style='thin')\n"
        "s['C8'].border = Border(left=thin, right=thin, top=thin, bottom=thin)\n"
        "s['C8'].alignment = Alignment(horizontal='center', wrap_text=True)\n"
        "s['D8'] = datetime.date(2024, 3, 5)\n"
        "s['D8'].number_format = 'DD.MM.YYYY'\n"
        "s.column_dimensions['A'].width = 30\n"
        "s.row_dimensions[8].height = 25\n"
        "s.freeze_panes = 'A8'\n"
        "wb.create_sheet('Второй')['A1'] = 'x'\n"
        "wb.save(sys.argv[1])\n");
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    auto book = Workbook::open(path);
    ASSERT_EQ(book->sheetCount(), 2);
    Worksheet& s = book->sheet(QStringLiteral("Реестр"));
    EXPECT_EQ(s.text(1, 1), QStringLiteral("Реестр коек по профилю"));
    EXPECT_EQ(s.style(1, 1).font.name, QStringLiteral("Times New Roman"));
    EXPECT_TRUE(s.style(1, 1).font.bold);
    EXPECT_EQ(s.merges(), std::vector<RangeRect>{parseRange(u"A1:H1")});
    EXPECT_EQ(s.text(8, 2), QStringLiteral("12.50"));
    EXPECT_EQ(s.formula(10, 2), QStringLiteral("=SUM(B8:B9)"));
    // openpyxl saves the formula without a result, so 12.5 + 7 = 19.5 has to be calculated by this
    // layer.
    EXPECT_DOUBLE_EQ(s.number(10, 2), 19.5);
    EXPECT_EQ(s.style(8, 3).borders.bottom.style, LineStyle::Thin);
    EXPECT_EQ(s.style(8, 3).horizontal, HAlign::Center);
    EXPECT_EQ(s.text(8, 4), QStringLiteral("05.03.2024"));
    EXPECT_EQ(s.columnWidth(1), 30);
    EXPECT_EQ(s.rowHeight(8), 25);
    // The pane was frozen at A8, which is again the first row that scrolls: 8, not the seven rows
    // above it.
    EXPECT_EQ(s.frozenRow(), 8);
    EXPECT_EQ(book->sheet(2).text(1, 1), QStringLiteral("x"));
}

TEST(XlsxFile, ReadsWhatSpreadsheetProgramsWrite)
{
    // Parts as a spreadsheet program writes them: shared formulas, inline and formula strings,
    // booleans, errors, built-in number formats, column runs, cells without addresses, and a
    // function this layer does not evaluate with its saved value.
    TempDir dir;
    ZipWriter z;
    z.add(QStringLiteral("[Content_Types].xml"), "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    // This target starts with a slash and counts from the root of the package, while the
    // workbook's own relationships are relative to xl/. Both forms have to resolve.
    z.add(QStringLiteral("_rels/.rels"),
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"/xl/workbook.xml\"/>"
          "</Relationships>");
    // The sheet is found through its r:id: rId1 is looked up in the workbook's relationships,
    // which lead to worksheets/sheet1.xml.
    z.add(QStringLiteral("xl/workbook.xml"),
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
          "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    z.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
          "</Relationships>");
    // The second string is split into two formatted runs, which must be joined into one text:
    // "Вер" and "сия 3" give "Версия 3".
    z.add(QStringLiteral("xl/sharedStrings.xml"),
          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<si><t>ВСЕГО</t></si><si><r><t>Вер</t></r><r><rPr><b/></rPr><t>сия 3</t></r></si></sst>");
    // Cells refer to cellXfs by position from zero: s="1" is number format 4 with the bold font,
    // s="2" is format 14. No format codes are listed here, so the reader must know these built-in
    // numbers itself.
    z.add(QStringLiteral("xl/styles.xml"),
          "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<fonts><font><sz val=\"10\"/><name val=\"Arial Cyr\"/></font><font><b/><sz val=\"10\"/><name val=\"Arial Cyr\"/></font></fonts>"
          "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders><border/></borders>"
          "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"4\" fontId=\"1\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellXfs></styleSheet>");
    // The third row and its cells have no addresses, so they take their places by order: row 3
    // after row 2, then columns A to E. In row 2 only A2 carries the text of the shared formula;
    // B2 and C2 name just its index.
    z.add(QStringLiteral("xl/worksheets/sheet1.xml"),
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<cols><col min=\"1\" max=\"3\" width=\"12.5\" customWidth=\"1\"/></cols><sheetData>"
          "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>"
          "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" ref=\"A2:C2\" si=\"0\">A1*10</f><v>10</v></c>"
          "<c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>20</v></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>30</v></c></row>"
          "<row><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t xml:space=\"preserve\"> сам </t></is></c>"
          "<c t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c><c t=\"b\"><v>1</v></c><c t=\"e\"><v>#N/A</v></c></row>"
          "<row r=\"7\"><c r=\"B7\" t=\"s\"><v>1</v></c><c r=\"C7\" s=\"1\"><v>98765.4</v></c><c r=\"D7\" s=\"2\"><v>45356</v></c>"
          "<c r=\"E7\"><f>VLOOKUP(1,A1:C1,2,0)</f><v>2</v></c></row>"
          "</sheetData></worksheet>");
    const QString path = dir.file(QStringLiteral("excel.xlsx"));
    z.save(path);

    auto book = Workbook::open(path);
    Worksheet& s = book->sheet(1);
    // The shared A1*10 is moved by the distance from A2: one column on for B2, two for C2.
    EXPECT_EQ(s.formula(2, 2), QStringLiteral("=B1*10"));
    EXPECT_EQ(s.formula(2, 3), QStringLiteral("=C1*10"));
    EXPECT_DOUBLE_EQ(s.number(2, 3), 30);
    EXPECT_EQ(s.text(3, 1), QStringLiteral("ВСЕГО"));
    EXPECT_EQ(s.text(3, 2), QStringLiteral(" сам "));
    EXPECT_EQ(s.text(3, 3), QStringLiteral("ab"));
    EXPECT_EQ(s.value(3, 4), CellValue::ofBool(true));
    EXPECT_EQ(s.text(3, 5), QStringLiteral("#N/A"));
    EXPECT_EQ(s.text(7, 2), QStringLiteral("Версия 3"));
    EXPECT_EQ(s.text(7, 3), QStringLiteral("98 765.40"));
    EXPECT_TRUE(s.style(7, 3).font.bold);
    EXPECT_EQ(s.style(7, 3).font.name, QStringLiteral("Arial Cyr"));
    // Day 45356 in the spreadsheet's count is 5 March 2024.
    EXPECT_EQ(s.text(7, 4), QStringLiteral("05.03.2024"));
    // The result 2 comes from the file, since VLOOKUP is not evaluated here.
    EXPECT_EQ(s.valueText(7, 5), QStringLiteral("2"));
    EXPECT_EQ(s.columnWidth(3), 12.5);
    // The column run covers 1 to 3, so column 4 is the first that must fall back to the default
    // width.
    EXPECT_EQ(s.columnWidth(4), Worksheet::kDefaultColumnWidth);

    // And it saves again with the same content.
    book->saveAs(dir.file(QStringLiteral("again.xlsx")));
    auto again = Workbook::open(dir.file(QStringLiteral("again.xlsx")));
    EXPECT_EQ(again->sheet(1).formula(2, 3), QStringLiteral("=C1*10"));
    EXPECT_EQ(again->sheet(1).text(7, 3), QStringLiteral("98 765.40"));
    // The saved result has to be carried into the new file as well; a writer that stored only
    // calculated values would lose it.
    EXPECT_EQ(again->sheet(1).valueText(7, 5), QStringLiteral("2"));
}

// A workbook saved at a folder's handle goes into that folder whatever stands at its path by then:
// swapped for a link to another hospital's folder after it was opened, the folder gets the book
// where it went, and the other folder stays as it was. Read back at the handle, a link under the
// book's name is refused, naming it.
TEST(XlsxFile, SavedAtTheFolderHandleWhateverIsSwappedInAtItsPath)
{
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("report"));
    const QString outside = dir.file(QStringLiteral("other hospital"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
    // Opened before the swap: the handle stays with the folder itself, so the rename and the link
    // below change only what the path leads to.
    const zared::os::FolderHandle handle = zared::os::FolderHandle::open(folder);
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
    ASSERT_TRUE(QFile::link(outside, folder));

    Workbook book;
    book.sheet(1).setValue(1, 1, CellValue::ofText(QStringLiteral("реестр")));
    book.saveAs(handle, QStringLiteral("Sreestr1.xlsx"));
    // Hidden entries are listed too, so a working file left behind in the wrong folder would also
    // be noticed.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // The book reports the path by which the folder was opened, although that path now leads
    // elsewhere; the file itself is read from the moved folder below.
    EXPECT_EQ(book.fileName(), folder + QStringLiteral("/Sreestr1.xlsx"));
    EXPECT_EQ(Workbook::open(folder + QStringLiteral(".moved/Sreestr1.xlsx"))->sheet(1).text(1, 1), QStringLiteral("реестр"));
    EXPECT_TRUE(ZipReader(handle, QStringLiteral("Sreestr1.xlsx")).contains(QStringLiteral("xl/workbook.xml")));

    // The link lies in the folder the handle holds, so the reader meets it under a plain name.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral(".moved/linked.xlsx")));
    try {
        ZipReader(handle, QStringLiteral("linked.xlsx"));
        ADD_FAILURE() << "read through a link";
    } catch (const Error& e) {
        // The message must give the link as the reason. The link leads to a folder, so a refusal
        // that came only after following it would have other wording.
        EXPECT_TRUE(e.message().contains(QStringLiteral("является ссылкой"))) << e.message().toStdString();
    }
}
