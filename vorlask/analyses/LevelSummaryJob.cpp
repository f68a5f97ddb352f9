/*
 * Lays out bed-days and presented cost by level over 16 periods: the 12 months and the running
 * sums after each quarter. For each chosen hospital a stored procedure is run per accepted report,
 * and its rows are added to the month cells of the hospital and of its group. The region is summed
 * after that loop, and the checked groups are written last by the lambda that also writes the
 * hospitals. That lambda derives the running sums just before output, so the totals need only the
 * month cells.
 */
#include "LevelSummaryJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <array>

namespace zared::vorlask {

namespace {

constexpr int kFirstCol = 3;   // January, level Р, bed-days
constexpr int kCostShift = 48; // the cost columns follow the bed-day columns
constexpr int kCells = 96;     // 16 periods x 3 levels x (bed-days, cost)
constexpr int kHeaderRows = 3;

// Period p (0..15) and level l (0 Р, 1 Г, 2 К): its bed-day cell; the cost is kCostShift on.
constexpr int cellOf(int p, int l)
{
    // April at level Г has p = 4 and l = 1: its bed-days are in cell 13 and its cost in cell 61,
    // which are grid columns 16 and 64.
    return 3 * p + l;
}
// A cumulative period follows each quarter and moves the later months on by one: January to March
// get 0 to 2, April gets 4 and December 14. Periods 3, 7, 11 and 15 are left for the running sums.
constexpr int periodOfMonth(int m)
{
    return m - 1 + (m - 1) / 3;
}

// A block's figures: rows total, main, accompanying; bed-days as integers, costs in kopecks.
using Figures = std::array<std::array<qint64, kCells>, 3>;

// Overwrites the cumulative cells from the month cells, so a repeated call gives the same result.
// The quarters must go in rising order, because each one starts from the cumulative cell before
// it.
void cumulate(Figures& f)
{
    for (auto& row : f)
        for (int l = 0; l < 3; ++l)
            for (int shift : {0, kCostShift})
                for (int q = 0; q < 4; ++q) {
                    // 3 months := Jan..Mar; 6 months := 3 months + Apr..Jun; ...
                    const int total = 4 * q + 3;
                    qint64 sum = 0;
                    // For q = 1 total is 7 and p runs from 3 to 6: the 3-month sum, then April,
                    // May and June.
                    for (int p = q == 0 ? 0 : total - 4; p < total; ++p)
                        sum += row[size_t(shift + cellOf(p, l))];
                    row[size_t(shift + cellOf(total, l))] = sum;
                }
}

void writeHeader(TextGrid& g)
{
    const QStringList& periods = QuarterPeriodNames();
    g.SetCell(0, 0, QStringLiteral("№ п/п"));
    g.SetCell(1, 0, QStringLiteral("Наименование ЛПУ"));
    g.SetCell(kFirstCol, 0, QStringLiteral("факт. количество койко-дней"));
    g.SetCell(kFirstCol + kCostShift, 0, QStringLiteral("предъявлено по счетам (руб.)"));
    // The last column written is 3 + 48 + 45 + 2 = 98, the 99th of the grid and column CU of the
    // workbook.
    for (int k = 0; k < 16; ++k)
        for (int base : {kFirstCol, kFirstCol + kCostShift}) {
            g.SetCell(base + 3 * k, 1, periods[k]);
            g.SetCell(base + 3 * k, 2, QStringLiteral("РУ"));
            g.SetCell(base + 3 * k + 1, 2, QStringLiteral("ГУ"));
            g.SetCell(base + 3 * k + 2, 2, QStringLiteral("КУ"));
        }
}

} // namespace

QStringList LevelSummaryJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void LevelSummaryJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    if (inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

void LevelSummaryJob::CalcTS4(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);

    auto grid = std::make_shared<TextGrid>(99, 4);
    grid->FixedCols = 3;
    grid->FixedRows = kHeaderRows;
    writeHeader(*grid);
    run.output().grids[QStringLiteral("page")] = grid;
    TextGrid& g = *grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, 4);
        PasteGridToExcel(*wb.book, g, QStringLiteral("A2:CU4"), wb.ExcelCol, wb.ExcelRow, 1, 1, 99, 3, wb.ExcelCol,
                         wb.ExcelRow, 'R');
    }
    // Writes a block: number, title, labels, the figures with their cumulative periods; then
    // the workbook. Every block ends with the output back in column 1 below it.
    const auto writeBlock = [&](int top, int number, const QString& title, Figures* f) {
        // Three rows of figures and an empty one; the maximum keeps a call from cutting off rows
        // the grid already has.
        g.SetRowCount(std::max(g.RowCount(), top + 4));
        g.SetCell(0, top, QString::number(number));
        g.SetCell(1, top, title);
        g.SetCell(2, top, QStringLiteral("ВСЕГО"));
        g.SetCell(2, top + 1, QStringLiteral("ОСН"));
        g.SetCell(2, top + 2, QStringLiteral("СОПУТ"));
        // With a null pointer the block keeps its number, title and row labels, and its figure
        // cells are not written.
        if (f) {
            cumulate(*f);
            for (int r = 0; r < 3; ++r)
                for (int i = 0; i < kCells; ++i) {
                    const qint64 v = (*f)[size_t(r)][size_t(i)];
                    // Cells below 48 are bed-days and are written as plain integers, those from 48
                    // on are kopecks and go through CentsText; a zero of either kind leaves the
                    // cell empty.
                    g.SetCell(kFirstCol + i, top + r, v == 0 ? QString() : i < kCostShift ? QString::number(v) : CentsText(v));
                }
        }
        if (!in.exportExcel)
            return;
        xlsx::Workbook& book = *wb.book;
        PasteGridToExcel(book, g, QStringLiteral("A5:C7"), wb.ExcelCol, wb.ExcelRow, 1, top + 1, 3, top + 3,
                         wb.ExcelCol, wb.ExcelRow, 'C');
        // The paste counts from 1, so grid columns 3 to 98 are its columns 4 to 99.
        PasteGridToExcel(book, g, QStringLiteral("D5:CU7"), wb.ExcelCol, wb.ExcelRow, kFirstCol + 1, top + 1, 99,
                         top + 3, wb.ExcelCol, wb.ExcelRow, 'R');
        wb.ExcelCol = 1;
        PasteGridToExcel(book, g, QStringLiteral("A8:A8"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    };

    db::Query reps(run.report(), QStringLiteral(
        "select r.REPN, r.DATE_BEG from REPORTS r where r.LPU = :lpu and r.SEE1 = 1 and r.SEE2 = 1 and %inog"
        " and r.TIP_STAC = :ts and %period and r.OPLAT = :oplat order by r.DATE_BEG, r.REPN"));
    reps.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    reps.setMacro(QStringLiteral("period"), PeriodFragment(QStringLiteral("r.DATE_BEG"), run.dateBeg(), run.dateEnd()));
    reps.setParam(QStringLiteral("ts"), in.tipStac);
    reps.setParam(QStringLiteral("oplat"), run.context().payKind);
    db::Query level(run.report(), QStringLiteral(
        "select RUROV, sum(RKD) SUMKD, cast(sum(ROCNCOST) as varchar(32)) SUMOSN, cast(sum(RDOPCOST) as varchar(32)) SUMDOP,"
        " cast(sum(ROCNCOST) + sum(RDOPCOST) as varchar(32)) SUMCOST"
        " from SP_GETCOPBYLEVEL(:repn, :deflev, :pdate, :op1, :op2) group by RUROV order by RUROV"));
    // The end of the period is passed for each report alike, so it is set once; repn and deflev
    // change inside the loop.
    level.setParam(QStringLiteral("pdate"), run.dateEnd());
    level.setParam(QStringLiteral("op1"), 1); // the page takes no payment-kind list: ОМС
    level.setParam(QStringLiteral("op2"), 1);
    db::Query urov(run.report(), QStringLiteral("select UROV from LPU where ID = :lpu"));

    GroupTotals totals; // (group, row, cell): month cells only
    int row = kHeaderRows;
    int number = 1;
    int done = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        reps.close();
        reps.setParam(QStringLiteral("lpu"), h.id);
        reps.open();
        // A hospital without reports takes neither a row nor a number.
        if (reps.eof()) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не найден ни один отчет").arg(h.id));
            continue;
        }
        urov.close();
        urov.setParam(QStringLiteral("lpu"), h.id);
        urov.open();
        // The level letters Р, Г, К have the codes 51, 52, 53: the characters "3", "4", "5".
        const int code = LevelCode(urov.eof() ? QString() : urov.fieldByName(QStringLiteral("UROV")).asString().trimmed());
        // Code 52 becomes the text "4"; a code outside the three, or a hospital not found in LPU,
        // gives an empty text and stops the calculation below.
        const QString defLev = code >= 51 && code <= 53 ? QString(QChar(code)) : QString();
        const QString title = h.name + QStringLiteral(", ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
            + MonthName(in.monthTo) + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ")
            + ResidenceText(in.residence);
        if (defLev.isEmpty()) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не установлен уровень ЛПУ, расчет не будет выполнен").arg(h.id));
            // The block still takes a number and its four rows, but nothing of this hospital
            // enters the totals.
            writeBlock(row, number++, title, nullptr);
            row += 4;
            continue;
        }
        const int group = TotalsGroup(h, year);
        Figures f{};
        // Starts from the first report, on which the check for an empty result above has left the
        // query.
        for (; !reps.eof(); reps.next()) {
            const int p = periodOfMonth(reps.fieldByName(QStringLiteral("DATE_BEG")).asDate().month());
            level.close();
            level.setParam(QStringLiteral("repn"), reps.fieldByName(QStringLiteral("REPN")).asInt());
            level.setParam(QStringLiteral("deflev"), defLev);
            level.open();
            for (; !level.eof(); level.next()) {
                const QString rurov = level.fieldByName(QStringLiteral("RUROV")).asString().trimmed();
                // With tipStac 1 the level comes from the procedure's row; otherwise the whole
                // report is booked to the hospital's own level. The text "3" gives 0 and "5" gives
                // 2, while a text that is no number gives -3 and is reported and skipped.
                const int l = (in.tipStac == 1 ? rurov : defLev).toInt() - 3;
                if (l < 0 || l > 2) {
                    run.memo(QStringLiteral("! обнаружен неизвестный уровень в коде МЭС (%1)").arg(rurov));
                    continue;
                }
                const int c = cellOf(p, l);
                // In the order total, main, accompanying. The first two take the same bed-days, so
                // those two rows agree in the bed-day columns and differ only in cost.
                const qint64 amounts[3][2] = {
                    {level.fieldByName(QStringLiteral("SUMKD")).asInt64(), level.fieldByName(QStringLiteral("SUMCOST")).asKopecks()},
                    {level.fieldByName(QStringLiteral("SUMKD")).asInt64(), level.fieldByName(QStringLiteral("SUMOSN")).asKopecks()},
                    {0, level.fieldByName(QStringLiteral("SUMDOP")).asKopecks()}, // no bed-days of their own
                };
                // Reports that begin in the same month fall on the same cell, so the amounts are
                // added up, for the hospital and for its group.
                for (int r = 0; r < 3; ++r) {
                    f[size_t(r)][size_t(c)] += amounts[r][0];
                    f[size_t(r)][size_t(c + kCostShift)] += amounts[r][1];
                    totals.add(group, r, c, amounts[r][0]);
                    totals.add(group, r, c + kCostShift, amounts[r][1]);
                }
            }
        }
        writeBlock(row, number++, title, &f);
        row += 4;
    }
    run.progress(done);

    // The whole region: the departmental hospitals taken part plus groups 1 to 4.
    for (int grp = 1; grp <= 4; ++grp)
        for (int r = 0; r < 3; ++r)
            for (int m = 1; m <= 12; ++m)
                for (int l = 0; l < 3; ++l)
                    for (int shift : {0, kCostShift}) {
                        // This pass must run once and after the hospital loop: a second one would
                        // add groups 1 to 4 to the region again.
                        const int c = shift + cellOf(periodOfMonth(m), l);
                        totals.add(5, r, c, totals.value(grp, r, c));
                    }

    const bool rural = in.groups.contains(GroupRural);
    const struct {
        int group;
        bool shown;
        QString prefix;
    } blocks[] = {
        {1, in.groups.contains(1) || rural, rural ? QStringLiteral("ЦРБ Село, ") : QStringLiteral("ЦРБ, ")},
        {2, in.groups.contains(2), QStringLiteral("г. Велигор, ")},
        {3, in.groups.contains(3), QStringLiteral("г. Тальмерск, ")},
        {4, in.groups.contains(4), QStringLiteral("Областные, ")},
        {5, in.groups.contains(GroupAll), QStringLiteral("Вся область, ")},
    };
    for (const auto& b : blocks) {
        if (!b.shown)
            continue;
        ++row; // each group block after one more empty row
        Figures f{};
        for (int r = 0; r < 3; ++r)
            for (int m = 1; m <= 12; ++m)
                for (int l = 0; l < 3; ++l)
                    for (int shift : {0, kCostShift}) {
                        // Only the month cells are copied; the cumulative ones start at 0 and are
                        // filled by writeBlock.
                        const int c = shift + cellOf(periodOfMonth(m), l);
                        f[size_t(r)][size_t(c)] = totals.value(b.group, r, c);
                    }
        writeBlock(row, number++,
                   b.prefix + MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + u' '
                       + QString::number(year) + QStringLiteral(", ") + ResidenceText(in.residence),
                   &f);
        row += 4;
    }
    // Here row stands behind the empty row that closes the last block, so that row is cut off; the
    // lower bound keeps one row under the header when no block was written.
    g.SetRowCount(std::max(row - 1, kHeaderRows + 1));

    if (in.exportExcel)
        FinishPageWorkbook(run, 4, wb);
}

} // namespace zared::vorlask
