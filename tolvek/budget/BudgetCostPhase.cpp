/*
 * Prices the stages of a hospital report and writes days and money back into its stage, case and
 * report rows. CostBudgetReport reads the ordinary stages in case order, counts their days with
 * StageStayDays, picks a pricing function by care type, profile and intensive-care days, and
 * stores each result before the sums of its case are taken. Hospital 25 then gets a second pass
 * that prices stages from their services and reuses the case days written by the first.
 * FillBedDaysB works on rows whose day columns are still null, so it belongs after the costing.
 */
#include "BudgetCostPhase.h"

#include "tolvek/intake/CostReconciliation.h"

#include <QCoreApplication>
#include <QHash>

namespace zared::budget {

using intake::SqlRow;
using tolvek::Currency;

namespace {

// A stage whose profile has no row in LST_KOIKI has a null OMS, which intOf reads as 0, so it is
// treated as an ordinary profile.
bool leaveProfile(int code)
{
    return code >= 35 && code <= 38;
}

QDate dateOf(const SqlRow& r, const char* name)
{
    return r.value(QLatin1String(name)).toDate();
}

int intOf(const SqlRow& r, const char* name)
{
    return r.value(QLatin1String(name)).toInt();
}

Currency moneyOf(const SqlRow& r, const char* name)
{
    return intake::CurrencyOf(r.value(QLatin1String(name)));
}

// toLongLong returns 0 for text that is no number as well, so ok has to be tested too: a blank,
// "0" and "000" count as zero, while "A12" does not.
bool isZeroCode(const QVariant& kod)
{
    const QString t = kod.toString().trimmed();
    bool ok = false;
    return t.isEmpty() || (t.toLongLong(&ok) == 0 && ok);
}

// The rate column, or a zero rate for a hospital whose level and group name none.
QString rateExpression(const QString& column)
{
    // The column name is spliced into the SQL text and cannot be bound as a parameter, so only
    // names from BudgetRateColumns() are let through. The zero expression keeps a RATE column in
    // the result, and the readers need no second path.
    return BudgetRateColumns().contains(column) ? QStringLiteral("mes.") + column
                                                : QStringLiteral("cast(0 as numeric(15,2))");
}

using LeaveKey = std::pair<int, int>;

} // namespace

// bedDays covers the stage, caseDays the whole hospital case, and stayDays the part of the stage
// that is to be paid in this report. The first two ignore the month boundary; only stayDays is cut
// at it, and only for the leave profiles.
StayDays StageStayDays(const tolvek::HolidayCalendar& cal, int t, int code, const QDate& startd, const QDate& finish,
                       const QDate& inStac, const QDate& outStac, int ishod, const QDate& firstOfMonth)
{
    StayDays d;
    d.bedDays = tolvek::CountBedDays(cal, t, startd, finish);
    d.caseDays = tolvek::CountBedDays(cal, t, inStac, outStac);
    if (!leaveProfile(code) || startd >= firstOfMonth) {
        d.stayDays = tolvek::CountBedDays(cal, t, startd, finish);
        d.periodKind = 0;
    } else {
        d.stayDays = tolvek::CountBedDays(cal, t, firstOfMonth, finish);
        const QDate previousMonth = firstOfMonth.addMonths(-1);
        // With a report month starting on 1 March, a leave stage begun on 20 February is counted
        // from 1 March with kind 2, and one begun on 20 January with kind 1. The year is compared
        // too, so February of an earlier year also gives kind 1.
        d.periodKind = startd.year() == previousMonth.year() && startd.month() == previousMonth.month() ? 2 : 1;
    }
    // One day is added to the three counters together, so they stay in step. With outcome 8 the
    // stage must end after the day it began; with another outcome the case must have been entered
    // and left on the same day. A stage with no stay days gets no correction, so it remains
    // unpaid.
    if (leaveProfile(code) && t == 1 && d.stayDays != 0
        && ((ishod == 8 && startd < finish) || (ishod != 8 && outStac == inStac))) {
        ++d.stayDays;
        ++d.bedDays;
        ++d.caseDays;
    }
    return d;
}

QDate DayHospitalWalkStart(int code, int periodKind, const QDate& startd, const QDate& firstOfMonth)
{
    return leaveProfile(code) && periodKind != 0 ? firstOfMonth : startd;
}

BudgetCostTotals CostBudgetReport(intake::SqlSource& db, const BudgetCostInput& in)
{
    BudgetCostTotals totals;
    // The month is taken from the period end alone: an end of 15 February 2023 gives 1 and 28
    // February as the bounds for the standards.
    const QDate monthStart(in.periodEnd.year(), in.periodEnd.month(), 1);
    const QDate monthEnd = monthStart.addMonths(1).addDays(-1);
    const QString rate = rateExpression(in.rateColumn);

    // The order by ID_ILL is required: the loop below finds the first and last stage of a case by
    // comparing neighbouring rows. A stage with a code other than '0' and no standard valid for
    // the month fails the where clause, so this pass neither prices nor writes it.
    const QList<SqlRow> stages = db.select(
        QStringLiteral("select m.ID, m.ID_ILL, m.NOM_MTL, m.STARTD, m.FINISH, s.IN_STAC, s.OUT_STAC, k.OMS, m.PR_OMS, "
                       "m.PROFILE, m.KOD_MES, m.INTENSIV, m.KOD_MES_IT, m.RES_LECHEN, m.ISHOD_LECE, mes.SROK, ")
            + rate
            + QStringLiteral(" as RATE from STACION s join MTL m on m.ID_ILL = s.ID_ILL "
                             "left join LST_KOIKI k on k.TIP = m.PROFILE "
                             "left join MES mes on mes.KOD = m.KOD_MES "
                             "where s.REPN = :repn and m.OPLAT = 2 and m.VIDMTL = 0 and (m.KOD_MES = '0' "
                             "or (mes.DATEFROM <= :deps and (mes.DATETO = :depp or mes.DATETO is null)) "
                             "or (mes.DATEFROM = :deps and mes.DATETO >= :depp)) "
                             "order by s.ID_ILL, m.NOM_MTL, m.ID"),
        {{"repn", in.repn}, {"deps", monthStart}, {"depp", monthEnd}});

    // Read once: the treatment leave of the report, the licences of each profile and the
    // intensive-care norms of each standard.
    QHash<LeaveKey, QList<LeavePeriod>> leave;
    // Leave belongs to one stage, so the key is the case together with the stage number; a stage
    // without leave later gets an empty list from leave.value().
    for (const SqlRow& r : db.select(QStringLiteral("select ID_ILL, NOM_MTL, NACH, KON from OTPUSK where REPN = :repn"),
                                     {{"repn", in.repn}}))
        leave[{intOf(r, "ID_ILL"), intOf(r, "NOM_MTL")}].append({dateOf(r, "NACH"), dateOf(r, "KON")});
    QHash<int, QList<tolvek::LicencePeriod>> licences;
    // An empty list is cached as well, so a profile without licences is queried once. The returned
    // reference points into the hash and may be invalidated by the next insert, so use it before
    // asking for another profile.
    const auto licencesOf = [&](int profCode) -> const QList<tolvek::LicencePeriod>& {
        auto it = licences.find(profCode);
        if (it == licences.end()) {
            QList<tolvek::LicencePeriod> periods;
            for (const SqlRow& r : db.select(QStringLiteral("select DATE_BEG as DB, DATE_END as DE from PASS_LPU where "
                                                            "LPU_CODE = :lpu and TIP_STAC = :ts and PROF_CODE = :prf "
                                                            "order by DATE_BEG"),
                                             {{"lpu", in.lpuId}, {"ts", in.tipStac}, {"prf", profCode}}))
                periods.append({dateOf(r, "DB"), dateOf(r, "DE")});
            it = licences.insert(profCode, periods);
        }
        return it.value();
    };
    QHash<QString, int> itNorms;
    // A code that is no number, or has no standard valid for the month, gives the norm 0. That
    // result is cached under the code's text like a found one.
    const auto itNormOf = [&](const QString& kod) {
        auto it = itNorms.find(kod);
        if (it == itNorms.end()) {
            bool ok = false;
            const qint64 k = kod.trimmed().toLongLong(&ok);
            int srok = 0;
            if (ok) {
                const QList<SqlRow> rows = db.select(
                    QStringLiteral("select SROK from MES_IT where KOD = :kod and ((DATEFROM <= :deps and (DATETO = :depp "
                                   "or DATETO is null)) or (DATEFROM = :deps and DATETO >= :depp))"),
                    {{"kod", k}, {"deps", monthStart}, {"depp", monthEnd}});
                srok = rows.isEmpty() ? 0 : intOf(rows.first(), "SROK");
            }
            it = itNorms.insert(kod, srok);
        }
        return it.value();
    };

    const QString updateStage = QStringLiteral(
        "update MTL set KD = :kd, KDGUZO = :kd, OCNCOST = :cost, DOPCOST = 0, COP1COST = 0, COP2COST = 0, "
        "COP3COST = 0, PR_OMS = :oms, KDOMS = :kdoms, KDMES = :kdmes, KDSVMES = :kdsvmes, KDNOT = :kdnot, "
        "OCNCOSTPOMES = :pomes, OCNCOSTSVMES = :svmes, KDFMTL = :kdfmtl where ID = :id");
    // The money sums are taken from the MTL rows inside the statement, so it has to run after the
    // stages of the case have been written.
    const QString updateCase = QStringLiteral(
        "update STACION s set s.KDMTL = :kdmtl, s.COPALLCOSTMTL = 0, "
        "s.OCNCOSTMTL = (select sum(m.OCNCOST) from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = :oplat), "
        "s.MTLCOSTMTL = (select sum(m.OCNCOST) from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = :oplat) "
        "where s.ID_ILL = :id");
    // The row receives the stored amounts, while the report total grows by the unrounded cost. KD
    // is the paid and unpaid days together, and KDFMTL the bed days of the stage, whether paid or
    // not. A stage that could not be priced is written too, which replaces the figures of an
    // earlier run.
    const auto writeStage = [&](int id, int oms, int bedDays, const StayCost& c) {
        db.execute(updateStage, {{"kd", c.paid + c.unpaid},
                                 {"cost", c.stored.toDouble()},
                                 {"oms", oms},
                                 {"kdoms", c.paid},
                                 {"kdmes", c.inside},
                                 {"kdsvmes", c.beyond},
                                 {"kdnot", c.unpaid},
                                 {"pomes", c.storedInside.toDouble()},
                                 {"svmes", c.storedBeyond.toDouble()},
                                 {"kdfmtl", bedDays},
                                 {"id", id}});
        // Each stage's cost is added at four decimals.
        totals.reportCostSum += c.cost;
        ++totals.stages;
    };

    int position = 0;
    int caseDays = 0;
    if (in.progress)
        in.progress(0, int(stages.size()));
    for (qsizetype i = 0; i < stages.size(); ++i) {
        const SqlRow& r = stages.at(i);
        const int idIll = intOf(r, "ID_ILL");
        const int code = intOf(r, "OMS");
        const QDate startd = dateOf(r, "STARTD");
        StayDays days = StageStayDays(in.calendar, in.tipStac, code, startd, dateOf(r, "FINISH"),
                                      dateOf(r, "IN_STAC"), dateOf(r, "OUT_STAC"), intOf(r, "ISHOD_LECE"), monthStart);
        StayCost cost;
        // Kept as a lambda so that the extra query for a death runs only for a stage that is
        // really priced. If no standard covers the discharge date, the rate is zero.
        const auto stageRate = [&] {
            if (intOf(r, "RES_LECHEN") != 6)
                return moneyOf(r, "RATE");
            // A death is priced by the standard valid on the discharge date.
            const QList<SqlRow> rows = db.select(
                QStringLiteral("select ") + rate
                    + QStringLiteral(" as RATE from MTL m join STACION s on s.ID_ILL = m.ID_ILL "
                                     "left join MES mes on mes.KOD = m.KOD_MES where m.ID = :id and (m.KOD_MES = '0' "
                                     "or (mes.DATEFROM <= cast(s.OUT_STAC as date) and (mes.DATETO >= "
                                     "cast(s.OUT_STAC as date) or mes.DATETO is null)))"),
                {{"id", intOf(r, "ID")}});
            return rows.isEmpty() ? Currency{} : moneyOf(rows.first(), "RATE");
        };
        StayInput stay;
        stay.startd = startd;
        stay.firstOfMonth = monthStart;
        stay.days = days.stayDays;
        stay.norm = intOf(r, "SROK");
        if (in.tipStac == 1) {
            // Such a stage keeps the default cost. Its stay days are cleared so that they do not
            // enter the days of the case.
            if (days.stayDays < 1 || intOf(r, "PROFILE") == 0 || isZeroCode(r.value("KOD_MES"))) {
                days.stayDays = 0;
            } else {
                stay.rate = stageRate();
                // Licences are looked up by PR_OMS, while the leave rules go by the OMS code of
                // the bed profile. writeStage overwrites PR_OMS with that code, but the rows in
                // hand were read before, so the old value is used here.
                stay.licences = licencesOf(intOf(r, "PR_OMS"));
                stay.leave = leave.value({idIll, intOf(r, "NOM_MTL")});
                if (intOf(r, "INTENSIV") < 1) {
                    cost = leaveProfile(code) ? CalcStayCostLeaveB(stay, days.periodKind) : CalcStayCostB(stay);
                } else {
                    // The intensive days are capped by the norm: 7 days against a norm of 5 give
                    // 5, and a missing norm gives 0.
                    const int itDays = std::min(itNormOf(r.value("KOD_MES_IT").toString()), intOf(r, "INTENSIV"));
                    totals.intensiveBedDays += itDays;
                    // Code 39 is outside leaveProfile, yet its intensive stays are priced by the
                    // leave function, with period kind 0.
                    cost = code >= 35 && code <= 39
                        ? CalcStayCostIntensiveLeaveB(days.caseDays, itDays, stay, code == 39 ? 0 : days.periodKind)
                        : CalcStayCostIntensiveB(itDays, stay);
                    totals.intensiveCostSum += cost.intensive;
                }
            }
        } else if (days.stayDays >= 1) {
            const QDate walkStart = DayHospitalWalkStart(code, days.periodKind, startd, monthStart);
            cost = DayHospitalCost(walkStart, dateOf(r, "FINISH"), stay.norm, stageRate(),
                                   licencesOf(intOf(r, "PR_OMS")), in.calendar.holidays);
            // A day-hospital stage that comes out at zero cost adds no days to its case, although
            // its bed days are still written.
            if (cost.cost == Currency{})
                days.stayDays = 0;
        } else {
            days.stayDays = 0;
        }
        writeStage(intOf(r, "ID"), code, days.bedDays, cost);

        const bool firstOfCase = i == 0 || intOf(stages.at(i - 1), "ID_ILL") != idIll;
        // The running sum restarts with each case. Stages of 5 and 3 days make it 5, then 8, and
        // the 8 is written once, after the last stage.
        caseDays = firstOfCase ? days.stayDays : caseDays + days.stayDays;
        const bool lastOfCase = i + 1 == stages.size() || intOf(stages.at(i + 1), "ID_ILL") != idIll;
        if (lastOfCase)
            db.execute(updateCase, {{"kdmtl", caseDays}, {"oplat", 2}, {"id", idIll}});

        ++position;
        if (in.progress)
            in.progress(position, int(stages.size()));
        QCoreApplication::processEvents();
    }

    // Hospital 25 prices its service-kind stages from their services.
    if (in.lpuId == 25) {
        // This pass must follow the main loop, because it reads back the KDMTL written there.
        // Stages of this kind without a service row are left out by the exists clause.
        const QList<SqlRow> serviceStages = db.select(
            QStringLiteral("select distinct m.ID, m.ID_ILL, m.NOM_MTL, k.OMS from MTL m "
                           "left join LST_KOIKI k on k.TIP = m.PROFILE "
                           "where m.REPN = :repn and m.OPLAT = 2 and m.VIDMTL = 1 and exists (select 1 from MTLUSL u "
                           "where u.ID_ILL = m.ID_ILL and u.NOM_MTL = m.NOM_MTL) order by m.ID_ILL, m.NOM_MTL"),
            {{"repn", in.repn}});
        int done = 0;
        for (const SqlRow& r : serviceStages) {
            const int idIll = intOf(r, "ID_ILL");
            Currency sum;
            for (const SqlRow& u : db.select(
                     QStringLiteral("select u.KOLVO, l.COST from MTLUSL u join LST_USL l on l.KOD = u.USLUG "
                                    "and (l.DATE_BEG <= :deps or l.DATE_BEG is null) and (l.DATE_END >= :deps or l.DATE_END is null) "
                                    "where u.ID_ILL = :id and u.NOM_MTL = :nom"),
                     {{"id", idIll}, {"nom", intOf(r, "NOM_MTL")}, {"deps", monthStart}}))
                sum += Currency::fromRaw(moneyOf(u, "COST").raw * intOf(u, "KOLVO"));
            StayCost c;
            c.cost = c.costInside = sum;
            c.stored = c.storedInside = intake::RoundHalfUp(sum);
            writeStage(intOf(r, "ID"), intOf(r, "OMS"), 0, c);
            // The case update also sets KDMTL, so the present value is read and handed back;
            // otherwise the days counted from the ordinary stages would be lost.
            const QList<SqlRow> kd =
                db.select(QStringLiteral("select KDMTL from STACION where ID_ILL = :id"), {{"id", idIll}});
            db.execute(updateCase, {{"kdmtl", kd.isEmpty() ? QVariant() : kd.first().value("KDMTL")},
                                    {"oplat", 2},
                                    {"id", idIll}});
            // A case made up of service stages alone has no bed days of its own, so its KDF is set
            // to 0.
            const QList<SqlRow> ordinary = db.select(
                QStringLiteral("select count(*) as CNT from MTL where ID_ILL = :id and OPLAT = 2 and VIDMTL = 0"),
                {{"id", idIll}});
            if (ordinary.isEmpty() || intOf(ordinary.first(), "CNT") == 0)
                db.execute(QStringLiteral("update STACION set KDF = 0 where ID_ILL = :id"), {{"id", idIll}});
            if (in.progress)
                in.progress(++done, int(serviceStages.size()));
        }
    }

    // The total is rounded once, after the unrounded stage costs are added, so it may differ
    // slightly from the sum of the stored stage amounts.
    db.execute(QStringLiteral("update REPORTS set SUM_DBF = :sum where REPN = :repn"),
               {{"sum", intake::RoundHalfUp(totals.reportCostSum).toDouble()}, {"repn", in.repn}});
    return totals;
}

// The null test on KD picks the stays the costing did not reach, whatever their payment kind, and
// leaves priced rows as they are. Their days are written as both paid and within the standard,
// without any money.
void FillBedDaysB(intake::SqlSource& db, int repn, int tipStac, const tolvek::HolidayCalendar& calendar,
                  const std::function<void(int, int)>& progress)
{
    const QList<SqlRow> stays = db.select(
        QStringLiteral("select ID, ID_ILL, STARTD, FINISH from MTL where REPN = :repn and KD is null"), {{"repn", repn}});
    if (progress)
        progress(0, int(stays.size()));
    int position = 0;
    for (const SqlRow& r : stays) {
        QCoreApplication::processEvents();
        const int kd = CountBedDaysB(calendar, tipStac, dateOf(r, "STARTD"), dateOf(r, "FINISH"));
        db.execute(QStringLiteral("update MTL set KD = :kd, KDFMTL = :kd, KDOMS = :kd, KDMES = :kd where ID = :id"),
                   {{"kd", kd}, {"id", intOf(r, "ID")}});
        if (progress)
            progress(++position, int(stays.size()));
    }
    // This runs after the loop because it adds up the KD values just written. The sum takes in the
    // stays of the case regardless of payment kind, and cases that already have KDMTL are left
    // alone.
    db.execute(QStringLiteral("update STACION s set s.KDF = (select sum(m.KD) from MTL m where m.ID_ILL = s.ID_ILL), "
                              "s.KDMTL = (select sum(m.KD) from MTL m where m.ID_ILL = s.ID_ILL) "
                              "where s.REPN = :repn and s.KDMTL is null"),
               {{"repn", repn}});
}

} // namespace zared::budget
