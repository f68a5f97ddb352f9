/*
 * Computes the value of one formula by recursive descent, parsing and evaluating in the same pass
 * without building a tree. Evaluator::evaluate creates a Parser for the call; its levels run from
 * comparison through concat, additive, term, power and unary to primary, and share the cursor pos_
 * and the failure state. They pass Operand values, so a range stays unread until an operator
 * reduces it with scalar or a function walks it with collect. Errors travel in two ways: as
 * values, which IF can discard, or through fail, which decides the result of the whole formula.
 */
#include "Evaluator.h"

#include <cmath>

namespace zared::xlsx {

namespace {

const QString kValueError = QStringLiteral("#VALUE!");
const QString kDiv0 = QStringLiteral("#DIV/0!");
const QString kNameError = QStringLiteral("#NAME?");
const QString kRefError = QStringLiteral("#REF!");

// A range operand (also a single reference) or a plain value.
struct Operand {
    // Null marks a plain operand held in value; otherwise rect on this sheet is meant and value is
    // not used. The pointer does not own the sheet.
    const Worksheet* sheet = nullptr;
    RangeRect rect;
    CellValue value;
    bool isRange() const { return sheet != nullptr; }
};

// Empty counts as 0, and text must be a number as a whole once trimmed: " 12 " gives 12, "12 kg"
// fails. Errors return false too, so arith tests isError first to pass on the original error
// instead of #VALUE!.
bool toNumber(const CellValue& v, double& out)
{
    switch (v.kind) {
    case CellValue::Empty:
        out = 0;
        return true;
    case CellValue::Number:
    case CellValue::Boolean:
        out = v.number;
        return true;
    case CellValue::Text: {
        bool ok = false;
        out = v.text.trimmed().toDouble(&ok);
        return ok;
    }
    case CellValue::Error:
        return false;
    }
    return false;
}

class Parser {
public:
    // Keeps a reference to the sheet, which must outlive the parser, and a copy of the text. The
    // text must come without a leading "=", which primary would answer with #NAME?.
    Parser(const Worksheet& sheet, int row, int col, const QString& text)
        : sheet_(sheet)
        , row_(row)
        , col_(col)
        , s_(text)
    {
    }

    CellValue run()
    {
        Operand o = comparison();
        skipBlanks();
        // Checked before leftover text, because a failed parse can stop early: for Gone!A1:B2 with
        // no sheet Gone, primary reports #REF! and leaves ":B2" unread, which must not turn the
        // result into #NAME?.
        if (failed_)
            return CellValue::ofError(error_);
        if (pos_ < s_.size())
            return CellValue::ofError(kNameError);
        CellValue v = scalar(o);
        if (v.kind == CellValue::Empty)
            return CellValue::ofNumber(0);
        return v;
    }

private:
    // The first failure wins over later ones, which may just be its consequences. Parsing is not
    // aborted, so callers still have to return some operand.
    void fail(const QString& e)
    {
        if (!failed_) {
            failed_ = true;
            error_ = e;
        }
    }
    void skipBlanks()
    {
        while (pos_ < s_.size() && s_[pos_].isSpace())
            ++pos_;
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Skips blanks as a side effect, so the cursor stands on the returned character and callers
    // can step over it with ++pos_. At the end of the text the result is a null QChar, which
    // matches no operator.
    QChar peek()
    {
        skipBlanks();
        return pos_ < s_.size() ? s_[pos_] : QChar();
    }

    // An operator needs one value: a single-cell range is read from its sheet here, while a larger
    // range becomes #VALUE!.
    CellValue scalar(const Operand& o)
    {
        if (!o.isRange())
            return o.value;
        if (o.rect.rows() == 1 && o.rect.cols() == 1)
            return o.sheet->value(o.rect.row1, o.rect.col1);
        return CellValue::ofError(kValueError);
    }

    static Operand val(const CellValue& v)
    {
        Operand o;
        o.value = v;
        return o;
    }

    // Errors propagate through operators.
    static bool isError(const CellValue& v) { return v.kind == CellValue::Error; }

    // Lowest precedence and left-associative: 1<2<3 first gives TRUE, then compares TRUE with 3
    // and gives FALSE, because rank puts booleans above numbers.
    Operand comparison()
    {
        Operand left = concat();
        for (;;) {
            skipBlanks();
            QString op;
            // Two-character operators are tried first; otherwise <= would be taken as < and the
            // leftover = would fail as an operand.
            if (s_.mid(pos_, 2) == u"<>" || s_.mid(pos_, 2) == u"<=" || s_.mid(pos_, 2) == u">=")
                op = s_.mid(pos_, 2);
            else if (peek() == u'=' || peek() == u'<' || peek() == u'>')
                op = s_[pos_];
            else
                return left;
            pos_ += int(op.size());
            Operand right = concat();
            left = val(compare(scalar(left), scalar(right), op));
        }
    }

    // Orders values of different kinds: numbers below texts, texts below booleans, whatever they
    // contain, so the text "1" is greater than 5. compare has already returned errors and replaced
    // empties by then.
    static int rank(const CellValue& v)
    {
        switch (v.kind) {
        case CellValue::Number:
        case CellValue::Empty:
            return 0;
        case CellValue::Text:
            return 1;
        default:
            return 2;
        }
    }

    static CellValue compare(CellValue a, CellValue b, const QString& op)
    {
        if (isError(a))
            return a;
        if (isError(b))
            return b;
        // An empty cell compares as 0 with numbers and as "" with texts.
        if (a.kind == CellValue::Empty)
            a = b.kind == CellValue::Text ? CellValue::ofText({}) : CellValue::ofNumber(0);
        if (b.kind == CellValue::Empty)
            b = a.kind == CellValue::Text ? CellValue::ofText({}) : CellValue::ofNumber(0);
        // c carries the sign of the comparison, and the operators are tests on it against 0. Texts
        // compare without regard to case, so "abc"="ABC" is TRUE.
        int c = 0;
        if (rank(a) != rank(b)) {
            c = rank(a) < rank(b) ? -1 : 1;
        } else if (a.kind == CellValue::Text) {
            c = QString::compare(a.text, b.text, Qt::CaseInsensitive);
        } else {
            c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        }
        bool r = false;
        if (op == u"=")
            r = c == 0;
        else if (op == u"<>")
            r = c != 0;
        else if (op == u"<")
            r = c < 0;
        else if (op == u">")
            r = c > 0;
        else if (op == u"<=")
            r = c <= 0;
        else
            r = c >= 0;
        return CellValue::ofBool(r);
    }

    Operand concat()
    {
        Operand left = additive();
        while (take(u'&')) {
            Operand right = additive();
            const CellValue a = scalar(left);
            const CellValue b = scalar(right);
            if (isError(a))
                left = val(a);
            else if (isError(b))
                left = val(b);
            else
                left = val(CellValue::ofText(valueToText(a) + valueToText(b)));
        }
        return left;
    }

    // Shared by the binary arithmetic operators, the unary minus and the percent sign. An error on
    // the left wins, then one on the right, then #VALUE! for an operand that toNumber can't
    // convert.
    static CellValue arith(const CellValue& a, const CellValue& b, QChar op)
    {
        if (isError(a))
            return a;
        if (isError(b))
            return b;
        double x = 0;
        double y = 0;
        if (!toNumber(a, x) || !toNumber(b, y))
            return CellValue::ofError(kValueError);
        switch (op.unicode()) {
        case u'+':
            return CellValue::ofNumber(x + y);
        case u'-':
            return CellValue::ofNumber(x - y);
        case u'*':
            return CellValue::ofNumber(x * y);
        case u'/':
            if (y == 0)
                return CellValue::ofError(kDiv0);
            return CellValue::ofNumber(x / y);
        default:
            return CellValue::ofNumber(std::pow(x, y));
        }
    }

    Operand additive()
    {
        Operand left = term();
        for (;;) {
            const QChar c = peek();
            if (c != u'+' && c != u'-')
                return left;
            ++pos_;
            Operand right = term();
            left = val(arith(scalar(left), scalar(right), c));
        }
    }

    Operand term()
    {
        Operand left = power();
        for (;;) {
            const QChar c = peek();
            if (c != u'*' && c != u'/')
                return left;
            ++pos_;
            Operand right = power();
            left = val(arith(scalar(left), scalar(right), c));
        }
    }

    // Takes its operands from unary, so a sign binds tighter than the power: -2^2 is (-2)^2 = 4.
    // The loop makes it left-associative: 2^3^2 is 8^2 = 64.
    Operand power()
    {
        Operand left = unary();
        while (take(u'^')) {
            Operand right = unary();
            left = val(arith(scalar(left), scalar(right), u'^'));
        }
        return left;
    }

    // The minus is computed as 0 - x, so its operand goes through the checks in arith; a leading
    // plus returns its operand untouched, even a range. A trailing percent sign divides by 100:
    // 50% is 0.5.
    Operand unary()
    {
        if (take(u'-')) {
            Operand o = unary();
            return val(arith(CellValue::ofNumber(0), scalar(o), u'-'));
        }
        if (take(u'+'))
            return unary();
        Operand o = primary();
        if (take(u'%'))
            o = val(arith(scalar(o), CellValue::ofNumber(100), u'/'));
        return o;
    }

    Operand primary()
    {
        skipBlanks();
        if (pos_ >= s_.size()) {
            fail(kValueError);
            return val(CellValue::ofError(kValueError));
        }
        const QChar c = s_[pos_];
        if (c == u'(') {
            ++pos_;
            Operand o = comparison();
            if (!take(u')'))
                fail(kNameError);
            return o;
        }
        if (c == u'"') {
            QString text;
            ++pos_;
            while (pos_ < s_.size()) {
                if (s_[pos_] == u'"') {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'"') {
                        text += u'"';
                        pos_ += 2;
                        continue;
                    }
                    break;
                }
                text += s_[pos_++];
            }
            if (pos_ >= s_.size())
                fail(kNameError);
            ++pos_;
            return val(CellValue::ofText(text));
        }
        if (c.isDigit() || c == u'.') {
            const int start = pos_;
            while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.'))
                ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == u'E' || s_[pos_] == u'e')) {
                int j = pos_ + 1;
                if (j < s_.size() && (s_[j] == u'+' || s_[j] == u'-'))
                    ++j;
                // The exponent is taken only when a digit follows. In a formula ending in "2E" the
                // E stays unread and the check in run answers #NAME?.
                if (j < s_.size() && s_[j].isDigit()) {
                    pos_ = j;
                    while (pos_ < s_.size() && s_[pos_].isDigit())
                        ++pos_;
                }
            }
            bool ok = false;
            const double v = s_.mid(start, pos_ - start).toDouble(&ok);
            if (!ok)
                fail(kNameError);
            return val(CellValue::ofNumber(v));
        }
        if (c == u'#') {
            const int start = pos_;
            ++pos_;
            while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == u'/' || s_[pos_] == u'!'
                                        || s_[pos_] == u'?'))
                ++pos_;
            return val(CellValue::ofError(s_.mid(start, pos_ - start)));
        }
        // Sheet qualifier, reference, function or boolean.
        QString sheetName;
        bool qualified = false;
        if (c == u'\'') {
            ++pos_;
            while (pos_ < s_.size()) {
                if (s_[pos_] == u'\'') {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'\'') {
                        sheetName += u'\'';
                        pos_ += 2;
                        continue;
                    }
                    break;
                }
                sheetName += s_[pos_++];
            }
            pos_ += 2; // closing quote and "!"
            qualified = true;
        }
        QString word = readWord();
        if (!qualified && pos_ < s_.size() && s_[pos_] == u'!') {
            sheetName = word;
            qualified = true;
            ++pos_;
            word = readWord();
        }
        // Comes before parseCell because a function name such as LOG10 would also parse as a cell.
        // peek allows blanks before the parenthesis.
        if (!qualified && peek() == u'(') {
            ++pos_;
            return function(word.toUpper());
        }
        CellAddress first;
        if (parseCell(word, first)) {
            const Worksheet* target = &sheet_;
            if (qualified) {
                target = const_cast<Workbook&>(sheet_.workbook()).findSheet(sheetName);
                if (!target) {
                    fail(kRefError);
                    return val(CellValue::ofError(kRefError));
                }
            }
            Operand o;
            o.sheet = target;
            o.rect = RangeRect(first.row, first.col, first.row, first.col);
            // The colon must follow directly. If no cell comes after it, the cursor goes back to
            // the colon, and the text left there makes the formula fail.
            if (pos_ < s_.size() && s_[pos_] == u':') {
                const int save = pos_;
                ++pos_;
                CellAddress second;
                if (parseCell(readWord(), second))
                    o.rect = RangeRect(first.row, first.col, second.row, second.col);
                else
                    pos_ = save;
            }
            return o;
        }
        if (!qualified && word.compare(u"TRUE", Qt::CaseInsensitive) == 0)
            return val(CellValue::ofBool(true));
        if (!qualified && word.compare(u"FALSE", Qt::CaseInsensitive) == 0)
            return val(CellValue::ofBool(false));
        fail(kNameError);
        return val(CellValue::ofError(kNameError));
    }

    QString readWord()
    {
        const int start = pos_;
        while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == u'_' || s_[pos_] == u'.'
                                    || s_[pos_] == u'$'))
            ++pos_;
        return s_.mid(start, pos_ - start);
    }

    // Expects the opening parenthesis to be consumed already. "()" gives no arguments, while "(,)"
    // gives two Empty ones. Arguments are evaluated here, before the function is chosen.
    std::vector<Operand> arguments()
    {
        std::vector<Operand> args;
        if (take(u')'))
            return args;
        for (;;) {
            if (peek() == u',' || peek() == u';' || peek() == u')')
                args.push_back(val(CellValue())); // an omitted argument
            else
                args.push_back(comparison());
            if (take(u',') || take(u';'))
                continue;
            if (!take(u')'))
                fail(kNameError);
            return args;
        }
    }

    // Numbers of the arguments as the aggregate functions take them: numbers in ranges only,
    // direct arguments converted. An error anywhere is the result.
    bool collect(const std::vector<Operand>& args, std::vector<double>& nums, CellValue& err)
    {
        for (const Operand& a : args) {
            // A reference to one cell counts as a range too: SUM("3") is 3, but SUM(A1) with the
            // text "3" in A1 is 0. Likewise a direct TRUE adds 1, while a TRUE in a cell is
            // skipped.
            if (a.isRange()) {
                const auto& rows = a.sheet->rows();
                // lower_bound jumps to the first stored row, and below to the first stored cell,
                // inside the rectangle, so a huge but mostly empty range costs no more than the
                // rows and cells stored in it.
                for (auto it = rows.lower_bound(a.rect.row1); it != rows.end() && it->first <= a.rect.row2;
                     ++it) {
                    const auto& cells = it->second.cells;
                    for (auto c = cells.lower_bound(a.rect.col1); c != cells.end() && c->first <= a.rect.col2;
                         ++c) {
                        const CellValue v = a.sheet->value(it->first, c->first);
                        if (v.kind == CellValue::Error) {
                            err = v;
                            return false;
                        }
                        if (v.kind == CellValue::Number)
                            nums.push_back(v.number);
                    }
                }
            } else {
                if (a.value.kind == CellValue::Error) {
                    err = a.value;
                    return false;
                }
                // An omitted argument adds nothing, neither to the sum nor to the count behind
                // AVERAGE: AVERAGE(2,,4) is 3.
                if (a.value.kind == CellValue::Empty)
                    continue;
                double x = 0;
                if (!toNumber(a.value, x)) {
                    err = CellValue::ofError(kValueError);
                    return false;
                }
                nums.push_back(x);
            }
        }
        return true;
    }

    // name arrives in capitals from primary. A parse failure inside the arguments ends the call at
    // once, while error values are left to the branch that handles the function.
    Operand function(const QString& name)
    {
        std::vector<Operand> args = arguments();
        if (failed_)
            return val(CellValue::ofError(error_));
        if (name == u"IF" || name == u"ЕСЛИ") {
            if (args.empty() || args.size() > 3)
                return val(CellValue::ofError(kValueError));
            // Both branches have been evaluated by now, but an error value in the one not chosen
            // is dropped: IF(TRUE,1,1/0) is 1.
            const CellValue cond = scalar(args[0]);
            if (isError(cond))
                return val(cond);
            double x = 0;
            // Text is refused before toNumber, which would accept "1" as a condition. An empty
            // cell counts as false.
            if (cond.kind == CellValue::Text || !toNumber(cond, x))
                return val(CellValue::ofError(kValueError));
            // The chosen operand is returned unreduced, so SUM(IF(A1,B1:B3)) still receives a
            // range when A1 is nonzero.
            if (x != 0)
                return args.size() > 1 ? args[1] : val(CellValue::ofBool(true));
            return args.size() > 2 ? args[2] : val(CellValue::ofBool(false));
        }
        std::vector<double> nums;
        CellValue err;
        if (name == u"SUM" || name == u"AVERAGE" || name == u"СРЗНАЧ" || name == u"MIN" || name == u"MAX"
            || name == u"COUNT") {
            if (name == u"COUNT") {
                // COUNT counts numbers and ignores everything else, errors included.
                double n = 0;
                for (const Operand& a : args) {
                    std::vector<double> part;
                    CellValue e;
                    if (collect({a}, part, e))
                        n += double(part.size());
                }
                return val(CellValue::ofNumber(n));
            }
            if (!collect(args, nums, err))
                return val(err);
            if (name == u"SUM") {
                double s = 0;
                for (double x : nums)
                    s += x;
                return val(CellValue::ofNumber(s));
            }
            // Must precede the code below, which dereferences an element or divides by the count.
            // Without numbers MIN and MAX give 0 and AVERAGE gives #DIV/0!; SUM has already
            // returned 0.
            if (nums.empty())
                return val(name == u"MIN" || name == u"MAX" ? CellValue::ofNumber(0) : CellValue::ofError(kDiv0));
            if (name == u"MIN")
                return val(CellValue::ofNumber(*std::min_element(nums.begin(), nums.end())));
            if (name == u"MAX")
                return val(CellValue::ofNumber(*std::max_element(nums.begin(), nums.end())));
            double s = 0;
            for (double x : nums)
                s += x;
            return val(CellValue::ofNumber(s / double(nums.size())));
        }
        if (name == u"ABS" || name == u"ROUND") {
            const size_t need = name == u"ABS" ? 1 : 2;
            if (args.size() != need)
                return val(CellValue::ofError(kValueError));
            const CellValue a = scalar(args[0]);
            double x = 0;
            if (isError(a))
                return val(a);
            if (!toNumber(a, x))
                return val(CellValue::ofError(kValueError));
            if (name == u"ABS")
                return val(CellValue::ofNumber(std::fabs(x)));
            double digits = 0;
            const CellValue b = scalar(args[1]);
            if (!toNumber(b, digits))
                return val(CellValue::ofError(kValueError));
            // digits loses its fraction, and a negative value rounds left of the decimal point:
            // ROUND(1234,-2) scales to 12.34, rounds to 12 and returns 1200.
            const double f = std::pow(10.0, std::trunc(digits));
            // Halves away from zero, as the spreadsheet rounds.
            const double scaled = x * f;
            // Rounds the magnitude and restores the sign afterwards, so -2.5 becomes -3. The 1e-9
            // makes up for binary error: 1.005 * 100 comes out just below 100.5, yet
            // ROUND(1.005,2) gives 1.01.
            double r = std::floor(std::fabs(scaled) + 0.5 + 1e-9);
            return val(CellValue::ofNumber(std::copysign(r, scaled) / f));
        }
        return val(CellValue::ofError(kNameError));
    }

    const Worksheet& sheet_;
    int row_;
    int col_;
    QString s_;
    int pos_ = 0;
    bool failed_ = false;
    QString error_;
};

} // namespace

// Gives concat its text form: an empty cell adds nothing, so joining it with "x" gives "x", and a
// boolean, held in number as nonzero for true, is written as a word.
QString valueToText(const CellValue& v)
{
    switch (v.kind) {
    case CellValue::Empty:
        return {};
    case CellValue::Number:
        return generalNumberText(v.number);
    case CellValue::Boolean:
        return v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellValue::Text:
    case CellValue::Error:
        return v.text;
    }
    return {};
}

CellValue Evaluator::evaluate(const Worksheet& sheet, int row, int col, const QString& formula)
{
    Parser p(sheet, row, col, formula);
    return p.run();
}

} // namespace zared::xlsx
