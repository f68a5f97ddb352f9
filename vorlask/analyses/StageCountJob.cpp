/*
 * Counts treatment cases per hospital by how many stages they have, one, two, three or four and
 * more, and gives each count with its share of the hospital's cases. The query does the counting;
 * run() gathers its rows into four counters per hospital, settles the row order and fills a grid
 * that ends in a total row. When an export is wanted, the workbook is filled from that finished
 * grid and not from the counters, so both show the same figures.
 */
#include "StageCountJob.h"

#include "AnalysisGrid.h"
#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace zared::vorlask {

QStringList StageCountJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts-set"), QStringLiteral("oplat"),
            QStringLiteral("excel")};
}

void StageCountJob::validate(const ReportInputs& inputs) const
{
    // Tested before the common checks, so an unchosen month is reported with this message first.
    if (inputs.monthFrom < 1 || inputs.monthFrom > 12 || inputs.monthTo < 1 || inputs.monthTo > 12)
        throw ReportInputError(QStringLiteral("Не выбран период: выберите оба месяца"));
    IReportJob::validate(inputs);
    if (inputs.tipStacs.isEmpty())
        throw ReportInputError(QStringLiteral("Не выбран ни один тип стационара"));
    if (inputs.payKinds.isEmpty())
        throw ReportInputError(QStringLiteral("Не выбран вид оплаты"));
    // PayTitle() tells apart just these two kinds, so another value must not get past this point.
    for (int kind : inputs.payKinds)
        if (kind != 1 && kind != 2)
            throw ReportInputError(QStringLiteral("Вид оплаты анализа: ОМС, Бюджет или ОМС+Бюджет"));
}

// Works in hundredths of a per cent with integers, rounding halves up, and drops trailing zeros. 1
// of 8 gives (20000 + 8) / 16 = 1250, shown as 12.5; 1 of 3 gives 33.33. A remainder below ten
// keeps its leading zero, so 5 becomes .05. Without cases there is no share and the text is empty.
QString StageShareText(qint64 count, qint64 total)
{
    if (total <= 0)
        return QString();
    const qint64 hundredths = (count * 20000 + total) / (2 * total); // round(count * 10000 / total)
    QString text = QString::number(hundredths / 100);
    const qint64 frac = hundredths % 100;
    if (frac != 0)
        text += QLatin1Char('.') + (frac % 10 == 0 ? QString::number(frac / 10) : QString::asprintf("%02lld", frac));
    return text;
}

// The nine heads match the nine grid columns: the name, then a count and a share for each of the
// four stage numbers.
const QStringList& StageCountHeads()
{
    static const QStringList heads = {QStringLiteral("Наименование"), QStringLiteral("1 МТЛ, абс."), QStringLiteral("1 МТЛ, %"),
                            QStringLiteral("2 МТЛ, абс."),  QStringLiteral("2 МТЛ, %"),  QStringLiteral("3 МТЛ, абс."),
                            QStringLiteral("3 МТЛ, %"),     QStringLiteral("4 МТЛ, абс."), QStringLiteral("4 МТЛ, %")};
    return heads;
}

namespace {

QString PayTitle(const QList<int>& kinds)
{
    if (kinds.contains(1) && kinds.contains(2))
        return QStringLiteral(": вид оплаты - ОМС+Бюджет");
    return kinds.contains(2) ? QStringLiteral(": вид оплаты - Бюджет") : QStringLiteral(": вид оплаты - ОМС");
}

} // namespace

void StageCountJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    // Before 2006 the stages carry no payment kind of their own: only the report's is taken.
    const bool stagePayFilter = year > 2005;

    // Per hospital, the cases by their number of stages of the chosen payment kinds (four and
    // more counted together); a case without such a stage is no case of the table.
    db::Query q(run.report(), QStringLiteral(
        "select c.LPU, iif(c.N > 4, 4, c.N) STAGES, cast(count(*) as integer) CNT from ("
        " select r.LPU, m.REPN, m.ID_ILL, count(m.ID) N from MTL m join REPORTS r on r.REPN = m.REPN"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :p_db and r.DATE_BEG <= :p_de"
        " and %ts and %pay and r.OPLAT = :vid_op"
        " group by r.LPU, m.REPN, m.ID_ILL) c"
        " group by 1, 2 order by 1, 2"));
    // Both bounds test the report's start date, so a report counts by when it begins, whatever its
    // end date.
    q.setParam(QStringLiteral("p_db"), QDateTime(run.dateBeg(), QTime()));
    q.setParam(QStringLiteral("p_de"), QDateTime(run.dateEnd(), QTime()));
    q.setParam(QStringLiteral("vid_op"), run.context().payKind);
    q.setMacro(QStringLiteral("ts"), TipStacSetFragment(in.tipStacs, QStringLiteral("r.TIP_STAC")));
    // A case's stages are counted after this filter, so one with two stages of kind 1 and one of
    // kind 2 falls under 2 when just kind 1 is chosen.
    if (stagePayFilter) {
        QList<PayChoice> choices;
        for (int kind : in.payKinds)
            choices << PayChoice{kind};
        q.setMacro(QStringLiteral("pay"), PayKindsFragment(choices, QStringLiteral("m.OPLAT"), QString()));
    } else {
        q.setMacro(QStringLiteral("pay"), db::SqlFragment::neutral());
    }

    run.checkCancel();
    std::map<int, std::array<qint64, 4>> cases; // per hospital: cases with 1, 2, 3, 4+ stages
    for (q.open(); !q.eof(); q.next()) {
        // The query caps the number at 4, so the index stays within 0..3. A hospital's array
        // starts out zeroed when first touched, which leaves 0 for stage numbers the query
        // returned no row for.
        const int stages = q.fieldByName(QStringLiteral("STAGES")).asInt();
        if (stages >= 1)
            cases[q.fieldByName(QStringLiteral("LPU")).asInt()][size_t(stages - 1)] =
                q.fieldByName(QStringLiteral("CNT")).asInt64();
    }
    // The rows in the order of the work table: the hospitals with cases of four and more
    // stages first, then those first met with three, two and one.
    std::vector<int> order;
    // A hospital is placed in the first pass that finds it, and the search keeps later passes from
    // adding it again. Within a pass the map yields ascending ids.
    for (int k = 3; k >= 0; --k)
        for (const auto& [lpu, n] : cases)
            if (n[size_t(k)] > 0 && std::find(order.begin(), order.end(), lpu) == order.end())
                order.push_back(lpu);
    // Leaves before the grid is created, so an empty period produces a message and neither table
    // nor workbook.
    if (order.empty()) {
        run.message(QStringLiteral("За выбранный период не найдено ни одного МТЛ принятых отчетов"));
        return;
    }

    QMap<int, QString> names;
    for (const Hospital& h : LoadHospitals(run.report(), HospitalList::All))
        names.insert(h.id, h.name);

    // Two rows beyond the hospitals: the heading and the total.
    auto grid = std::make_shared<TextGrid>(9, int(order.size()) + 2);
    grid->FixedRows = 1;
    run.output().grids[QStringLiteral("sg1")] = grid;
    for (int c = 0; c < StageCountHeads().size(); ++c)
        grid->SetCell(c, 0, StageCountHeads()[c]);

    std::array<qint64, 4> sums{};
    // Counts are written even when zero, while shares are taken from the row's own sum.
    const auto writeRow = [&](int row, const QString& name, const std::array<qint64, 4>& n) {
        const qint64 total = n[0] + n[1] + n[2] + n[3];
        grid->SetCell(0, row, name);
        for (int k = 0; k < 4; ++k) {
            grid->SetCell(1 + 2 * k, row, QString::number(n[size_t(k)]));
            grid->SetCell(2 + 2 * k, row, StageShareText(n[size_t(k)], total));
        }
    };
    int row = 1;
    for (int lpu : order) {
        const std::array<qint64, 4>& n = cases[lpu];
        for (int k = 0; k < 4; ++k)
            sums[size_t(k)] += n[size_t(k)];
        const QString name = names.value(lpu);
        // A hospital missing from the list, or without a name there, still gets its row, labelled
        // by its id.
        writeRow(row++, name.isEmpty() ? QStringLiteral("ЛПУ %1").arg(lpu) : name, n);
    }
    // The total's shares are computed from the summed counts, so large hospitals weigh more than
    // in a mean of the percentages.
    writeRow(row, QStringLiteral("Итого:"), sums);
    run.memo(QStringLiteral("Анализ количества МТЛ: %1 ЛПУ").arg(order.size()));
    if (!in.exportExcel)
        return;

    run.checkCancel();
    WriteStageCountBook(run, *grid);
}

// Expects the grid as run() leaves it, with the heading in row 0 and the total last, and returns
// what the save yields.
QString WriteStageCountBook(ReportRun& run, const TextGrid& grid)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t28.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    // Extends the title already in the template, so that text must stay in this cell.
    s.setText(1, 2, s.text(1, 2) + PayTitle(in.payKinds));
    s.setText(2, 2, QStringLiteral("За период с ") + MonthName(in.monthFrom) + QStringLiteral(" по ")
                        + MonthName(in.monthTo) + QStringLiteral("  ") + QString::number(year) + QStringLiteral(" года"));
    // Grid row r goes to sheet row 5 + r: three hospitals make five grid rows, so the data takes
    // rows 6 to 9 and last is 9.
    const int last = 5 + grid.RowCount() - 1;
    for (int r = 1; r < grid.RowCount(); ++r) {
        const int xr = 5 + r;
        s.setNumber(xr, 1, r);
        s.setText(xr, 2, grid.Cells(0, r));
        // Grid column c lands in sheet column c + 2, after the number and the name. The texts are
        // turned back into numbers, which works because StageShareText() writes a decimal point;
        // an empty share leaves its cell untouched.
        for (int c = 1; c < 9; ++c) {
            const QString v = grid.Cells(c, r);
            if (!v.isEmpty())
                s.setNumber(xr, c + 2, v.toDouble());
        }
    }
    // The frame begins two rows above the first data row and spans the ten columns written,
    // including the total row.
    xlsx::Range table = s.range(4, 1, last, 10);
    for (int edge : {xlsx::xl::EdgeLeft, xlsx::xl::EdgeTop, xlsx::xl::EdgeBottom, xlsx::xl::EdgeRight,
                     xlsx::xl::InsideVertical, xlsx::xl::InsideHorizontal})
        table.setBorder(edge, xlsx::xl::Continuous);
    return run.save(*book, QStringLiteral("t28.xlt"));
}

} // namespace zared::vorlask
