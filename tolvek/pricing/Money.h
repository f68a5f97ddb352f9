#pragma once

#include <QString>
#include <QtGlobal>

namespace zared::pricing {

// Money as the fund pays it: a whole number of ten-thousandths of a rouble, so that sums and
// comparisons are exact; rounding to kopecks happens only where the rules ask for it.
using Money = qint64;

constexpr Money kMoneyUnit = 10000;

inline Money moneyFromRoubles(qint64 roubles, int kopecks = 0) { return roubles * kMoneyUnit + kopecks * 100; }

// Ten-thousandths nearest to a floating value (a tariff read from a NUMERIC column, a stated
// cost); halves go to the even neighbour as the currency type of the old system did.
Money moneyFromDouble(double value);

// Rounds to whole kopecks, halves to the even neighbour.
Money roundKopecks(Money value);

// coefficient × amount, to ten-thousandths (halves to even), computed in extended precision.
Money mulMoney(Money amount, long double coefficient);

// round2: the product rounded to ten-thousandths, then to kopecks.
inline Money mulRound2(Money amount, long double coefficient) { return roundKopecks(mulMoney(amount, coefficient)); }

double moneyToDouble(Money value);

// "1234.5", "100", "0.05": the amount without trailing zeros, "." as separator.
QString moneyText(Money value);

// A coefficient in the general form with up to 15 significant digits ("1", "0.8", "1.1666667").
QString numberText(double value);

// The value rounded to the given number of decimals, halves away from zero.
double roundTo(double value, int decimals);

} // namespace zared::pricing
