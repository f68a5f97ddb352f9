#pragma once

#include <QDate>
#include <QHash>
#include <QString>

namespace zared::pricing {

// The form of a diagnosis code the grouping tables are searched with. Periods of the first
// quarter before 2016 translate old codes through the conversion table; later periods drop one
// trailing sign such as "+" or "*".
QString NormalizeDiagCode(const QString& code, int periodYear, int periodMonth,
                          const QHash<QString, QString>& mkbToMkb14);

// Days of a month as if every year had 365 days; 0 for a number outside 1..12.
int DaysInMonthNoLeap(int month);

// Days between two dates counting every year as 365 days and February as 28 days.
int DaysBetweenNoLeap(const QDate& from, const QDate& to);

} // namespace zared::pricing
