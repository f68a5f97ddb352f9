#pragma once

// The report period rules of the intake window and the hospital list's flag column.

#include <QDate>
#include <QString>
#include <optional>

namespace zared::tolvek {

struct ReportPeriodDates {
    QDate beg;
    QDate end;
};

// The period of month (1-12) and year for a payment kind and hospital. The compulsory
// insurance of January to March 2012 had hospital-specific periods.
ReportPeriodDates ReportPeriodFor(int month, int year, int oplat, int lpuId);
// First day of the month the period stands for.
QDate ReportMonthStartOf(const QDate& periodBeg);
// Last day of the period end's month.
QDate ReportMonthEndOf(const QDate& periodEnd);

// The month and year the window offers at start: the month before today.
struct MonthYear {
    int month = 1;
    int year = 2000;
};
MonthYear DefaultReportMonth(const QDate& today);

// The hospital list's "flag": "" / "+" / "V" / "V+", and "!" while a forming of one of the
// reports stopped before its package was written (stoppedCount reports marked so).
QString LpuFlag(int whoDetail, std::optional<int> reportCount, int uploadedCount, int stoppedCount = 0);
// The hospital list's "inog" parameter for the role number.
int LpuListInog(int whoDetail);

// Month names of the month list, index 0 = January.
QString MonthName(int month);

} // namespace zared::tolvek
