/*
 * Holds a growing grid of text cells, shows it through a Qt model and does the arithmetic of the
 * analysis tables directly on the cell texts. The calculation routines read cells with ReadInt or
 * ReadReal, compute, and write the result back as text, so the output of one routine can be the
 * input of the next and the order of calls matters. Real numbers are carried as whole billionths
 * in 128 bits and rounded half to even when written with two decimals. Separate routines write the
 * fixed row captions, and one reads a population count from the database.
 */
#include "AnalysisGrid.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>

#include <cmath>

namespace zared::vorlask {

namespace {

// Fixed-point scale: 1.5 is held as 1500000000, so sums of decimal fractions carry no binary
// rounding error.
constexpr __int128 kNano = 1000000000; // units of a real value per 1
// One hundredth in the same units; dividing by it turns a real value into cents.
constexpr __int128 kNanoPerCent = 10000000;

// The offending text is quoted in the message, so the user can find the cell that stopped the
// calculation.
GridConversionError notANumber(const QString& text)
{
    return GridConversionError(QStringLiteral("\"%1\" не является числом").arg(text));
}

} // namespace

GridConversionError::GridConversionError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

// ---- TextGrid --------------------------------------------------------------------------------

TextGrid::TextGrid(int colCount, int rowCount)
{
    SetColCount(colCount);
    SetRowCount(rowCount);
}

// Cells lie row after row in one vector, so a new width changes the index of the cells after the
// first row. Going from 2 to 3 columns moves cell (1, 1) from index 3 to 4, hence the copy into a
// new vector. Columns beyond a smaller count are lost.
void TextGrid::SetColCount(int count)
{
    count = std::max(count, 0);
    std::vector<QString> cells(size_t(count) * size_t(rows_));
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < std::min(count, cols_); ++c)
            cells[size_t(r) * size_t(count) + size_t(c)] = cells_[size_t(r) * size_t(cols_) + size_t(c)];
    cells_ = std::move(cells);
    cols_ = count;
}

void TextGrid::SetRowCount(int count)
{
    count = std::max(count, 0);
    // The width stays the same, so existing indexes remain valid and a resize merely adds empty
    // rows at the end or cuts the last ones.
    cells_.resize(size_t(count) * size_t(cols_));
    rows_ = count;
}

QString TextGrid::Cells(int col, int row) const
{
    // Reading outside the grid gives empty text, which the number readers take as zero; a sum may
    // therefore run past the filled area.
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_)
        return {};
    return cells_[size_t(row) * size_t(cols_) + size_t(col)];
}

void TextGrid::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || row < 0)
        throw std::out_of_range("grid cell index below 0");
    // Writing, unlike reading, enlarges the grid to include the cell. Both dimensions must be
    // grown before the index below is computed, because it depends on the final width.
    if (col >= cols_)
        SetColCount(col + 1);
    if (row >= rows_)
        SetRowCount(row + 1);
    cells_[size_t(row) * size_t(cols_) + size_t(col)] = text;
}

// The model keeps a reference and no copy, so the grid must outlive it.
TextGridModel::TextGridModel(TextGrid& grid, QObject* parent)
    : QAbstractTableModel(parent)
    , grid_(grid)
{
}

int TextGridModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has to report zero rows; columnCount
    // follows the same rule.
    return parent.isValid() ? 0 : grid_.RowCount();
}

int TextGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.ColCount();
}

QVariant TextGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return grid_.Cells(index.column(), index.row());
    if (role == Qt::BackgroundRole && (index.column() < grid_.FixedCols || index.row() < grid_.FixedRows))
        return QColor(Qt::lightGray);
    return {};
}

// The grid sends no signals when its cells or size change. Call this after altering it, otherwise
// attached views keep the old dimensions and texts.
void TextGridModel::Refresh()
{
    beginResetModel();
    endResetModel();
}

// ---- Exact decimals ----------------------------------------------------------------------------

__int128 DivRoundHalfEven(__int128 num, __int128 den)
{
    // The sign is moved to the numerator, so the later steps can compare against a positive
    // divisor and take the direction of rounding from num alone.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den; // same sign as num
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // Division has cut toward zero, so a remainder above half moves q one step away from zero, and
    // an exact half does so when q is odd. 5 / 2 stays 2, 7 / 2 becomes 4 and -7 / 2 becomes -4.
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += num < 0 ? -1 : 1;
    return q;
}

// Parses a decimal with a point and an optional exponent into nanos without using floating point.
// "12.5e1" gives digits 125, fraction 1 and exponent 1, so the shift is 9 and the result is 125 x
// 10^9, that is 125. Blank text is zero; other text that is not a complete number throws.
__int128 ReadReal(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    int i = 0;
    bool negative = false;
    if (t[i] == u'+' || t[i] == u'-') {
        negative = t[i] == u'-';
        ++i;
    }
    QString digits;
    int fraction = 0;
    bool point = false;
    bool any = false;
    for (; i < t.size(); ++i) {
        const QChar ch = t[i];
        // isDigit also accepts digits of other scripts, while the conversion below subtracts '0';
        // the limit to ASCII keeps the two consistent.
        if (ch.isDigit() && ch.unicode() < 128) {
            digits += ch;
            any = true;
            if (point)
                ++fraction;
        } else if (ch == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone sign or point has no digits and is refused, although ".5" and "5." are accepted.
    if (!any)
        throw notANumber(text);
    int exponent = 0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        bool ok = false;
        exponent = t.mid(i + 1).toInt(&ok);
        if (!ok)
            throw notANumber(text);
        i = int(t.size());
    }
    // Parsing has to end exactly at the end of the text, so "12 345" or a decimal comma is an
    // error and not a silently shortened number.
    if (i != t.size())
        throw notANumber(text);
    // value = digits x 10^(exponent - fraction); in nanos: x 10^(9 + exponent - fraction)
    while (digits.size() > 1 && digits[0] == u'0')
        digits.remove(0, 1);
    // With leading zeros gone, 30 digits are sure to fit the 128-bit mantissa.
    if (digits.size() > 30)
        throw notANumber(text);
    __int128 mantissa = 0;
    for (QChar d : digits)
        mantissa = mantissa * 10 + (d.unicode() - '0');
    const int shift = 9 + exponent - fraction;
    // Beyond 36 digits the value no longer fits the exact representation.
    if (int(digits.size()) + std::max(shift, 0) > 36)
        throw notANumber(text);
    if (shift >= 0) {
        for (int k = 0; k < shift; ++k)
            mantissa *= 10;
    } else {
        // More than nine decimals are rounded to the nearest nano: 0.0000000015 becomes 15 / 10,
        // which gives 2.
        __int128 den = 1;
        for (int k = 0; k < -shift && k < 38; ++k)
            den *= 10;
        // From 38 places down, a mantissa of at most 30 digits is far below half a nano, so the
        // result is zero without building an oversized divisor.
        mantissa = -shift >= 38 ? 0 : DivRoundHalfEven(mantissa, den);
    }
    return negative ? -mantissa : mantissa;
}

// Empty text counts as zero, but a fraction such as "1.50" throws. Cells written by the
// real-valued routines therefore have to be read with ReadReal.
qint64 ReadInt(const QString& text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw notANumber(text);
    return v;
}

// Halves go to the even cent: 2.345 becomes 234 and 2.355 becomes 236.
qint64 RoundToCents(__int128 nanos)
{
    return qint64(DivRoundHalfEven(nanos, kNanoPerCent));
}

QString CentsText(qint64 cents)
{
    // The sign is printed separately because whole-number division would lose it: -5 cents must
    // read "-0.05", yet -5 / 100 is 0.
    const qint64 a = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString()).arg(a / 100).arg(a % 100, 2, 10, QChar(u'0'));
}

namespace {

// Zero is shown as an empty cell, which ReadInt turns back into zero, so blanks do not disturb
// later sums.
QString intCell(qint64 v)
{
    return v == 0 ? QString() : QString::number(v);
}

QString centsCell(qint64 cents)
{
    return cents == 0 ? QString() : CentsText(cents);
}

// Mode 'A' means both directions, so it satisfies this test and colsMode alike.
bool rowsMode(char m)
{
    return m == 'R' || m == 'A';
}

bool colsMode(char m)
{
    return m == 'C' || m == 'A';
}

} // namespace

// ---- Routines ------------------------------------------------------------------------------------

void ClearGrid(TextGrid& Grid, int ACol, int ARow, const QString& Text)
{
    // The bounds are the grid's present size, so this fills what exists from (ACol, ARow) on and
    // does not enlarge it.
    for (int c = ACol; c < Grid.ColCount(); ++c)
        for (int r = ARow; r < Grid.RowCount(); ++r)
            Grid.SetCell(c, r, Text);
}

void ClearGridBack(TextGrid& Grid, int ColCount, int RowCount, const QString& Text)
{
    // Here the bounds come from the caller; counts beyond the present size make SetCell enlarge
    // the grid.
    for (int c = 0; c < ColCount; ++c)
        for (int r = 0; r < RowCount; ++r)
            Grid.SetCell(c, r, Text);
}

// Replaces the cells of each row with running totals in place: 1, 2, 3 becomes 1, 3, 6. Each value
// is read before it is overwritten. A second call on the same block would accumulate the totals
// again, and blanks come out as the total so far, possibly "0".
void CalcGridGrow(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode)
{
    if (!rowsMode(Mode))
        return;
    for (int r = Row1; r <= Row2; ++r) {
        qint64 sum = 0;
        for (int c = Col1; c <= Col2; ++c) {
            sum += ReadInt(Grid.Cells(c, r));
            Grid.SetCell(c, r, QString::number(sum));
        }
    }
}

// Puts row totals into Col2 and column totals into Row2. In mode 'A' rows go first, so the column
// pass also adds up the new Col2 and leaves the grand total in the corner: rows 1, 2 and 3, 4 get
// totals 3 and 7, then columns give 4, 6 and 10. The row pass reads Row2 too, so its old texts
// must be numbers or empty.
void CalcGrid(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode)
{
    if (rowsMode(Mode))
        for (int r = Row1; r <= Row2; ++r) {
            qint64 sum = 0;
            for (int c = Col1; c < Col2; ++c)
                sum += ReadInt(Grid.Cells(c, r));
            Grid.SetCell(Col2, r, intCell(sum));
        }
    if (colsMode(Mode))
        for (int c = Col1; c <= Col2; ++c) {
            qint64 sum = 0;
            for (int r = Row1; r < Row2; ++r)
                sum += ReadInt(Grid.Cells(c, r));
            Grid.SetCell(c, Row2, intCell(sum));
        }
}

// Mirror of CalcGrid: totals go into the first column and first row, and the data start one cell
// further in. The same order of passes puts the grand total at (Col1, Row1).
void CalcGridBack(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode)
{
    if (rowsMode(Mode))
        for (int r = Row1; r <= Row2; ++r) {
            qint64 sum = 0;
            for (int c = Col1 + 1; c <= Col2; ++c)
                sum += ReadInt(Grid.Cells(c, r));
            Grid.SetCell(Col1, r, intCell(sum));
        }
    if (colsMode(Mode))
        for (int c = Col1; c <= Col2; ++c) {
            qint64 sum = 0;
            for (int r = Row1 + 1; r <= Row2; ++r)
                sum += ReadInt(Grid.Cells(c, r));
            Grid.SetCell(c, Row1, intCell(sum));
        }
}

void CalcGridR(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode)
{
    if (rowsMode(Mode))
        for (int r = Row1; r <= Row2; ++r) {
            __int128 sum = 0;
            for (int c = Col1; c < Col2; ++c)
                sum += ReadReal(Grid.Cells(c, r));
            Grid.SetCell(Col2, r, centsCell(RoundToCents(sum)));
        }
    if (colsMode(Mode))
        for (int c = Col1; c <= Col2; ++c) {
            __int128 sum = 0;
            for (int r = Row1; r < Row2; ++r)
                sum += ReadReal(Grid.Cells(c, r));
            Grid.SetCell(c, Row2, centsCell(RoundToCents(sum)));
        }
}

namespace {

// The number of months in a quarterly layout of `span` columns (0: no such layout).
int monthsOfSpan(int span, char kind)
{
    // Position k in the table stands for 3 x (k + 1) months, so a span of 7 for 'Y' or 14 for 'K'
    // means 6 months. The span itself is larger than the number of months and cannot serve as the
    // divisor.
    static const int spansY[] = {3, 7, 11, 15};
    static const int spansK[] = {6, 14, 22, 30};
    const int* spans = kind == 'Y' ? spansY : spansK;
    for (int k = 0; k < 4; ++k)
        if (spans[k] == span)
            return 3 * (k + 1);
    return 0;
}

} // namespace

// Writes sums divided by a count into the last column or row. Kind 'M' divides by the number of
// data columns or rows, 'Y' and 'K' divide rows by the months of the layout, and '+' leaves a
// plain sum.
void CalcAVGGridR(TextGrid& Grid, int Col1, int Row1, int Col2, int Row2, char Mode, char Kind)
{
    if (rowsMode(Mode)) {
        __int128 divisor = 1;
        bool write = true;
        if (Kind == 'M') {
            divisor = Col2 - Col1;
            // With Col2 equal to Col1 there are no data columns; the pass is skipped, which avoids
            // dividing by zero.
            write = Col2 != Col1;
        } else if (Kind == 'Y' || Kind == 'K') {
            divisor = monthsOfSpan(Col2 - Col1, Kind);
            if (divisor == 0)
                throw std::invalid_argument("no month layout spans these columns");
        }
        if (write)
            for (int r = Row1; r <= Row2; ++r) {
                __int128 sum = 0;
                for (int c = Col1; c < Col2; ++c)
                    sum += ReadReal(Grid.Cells(c, r));
                // Averaging and conversion to cents happen in one division, so the value is
                // rounded once: 1, 1 and 2 over three columns give 4 / 3, written as 1.33.
                Grid.SetCell(Col2, r, centsCell(qint64(DivRoundHalfEven(sum, divisor * kNanoPerCent))));
            }
    }
    // The month layouts describe columns, so with 'Y' or 'K' the column pass does nothing even in
    // mode 'A'.
    if (colsMode(Mode) && (Kind == 'M' || Kind == '+')) {
        const __int128 divisor = Kind == 'M' ? Row2 - Row1 : 1;
        if (divisor != 0)
            for (int c = Col1; c <= Col2; ++c) {
                __int128 sum = 0;
                for (int r = Row1; r < Row2; ++r)
                    sum += ReadReal(Grid.Cells(c, r));
                Grid.SetCell(c, Row2, centsCell(qint64(DivRoundHalfEven(sum, divisor * kNanoPerCent))));
            }
    }
}

// Adds SrcCol into DstCol row by row, so repeated calls with different sources accumulate in one
// column. Two empty cells leave the result empty.
void CalcCol(TextGrid& Grid, int SrcCol, int DstCol, int Row1, int Row2)
{
    for (int r = Row1; r <= Row2; ++r) {
        const qint64 n = ReadInt(Grid.Cells(DstCol, r)) + ReadInt(Grid.Cells(SrcCol, r));
        if (n != 0)
            Grid.SetCell(DstCol, r, QString::number(n));
    }
}

// Computes ColA Op ColB, although ColB comes first in the parameters: with 7 in ColA and 2 in
// ColB, '-' gives 5 and '/' gives 3.5. Inputs must be whole numbers, but a quotient is written
// with up to 15 significant digits, so read it back with ReadReal.
void CalcColA(TextGrid& Grid, int ColB, int ColA, int DstCol, int Row1, int Row2, char Op)
{
    for (int r = Row1; r <= Row2; ++r) {
        double v = double(ReadInt(Grid.Cells(ColA, r)));
        const QString b = Grid.Cells(ColB, r);
        if (Op == '+' && !b.isEmpty())
            v += double(ReadInt(b));
        else if (Op == '-' && !b.isEmpty())
            v -= double(ReadInt(b));
        else if (Op == '/') {
            // Without a usable divisor the row is skipped and DstCol keeps its text.
            if (b.isEmpty() || b == u"0")
                continue;
            const qint64 d = ReadInt(b);
            if (d == 0)
                continue;
            v /= double(d);
        }
        if (v != 0)
            Grid.SetCell(DstCol, r, QString::number(v, 'g', 15));
    }
}

// The same idea across columns: row RowA Op row RowB goes to DstRow. It stays in whole numbers and
// knows '+' and '-'; another Op copies the value of RowA.
void CalcColC(TextGrid& Grid, int RowB, int RowA, int DstRow, int Col1, int Col2, char Op)
{
    for (int c = Col1; c <= Col2; ++c) {
        qint64 n = ReadInt(Grid.Cells(c, RowA));
        const QString b = Grid.Cells(c, RowB);
        if (Op == '+' && !b.isEmpty())
            n += ReadInt(b);
        else if (Op == '-' && !b.isEmpty())
            n -= ReadInt(b);
        if (n != 0)
            Grid.SetCell(c, DstRow, QString::number(n));
    }
}

// Computes A Op B on real values along one line. Dir 'C' makes A, B and Res row numbers and walks
// the columns First to Last; otherwise they are columns and the walk goes down the rows.
void CalcColR(TextGrid& Grid, int B, int A, int Res, int First, int Last, char Op, char Dir)
{
    for (int i = First; i <= Last; ++i) {
        const int ac = Dir == 'C' ? i : A, ar = Dir == 'C' ? A : i;
        const int bc = Dir == 'C' ? i : B, br = Dir == 'C' ? B : i;
        const int rc = Dir == 'C' ? i : Res, rr = Dir == 'C' ? Res : i;
        const __int128 v = ReadReal(Grid.Cells(ac, ar));
        const QString bText = Grid.Cells(bc, br);
        qint64 cents = 0;
        if (Op == '+' || Op == '-') {
            const __int128 b = bText.isEmpty() ? 0 : ReadReal(bText);
            cents = RoundToCents(Op == '+' ? v + b : v - b);
        } else if (Op == '/' || Op == '%') {
            if (!bText.isEmpty()) {
                const __int128 b = ReadReal(bText);
                // The divisor is tested after rounding to cents, so 0.004 counts as zero and
                // yields an empty result.
                if (RoundToCents(b) != 0)
                    cents = qint64(DivRoundHalfEven(v * (Op == '%' ? 10000 : 100), b));
            }
        } else {
            cents = RoundToCents(v);
        }
        // The result is written even when it is zero, so an old value in Res is cleared.
        Grid.SetCell(rc, rr, centsCell(cents));
    }
}

void CalcColCellR(TextGrid& Grid, int BaseCol, int BaseRow, int SrcCol, int SrcRow, int DstCol, int DstRow,
                  int Count, char Mode)
{
    // The base is read once before the loop, so the percentages may overwrite the base cell
    // itself.
    const __int128 base = ReadReal(Grid.Cells(BaseCol, BaseRow));
    if (base == 0 || Mode != 'C')
        return;
    for (int i = 0; i < Count; ++i) {
        const QString src = Grid.Cells(SrcCol, SrcRow + i);
        if (src.isEmpty())
            continue;
        // Share of the base in percent, with two decimals: 2 of 8 gives 2500 cents, written as
        // 25.00.
        const qint64 cents = qint64(DivRoundHalfEven(ReadReal(src) * 10000, base));
        Grid.SetCell(DstCol, DstRow + i, centsCell(cents));
    }
}

QString GridText(const TextGrid& Grid, int Left, int Top, int Right, int Bottom)
{
    QString text;
    for (int r = Top; r <= Bottom; ++r)
        for (int c = Left; c <= Right; ++c) {
            text += Grid.Cells(c, r);
            // Tabs between cells and a line break after each row, including the last, form the
            // plain text that spreadsheets split into cells on pasting.
            text += c == Right ? QStringLiteral("\r\n") : QStringLiteral("\t");
        }
    return text;
}

void Copy2Buff(const TextGrid& Grid, int Left, int Top, int Right, int Bottom)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(GridText(Grid, Left, Top, Right, Bottom));
    }
}

// ---- Row headers -----------------------------------------------------------------------------------

void OutHeaderExp3(TextGrid& Grid, int ARow)
{
    static const char* const lines[] = {
        "Количество МТЛ (абс.)",
        "Количество сопутствующих заболеваний (абс.)",
        "МТЛ без сопутствующих заболеваний (%)",
        "МТЛ с сопутствующими заболеваниями (%)",
        "МТЛ с 1 сопутствующим заболеванием (%)",
        "МТЛ с 2 сопутствующими заболеваниями (%)",
        "МТЛ с 3 сопутствующими заболеваниями (%)",
        "Консультация (%)",
        "Лечение (%)",
        "Диагностика (%)",
        "Консультация без других кодов врач. действий (%)",
        "Лечение без других кодов врач. действий (%)",
        "Диагностика  без других кодов врач. действий (%)",
        "Консультация + лечение без других кодов врач. действий (%)",
        "Консультация + диагностика без других кодов врач. действий (%)",
        "Лечение + Диагностика без других кодов врач. действий (%)",
        "Консультация + лечение + диагностика (%)",
    };
    // The captions go one row above ARow, so ARow must be at least 1; with 0, SetCell throws.
    Grid.SetCell(0, ARow - 1, QStringLiteral("№ п/п"));
    Grid.SetCell(1, ARow - 1, QStringLiteral("Показатель\\Наименование ЛПУ"));
    // The bound must equal the number of entries in lines: a larger one would read past the array,
    // a smaller one would drop captions.
    for (int i = 0; i < 17; ++i) {
        Grid.SetCell(0, ARow + i, QString::number(i + 1));
        Grid.SetCell(1, ARow + i, QString::fromUtf8(lines[i]));
    }
}

void OutHeader5(TextGrid& Grid, int ARow)
{
    // offset is counted from ARow. The first item shares the row of the group's name and the
    // others follow below, so the next offset must be this one plus the number of items, or plus 1
    // without items: 6 with five items is followed by 11.
    struct Group {
        int offset;
        const char* name;
        std::vector<const char*> items;
    };
    static const Group groups[] = {
        {1, "Пролечено больных (абс.)", {}},
        {2, "Количество к\\д (абс.)", {}},
        {3, "Средняя дл. госп. (абс.)", {}},
        {4, "Показатели по МЭС (МТЛ, %)", {"с МЭС", "без МЭС"}},
        {6, "Структура МЭС по срокам", {"<МЭС 90%", "90<МЭС<100%", "МЭС=100%", "100<МЭС<150%", "МЭС>150%"}},
        {11, "Кол-во сопут. заб. (МТЛ, %)", {"без соп.", "1 соп.", "2 соп.", "3 соп."}},
        {15, "Степень курации (МТЛ, %)", {"легкая", "средняя", "тяжелая"}},
        {18, "Интенсивность (к\\д, абс.) *(c 01.08.04)", {}},
        {19, "К\\д интенсивной терапии (от количества к\\д,%)", {}},
        {20, "Интенсивность (МТЛ, %)", {"интенс.", "не интенс."}},
        {22, "Закончен. случая (МТЛ, %)", {"законч.", "не законч."}},
        {24, "Результат госпитализации (МТЛ, %)",
         {"выздоровл.", "улучшение", "без перемен", "ухудшение", "здоров", "смерть"}},
        {30, "Исход госпитализации (МТЛ, %)",
         {"выписан", "в дн. стац.", "в круг. стац.", "в друг. стац.", "уход", "пер. на амб. леч.", "пер. в др. отд."}},
        {37, "Стандарт обследования (МТЛ, %)",
         {"весь объем", "частичный объем", "обслед. не проведено", "перевыполнен"}},
        {41, "Стандарт лечения (МТЛ, %)", {"весь объем", "частичный объем", "лечение не проведено", "перевыполнен"}},
        {45, "Критерии качества МЭС (МТЛ, %)", {"достигнуты", "не достигнуты"}},
        {47, "Госпитализация (МТЛ, %)", {"плановая", "экстренная"}},
        {49, "Население (тыс. чел.)", {}},
        {50, "Пролечено больных на тыс. населения", {}},
        {51, "Койко-дней на тыс. населения", {}},
    };
    Grid.SetCell(0, ARow, QStringLiteral("№ п/п"));
    Grid.SetCell(1, ARow, QStringLiteral("Показатель\\Профиль койки"));
    Grid.SetCell(2, ARow, QString());
    Grid.SetCell(3, ARow, QStringLiteral("Итого МТЛ(%)"));
    Grid.SetCell(4, ARow, QStringLiteral("Итого МТЛ,(абс.)"));
    // Numbers run over single rows, not groups, and 51 matches the last offset in the table;
    // extend both together.
    for (int i = 1; i <= 51; ++i)
        Grid.SetCell(0, ARow + i, QString::number(i));
    for (const Group& g : groups) {
        Grid.SetCell(1, ARow + g.offset, QString::fromUtf8(g.name));
        for (size_t k = 0; k < g.items.size(); ++k)
            Grid.SetCell(2, ARow + g.offset + int(k), QString::fromUtf8(g.items[k]));
    }
}

// MonthSpan counts the months after the first, so 2 means three months. Each takes two columns,
// starting at 1, 3 and 5, and the total follows at 7 and 8.
void OutHeaderEcon7(TextGrid& Grid, int ARow, int FirstMonth, int MonthSpan)
{
    static const char* const lines[] = {
        "Всего по реестру", "По осн. заб. (по МЭС)", "По осн. заб. (сверх МЭС)", "По осн. заб. (без МЭС)",
        "Всего по осн. заб.", "По соп. заб. №1", "По соп. заб. №2", "По соп. заб. №3",
        "Всего по сопутствующим", "По незаконченным случаям", "По случаям с интенсив. терапией",
    };
    Grid.SetCell(0, ARow, QStringLiteral("Показатели"));
    // Captions start two rows down because ARow holds the month names and ARow + 1 the units.
    for (int i = 0; i < 11; ++i)
        Grid.SetCell(0, ARow + 2 + i, QString::fromUtf8(lines[i]));
    for (int k = 0; k <= MonthSpan; ++k) {
        Grid.SetCell(2 * k + 1, ARow, MonthName(FirstMonth + k));
        Grid.SetCell(2 * k + 1, ARow + 1, QStringLiteral("руб."));
        Grid.SetCell(2 * k + 2, ARow + 1, QStringLiteral("%"));
    }
    Grid.SetCell(2 * MonthSpan + 3, ARow,
                 QStringLiteral("Итого за ") + MonthName(FirstMonth) + QStringLiteral(" - ")
                     + MonthName(FirstMonth + MonthSpan));
    Grid.SetCell(2 * MonthSpan + 3, ARow + 1, QStringLiteral("руб."));
    Grid.SetCell(2 * MonthSpan + 4, ARow + 1, QStringLiteral("%"));
}

// ---- Population ------------------------------------------------------------------------------------

QString GetPeopleCount(db::Connection& connection, int LPU)
{
    // -1 marks a parameter that is not used for the selection. A positive LPU is passed through,
    // -1 selects by group, and the codes -2 to -5 are mapped to fixed numbers; 0 or another
    // negative value leaves both at -1.
    int lpu = -1;
    int group = -1;
    if (LPU > 0)
        lpu = LPU;
    else if (LPU == -1)
        group = 1;
    else if (LPU == -2)
        lpu = 34;
    else if (LPU == -3)
        lpu = 69;
    else if (LPU == -4 || LPU == -5)
        lpu = 25;
    db::Query GetPlsCountSQL(connection, QStringLiteral("SELECT CNT FROM GET_PLS_COUNT(:p_LPU, :p_LPU_GRPS)"));
    GetPlsCountSQL.setParam(QStringLiteral("p_LPU"), lpu);
    GetPlsCountSQL.setParam(QStringLiteral("p_LPU_GRPS"), group);
    GetPlsCountSQL.open();
    const qint64 cnt = GetPlsCountSQL.eof() ? 0 : GetPlsCountSQL.fieldByName(QStringLiteral("CNT")).asInt64();
    // The count is scaled to cents to reuse CentsText, so 1200 is returned as "1200.00", which
    // ReadReal accepts and ReadInt refuses. No row and a zero count both give "0".
    return cnt * 100 != 0 ? CentsText(cnt * 100) : QStringLiteral("0");
}

} // namespace zared::vorlask
