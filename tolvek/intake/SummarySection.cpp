#include "SummarySection.h"

#include "CostReconciliation.h"

#include "common/SankScope.h"
#include "tolvek/core/ReportPeriod.h"

namespace zared::intake {

using tolvek::Currency;

namespace {

// The report numbers of a population in the four slots of the summary's queries, 0 where the
// population has fewer.
void fillSlots(QVariantMap& p, const QString& prefix, const QList<int>& repns)
{
    for (int i = 0; i < 4; ++i)
        p.insert(prefix + QString::number(i + 1), i < repns.size() ? repns.at(i) : 0);
}

// "in (...)" over all the numbers of both lists (or of one), never empty.
QString inList(QVariantMap& p, const QList<int>& repns)
{
    QStringList names;
    for (int i = 0; i < repns.size(); ++i) {
        const QString n = QStringLiteral("q%1").arg(p.size());
        p.insert(n, repns.at(i));
        names << QLatin1Char(':') + n;
    }
    if (names.isEmpty()) {
        const QString n = QStringLiteral("q%1").arg(p.size());
        p.insert(n, 0);
        names << QLatin1Char(':') + n;
    }
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// " and <alias>.polis = :share" with its value when only one insurer's cases count; empty else.
QString shareCondition(QVariantMap& p, const QString& alias, const QString& policyCode)
{
    if (policyCode.isEmpty())
        return QString();
    p.insert(QStringLiteral("share"), policyCode);
    return QStringLiteral(" and ") + alias + QStringLiteral(".polis = :share");
}

struct ItogSums {
    Currency itog, onech, mek, ncz, nczSf;
};

// The population's totals: the cost without the modernisation parts, the one-channel part,
// the first-level sanctions (once per case, on its first stage of the report's payment kind;
// only the cases of the role's own insurer unless the role is the fund) and the НСЗ cases.
// Stays of other payment kinds stay out of every total.
ItogSums itog(SqlSource& db, const QList<int>& repns, int oplat, int who, const QString& policyCode)
{
    QVariantMap p{{"oplat", oplat}, {"who", who}};
    const QString list = inList(p, repns);
    const QString share = shareCondition(p, QStringLiteral("s1"), policyCode);
    const QList<SqlRow> rows = db.select(
        QStringLiteral(
            "select cast(sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_zared_cost,0)-coalesce(m.mod_train_cost,0)) as varchar(30)) ocncost, "
            "cast(sum(coalesce(m.onech_cost,0)) as varchar(30)) onech_cost, "
            "cast(sum(iif((s.polis = cast(:who as varchar(4))) or (2=:who), coalesce(s.sum_mek,0), 0)) as varchar(30)) sum_mek, "
            "cast(sum(iif(coalesce(s1.dopfond,0)=1, m.ocncost, 0)) as varchar(30)) sum_ncz, "
            "cast(sum(iif(coalesce(s1.dopfond,0)=1, coalesce(m.cost_sf,0), 0)) as varchar(30)) sum_nczsf "
            "from mtl m join reports r on r.repn=m.repn join stacion s1 on s1.id_ill=m.id_ill "
            "left join stacion s on s.id_ill=m.id_ill and m.nom_mtl=(select min(m1.nom_mtl) from mtl m1 "
            "where m1.id_ill=m.id_ill and m1.oplat=r.oplat) and s.sum_mek is not null "
            "where m.repn in ")
            + list + QStringLiteral(" and r.oplat=:oplat and m.oplat=r.oplat") + share,
        p);
    ItogSums s;
    if (rows.isEmpty())
        return s;
    const SqlRow& r = rows.first();
    s.itog = CurrencyOf(r.value(QStringLiteral("OCNCOST")));
    s.onech = CurrencyOf(r.value(QStringLiteral("ONECH_COST")));
    s.mek = CurrencyOf(r.value(QStringLiteral("SUM_MEK")));
    s.ncz = CurrencyOf(r.value(QStringLiteral("SUM_NCZ")));
    s.nczSf = CurrencyOf(r.value(QStringLiteral("SUM_NCZSF")));
    return s;
}

QString amountCell(Currency c, int width)
{
    return ActWriter::cell(FixedMoney(c), width) + QLatin1Char('|');
}

} // namespace

const QString kNothingTakenInLine = QStringLiteral("Отчет не принят: в базу не принят ни один случай.");

int ComputedBedDays(SqlSource& db, const QList<int>& repns, const QString& policyCode)
{
    QVariantMap p;
    const QString list = inList(p, repns);
    const QString share = shareCondition(p, QStringLiteral("s"), policyCode);
    const QList<SqlRow> rows = db.select(
        QStringLiteral("select sum(m.kdoms) as kd from mtl m join stacion s on s.id_ill=m.id_ill where m.repn in ") + list
            + share,
        p);
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("KD")).toInt();
}

QString SummaryMoney(Currency value)
{
    return FixedMoney(value) + QStringLiteral(" р.");
}

QString MonthNameNominative(int month)
{
    return tolvek::MonthName(month);
}

void WriteSummarySection(ActWriter& act, SqlSource& db, SqlSource* actsDb, const SummaryInput& in)
{
    const bool intake = in.intake;
    const ItogSums local = itog(db, in.repns[0], in.oplat, in.whoDetail, in.policyCode);
    const ItogSums inog =
        in.repns[1].isEmpty() ? ItogSums{} : itog(db, in.repns[1], in.oplat, in.whoDetail, in.policyCode);
    const std::array<ItogSums, 2> sums{local, inog};
    const auto money = [](Currency c) { return SummaryMoney(c); };
    const QString nczLine = QStringLiteral("          В т.ч. за счёт НСЗ: ");

    act.line();
    act.line(QStringLiteral("Общая сумма по отчету: "));
    for (int pop : {0, 1}) {
        const ItogSums& s = sums[size_t(pop)];
        const bool ncz = s.nczSf.raw > 0 || s.ncz.raw > 0;
        if (pop == 1)
            act.line();
        act.line(pop == 0 ? QStringLiteral("По местным: ") : QStringLiteral("По иногородним: "));
        const Currency claimed = in.invoiceSum[size_t(pop)] + in.oneChannelSum[size_t(pop)];
        if (intake) {
            act.line(QStringLiteral("         Сумма по счету: ") + money(claimed));
            if (ncz)
                act.line(nczLine + money(s.nczSf));
        }
        // A forming run claims nothing yet: what the sanctions take off is taken off the sum it
        // computed.
        if (!(in.whoDetail == 1 && !intake))
            act.line(QStringLiteral("         Сумма с учётом МЭК: ") + money((intake ? claimed : s.itog) - s.mek));
        act.line(QStringLiteral("      Сумма по расчетам: ") + money(s.itog));
        if (ncz)
            act.line(nczLine + money(s.ncz));
    }

    std::array<Currency, 2> baseCalc{local.itog - local.onech + inog.onech, inog.itog - inog.onech};
    act.line();
    act.line(QStringLiteral("В том чисте по базовому тарифу: "));
    for (int pop : {0, 1}) {
        const ItogSums& s = sums[size_t(pop)];
        const bool ncz = s.nczSf.raw > 0 || s.ncz.raw > 0;
        if (pop == 1)
            act.line();
        act.line(pop == 0 ? QStringLiteral("По местным: ") : QStringLiteral("По иногородним: "));
        if (intake) {
            act.line(QStringLiteral("         Сумма по счету: ") + money(in.invoiceSum[size_t(pop)]));
            if (ncz)
                act.line(nczLine + money(s.nczSf));
        }
        act.line(QStringLiteral("      Сумма по расчетам: ") + money(baseCalc[size_t(pop)]));
        if (ncz)
            act.line(nczLine + money(s.ncz));
        // The intensive-care totals are not kept apart by the pricing: they read 0.
        act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + money(Currency{}));
        if (intake) {
            Currency diff = baseCalc[size_t(pop)] - in.invoiceSum[size_t(pop)];
            if (diff.raw < 0)
                diff.raw = -diff.raw;
            act.line(QStringLiteral("       Разница в суммах: ") + money(diff));
            act.line(in.uploadMode ? QStringLiteral("    Койко-дней по счету: не определено")
                                   : QStringLiteral("    Койко-дней по счету: ") + QString::number(in.kdLpu[size_t(pop)]));
        }
        act.line(QStringLiteral(" Койко-дней по расчетам: ") + QString::number(in.kdOms[size_t(pop)]));
        act.line(QStringLiteral("  В т.ч. по инт.терапии: 0"));
        if (intake && !in.uploadMode)
            act.line(QStringLiteral("   Разница в койко-днях: ")
                     + QString::number(in.kdLpu[size_t(pop)] - in.kdOms[size_t(pop)]));
    }

    act.line();
    act.line(QStringLiteral("В том числе по дополнительному тарифу: "));
    act.line(QStringLiteral("Всего: "));
    const QString bill = QStringLiteral("        -    сумма по счету: ");
    const QString calc = QStringLiteral("        -    сумма по расчетам: ");
    const QString diffText = QStringLiteral("        -    разница в суммах: ");
    if (intake)
        act.line(bill + money(in.oneChannelSum[0] + in.oneChannelSum[1]));
    act.line(calc + money(local.onech));
    act.line();
    act.line(QStringLiteral("В том числе по местным: "));
    if (intake)
        act.line(bill + money(in.oneChannelSum[0]));
    act.line(calc + money(local.onech - inog.onech));
    if (intake)
        act.line(diffText + money(in.oneChannelSum[0] - local.onech + inog.onech));
    act.line(QStringLiteral("В том числе по иногородним: "));
    if (intake)
        act.line(bill + money(in.oneChannelSum[1]));
    act.line(calc + money(inog.onech));
    if (intake)
        act.line(diffText + money(in.oneChannelSum[1] - inog.onech));
    act.line();
    if (!intake)
        return;

    // Nothing taken in: no sum or bed day of the hospital's was compared with anything, and
    // there are no insurers' costs or plan figures of the report to show.
    if (in.nothingTakenIn) {
        act.line(kNothingTakenInLine);
        act.line();
        act.line(ActWriter::kSignature);
        return;
    }

    // Verdicts. The sums agree when each half's claim is what was computed for it and its
    // difference line, with the errors counted, is nil.
    const bool sumsAgree = SumsAgree({{in.lpuSum[0], in.omsSum[0], in.difference[0]},
                                      {in.lpuSum[1], in.omsSum[1], in.difference[1]}});
    act.line(sumsAgree ? QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись.")
                       : QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС не сошлись."));

    if (in.uploadMode && in.actsEnabled && actsDb && in.whoDetail == 2 && !in.repns[0].isEmpty()) {
        const QList<SqlRow> rep = db.select(QStringLiteral("select date_end from reports where repn=:repn"),
                                            {{"repn", in.repns[0].first()}});
        if (!rep.isEmpty()) {
            const QDate drep = rep.first().value(QStringLiteral("DATE_END")).toDate();
            bool mismatch = false;
            for (int repn : in.repns[0]) {
                if (mismatch || repn == 0)
                    continue;
                // The report's own sanctions: its in-patient kinds of care, dated its last day.
                const SankScope scope = OwnRows(SankReport::endDay(repn, drep), QStringLiteral("s."));
                for (const SqlRow& r : actsDb->select(QStringLiteral("select distinct s.S_IST from sank s where ") + scope.where,
                                                      scope.params))
                    mismatch = mismatch || r.value(QStringLiteral("S_IST")).toInt() != 1;
            }
            if (mismatch)
                act.line(QStringLiteral("Несовпадение санкций МЭК в СМО и в ТФОМС. ПРИЁМ ОТЧЁТА НЕВОЗМОЖЕН."));
        }
    }

    if (!in.uploadMode) {
        const bool kdAgree = in.kdLpu[0] == in.kdOms[0] && in.kdLpu[1] == in.kdOms[1];
        act.line(kdAgree ? QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС сошлось.")
                         : QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное ТФ ОМС не сошлось."));
        act.line();
    }

    // Table by insurer.
    {
        QVariantMap p{{"oplat", in.oplat}};
        const QString list = inList(p, in.repns[0] + in.repns[1]);
        const QList<SqlRow> rows = db.select(
            QStringLiteral("select s.polis, "
                           "cast(sum(m.ocncost-coalesce(m.mod_ffoms_cost,0)-coalesce(m.mod_zared_cost,0)-coalesce(m.mod_train_cost,0)) as varchar(30)) ocncost, "
                           "cast(sum(coalesce(m.cost_trp,0)) as varchar(30)) base_trp, "
                           "cast(sum(coalesce(m.onech_cost,0)) as varchar(30)) ok_fin "
                           "from stacion s join mtl m on m.id_ill=s.id_ill where s.repn in ")
                + list + QStringLiteral(" and m.oplat=:oplat group by s.polis order by s.polis"),
            p);
        const QString rule = ActWriter::rule(79);
        act.line(rule);
        act.line(QStringLiteral("|    Наименование СМО    | За счет терр. |               В том числе          |"));
        act.line(QStringLiteral("|                        |  программы    |   Базовый тариф   |   Доп. тариф   |"));
        act.line(rule);
        Currency otherCost, otherBase, otherFin;
        for (const SqlRow& r : rows) {
            const QString polis = r.value(QStringLiteral("POLIS")).toString().trimmed();
            const Currency cost = CurrencyOf(r.value(QStringLiteral("OCNCOST")));
            const Currency base = CurrencyOf(r.value(QStringLiteral("BASE_TRP")));
            const Currency fin = CurrencyOf(r.value(QStringLiteral("OK_FIN")));
            if (polis == QLatin1String("2778") || polis == QLatin1String("2779")) {
                const QString name = in.insurerNames.value(polis, polis);
                act.line(QStringLiteral("|     ") + name.leftJustified(19, QLatin1Char(' '), true) + QLatin1Char('|')
                         + amountCell(cost, 15) + amountCell(base, 19) + amountCell(fin, 16));
            } else {
                otherCost += cost;
                otherBase += base;
                otherFin += fin;
            }
        }
        if (otherCost.raw > 0)
            act.line(QStringLiteral("|     Иногородние        |") + amountCell(otherCost, 15) + amountCell(otherBase, 19)
                     + amountCell(otherFin, 16));
        act.line(rule);
    }

    // Plan table.
    {
        act.line();
        QVariantMap p;
        fillSlots(p, QStringLiteral("m"), in.repns[0]);
        fillSlots(p, QStringLiteral("i"), in.repns[1]);
        const QList<SqlRow> rows = db.select(
            QStringLiteral("select cast(KD_MZ as integer) KD_MZ, KD_PR, KD_PR_M, KD_PR_I, "
                           "cast(KD_PRC as varchar(30)) KD_PRC, cast(COST_MZ as varchar(30)) COST_MZ, "
                           "cast(COST_PR_M as varchar(30)) COST_PR_M, cast(COST_PR_I as varchar(30)) COST_PR_I, "
                           "cast(COST_PR_PRC as varchar(30)) COST_PR_PRC, cast(COST_KD_MZ as varchar(30)) COST_KD_MZ, "
                           "cast(COST_KD_PR as varchar(30)) COST_KD_PR, cast(COST_KD_PR_M as varchar(30)) COST_KD_PR_M, "
                           "cast(COST_KD_PR_I as varchar(30)) COST_KD_PR_I, cast(COST_KD_PRC as varchar(30)) COST_KD_PRC "
                           "from print_summary(:m1, :m2, :m3, :m4, :i1, :i2, :i3, :i4)"),
            p);
        const SqlRow r = rows.isEmpty() ? SqlRow{} : rows.first();
        const auto c = [&r](const char* f) { return CurrencyOf(r.value(QString::fromLatin1(f))); };
        const auto planCost = [](Currency presented, Currency computed) {
            Currency d = RoundHalfUp(presented) - computed;
            if (d.raw < 0)
                d.raw = -d.raw;
            return d < Currency::fromKopecks(2) ? computed : presented;
        };
        const Currency planLocal = planCost(c("COST_PR_M"), baseCalc[0]);
        const Currency planInog = planCost(c("COST_PR_I"), baseCalc[1]);

        act.line(QStringLiteral("Исполнение МЗ и сметы за ") + MonthNameNominative(in.periodEnd.month())
                 + QLatin1Char(' ') + QString::number(in.periodBeg.year())
                 + QStringLiteral(" (местное и иногороднее население)."));
        const QString rule = QStringLiteral("|------------------|-----------|-------------|---------------|---------------|-----------|");
        act.line(rule);
        act.line(QStringLiteral("|    Показатели    |     МЗ    | Предъявлено |в т.ч. местные |в т.ч. иногорд.|  %исп.МЗ  |"));
        act.line(QStringLiteral("|                  |           | (баз. тариф)|  (баз. тариф) |  (баз. тариф) |           |"));
        act.line(rule);
        const auto line = [&act](const QString& label, const QStringList& cells) {
            static const int widths[] = {11, 13, 15, 15, 11};
            QString text = label;
            for (int i = 0; i < 5; ++i)
                text += ActWriter::cell(cells.value(i), widths[i]) + QLatin1Char('|');
            act.line(text);
        };
        const auto count = [&r](const char* f) { return QString::number(r.value(QString::fromLatin1(f)).toLongLong()); };
        line(QStringLiteral("| Количество к/д   |"),
             {count("KD_MZ"), count("KD_PR"), count("KD_PR_M"), count("KD_PR_I"), FixedMoney(c("KD_PRC")) + QLatin1Char('%')});
        line(QStringLiteral("| Затраты (руб.)   |"),
             {FixedMoney(c("COST_MZ")), FixedMoney(planLocal + planInog), FixedMoney(planLocal), FixedMoney(planInog),
              FixedMoney(c("COST_PR_PRC")) + QLatin1Char('%')});
        line(QStringLiteral("| Стоимость 1 к/д  |"),
             {FixedMoney(c("COST_KD_MZ")), FixedMoney(c("COST_KD_PR")), FixedMoney(c("COST_KD_PR_M")),
              FixedMoney(c("COST_KD_PR_I")), FixedMoney(c("COST_KD_PRC")) + QLatin1Char('%')});
        act.line(rule);
    }
    act.line(ActWriter::kSignature);
}

} // namespace zared::intake
