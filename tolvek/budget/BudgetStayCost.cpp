/*
 * Prices one treatment stage and returns exact amounts beside whole-kopeck ones. The
 * round-the-clock calculators differ in the rules they hand to one shared day walk, which sorts
 * days into inside the norm, beyond it up to the limit, or unpaid; the one for intensive care with
 * leave then adds its surcharge in bulk. Day hospitals have their own walk, which counts days
 * instead of comparing dates. The calculators keep no state, and a norm of 0 gives an empty
 * result.
 */
#include "BudgetStayCost.h"

#include "tolvek/intake/CostReconciliation.h"

#include <algorithm>

namespace zared::budget {

namespace {

// n / d rounded half away from zero (d > 0).
std::int64_t divHalfUp(std::int64_t n, std::int64_t d)
{
    // Works on the absolute value so that halves move away from zero on both sides: 5 / 2 gives
    // (10 + 2) / 4 = 3, and -5 / 2 gives -3.
    const std::int64_t q = (std::abs(n) * 2 + d) / (2 * d);
    return n < 0 ? -q : q;
}

Currency round2(Currency value)
{
    return intake::RoundHalfUp(value);
}

// The daily rate times num / den; exact, as a daily rate is whole kopecks and den divides 100.
Currency share(Currency daily, int num, int den)
{
    return Currency::fromRaw(daily.raw * num / den);
}

Currency times(Currency value, int n)
{
    return Currency::fromRaw(value.raw * n);
}

// Must run again after a change to either part. The parts are rounded separately and the whole
// from its exact sum, so they can differ by a kopeck: 0.005 and 0.005 are stored as 0.01 each, and
// so is their sum.
void finish(StayCost& c)
{
    c.cost = c.costInside + c.costBeyond;
    c.storedInside = round2(c.costInside);
    c.storedBeyond = round2(c.costBeyond);
    c.stored = round2(c.cost);
}

struct WalkRules {
    bool licenceTest = true;
    bool leaveRates = false;
    bool limitDayPaid = false;   // zone 1 ends on the limit day inclusive
    int intensiveDays = -1;      // the per-day surcharge of CalcStayCostIntensiveB; -1: none
    QDate walkStart;
};

// The day walk shared by the round-the-clock members.
StayCost walk(const StayInput& in, const WalkRules& rules)
{
    StayCost c;
    if (in.norm == 0)
        return c;
    const Currency daily = DailyRate(in.rate, in.norm);
    // Counted for all intensive days, whatever the licences or the limit, and kept apart: it does
    // not enter cost.
    if (rules.intensiveDays >= 0)
        c.intensive = share(times(daily, rules.intensiveDays), 12, 10);
    if (rules.licenceTest && in.licences.isEmpty()) {
        finish(c);
        return c;
    }
    // Both borders count from the stage's start, even when the walk begins later. Start 1 March,
    // norm 10: the 1st to 10th are paid in full, the 11th to 15th at 60 %, the 16th only under
    // limitDayPaid.
    const QDate normEnd = in.startd.addDays(in.norm);
    const QDate limit = in.startd.addDays(LimitDays(in.norm));
    const Currency leaveDaily = round2(share(daily, 14, 100));
    for (int i = 0; i < in.days; ++i) {
        const QDate day = rules.walkStart.addDays(i);
        // Unlicensed days are numbered too, so one among the first intensiveDays loses its
        // surcharge and passes it to no later day.
        const int number = i + 1;
        const bool licensed = !rules.licenceTest || tolvek::IsLicensedDate(in.licences, day);
        if (!licensed) {
            ++c.unpaid;
            continue;
        }
        const bool onLeave = rules.leaveRates && InLeavePeriod(in.leave, day);
        const Currency dayRate = onLeave ? leaveDaily : daily;
        const bool surcharge = rules.intensiveDays >= 0 && number <= rules.intensiveDays;
        if (day < normEnd) {
            ++c.paid;
            ++c.inside;
            c.costInside += dayRate;
            if (surcharge)
                c.costInside += round2(share(daily, 2, 10));
        } else if (day < limit || (rules.limitDayPaid && day == limit)) {
            ++c.paid;
            ++c.beyond;
            // Rounded per day, before summing: a daily rate of 142.86 adds 85.72 (from 85.716), so
            // ten days add 857.20 and not 857.16.
            c.costBeyond += round2(share(dayRate, 6, 10));
            if (surcharge && rules.intensiveDays > in.norm)
                c.costBeyond += round2(share(daily, 12, 100));
        } else {
            ++c.unpaid;
        }
    }
    finish(c);
    return c;
}

QDate walkStartOf(const StayInput& in, int periodKind)
{
    return periodKind == 0 ? in.startd : in.firstOfMonth;
}

} // namespace

bool InLeavePeriod(const QList<LeavePeriod>& leave, const QDate& d)
{
    return std::any_of(leave.begin(), leave.end(), [&](const LeavePeriod& p) { return p.nach <= d && d < p.kon; });
}

Currency DailyRate(Currency rate, int norm)
{
    if (norm == 0)
        return {};
    // 1000.00 over a norm of 7 is 10000000 / 700, rounded to 14286 kopecks; times 100 returns to
    // ten-thousandths, a rate of 142.86.
    return Currency::fromRaw(divHalfUp(rate.raw, std::int64_t(norm) * 100) * 100);
}

int LimitDays(int norm)
{
    return (3 * norm + 1) / 2;
}

StayCost CalcStayCostB(const StayInput& in)
{
    WalkRules r;
    r.walkStart = in.startd;
    return walk(in, r);
}

StayCost CalcStayCostIntensiveB(int itDays, const StayInput& in)
{
    WalkRules r;
    r.walkStart = in.startd;
    r.intensiveDays = std::max(itDays, 0);
    return walk(in, r);
}

StayCost CalcStayCostLeaveB(const StayInput& in, int periodKind)
{
    WalkRules r;
    r.walkStart = walkStartOf(in, periodKind);
    r.leaveRates = true;
    r.limitDayPaid = true;
    return walk(in, r);
}

StayCost CalcStayCostIntensiveLeaveB(int caseDays, int itDays, const StayInput& in, int periodKind)
{
    WalkRules r;
    r.walkStart = walkStartOf(in, periodKind);
    r.leaveRates = true;
    r.limitDayPaid = true;
    r.licenceTest = false;
    // Gives the base cost and the day counts; the surcharge is added below, hence the second
    // finish.
    StayCost c = walk(in, r);
    if (in.norm == 0)
        return c;

    const int n = in.norm;
    const int l = LimitDays(n);
    const Currency daily = DailyRate(in.rate, n);
    const int it = std::min(itDays, in.days);
    // Walked days inside the norm: n when the walk starts with the stage. Start 25 March, norm 10,
    // walk from 1 April: the norm ends on 4 April and w is 3.
    const int w = int(r.walkStart.daysTo(in.startd.addDays(n)));
    // Amounts in hundredths of the daily rate: 0.2 = 20, 1.2 = 120, 0.2 x 0.6 = 12, 1.2 x 0.6 = 72.
    const auto part = [&](int days, int hundredths) { return share(times(daily, days), hundredths, 100); };
    const auto withinNorm = [&] {
        c.costInside += part(it, 20);
        c.intensive = part(it, 120);
    };
    // With n = 10, w = 10 and 12 intensive days in a case of 14, beyondDays is 2: 2 daily rates go
    // inside, 0.24 beyond, and intensive is 12 + 1.44 = 13.44 rates.
    const auto overNorm = [&](int beyondDays) {
        c.costInside += part(w, 20);
        c.costBeyond += part(beyondDays, 12);
        c.intensive = part(w, 120) + part(beyondDays, 72);
    };
    if (caseDays <= n)
        withinNorm();
    if (c.paid > 0 && caseDays > n) {
        if (it < n)
            withinNorm();
        else if (it <= l)
            overNorm(it - w);
        else if (caseDays > l)
            overNorm(l - n);
    }
    finish(c);
    return c;
}

StayCost DayHospitalCost(const QDate& walkStart, const QDate& finishDay, int norm, Currency rate,
                         const QList<tolvek::LicencePeriod>& licences, const QSet<QDate>& holidays)
{
    StayCost c;
    if (licences.isEmpty() || norm == 0)
        return c;
    int counter = 1;
    // Without isValid a null start date would loop forever, as adding days leaves it null.
    for (QDate d = walkStart; d.isValid() && d <= finishDay; d = d.addDays(1)) {
        // Tested before the holidays: an unlicensed holiday is unpaid and uses up a day of the
        // norm, a licensed one leaves the counter alone. With a norm of 3, one unlicensed first
        // day leaves 2 days to pay.
        if (!tolvek::IsLicensedDate(licences, d)) {
            ++c.unpaid;
            ++counter;
            continue;
        }
        if (holidays.contains(d))
            continue;
        if (counter <= norm) {
            ++c.paid;
            ++c.inside;
        } else {
            ++c.unpaid;
        }
        ++counter;
    }
    // rate / norm x paid days, unrounded: held to 1/10000, stored in kopecks from the exact value.
    const std::int64_t numerator = rate.raw * c.paid;
    if (numerator == 0)
        return StayCost{};
    c.cost = Currency::fromRaw(divHalfUp(numerator, norm));
    c.costInside = c.cost;
    // Rounded from the exact quotient, not from cost, as rounding twice could add a kopeck:
    // 0.00496 is held as 0.0050, which would go up to 0.01, while directly it gives 0.00.
    c.stored = Currency::fromRaw(divHalfUp(numerator, std::int64_t(norm) * 100) * 100);
    c.storedInside = c.stored;
    return c;
}

int CountBedDaysB(const tolvek::HolidayCalendar& calendar, int tipStac, const QDate& dateBeg, const QDate& dateEnd)
{
    return tolvek::CountStayDays(calendar, tipStac, QDateTime(dateBeg, QTime(0, 0), Qt::UTC),
                                 QDateTime(dateEnd, QTime(0, 0), Qt::UTC), {25, 27});
}

const QStringList& BudgetRateColumns()
{
    static const QStringList columns = [] {
        QStringList c;
        for (const char* level : {"TOWN", "RAYON", "OBL"})
            for (const char* group : {"G", "S", "H"})
                c << QStringLiteral("COST") + QLatin1String(level) + QLatin1String(group) + QLatin1Char('B');
        return c;
    }();
    return columns;
}

QString BudgetRateColumn(const QVariant& urov, const QVariant& gs)
{
    const QString u = urov.toString().trimmed().toUpper();
    QString level;
    if (u == QStringLiteral("Г"))
        level = QStringLiteral("TOWN");
    else if (u == QStringLiteral("Р"))
        level = QStringLiteral("RAYON");
    else if (u == QStringLiteral("К"))
        level = QStringLiteral("OBL");
    const QString g = gs.isNull() ? QString() : gs.toString().trimmed().toLower();
    QString group;
    // A missing group counts as G; an unknown one leaves group empty, and so gives no column.
    if (g.isEmpty() || g == QLatin1String("g") || g == QLatin1String("1") || g == QLatin1String("0"))
        group = QStringLiteral("G");
    else if (g == QLatin1String("s") || g == QLatin1String("2"))
        group = QStringLiteral("S");
    else if (g == QLatin1String("h") || g == QLatin1String("3"))
        group = QStringLiteral("H");
    if (level.isEmpty() || group.isEmpty())
        return {};
    // Put together from fixed pieces, so the arguments' own text never enters the name: "р" with 2
    // gives COSTRAYONSB.
    const QString name = QStringLiteral("COST") + level + group + QLatin1Char('B');
    return BudgetRateColumns().contains(name) ? name : QString();
}

} // namespace zared::budget
