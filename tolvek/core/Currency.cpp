/*
 * Converts decimal text and floating-point values to amounts counted in 1/10000, and divides
 * integers with halves going to the even neighbour. Text is read digit by digit, never through a
 * double.
 */
#include "Currency.h"

#include <cmath>

namespace zared::tolvek {

std::int64_t DivRoundHalfEven(std::int64_t n, std::int64_t d)
{
    std::int64_t q = n / d;
    std::int64_t r = n % d; // same sign as n
    // Doubling the remainder avoids halving an odd d. For 7 / 2, q is 3 and twice equals d; q is
    // odd, so the result is 4, while 5 / 2 stays 2.
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > d || (twice == d && (q % 2 != 0)))
        q += (n < 0) ? -1 : 1;
    return q;
}

Currency Currency::fromText(const QString& text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    const qsizetype dot = t.indexOf(u'.');
    const QString whole = dot < 0 ? t : t.left(dot);
    QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if ((whole.isEmpty() && frac.isEmpty()) || frac.size() > 4)
        throw ConversionError("not a money amount: " + text.toStdString());
    for (QChar c : whole + frac)
        if (!c.isDigit() || c.unicode() > 127)
            throw ConversionError("not a money amount: " + text.toStdString());
    // Padding makes the decimals a count of 1/10000: "3.5" gives "5000", so 3 * 10000 + 5000 =
    // 35000.
    while (frac.size() < 4)
        frac += u'0';
    bool ok = true;
    std::int64_t w = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
    if (!ok)
        throw ConversionError("not a money amount: " + text.toStdString());
    std::int64_t r = w * Scale + frac.toLongLong();
    return Currency{negative ? -r : r};
}

Currency Currency::fromDouble(double value)
{
    return Currency{static_cast<std::int64_t>(std::nearbyint(value * Scale))};
}

} // namespace zared::tolvek
