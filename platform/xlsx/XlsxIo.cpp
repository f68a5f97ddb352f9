// Reading and writing the .xlsx package (SpreadsheetML): workbook, sheets, shared strings,
// styles and the document properties.
#include "platform/os/FolderHandle.h"
#include "NumberFormat.h"
#include "Workbook.h"
#include "ZipPackage.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <libxml/tree.h>

namespace zared::xlsx {

namespace {

// Converts between the parts of an .xlsx package and the Workbook model. Reading follows
// relationships from the package root to the workbook part, loads shared strings, styles and theme
// first, then streams the sheets, whose cells refer to strings and styles by index. Writing goes
// the other way: the sheets are turned into XML first, which fills the shared string table on the
// way, and that table is written last. Both directions use the same name tables and the same
// 1-based rows, columns and active sheet, while the package counts tabs, strings and styles from
// 0. Page set-up, sheet properties and the theme pass through as raw XML.
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kRelWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// The position of a name is the numeric value of its LineStyle: enumByName casts the index when
// reading, and stylesXml indexes the array by the enum when writing. Reordering or inserting a
// name without the same change in the enum would alter borders in both directions. The two tables
// below are tied to HAlign and VAlign in the same way.
const char* const kLineNames[] = {"none", "thin", "medium", "thick", "hair", "dotted", "dashed", "double",
                                  "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                                  "mediumDashDotDot", "slantDashDot"};
const char* const kHNames[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous",
                               "distributed"};
const char* const kVNames[] = {"bottom", "top", "center", "justify", "distributed"};

// Searches the table in order and casts the index found, so "medium" in kLineNames gives the
// LineStyle with value 2. The comparison is case-sensitive; a missing attribute or an unknown name
// ends in the fallback.
template <class E, size_t N>
E enumByName(const char* const (&names)[N], const QString& name, E fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return E(i);
    return fallback;
}

// The fallback applies only when the attribute is absent. A present value other than "1" or "true"
// in whatever case counts as false, even with a fallback of true.
bool boolAttr(xmlNodePtr n, const char* name, bool fallback = false)
{
    if (!hasAttr(n, name))
        return fallback;
    const QString v = attr(n, name);
    return v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0;
}

// A boolean property element such as <b/> or <b val="0"/>.
bool flagElement(xmlNodePtr parent, const char* name)
{
    xmlNodePtr n = firstChild(parent, name);
    if (!n)
        return false;
    // Presence alone switches the property on, so the value is looked at only to find an explicit
    // "off".
    if (!hasAttr(n, "val"))
        return true;
    // The word "none" matters for underlining, where val holds a kind of line: "single" and
    // "double" give true, "none" gives false.
    const QString v = attr(n, "val");
    return v != u"0" && v.compare(u"false", Qt::CaseInsensitive) != 0 && v != u"none";
}

// A missing element and an automatic colour both give an unset Color, which writeColor later
// leaves out. The attributes are read independently, so a Color can carry more than one of rgb,
// theme and indexed; writeColor decides which one counts.
Color readColor(xmlNodePtr n)
{
    Color c;
    if (!n || boolAttr(n, "auto"))
        return c;
    c.rgb = attr(n, "rgb");
    if (hasAttr(n, "theme"))
        c.theme = attr(n, "theme").toInt();
    if (hasAttr(n, "indexed"))
        c.indexed = attr(n, "indexed").toInt();
    if (hasAttr(n, "tint"))
        c.tint = attr(n, "tint").toDouble();
    return c;
}

// Writes one colour source, in the order rgb, theme, indexed, and adds the tint when it isn't
// zero. A Color holding both an rgb value and a theme number is therefore written with the rgb
// value alone. An unset colour produces no element at all.
void writeColor(XmlWriter& w, const char* name, const Color& c)
{
    if (!c.isSet())
        return;
    w.start(name);
    if (!c.rgb.isEmpty())
        w.attr("rgb", c.rgb);
    else if (c.theme >= 0)
        w.attrInt("theme", c.theme);
    else
        w.attrInt("indexed", c.indexed);
    if (c.tint != 0)
        w.attr("tint", c.tint);
    w.end();
}

// Gives the name of the relationships part belonging to a part: "xl/workbook.xml" becomes
// "xl/_rels/workbook.xml.rels". For an empty name lastIndexOf returns -1, both halves are empty
// and the result is "_rels/.rels", the relationships of the package itself; run relies on this.
QString relsPathFor(const QString& part)
{
    const int slash = int(part.lastIndexOf(u'/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// Keeps the trailing slash, so "xl/workbook.xml" gives "xl/". A name without a slash gives an
// empty string, the package root.
QString folderOf(const QString& part)
{
    return part.left(part.lastIndexOf(u'/') + 1);
}

// One entry of a relationships part. The target is already resolved against the folder of the
// owning part, so it can be handed to the zip reader directly.
struct Relationship {
    QString type;
    QString target;
};

// Returns the relationships of a part keyed by Id, the key by which the workbook's sheet entries
// refer to them. A part without a relationships file gives an empty table. Of two entries with the
// same Id the later one replaces the earlier.
QHash<QString, Relationship> readRels(const ZipReader& zip, const QString& part)
{
    QHash<QString, Relationship> out;
    const QString path = relsPathFor(part);
    if (!zip.contains(path))
        return out;
    XmlDocument doc(zip.read(path), zip.label(path));
    for (xmlNodePtr r : children(doc.root(), "Relationship")) {
        // An external target is an address outside the package and can't be opened as a part.
        if (attr(r, "TargetMode") == u"External")
            continue;
        // Targets are usually relative to the owning part: for "xl/workbook.xml" they are resolved
        // from "xl/". A target that resolves to an empty name is dropped here, so the callers
        // needn't test for it.
        const QString target = resolvePartName(folderOf(part), attr(r, "Target"));
        if (!target.isEmpty())
            out.insert(attr(r, "Id"), {attr(r, "Type"), target});
    }
    return out;
}

// A hospital's register of thousands of patients is a few megabytes of sheet XML; a workbook
// that would inflate far beyond that is refused before it is parsed.
constexpr ZipLimits kWorkbookLimits{32LL * 1024 * 1024, 64LL * 1024 * 1024};

} // namespace

// Reads one package into a workbook. The object keeps the tables that live for one reading: the
// shared strings and the map from the file's style numbers to the workbook's. Both must be
// complete before the first sheet is read, because mapStyle and readRow look indices up in them.
class XlsxReader {
public:
    XlsxReader(Workbook& book, const QString& path)
        : book_(book)
        , zip_(path, kWorkbookLimits)
        , path_(path)
    {
    }

    // Finds the workbook part, loads the shared tables, reads the sheets in the order the workbook
    // lists them, and finally sets what refers to sheets by position. Sheets are appended as they
    // are finished, so an Error part-way leaves the earlier ones in the book.
    void run()
    {
        QString workbookPart = QStringLiteral("xl/workbook.xml");
        // The usual part name is the default; a root relationship to an office document overrides
        // it. Types are compared by their ending, because the same kinds of relationship occur
        // under more than one namespace prefix.
        for (const Relationship& r : readRels(zip_, QString()))
            if (r.type.endsWith(u"/officeDocument"))
                workbookPart = r.target;
        if (!zip_.contains(workbookPart))
            throw Error(QStringLiteral("Файл \"%1\" не является книгой Excel").arg(path_));
        const auto rels = readRels(zip_, workbookPart);
        // The hash gives the relationships in no fixed order. That is harmless for strings, styles
        // and theme, which don't depend on one another, but the sheets have to wait until this
        // loop is over.
        for (const Relationship& r : rels) {
            if (r.type.endsWith(u"/sharedStrings"))
                readSharedStrings(r.target);
            else if (r.type.endsWith(u"/styles"))
                readStyles(r.target);
            else if (r.type.endsWith(u"/theme") && zip_.contains(r.target))
                book_.themeXml = zip_.read(r.target);
        }
        // Style 0 must exist even when the package has no styles part, since mapStyle and readRow
        // fall back to it.
        if (book_.styles_.empty())
            book_.styleId(Style());
        XmlDocument wb(zip_.read(workbookPart), zip_.label(workbookPart));
        int activeTab = 0;
        if (xmlNodePtr view = firstChild(firstChild(wb.root(), "bookViews"), "workbookView"))
            activeTab = attr(view, "activeTab").toInt();
        for (xmlNodePtr s : children(firstChild(wb.root(), "sheets"), "sheet")) {
            // The relationship id leads to the sheet's part; the part's name isn't derived from
            // the sheet's position. An entry with no matching relationship or no part behind it is
            // passed over.
            const auto rel = rels.find(attr(s, "id"));
            if (rel == rels.end() || !zip_.contains(rel->target))
                continue;
            auto sheet = std::make_unique<Worksheet>(&book_, attr(s, "name"));
            readSheet(*sheet, rel->target);
            book_.sheets_.push_back(std::move(sheet));
        }
        // The file counts tabs from 0 and the workbook from 1, so an activeTab of 2 makes the
        // third sheet active. A missing attribute reads as 0 and selects the first.
        book_.active_ = activeTab + 1;
        // Print titles name their sheet by index, so they can be assigned only after the sheets
        // are in the book.
        readPrintTitles(wb.root());
        if (zip_.contains(QStringLiteral("docProps/core.xml"))) {
            XmlDocument core(zip_.read(QStringLiteral("docProps/core.xml")), zip_.label(QStringLiteral("docProps/core.xml")));
            book_.author_ = textOf(firstChild(core.root(), "creator"));
        }
    }

private:
    // The rows and columns repeated on every printed page: "_xlnm.Print_Titles" of a sheet,
    // "'Name'!$A:$B,'Name'!$5:$6", either part alone or both in either order.
    void readPrintTitles(xmlNodePtr workbook)
    {
        // The dollar signs are optional in both patterns, and the anchors make the whole reference
        // match: "$5:$6" is a pair of rows, "$A:$B" a pair of columns, and an ordinary cell range
        // such as "$A$1:$B$2" is neither.
        static const QRegularExpression rows(QStringLiteral("^\\$?(\\d+):\\$?(\\d+)$"));
        static const QRegularExpression cols(QStringLiteral("^\\$?([A-Za-z]{1,3}):\\$?([A-Za-z]{1,3})$"));
        for (xmlNodePtr n : children(firstChild(workbook, "definedNames"), "definedName")) {
            if (attr(n, "name") != u"_xlnm.Print_Titles")
                continue;
            bool ok = false;
            const int index = attr(n, "localSheetId").toInt(&ok);
            // Without a valid localSheetId the name belongs to no sheet of this book and is
            // ignored.
            if (!ok || index < 0 || index >= int(book_.sheets_.size()))
                continue;
            Worksheet& sheet = *book_.sheets_[size_t(index)];
            for (const QString& part : textOf(n).split(u',')) {
                // Taking the text after the last exclamation mark drops the sheet name, quoted or
                // not: "'Name'!$5:$6" leaves "$5:$6". The sheet itself is known from localSheetId
                // already.
                const QString ref = part.section(u'!', -1).trimmed();
                if (const QRegularExpressionMatch m = rows.match(ref); m.hasMatch()) {
                    const int first = m.captured(1).toInt(), last = m.captured(2).toInt();
                    // Both ends are set together or not at all. A reversed pair, row 0 or a row
                    // past the sheet's limit leaves the earlier setting as it was; the columns
                    // below follow the same rule.
                    if (first >= 1 && last >= first && last <= kMaxRows) {
                        sheet.printTitleFirst = first;
                        sheet.printTitleLast = last;
                    }
                } else if (const QRegularExpressionMatch c = cols.match(ref); c.hasMatch()) {
                    const int first = columnNumber(c.captured(1)), last = columnNumber(c.captured(2));
                    if (first >= 1 && last >= first && last <= kMaxCols) {
                        sheet.printTitleColFirst = first;
                        sheet.printTitleColLast = last;
                    }
                }
            }
        }
    }

    void readSharedStrings(const QString& part)
    {
        if (!zip_.contains(part))
            return;
        // Cells refer to strings by position, so each si element must add exactly one entry, even
        // when its text is empty; skipping one would shift the strings that follow. The streaming
        // reader avoids building a tree of the whole table.
        XmlReader(zip_.open(part), zip_.label(part)).forEach({"si"}, [this](xmlNodePtr si) { strings_ << richText(si); });
    }

    // Joins the plain text and the text of the formatted runs, dropping the runs' formatting.
    // Other children, such as phonetic hints, are not read. Escapes are undone after joining, on
    // the complete string. It serves both shared strings and inline strings.
    static QString richText(xmlNodePtr n)
    {
        QString s;
        if (xmlNodePtr t = firstChild(n, "t"))
            s += textOf(t);
        for (xmlNodePtr r : children(n, "r"))
            s += textOf(firstChild(r, "t"));
        return unescapeFromXml(s);
    }

    // The file describes a cell format as indices into lists of fonts, fills and borders. The
    // lists are read first in file order, then each entry of cellXfs is assembled into a complete
    // Style and registered with the workbook, and its number there is noted in xfMap_.
    void readStyles(const QString& part)
    {
        if (!zip_.contains(part))
            return;
        XmlDocument doc(zip_.read(part), zip_.label(part));
        xmlNodePtr root = doc.root();
        // Formats the file defines itself, by id. They are consulted before the built-in ones
        // further down, so a file that redefines a built-in id gets its own code.
        QHash<int, QString> formats;
        for (xmlNodePtr f : children(firstChild(root, "numFmts"), "numFmt"))
            formats.insert(attr(f, "numFmtId").toInt(), attr(f, "formatCode"));
        std::vector<Font> fonts;
        for (xmlNodePtr f : children(firstChild(root, "fonts"), "font")) {
            Font font;
            if (xmlNodePtr n = firstChild(f, "name"))
                font.name = attr(n, "val");
            if (xmlNodePtr n = firstChild(f, "sz"))
                font.size = attr(n, "val").toDouble();
            font.bold = flagElement(f, "b");
            font.italic = flagElement(f, "i");
            font.underline = flagElement(f, "u");
            font.strike = flagElement(f, "strike");
            font.color = readColor(firstChild(f, "color"));
            fonts.push_back(font);
        }
        std::vector<Fill> fills;
        // An entry is added even when it has no patternFill, with the default Fill, because the
        // position in the list is the id the formats use. Fonts and borders keep their positions
        // in the same way.
        for (xmlNodePtr f : children(firstChild(root, "fills"), "fill")) {
            Fill fill;
            if (xmlNodePtr p = firstChild(f, "patternFill")) {
                fill.pattern = hasAttr(p, "patternType") ? attr(p, "patternType") : QStringLiteral("none");
                fill.fg = readColor(firstChild(p, "fgColor"));
                fill.bg = readColor(firstChild(p, "bgColor"));
            }
            fills.push_back(fill);
        }
        std::vector<Borders> borders;
        for (xmlNodePtr b : children(firstChild(root, "borders"), "border")) {
            Borders bs;
            // Reads one side of the border. A missing side keeps the default line; a side present
            // without a style attribute, as spreadsheet programs write for an unused one, becomes
            // LineStyle::None.
            const auto line = [&](const char* name, BorderLine& out) {
                xmlNodePtr n = firstChild(b, name);
                if (!n)
                    return;
                out.style = enumByName(kLineNames, attr(n, "style"), LineStyle::None);
                out.color = readColor(firstChild(n, "color"));
            };
            line("left", bs.left);
            line("right", bs.right);
            line("top", bs.top);
            line("bottom", bs.bottom);
            line("diagonal", bs.diagonal);
            bs.diagonalUp = boolAttr(b, "diagonalUp");
            bs.diagonalDown = boolAttr(b, "diagonalDown");
            borders.push_back(bs);
        }
        for (xmlNodePtr xf : children(firstChild(root, "cellXfs"), "xf")) {
            Style s;
            // A missing attribute converts to 0 and so picks the first entry of the list. An index
            // beyond the list leaves that part of the Style at its default.
            const size_t font = attr(xf, "fontId").toUInt();
            const size_t fill = attr(xf, "fillId").toUInt();
            const size_t border = attr(xf, "borderId").toUInt();
            if (font < fonts.size())
                s.font = fonts[font];
            if (fill < fills.size())
                s.fill = fills[fill];
            if (border < borders.size())
                s.borders = borders[border];
            const int fmt = attr(xf, "numFmtId").toInt();
            s.numberFormat = formats.contains(fmt) ? formats.value(fmt) : builtinFormat(fmt);
            // An id that is neither defined in the file nor known as built-in ends up as General.
            if (s.numberFormat.isEmpty())
                s.numberFormat = QStringLiteral("General");
            if (xmlNodePtr a = firstChild(xf, "alignment")) {
                s.horizontal = enumByName(kHNames, attr(a, "horizontal"), HAlign::General);
                s.vertical = enumByName(kVNames, attr(a, "vertical"), VAlign::Bottom);
                s.wrap = boolAttr(a, "wrapText");
                s.shrinkToFit = boolAttr(a, "shrinkToFit");
                s.indent = attr(a, "indent").toInt();
                s.rotation = attr(a, "textRotation").toInt();
            }
            // Indices into the file's list map onto our own table; duplicates share one entry.
            xfMap_.push_back(book_.styleId(s));
        }
        // Style 0 of our table must be the file's default format.
        if (!xfMap_.empty() && xfMap_[0] != 0)
            xfMap_.assign(xfMap_.size(), 0);
    }

    // Translates the number in a cell's, row's or column's style attribute into the workbook's
    // own. If the file's formats 3 and 5 are identical, both may lead to the same style. A number
    // that can't be read or lies beyond the file's list gives style 0.
    int mapStyle(const QString& s) const
    {
        const size_t i = s.toUInt();
        return i < xfMap_.size() ? xfMap_[i] : 0;
    }

    // A sheet read as a stream, a row at a time: its rows cost the model's cells, never a tree
    // of the whole part.
    void readSheet(Worksheet& sheet, const QString& part)
    {
        // Shared formulas by their si number: the master's text and the cell it was written for.
        // The numbers count within one sheet, so the table is local to this call, and it outlives
        // the single row because the dependent cells usually lie in later rows.
        QHash<QString, std::pair<QString, CellAddress>> shared;
        // The row number for a row element that doesn't state its own; readRow moves it on.
        int nextRow = 1;
        QSet<QByteArray> seen; // the elements read once, their first occurrence
        // Tells whether an element of this name comes for the first time, and remembers it. Rows
        // and merges are dispatched before this test, so they are handled at each occurrence.
        const auto first = [&seen](xmlNodePtr n) {
            const QByteArray name(reinterpret_cast<const char*>(n->name));
            if (seen.contains(name))
                return false;
            seen.insert(name);
            return true;
        };
        XmlReader reader(zip_.open(part), zip_.label(part));
        // The handler gets one finished element at a time, in document order. That order matters
        // for rows without a number, for shared formulas, whose master must come first, and for
        // the page set-up, which is collected as one string.
        reader.forEach({"sheetPr", "sheetViews", "cols", "row", "mergeCells", "printOptions", "pageMargins", "pageSetup",
                        "headerFooter", "rowBreaks", "colBreaks"},
                       [&](xmlNodePtr n) {
                           if (isElement(n, "row"))
                               readRow(sheet, n, nextRow, shared);
                           else if (isElement(n, "mergeCells"))
                               readMerges(sheet, n);
                           else if (first(n))
                               readSheetPart(sheet, n);
                       });
    }

    // The parts of a sheet besides its rows and merges, each read from its first occurrence.
    void readSheetPart(Worksheet& sheet, xmlNodePtr n)
    {
        if (isElement(n, "sheetPr")) {
            // Kept as raw XML and put back by sheetXml, so that properties the model doesn't know
            // survive a round trip.
            sheet.sheetPrXml = nodeXml(n->doc, n);
        } else if (isElement(n, "sheetViews")) {
            xmlNodePtr view = firstChild(n, "sheetView");
            if (!view)
                return;
            if (xmlNodePtr pane = firstChild(view, "pane")) {
                // The prefix test covers both "frozen" and "frozenSplit"; a pane that is merely
                // split is ignored.
                if (attr(pane, "state").startsWith(u"frozen")) {
                    // The split counts the frozen columns, while the model holds the first column
                    // that scrolls: an xSplit of 2 gives 3. A missing split reads as 0 and gives
                    // 1, which means that nothing is frozen. Rows work alike.
                    sheet.frozenCol_ = 1 + int(attr(pane, "xSplit").toDouble());
                    sheet.frozenRow_ = 1 + int(attr(pane, "ySplit").toDouble());
                }
            }
            if (xmlNodePtr sel = firstChild(view, "selection")) {
                // A selection may list several areas separated by spaces; the model holds one, so
                // the first is taken. If it can't be parsed, the sheet keeps its default
                // selection, as this is no reason to refuse the workbook.
                const QString sqref = attr(sel, "sqref").section(u' ', 0, 0);
                try {
                    if (!sqref.isEmpty())
                        sheet.selection_ = parseRange(sqref);
                } catch (const Error&) {
                }
            }
        } else if (isElement(n, "cols")) {
            for (xmlNodePtr c : children(n, "col")) {
                const int min = std::max(1, attr(c, "min").toInt());
                const int max = std::min(kMaxCols, attr(c, "max").toInt());
                // A template often formats the rest of the sheet in one entry; keep it bounded.
                if (max - min > 1024 && !hasAttr(c, "width") && !boolAttr(c, "hidden") && !hasAttr(c, "style"))
                    continue;
                // One entry fills at most 1025 columns, so an entry starting at column 3 ends at
                // column 1027 at the latest. Without this bound an entry that styles the rest of
                // the sheet would create a record for each column up to the limit.
                for (int col = min; col <= max && col <= min + 1024; ++col) {
                    Worksheet::ColumnData& cd = sheet.cols_[col];
                    if (hasAttr(c, "width"))
                        cd.width = attr(c, "width").toDouble();
                    cd.hidden = boolAttr(c, "hidden");
                    if (hasAttr(c, "style"))
                        cd.style = mapStyle(attr(c, "style"));
                }
            }
        } else {
            // Page set-up, kept as written; a printer-settings link is dropped with its part.
            for (xmlAttrPtr a = n->properties; a; a = a->next) {
                // The namespace test singles out the relationship id from an ordinary attribute
                // called id. xmlRemoveProp frees the attribute, so the loop has to stop here:
                // going on would read the next pointer from freed memory.
                if (xmlStrcmp(a->name, BAD_CAST "id") == 0 && a->ns) {
                    xmlRemoveProp(a);
                    break;
                }
            }
            // The elements are strung together in the order of the file, and sheetXml writes the
            // string back unchanged at the end of the sheet.
            sheet.pageXml += nodeXml(n->doc, n);
        }
    }

    void readMerges(Worksheet& sheet, xmlNodePtr mergeCells)
    {
        // A merge whose reference can't be parsed is skipped and the others are still read. A
        // "merge" of a single cell, such as B2:B2, joins nothing and is not stored.
        for (xmlNodePtr m : children(mergeCells, "mergeCell")) {
            try {
                const RangeRect r = parseRange(attr(m, "ref"));
                if (r.rows() > 1 || r.cols() > 1)
                    sheet.merges_.push_back(r);
            } catch (const Error&) {
            }
        }
    }

    // Reads one row with its cells into the model. The row number is the element's own or, failing
    // that, the one after the previous row: after row 7 an unnumbered row becomes row 8. The
    // counter is moved on before the range check, so a row that is refused still counts.
    void readRow(Worksheet& sheet, xmlNodePtr r, int& nextRow, QHash<QString, std::pair<QString, CellAddress>>& shared)
    {
        const int rowNo = hasAttr(r, "r") ? attr(r, "r").toInt() : nextRow;
        nextRow = rowNo + 1;
        if (rowNo < 1 || rowNo > kMaxRows)
            return;
        // The row record is created even when the row has no cells, so that its height, hidden
        // flag and style are kept.
        Worksheet::RowData& rd = sheet.rows_[rowNo];
        // A height without customHeight was worked out by the program that wrote the file; it is
        // dropped so that the row can still adjust itself.
        if (hasAttr(r, "ht") && boolAttr(r, "customHeight"))
            rd.height = attr(r, "ht").toDouble();
        rd.hidden = boolAttr(r, "hidden");
        // The row's style number is valid only together with customFormat; otherwise rd.style
        // keeps its unset, negative value.
        if (boolAttr(r, "customFormat") && hasAttr(r, "s"))
            rd.style = mapStyle(attr(r, "s"));
        int nextCol = 1;
        for (xmlNodePtr c = r->children; c; c = c->next) {
            if (!isElement(c, "c"))
                continue;
            CellAddress a;
            // A cell's own address wins; a malformed one skips the cell without moving nextCol. A
            // cell without an address follows its predecessor: after D4 it lands in column 5.
            if (hasAttr(c, "r")) {
                if (!parseCell(attr(c, "r"), a))
                    continue;
            } else {
                a.row = rowNo;
                a.col = nextCol;
            }
            nextCol = a.col + 1;
            Worksheet::Cell& cell = rd.cells[a.col];
            // A cell without a style of its own takes the row's style if there is one, and style 0
            // otherwise. The column's style is not consulted here.
            cell.style = hasAttr(c, "s") ? mapStyle(attr(c, "s")) : (rd.style >= 0 ? rd.style : 0);
            const QString t = attr(c, "t");
            xmlNodePtr v = firstChild(c, "v");
            const QString vt = textOf(v);
            if (t == u"s") {
                // The value is an index into the shared strings. The test for v matters, because a
                // missing element reads as 0 and would otherwise fetch the first string. An index
                // beyond the table leaves the cell empty.
                const int i = vt.toInt();
                if (v && i >= 0 && i < strings_.size())
                    cell.value = CellValue::ofText(strings_[i]);
            } else if (t == u"inlineStr") {
                // Text held in the cell itself, in the same form as an entry of the shared string
                // table.
                cell.value = CellValue::ofText(richText(firstChild(c, "is")));
            } else if (t == u"str") {
                // Text that a formula produced; it is stored directly and not through the shared
                // strings.
                cell.value = CellValue::ofText(unescapeFromXml(vt));
            } else if (t == u"b") {
                cell.value = CellValue::ofBool(vt == u"1");
            } else if (t == u"e") {
                cell.value = CellValue::ofError(vt);
            } else if (v) {
                cell.value = CellValue::ofNumber(vt.toDouble());
            }
            // An empty text is turned into an empty value, so that such a cell counts as blank;
            // its style and formula are unaffected.
            if (cell.value.kind == CellValue::Text && cell.value.text.isEmpty())
                cell.value = CellValue();
            if (xmlNodePtr f = firstChild(c, "f")) {
                QString text = textOf(f);
                // The master cell carries the formula's text, and the dependents carry only the si
                // number. With the master in C2, a dependent in C5 gets the master's text shifted
                // by 3 rows and 0 columns. A dependent whose master hasn't been seen gets no
                // formula and keeps its cached value.
                if (attr(f, "t") == u"shared") {
                    const QString si = attr(f, "si");
                    if (!text.isEmpty())
                        shared.insert(si, {text, a});
                    else if (shared.contains(si)) {
                        const auto& [master, at] = shared.value(si);
                        text = shiftFormula(master, a.row - at.row, a.col - at.col);
                    }
                }
                if (!text.isEmpty()) {
                    cell.formula = text;
                    // The file's cached value stays as the cell's value until evaluated.
                }
            }
        }
    }

    Workbook& book_;
    ZipReader zip_;
    QString path_;
    // The shared strings in file order; a cell's index points straight into this list.
    QStringList strings_;
    // Indexed by the file's format number, giving the workbook's style number.
    std::vector<int> xfMap_;
};

void readXlsx(Workbook& book, const QString& path)
{
    XlsxReader(book, path).run();
}

// ---------------------------------------------------------------- writing

class XlsxWriter {
public:
    explicit XlsxWriter(Workbook& book)
        : book_(book)
    {
    }

    void save(const QString& path) { package().save(path); }
    void save(const os::FolderHandle& folder, const QString& name) { package().save(folder, name); }

private:
    // Builds the complete package in memory; the two save methods differ only in where it goes.
    // The part names used here must agree with those listed in contentTypes and in the
    // relationship parts, otherwise a reader won't find the parts.
    ZipWriter package()
    {
        ZipWriter zip;
        // The fastest deflate: a list of tens of thousands of rows took longer to compress at
        // the library's default level than to build, for a file only somewhat smaller.
        zip.setCompressionLevel(1);
        const int n = book_.sheetCount();
        std::vector<QByteArray> sheets;
        // The sheets come first because sheetXml hands each plain text to stringIndex, and the
        // table of strings is complete only after the last sheet.
        for (int i = 1; i <= n; ++i)
            sheets.push_back(sheetXml(book_.sheet(i), i == book_.active_));
        zip.add(QStringLiteral("[Content_Types].xml"), contentTypes(n));
        zip.add(QStringLiteral("_rels/.rels"), rootRels());
        zip.add(QStringLiteral("docProps/core.xml"), coreXml());
        zip.add(QStringLiteral("docProps/app.xml"), appXml());
        zip.add(QStringLiteral("xl/workbook.xml"), workbookXml());
        zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels(n));
        zip.add(QStringLiteral("xl/styles.xml"), stylesXml());
        // The theme is optional. The same condition is repeated in contentTypes and workbookRels,
        // so that the part, its type and its relationship appear together or not at all.
        if (!book_.themeXml.isEmpty())
            zip.add(QStringLiteral("xl/theme/theme1.xml"), book_.themeXml);
        for (int i = 0; i < n; ++i)
            zip.add(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheets[size_t(i)]);
        // Must stay after the sheets have been turned into XML, as it writes what they collected.
        zip.add(QStringLiteral("xl/sharedStrings.xml"), sharedStringsXml());
        return zip;
    }

    // Returns the position of a text in the shared table, adding it on first use. Writing "a",
    // "b", "a" yields 0, 1, 0, so a text repeated down a column is stored once. Positions don't
    // change afterwards, because sheets already written refer to them.
    int stringIndex(const QString& s)
    {
        const auto it = stringIndex_.constFind(s);
        if (it != stringIndex_.constEnd())
            return it.value();
        const int i = int(strings_.size());
        strings_ << s;
        stringIndex_.insert(s, i);
        return i;
    }

    // Declares the type of each part. The two defaults go by file extension; since the other parts
    // share the extension xml, each needs an override with its exact name, including the leading
    // slash.
    QByteArray contentTypes(int sheets)
    {
        XmlWriter w;
        w.start("Types");
        w.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
        const auto def = [&](const char* ext, const char* type) {
            w.start("Default");
            w.attr("Extension", ext);
            w.attr("ContentType", type);
            w.end();
        };
        const auto over = [&](const QString& part, const char* type) {
            w.start("Override");
            w.attr("PartName", part);
            w.attr("ContentType", type);
            w.end();
        };
        def("rels", "application/vnd.openxmlformats-package.relationships+xml");
        def("xml", "application/xml");
        over(QStringLiteral("/xl/workbook.xml"),
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
        for (int i = 1; i <= sheets; ++i)
            over(QStringLiteral("/xl/worksheets/sheet%1.xml").arg(i),
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        over(QStringLiteral("/xl/styles.xml"), "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
        over(QStringLiteral("/xl/sharedStrings.xml"),
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
        if (!book_.themeXml.isEmpty())
            over(QStringLiteral("/xl/theme/theme1.xml"), "application/vnd.openxmlformats-officedocument.theme+xml");
        over(QStringLiteral("/docProps/core.xml"), "application/vnd.openxmlformats-package.core-properties+xml");
        over(QStringLiteral("/docProps/app.xml"),
             "application/vnd.openxmlformats-officedocument.extended-properties+xml");
        w.end();
        return w.finish();
    }

    static void relationship(XmlWriter& w, const QString& id, const char* type, const QString& target)
    {
        w.start("Relationship");
        w.attr("Id", id);
        w.attr("Type", type);
        w.attr("Target", target);
        w.end();
    }

    // The entry point of the package: it leads from the root to the workbook and the two property
    // parts. Targets are relative to the package root.
    QByteArray rootRels()
    {
        XmlWriter w;
        w.start("Relationships");
        w.attr("xmlns", kPkgRelNs);
        relationship(w, QStringLiteral("rId1"),
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                     QStringLiteral("xl/workbook.xml"));
        relationship(w, QStringLiteral("rId2"),
                     "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                     QStringLiteral("docProps/core.xml"));
        relationship(w, QStringLiteral("rId3"),
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
                     QStringLiteral("docProps/app.xml"));
        w.end();
        return w.finish();
    }

    // Ids are given out by position: the sheets take 1 to n, then come styles, shared strings and
    // theme. With 3 sheets the styles get rId4, the strings rId5 and the theme rId6. workbookXml
    // relies on sheet i having the id rId followed by i. Targets are relative to the folder xl.
    QByteArray workbookRels(int sheets)
    {
        XmlWriter w;
        w.start("Relationships");
        w.attr("xmlns", kPkgRelNs);
        for (int i = 1; i <= sheets; ++i)
            relationship(w, QStringLiteral("rId%1").arg(i), kRelWorksheet, QStringLiteral("worksheets/sheet%1.xml").arg(i));
        relationship(w, QStringLiteral("rId%1").arg(sheets + 1),
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
                     QStringLiteral("styles.xml"));
        relationship(w, QStringLiteral("rId%1").arg(sheets + 2),
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
                     QStringLiteral("sharedStrings.xml"));
        if (!book_.themeXml.isEmpty())
            relationship(w, QStringLiteral("rId%1").arg(sheets + 3),
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
                         QStringLiteral("theme/theme1.xml"));
        w.end();
        return w.finish();
    }

    QByteArray coreXml()
    {
        // Taken once, so that the created and modified stamps agree to the second. It is UTC, as
        // the W3CDTF type announced below then carries a Z suffix.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        XmlWriter w;
        w.start("cp:coreProperties");
        w.attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
        w.attr("xmlns:dc", "http://purl.org/dc/elements/1.1/");
        w.attr("xmlns:dcterms", "http://purl.org/dc/terms/");
        w.attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
        // A workbook without an author gets neither element, rather than two empty ones.
        if (!book_.author_.isEmpty()) {
            w.element("dc:creator", book_.author_);
            w.element("cp:lastModifiedBy", book_.author_);
        }
        w.start("dcterms:created");
        w.attr("xsi:type", "dcterms:W3CDTF");
        w.text(now);
        w.end();
        w.start("dcterms:modified");
        w.attr("xsi:type", "dcterms:W3CDTF");
        w.text(now);
        w.end();
        w.end();
        return w.finish();
    }

    QByteArray appXml()
    {
        XmlWriter w;
        w.start("Properties");
        w.attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
        w.element("Application", QStringLiteral("Microsoft Excel"));
        w.end();
        return w.finish();
    }

    // Lists the sheets in order with ids that match workbookRels, and writes the print titles as
    // defined names. The elements follow the order the format prescribes: views, sheets, names,
    // calculation settings.
    QByteArray workbookXml()
    {
        XmlWriter w;
        w.start("workbook");
        w.attr("xmlns", kMainNs);
        w.attr("xmlns:r", kRelNs);
        w.start("bookViews");
        w.start("workbookView");
        // Back from the workbook's 1-based number to the file's 0-based tab, the reverse of what
        // XlsxReader::run does.
        w.attrInt("activeTab", book_.active_ - 1);
        w.end();
        w.end();
        w.start("sheets");
        for (int i = 1; i <= book_.sheetCount(); ++i) {
            w.start("sheet");
            w.attr("name", book_.sheet(i).name());
            w.attrInt("sheetId", i);
            w.attr("r:id", QStringLiteral("rId%1").arg(i));
            w.end();
        }
        w.end();
        // The definedNames element is opened at the first sheet that has print titles and closed
        // after the loop only if it was opened, so a workbook without titles gets no empty list.
        bool anyTitles = false;
        for (int i = 1; i <= book_.sheetCount(); ++i) {
            const Worksheet& s = book_.sheet(i);
            if (s.printTitleFirst <= 0 && s.printTitleColFirst <= 0)
                continue;
            if (!anyTitles)
                w.start("definedNames");
            anyTitles = true;
            w.start("definedName");
            w.attr("name", "_xlnm.Print_Titles");
            // The sheet's position counted from 0, which readPrintTitles uses as an index.
            w.attrInt("localSheetId", i - 1);
            QString name = s.name();
            // Inside a quoted sheet name an apostrophe is doubled: the sheet Year's end is written
            // as 'Year''s end'.
            name.replace(u'\'', QStringLiteral("''"));
            // Columns come before rows, joined by a comma, for example 'Name'!$A:$B,'Name'!$5:$6.
            // With just one of the two set, the list has one part and no comma.
            QStringList parts;
            if (s.printTitleColFirst > 0)
                parts << QStringLiteral("'%1'!$%2:$%3").arg(name, columnLetters(s.printTitleColFirst), columnLetters(s.printTitleColLast));
            if (s.printTitleFirst > 0)
                parts << QStringLiteral("'%1'!$%2:$%3").arg(name).arg(s.printTitleFirst).arg(s.printTitleLast);
            w.text(parts.join(u','));
            w.end();
        }
        if (anyTitles)
            w.end();
        // Spreadsheet programs recalculate on opening; the cached values are ours.
        w.start("calcPr");
        w.attr("calcId", "191029");
        w.attr("fullCalcOnLoad", "1");
        w.end();
        w.end();
        return w.finish();
    }

    // A text key for comparing colours. All four fields go in with separators between them, so
    // that theme 1 with indexed 12 can't be mistaken for theme 11 with indexed 2.
    static QString colorKey(const Color& c)
    {
        return c.rgb + u'/' + QString::number(c.theme) + u'/' + QString::number(c.indexed) + u'/' + QString::number(c.tint);
    }

    // Splits the workbook's styles back into the shared lists the file wants. A first pass gives
    // each distinct font, fill, border and number format an id by way of a text key; a second
    // writes the lists and then one format entry per style. Entries appear in the order of their
    // ids, because the file refers to them by position.
    QByteArray stylesXml()
    {
        // Distinct parts of the style table.
        std::vector<const Font*> fonts;
        // These lists hold pointers into the workbook's style table and to the static defaults
        // below, not copies, so the table must not change until the XML is written.
        std::vector<const Fill*> fills;
        std::vector<const Borders*> borders;
        QHash<QString, int> fontIds;
        QHash<QString, int> fillIds;
        QHash<QString, int> borderIds;
        QMap<int, QString> customFormats;
        QHash<QString, int> formatIds;
        // The ids that one style ends up with; xfs has one entry per style, at the style's own
        // number.
        struct Xf {
            int font, fill, border, fmt;
        };
        std::vector<Xf> xfs;
        static const Fill kNone;
        static const Fill kGray{QStringLiteral("gray125"), {}, {}};
        static const Borders kNoBorders;
        // The format reserves the first two fills for "none" and "gray125", and spreadsheet
        // programs apply them whatever the file says there. The first fill of the workbook's own
        // therefore gets id 2.
        fills = {&kNone, &kGray};
        fillIds.insert(QStringLiteral("none"), 0);
        fillIds.insert(QStringLiteral("gray125"), 1);
        // The borderless entry takes id 0, so that the comparison with 0 further down means "no
        // border".
        borders = {&kNoBorders};
        borderIds.insert(QStringLiteral("empty"), 0);
        for (int i = 0; i < book_.styleCount(); ++i) {
            const Style& s = book_.styleAt(i);
            const Font& f = s.font;
            // The key covers each font property that is written below; a property added to the
            // output must be added here too, or fonts that differ only in it would share one
            // entry. The flags become the characters 0 and 1.
            const QString fk = f.name + u'|' + QString::number(f.size) + QString(QChar(u'0' + f.bold)) + QString(QChar(u'0' + f.italic))
                + QString(QChar(u'0' + f.underline)) + QString(QChar(u'0' + f.strike)) + colorKey(f.color);
            auto fi = fontIds.constFind(fk);
            if (fi == fontIds.constEnd()) {
                fi = fontIds.insert(fk, int(fonts.size()));
                fonts.push_back(&f);
            }
            // Without a pattern the colours have no effect, so fills with an empty or "none"
            // pattern share entry 0 whatever colours they carry.
            QString lk = s.fill.pattern + colorKey(s.fill.fg) + colorKey(s.fill.bg);
            if (s.fill.pattern == u"none" || s.fill.pattern.isEmpty())
                lk = QStringLiteral("none");
            auto li = fillIds.constFind(lk);
            if (li == fillIds.constEnd()) {
                li = fillIds.insert(lk, int(fills.size()));
                fills.push_back(&s.fill);
            }
            // Joins style and colour of the five lines and the two diagonal flags. Borders equal
            // to the default are given the key "empty" instead, which leads to entry 0.
            QString bk;
            for (const BorderLine* b : {&s.borders.left, &s.borders.right, &s.borders.top, &s.borders.bottom,
                                        &s.borders.diagonal})
                bk += QString::number(int(b->style)) + colorKey(b->color) + u'|';
            bk += QString(QChar(u'0' + s.borders.diagonalUp)) + QString(QChar(u'0' + s.borders.diagonalDown));
            if (s.borders == kNoBorders)
                bk = QStringLiteral("empty");
            auto bi = borderIds.constFind(bk);
            if (bi == borderIds.constEnd()) {
                bi = borderIds.insert(bk, int(borders.size()));
                borders.push_back(&s.borders);
            }
            // A negative result means that the format code isn't built in. Such codes get ids from
            // 164 upwards, where the file format's custom range begins: the first becomes 164, the
            // second 165, and a code met again keeps its id.
            int fmt = builtinFormatId(s.numberFormat);
            if (fmt < 0) {
                auto it = formatIds.constFind(s.numberFormat);
                if (it == formatIds.constEnd()) {
                    it = formatIds.insert(s.numberFormat, 164 + int(customFormats.size()));
                    customFormats.insert(it.value(), s.numberFormat);
                }
                fmt = it.value();
            }
            // One entry per style without merging, so a style's number in the workbook is also its
            // number in the file and sheetXml can write it as it is.
            xfs.push_back({fi.value(), li.value(), bi.value(), fmt});
        }

        XmlWriter w;
        w.start("styleSheet");
        w.attr("xmlns", kMainNs);
        if (!customFormats.isEmpty()) {
            w.start("numFmts");
            w.attrInt("count", customFormats.size());
            for (auto it = customFormats.constBegin(); it != customFormats.constEnd(); ++it) {
                w.start("numFmt");
                w.attrInt("numFmtId", it.key());
                w.attr("formatCode", it.value());
                w.end();
            }
            w.end();
        }
        w.start("fonts");
        w.attrInt("count", qint64(fonts.size()));
        for (const Font* f : fonts) {
            w.start("font");
            if (f->bold) {
                w.start("b");
                w.end();
            }
            if (f->italic) {
                w.start("i");
                w.end();
            }
            if (f->strike) {
                w.start("strike");
                w.end();
            }
            // The model knows underlining as yes or no, so a double underline read from a file is
            // written back as a plain one.
            if (f->underline) {
                w.start("u");
                w.end();
            }
            w.start("sz");
            w.attr("val", f->size);
            w.end();
            writeColor(w, "color", f->color);
            w.start("name");
            w.attr("val", f->name);
            w.end();
            w.start("charset");
            w.attr("val", "204"); // Cyrillic
            w.end();
            w.end();
        }
        w.end();
        w.start("fills");
        w.attrInt("count", qint64(fills.size()));
        for (const Fill* f : fills) {
            w.start("fill");
            w.start("patternFill");
            // An empty pattern is written out as "none", the same meaning the key above gives it.
            w.attr("patternType", f->pattern.isEmpty() ? QStringLiteral("none") : f->pattern);
            writeColor(w, "fgColor", f->fg);
            writeColor(w, "bgColor", f->bg);
            w.end();
            w.end();
        }
        w.end();
        w.start("borders");
        w.attrInt("count", qint64(borders.size()));
        for (const Borders* b : borders) {
            w.start("border");
            if (b->diagonalUp)
                w.attr("diagonalUp", "1");
            if (b->diagonalDown)
                w.attr("diagonalDown", "1");
            // The element for a side is written even when there is no line, just empty. A line
            // without a colour of its own is given the automatic colour.
            const auto line = [&](const char* name, const BorderLine& l) {
                w.start(name);
                if (l.style != LineStyle::None) {
                    w.attr("style", kLineNames[int(l.style)]);
                    if (l.color.isSet())
                        writeColor(w, "color", l.color);
                    else {
                        w.start("color");
                        w.attr("auto", "1");
                        w.end();
                    }
                }
                w.end();
            };
            line("left", b->left);
            line("right", b->right);
            line("top", b->top);
            line("bottom", b->bottom);
            line("diagonal", b->diagonal);
            w.end();
        }
        w.end();
        // The single base format, to which the xfId of each cell format and the "Normal" cell
        // style below refer.
        w.start("cellStyleXfs");
        w.attr("count", "1");
        w.start("xf");
        w.attr("numFmtId", "0");
        w.attr("fontId", "0");
        w.attr("fillId", "0");
        w.attr("borderId", "0");
        w.end();
        w.end();
        w.start("cellXfs");
        w.attrInt("count", qint64(xfs.size()));
        for (size_t i = 0; i < xfs.size(); ++i) {
            const Style& s = book_.styleAt(int(i));
            const Xf& x = xfs[i];
            w.start("xf");
            w.attrInt("numFmtId", x.fmt);
            w.attrInt("fontId", x.font);
            w.attrInt("fillId", x.fill);
            w.attrInt("borderId", x.border);
            w.attr("xfId", "0");
            // The apply flags tell spreadsheet programs that the entry differs from the base
            // format. Id 0 is the base in each of the lists, so other ids set the flag.
            if (x.fmt != 0)
                w.attr("applyNumberFormat", "1");
            if (x.font != 0)
                w.attr("applyFont", "1");
            if (x.fill != 0)
                w.attr("applyFill", "1");
            if (x.border != 0)
                w.attr("applyBorder", "1");
            // The alignment element is written only if something departs from the defaults, the
            // same defaults that readStyles assumes for a missing element. Inside it, likewise,
            // just the departures are listed.
            const bool aligned = s.horizontal != HAlign::General || s.vertical != VAlign::Bottom || s.wrap
                || s.shrinkToFit || s.indent || s.rotation;
            if (aligned) {
                w.attr("applyAlignment", "1");
                w.start("alignment");
                if (s.horizontal != HAlign::General)
                    w.attr("horizontal", kHNames[int(s.horizontal)]);
                if (s.vertical != VAlign::Bottom)
                    w.attr("vertical", kVNames[int(s.vertical)]);
                if (s.wrap)
                    w.attr("wrapText", "1");
                if (s.shrinkToFit)
                    w.attr("shrinkToFit", "1");
                if (s.indent)
                    w.attrInt("indent", s.indent);
                if (s.rotation)
                    w.attrInt("textRotation", s.rotation);
                w.end();
            }
            w.end();
        }
        w.end();
        w.start("cellStyles");
        w.attr("count", "1");
        w.start("cellStyle");
        w.attr("name", "Normal");
        w.attr("xfId", "0");
        w.attr("builtinId", "0");
        w.end();
        w.end();
        w.end();
        return w.finish();
    }

    // Writes one sheet. The order of the blocks is prescribed by the file format: properties,
    // dimension, views, default row format, columns, rows, merges, page set-up; spreadsheet
    // programs may report a damaged file if it is changed. As a side effect the plain texts are
    // entered into the shared string table.
    QByteArray sheetXml(const Worksheet& s, bool active)
    {
        XmlWriter w;
        w.start("worksheet");
        w.attr("xmlns", kMainNs);
        w.attr("xmlns:r", kRelNs);
        if (!s.sheetPrXml.isEmpty())
            w.raw(s.sheetPrXml);
        const int lastRow = s.lastRow();
        const int lastCol = s.lastColumn();
        w.start("dimension");
        // The area runs from A1 to the last row and column: 12 rows and 4 columns give A1:D12.
        // When there are rows but no used column, the column is raised to 1 so that the address
        // stays valid; an empty sheet states A1.
        w.attr("ref", lastRow > 0 ? RangeRect(1, 1, lastRow, std::max(1, lastCol)).address() : QStringLiteral("A1"));
        w.end();
        w.start("sheetViews");
        w.start("sheetView");
        if (active)
            w.attr("tabSelected", "1");
        w.attr("workbookViewId", "0");
        QString pane;
        if (s.frozenRow_ > 1 || s.frozenCol_ > 1) {
            // Names the pane that scrolls: below the frozen rows, right of the frozen columns, or
            // both. With frozenRow_ 3 and frozenCol_ 1 it is bottomLeft, ySplit is 2 and the top
            // left cell is A3. The selection below has to name the same pane.
            pane = s.frozenRow_ > 1 && s.frozenCol_ > 1 ? QStringLiteral("bottomRight")
                : s.frozenRow_ > 1                       ? QStringLiteral("bottomLeft")
                                                         : QStringLiteral("topRight");
            w.start("pane");
            if (s.frozenCol_ > 1)
                w.attrInt("xSplit", s.frozenCol_ - 1);
            if (s.frozenRow_ > 1)
                w.attrInt("ySplit", s.frozenRow_ - 1);
            w.attr("topLeftCell", cellName(s.frozenRow_, s.frozenCol_));
            w.attr("activePane", pane);
            w.attr("state", "frozen");
            w.end();
        }
        w.start("selection");
        if (!pane.isEmpty())
            w.attr("pane", pane);
        w.attr("activeCell", cellName(s.selection_.row1, s.selection_.col1));
        w.attr("sqref", s.selection_.address());
        w.end();
        w.end();
        w.end();
        w.start("sheetFormatPr");
        w.attr("defaultRowHeight", "15");
        w.end();
        // Columns, runs of equal settings in one entry.
        if (!s.cols_.empty()) {
            w.start("cols");
            // Merges neighbours into one entry while the column numbers follow without a gap and
            // width, hidden flag and style agree. Columns 2, 3 and 4 of equal settings become min
            // 2, max 4; if column 3 had no record, 2 and 4 would be written separately. Jumping to
            // end starts the next run.
            for (auto it = s.cols_.begin(); it != s.cols_.end();) {
                auto end = std::next(it);
                int last = it->first;
                while (end != s.cols_.end() && end->first == last + 1 && end->second.width == it->second.width
                       && end->second.hidden == it->second.hidden && end->second.style == it->second.style) {
                    last = end->first;
                    ++end;
                }
                w.start("col");
                w.attrInt("min", it->first);
                w.attrInt("max", last);
                // A negative width means "not set". The default is then written without
                // customWidth, since spreadsheet programs expect a width in the entry.
                w.attr("width", it->second.width >= 0 ? it->second.width : Worksheet::kDefaultColumnWidth);
                if (it->second.width >= 0)
                    w.attr("customWidth", "1");
                if (it->second.hidden)
                    w.attr("hidden", "1");
                if (it->second.style > 0)
                    w.attrInt("style", it->second.style);
                w.end();
                it = end;
            }
            w.end();
        }
        w.start("sheetData");
        for (const auto& [row, rd] : s.rows_) {
            // A row record that holds no cells and no settings carries no information and is left
            // out.
            if (rd.cells.empty() && rd.height < 0 && !rd.hidden && rd.style < 0)
                continue;
            w.start("row");
            w.attrInt("r", row);
            // Style 0 counts as set here, unlike for cells, because a row marks "no style" with a
            // negative number.
            if (rd.style >= 0) {
                w.attrInt("s", rd.style);
                w.attr("customFormat", "1");
            }
            if (rd.height >= 0) {
                w.attr("ht", rd.height);
                w.attr("customHeight", "1");
            }
            if (rd.hidden)
                w.attr("hidden", "1");
            for (const auto& [col, cell] : rd.cells) {
                // For a formula the sheet is asked for the value, for a plain cell the stored
                // value is taken directly. The result is written next to the formula, for programs
                // that read without calculating.
                const CellValue v = cell.formula.isEmpty() ? cell.value : s.value(row, col);
                // A blank cell is kept if it has a style, since borders and fills of empty cells
                // would otherwise vanish.
                if (v.isEmpty() && cell.formula.isEmpty() && cell.style == 0)
                    continue;
                w.start("c");
                w.attr("r", cellName(row, col));
                if (cell.style != 0)
                    w.attrInt("s", cell.style);
                if (!cell.formula.isEmpty()) {
                    // The type attribute describes the formula's result and is left out for
                    // numbers, the file's default. It has to be set before the child elements are
                    // started.
                    if (v.kind == CellValue::Text)
                        w.attr("t", "str");
                    else if (v.kind == CellValue::Boolean)
                        w.attr("t", "b");
                    else if (v.kind == CellValue::Error)
                        w.attr("t", "e");
                    // Formulas are written in full in each cell; a group that was shared in the
                    // file read has been expanded by readRow.
                    w.element("f", cell.formula);
                    if (v.kind == CellValue::Text || v.kind == CellValue::Error)
                        w.start("v"), w.text(v.text, true), w.end();
                    else if (!v.isEmpty())
                        w.element("v", QString::number(v.number, 'g', 17));
                } else {
                    switch (v.kind) {
                    case CellValue::Text:
                        // Plain text goes through the shared table, and the cell holds just its
                        // index. Results of formulas are written in place above, with type str.
                        w.attr("t", "s");
                        w.element("v", QString::number(stringIndex(v.text)));
                        break;
                    case CellValue::Number:
                        // Seventeen significant digits are enough to read back exactly the same
                        // double; 0.1 is written as 0.10000000000000001. Fewer digits could change
                        // a value by saving it.
                        w.element("v", QString::number(v.number, 'g', 17));
                        break;
                    case CellValue::Boolean:
                        w.attr("t", "b");
                        w.element("v", v.number != 0 ? QStringLiteral("1") : QStringLiteral("0"));
                        break;
                    case CellValue::Error:
                        w.attr("t", "e");
                        w.element("v", v.text);
                        break;
                    // Reached by cells that have a style but no content; the element keeps its
                    // address and style number.
                    case CellValue::Empty:
                        break;
                    }
                }
                w.end();
            }
            w.end();
        }
        w.end();
        // The list is left out when there are no merges, as the format doesn't allow an empty one.
        if (!s.merges_.empty()) {
            w.start("mergeCells");
            w.attrInt("count", qint64(s.merges_.size()));
            for (const RangeRect& m : s.merges_) {
                w.start("mergeCell");
                w.attr("ref", m.address());
                w.end();
            }
            w.end();
        }
        if (!s.pageXml.isEmpty())
            w.raw(s.pageXml);
        else {
            // Margins in inches, for a sheet that brought no page set-up of its own. Kept set-up
            // replaces this block entirely, so that pageMargins can't appear twice.
            w.start("pageMargins");
            w.attr("left", "0.7");
            w.attr("right", "0.7");
            w.attr("top", "0.75");
            w.attr("bottom", "0.75");
            w.attr("header", "0.3");
            w.attr("footer", "0.3");
            w.end();
        }
        w.end();
        return w.finish();
    }

    // Writes the texts in the order of their indices; the sheets already refer to these positions,
    // so the list must not be sorted or filtered.
    QByteArray sharedStringsXml()
    {
        XmlWriter w;
        w.start("sst");
        w.attr("xmlns", kMainNs);
        w.attrInt("count", strings_.size());
        w.attrInt("uniqueCount", strings_.size());
        for (const QString& s : strings_) {
            w.start("si");
            w.start("t");
            // Without the attribute a reader may drop white space at the ends of the text or alter
            // line breaks. The test for an empty string comes first because front and back may not
            // be called on one.
            if (!s.isEmpty() && (s.front().isSpace() || s.back().isSpace() || s.contains(u'\n')))
                w.attr("xml:space", "preserve");
            w.text(s, true);
            w.end();
            w.end();
        }
        w.end();
        return w.finish();
    }

    Workbook& book_;
    // The list gives the order and the hash below the quick way back from text to position.
    // stringIndex adds to both together, and each position in the hash must match the list.
    QStringList strings_;
    QHash<QString, int> stringIndex_;
};

void writeXlsx(Workbook& book, const QString& path)
{
    XlsxWriter(book).save(path);
}

void writeXlsx(Workbook& book, const os::FolderHandle& folder, const QString& name)
{
    XlsxWriter(book).save(folder, name);
}

} // namespace zared::xlsx
