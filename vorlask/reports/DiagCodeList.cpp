/*
 * Tests one diagnosis code against a comma-separated list of codes and ranges. DiagInCodeList
 * brings the code and the list into a common form, then hands the pieces of the list in turn to
 * matchItem, which recognises the form of a piece from its length and the places of its "." and
 * "-". The small helpers compare text and build category names, while number reads the digits of a
 * range and raises DiagListError when they are not digits. Nothing is kept between calls.
 */
#include "DiagCodeList.h"

#include <QStringList>

namespace zared::vorlask {

DiagListError::DiagListError(const QString& item)
    : std::runtime_error(QStringLiteral("Неверный диапазон кодов диагнозов \"%1\" в справочнике КСГ").arg(item).toStdString())
{
}

void ReplaceAllText(const QString& S, const QString& Old, const QString& New, QString& Result)
{
    Result = S;
    // An empty Old leaves the copy of S as it is; QString::replace with an empty pattern would
    // insert New between the characters.
    if (!Old.isEmpty())
        Result.replace(Old, New);
}

namespace {

bool isDigit(QChar c)
{
    // ASCII digits only: QChar::isDigit would also accept the decimal digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// The integer of item's characters from 1-based position `pos`, `len` long.
int number(const QString& item, int pos, int len)
{
    const QString s = item.mid(pos - 1, len);
    // mid() gives a shorter string when the item ends early, so a missing digit is refused like a
    // wrong one.
    if (s.size() != len)
        throw DiagListError(item);
    for (QChar c : s)
        if (!isDigit(c))
            throw DiagListError(item);
    return s.toInt();
}

QString category(QChar letter, int n)
{
    // Padded to two digits, so 5 with the letter A gives "A05".
    return letter + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// K followed by "." and one or two digits.
bool isSubCode(const QString& code, const QString& k)
{
    // The length bounds leave one or two characters after the dot: for "I20" a code of 5 or 6
    // characters goes on, "I20." and "I20.123" do not.
    if (!code.startsWith(k) || code.size() < k.size() + 2 || code.size() > k.size() + 3 || code[k.size()] != u'.')
        return false;
    for (int i = k.size() + 1; i < code.size(); ++i)
        if (!isDigit(code[i]))
            return false;
    return true;
}

bool categoryOrSub(const QString& code, const QString& k)
{
    return code == k || isSubCode(code, k);
}

// Any category of the letter numbered from..to, or a sub-code of one of them.
bool inCategoryRange(const QString& code, QChar letter, int from, int to)
{
    // Both bounds are included. When from is above to, the loop does not run and the answer is
    // false, which ranges within one category rely on.
    for (int n = from; n <= to; ++n)
        if (categoryOrSub(code, category(letter, n)))
            return true;
    return false;
}

// head followed by one digit from `from` to `to`.
bool headAndDigit(const QString& code, const QString& head, int from, int to)
{
    if (code.size() != head.size() + 1 || !code.startsWith(head) || !isDigit(code.back()))
        return false;
    const int d = code.back().digitValue();
    return d >= from && d <= to;
}

// The character at 1-based position `pos`.
QChar at(const QString& s, int pos)
{
    // The null character past the end equals neither "." nor "-", so tests on a short item simply
    // fail.
    return pos <= s.size() ? s[pos - 1] : QChar();
}

// An item that fits none of the forms, an empty one included, matches nothing.
bool matchItem(const QString& code, const QString& item)
{
    const int len = item.size();
    bool result = false;
    if (len == 3)
        result = result || categoryOrSub(code, item);
    if (len == 4 && at(item, 4) == u'.')
        result = result || code == item || code == item.left(3);
    if (len == 5 && at(item, 4) == u'.')
        result = result || code == item || headAndDigit(code, item, 0, 9);
    if ((len == 6 || len == 7) && at(item, 4) == u'.')
        result = result || code == item;
    if (len == 7 && at(item, 4) == u'-' && at(item, 1) == at(item, 5))
        result = result || inCategoryRange(code, at(item, 1), number(item, 2, 2), number(item, 6, 2));
    // In "I20.1-I25" the first category has its own comparisons, so the category range starts at
    // 20 + 1 and covers I21 to I25 with their sub-codes.
    if (len == 9 && at(item, 4) == u'.' && at(item, 6) == u'-')
        result = result || code == item.left(5) || code == item.mid(6, 3) || headAndDigit(code, item.left(3) + u'.', 0, 9)
              || inCategoryRange(code, at(item, 1), number(item, 2, 2) + 1, number(item, 8, 2));
    if (len == 9 && at(item, 4) == u'-' && at(item, 8) == u'.')
        result = result || code == item.left(3) || code == item.mid(4, 5) || isSubCode(code, item.left(3))
              || headAndDigit(code, item.mid(4, 5), 0, number(item, 9, 1))
              || inCategoryRange(code, at(item, 1), number(item, 2, 2) + 1, number(item, 6, 2));
    // Within one category, "I20.1-I20.5" compares the digit after the dot with 1 to 5. A two-digit
    // sub-code is judged by its first digit: "I20.35" is cut to "I20.3" and matches. The category
    // range further down is then 21 to 20, which is empty.
    if (len == 11 && at(item, 4) == u'.' && at(item, 10) == u'.' && at(item, 6) == u'-') {
        if (item.left(3) == item.mid(6, 3)) {
            const QString head = item.left(4);
            const int from = number(item, 5, 1), to = number(item, 11, 1);
            bool twoDigits = false;
            if (code.size() == head.size() + 2 && code.startsWith(head) && isDigit(code.back()))
                twoDigits = headAndDigit(code.left(code.size() - 1), head, from, to);
            result = result || headAndDigit(code, head, from, to) || twoDigits;
        }
        result = result || code == item.left(5) || code == item.mid(6, 3) || headAndDigit(code, item.left(5), 0, 9)
              || inCategoryRange(code, at(item, 1), number(item, 2, 2) + 1, number(item, 8, 2));
    }
    if (len == 13 && at(item, 4) == u'.' && at(item, 11) == u'.' && at(item, 7) == u'-'
        && item.left(3) == item.mid(7, 3)) {
        const QString head = item.left(4);
        // "S72.05-S72.12" tries 5 to 12; below ten both spellings count, "S72.05" and "S72.5".
        for (int m = number(item, 5, 2), last = number(item, 12, 2); m <= last && !result; ++m)
            result = m < 10 ? code == head + u'0' + QString::number(m) || code == head + QString::number(m)
                            : code == head + QString::number(m);
    }
    return result;
}

} // namespace

bool DiagInCodeList(QString Code, QString List)
{
    if (Code.size() == 7 && Code != List)
        Code = Code.left(6);
    List = List.trimmed();
    // "F10.0-F19" becomes "F10-F19" and so takes the plain category form in matchItem. Just the
    // start of the list is changed.
    if (List.startsWith(u'F') && List.contains(u'-') && List.mid(3, 2) == u".0")
        List.remove(3, 2);
    QString cleaned;
    ReplaceAllText(Code, QStringLiteral("*"), QString(), cleaned);
    ReplaceAllText(cleaned, QStringLiteral("+"), QString(), Code);
    bool result = false;
    // Every item is examined, so that a broken range later in the list is always reported.
    for (const QString& item : List.split(u','))
        result = matchItem(Code, item) || result;
    return result;
}

} // namespace zared::vorlask
