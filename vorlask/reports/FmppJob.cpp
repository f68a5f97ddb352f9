/*
 * Builds a report by bed profile on two sheets, in one of two layouts chosen by form2017_: facts
 * alone, or facts beside the plan of the year. run settles the hospitals, payment kinds and filter
 * values once; then, for each sheet, it runs the fact query for that sheet's types of stay,
 * collects FmppRow records and writes them with total formulas beneath. In the 2017 layout the
 * plan is added to the rows by profile number before FoldRadiology merges two of the profiles.
 * Money stays in whole kopecks until a cell is written.
 */
#include "FmppJob.h"

#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>

namespace zared::vorlask {

namespace {

// One row per bed profile of the stages of accepted reports of the chosen payment kinds in the
// period, without a medical-economic-control sanction. A case counts on its first stage of the
// payment kind when that stage has no staged operation or its smallest staged operation is of
// stage 1; a stage's staged operations are reduced to that one smallest stage before the join,
// so that a stage with several of them enters the sums once.
const char* const kFactSql =
    "select p.TIP_PROF, p.NAME PRNAME,"
    " count(distinct iif(x.FIRST_STAGE = 1 and coalesce(x.STG, 1) = 1, x.ID_ILL, null)) SID,"
    " sum(x.KDOMS) AKD, cast(sum(x.COST) as varchar(32)) AOCN, cast(sum(x.WO) as varchar(32)) AWO,"
    " count(distinct iif(x.FIRST_STAGE = 1 and coalesce(x.STG, 1) = 1 and x.CHILD = 1, x.MID, null)) DSID,"
    " sum(iif(x.CHILD = 1, x.KDOMS, 0)) DKD, cast(sum(iif(x.CHILD = 1, x.COST, 0)) as varchar(32)) DOCN,"
    " cast(sum(iif(x.CHILD = 1, x.WO, 0)) as varchar(32)) DWO"
    " from (select m.PR_OMS, s.ID_ILL, m.ID MID, coalesce(m.KDOMS, 0) KDOMS, coalesce(m.OCNCOST, 0) COST,"
    "   coalesce(m.OCNCOST - m.ONECH_COST, 0) WO, iif(s.VOZRAST < 18, 1, 0) CHILD,"
    "   iif(m.NOM_MTL = (select min(m2.NOM_MTL) from MTL m2 where m2.ID_ILL = m.ID_ILL and m2.OPLAT = m.OPLAT), 1, 0)"
    "     FIRST_STAGE,"
    "   (select min(sk.STAGE) from OPERAT o join STAGE_KSG sk on sk.USLUG = o.USLUG and sk.DATEBEG <= o.DATE_OPER"
    "      and (sk.DATEEND >= o.DATE_OPER or sk.DATEEND is null)"
    "     where o.ID_ILL = m.ID_ILL and o.NOM_MTL = m.NOM_MTL and exists (select 1 from SPR_KSG_GROUP g"
    "       where g.KSG_ID = sk.KSG and g.USLUG = sk.USLUG and (g.DBEG <= s.OUT_STAC or g.DBEG is null)"
    "       and (g.DEND >= s.OUT_STAC or g.DEND is null))) STG"
    "   from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT"
    "   where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (:OPLAT1, :OPLAT2, :OPLAT3)"
    "   and r.DATE_BEG >= :tDB and r.DATE_END <= :tDE and %ts and s.SUM_MEK is null and %lpus"
    "   and (r.OPLAT not in (1, 6) or (r.OPLAT = 1 and (coalesce(s.DOPFOND, 0) = :DF_OMS or :DF_OMS2 = 2))"
    "     or (r.OPLAT = 6 and (coalesce(s.DOPFOND, 0) = :DF_VMP or :DF_VMP2 = 2)))) x"
    " join PROFIL p on p.TIP_PROF = x.PR_OMS"
    " group by p.TIP_PROF, p.NAME";

// The plan of the year per profile: hospitalisations and money of the levels Р, Г, К.
const char* const kPlanSql =
    "select p.PROFILE, sum(coalesce(p.PG_RY, 0) + coalesce(p.PG_GY, 0) + coalesce(p.PG_KY, 0)) HOSP_PLAN,"
    " cast(sum(coalesce(p.SUM_RY, 0) + coalesce(p.SUM_GY, 0) + coalesce(p.SUM_KY, 0)) as varchar(32)) PLAN_COST"
    " from PLANINDEX p where p.YEARS = :year and p.OPLAT in (:OPLAT1, :OPLAT2, :OPLAT3) and %ts and %lpus"
    " and (p.OPLAT not in (1, 6) or (p.OPLAT = 1 and (coalesce(p.NSZ, 0) = :DF_OMS or :DF_OMS2 = 2))"
    "   or (p.OPLAT = 6 and (coalesce(p.NSZ, 0) = :DF_VMP or :DF_VMP2 = 2)))"
    " group by p.PROFILE";

const QString kNote = QStringLiteral(
    "примечание: если на один стат.талон приходится два профиля, то считается как два случая, если несколько МТЛ, "
    "но по одному профилю, то подразумеваем как один длинный случай.\nТ.о. кол-во случаев(в общем) <> кол-во МТЛ "
    "<> кол-во стат.талонов (случай = пациенто-профиль)");

double thousands(qint64 kopecks)
{
    // A thousand roubles is 100000 kopecks, so 12345678 kopecks become 123.45678. Nothing is
    // rounded here.
    return double(kopecks) / 100000.0;
}

} // namespace

// Adds the figures of "Радиологии" to "Онкологические" and drops the former as a row of its own.
// The merged row keeps the name and profile number of the oncology row, and the other rows keep
// their order. Without an oncology row the list comes back unchanged, so the radiology figures are
// not lost.
QList<FmppRow> FoldRadiology(const QList<FmppRow>& rows)
{
    int onco = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].name.trimmed() == QStringLiteral("Онкологические"))
            onco = i;
    QList<FmppRow> out;
    // The place of the oncology row in out, which differs from onco when a radiology row before it
    // was left out: for the rows "Радиологии", "Онкологические" onco is 1 and oncoOut is 0.
    int oncoOut = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const FmppRow& r = rows[i];
        if (i == onco)
            oncoOut = int(out.size());
        if (onco >= 0 && r.name.trimmed() == QStringLiteral("Радиологии"))
            continue;
        out << r;
    }
    if (onco < 0)
        return out;
    // A second pass over the input, so that a radiology row is added whether it stood before or
    // after the oncology row.
    for (const FmppRow& r : rows) {
        if (r.name.trimmed() != QStringLiteral("Радиологии"))
            continue;
        // The index is valid here: a negative onco has already returned, and the row at onco was
        // copied, as its name is not the one skipped.
        FmppRow& o = out[oncoOut];
        // The figures are added one by one, so a new summed field in FmppRow needs its own line
        // here, or the radiology share of it is dropped.
        o.planHosp += r.planHosp;
        o.planCost += r.planCost;
        o.cases += r.cases;
        o.kd += r.kd;
        o.cost += r.cost;
        o.costWo += r.costWo;
        o.childCases += r.childCases;
        o.childKd += r.childKd;
        o.childCost += r.childCost;
        o.childCostWo += r.childCostWo;
    }
    return out;
}

void FmppJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // The kinds the form counts: ОМС, ВМП and rehabilitation; "НСЗ (ОМС)" takes ОМС, and report
    // 58 takes ВМП for "НСЗ (ВМП)" too.
    const bool oms = in.payKinds.contains(1) || in.nszOms;
    const bool vmp = in.payKinds.contains(6) || (form2017_ && in.nszVmp);
    // run works out oplat1 to oplat3 from the same conditions. Keep the two in step, or a choice
    // accepted here could reach the queries as three zeros.
    if (!oms && !vmp && !in.payKinds.contains(7))
        throw ReportInputError(QStringLiteral("Не выбран ни один вид оплаты"));
}

void FmppJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;

    // The hospitals: the marked ones in their order, else all (report 52: those with accepted
    // reports).
    QList<int> ids = in.selLpu;
    if (ids.isEmpty()) {
        db::Query all(run.report(), form2017_ ? QStringLiteral("select l.ID from LPU l group by l.ID order by l.ID")
                                              : QStringLiteral("select l.ID from LPU l join REPORTS r on r.LPU = l.ID"
                                                               " where r.SEE1 = 1 and r.SEE2 = 1 group by l.ID order by l.ID"));
        for (all.open(); !all.eof(); all.next())
            ids << all.fieldByName(QStringLiteral("ID")).asInt();
    }
    // Without a hospital there is nothing to put into the hospital condition of the queries; the
    // run ends with a message and saves no workbook.
    if (ids.isEmpty()) {
        run.message(QStringLiteral("Нет ни одного ЛПУ для отчета"));
        return;
    }

    const bool oms = in.payKinds.contains(1), vmp = in.payKinds.contains(6);
    // A kind not chosen binds 0, so kinds 6 and 7 give 0, 6, 7. An "НСЗ" box brings in its payment
    // kind even when that kind is not marked itself.
    const int oplat1 = (oms || in.nszOms) ? 1 : 0;
    const int oplat2 = (vmp || (form2017_ && in.nszVmp)) ? 6 : 0;
    const int oplat3 = in.payKinds.contains(7) ? 7 : 0;
    // The value 2 turns the test of DOPFOND off, which is how the older layout counts. Otherwise
    // the facts keep rows whose DOPFOND, and the plan rows whose NSZ, equals the value, with null
    // read as 0. Kind 7 is exempt from the test.
    const int dfOms = form2017_ ? NszValue(oms, in.nszOms) : 2;
    const int dfVmp = form2017_ ? NszValue(vmp, in.nszVmp) : 2;
    // Facts and plan get the same values, so that their figures can stand side by side. DF_OMS is
    // compared with the column and DF_OMS2 with 2, and likewise for DF_VMP, so the two of a pair
    // have to be equal.
    const auto bindCommon = [&](db::Query& q) {
        q.setParam(QStringLiteral("OPLAT1"), oplat1);
        q.setParam(QStringLiteral("OPLAT2"), oplat2);
        q.setParam(QStringLiteral("OPLAT3"), oplat3);
        q.setParam(QStringLiteral("DF_OMS"), dfOms);
        q.setParam(QStringLiteral("DF_OMS2"), dfOms);
        q.setParam(QStringLiteral("DF_VMP"), dfVmp);
        q.setParam(QStringLiteral("DF_VMP2"), dfVmp);
    };

    auto book = run.openTemplate(form2017_ ? QStringLiteral("fmpp2017_.xlt") : QStringLiteral("T62.xlt"));
    const QList<int> sheets = form2017_ ? QList<int>{2, 3} : QList<int>{1, 2};
    const QString oneName = in.selLpu.size() == 1 ? HospitalName(run.report(), in.selLpu.first()) : QString();
    const QString period = form2017_ ? QStringLiteral("за период: Январь - Декабрь ") + QString::number(year)
            + QStringLiteral("г.")
                                     : QStringLiteral("за период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
            + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year) + QStringLiteral("г.");
    for (int sh : sheets) {
        xlsx::Worksheet& s = book->sheet(sh);
        if (in.selLpu.size() == 1)
            s.setText(2, 1, QStringLiteral("По: ") + oneName + QStringLiteral("   "));
        // Appended to what the cell holds: the hospital line just written, or the template's own
        // text when none or several hospitals are marked.
        s.setText(2, 1, s.text(2, 1) + period);
    }

    int step = 0;
    run.progress(0, 2);
    int lastN = 0;
    for (int sh : sheets) {
        run.checkCancel();
        // The layouts place the sheets differently: type of stay 1 goes to sheet 3 in the 2017
        // layout and to sheet 1 in the other. The remaining sheet takes the other types.
        const bool roundClock = form2017_ ? sh == 3 : sh == 1;
        const db::SqlFragment tsFact(roundClock ? QStringLiteral("r.TIP_STAC = 1") : QStringLiteral("r.TIP_STAC <> 1"));
        db::Query fact(run.report(), QString::fromUtf8(kFactSql)
                                         + (form2017_ ? QStringLiteral(" order by p.NAME") : QStringLiteral(" order by p.TIP_PROF")));
        // %ts and %lpus stand for pieces of SQL, not for values, so they are filled as macros. The
        // plan query has the same two, written for its own table alias.
        fact.setMacro(QStringLiteral("ts"), tsFact);
        fact.setMacro(QStringLiteral("lpus"), HospitalListFragment(QStringLiteral("r.LPU"), ids));
        bindCommon(fact);
        // A report has to lie wholly within the period: its start is compared with tDB and its end
        // with tDE.
        fact.setParam(QStringLiteral("tDB"), run.dateBeg());
        fact.setParam(QStringLiteral("tDE"), run.dateEnd());
        QList<FmppRow> rows;
        for (fact.open(); !fact.eof(); fact.next()) {
            FmppRow r;
            r.profile = fact.fieldByName(QStringLiteral("TIP_PROF")).asInt();
            r.name = fact.fieldByName(QStringLiteral("PRNAME")).asString().trimmed();
            // Cases are counted on the qualifying first stage, while days and money are summed
            // over all the stages selected. A case without staged operations whose first stage is
            // in profile A and second in profile B, both of one payment kind, adds 1 to the cases
            // of A and none to B, but its days go to both.
            r.cases = fact.fieldByName(QStringLiteral("SID")).asInt64();
            r.kd = fact.fieldByName(QStringLiteral("AKD")).asInt64();
            r.cost = fact.fieldByName(QStringLiteral("AOCN")).asKopecks();
            // The cost less ONECH_COST, worked out per stage in the query; a null on either side
            // makes that stage's difference 0.
            r.costWo = fact.fieldByName(QStringLiteral("AWO")).asKopecks();
            // The child figures cover patients with VOZRAST under 18 and are a part of the figures
            // above, not an addition to them.
            r.childCases = fact.fieldByName(QStringLiteral("DSID")).asInt64();
            r.childKd = fact.fieldByName(QStringLiteral("DKD")).asInt64();
            r.childCost = fact.fieldByName(QStringLiteral("DOCN")).asKopecks();
            r.childCostWo = fact.fieldByName(QStringLiteral("DWO")).asKopecks();
            rows << r;
        }
        xlsx::Worksheet& s = book->sheet(sh);
        int n = 0;
        if (!form2017_) {
            for (const FmppRow& r : rows) {
                ++n;
                const int row = 7 + n;
                s.setText(row, 1, r.name);
                s.setNumber(row, 2, n);
                s.setNumber(row, 3, double(r.kd));
                s.setNumber(row, 4, double(r.cases));
                s.setNumber(row, 5, thousands(r.cost));
                s.setNumber(row, 6, thousands(r.costWo));
                s.setNumber(row, 7, double(r.childKd));
                s.setNumber(row, 8, double(r.childCases));
                s.setNumber(row, 9, thousands(r.childCost));
                s.setNumber(row, 10, thousands(r.childCostWo));
            }
            const QString captions[] = {QStringLiteral("Всего по базовой программе ОМС"),
                                        QStringLiteral("Всего по профилям не входящим в базовую программу ОМС"),
                                        QStringLiteral("Всего по ТПОМС")};
            // With three profiles in rows 8 to 10, the captions take rows 11 to 13 and the line
            // numbers 4 to 6.
            for (int k = 0; k < 3; ++k) {
                s.setText(n + 8 + k, 1, captions[k]);
                s.setNumber(n + 8 + k, 2, n + 1 + k);
            }
            s.range(n + 8, 1, n + 10, 1).setBold(true).setItalic(true);
            for (int c = 3; c <= 10; ++c) {
                // For n = 3 row 11 sums R[-3] to R[-1], rows 8 to 10. With n = 0 the range would
                // include the formula's own cell, so a plain 0 is written.
                if (n > 0)
                    s.setFormulaR1C1(n + 8, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
                else
                    s.setNumber(n + 8, c, 0);
                s.setNumber(n + 9, c, 0);
                // The line above is a fixed 0, so the grand total can simply repeat the first of
                // the three lines.
                s.setFormulaR1C1(n + 10, c, QStringLiteral("=R[-2]C"));
            }
        } else {
            // The plan of the profiles that have facts.
            db::Query plan(run.report(), QString::fromUtf8(kPlanSql));
            plan.setMacro(QStringLiteral("ts"), db::SqlFragment(roundClock ? QStringLiteral("p.TS = 1")
                                                                           : QStringLiteral("p.TS <> 1")));
            plan.setMacro(QStringLiteral("lpus"), HospitalListFragment(QStringLiteral("p.LPU"), ids));
            bindCommon(plan);
            plan.setParam(QStringLiteral("year"), year);
            // Keyed by profile number. The query groups by that number, so a key comes once per
            // sheet.
            std::map<int, std::pair<qint64, qint64>> plans;
            for (plan.open(); !plan.eof(); plan.next())
                plans[plan.fieldByName(QStringLiteral("PROFILE")).asInt()]
                    = {plan.fieldByName(QStringLiteral("HOSP_PLAN")).asInt64(),
                       plan.fieldByName(QStringLiteral("PLAN_COST")).asKopecks()};
            for (FmppRow& r : rows) {
                // The plan has to be in the rows before FoldRadiology runs, or the radiology plan
                // would not be carried over to the oncology row.
                const auto it = plans.find(r.profile);
                if (it != plans.end()) {
                    r.planHosp = it->second.first;
                    r.planCost = it->second.second;
                }
            }
            s.setText(4, 2, QStringLiteral("Велигорская область"));
            const QDate today = run.now().date();
            // Day and month are written without leading zeros: 5 March 2018 gives "5.3.2018".
            s.setText(3, 4, QStringLiteral("%1.%2.%3").arg(today.day()).arg(today.month()).arg(today.year()));
            for (const FmppRow& r : FoldRadiology(rows)) {
                ++n;
                const int row = n + 10;
                s.setText(row, 1, r.name);
                s.setNumber(row, 2, n);
                // The sheet for type of stay 1 gets eight values, columns 3 to 10; the other has
                // no bed-days and gets six, columns 3 to 8. lastCol below has to match the length
                // of this list, or a column is left without its total.
                QList<double> v = {double(r.planHosp), thousands(r.planCost), double(r.cases)};
                if (roundClock)
                    v << double(r.kd) << thousands(r.cost) << double(r.childCases) << double(r.childKd)
                      << thousands(r.childCost);
                else
                    v << thousands(r.cost) << double(r.childCases) << thousands(r.childCost);
                for (int k = 0; k < v.size(); ++k)
                    s.setNumber(row, 3 + k, v[k]);
            }
            s.setText(n + 11, 1, QStringLiteral("Всего в рамках территориальной программы ОМС:"));
            s.setNumber(n + 11, 2, n + 1);
            s.setText(n + 12, 1, QStringLiteral("из строки 36 - по базовой программе ОМС"));
            s.setNumber(n + 12, 2, n + 2);
            s.range(n + 11, 1, n + 12, 1).setBold(true).setItalic(true);
            const int lastCol = roundClock ? 10 : 8;
            for (int c = 3; c <= lastCol; ++c) {
                // Profiles start in row 11 here, so with n = 3 the total is in row 14 and sums
                // rows 11 to 13. The row beneath copies it.
                if (n > 0)
                    s.setFormulaR1C1(n + 11, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
                else
                    s.setNumber(n + 11, c, 0);
                s.setFormulaR1C1(n + 12, c, QStringLiteral("=R[-1]C"));
            }
        }
        // After the loop this is the number of profile rows on the last sheet, which places the
        // closing lines below; in the 2017 layout it is counted after the merge.
        lastN = n;
        run.progress(++step);
    }
    if (!form2017_) {
        xlsx::Worksheet& s = book->sheet(2);
        // The totals of this sheet end in row lastN + 10, so three rows lie between them and the
        // note.
        s.setText(lastN + 14, 1, kNote);
        s.range(lastN + 14, 1, lastN + 14, 1).setItalic(true);
    } else {
        book->sheet(3).range(lastN + 17, 1, lastN + 17, 1).setItalic(true);
    }
    run.save(*book, form2017_ ? QStringLiteral("fmpp2017_.xlt") : QStringLiteral("T62.xlt"));
}

} // namespace zared::vorlask
