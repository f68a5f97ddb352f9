#pragma once

// The budget price of one treatment stage: the full daily rate inside the standard's norm,
// 60 % of it up to one and a half norms, nothing beyond; the members differ in the licence
// test, the reduced rate of treatment-leave days and the intensive-care surcharge. Plain
// functions over one stage, so that the cost phase and the tests call them alike.

#include "tolvek/core/Currency.h"
#include "tolvek/core/IntakeRoutines.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

namespace zared::budget {

using tolvek::Currency;

// A treatment leave of a stage: the days from `nach` up to the day before `kon`.
struct LeavePeriod {
    QDate nach;
    QDate kon;
};

// Whether d is a leave day of one of the periods (the return day `kon` is not).
bool InLeavePeriod(const QList<LeavePeriod>& leave, const QDate& d);

// One round-the-clock stage as the calculators see it.
struct StayInput {
    QDate startd;        // the stage's start: the norm end and the limit count from it
    QDate firstOfMonth;  // where the walk starts for the period kinds 1 and 2
    int days = 0;        // days walked
    int norm = 0;        // the standard's SROK
    Currency rate;       // the standard's budget price of the whole norm
    QList<tolvek::LicencePeriod> licences; // of the hospital, type of stay and profile
    QList<LeavePeriod> leave;              // of the stage
};

// What a calculator gives for one stage. The amounts are exact; `stored` is the cost in
// whole kopecks as the stage row keeps it.
struct StayCost {
    Currency cost;
    Currency costInside;  // inside the norm
    Currency costBeyond;  // between the norm and the limit
    Currency intensive;   // the intensive-care amount
    int paid = 0;         // paid days (inside + beyond)
    int inside = 0;
    int beyond = 0;
    int unpaid = 0;       // unlicensed days and days past the limit
    Currency stored;
    Currency storedInside;
    Currency storedBeyond;
};

// Half-up rounding to kopecks of rate / norm (0 for a norm of 0).
Currency DailyRate(Currency rate, int norm);
// One and a half norms, halves up: 3 gives 5, 5 gives 8, 10 gives 15.
int LimitDays(int norm);

// Round-the-clock stage, no intensive care, profile outside 35..38.
StayCost CalcStayCostB(const StayInput& in);
// Round-the-clock stage with `itDays` intensive-care days, profile outside 35..39.
StayCost CalcStayCostIntensiveB(int itDays, const StayInput& in);
// Round-the-clock stage of profiles 35..38 without intensive care: leave days at the leave
// rate, the limit day still paid. Period kind 0 walks from the stage's start, 1 and 2 from the
// first of the report month.
StayCost CalcStayCostLeaveB(const StayInput& in, int periodKind);
// Round-the-clock stage of profiles 35..39 with intensive care: every day counts as licensed;
// the surcharge follows from the case's days.
StayCost CalcStayCostIntensiveLeaveB(int caseDays, int itDays, const StayInput& in, int periodKind);

// A day-hospital stage: every day from `walkStart` to `finish`; unlicensed days are unpaid and
// counted, licensed holidays skipped, other licensed days paid while the count is within the
// norm. Cost = rate / norm x paid days; a stage of cost 0 gets no days at all.
StayCost DayHospitalCost(const QDate& walkStart, const QDate& finish, int norm, Currency rate,
                         const QList<tolvek::LicencePeriod>& licences, const QSet<QDate>& holidays);

// The budget bed days of a stay: CountBedDays of the intake with the hospitals 25 and 27 as
// those that worked on 11 January 2009.
int CountBedDaysB(const tolvek::HolidayCalendar& calendar, int tipStac, const QDate& dateBeg, const QDate& dateEnd);

// The budget price column of MES for the hospital's level UROV ("Г", "Р", "К") and group GS
// (empty, "g" or 1; "s" or 2; "h" or 3): one of the nine fixed names "COSTTOWNGB" ..
// "COSTOBLHB"; empty when the values name none.
QString BudgetRateColumn(const QVariant& urov, const QVariant& gs);
const QStringList& BudgetRateColumns();

} // namespace zared::budget
