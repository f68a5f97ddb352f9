#pragma once

#include "CellRef.h"
#include "Style.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zared::os {
class FolderHandle;
}

namespace zared::xlsx {

class Workbook;
class Worksheet;

// The value a cell holds or a formula gives.
struct CellValue {
    enum Kind { Empty, Number, Text, Boolean, Error };
    Kind kind = Empty;
    double number = 0;
    QString text; // the text, or the error ("#DIV/0!")

    static CellValue ofNumber(double v) { return {Number, v, {}}; }
    static CellValue ofText(const QString& t) { return {Text, 0, t}; }
    static CellValue ofBool(bool b) { return {Boolean, b ? 1.0 : 0.0, {}}; }
    static CellValue ofError(const QString& e) { return {Error, 0, e}; }
    bool isEmpty() const { return kind == Empty; }
    bool operator==(const CellValue&) const = default;
};

// Serial day number of the spreadsheet calendar (1900 system) and back.
double dateToSerial(const QDate& date);
double dateTimeToSerial(const QDateTime& dt);
QDateTime serialToDateTime(double serial);

// The shortest general text of a number, as a value converted to text: "1234.5", "0.1", "1E+20".
QString generalNumberText(double v);

class Range;

// One sheet of a workbook: cells, formats, merges, row and column dimensions, structure changes.
// Rows and columns count from 1.
class Worksheet {
public:
    Worksheet(Workbook* book, const QString& name);
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    Workbook& workbook() const { return *book_; }
    QString name() const { return name_; }
    int index() const; // 1-based position in the workbook

    // Values.
    void setNumber(int row, int col, double v);
    void setText(int row, int col, const QString& text);
    void setBool(int row, int col, bool v);
    // A date is a serial number; a cell of general format gets the format "dd.mm.yyyy".
    void setDate(int row, int col, const QDate& date);
    void setDateTime(int row, int col, const QDateTime& dt);
    void setValue(int row, int col, const CellValue& v);
    // A text assigned as the old automation code assigned it to a cell's value: the spreadsheet
    // turned it into what it looks like. A number ("12.5", "-3", "1E+3"; "." as the decimal
    // separator, blanks around allowed) becomes a number, a date "dd.mm.yyyy" a date, "=..." a
    // formula; a leading apostrophe or the text format "@" keeps it text. Digit strings of more
    // than 15 digits stay text, as a number could not hold them.
    void enter(int row, int col, const QString& text);
    // A field value as the old code assigned one: null empty, numbers numbers, dates dates,
    // booleans booleans, texts entered (enter()).
    void setVariant(int row, int col, const QVariant& value);
    // A formula in A1 notation, with or without the leading "=".
    void setFormula(int row, int col, const QString& formula);
    void setFormulaR1C1(int row, int col, const QString& formula);
    // Clears value and formula; the format stays.
    void clearContents(int row, int col);

    bool hasFormula(int row, int col) const;
    QString formula(int row, int col) const; // "=SUM(A1:A3)", empty without a formula
    QString formulaR1C1(int row, int col) const;
    CellValue value(int row, int col) const;  // a formula's result is evaluated
    // The value converted to text: numbers in the shortest general form, dates as serials.
    QString valueText(int row, int col) const;
    // The text the cell shows under its number format ("1 234.50", "05.03.2024").
    QString text(int row, int col) const;
    // The value as a number; empty is 0, text that is no number throws Error.
    double number(int row, int col) const;
    bool isEmpty(int row, int col) const { return value(row, col).isEmpty(); }

    // Formats.
    const Style& style(int row, int col) const;
    int styleId(int row, int col) const;
    void setStyle(int row, int col, const Style& style);
    void setStyleId(int row, int col, int id);
    // Applies a change to the style of every cell of the rectangle.
    void modifyStyle(const RangeRect& r, const std::function<void(Style&)>& change);

    // Merges.
    void merge(const RangeRect& r);
    void unmerge(const RangeRect& r); // removes every merge that touches r
    const std::vector<RangeRect>& merges() const { return merges_; }
    // The merge that contains the cell, or the single cell.
    RangeRect mergeArea(int row, int col) const;

    // Rows and columns. A height below 0 is the default height; widths are in characters.
    void setRowHeight(int row, double points);
    double rowHeight(int row) const;
    void setRowHidden(int row, bool hidden);
    bool rowHidden(int row) const;
    void setColumnWidth(int col, double width);
    double columnWidth(int col) const;
    void setColumnHidden(int col, bool hidden);
    bool columnHidden(int col) const;
    // Approximate autofit from the longest shown text in the column.
    void autoFitColumns(int col1, int col2);
    static constexpr double kDefaultColumnWidth = 8.43;
    static constexpr int kMaxEvaluationDepth = 1000;

    // Frozen panes: rows above `row` and columns left of `col` stay in place; (1,1) is none.
    void freezePanes(int row, int col);
    int frozenRow() const { return frozenRow_; }
    int frozenCol() const { return frozenCol_; }

    // The selection (Range.Select); A1 in a new sheet.
    void select(const RangeRect& r) { selection_ = r; }
    RangeRect selection() const { return selection_; }

    // Structure. Insertions take the formats of the row above (column to the left).
    void insertRows(int row, int count = 1);
    void deleteRows(int row, int count = 1);
    void insertColumns(int col, int count = 1);
    void deleteColumns(int col, int count = 1);
    // Deletes the cells of r; the cells below in the same columns move up.
    void deleteShiftUp(const RangeRect& r);
    // Copies values, formulas (relative references moved), formats, merges and custom row
    // heights of src to `dest` with its upper left cell at (row, col). dest may be this sheet,
    // also overlapping, or a sheet of another workbook.
    void copyRange(const RangeRect& src, Worksheet& dest, int row, int col) const;
    // Fills dest from the source cells along the rows or columns (formulas move relatively).
    void autoFill(const RangeRect& source, const RangeRect& dest);

    // The used area; (0,0) when the sheet is empty.
    int lastRow() const;
    int lastColumn() const;

    // Automation-style access.
    Range cells(int row, int col);
    Range range(const QString& address);
    Range range(const QString& cell1, const QString& cell2);
    Range range(int row1, int col1, int row2, int col2);

    // Page set-up of a template, kept as written so that saving keeps it.
    QByteArray pageXml;
    QByteArray sheetPrXml;
    // Rows printed again at the top of every page (the table's header); 0 when none. They move
    // with inserted and deleted rows.
    int printTitleFirst = 0;
    int printTitleLast = 0;
    // Columns printed again at the left of every page (the rows' names); 0 when none. They move
    // with inserted and deleted columns.
    int printTitleColFirst = 0;
    int printTitleColLast = 0;

    // The page set-up as a spreadsheet program reads it from the kept XML.
    struct PageSetup {
        QString orientation; // "portrait", "landscape" or empty (the program's default)
        int paperSize = 0;   // 9 = A4; 0 when not given
        bool fitToPage = false;
        int fitToWidth = 1;  // pages wide when fitting (0 = as many as needed)
        int fitToHeight = 1; // pages tall when fitting (0 = as many as needed)
    };
    PageSetup pageSetup() const;
    // Writes the page set-up into the kept XML: paper, orientation (empty leaves the program's
    // default) and fitting; the template's margins, header and footer and any other attribute
    // of its page set-up stay.
    void setPageSetup(const PageSetup& setup);
    // The rows and columns printed again on every page; 0, 0 for none of either.
    void setPrintTitles(int firstRow, int lastRow, int firstColumn, int lastColumn);

    struct Cell {
        CellValue value;
        QString formula; // A1, without "="
        int style = 0;
        mutable CellValue cached;
        mutable quint64 cachedAt = 0;
        mutable bool evaluating = false;
    };
    struct RowData {
        std::map<int, Cell> cells;
        double height = -1;
        bool hidden = false;
        int style = -1; // row format, -1 none
    };
    struct ColumnData {
        double width = -1;
        bool hidden = false;
        int style = -1;
    };
    const std::map<int, RowData>& rows() const { return rows_; }
    const std::map<int, ColumnData>& columns() const { return cols_; }
    const Cell* findCell(int row, int col) const;

private:
    friend class Workbook;
    friend class XlsxReader;
    friend class XlsxWriter;
    friend class Evaluator;

    Cell& cellAt(int row, int col);
    void touch();
    void check(int row, int col) const;
    void rename(const QString& name) { name_ = name; }
    // Changes references of every formula of the workbook that point at this sheet.
    void adjustReferences(const std::function<bool(CellAddress& first, CellAddress* last)>& fn);
    void shiftRows(int from, int delta);

    Workbook* book_;
    QString name_;
    std::map<int, RowData> rows_;
    std::map<int, ColumnData> cols_;
    std::vector<RangeRect> merges_;
    int frozenRow_ = 1;
    int frozenCol_ = 1;
    RangeRect selection_;
};

// A workbook: sheets, shared style table, document author. Loaded from and saved to .xlsx;
// legacy .xls files are read (values only).
class Workbook {
public:
    // A new workbook with one empty sheet "Лист1".
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Opens a workbook file (.xlsx, or .xls read through FreeXL); throws Error.
    static std::unique_ptr<Workbook> open(const QString& path);
    // A new, unsaved workbook made from a template file (the template is never written).
    static std::unique_ptr<Workbook> fromTemplate(const QString& path);

    // Saves as .xlsx, formulas with their values calculated; throws Error. Written under a working
    // name in the folder of `path` and renamed over the file's name at the folder's descriptor: a
    // link there is replaced, never written through.
    void saveAs(const QString& path);
    // The same as the file `name` of `folder`, held by its handle.
    void saveAs(const os::FolderHandle& folder, const QString& name);
    QString fileName() const { return fileName_; }

    QString author() const { return author_; }
    void setAuthor(const QString& author) { author_ = author; }

    int sheetCount() const { return int(sheets_.size()); }
    Worksheet& sheet(int index); // 1-based; throws Error
    Worksheet& sheet(const QString& name); // case-insensitive; throws Error
    Worksheet* findSheet(const QString& name);
    int sheetIndex(const QString& name) const; // 0 when missing
    Worksheet& addSheet(const QString& name = QString(), int before = 0); // before 0: at the end
    // Copies sheet `index` to just before or after sheet `target` (both 1-based); the copy is
    // named "<name> (2)" and the like. Returns the copy.
    Worksheet& copySheet(int index, int target, bool after);
    void renameSheet(int index, const QString& name); // name cleaned; duplicates throw
    void deleteSheet(int index);
    void moveSheet(int index, int newIndex);

    Worksheet& activeSheet();
    void activate(int index);
    int activeIndex() const { return active_; }

    // A name the file format accepts: the characters : \ / ? * [ ] removed, at most 31 kept.
    static QString cleanSheetName(const QString& name);

    // Style table.
    int styleId(const Style& style);
    const Style& styleAt(int id) const { return styles_.at(size_t(id)); }
    int styleCount() const { return int(styles_.size()); }

    // Evaluates every formula again (values are also evaluated on demand when read).
    void recalculate();

    QByteArray themeXml; // kept from a template

private:
    friend class Worksheet;
    friend class XlsxReader;
    friend class XlsxWriter;
    friend class Evaluator;
    quint64 generation() const { return generation_; }
    void touch() { ++generation_; }
    QString uniqueSheetName(const QString& base) const;

    std::vector<std::unique_ptr<Worksheet>> sheets_;
    std::vector<Style> styles_;
    QHash<QString, int> styleIndex_;
    int active_ = 1;
    QString fileName_;
    QString author_;
    quint64 generation_ = 1;
};

// A rectangle of one sheet with the operations the old automation code used on Excel ranges.
class Range {
public:
    Range(Worksheet& sheet, const RangeRect& rect)
        : sheet_(&sheet)
        , rect_(rect)
    {
    }
    Worksheet& sheet() const { return *sheet_; }
    RangeRect rect() const { return rect_; }
    int row() const { return rect_.row1; }
    int column() const { return rect_.col1; }
    QString address() const { return rect_.address(); }

    // Values go into every cell of the range. A text is entered (Worksheet::enter); setText
    // keeps it exactly as given.
    Range& setValue(double v);
    Range& setValue(const QString& text);
    Range& setText(const QString& text);
    Range& setVariant(const QVariant& value);
    Range& setValue(const QDate& date);
    Range& setFormula(const QString& a1);
    Range& setFormulaR1C1(const QString& r1c1);
    Range& clearContents();
    CellValue value() const { return sheet_->value(rect_.row1, rect_.col1); }
    QString text() const { return sheet_->text(rect_.row1, rect_.col1); }

    Range& setFontName(const QString& name);
    Range& setFontSize(double size);
    Range& setBold(bool on);
    Range& setItalic(bool on);
    Range& setUnderline(bool on);
    Range& setStrikethrough(bool on);
    Range& setFontColor(const Color& c);
    // An edge or inside line by the automation constants (xl::EdgeLeft .. xl::InsideHorizontal).
    // Inside lines of a range without inner lines throw Error, as the spreadsheet program does.
    Range& setBorder(int xlEdge, int xlLineStyle, int xlWeight = xl::Thin);
    Range& setNumberFormat(const QString& format);
    Range& setHorizontalAlignment(HAlign a);
    Range& setVerticalAlignment(VAlign a);
    Range& setWrapText(bool on);
    Range& setFill(const Color& c);
    Range& merge();
    Range& unmerge();
    Range& setRowHeight(double points);
    Range& setColumnWidth(double width);
    Range& setRowsHidden(bool hidden);
    Range& setColumnsHidden(bool hidden);
    Range& autoFitColumns();
    Range& select();

    void insertEntireRows(); // inserts as many rows as the range has, before its first row
    void deleteEntireRows();
    void insertEntireColumns();
    void deleteEntireColumns();
    void deleteShiftUp();
    // Copies to the place whose upper left cell is dest's.
    void copyTo(const Range& dest) const;
    // The range is the source; dest includes it and extends it along a row or column.
    void autoFill(const Range& dest) const;

private:
    Worksheet* sheet_;
    RangeRect rect_;
};

} // namespace zared::xlsx
