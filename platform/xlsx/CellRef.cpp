/*
 * Converts worksheet addresses between text and numbers, and rewrites the references inside
 * formula text. Small helpers parse column letters, cells and ranges; scanA1 walks an A1 formula
 * once, copies or normalises what is not a cell reference, and hands parsed corners to an emitter
 * that returns the replacement text. Renaming a sheet, shifting a formula and converting to R1C1
 * differ in that emitter. The way back from R1C1 has its own loop, as its references depend on the
 * cell holding the formula. Nothing is kept between calls.
 */
#include "CellRef.h"

#include <QRegularExpression>

namespace zared::xlsx {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , message_(message)
{
}

// Reads the letters as base 26 with digits 1 to 26 and no zero: "XFD" gives 24*676 + 6*26 + 4 =
// 16384, the last column, and "XFE" gives 0.
int columnNumber(QStringView letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar ch : letters) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        n = n * 26 + (u - u'A' + 1);
    }
    return n <= kMaxCols ? n : 0;
}

QString columnLetters(int col)
{
    if (col < 1 || col > kMaxCols)
        return {};
    QString s;
    // Subtracting 1 before dividing makes up for the missing zero digit. For 28, the first pass
    // gives remainder 1 (B) and leaves col at 1, the second gives A, so the result is "AB".
    while (col > 0) {
        const int rem = (col - 1) % 26;
        s.prepend(QChar(u'A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

// Reads an optional $, letters, an optional $ and digits into a local address. out is assigned at
// the very end, so a failed parse leaves the caller's value untouched.
bool parseCell(QStringView text, CellAddress& out)
{
    int i = 0;
    const int n = int(text.size());
    CellAddress a;
    if (i < n && text[i] == u'$') {
        a.absCol = true;
        ++i;
    }
    const int letters = i;
    // isLetter also accepts other scripts, so the code-point limit keeps Latin letters only;
    // columnNumber then rejects an empty run or a column past the limit.
    while (i < n && text[i].isLetter() && text[i].unicode() < 128)
        ++i;
    a.col = columnNumber(text.mid(letters, i - letters));
    if (a.col == 0)
        return false;
    if (i < n && text[i] == u'$') {
        a.absRow = true;
        ++i;
    }
    const int digits = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    // Requiring i == n turns away trailing characters, as in "B7x". Seven digits are enough for
    // the last row, 1048576, and keep toInt within range.
    if (i != n || i == digits || i - digits > 7)
        return false;
    a.row = text.mid(digits).toInt();
    if (a.row < 1 || a.row > kMaxRows)
        return false;
    out = a;
    return true;
}

QString cellName(int row, int col)
{
    return columnLetters(col) + QString::number(row);
}

// The corners may come in any order: rows and columns are sorted separately, so B1:A2 becomes
// A1:B2, which rows(), contains() and intersects() rely on.
RangeRect::RangeRect(int r1, int c1, int r2, int c2)
    : row1(std::min(r1, r2))
    , col1(std::min(c1, c2))
    , row2(std::max(r1, r2))
    , col2(std::max(c1, c2))
{
}

QString RangeRect::address() const
{
    const QString first = cellName(row1, col1);
    if (row1 == row2 && col1 == col2)
        return first;
    return first + u':' + cellName(row2, col2);
}

// Tries the readings in turn: one or two cells, then whole rows, then whole columns. The last two
// need a colon, so "3" or "A" alone throws. $ signs are accepted but dropped, as RangeRect has no
// place for them.
RangeRect parseRange(QStringView text)
{
    // first and second are views into t, so this copy must stay alive until the last parse.
    const QString t = text.trimmed().toString();
    const auto bad = [&]() { return Error(QStringLiteral("Неверный адрес диапазона: \"%1\"").arg(t)); };
    const int colon = int(t.indexOf(u':'));
    const QStringView first = colon < 0 ? QStringView(t) : QStringView(t).left(colon);
    const QStringView second = colon < 0 ? QStringView(t) : QStringView(t).mid(colon + 1);
    CellAddress a;
    CellAddress b;
    if (parseCell(first, a) && parseCell(second, b))
        return RangeRect(a.row, a.col, b.row, b.col);
    if (colon < 0)
        throw bad();
    const auto strip = [](QStringView v) { return v.startsWith(u'$') ? v.mid(1) : v; };
    // Whole rows "3:5".
    bool ok1 = false;
    bool ok2 = false;
    const int r1 = strip(first).toInt(&ok1);
    const int r2 = strip(second).toInt(&ok2);
    if (ok1 && ok2 && r1 >= 1 && r2 >= 1 && r1 <= kMaxRows && r2 <= kMaxRows)
        return RangeRect(r1, 1, r2, kMaxCols);
    // Whole columns "A:C".
    const int c1 = columnNumber(strip(first));
    const int c2 = columnNumber(strip(second));
    if (c1 && c2)
        return RangeRect(1, c1, kMaxRows, c2);
    throw bad();
}

namespace {

bool isIdentChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_' || ch == u'.' || ch == u'$';
}

// Replacement text for one reference: sheet prefix as written (with "!") and the corners.
using RefEmitter = std::function<QString(const QString& prefix, const QString& sheet,
                                         const CellAddress& first, const CellAddress* last)>;

QString writeA1(const CellAddress& a)
{
    QString s;
    if (a.absCol)
        s += u'$';
    s += columnLetters(a.col);
    if (a.absRow)
        s += u'$';
    s += QString::number(a.row);
    return s;
}

QString normaliseFunction(const QString& name)
{
    if (name.compare(QStringLiteral("СУММ"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("SUM");
    // The file stores function names in capitals.
    return name.toUpper();
}

// Reads a reference token (letters, digits, "$") starting at i; returns its end.
int tokenEnd(const QString& f, int i)
{
    while (i < f.size() && isIdentChar(f[i]))
        ++i;
    return i;
}

// Scans an A1 formula; every cell or range reference goes through emit.
QString scanA1(const QString& f, const RefEmitter& emitRef)
{
    QString out;
    out.reserve(f.size() + 8);
    const int n = int(f.size());
    int i = 0;
    while (i < n) {
        const QChar ch = f[i];
        // Text constants are copied whole, so "A1" in quotes is not taken for a reference. A
        // doubled quote stays inside the constant; without a closing quote the rest of the formula
        // is copied.
        if (ch == u'"') {
            int j = i + 1;
            while (j < n) {
                if (f[j] == u'"') {
                    if (j + 1 < n && f[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out += QStringView(f).mid(i, j - i);
            i = j;
            continue;
        }
        // Error literals are taken as one piece; otherwise the REF! of #REF! would be read as a
        // sheet qualifier.
        if (ch == u'#') {
            int j = i + 1;
            while (j < n && (f[j].isLetterOrNumber() || f[j] == u'/' || f[j] == u'!' || f[j] == u'?'))
                ++j;
            out += QStringView(f).mid(i, j - i);
            i = j;
            continue;
        }
        QString prefix;
        QString sheet;
        int start = i;
        // sheet collects the name with doubled apostrophes reduced to one, ready for comparison,
        // while prefix keeps the written form for output. Quoted text not followed by "!" is
        // copied as it is.
        if (ch == u'\'') {
            int j = i + 1;
            while (j < n) {
                if (f[j] == u'\'') {
                    if (j + 1 < n && f[j + 1] == u'\'') {
                        sheet += u'\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                sheet += f[j];
                ++j;
            }
            if (j + 1 < n && f[j + 1] == u'!') {
                prefix = f.mid(i, j + 2 - i);
                start = j + 2;
            } else {
                out += QStringView(f).mid(i, std::min(j + 1, n) - i);
                i = std::min(j + 1, n);
                continue;
            }
        } else if (ch.isDigit()) {
            int j = i;
            while (j < n && (f[j].isDigit() || f[j] == u'.'))
                ++j;
            // The exponent must be swallowed with the number: in 1E5 the remaining E5 would
            // otherwise pass for a cell.
            if (j < n && (f[j] == u'E' || f[j] == u'e') && j + 1 < n
                && (f[j + 1].isDigit() || f[j + 1] == u'+' || f[j + 1] == u'-')) {
                j += 2;
                while (j < n && f[j].isDigit())
                    ++j;
            }
            // A whole-row range such as 3:5 is left as written.
            out += QStringView(f).mid(i, j - i);
            i = j;
            continue;
        } else if (!(ch.isLetter() || ch == u'$' || ch == u'_')) {
            out += ch;
            ++i;
            continue;
        }
        int end = tokenEnd(f, start);
        QString token = f.mid(start, end - start);
        if (prefix.isEmpty() && end < n && f[end] == u'!') {
            sheet = token;
            prefix = f.mid(start, end + 1 - start);
            start = end + 1;
            end = tokenEnd(f, start);
            token = f.mid(start, end - start);
        }
        // Tested before parseCell because some function names look like cells: LOG10 would be
        // column LOG, row 10. The parenthesis itself is copied by the next pass.
        if (prefix.isEmpty() && end < n && f[end] == u'(') {
            out += normaliseFunction(token);
            i = end;
            continue;
        }
        CellAddress first;
        if (!parseCell(token, first)) {
            out += prefix;
            out += token;
            i = end;
            continue;
        }
        CellAddress second;
        bool range = false;
        // The colon is consumed only if a full cell follows. Otherwise the first cell is emitted
        // alone and the colon is copied on the next pass.
        if (end < n && f[end] == u':') {
            const int e2 = tokenEnd(f, end + 1);
            if (parseCell(QStringView(f).mid(end + 1, e2 - end - 1), second)) {
                range = true;
                end = e2;
            }
        }
        out += emitRef(prefix, sheet, first, range ? &second : nullptr);
        i = end;
    }
    return out;
}

bool inSheet(const CellAddress& a)
{
    return a.row >= 1 && a.row <= kMaxRows && a.col >= 1 && a.col <= kMaxCols;
}

// One R1C1 coordinate: "R", "R3", "R[-2]" (same for C). Returns the end or -1.
int parseR1C1Part(const QString& f, int i, QChar letter, int base, int& value, bool& absolute)
{
    const int n = int(f.size());
    if (i >= n || f[i].toUpper() != letter)
        return -1;
    ++i;
    // Brackets hold an offset from base: R[-2] with base 10 gives 8. The result may fall outside
    // the sheet; r1c1ToA1 checks that afterwards.
    if (i < n && f[i] == u'[') {
        int j = i + 1;
        if (j < n && (f[j] == u'-' || f[j] == u'+'))
            ++j;
        const int digits = j;
        while (j < n && f[j].isDigit())
            ++j;
        if (j == digits || j >= n || f[j] != u']')
            return -1;
        value = base + f.mid(i + 1, j - i - 1).toInt();
        absolute = false;
        return j + 1;
    }
    int j = i;
    while (j < n && f[j].isDigit())
        ++j;
    if (j > i) {
        value = f.mid(i, j - i).toInt();
        absolute = true;
    } else {
        value = base;
        absolute = false;
    }
    return j;
}

// Parses a full R1C1 cell reference at i; returns its end or -1.
int parseR1C1Cell(const QString& f, int i, int row, int col, CellAddress& a)
{
    int j = parseR1C1Part(f, i, u'R', row, a.row, a.absRow);
    if (j < 0)
        return -1;
    j = parseR1C1Part(f, j, u'C', col, a.col, a.absCol);
    if (j < 0)
        return -1;
    // A letter, digit, underscore, dot or parenthesis right after the match shows that it is the
    // start of a longer word, such as RC_total, which must stay whole.
    if (j < f.size() && (f[j].isLetterOrNumber() || f[j] == u'_' || f[j] == u'(' || f[j] == u'.'))
        return -1;
    return j;
}

} // namespace

QString rewriteReferences(const QString& formula, const RefVisitor& visitor)
{
    return scanA1(formula, [&](const QString& prefix, const QString& sheet, const CellAddress& first,
                               const CellAddress* last) {
        CellAddress a = first;
        CellAddress b = last ? *last : CellAddress{};
        if (!visitor(sheet, a, last ? &b : nullptr))
            return prefix + QStringLiteral("#REF!");
        return prefix + writeA1(a) + (last ? u':' + writeA1(b) : QString());
    });
}

QString quoteSheetName(const QString& name)
{
    // A name that starts with a digit is quoted, since the scanner reads an unquoted leading digit
    // as a number. An empty name is quoted too.
    bool plain = !name.isEmpty() && !name.front().isDigit();
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == u'_'))
            plain = false;
    if (plain)
        return name;
    QString q = name;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

QString renameSheetInFormula(const QString& formula, const QString& oldName, const QString& newName)
{
    return scanA1(formula, [&](const QString& prefix, const QString& sheet, const CellAddress& first,
                               const CellAddress* last) {
        const QString p = !prefix.isEmpty() && sheet.compare(oldName, Qt::CaseInsensitive) == 0
            ? quoteSheetName(newName) + u'!'
            : prefix;
        return p + writeA1(first) + (last ? u':' + writeA1(*last) : QString());
    });
}

QString shiftFormula(const QString& formula, int dRow, int dCol)
{
    // Returning early keeps the text exactly as it was; a trip through the scanner would still
    // capitalise function names and column letters.
    if (dRow == 0 && dCol == 0)
        return formula;
    // An absolute coordinate keeps its value: shifting =A1+$B$2 by one row and one column gives
    // =B2+$B$2. One corner leaving the sheet is enough to turn the whole range into #REF!.
    const auto move = [&](CellAddress& a) {
        if (!a.absRow)
            a.row += dRow;
        if (!a.absCol)
            a.col += dCol;
        return inSheet(a);
    };
    return rewriteReferences(formula, [&](const QString&, CellAddress& first, CellAddress* last) {
        const bool ok = move(first);
        return (last ? move(*last) : true) && ok;
    });
}

QString r1c1ToA1(const QString& formula, int row, int col)
{
    QString out;
    const int n = int(formula.size());
    int i = 0;
    while (i < n) {
        const QChar ch = formula[i];
        if (ch == u'"' || ch == u'\'') {
            int j = i + 1;
            while (j < n && formula[j] != ch)
                ++j;
            j = std::min(j + 1, n);
            out += QStringView(formula).mid(i, j - i);
            i = j;
            continue;
        }
        // A range needs no branch of its own: its corners are converted separately and the colon
        // between them is copied.
        if (ch.isLetter() || ch == u'_') {
            CellAddress a;
            const int end = parseR1C1Cell(formula, i, row, col, a);
            if (end > 0) {
                out += inSheet(a) ? writeA1(a) : QStringLiteral("#REF!");
                i = end;
                continue;
            }
            int j = i;
            while (j < n && (formula[j].isLetterOrNumber() || formula[j] == u'_' || formula[j] == u'.'))
                ++j;
            const QString word = formula.mid(i, j - i);
            out += (j < n && formula[j] == u'(') ? normaliseFunction(word) : word;
            i = j;
            continue;
        }
        if (ch.isDigit()) {
            int j = i;
            while (j < n && (formula[j].isDigit() || formula[j] == u'.'))
                ++j;
            out += QStringView(formula).mid(i, j - i);
            i = j;
            continue;
        }
        out += ch;
        ++i;
    }
    return out;
}

QString a1ToR1C1(const QString& formula, int row, int col)
{
    const auto part = [](QChar letter, int value, bool absolute, int base) {
        if (absolute)
            return QString(letter) + QString::number(value);
        // A relative coordinate equal to base is written as the bare letter, so C7 seen from C10
        // becomes R[-3]C, not R[-3]C[0].
        if (value == base)
            return QString(letter);
        return QString(letter) + u'[' + QString::number(value - base) + u']';
    };
    const auto cell = [&](const CellAddress& a) {
        return part(u'R', a.row, a.absRow, row) + part(u'C', a.col, a.absCol, col);
    };
    return scanA1(formula, [&](const QString& prefix, const QString&, const CellAddress& first,
                               const CellAddress* last) {
        return prefix + cell(first) + (last ? u':' + cell(*last) : QString());
    });
}

} // namespace zared::xlsx
