/*
 * Holds the date rules for report periods and the small lookups of the hospital list.
 * ReportPeriodFor turns a month into its dates; ReportMonthStartOf and ReportMonthEndOf lead from
 * such dates back to the calendar month.
 */
#include "ReportPeriod.h"

#include <array>

namespace zared::tolvek {

ReportPeriodDates ReportPeriodFor(int month, int year, int oplat, int lpuId)
{
    if (!(oplat == 1 && year == 2012 && month >= 1 && month <= 3)) {
        // A month outside 1-12 makes beg invalid, and both dates returned are then invalid.
        const QDate beg(year, month, 1);
        return {beg, QDate(year, month, beg.daysInMonth())};
    }
    struct Row {
        int lpu;
        int endJanDay;             // January ends on this day of January
        int endFebDay;             // February period ends on this day of February
    };
    // Each hospital's three periods follow one another; March always ends on the 31st.
    static const std::array<Row, 4> rows = {{{25, 28, 28}, {30, 27, 27}, {33, 30, 26}, {0, 27, 26}}};
    // The last row, lpu 0, serves hospitals not listed.
    Row r = rows.back();
    for (const Row& row : rows)
        if (row.lpu == lpuId)
            r = row;
    const QDate janEnd(2012, 1, r.endJanDay);
    const QDate febEnd(2012, 2, r.endFebDay);
    switch (month) {
    case 1: return {QDate(2012, 1, 1), janEnd};
    // Starts the day after January's end. Hospital 25 gets 1-28 January, 29 January to 28
    // February, then 29 February to 31 March.
    case 2: return {janEnd.addDays(1), febEnd};
    default: return {febEnd.addDays(1), QDate(2012, 3, 31)};
    }
}

QDate ReportMonthStartOf(const QDate& periodBeg)
{
    if (periodBeg.day() == 1)
        return periodBeg;
    // A start later than the 1st belongs to the next month: 29 January 2012 gives 1 February.
    return QDate(periodBeg.year(), periodBeg.month(), 1).addMonths(1);
}

QDate ReportMonthEndOf(const QDate& periodEnd)
{
    return QDate(periodEnd.year(), periodEnd.month(), periodEnd.daysInMonth());
}

MonthYear DefaultReportMonth(const QDate& today)
{
    if (today.month() == 1)
        return {12, today.year() - 1};
    return {today.month() - 1, today.year()};
}

QString LpuFlag(int whoDetail, std::optional<int> reportCount, int uploadedCount, int stoppedCount)
{
    if (whoDetail == 1 || !reportCount || *reportCount == 0)
        return {};
    // A stop outranks the upload counts, so "!" shows even when some reports are uploaded.
    if (stoppedCount > 0)
        return QStringLiteral("!");
    if (uploadedCount == 0)
        return QStringLiteral("+");
    if (uploadedCount == *reportCount)
        return QStringLiteral("V");
    return QStringLiteral("V+");
}

int LpuListInog(int whoDetail)
{
    if (whoDetail == 1)
        return 2;
    if (whoDetail == 2)
        return 1;
    return 0;
}

QString MonthName(int month)
{
    static const std::array<const char*, 12> names = {
        "январь", "февраль", "март", "апрель", "май", "июнь",
        "июль", "август", "сентябрь", "октябрь", "ноябрь", "декабрь"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromUtf8(names[std::size_t(month - 1)]);
}

} // namespace zared::tolvek
