#pragma once

// The phases of a budget run that write days and money into the loaded report: the cost of
// every budget stage with the case sums and the report's computed total, and the bed days of
// the stays the cost left without them.

#include "BudgetStayCost.h"

#include "tolvek/intake/IntakeSources.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace zared::budget {

struct BudgetCostInput {
    int repn = 0;
    int lpuId = 0;
    int tipStac = 1;
    QDate periodEnd;                 // its month is the report month
    QString rateColumn;              // one of BudgetRateColumns(); empty: every stage costs 0
    tolvek::HolidayCalendar calendar;
    std::function<void(int position, int maximum)> progress;
};

struct BudgetCostTotals {
    tolvek::Currency reportCostSum;  // ReportCostSum, 1/10000
    tolvek::Currency intensiveCostSum;
    int intensiveBedDays = 0;
    int stages = 0;                  // priced stages, service-kind ones included
};

// Prices the report's stages of payment kind 2 (and the service-kind stages of hospital 25),
// writes the stage rows, the case sums and REPORTS.SUM_DBF.
BudgetCostTotals CostBudgetReport(intake::SqlSource& db, const BudgetCostInput& in);

// Fills KD, KDFMTL, KDOMS and KDMES of the report's stays without KD by CountBedDaysB, then
// KDF and KDMTL of its cases without KDMTL by the sum of their stays' KD.
void FillBedDaysB(intake::SqlSource& db, int repn, int tipStac, const tolvek::HolidayCalendar& calendar,
                  const std::function<void(int position, int maximum)>& progress = {});

// Where the stage's days are walked from and how many: the period kind (0 from STARTD, 1 or 2
// from the first of the report month for the leave profiles 35..38) and the stay days with the
// outcome-8 and same-day corrections of round-the-clock leave profiles.
struct StayDays {
    int stayDays = 0;
    int bedDays = 0;
    int caseDays = 0;
    int periodKind = 0;
};
StayDays StageStayDays(const tolvek::HolidayCalendar& calendar, int tipStac, int profileCode, const QDate& startd,
                       const QDate& finish, const QDate& inStac, const QDate& outStac, int ishod,
                       const QDate& firstOfMonth);

// Where a day-hospital stage's walk starts: the stage's own start, so that a later stage of a
// case pays its own days and not again those of the stages before it; for profiles 35..38 of
// the period kinds 1 and 2, the first of the report month.
QDate DayHospitalWalkStart(int profileCode, int periodKind, const QDate& startd, const QDate& firstOfMonth);

} // namespace zared::budget
