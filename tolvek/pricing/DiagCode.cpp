#include "DiagCode.h"

#include <algorithm>

namespace zared::pricing {

QString NormalizeDiagCode(const QString& code, int periodYear, int periodMonth,
                          const QHash<QString, QString>& mkbToMkb14)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return code;
    if (periodYear < 2016 && periodMonth >= 1 && periodMonth <= 3) {
        const auto it = mkbToMkb14.constFind(code);
        return it != mkbToMkb14.constEnd() ? it.value() : trimmed;
    }
    const QChar last = trimmed.back();
    if (last < QLatin1Char('0') || last > QLatin1Char('9'))
        return trimmed.left(trimmed.size() - 1);
    return trimmed;
}

int DaysInMonthNoLeap(int month)
{
    switch (month) {
    case 2: return 28;
    case 4: case 6: case 9: case 11: return 30;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    default: return 0;
    }
}

int DaysBetweenNoLeap(const QDate& from, const QDate& to)
{
    const int m1 = from.month(), m2 = to.month();
    int sum = 0;
    for (int m = std::min(m1, m2); m < std::max(m1, m2); ++m)
        sum += DaysInMonthNoLeap(m);
    if (m2 < m1)
        sum = -sum;
    return (to.year() - from.year()) * 365 + sum + (to.day() - from.day());
}

} // namespace zared::pricing
