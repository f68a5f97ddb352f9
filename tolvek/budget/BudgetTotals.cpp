/*
 * Writes the closing section of a budget report's act: the sums and bed days, the verdict on them,
 * and, for a report still acceptable, tables that set the month against a twelfth of the year's
 * plan. It works on what earlier phases left in the run, so the cost phase and the reconciliation
 * must come first. It can clear ReportAcceptable but never sets it. Table figures travel as
 * integers, costs in hundredths of a thousand roubles, and become text only when a row is built.
 */
#include "BudgetTotals.h"

#include "AcceptBudgetReport.h"

#include "tolvek/core/Currency.h"
#include "tolvek/intake/CostReconciliation.h"
#include "tolvek/intake/SummarySection.h"

namespace zared::budget {

using intake::ActWriter;
using tolvek::Currency;
using tolvek::DivRoundHalfEven;

namespace {

// Hundredths written with two decimals.
QString hundredths(std::int64_t v)
{
    // The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
    const std::int64_t a = v < 0 ? -v : v;
    return (v < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.')
        + QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
}

// a / b as a percentage in hundredths; a divisor of 0 is never divided by.
std::int64_t percent(std::int64_t a, std::int64_t b)
{
    // 45 of 60 is 450000 / 60 = 7500, shown as 75.00. The zero test matters even after the checks
    // in PlanTableLines: a day's cost can round to 0 though its cost and bed days are not 0.
    return b == 0 ? 0 : DivRoundHalfEven(a * 10000, b);
}

QString monthName(int month)
{
    static const char* names[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                  "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
    // A null date has month 0, which gives an empty text instead of a read outside the table.
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

// The label brings its own left bar and 18 characters; with the cells, bars and percent signs a
// row is 80 wide, like the rules around it. A change of width must be made in the heading too.
QString firstRow(const char* label, const QString& a, const QString& b, const QString& c, std::int64_t p1, std::int64_t p2)
{
    return QString::fromUtf8(label) + QLatin1Char('|') + ActWriter::cell(a, 11) + QLatin1Char('|') + ActWriter::cell(b, 11)
        + QLatin1Char('|') + ActWriter::cell(c, 11) + QLatin1Char('|') + ActWriter::cell(hundredths(p1), 10)
        + QStringLiteral("%|") + ActWriter::cell(hundredths(p2), 10) + QStringLiteral("%|");
}

// Only the total of each group is filled; the columns of the two insurers and of out-of-town
// patients stay blank. The width is 19 + 10 + 10 + 27 + 10 + 27 + 1 = 104, as the rules have it.
QString insurerRow(const char* label, const QString& mz, const QString& presented, std::int64_t p)
{
    const QString empty3 = QStringLiteral("|        |        |        ");
    return QString::fromUtf8(label) + QLatin1Char('|') + ActWriter::cell(mz, 9) + QLatin1Char('|')
        + ActWriter::cell(presented, 9) + empty3 + QLatin1Char('|') + ActWriter::cell(hundredths(p), 8) + QLatin1Char('%')
        + empty3 + QLatin1Char('|');
}

Currency money(const intake::SqlRow& r, const char* name)
{
    // Read as a floating number, then held in ten-thousandths, so that the divisions that follow
    // are integer ones.
    return Currency::fromDouble(r.value(QLatin1String(name)).toDouble());
}

} // namespace

QStringList PlanTableLines(const PlanFigures& f, const QString& monthYear, bool byInsurer, const QString& insurer1,
                           const QString& insurer2)
{
    QStringList out;
    out << QStringLiteral("Исполнение МЗ и сметы за ") + monthYear + QStringLiteral(" (местное и иногороднее население).");
    // Each zero adds its own message, so the act names all of them at once, and one is enough to
    // withhold both tables. The figures arrive already rounded: a yearly 5 bed days, 5 / 12 = 0.42
    // a month, counts as 0.
    const std::pair<std::int64_t, const char*> needed[] = {
        {f.mzBeds, "Количество к\\д по МЗ равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (по профилям)\" )."},
        {f.estimateBeds, "Количество к\\д по Смете равно 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {f.registerBeds, "Количество к\\д по реестру равно 0."},
        {f.mzCost, "Затраты (т.руб.) по МЗ равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {f.estimateCost, "Затраты (т.руб.) по Смете равны 0 ( Смотреть в \"ЛПУ->Справочники->Плановые показатели (общие)\" )."},
        {f.presentedCost, "Затраты (т.руб.) по реестру равны 0."},
    };
    bool missing = false;
    for (const auto& [value, message] : needed)
        if (value == 0) {
            out << QString::fromUtf8(message);
            missing = true;
        }
    // Tables that cannot be filled give way to the messages that say why, frames and all.
    if (missing) {
        out << QStringLiteral("В связи с этим формирование таблицы невозможно.");
        return out;
    }
    out << ActWriter::rule(80)
        << QStringLiteral("|    Показатели    |     МЗ    | Смета(ОМС)|Предъявлено|  %исп.МЗ  | %исп.сметы|")
        << ActWriter::rule(80);
    // Roubles of one bed day: thousand roubles in hundredths x 10 per bed day.
    const std::int64_t mzDay = DivRoundHalfEven(f.mzCost * 10, f.mzBeds);
    // 1234.50 thousand roubles is held as 123450; times 10 it is 1234500 roubles, and over 1500
    // bed days 823 a day.
    const std::int64_t estimateDay = DivRoundHalfEven(f.estimateCost * 10, f.estimateBeds);
    const std::int64_t presentedDay = DivRoundHalfEven(f.presentedCost * 10, f.registerBeds);
    // The last row takes its percentages from day costs already rounded to whole roubles, so they
    // can differ slightly from the ratio of the exact costs.
    out << firstRow("|Количество к/д    ", QString::number(f.mzBeds), QString::number(f.estimateBeds),
                    QString::number(f.registerBeds), percent(f.registerBeds, f.mzBeds),
                    percent(f.registerBeds, f.estimateBeds))
        << firstRow("|Затраты (тыс.руб.)", hundredths(f.mzCost), hundredths(f.estimateCost), hundredths(f.presentedCost),
                    percent(f.presentedCost, f.mzCost), percent(f.presentedCost, f.estimateCost))
        << firstRow("|Стоимость 1 к/д   ", QString::number(mzDay), QString::number(estimateDay),
                    QString::number(presentedDay), percent(presentedDay, mzDay), percent(presentedDay, estimateDay))
        << ActWriter::rule(80);
    if (!byInsurer)
        return out;
    // Cut or padded to exactly 8 characters, or a long insurer name would push the frame apart.
    const auto caption = [](const QString& c) { return c.left(8).rightJustified(8); };
    const QString group = QStringLiteral("  всего  |") + caption(insurer1) + QLatin1Char('|') + caption(insurer2)
        + QStringLiteral("| Иногор.|");
    out << QStringLiteral("Исполнение МЗ за ") + monthYear
               + QStringLiteral(" в разрезе страховых компаний, (местное и иногороднее население).")
        << ActWriter::rule(104)
        << QStringLiteral("|                  |         |            Предъявлено             |         %исполнения МЗ             |")
        << QStringLiteral("|    Показатели    |   МЗ    |") + ActWriter::rule(74)
        << QStringLiteral("|                  |         |") + group + group << ActWriter::rule(104);
    out << insurerRow("|Количество к/д    ", QString::number(f.mzBeds), QString::number(f.registerBeds),
                      percent(f.registerBeds, f.mzBeds))
        << insurerRow("|Затраты (тыс.руб.)", hundredths(f.mzCost), hundredths(f.presentedCost), percent(f.presentedCost, f.mzCost))
        << insurerRow("|Стоимость 1 к/д   ", QString::number(mzDay), QString::number(presentedDay), percent(presentedDay, mzDay))
        << ActWriter::rule(104);
    return out;
}

void WriteBudgetTotals(BudgetRun& run)
{
    const bool intake = run.Selection.Rgps == 0;
    run.SumByCalc = intake::RoundHalfUp(run.ReportCostSum);
    const Currency intensive = intake::RoundHalfUp(run.IntensiveCostSum);
    // A computed sum of 0 forbids acceptance in both modes.
    if (run.SumByCalc.raw == 0)
        run.ReportAcceptable = false;
    ActWriter& act = run.Act;
    act.line();
    if (intake)
        act.line(QStringLiteral("         Сумма по счету: ") + intake::FixedMoney(run.SumByInvoice));
    act.line(QStringLiteral("      Сумма по расчетам: ") + intake::FixedMoney(run.SumByCalc));
    act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + intake::FixedMoney(intensive));
    // The plain difference, without the blocked cases that BudgetDifference takes off: with 1000
    // invoiced, 900 computed and 100 blocked it shows 100 while BudgetDifference is 0.
    if (intake)
        act.line(QStringLiteral("       Разница в суммах: ")
                 + intake::FixedMoney(intake::RoundHalfUp(run.SumByInvoice - run.SumByCalc)));
    if (intake)
        act.line(QStringLiteral("    Койко-дней по счету: ") + QString::number(run.BedDaysByInvoice));
    act.line(QStringLiteral(" Койко-дней по расчетам: ") + QString::number(run.BedDaysByCalc));
    act.line(QStringLiteral("  В т.ч. по инт.терапии: ") + QString::number(run.IntensiveBedDays));
    if (intake)
        act.line(QStringLiteral("   Разница в койко-днях: ") + QString::number(run.BedDaysByInvoice - run.BedDaysByCalc));
    act.line();
    // Outside taking-in mode there is no invoice to judge by, so neither verdict nor plan tables
    // follow.
    if (!intake)
        return;
    // Nothing taken in: the report is not accepted, whatever the sums say.
    if (run.NothingTakenIn) {
        // Leaves before the comparisons, where equal zero bed days would be reported as agreeing.
        run.ReportAcceptable = false;
        act.line(intake::kNothingTakenInLine);
        return;
    }
    // Judged as every act judges its sums: the invoice equal to the computation to the kopeck,
    // and no difference line that says otherwise.
    if (intake::SumsAgree({{run.SumByInvoice, run.SumByCalc, run.BudgetDifference}})) {
        act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ сошлись."));
    } else {
        run.ReportAcceptable = false;
        act.line(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные МИАЦ не сошлись."));
    }
    // Judged apart from the sums: the act can report one agreement and one disagreement, and
    // either disagreement refuses the report.
    if (run.BedDaysByInvoice == run.BedDaysByCalc) {
        act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ сошлось."));
    } else {
        run.ReportAcceptable = false;
        act.line(QStringLiteral("Количество койко-дней предоставленное ЛПУ и посчитанное МИАЦ не сошлось."));
    }
    act.line();
    // Refusals from earlier phases count here too, so the plan tables appear only when no phase
    // has objected.
    if (!run.ReportAcceptable)
        return;

    // The plan of the year, months 1 to 12: the tables compare a twelfth of it with the month.
    const QVariantMap key{{"lpu", run.State.CurLpuId}, {"ts", run.Selection.TipStac}};
    const intake::SqlRow beds =
        run.ReportSql()
            .select(QStringLiteral("select sum(coalesce(m.KY_M, 0) + coalesce(m.GY_M, 0) + coalesce(m.RY_M, 0)) as BEDS "
                                   "from PLANINDEX p join PLAN2MONTH m on m.PLAN_IDX = p.ID "
                                   "where p.LPU = :lpu and p.TS = :ts and p.OPLAT = 1 and m.N_MONTH between 1 and 12"),
                    key)
            .value(0);
    // The row with the lowest ID is taken when there are several. With none, value(0) gives an
    // empty row whose figures read as 0, and PlanTableLines writes its messages instead of tables.
    const intake::SqlRow smeta =
        run.ReportSql()
            .select(QStringLiteral("select first 1 coalesce(STFIN1, 0) + coalesce(STFIN2, 0) + coalesce(STFIN3, 0) + "
                                   "coalesce(STFIN4, 0) + coalesce(STFIN5, 0) as STFIN, coalesce(PIMEDHELP, 0) as PIMEDHELP, "
                                   "coalesce(PIMONEYOUT, 0) as PIMONEYOUT from PISTAC where LPU = :lpu and TS = :ts "
                                   "order by ID"),
                    key)
            .value(0);
    PlanFigures f;
    // The scale and the twelfth are divided out together, so there is one rounding: 14400 bed days
    // a year are 144000000 / 120000 = 1200 a month.
    f.mzBeds = DivRoundHalfEven(intake::CurrencyOf(beds.value(QStringLiteral("BEDS"))).raw, 12 * Currency::Scale);
    f.estimateBeds = DivRoundHalfEven(smeta.value(QStringLiteral("PIMEDHELP")).toLongLong(), 12);
    // Equal to the invoiced bed days at this point, as a difference would have cleared
    // ReportAcceptable.
    f.registerBeds = run.BedDaysByCalc;
    // The 100 turns ten-thousandths into hundredths, the 12 a year into a month: 14814.00 thousand
    // roubles is 148140000 / 1200 = 123450, shown as 1234.50.
    f.mzCost = DivRoundHalfEven(money(smeta, "STFIN").raw, 12 * 100);
    f.estimateCost = DivRoundHalfEven(money(smeta, "PIMONEYOUT").raw, 12 * 100);
    // The presented amount in hundreds of roubles, then as thousands with one decimal.
    f.presentedCost = DivRoundHalfEven(run.SumByInvoice.raw, 100 * Currency::Scale) * 10;
    // The heading names the month in which the period begins; the table by insurers is added for
    // periods from May 2006 on.
    const QDate beg = run.State.PeriodBeg;
    act.lines(PlanTableLines(f, monthName(beg.month()) + QLatin1Char(' ') + QString::number(beg.year()),
                             beg >= QDate(2006, 5, 1), run.Selection.InsurerCaption1, run.Selection.InsurerCaption2));
}

} // namespace zared::budget
