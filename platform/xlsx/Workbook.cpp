/*
 * Holds the cell model of a workbook: sparse rows and columns of cells, shared styles, structural
 * edits, and the Range wrapper that applies one operation to a rectangle. Content enters through
 * setValue or setFormula; value() evaluates formulas on demand and caches results for the book's
 * current generation, which is why changes to cells end in touch(). Cells store style ids, and
 * Workbook::styleId keeps one entry for each distinct style. Inserting and deleting moves cells,
 * merges, print titles and formula references together. Saving recalculates first and then writes.
 */
#include "platform/os/FolderHandle.h"
#include "Workbook.h"

#include "Evaluator.h"
#include "NumberFormat.h"

#include "platform/os/SafeFile.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace zared::xlsx {

// Implemented in XlsxReader.cpp and XlsReader.cpp.
void readXlsx(Workbook& book, const QString& path);
void readXls(Workbook& book, const QString& path);
void writeXlsx(Workbook& book, const QString& path);
void writeXlsx(Workbook& book, const os::FolderHandle& folder, const QString& name);

namespace {

// Day zero of the serial numbers. From 1 March 1900 on the serials agree with the spreadsheet's:
// that day is 61, and 1 January 2024 is 45292.
const QDate kEpoch(1899, 12, 30);

// The nodes are taken out first and put back afterwards, so a moved key cannot collide with one
// still waiting to move. insert() does not replace an existing key, so for a negative delta the
// caller must have emptied the gap with eraseKeys.
template <class Map>
void shiftKeys(Map& m, int from, int delta, int limit)
{
    // Moves every key >= from by delta; keys pushed past the limit are dropped.
    std::vector<typename Map::node_type> moved;
    for (auto it = m.lower_bound(from); it != m.end();)
        moved.push_back(m.extract(it++));
    for (auto& node : moved) {
        node.key() += delta;
        if (node.key() >= 1 && node.key() <= limit)
            m.insert(std::move(node));
    }
}

// Both ends are included, and keys in the interval that do not exist do no harm.
template <class Map>
void eraseKeys(Map& m, int first, int last)
{
    m.erase(m.lower_bound(first), m.upper_bound(last));
}

// Position of an interval end after deleting [first, first + count - 1].
int mapStart(int a, int first, int count)
{
    // A start inside the deleted part moves to the first position after it, which now has the
    // number `first`. Deleting 3..4 turns a start of 4 into 3 and a start of 7 into 5.
    const int last = first + count - 1;
    return a < first ? a : (a > last ? a - count : first);
}
// Counterpart of mapStart: an end inside the deleted part falls back to the position before it.
// Deleting 3..4 turns the interval 3..4 into start 3 and end 2; an end below its start is how
// callers see that nothing is left.
int mapEnd(int b, int first, int count)
{
    const int last = first + count - 1;
    return b < first ? b : (b > last ? b - count : first - 1);
}

QString colorKey(const Color& c)
{
    return c.rgb + u'/' + QString::number(c.theme) + u'/' + QString::number(c.indexed) + u'/'
        + QString::number(c.tint);
}

// Two styles with the same key share one id, so a field added to Style must be added here too, or
// cells that differ only in that field would take each other's format. The bars keep neighbouring
// parts from running together.
QString styleKey(const Style& s)
{
    QString k;
    k.reserve(160);
    const Font& f = s.font;
    k += f.name + u'|' + QString::number(f.size) + u'|' + QString(QChar(u'0' + f.bold)) + QString(QChar(u'0' + f.italic))
        + QString(QChar(u'0' + f.underline)) + QString(QChar(u'0' + f.strike)) + colorKey(f.color);
    for (const BorderLine* b : {&s.borders.left, &s.borders.right, &s.borders.top, &s.borders.bottom,
                                &s.borders.diagonal})
        k += u'|' + QString::number(int(b->style)) + colorKey(b->color);
    k += QString(QChar(u'0' + s.borders.diagonalUp)) + QString(QChar(u'0' + s.borders.diagonalDown));
    k += u'|' + s.fill.pattern + colorKey(s.fill.fg) + colorKey(s.fill.bg);
    k += u'|' + s.numberFormat + u'|' + QString::number(int(s.horizontal)) + QString::number(int(s.vertical))
        + QString(QChar(u'0' + s.wrap)) + QString(QChar(u'0' + s.shrinkToFit)) + QString::number(s.indent) + u'/'
        + QString::number(s.rotation);
    return k;
}

// Read before anything else opens the file: what is no regular file (a named pipe under a
// workbook's name in a hospital's folder) is refused at once instead of holding the program.
QByteArray fileSignature(const QString& path)
{
    const int fd = os::openFileNeverWaiting(path, O_RDONLY);
    if (fd < 0 && errno == EINVAL)
        throw Error(QStringLiteral("Файл \"%1\" не является книгой Excel").arg(path));
    QFile f;
    // With AutoCloseHandle the QFile owns the descriptor once open() has succeeded; when it fails
    // the descriptor is still ours and has to be closed here.
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw Error(QStringLiteral("Не удается открыть файл \"%1\"").arg(path));
    }
    return f.read(8);
}

} // namespace

double dateToSerial(const QDate& date)
{
    return double(kEpoch.daysTo(date));
}

double dateTimeToSerial(const QDateTime& dt)
{
    const QTime t = dt.time();
    // The time is the fraction of a day, counted in milliseconds: 18:00 adds 0.75.
    return dateToSerial(dt.date()) + (t.msecsSinceStartOfDay() / 86400000.0);
}

// Inverse of dateTimeToSerial, to the millisecond. floor() keeps the time part from going negative
// for serials below zero. Rounding can reach a full day, which QTime cannot hold, so a fraction of
// 0.9999999999 becomes midnight of the next day.
QDateTime serialToDateTime(double serial)
{
    const double days = std::floor(serial);
    qint64 ms = qint64(std::llround((serial - days) * 86400000.0));
    QDate d = kEpoch.addDays(qint64(days));
    if (ms >= 86400000) {
        d = d.addDays(1);
        ms = 0;
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// The line style decides first; the weight matters for dashes and for styles not named in the
// first switch, continuous among them. A dash with medium weight gives MediumDashed, and a
// continuous line with an unknown weight falls back to Thin.
LineStyle lineStyleFor(int xlLineStyle, int xlWeight)
{
    switch (xlLineStyle) {
    case xl::LineStyleNone:
        return LineStyle::None;
    case xl::Double:
        return LineStyle::Double;
    case xl::Dash:
        return xlWeight == xl::Medium ? LineStyle::MediumDashed : LineStyle::Dashed;
    case xl::Dot:
        return LineStyle::Dotted;
    default:
        break;
    }
    switch (xlWeight) {
    case xl::Hairline:
        return LineStyle::Hair;
    case xl::Medium:
        return LineStyle::Medium;
    case xl::Thick:
        return LineStyle::Thick;
    default:
        return LineStyle::Thin;
    }
}

HAlign horizontalFor(int a)
{
    switch (a) {
    case xl::Center:
        return HAlign::Center;
    case xl::Left:
        return HAlign::Left;
    case xl::Right:
        return HAlign::Right;
    default:
        return HAlign::General;
    }
}

VAlign verticalFor(int a)
{
    switch (a) {
    case xl::Center:
        return VAlign::Center;
    case xl::Top:
        return VAlign::Top;
    default:
        return VAlign::Bottom;
    }
}

// ---------------------------------------------------------------- Worksheet

Worksheet::Worksheet(Workbook* book, const QString& name)
    : book_(book)
    , name_(name)
{
}

// One-based position, found by searching because sheets can be inserted, moved and deleted. 0
// means the sheet is not in the book's list, as while copySheet is still filling a new one.
int Worksheet::index() const
{
    for (size_t i = 0; i < book_->sheets_.size(); ++i)
        if (book_->sheets_[i].get() == this)
            return int(i) + 1;
    return 0;
}

// value() accepts a cached result only while the book's generation is the one it was stored under,
// so a method that changes a value or a formula must end here.
void Worksheet::touch()
{
    book_->touch();
}

void Worksheet::check(int row, int col) const
{
    if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols)
        throw Error(QStringLiteral("Неверный адрес ячейки: строка %1, столбец %2").arg(row).arg(col));
}

// Lookup that never creates anything. Reading through it keeps the used area, as lastRow() and
// lastColumn() report it, from growing.
const Worksheet::Cell* Worksheet::findCell(int row, int col) const
{
    const auto r = rows_.find(row);
    if (r == rows_.end())
        return nullptr;
    const auto c = r->second.cells.find(col);
    return c == r->second.cells.end() ? nullptr : &c->second;
}

// Finds or creates a cell for writing, and throws for an address outside the sheet. The row's
// format goes before the column's, in the same order as styleId(), so creating a cell does not
// change how its place looks.
Worksheet::Cell& Worksheet::cellAt(int row, int col)
{
    check(row, col);
    RowData& rd = rows_[row];
    auto it = rd.cells.find(col);
    if (it != rd.cells.end())
        return it->second;
    Cell& c = rd.cells[col];
    // A new cell takes the format of its row or column.
    if (rd.style >= 0) {
        c.style = rd.style;
    } else {
        const auto col_ = cols_.find(col);
        if (col_ != cols_.end() && col_->second.style >= 0)
            c.style = col_->second.style;
    }
    return c;
}

void Worksheet::setNumber(int row, int col, double v)
{
    setValue(row, col, CellValue::ofNumber(v));
}

// Stores the text as it stands, without the interpretation enter() applies, so "007" stays text.
// An empty string makes the cell empty rather than a text of length zero.
void Worksheet::setText(int row, int col, const QString& text)
{
    setValue(row, col, text.isEmpty() ? CellValue() : CellValue::ofText(text));
}

void Worksheet::setBool(int row, int col, bool v)
{
    setValue(row, col, CellValue::ofBool(v));
}

void Worksheet::setDate(int row, int col, const QDate& date)
{
    setValue(row, col, CellValue::ofNumber(dateToSerial(date)));
    // The value goes in first, so the cell exists and has its inherited format by now. A date
    // format already there is kept; another one would show the serial as a plain number and is
    // replaced.
    if (!isDateFormat(style(row, col).numberFormat))
        modifyStyle(RangeRect(row, col, row, col), [](Style& s) { s.numberFormat = QStringLiteral("dd.mm.yyyy"); });
}

void Worksheet::setDateTime(int row, int col, const QDateTime& dt)
{
    setValue(row, col, CellValue::ofNumber(dateTimeToSerial(dt)));
    if (!isDateFormat(style(row, col).numberFormat))
        modifyStyle(RangeRect(row, col, row, col),
                    [](Style& s) { s.numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss"); });
}

// The formula has to go as well, since value() prefers a formula to the stored value.
void Worksheet::setValue(int row, int col, const CellValue& v)
{
    Cell& c = cellAt(row, col);
    c.value = v;
    c.formula.clear();
    touch();
}

// Interprets text as if it were typed into the cell. The order of the tests matters: an apostrophe
// or the text format wins over everything after it, then come formulas, numbers and dates, and
// what fits none of them is stored as text.
void Worksheet::enter(int row, int col, const QString& text)
{
    if (text.isEmpty()) {
        setValue(row, col, CellValue());
        return;
    }
    if (text.startsWith(u'\'')) {
        setText(row, col, text.mid(1));
        return;
    }
    // In a cell formatted as text nothing is interpreted, so "=A1" and "12" remain text.
    if (style(row, col).numberFormat == u"@") {
        setText(row, col, text);
        return;
    }
    // A lone "=" is no formula and ends up as text.
    if (text.startsWith(u'=') && text.size() > 1) {
        setFormula(row, col, text);
        return;
    }
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d*)(?:\\.(\\d*))?(?:[eE][+-]?\\d+)?\\s*$"));
    // The pattern also fits input without digits, such as "." or "e5", hence the count above zero.
    // More than 15 digits do not fit a double exactly, so a 20-digit account number stays text
    // with its digits intact.
    const auto m = number.match(text);
    if (m.hasMatch() && (m.capturedLength(1) + m.capturedLength(2)) > 0
        && m.capturedLength(1) + m.capturedLength(2) <= 15) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok) {
            setNumber(row, col, v);
            return;
        }
    }
    static const QRegularExpression date(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\\s*$"));
    const auto d = date.match(text);
    if (d.hasMatch()) {
        // A date the calendar does not have, such as 31.02.2024, falls through and is kept as
        // text.
        const QDate value(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
        if (value.isValid()) {
            setDate(row, col, value);
            return;
        }
    }
    setText(row, col, text);
}

// A null or invalid variant empties the cell. Dates, booleans and numbers keep their type; the
// remaining types go through enter() as strings, so a string "12.5" becomes a number and "=A1" a
// formula.
void Worksheet::setVariant(int row, int col, const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        setValue(row, col, CellValue());
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        setDate(row, col, value.toDate());
        return;
    case QMetaType::QDateTime:
        setDateTime(row, col, value.toDateTime());
        return;
    case QMetaType::Bool:
        setBool(row, col, value.toBool());
        return;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        setNumber(row, col, value.toDouble());
        return;
    default:
        enter(row, col, value.toString());
    }
}

// Accepts the formula with or without "=" and stores it without; formula() puts the sign back.
void Worksheet::setFormula(int row, int col, const QString& formula)
{
    QString f = formula.trimmed();
    if (f.startsWith(u'='))
        f.remove(0, 1);
    // Written through the scanner so that the stored text names functions as the file does.
    f = rewriteReferences(f, [](const QString&, CellAddress&, CellAddress*) { return true; });
    Cell& c = cellAt(row, col);
    c.formula = f;
    // The old value must not survive: value() falls back on it when the result is #NAME?, which
    // would show a number belonging to the previous content.
    c.value = CellValue();
    touch();
}

void Worksheet::setFormulaR1C1(int row, int col, const QString& formula)
{
    // Relative parts are resolved against this cell, so only the A1 form is stored and the later
    // rewriting of references has one notation to deal with.
    setFormula(row, col, r1c1ToA1(formula, row, col));
}

void Worksheet::clearContents(int row, int col)
{
    // Looked up first so that clearing a place without a cell creates none. The cell itself and
    // its style remain, and it still counts as used.
    const Cell* c = findCell(row, col);
    if (!c)
        return;
    Cell& m = cellAt(row, col);
    m.value = CellValue();
    m.formula.clear();
    touch();
}

bool Worksheet::hasFormula(int row, int col) const
{
    const Cell* c = findCell(row, col);
    return c && !c->formula.isEmpty();
}

QString Worksheet::formula(int row, int col) const
{
    const Cell* c = findCell(row, col);
    return c && !c->formula.isEmpty() ? u'=' + c->formula : QString();
}

QString Worksheet::formulaR1C1(int row, int col) const
{
    const QString f = formula(row, col);
    return f.isEmpty() ? f : a1ToR1C1(f, row, col);
}

// Returns a stored value directly and evaluates a formula at most once per generation. Evaluation
// can call this method again for other cells; `evaluating` catches circles, and the depth counter,
// shared by the sheets on a thread, limits the recursion.
CellValue Worksheet::value(int row, int col) const
{
    const Cell* c = findCell(row, col);
    if (!c)
        return {};
    if (c->formula.isEmpty())
        return c->value;
    const quint64 gen = book_->generation();
    if (c->cachedAt == gen)
        return c->cached;
    if (c->evaluating)
        return CellValue::ofNumber(0); // a circular reference gives 0, as the spreadsheet shows it
    // Formulas that refer to formulas are evaluated recursively; a chain deeper than this is
    // refused rather than overflowing the stack (saving evaluates in row order, which keeps
    // downward chains shallow).
    static thread_local int depth = 0;
    static thread_local bool tooDeep = false;
    if (depth >= kMaxEvaluationDepth) {
        // The error is not cached here; the flag tells the outermost call that its result was
        // built on a cut-off chain and cannot be used.
        tooDeep = true;
        return CellValue::ofError(QStringLiteral("#NUM!"));
    }
    c->evaluating = true;
    ++depth;
    CellValue v;
    // An exception must undo both marks. Otherwise the cell would count as part of a circle and
    // read as 0 from then on, and the depth would never return to zero.
    try {
        v = Evaluator::evaluate(*this, row, col, c->formula);
    } catch (...) {
        c->evaluating = false;
        --depth;
        throw;
    }
    --depth;
    c->evaluating = false;
    static thread_local bool recalculating = false;
    // Only the outermost call repairs the result. recalculate() starts a new generation, which
    // discards interim results spoilt by the cut-off, and visits this cell too, so its cache can
    // be returned. The `recalculating` flag keeps a chain that is still too deep from starting
    // another full pass inside the first.
    if (depth == 0 && tooDeep) {
        tooDeep = false;
        if (!recalculating) {
            // Evaluating the whole workbook in row order builds the chain from its start.
            recalculating = true;
            try {
                book_->recalculate();
            } catch (...) {
                recalculating = false;
                throw;
            }
            recalculating = false;
            return c->cached;
        }
    }
    // A function this evaluator does not know keeps the value the file was saved with.
    if (v.kind == CellValue::Error && v.text == u"#NAME?" && !c->value.isEmpty())
        v = c->value;
    // Stored under the generation read before evaluation, so a change made meanwhile leaves the
    // entry out of date instead of passing it off as current.
    c->cached = v;
    c->cachedAt = gen;
    return v;
}

QString Worksheet::valueText(int row, int col) const
{
    return valueToText(value(row, col));
}

QString Worksheet::text(int row, int col) const
{
    return formatValue(value(row, col), style(row, col).numberFormat);
}

// An empty cell counts as 0 and a boolean as 0 or 1. Text is accepted when it reads as a number
// with a decimal point; other text and error values throw with the cell and sheet named.
double Worksheet::number(int row, int col) const
{
    const CellValue v = value(row, col);
    switch (v.kind) {
    case CellValue::Empty:
        return 0;
    case CellValue::Number:
    case CellValue::Boolean:
        return v.number;
    case CellValue::Text: {
        bool ok = false;
        const double d = v.text.trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case CellValue::Error:
        break;
    }
    throw Error(QStringLiteral("\"%1\" не является числом (ячейка %2 листа \"%3\")")
                    .arg(v.text, cellName(row, col), name_));
}

// The cell's own style wins, even when it is 0; then the row's, then the column's, then style 0. A
// negative style in a row or column means that none is set.
int Worksheet::styleId(int row, int col) const
{
    if (const Cell* c = findCell(row, col))
        return c->style;
    const auto r = rows_.find(row);
    if (r != rows_.end() && r->second.style >= 0)
        return r->second.style;
    const auto cl = cols_.find(col);
    if (cl != cols_.end() && cl->second.style >= 0)
        return cl->second.style;
    return 0;
}

const Style& Worksheet::style(int row, int col) const
{
    return book_->styleAt(styleId(row, col));
}

void Worksheet::setStyle(int row, int col, const Style& style)
{
    cellAt(row, col).style = book_->styleId(style);
    touch();
}

void Worksheet::setStyleId(int row, int col, int id)
{
    cellAt(row, col).style = id;
    touch();
}

// Applies `change` to the styles in a rectangle. It runs once per distinct style rather than once
// per cell, so it must depend only on the Style it is given and not count its calls.
void Worksheet::modifyStyle(const RangeRect& rIn, const std::function<void(Style&)>& change)
{
    RangeRect r = rIn;
    // Whole rows or columns: the cells in use and the row or column format.
    if (r.col2 == kMaxCols && r.col1 == 1) {
        // The rows get a format of their own, which cells created later inherit. The loop ends at
        // the last used row, or after the first row of the range if that lies lower; entries
        // without cells do not move lastRow(), so the bound holds while rows are added.
        for (int row = r.row1; row <= std::min(r.row2, std::max(lastRow(), r.row1)); ++row) {
            RowData& rd = rows_[row];
            Style s = book_->styleAt(rd.style >= 0 ? rd.style : 0);
            change(s);
            rd.style = book_->styleId(s);
        }
        // From here on only existing columns and rows are visited; without the cut each row would
        // be filled with kMaxCols cells.
        r.col2 = std::max(lastColumn(), r.col1);
        r.row2 = std::min(r.row2, std::max(lastRow(), r.row1));
    } else if (r.row2 == kMaxRows && r.row1 == 1) {
        // Column formats cover the rows below the used area, so the cell loop can stop at the last
        // used row.
        for (int col = r.col1; col <= r.col2; ++col) {
            ColumnData& cd = cols_[col];
            Style s = book_->styleAt(cd.style >= 0 ? cd.style : 0);
            change(s);
            cd.style = book_->styleId(s);
        }
        r.row2 = std::max(lastRow(), r.row1);
    }
    // Maps an old style id to the changed one. A thousand cells in two styles cost two calls of
    // `change` and two lookups in the style table.
    std::unordered_map<int, int> done;
    for (int row = r.row1; row <= r.row2; ++row) {
        for (int col = r.col1; col <= r.col2; ++col) {
            Cell& c = cellAt(row, col);
            auto it = done.find(c.style);
            if (it == done.end()) {
                // Changed on a copy, because other cells may refer to the same entry.
                Style s = book_->styleAt(c.style);
                change(s);
                it = done.emplace(c.style, book_->styleId(s)).first;
            }
            c.style = it->second;
        }
    }
    touch();
}

void Worksheet::merge(const RangeRect& r)
{
    check(r.row1, r.col1);
    check(r.row2, r.col2);
    // Clearing overlapping merges first means that areas added here never overlap. For a single
    // cell this is the whole effect, since a merge of one cell would mean nothing.
    unmerge(r);
    if (r.rows() == 1 && r.cols() == 1)
        return;
    // Only the upper left value survives a merge.
    for (auto it = rows_.lower_bound(r.row1); it != rows_.end() && it->first <= r.row2; ++it)
        for (auto c = it->second.cells.lower_bound(r.col1); c != it->second.cells.end() && c->first <= r.col2; ++c)
            if (it->first != r.row1 || c->first != r.col1) {
                // Only contents go; the covered cells keep their styles, so the borders around the
                // merged area remain.
                c->second.value = CellValue();
                c->second.formula.clear();
            }
    merges_.push_back(r);
    touch();
}

// A merge that merely touches the rectangle is removed as a whole, not trimmed.
void Worksheet::unmerge(const RangeRect& r)
{
    merges_.erase(std::remove_if(merges_.begin(), merges_.end(), [&](const RangeRect& m) { return m.intersects(r); }),
                  merges_.end());
}

// A cell outside the merges is reported as an area of its own, so callers need no special case.
RangeRect Worksheet::mergeArea(int row, int col) const
{
    for (const RangeRect& m : merges_)
        if (m.contains(row, col))
            return m;
    return RangeRect(row, col, row, col);
}

void Worksheet::setRowHeight(int row, double points)
{
    check(row, 1);
    rows_[row].height = points;
}

// -1 stands for a row without an entry; copyRange likewise takes only heights from 0 up as set.
double Worksheet::rowHeight(int row) const
{
    const auto r = rows_.find(row);
    return r == rows_.end() ? -1 : r->second.height;
}

void Worksheet::setRowHidden(int row, bool hidden)
{
    check(row, 1);
    rows_[row].hidden = hidden;
}

bool Worksheet::rowHidden(int row) const
{
    const auto r = rows_.find(row);
    return r != rows_.end() && r->second.hidden;
}

void Worksheet::setColumnWidth(int col, double width)
{
    check(1, col);
    cols_[col].width = width;
}

double Worksheet::columnWidth(int col) const
{
    const auto c = cols_.find(col);
    // A column entry may exist only for its format or hidden flag; its negative width then means
    // the default.
    return c == cols_.end() || c->second.width < 0 ? kDefaultColumnWidth : c->second.width;
}

void Worksheet::setColumnHidden(int col, bool hidden)
{
    check(1, col);
    cols_[col].hidden = hidden;
}

bool Worksheet::columnHidden(int col) const
{
    const auto c = cols_.find(col);
    return c != cols_.end() && c->second.hidden;
}

void Worksheet::autoFitColumns(int col1, int col2)
{
    // Width in characters of the default font: the text's length scaled by its font size, the
    // way the spreadsheet measures it closely enough for printing.
    for (int col = col1; col <= col2; ++col) {
        double width = 0;
        for (const auto& [row, rd] : rows_) {
            const auto it = rd.cells.find(col);
            if (it == rd.cells.end())
                continue;
            // Text in an area merged across columns spreads over its neighbours and must not widen
            // this column alone.
            const RangeRect m = mergeArea(row, col);
            if (m.cols() > 1)
                continue;
            const Style& s = book_->styleAt(it->second.style);
            const QString t = text(row, col);
            int longest = 0;
            for (const QString& line : t.split(u'\n'))
                longest = std::max(longest, int(line.size()));
            // Ten characters in bold 11 point need 10 * 1.1 + 1 = 12; the added one is a margin.
            // In a cell with several lines only the longest counts.
            const double factor = s.font.size / 11.0 * (s.font.bold ? 1.1 : 1.0);
            width = std::max(width, longest * factor + 1.0);
        }
        // Zero means the column has no cell to measure, and its width is left alone.
        if (width > 0)
            setColumnWidth(col, std::min(width, 255.0));
    }
}

Worksheet::PageSetup Worksheet::pageSetup() const
{
    // The attributes of one element of the kept XML; the XML is our own or a template's, and
    // only these few attributes are read.
    const auto attributes = [](const QByteArray& xml, const char* element) {
        QMap<QString, QString> out;
        const QRegularExpression tag(QStringLiteral("<%1\\b([^>]*)>").arg(QLatin1String(element)));
        const QRegularExpressionMatch m = tag.match(QString::fromUtf8(xml));
        if (!m.hasMatch())
            return out;
        static const QRegularExpression attr(QStringLiteral("([A-Za-z]+)=\"([^\"]*)\""));
        for (auto it = attr.globalMatch(m.captured(1)); it.hasNext();) {
            const auto a = it.next();
            out.insert(a.captured(1), a.captured(2));
        }
        return out;
    };
    PageSetup p;
    const auto setup = attributes(pageXml, "pageSetup");
    p.orientation = setup.value(QStringLiteral("orientation"));
    p.paperSize = setup.value(QStringLiteral("paperSize")).toInt();
    // A missing fit attribute counts as one page, while a missing paper size reads as 0, which
    // setPageSetup takes as "leave the attribute out".
    p.fitToWidth = setup.value(QStringLiteral("fitToWidth"), QStringLiteral("1")).toInt();
    p.fitToHeight = setup.value(QStringLiteral("fitToHeight"), QStringLiteral("1")).toInt();
    const QString fit = attributes(sheetPrXml, "pageSetUpPr").value(QStringLiteral("fitToPage"));
    // XML booleans may be written either way.
    p.fitToPage = fit == u"1" || fit == u"true";
    return p;
}

namespace {

// The element's start tag with one attribute set (added when missing).
QString withAttribute(QString tag, const QString& name, const QString& value)
{
    // The leading \s ties the match to a whole attribute name, so a longer name with the same
    // ending is not hit.
    const QRegularExpression existing(QStringLiteral("\\s%1=\"[^\"]*\"").arg(name));
    const QString set = QStringLiteral(" %1=\"%2\"").arg(name, value);
    if (tag.contains(existing))
        return tag.replace(existing, set);
    // The new attribute goes before the closing ">" or "/>", whichever the tag ends with.
    const qsizetype end = tag.endsWith(QStringLiteral("/>")) ? tag.size() - 2 : tag.size() - 1;
    return tag.insert(end, set);
}

QString withoutAttribute(QString tag, const QString& name)
{
    return tag.remove(QRegularExpression(QStringLiteral("\\s%1=\"[^\"]*\"").arg(name)));
}

} // namespace

// Edits the two kept XML fragments in place, so attributes and elements not covered by PageSetup
// survive. pageXml receives the page element, sheetPrXml the flag that turns fitting on.
void Worksheet::setPageSetup(const PageSetup& p)
{
    QString page = QString::fromUtf8(pageXml);
    static const QRegularExpression setupTag(QStringLiteral("<pageSetup\\b[^>]*?/>|<pageSetup\\b[^>]*>.*?</pageSetup>"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString tag = QStringLiteral("<pageSetup/>");
    const QRegularExpressionMatch m = setupTag.match(page);
    if (m.hasMatch())
        tag = m.captured(0);
    // Only the start tag carries attributes; an element with content keeps it.
    const qsizetype close = tag.indexOf(u'>');
    // The tag is split after its first ">" so that replacements cannot reach into the element's
    // content, which is put back unchanged.
    QString start = tag.left(close + 1);
    const QString rest = tag.mid(close + 1);
    // An empty orientation and a paper size of 0 remove their attributes rather than write empty
    // ones. Negative fit counts are stored as 0.
    start = p.orientation.isEmpty() ? withoutAttribute(start, QStringLiteral("orientation"))
                                    : withAttribute(start, QStringLiteral("orientation"), p.orientation);
    start = p.paperSize > 0 ? withAttribute(start, QStringLiteral("paperSize"), QString::number(p.paperSize))
                            : withoutAttribute(start, QStringLiteral("paperSize"));
    start = withAttribute(start, QStringLiteral("fitToWidth"), QString::number(std::max(0, p.fitToWidth)));
    start = withAttribute(start, QStringLiteral("fitToHeight"), QString::number(std::max(0, p.fitToHeight)));
    tag = start + rest;
    if (m.hasMatch()) {
        page.replace(m.capturedStart(0), m.capturedLength(0), tag);
    } else {
        // The schema's order: printOptions, pageMargins, pageSetup, headerFooter, breaks.
        qsizetype at = 0;
        static const QRegularExpression before(QStringLiteral("<(pageMargins|printOptions)\\b[^>]*?/>"));
        // Takes the end of whichever element comes last; with neither present the tag goes to the
        // front.
        for (auto it = before.globalMatch(page); it.hasNext();)
            at = std::max(at, it.next().capturedEnd(0));
        page.insert(at, tag);
    }
    pageXml = page.toUtf8();

    QString pr = QString::fromUtf8(sheetPrXml);
    const QString fit = p.fitToPage ? QStringLiteral("1") : QStringLiteral("0");
    static const QRegularExpression fitTag(QStringLiteral("<pageSetUpPr\\b[^>]*?/>"));
    const QRegularExpressionMatch f = fitTag.match(pr);
    if (f.hasMatch()) {
        pr.replace(f.capturedStart(0), f.capturedLength(0), withAttribute(f.captured(0), QStringLiteral("fitToPage"), fit));
    } else if (pr.isEmpty()) {
        pr = QStringLiteral("<sheetPr><pageSetUpPr fitToPage=\"%1\"/></sheetPr>").arg(fit);
    } else {
        // pageSetUpPr is the last child of sheetPr.
        static const QRegularExpression empty(QStringLiteral("^(<sheetPr\\b[^>]*?)\\s*/>$"));
        // A self-closing sheetPr has no room for a child, so it is opened and closed again around
        // the new element, keeping its attributes. One that already has content gets the element
        // before its end tag.
        const QRegularExpressionMatch e = empty.match(pr.trimmed());
        if (e.hasMatch())
            pr = e.captured(1) + QStringLiteral("><pageSetUpPr fitToPage=\"%1\"/></sheetPr>").arg(fit);
        else
            pr.insert(pr.lastIndexOf(QStringLiteral("</sheetPr>")), QStringLiteral("<pageSetUpPr fitToPage=\"%1\"/>").arg(fit));
    }
    sheetPrXml = pr.toUtf8();
    touch();
}

// Giving either end of a pair turns that pair on, and then both ends must be valid: rows 3 and 0
// throw. A pair of zeros removes the titles. The checks come before the first assignment, so a
// refused call leaves the old titles in place.
void Worksheet::setPrintTitles(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    const bool rows = firstRow > 0 || lastRow > 0;
    const bool cols = firstColumn > 0 || lastColumn > 0;
    if (rows) {
        check(firstRow, 1);
        check(lastRow, 1);
    }
    if (cols) {
        check(1, firstColumn);
        check(1, lastColumn);
    }
    if ((rows && lastRow < firstRow) || (cols && lastColumn < firstColumn))
        throw Error(QStringLiteral("Неверный диапазон печатаемых заголовков"));
    printTitleFirst = rows ? firstRow : 0;
    printTitleLast = rows ? lastRow : 0;
    printTitleColFirst = cols ? firstColumn : 0;
    printTitleColLast = cols ? lastColumn : 0;
    touch();
}

void Worksheet::freezePanes(int row, int col)
{
    check(row, col);
    frozenRow_ = row;
    frozenCol_ = col;
}

// Rows that only have a height, a format or the hidden flag do not count as used. An empty sheet
// gives 0.
int Worksheet::lastRow() const
{
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (!it->second.cells.empty())
            return it->first;
    return 0;
}

int Worksheet::lastColumn() const
{
    int c = 0;
    for (const auto& [row, rd] : rows_)
        if (!rd.cells.empty())
            c = std::max(c, rd.cells.rbegin()->first);
    return c;
}

// Runs `fn` on the references to this sheet in the formulas of the whole book. A reference without
// a sheet name belongs to the sheet its formula stands on; a named one is compared without regard
// to case. `fn` moves the addresses and returns false when the cells referred to no longer exist.
void Worksheet::adjustReferences(const std::function<bool(CellAddress&, CellAddress*)>& fn)
{
    for (const auto& sheet : book_->sheets_) {
        const bool own = sheet.get() == this;
        for (auto& [row, rd] : sheet->rows_) {
            for (auto& [col, cell] : rd.cells) {
                if (cell.formula.isEmpty())
                    continue;
                cell.formula = rewriteReferences(cell.formula, [&](const QString& qualifier, CellAddress& a,
                                                                   CellAddress* b) {
                    const bool here = qualifier.isEmpty() ? own : qualifier.compare(name_, Qt::CaseInsensitive) == 0;
                    return here ? fn(a, b) : true;
                });
            }
        }
    }
}

void Worksheet::insertRows(int row, int count)
{
    check(row, 1);
    if (count <= 0)
        return;
    // Done first, so that the new rows start out empty and only take styles below.
    shiftKeys(rows_, row, count, kMaxRows);
    // The new rows take the formats of the row above.
    const auto above = rows_.find(row - 1);
    if (above != rows_.end()) {
        // Styles are copied but not values or heights. Adding rows does not disturb `above`, since
        // map iterators stay valid on insertion.
        for (int r = row; r < row + count && r <= kMaxRows; ++r) {
            RowData& rd = rows_[r];
            rd.style = above->second.style;
            for (const auto& [col, cell] : above->second.cells)
                if (cell.style != 0)
                    rd.cells[col].style = cell.style;
        }
    }
    for (RangeRect& m : merges_) {
        // A merge at or below the new rows moves; one that spans the place grows. Inserting 2 rows
        // at 5 turns 5..6 into 7..8 and 3..6 into 3..8.
        if (m.row1 >= row) {
            m.row1 += count;
            m.row2 += count;
        } else if (m.row2 >= row) {
            m.row2 += count;
        }
        m.row2 = std::min(m.row2, kMaxRows);
    }
    // Same rule as for merges. With no titles both numbers are 0 and, as row is at least 1,
    // neither branch applies.
    if (printTitleFirst >= row) {
        printTitleFirst = std::min(printTitleFirst + count, kMaxRows);
        printTitleLast = std::min(printTitleLast + count, kMaxRows);
    } else if (printTitleLast >= row) {
        printTitleLast = std::min(printTitleLast + count, kMaxRows);
    }
    // The ends of a range move separately, so it grows when rows are inserted inside it: one row
    // at 5 makes A3:A7 into A3:A8, while A1:A4 stays. A reference pushed past the last row is
    // reported as gone.
    adjustReferences([&](CellAddress& a, CellAddress* b) {
        if (a.row >= row)
            a.row += count;
        if (b && b->row >= row)
            b->row += count;
        return a.row <= kMaxRows && (!b || b->row <= kMaxRows);
    });
    touch();
}

void Worksheet::deleteRows(int row, int count)
{
    check(row, 1);
    if (count <= 0)
        return;
    const int last = row + count - 1;
    // Erasing has to come before shifting, because shiftKeys does not overwrite rows that are
    // still there.
    eraseKeys(rows_, row, last);
    shiftKeys(rows_, last + 1, -count, kMaxRows);
    std::vector<RangeRect> kept;
    for (RangeRect m : merges_) {
        const int a = mapStart(m.row1, row, count);
        const int b = mapEnd(m.row2, row, count);
        // A merge that vanished, or shrank to a single cell, is dropped.
        if (b < a || (a == b && m.col1 == m.col2))
            continue;
        m.row1 = a;
        m.row2 = b;
        kept.push_back(m);
    }
    merges_ = kept;
    if (printTitleFirst > 0) {
        const int a = mapStart(printTitleFirst, row, count);
        const int b = mapEnd(printTitleLast, row, count);
        printTitleFirst = b < a ? 0 : a;
        printTitleLast = b < a ? 0 : b;
    }
    adjustReferences([&](CellAddress& a, CellAddress* b) {
        // A single reference into the deleted rows is lost, but a range shrinks to what remains of
        // it. Deleting rows 3..4 turns A2:A6 into A2:A4, and A3:A4 is gone.
        if (!b) {
            if (a.row >= row && a.row <= last)
                return false;
            a.row = mapStart(a.row, row, count);
            return true;
        }
        const int r1 = mapStart(a.row, row, count);
        const int r2 = mapEnd(b->row, row, count);
        if (r2 < r1)
            return false;
        a.row = r1;
        b->row = r2;
        return true;
    });
    touch();
}

void Worksheet::insertColumns(int col, int count)
{
    check(1, col);
    if (count <= 0)
        return;
    // Cells are stored by row, so each row is shifted on its own; the column widths and formats in
    // cols_ are shifted once, afterwards. New cells take their style from the left neighbour and
    // only where that has one.
    for (auto& [row, rd] : rows_) {
        shiftKeys(rd.cells, col, count, kMaxCols);
        const auto left = rd.cells.find(col - 1);
        if (left != rd.cells.end() && left->second.style != 0)
            for (int c = col; c < col + count && c <= kMaxCols; ++c)
                rd.cells[c].style = left->second.style;
    }
    shiftKeys(cols_, col, count, kMaxCols);
    for (RangeRect& m : merges_) {
        if (m.col1 >= col) {
            m.col1 += count;
            m.col2 += count;
        } else if (m.col2 >= col) {
            m.col2 += count;
        }
        m.col2 = std::min(m.col2, kMaxCols);
    }
    if (printTitleColFirst >= col) {
        printTitleColFirst = std::min(printTitleColFirst + count, kMaxCols);
        printTitleColLast = std::min(printTitleColLast + count, kMaxCols);
    } else if (printTitleColLast >= col) {
        printTitleColLast = std::min(printTitleColLast + count, kMaxCols);
    }
    // Works like the row case in insertRows, with columns in place of rows: range ends move
    // independently, and a reference past the last column is reported as gone.
    adjustReferences([&](CellAddress& a, CellAddress* b) {
        if (a.col >= col)
            a.col += count;
        if (b && b->col >= col)
            b->col += count;
        return a.col <= kMaxCols && (!b || b->col <= kMaxCols);
    });
    touch();
}

void Worksheet::deleteColumns(int col, int count)
{
    check(1, col);
    if (count <= 0)
        return;
    const int last = col + count - 1;
    for (auto& [row, rd] : rows_) {
        // The same order as in deleteRows, erase and then shift, applied to each row's cells and
        // then to the column data.
        eraseKeys(rd.cells, col, last);
        shiftKeys(rd.cells, last + 1, -count, kMaxCols);
    }
    eraseKeys(cols_, col, last);
    shiftKeys(cols_, last + 1, -count, kMaxCols);
    std::vector<RangeRect> kept;
    for (RangeRect m : merges_) {
        const int a = mapStart(m.col1, col, count);
        const int b = mapEnd(m.col2, col, count);
        // A merge left with one column survives only if it still covers several rows.
        if (b < a || (a == b && m.row1 == m.row2))
            continue;
        m.col1 = a;
        m.col2 = b;
        kept.push_back(m);
    }
    merges_ = kept;
    if (printTitleColFirst > 0) {
        const int a = mapStart(printTitleColFirst, col, count);
        const int b = mapEnd(printTitleColLast, col, count);
        printTitleColFirst = b < a ? 0 : a;
        printTitleColLast = b < a ? 0 : b;
    }
    adjustReferences([&](CellAddress& a, CellAddress* b) {
        if (!b) {
            if (a.col >= col && a.col <= last)
                return false;
            a.col = mapStart(a.col, col, count);
            return true;
        }
        const int c1 = mapStart(a.col, col, count);
        const int c2 = mapEnd(b->col, col, count);
        if (c2 < c1)
            return false;
        a.col = c1;
        b->col = c2;
        return true;
    });
    touch();
}

// Removes a block of cells and closes the gap from below, within the block's columns only. Row
// heights and row formats stay where they are, since the rows themselves do not move. Deleting
// B3:C4 brings B5 up to B3.
void Worksheet::deleteShiftUp(const RangeRect& r)
{
    check(r.row1, r.col1);
    check(r.row2, r.col2);
    const int h = r.rows();
    struct Moved {
        int row;
        int col;
        Cell cell;
    };
    // Cells from below are set aside during the walk and placed after it. Writing them straight
    // away would add to rows_ while it is being walked.
    std::vector<Moved> moved;
    for (auto it = rows_.lower_bound(r.row1); it != rows_.end(); ++it) {
        auto& cells = it->second.cells;
        for (auto c = cells.lower_bound(r.col1); c != cells.end() && c->first <= r.col2;) {
            if (it->first > r.row2)
                moved.push_back({it->first - h, c->first, std::move(c->second)});
            c = cells.erase(c);
        }
    }
    for (Moved& m : moved)
        rows_[m.row].cells[m.col] = std::move(m.cell);
    std::vector<RangeRect> kept;
    for (RangeRect m : merges_) {
        // Only merges wholly within the block's columns can follow the cells; one that reaches
        // beyond them stays as it is.
        if (m.col1 >= r.col1 && m.col2 <= r.col2 && m.row2 >= r.row1) {
            const int a = mapStart(m.row1, r.row1, h);
            const int b = mapEnd(m.row2, r.row1, h);
            if (b < a || (a == b && m.col1 == m.col2))
                continue;
            m.row1 = a;
            m.row2 = b;
        }
        kept.push_back(m);
    }
    merges_ = kept;
    const auto inCols = [&](const CellAddress& a) { return a.col >= r.col1 && a.col <= r.col2; };
    adjustReferences([&](CellAddress& a, CellAddress* b) {
        if (!b) {
            if (!inCols(a) || a.row < r.row1)
                return true;
            if (a.row <= r.row2)
                return false;
            a.row -= h;
            return true;
        }
        // A range that sticks out of the columns on either side is left unchanged, as only part of
        // its cells moved. One inside them shrinks or moves as in deleteRows.
        if (!inCols(a) || !inCols(*b))
            return true;
        const int r1 = mapStart(a.row, r.row1, h);
        const int r2 = mapEnd(b->row, r.row1, h);
        if (r2 < r1)
            return false;
        a.row = r1;
        b->row = r2;
        return true;
    });
    touch();
}

// Copies values, formulas, styles, merges and row heights to another place, sheet or book. The
// source is collected completely before the destination is cleared, so the two areas may overlap.
void Worksheet::copyRange(const RangeRect& src, Worksheet& dest, int row, int col) const
{
    check(src.row1, src.col1);
    check(src.row2, src.col2);
    dest.check(row, col);
    const int dRow = row - src.row1;
    const int dCol = col - src.col1;
    const RangeRect target(row, col, std::min(src.row2 + dRow, kMaxRows), std::min(src.col2 + dCol, kMaxCols));
    const bool sameBook = book_ == dest.book_;

    struct Copied {
        int row;
        int col;
        Cell cell;
    };
    std::vector<Copied> cells;
    std::vector<std::pair<int, double>> heights;
    std::unordered_map<int, int> styleMap;
    for (auto it = rows_.lower_bound(src.row1); it != rows_.end() && it->first <= src.row2; ++it) {
        if (it->second.height >= 0)
            heights.emplace_back(it->first + dRow, it->second.height);
        const auto& rc = it->second.cells;
        for (auto c = rc.lower_bound(src.col1); c != rc.end() && c->first <= src.col2; ++c) {
            Cell copy;
            copy.value = c->second.value;
            copy.style = c->second.style;
            // Style ids are valid only within one book. For another book each style is registered
            // there once and the new id remembered for further cells.
            if (!sameBook) {
                auto m = styleMap.find(copy.style);
                if (m == styleMap.end())
                    m = styleMap.emplace(copy.style, dest.book_->styleId(book_->styleAt(copy.style))).first;
                copy.style = m->second;
            }
            // Relative references move along with the cell: A1 copied two rows down reads A3.
            if (!c->second.formula.isEmpty())
                copy.formula = shiftFormula(c->second.formula, dRow, dCol);
            cells.push_back({it->first + dRow, c->first + dCol, std::move(copy)});
        }
    }
    std::vector<RangeRect> merges;
    // Merges that lie only partly in the source are not carried over.
    for (const RangeRect& m : merges_)
        if (src.contains(m))
            merges.emplace_back(m.row1 + dRow, m.col1 + dCol, m.row2 + dRow, m.col2 + dCol);

    // The destination takes the source as it is, empty cells included.
    for (auto it = dest.rows_.lower_bound(target.row1); it != dest.rows_.end() && it->first <= target.row2; ++it) {
        auto& rc = it->second.cells;
        rc.erase(rc.lower_bound(target.col1), rc.upper_bound(target.col2));
    }
    dest.unmerge(target);
    for (Copied& c : cells)
        if (c.row <= kMaxRows && c.col <= kMaxCols)
            dest.rows_[c.row].cells[c.col] = std::move(c.cell);
    for (const RangeRect& m : merges)
        if (m.row2 <= kMaxRows && m.col2 <= kMaxCols)
            dest.merges_.push_back(m);
    // Heights belong to whole rows, so they are copied even when the source covers only a few
    // columns.
    for (const auto& [r, h] : heights)
        if (r <= kMaxRows)
            dest.rows_[r].height = h;
    dest.touch();
}

// Repeats the source cells over the rest of `dest`, in one direction only; formulas shift with
// each copy, while plain numbers are repeated and not continued as a series. Source cells are
// skipped, so they stay as they were throughout.
void Worksheet::autoFill(const RangeRect& source, const RangeRect& dest)
{
    if (!dest.contains(source))
        throw Error(QStringLiteral("Диапазон автозаполнения должен включать исходный диапазон"));
    const bool alongRow = dest.rows() == source.rows();
    if (!alongRow && dest.cols() != source.cols())
        throw Error(QStringLiteral("Автозаполнение возможно только вдоль строки или столбца"));
    // The second "+ n" is needed because % can be negative in C++, as when filling to the left.
    // With a source in columns 2..3, column 1 gives (-1 + 2) % 2 = 1 and so takes column 3.
    const auto wrap = [](int v, int base, int n) { return base + (((v - base) % n) + n) % n; };
    for (int r = dest.row1; r <= dest.row2; ++r) {
        for (int c = dest.col1; c <= dest.col2; ++c) {
            if (source.contains(r, c))
                continue;
            const int sr = alongRow ? r : wrap(r, source.row1, source.rows());
            const int sc = alongRow ? wrap(c, source.col1, source.cols()) : c;
            copyRange(RangeRect(sr, sc, sr, sc), *this, r, c);
        }
    }
}

Range Worksheet::cells(int row, int col)
{
    check(row, col);
    return Range(*this, RangeRect(row, col, row, col));
}

Range Worksheet::range(const QString& address)
{
    return Range(*this, parseRange(address));
}

Range Worksheet::range(const QString& cell1, const QString& cell2)
{
    // The result is the smallest rectangle holding both, so the corners may come in any order and
    // may be ranges themselves.
    const RangeRect a = parseRange(cell1);
    const RangeRect b = parseRange(cell2);
    return Range(*this, RangeRect(std::min(a.row1, b.row1), std::min(a.col1, b.col1), std::max(a.row2, b.row2),
                                  std::max(a.col2, b.col2)));
}

Range Worksheet::range(int row1, int col1, int row2, int col2)
{
    check(row1, col1);
    check(row2, col2);
    return Range(*this, RangeRect(row1, col1, row2, col2));
}

// ---------------------------------------------------------------- Workbook

Workbook::Workbook()
{
    // Registered first so that the default style has id 0, the one styleId() of a sheet falls back
    // on.
    styleId(Style());
    sheets_.push_back(std::make_unique<Worksheet>(this, QStringLiteral("Лист1")));
}

Workbook::~Workbook() = default;

// Picks the reader by the first bytes of the file, not by its extension. Content that matches
// neither kind is refused, and so is a book without sheets. The returned book belongs to the
// caller.
std::unique_ptr<Workbook> Workbook::open(const QString& path)
{
    const QByteArray sig = fileSignature(path);
    auto book = std::make_unique<Workbook>();
    // The constructor has already made a sheet and a style; both must go, or they would mix with
    // what the reader adds. The index goes together with styles_, since it holds positions in that
    // list.
    book->sheets_.clear();
    book->styles_.clear();
    book->styleIndex_.clear();
    if (sig.startsWith("PK")) {
        readXlsx(*book, path);
    } else if (sig.startsWith("\xD0\xCF\x11\xE0")) {
        book->styleId(Style());
        readXls(*book, path);
    } else {
        throw Error(QStringLiteral("Файл \"%1\" не является книгой Excel").arg(path));
    }
    if (book->styles_.empty())
        book->styleId(Style());
    if (book->sheets_.empty())
        throw Error(QStringLiteral("В книге \"%1\" нет листов").arg(path));
    // The active sheet's number comes from the file and may lie outside the sheets that were read.
    book->active_ = std::clamp(book->active_, 1, book->sheetCount());
    book->fileName_ = path;
    return book;
}

std::unique_ptr<Workbook> Workbook::fromTemplate(const QString& path)
{
    auto book = open(path);
    // Forgetting the path separates the new book from the template it was read from.
    book->fileName_.clear();
    return book;
}

// Recalculates so that the file gets current results. The name is taken over only after writing,
// so a failed save leaves the book with its old one.
void Workbook::saveAs(const QString& path)
{
    recalculate();
    writeXlsx(*this, path);
    fileName_ = path;
}

void Workbook::saveAs(const os::FolderHandle& folder, const QString& name)
{
    recalculate();
    writeXlsx(*this, folder, name);
    fileName_ = folder.filePath(name);
}

Worksheet& Workbook::sheet(int index)
{
    if (index < 1 || index > sheetCount())
        throw Error(QStringLiteral("Лист с номером %1 не найден").arg(index));
    return *sheets_[size_t(index - 1)];
}

Worksheet* Workbook::findSheet(const QString& name)
{
    for (auto& s : sheets_)
        if (s->name().compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

Worksheet& Workbook::sheet(const QString& name)
{
    if (Worksheet* s = findSheet(name))
        return *s;
    throw Error(QStringLiteral("Лист \"%1\" не найден").arg(name));
}

int Workbook::sheetIndex(const QString& name) const
{
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i]->name().compare(name, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

// Removes the characters a sheet name may not contain and cuts it to the 31 allowed. The result
// can be empty: addSheet then makes up a name, while renameSheet refuses.
QString Workbook::cleanSheetName(const QString& name)
{
    QString s = name;
    for (QChar c : {u':', u'\\', u'/', u'?', u'*', u'[', u']'})
        s.remove(c);
    return s.left(31);
}

QString Workbook::uniqueSheetName(const QString& base) const
{
    if (!base.isEmpty() && sheetIndex(base) == 0)
        return base;
    for (int n = 2;; ++n) {
        const QString suffix = base.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n);
        // The base is shortened so that the suffix still fits into 31 characters. An empty base
        // counts from 1, because n starts at 2.
        const QString stem = base.isEmpty() ? QStringLiteral("Лист%1").arg(n - 1) : base.left(31 - int(suffix.size()));
        const QString candidate = stem + suffix;
        if (sheetIndex(candidate) == 0)
            return candidate;
    }
}

Worksheet& Workbook::addSheet(const QString& name, int before)
{
    QString n = cleanSheetName(name);
    if (!n.isEmpty() && sheetIndex(n) != 0)
        throw Error(QStringLiteral("Лист с именем \"%1\" уже есть в книге").arg(n));
    if (n.isEmpty())
        n = uniqueSheetName(QString());
    auto sheet = std::make_unique<Worksheet>(this, n);
    Worksheet& ref = *sheet;
    // A position outside 1..sheetCount() appends the sheet. The reference taken above stays valid,
    // as only the pointer moves into the list.
    const int pos = before >= 1 && before <= sheetCount() ? before - 1 : sheetCount();
    sheets_.insert(sheets_.begin() + pos, std::move(sheet));
    touch();
    return ref;
}

// The copy shares the book, so its style ids need no translation. References without a sheet name
// mean the copy itself from now on, which is one reason for the touch() at the end.
Worksheet& Workbook::copySheet(int index, int target, bool after)
{
    const Worksheet& src = sheet(index);
    sheet(target); // checks the position
    auto copy = std::make_unique<Worksheet>(this, uniqueSheetName(src.name()));
    copy->rows_ = src.rows_;
    copy->cols_ = src.cols_;
    copy->merges_ = src.merges_;
    copy->frozenRow_ = src.frozenRow_;
    copy->frozenCol_ = src.frozenCol_;
    copy->selection_ = src.selection_;
    copy->pageXml = src.pageXml;
    copy->sheetPrXml = src.sheetPrXml;
    copy->printTitleFirst = src.printTitleFirst;
    copy->printTitleLast = src.printTitleLast;
    copy->printTitleColFirst = src.printTitleColFirst;
    copy->printTitleColLast = src.printTitleColLast;
    Worksheet& ref = *copy;
    const int pos = after ? target : target - 1;
    sheets_.insert(sheets_.begin() + pos, std::move(copy));
    // active_ counts from 1 and pos from 0, so "greater than" covers each sheet at or behind the
    // insertion point. The same sheet thus stays active.
    if (active_ > pos)
        ++active_;
    touch();
    return ref;
}

void Workbook::renameSheet(int index, const QString& name)
{
    Worksheet& s = sheet(index);
    const QString n = cleanSheetName(name);
    if (n.isEmpty())
        throw Error(QStringLiteral("Имя листа не может быть пустым"));
    // Finding the sheet itself is no conflict, which allows a change of case only.
    const int other = sheetIndex(n);
    if (other != 0 && other != index)
        throw Error(QStringLiteral("Лист с именем \"%1\" уже есть в книге").arg(n));
    // Formulas that name the sheet follow it, as in the spreadsheet program.
    const QString old = s.name();
    for (auto& sheet : sheets_)
        for (auto& [row, rd] : sheet->rows_)
            for (auto& [col, cell] : rd.cells)
                if (!cell.formula.isEmpty() && cell.formula.contains(u'!'))
                    cell.formula = renameSheetInFormula(cell.formula, old, n);
    s.rename(n);
    touch();
}

void Workbook::deleteSheet(int index)
{
    sheet(index);
    if (sheetCount() == 1)
        throw Error(QStringLiteral("В книге должен остаться хотя бы один лист"));
    sheets_.erase(sheets_.begin() + (index - 1));
    // The second test covers deleting the last sheet while it was active: with 3 sheets and
    // active_ 3, the active one becomes 2.
    if (active_ > index || active_ > sheetCount())
        --active_;
    touch();
}

void Workbook::moveSheet(int index, int newIndex)
{
    sheet(index);
    sheet(newIndex);
    // Moving out leaves an empty pointer, which is erased next. newIndex is the place in the
    // finished order: moving sheet 1 of A, B, C to 3 gives B, C, A.
    auto s = std::move(sheets_[size_t(index - 1)]);
    sheets_.erase(sheets_.begin() + (index - 1));
    sheets_.insert(sheets_.begin() + (newIndex - 1), std::move(s));
    touch();
}

Worksheet& Workbook::activeSheet()
{
    return sheet(active_);
}

void Workbook::activate(int index)
{
    sheet(index);
    active_ = index;
}

// Returns the id of an equal style or appends a new one. Entries are not changed or removed here,
// so ids held by cells stay valid. The number format is normalised before the key is built, so
// that two spellings do not make two styles.
int Workbook::styleId(const Style& style)
{
    Style s = style;
    s.numberFormat = normaliseFormat(s.numberFormat);
    const QString key = styleKey(s);
    const auto it = styleIndex_.constFind(key);
    if (it != styleIndex_.constEnd())
        return it.value();
    styles_.push_back(s);
    const int id = int(styles_.size()) - 1;
    styleIndex_.insert(key, id);
    return id;
}

void Workbook::recalculate()
{
    // Outdates the cached results first; otherwise value() would return them without evaluating.
    // The results are kept in the cells' caches.
    touch();
    // In row order, so that chains of formulas are evaluated from their start.
    for (auto& s : sheets_)
        for (const auto& [row, rd] : s->rows_)
            for (const auto& [col, cell] : rd.cells)
                if (!cell.formula.isEmpty())
                    s->value(row, col);
}

// ---------------------------------------------------------------- Range

namespace {
// Whole rows or columns stop at the used area.
int lastRowOf(const RangeRect& r, const Worksheet& s)
{
    // The lower bound is the range's first row, so even on an empty sheet the loops using this run
    // at least once.
    return r.row2 == kMaxRows ? std::max(r.row1, s.lastRow()) : r.row2;
}
int lastColOf(const RangeRect& r, const Worksheet& s)
{
    return r.col2 == kMaxCols ? std::max(r.col1, s.lastColumn()) : r.col2;
}

// Visits the rectangle exactly as given. Whole rows and columns are not cut to the used area here,
// so a setter based on it creates cells over their full length.
void eachCell(const RangeRect& r, const std::function<void(int, int)>& fn)
{
    for (int row = r.row1; row <= r.row2; ++row)
        for (int col = r.col1; col <= r.col2; ++col)
            fn(row, col);
}
} // namespace

Range& Range::setValue(double v)
{
    eachCell(rect_, [&](int r, int c) { sheet_->setNumber(r, c, v); });
    return *this;
}

Range& Range::setValue(const QString& text)
{
    // Text is interpreted as in enter(), so "12" becomes a number and "=A1" a formula; setText()
    // is the way to keep it literal.
    eachCell(rect_, [&](int r, int c) { sheet_->enter(r, c, text); });
    return *this;
}

Range& Range::setVariant(const QVariant& value)
{
    eachCell(rect_, [&](int r, int c) { sheet_->setVariant(r, c, value); });
    return *this;
}

Range& Range::setText(const QString& text)
{
    eachCell(rect_, [&](int r, int c) { sheet_->setText(r, c, text); });
    return *this;
}

Range& Range::setValue(const QDate& date)
{
    eachCell(rect_, [&](int r, int c) { sheet_->setDate(r, c, date); });
    return *this;
}

Range& Range::setFormula(const QString& a1)
{
    // As the spreadsheet does: the formula is written for the first cell and moved to the others.
    QString f = a1.trimmed();
    if (f.startsWith(u'='))
        f.remove(0, 1);
    // Written over B1:B3, "=A1*2" becomes A1*2, A2*2 and A3*2.
    eachCell(rect_, [&](int r, int c) { sheet_->setFormula(r, c, shiftFormula(f, r - rect_.row1, c - rect_.col1)); });
    return *this;
}

Range& Range::setFormulaR1C1(const QString& r1c1)
{
    // Needs no shifting: relative R1C1 parts are resolved against each cell in turn.
    eachCell(rect_, [&](int r, int c) { sheet_->setFormulaR1C1(r, c, r1c1); });
    return *this;
}

Range& Range::clearContents()
{
    eachCell(rect_, [&](int r, int c) { sheet_->clearContents(r, c); });
    return *this;
}

Range& Range::setFontName(const QString& name)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.name = name; });
    return *this;
}

Range& Range::setFontSize(double size)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.size = size; });
    return *this;
}

Range& Range::setBold(bool on)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.bold = on; });
    return *this;
}

Range& Range::setItalic(bool on)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.italic = on; });
    return *this;
}

Range& Range::setUnderline(bool on)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.underline = on; });
    return *this;
}

Range& Range::setStrikethrough(bool on)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.strike = on; });
    return *this;
}

Range& Range::setFontColor(const Color& c)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.font.color = c; });
    return *this;
}

// Sets one edge or the inner lines of the rectangle, always in the automatic colour. An outer edge
// touches only the cells along that side. LineStyleNone gives a line of style None and so removes
// what was there.
Range& Range::setBorder(int xlEdge, int xlLineStyle, int xlWeight)
{
    const BorderLine line{lineStyleFor(xlLineStyle, xlWeight), Color()};
    const RangeRect r = rect_;
    switch (xlEdge) {
    case xl::EdgeLeft:
        sheet_->modifyStyle(RangeRect(r.row1, r.col1, r.row2, r.col1), [&](Style& s) { s.borders.left = line; });
        break;
    case xl::EdgeRight:
        sheet_->modifyStyle(RangeRect(r.row1, r.col2, r.row2, r.col2), [&](Style& s) { s.borders.right = line; });
        break;
    case xl::EdgeTop:
        sheet_->modifyStyle(RangeRect(r.row1, r.col1, r.row1, r.col2), [&](Style& s) { s.borders.top = line; });
        break;
    case xl::EdgeBottom:
        sheet_->modifyStyle(RangeRect(r.row2, r.col1, r.row2, r.col2), [&](Style& s) { s.borders.bottom = line; });
        break;
    case xl::InsideHorizontal:
        if (r.rows() < 2)
            throw Error(QStringLiteral("У диапазона %1 нет внутренних горизонтальных линий").arg(r.address()));
        // An inner line lies between two cells and is set on both. For rows 2..4 the bottoms of 2
        // and 3 and the tops of 3 and 4 are changed, leaving the outer edges alone.
        sheet_->modifyStyle(RangeRect(r.row1, r.col1, r.row2 - 1, r.col2), [&](Style& s) { s.borders.bottom = line; });
        sheet_->modifyStyle(RangeRect(r.row1 + 1, r.col1, r.row2, r.col2), [&](Style& s) { s.borders.top = line; });
        break;
    case xl::InsideVertical:
        if (r.cols() < 2)
            throw Error(QStringLiteral("У диапазона %1 нет внутренних вертикальных линий").arg(r.address()));
        sheet_->modifyStyle(RangeRect(r.row1, r.col1, r.row2, r.col2 - 1), [&](Style& s) { s.borders.right = line; });
        sheet_->modifyStyle(RangeRect(r.row1, r.col1 + 1, r.row2, r.col2), [&](Style& s) { s.borders.left = line; });
        break;
    case xl::DiagonalDown:
        sheet_->modifyStyle(r, [&](Style& s) {
            // Both diagonals share one line, so setting this one also changes the look of the
            // other if it is shown. The flag alone decides which direction is drawn.
            s.borders.diagonal = line;
            s.borders.diagonalDown = line.style != LineStyle::None;
        });
        break;
    case xl::DiagonalUp:
        sheet_->modifyStyle(r, [&](Style& s) {
            s.borders.diagonal = line;
            s.borders.diagonalUp = line.style != LineStyle::None;
        });
        break;
    default:
        throw Error(QStringLiteral("Неизвестная граница диапазона: %1").arg(xlEdge));
    }
    return *this;
}

Range& Range::setNumberFormat(const QString& format)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.numberFormat = format; });
    return *this;
}

Range& Range::setHorizontalAlignment(HAlign a)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.horizontal = a; });
    return *this;
}

Range& Range::setVerticalAlignment(VAlign a)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.vertical = a; });
    return *this;
}

Range& Range::setWrapText(bool on)
{
    sheet_->modifyStyle(rect_, [&](Style& s) { s.wrap = on; });
    return *this;
}

Range& Range::setFill(const Color& c)
{
    sheet_->modifyStyle(rect_, [&](Style& s) {
        // An unset colour removes the fill. A solid pattern shows the foreground colour, so the
        // background is reset to automatic.
        s.fill.pattern = c.isSet() ? QStringLiteral("solid") : QStringLiteral("none");
        s.fill.fg = c;
        s.fill.bg = Color();
    });
    return *this;
}

Range& Range::merge()
{
    sheet_->merge(rect_);
    return *this;
}

Range& Range::unmerge()
{
    sheet_->unmerge(rect_);
    return *this;
}

Range& Range::setRowHeight(double points)
{
    // Setting a height adds a row entry but no cell, so the bound, computed anew on each pass,
    // does not run ahead of the loop.
    for (int r = rect_.row1; r <= lastRowOf(rect_, *sheet_); ++r)
        sheet_->setRowHeight(r, points);
    return *this;
}

Range& Range::setColumnWidth(double width)
{
    for (int c = rect_.col1; c <= lastColOf(rect_, *sheet_); ++c)
        sheet_->setColumnWidth(c, width);
    return *this;
}

Range& Range::setRowsHidden(bool hidden)
{
    for (int r = rect_.row1; r <= lastRowOf(rect_, *sheet_); ++r)
        sheet_->setRowHidden(r, hidden);
    return *this;
}

Range& Range::setColumnsHidden(bool hidden)
{
    for (int c = rect_.col1; c <= lastColOf(rect_, *sheet_); ++c)
        sheet_->setColumnHidden(c, hidden);
    return *this;
}

Range& Range::autoFitColumns()
{
    sheet_->autoFitColumns(rect_.col1, lastColOf(rect_, *sheet_));
    return *this;
}

Range& Range::select()
{
    sheet_->select(rect_);
    return *this;
}

void Range::insertEntireRows()
{
    // Inserts as many rows as the range has, above its first one. rect_ itself does not move and
    // afterwards covers the new rows.
    sheet_->insertRows(rect_.row1, rect_.rows());
}

void Range::deleteEntireRows()
{
    sheet_->deleteRows(rect_.row1, rect_.rows());
}

void Range::insertEntireColumns()
{
    sheet_->insertColumns(rect_.col1, rect_.cols());
}

void Range::deleteEntireColumns()
{
    sheet_->deleteColumns(rect_.col1, rect_.cols());
}

void Range::deleteShiftUp()
{
    sheet_->deleteShiftUp(rect_);
}

// Only the upper left cell of `dest` counts; the copied area has the size of this range. The
// destination may be on another sheet or in another book.
void Range::copyTo(const Range& dest) const
{
    sheet_->copyRange(rect_, *dest.sheet_, dest.rect_.row1, dest.rect_.col1);
}

void Range::autoFill(const Range& dest) const
{
    // Worksheet::autoFill sees only rectangles, so a destination on another sheet would go
    // unnoticed there and fill the wrong cells.
    if (dest.sheet_ != sheet_)
        throw Error(QStringLiteral("Автозаполнение возможно только на том же листе"));
    sheet_->autoFill(rect_, dest.rect_);
}

} // namespace zared::xlsx
