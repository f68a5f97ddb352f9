/*
 * Fills a template with planned against treated hospitalisations, one row per hospital, with a
 * ratio beside each pair and a total row below. The run reads the plans and then the treated cases
 * into two maps keyed by hospital id, and afterwards walks the ordered hospital list, looking up
 * both maps by id. Both queries take their payment condition from one helper, so plan and fact
 * follow the same checked boxes. The maps have to be complete before the list is walked, because
 * each row is written once and never revisited.
 */
#include "TpggJob.h"

#include "EconomistReports.h"
#include "ReportQueries.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>

namespace zared::vorlask {

QString TpggPayLabel(const ReportInputs& in)
{
    QString l;
    if (in.payKinds.contains(1))
        l += QStringLiteral("Спец.+");
    if (in.payKinds.contains(6))
        l += QStringLiteral("ВМП+");
    if (in.payKinds.contains(7))
        l += QStringLiteral("Реабил.+");
    if (in.nszOms)
        l += QStringLiteral("НСЗ(Спец.)+");
    if (in.nszVmp)
        l += QStringLiteral("НСЗ(ВМП)+");
    // Each checked box leaves a "+" behind it: kinds 1 and 7 give "Спец.+Реабил.+", which ends as
    // "Спец.+Реабил.". With nothing checked the text is empty and chop leaves it empty.
    l.chop(1);
    return l;
}

QStringList TpggJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),      QStringLiteral("ts-set"),   QStringLiteral("oplat"),
            QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp"), QStringLiteral("residence")};
}

void TpggJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // The same three kinds have a branch in payCondition and a piece in TpggPayLabel, so a further
    // kind has to be added in all three places.
    CheckPayKinds(in, {1, 6, 7}, QStringLiteral("Виды оплаты отчета: ОМС (1), ВМП (6), реабилитация (7)"));
}

namespace {

// The payment condition on a plan row (p) or a report and its case (r, s): a kind whose
// parameter is 0 selects nothing; an empty НСЗ mark is no НСЗ.
db::SqlFragment payCondition(const QString& oplat, const QString& nsz, const ReportInputs& in)
{
    // In the text below %1 is the payment kind column and %2 the НСЗ mark column. A dfOMS or dfVMP
    // of 2 switches the mark comparison off, so rows with and without the mark pass. Kind 7 is
    // taken whatever its mark.
    const bool oms = in.payKinds.contains(1), vmp = in.payKinds.contains(6);
    db::SqlFragment f(QStringLiteral("(((coalesce(%2, 0) = :dfOMS or 2 = :dfOMS) and %1 = :opl1)"
                                     " or ((coalesce(%2, 0) = :dfVMP or 2 = :dfVMP) and %1 = :opl2)"
                                     " or (%1 = :opl3))")
                          .arg(oplat, nsz));
    // Either box of a pair turns its kind on: with only НСЗ(Спец.) checked opl1 is still 1, and
    // dfOMS decides which marks pass. With neither checked it is 0.
    f.bind(QStringLiteral("opl1"), oms || in.nszOms ? 1 : 0);
    f.bind(QStringLiteral("dfOMS"), NszValue(oms, in.nszOms));
    f.bind(QStringLiteral("opl2"), vmp || in.nszVmp ? 6 : 0);
    f.bind(QStringLiteral("dfVMP"), NszValue(vmp, in.nszVmp));
    f.bind(QStringLiteral("opl3"), in.payKinds.contains(7) ? 7 : 0);
    return f;
}

} // namespace

void TpggJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("TPGG_.xlt"));
    book->activate(1);
    xlsx::Worksheet& s = book->sheet(1);

    const QString period = ReportPeriodText(in.monthFrom, in.monthTo, run.context().workYear);
    const bool local = in.residence == Residence::LocalAndOther || in.residence == Residence::Local;
    const bool other = in.residence == Residence::LocalAndOther || in.residence == Residence::Other;
    QString residence;
    if (local)
        residence = QStringLiteral("мест.");
    // The joining "+" appears only when the local part is already there: "мест.+иногор." for both,
    // plain "иногор." for the other residents alone.
    if (other)
        residence += (residence.isEmpty() ? QString() : QStringLiteral("+")) + QStringLiteral("иногор.");
    s.setText(3, 1, QStringLiteral("за период ") + period + QStringLiteral("; ") + residence + QStringLiteral("; ")
                        + TpggPayLabel(in));

    // Plans per hospital.
    db::Query plan(run.report(), QStringLiteral(
        "select p.LPU,"
        " cast(sum(iif(p.TS = 1, coalesce(p2.PGR_M, 0) + coalesce(p2.PGS_M, 0) + coalesce(p2.PGG_M, 0)"
        "   + coalesce(p2.PGK_M, 0), 0)) as bigint) PG1,"
        " cast(sum(iif(p.TS <> 1, coalesce(p2.PGR_M, 0) + coalesce(p2.PGS_M, 0) + coalesce(p2.PGG_M, 0)"
        "   + coalesce(p2.PGK_M, 0), 0)) as bigint) PG2"
        " from PLANINDEX p join PLAN2MONTH p2 on p2.PLAN_IDX = p.ID"
        " where %ts and p2.N_MONTH >= :m1 and p2.N_MONTH <= :m2 and %pay"
        " group by p.LPU"));
    // PG1 sums the plan rows of type 1 and PG2 those of other types. Each of the four amounts is
    // coalesced before adding, because one null would make the whole sum of its row null: 5, null,
    // 2 and 3 give 10. No residence condition applies here; the residence choice narrows the
    // treated cases only.
    plan.setMacro(QStringLiteral("ts"), TipStacSetFragment(in.tipStacs, QStringLiteral("p.TS")));
    plan.setMacro(QStringLiteral("pay"), payCondition(QStringLiteral("p.OPLAT"), QStringLiteral("p.NSZ"), in));
    plan.setParam(QStringLiteral("m1"), in.monthFrom);
    plan.setParam(QStringLiteral("m2"), in.monthTo);
    std::map<int, std::pair<qint64, qint64>> plans;
    // The query groups by LPU, so a hospital comes back in one row and the assignment overwrites
    // nothing.
    for (plan.open(); !plan.eof(); plan.next())
        plans[plan.fieldByName(QStringLiteral("LPU")).asInt()] = {plan.fieldByName(QStringLiteral("PG1")).asInt64(),
                                                                 plan.fieldByName(QStringLiteral("PG2")).asInt64()};
    run.checkCancel();

    // Treated cases per hospital. A day-hospital stage counts unless the smallest stage its
    // staged operations give is other than 1; a staged group's validity comes from KSG15 when
    // it has a row there, else from KSG16_GROUP, and must hold at discharge.
    db::Query fact(run.report(), QStringLiteral(
        "select r.LPU,"
        " cast(count(distinct iif(r.TIP_STAC = 1, s.ID_ILL, null)) as integer) CNT1,"
        " cast(count(distinct iif(r.TIP_STAC <> 1 and coalesce((select min(sk.STAGE) from OPERAT o"
        "     join STAGE_KSG sk on sk.USLUG = o.USLUG"
        "     left join KSG15 k on k.KSG15 = sk.KSG and sk.USLUG = k.USLUG and k.DATEBEG <= sk.DATEBEG"
        "       and (k.DATEEND >= sk.DATEEND or k.DATEEND is null)"
        "     left join KSG16_GROUP g on g.KSG_ID = sk.KSG and sk.USLUG = g.USLUG and g.DBEG <= sk.DATEBEG"
        "       and (g.DEND >= sk.DATEEND or g.DEND is null)"
        "     where o.ID_ILL = s.ID_ILL and o.NOM_MTL = m.NOM_MTL"
        "       and iif(k.KSG15 is null, g.DBEG, k.DATEBEG) <= s.OUT_STAC"
        "       and (iif(k.KSG15 is null, g.DEND, k.DATEEND) >= s.OUT_STAC"
        "         or iif(k.KSG15 is null, g.DEND, k.DATEEND) is null)), 1) = 1,"
        "   s.ID_ILL, null)) as integer) CNT2"
        " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN"
        " where r.SEE1 = 1 and r.SEE2 = 1 and m.OPLAT = r.OPLAT and %pay"
        " and extract(month from r.DATE_BEG) >= :m1 and extract(month from r.DATE_END) <= :m2"
        " and %ts and %inog and s.SUM_MEK is null"
        " group by r.LPU"));
    // The join to MTL repeats a case for each of its stages, hence the distinct count of ID_ILL.
    // If the smallest stage found is 2, that MTL row adds nothing to CNT2; if no stage is found,
    // the null becomes 1 and the row counts. Cases with a SUM_MEK are left out of both counts.
    fact.setMacro(QStringLiteral("ts"), TipStacSetFragment(in.tipStacs, QStringLiteral("r.TIP_STAC")));
    // The mark is read from the case here and from the plan row above. The parameter names are the
    // same, but each query holds its own values.
    fact.setMacro(QStringLiteral("pay"), payCondition(QStringLiteral("r.OPLAT"), QStringLiteral("s.DOPFOND"), in));
    fact.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    fact.setParam(QStringLiteral("m1"), in.monthFrom);
    fact.setParam(QStringLiteral("m2"), in.monthTo);
    std::map<int, std::pair<qint64, qint64>> facts;
    for (fact.open(); !fact.eof(); fact.next())
        facts[fact.fieldByName(QStringLiteral("LPU")).asInt()] = {fact.fieldByName(QStringLiteral("CNT1")).asInt64(),
                                                                 fact.fieldByName(QStringLiteral("CNT2")).asInt64()};
    run.checkCancel();

    constexpr int kFirst = 8;
    int row = kFirst;
    db::Query list(run.report(), QStringLiteral("select NUM, LPU_NAME, LPU_ID from SORT_LPU_TPGG order by NUM"));
    for (list.open(); !list.eof(); list.next()) {
        const int id = list.fieldByName(QStringLiteral("LPU_ID")).asInt();
        // The count test keeps operator[] from adding empty entries and gives zeros for a hospital
        // without figures. A hospital that has figures but is not in SORT_LPU_TPGG gets no row and
        // so is not in the totals.
        const auto [pg1, pg2] = plans.count(id) ? plans[id] : std::pair<qint64, qint64>{};
        const auto [cnt1, cnt2] = facts.count(id) ? facts[id] : std::pair<qint64, qint64>{};
        s.setNumber(row, 1, list.fieldByName(QStringLiteral("NUM")).asInt());
        s.setText(row, 2, list.fieldByName(QStringLiteral("LPU_NAME")).asString());
        // The ratio is cases over plan: column 11 divides column 10 by column 9, so 150 cases
        // against a plan of 200 show 0.75. It is written only with a positive plan, which avoids a
        // division by zero; cases without a plan still show their number.
        if (pg1 > 0) {
            s.setNumber(row, 9, double(pg1));
            s.setFormulaR1C1(row, 11, QStringLiteral("=RC[-1]/RC[-2]"));
        }
        if (cnt1 > 0)
            s.setNumber(row, 10, double(cnt1));
        // Columns 12 to 14 repeat the pattern for day hospitals.
        if (pg2 > 0) {
            s.setNumber(row, 12, double(pg2));
            s.setFormulaR1C1(row, 14, QStringLiteral("=RC[-1]/RC[-2]"));
        }
        if (cnt2 > 0)
            s.setNumber(row, 13, double(cnt2));
        ++row;
    }
    // After the loop, row is the first free row and becomes the total row: three hospitals fill
    // rows 8 to 10, n is 3 and the total stands in row 11.
    const int n = row - kFirst;
    s.setText(row, 2, QStringLiteral("ВСЕГО:"));
    // With no rows the sum would start at R[-0], the total cell itself, and refer to its own
    // result.
    if (n > 0) {
        // The table is built of groups of three columns, two summed and the third their ratio,
        // starting at columns 3, 6, 9 and 12. The rows above get figures from this job only in the
        // last two groups.
        for (int first = 3; first <= 12; first += 3) {
            for (int c = first; c < first + 2; ++c)
                s.setFormulaR1C1(row, c, QStringLiteral("=SUM(R[-%1]C:R[-1]C)").arg(n));
            // The sum formula must already be in the cell, since its value is read back here; a
            // zero divisor leaves the ratio out.
            if (s.valueText(row, first).trimmed() != QLatin1String("0"))
                s.setFormulaR1C1(row, first + 2, QStringLiteral("=RC[-1]/RC[-2]"));
        }
    } else {
        run.message(QStringLiteral("Список ЛПУ отчета (SORT_LPU_TPGG) пуст: отчет не содержит строк"));
    }
    s.modifyStyle(xlsx::RangeRect(row, 1, row, 14), [](xlsx::Style& st) { st.font.bold = true; });
    // The borders include the total row, so an empty list still gives one framed row.
    SetCellBorders(*book, kFirst, 1, row, 14);
    run.save(*book, QStringLiteral("TPGG_.xlt"));
}

} // namespace zared::vorlask
