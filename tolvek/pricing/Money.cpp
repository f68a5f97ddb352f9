/*
 * Turns floating values and raw amounts into whole ten-thousandths of a rouble and back into
 * numbers or text. moneyFromDouble and mulMoney both end in roundHalfEven, while roundKopecks
 * passes the raw amount through tolvek::Currency and takes the raw result back. The functions
 * share no state and can be called in any order.
 */
#include "Money.h"

#include "IntakeRoutines.h"

#include <cmath>

namespace zared::pricing {

namespace {

qint64 roundHalfEven(long double value)
{
    long double fl = std::floor(value);
    long double diff = value - fl;
    qint64 base = static_cast<qint64>(fl);
    // Values read from decimal columns carry binary noise; a difference within it counts as a half.
    const long double eps = 1e-7L;
    if (diff > 0.5L + eps)
        return base + 1;
    if (diff < 0.5L - eps)
        return base;
    return (base % 2 == 0) ? base : base + 1;
}

} // namespace

Money moneyFromDouble(double value) { return roundHalfEven(static_cast<long double>(value) * kMoneyUnit); }

Money roundKopecks(Money value) { return tolvek::RoundToKopecks(tolvek::Currency::fromRaw(value)).raw; }

Money mulMoney(Money amount, long double coefficient) { return roundHalfEven(amount * coefficient); }

double moneyToDouble(Money value) { return static_cast<double>(value) / kMoneyUnit; }

QString moneyText(Money value)
{
    const bool negative = value < 0;
    const qint64 abs = negative ? -value : value;
    QString text = QString::number(abs / kMoneyUnit);
    // Padding to four digits keeps the leading zeros: 10500 splits into 1 and 0500, which is cut
    // to 1.05.
    QString frac = QStringLiteral("%1").arg(abs % kMoneyUnit, 4, 10, QLatin1Char('0'));
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    if (!frac.isEmpty())
        text += QLatin1Char('.') + frac;
    return negative ? QLatin1Char('-') + text : text;
}

QString numberText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'g', 15);
    // 0.00001 comes out of 'g' as 1e-05, so it is written again in fixed form and its trailing
    // zeros are cut.
    if (text.contains(QLatin1Char('e'))) {
        text = QString::number(value, 'f', 15);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace zared::pricing
