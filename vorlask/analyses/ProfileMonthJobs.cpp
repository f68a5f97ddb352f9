/*
 * Builds three monthly tables by bed profile with one job class; what differs between the pages
 * sits in a layout table indexed by the kind. A run reads the counts and bed-days of the period in
 * a single query, splits them by hospital in memory and writes a block of rows per chosen hospital
 * with data. On the way it adds the same figures into accumulators keyed by group, profile and
 * grid column, from which the group blocks are written afterwards. Both sorts of block pass
 * through one finishing step for averages, totals, percentages and the workbook.
 */
#include "ProfileMonthJobs.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <map>
#include <vector>

namespace zared::vorlask {

// The keys given here must equal what name() builds from the layout's page number, since the two
// are written separately.
void registerProfileMonthJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("page-9"),
                 [] { return std::make_unique<ProfileMonthJob>(ProfileMonthKind::LengthOfStay); });
    registry.add(QStringLiteral("page-10"),
                 [] { return std::make_unique<ProfileMonthJob>(ProfileMonthKind::BedTurnover); });
    registry.add(QStringLiteral("page-11"),
                 [] { return std::make_unique<ProfileMonthJob>(ProfileMonthKind::BedOccupancy); });
}

namespace {

// What the three pages differ in.
struct Layout {
    int page;
    int cols;         // grid columns
    int firstRow;     // the first row below the header
    int firstMonth;   // the column of January
    int step;         // columns per period: 1, or 2 with the percentage beside the value
    int planCol;      // 1: the norm (ОМС3) or the planned working days (ОМС5); 0: none
    char avgKind;     // CalcAVGGridR's layout: 'Y' one column a month, 'K' two
    // From here on come the template's cell ranges, in the order a page uses them; the row ranges
    // are as wide as cols, and the header range is firstRow rows high.
    const char* header;
    const char* title;
    const char* row;
    const char* total;
    const char* spacer;

    // Period p (1..16) in its column.
    int periodCol(int p) const { return step == 1 ? firstMonth - 1 + p : 2 * p; }
    // Skips the quarter columns that stand before month m. April is period 4 + 3/3 = 5, because
    // period 4 holds the first quarter; that is column 6 on page 9 and column 10 on page 11.
    int monthCol(int m) const { return periodCol(m + (m - 1) / 3); }
    int quarterCol(int q) const { return periodCol(4 * q); } // q 1..4
};

// Indexed by the numeric value of ProfileMonthKind, so the rows must stay in the order of the
// enumerators. Periods fill columns 2..17 on page 9 and 1..16 on page 10; on page 11 the values
// take the even columns 2..32 and the percentages the odd ones 3..33.
const Layout kLayouts[] = {
    {9, 18, 3, 2, 1, 1, 'Y', "A2:R4", "A5:A5", "A6:R6", "A7:R7", "A8:A8"},
    {10, 17, 2, 1, 1, 0, 'Y', "A2:Q3", "A4:A4", "A5:Q5", "A6:Q6", "A7:A7"},
    {11, 34, 3, 2, 2, 1, 'K', "A2:AH4", "A5:A5", "A6:AH6", "A7:AH7", "A8:A8"},
};

const Layout& layoutOf(ProfileMonthKind kind)
{
    return kLayouts[int(kind)];
}

// SetCell takes the column first, then the row. The period names must land in the columns that
// periodCol() gives for periods 1..16, and the rows used must number firstRow, as the data begins
// right below them.
void writeHeader(TextGrid& g, ProfileMonthKind kind)
{
    const QStringList& periods = QuarterPeriodNames();
    g.SetCell(0, 0, QStringLiteral("Наименование"));
    switch (kind) {
    case ProfileMonthKind::LengthOfStay:
        g.SetCell(1, 0, QStringLiteral("Средняя длительность госпитализации"));
        g.SetCell(1, 1, QStringLiteral("Норматив"));
        g.SetCell(2, 1, QStringLiteral("Факт (по месяцам)"));
        for (int k = 0; k < 16; ++k)
            g.SetCell(2 + k, 2, periods[k]);
        break;
    case ProfileMonthKind::BedTurnover:
        g.SetCell(1, 0, QStringLiteral("Оборот койки"));
        for (int k = 0; k < 16; ++k)
            g.SetCell(1 + k, 1, periods[k]);
        break;
    case ProfileMonthKind::BedOccupancy:
        g.SetCell(1, 0, QStringLiteral("План"));
        g.SetCell(2, 0, QStringLiteral("Среднегодовая занятость койки"));
        g.SetCell(2, 1, QStringLiteral("Исполнение по месяцам"));
        for (int k = 0; k < 16; ++k) {
            g.SetCell(2 + 2 * k, 2, periods[k]);
            g.SetCell(3 + 2 * k, 2, QStringLiteral("%"));
        }
        break;
    }
}

// Accumulator columns of a group and profile (besides the month columns of the grid).
constexpr int kPlanSum = 1001;
// Both keys lie far above the widest grid's last column, 33, so they cannot collide with the month
// columns that share the same accumulator.
constexpr int kHospitalCount = 1000;
// The whole region's accumulator: every hospital once, departmental ones included.
constexpr int kRegion = 5;

// Zero becomes an empty cell, so a month without a value looks blank instead of showing 0.
QString centsCell(qint64 cents)
{
    return cents == 0 ? QString() : CentsText(cents);
}

} // namespace

QString ProfileMonthJob::name() const
{
    return QStringLiteral("page-%1").arg(layoutOf(kind_).page);
}

QString ProfileMonthJob::title() const
{
    return QString::fromUtf8(AnalysisPageOf(layoutOf(kind_).page).caption);
}

QStringList ProfileMonthJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void ProfileMonthJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    // The rural mark alone is no choice here: run() drops it too, which would leave no hospital to
    // report on.
    if (inputs.selLpu.isEmpty() && (inputs.groups - QSet<int>{GroupRural}).isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

void ProfileMonthJob::run(ReportRun& run)
{
    const Layout& L = layoutOf(kind_);
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int to = in.monthTo;
    QSet<int> groups = in.groups;
    groups.remove(GroupRural); // these pages have no rural box
    // The group blocks further down also average over these hospitals alone, as nothing else is
    // added to the totals.
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), groups);

    auto grid = std::make_shared<TextGrid>(L.cols, L.firstRow + 1);
    grid->FixedCols = L.planCol + 1;
    grid->FixedRows = L.firstRow;
    writeHeader(*grid, kind_);
    run.output().grids[QStringLiteral("page")] = grid;
    TextGrid& g = *grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, L.page);
        PasteGridToExcel(*wb.book, g, QString::fromLatin1(L.header), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    // Copies one grid row into the workbook through a template range, and does nothing without an
    // export. Grid rows and columns count from 0 and the paste arguments from 1, hence the added
    // ones.
    const auto paste = [&](const char* range, int gridRow, int lastCol) {
        if (in.exportExcel)
            PasteGridToExcel(*wb.book, g, QString::fromLatin1(range), wb.ExcelCol, wb.ExcelRow, 1, gridRow + 1,
                             lastCol + 1, gridRow + 1, wb.ExcelCol, wb.ExcelRow, 'R');
    };

    // Finishes a block whose profile rows are first..last: the quarter-to-date averages, the
    // total row, the percentages; then its rows into the workbook. Returns the row after it.
    const auto finish = [&](int titleRow, int first, int last) {
        // A quarter's average is written only once its last month is inside the period: with to =
        // 7 quarters 1 and 2 are filled, 3 and 4 stay empty.
        for (int q = 4; q >= 1; --q)
            if (to >= 3 * q)
                CalcAVGGridR(g, L.firstMonth, first, L.quarterCol(q), last, 'R', L.avgKind);
        const int total = last + 1;
        g.SetCell(0, total, QStringLiteral("Итого"));
        // Months plus finished quarters, which is the number of the last period in use: to = 7
        // gives 7 + 2 = 9, the very period monthCol(7) falls in.
        const int periods = to + to / 3;
        const int lastTotalCol = L.step == 2 ? 2 * periods + 2 : L.periodCol(periods);
        CalcAVGGridR(g, 1, first, lastTotalCol, total, 'C', 'M');
        // Has to follow the averages and the total row, because the range runs down to the total
        // and takes its plan and values as input.
        if (L.step == 2)
            for (int k = 1; k <= periods; ++k)
                CalcColR(g, L.planCol, L.periodCol(k), L.periodCol(k) + 1, first, total, '%', 'R');
        paste(L.title, titleRow, 0);
        for (int r = first; r <= last; ++r)
            paste(L.row, r, L.cols - 1);
        paste(L.total, total, L.cols - 1);
        if (in.exportExcel)
            PasteGridToExcel(*wb.book, g, QString::fromLatin1(L.spacer), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0,
                             'R');
        // Skips the total row and one blank row, so the next block's title does not touch this
        // one.
        return total + 2;
    };

    // Every hospital's stages at once, counted per profile and month before the profile's name
    // and plan are joined to the counts. (One statement per hospital joining both to every
    // stage took most of the time.) A profile with several plan rows counts its stages once
    // per row, as a join to each stage did.
    db::Query q(run.report(), QStringLiteral(
        "select x.LPU, x.PR_OMS, p.NAME, x.DATE_BEG, pi.YEARWORKBED, pi.LONGTIMEILL, pi.YEARMIDBED,"
        " cast(sum(x.CNT) as INTGER) CNT, sum(x.KD) KD"
        " from (select r.LPU, m.PR_OMS, r.DATE_BEG, count(*) CNT, sum(m.KD) KD"
        "   from REPORTS r join MTL m on m.REPN = r.REPN"
        "   where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :db and r.DATE_END <= :de"
        "   and r.TIP_STAC = :ts and %inog and m.OPLAT = :opl and r.OPLAT = :opl"
        "   group by r.LPU, m.PR_OMS, r.DATE_BEG) x"
        " left join PROFIL p on p.TIP_PROF = x.PR_OMS"
        " left join PLANINDEX pi on pi.LPU = x.LPU and pi.PROFILE = x.PR_OMS and pi.TS = :ts and pi.OPLAT = :opl"
        "   and coalesce(pi.NSZ, 0) = 0"
        " group by x.LPU, x.PR_OMS, p.NAME, x.DATE_BEG, pi.YEARWORKBED, pi.LONGTIMEILL, pi.YEARMIDBED"
        " order by x.LPU, x.PR_OMS, x.DATE_BEG"));
    // The macro and the parameters must be in place before the query is opened below. The same
    // payment kind is applied to the stage, its report and the plan row.
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    q.setParam(QStringLiteral("ts"), in.tipStac);
    q.setParam(QStringLiteral("opl"), run.context().payKind);
    q.setParam(QStringLiteral("db"), QDateTime(run.dateBeg(), QTime()));
    q.setParam(QStringLiteral("de"), QDateTime(run.dateEnd(), QTime()));
    struct Row {
        int code;
        QString name;
        QDate month;
        double longTimeIll;
        qint64 yearWorkBed, yearMidBed, cnt, kd;
    };
    // Each vector keeps the query's order, profile and then month; the loop over the hospitals
    // relies on it to notice where a new profile starts.
    std::map<int, std::vector<Row>> byHospital;
    for (q.open(); !q.eof(); q.next()) {
        const auto f = [&](const char* n) { return q.fieldByName(QString::fromLatin1(n)); };
        byHospital[f("LPU").asInt()].push_back({f("PR_OMS").asInt(), f("NAME").asString().trimmed(),
                                                f("DATE_BEG").asDate(), f("LONGTIMEILL").asDouble(),
                                                f("YEARWORKBED").asInt64(), f("YEARMIDBED").asInt64(),
                                                f("CNT").asInt64(), f("KD").asInt64()});
    }
    q.close();

    GroupTotals totals;                        // (group, profile, column): cents or counts
    std::map<std::pair<int, int>, QString> names; // (group, profile)
    int row = L.firstRow;
    int done = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(h.id));
        const auto found = byHospital.find(h.id);
        if (found == byHospital.end()) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не найден ни один отчет").arg(h.id));
            continue;
        }
        const int own = TotalsGroup(h, year);
        // A hospital whose own group is already the region is entered once; with both entries it
        // would count twice in the region's sums and in its hospital count.
        const QList<int> into = own == kRegion ? QList<int>{kRegion} : QList<int>{own, kRegion};
        const int titleRow = row;
        g.SetCell(0, titleRow, h.name);
        int profile = -1;
        for (const Row& stage : found->second) {
            const int code = stage.code;
            QString name = stage.name;
            if (name.isEmpty())
                name = QString::number(code);
            // First row of a profile: opens a new grid row, counts the hospital once for that
            // profile and takes the plan from this row. Later months of the profile reuse the grid
            // row.
            if (profile < 0 || code != profile) {
                profile = code;
                ++row;
                for (int grp : into)
                    totals.add(grp, code, kHospitalCount, 1);
                if (L.planCol) {
                    // The plan is kept in hundredths like the other values. The norm of stay may
                    // have a fraction and is rounded; the working days are whole, so 330 becomes
                    // 33000.
                    const qint64 plan = kind_ == ProfileMonthKind::LengthOfStay
                        ? RoundToCents(ReadReal(QString::number(stage.longTimeIll, 'f', 6)))
                        : stage.yearWorkBed * 100;
                    // A missing plan leaves the cell blank and adds nothing, yet the hospital has
                    // been counted above and still takes part in the divisor of the group's mean.
                    if (plan != 0) {
                        g.SetCell(L.planCol, row, CentsText(plan));
                        for (int grp : into)
                            totals.add(grp, code, kPlanSum, plan);
                    }
                }
            }
            g.SetCell(0, row, name);
            for (int grp : into)
                names[{grp, code}] = name;
            // Page 9 divides bed-days by stages, page 10 stages by average beds, page 11 bed-days
            // by average beds.
            const qint64 num = kind_ == ProfileMonthKind::BedTurnover ? stage.cnt : stage.kd;
            const qint64 den = kind_ == ProfileMonthKind::LengthOfStay ? stage.cnt : stage.yearMidBed;
            // Avoids a division by zero when there are no planned beds; the profile's row and name
            // remain, with this month blank.
            if (num == 0 || den == 0)
                continue;
            // Hundredths, with ties going to the even digit: 125 bed-days over 8 stages is 12500 /
            // 8 = 1562.5, stored as 1562, that is 15.62. The wide type keeps the multiplication by
            // 100 from overflowing.
            const qint64 value = qint64(DivRoundHalfEven(__int128(num) * 100, den));
            const int col = L.monthCol(stage.month.month());
            g.SetCell(col, row, centsCell(value));
            for (int grp : into)
                totals.add(grp, code, col, value);
        }
        row = finish(titleRow, titleRow + 1, row);
    }
    run.progress(done);

    const char* const labels[] = {"", "ЦРБ", "г.Велигор", "г. Тальмерск", "Областные", "Вся область"};
    // Indexed by accumulator number, with entry 0 as a filler. The region's accumulator 5 is shown
    // when the GroupAll box is checked, while 1 to 4 match their boxes directly.
    const int boxes[] = {0, 1, 2, 3, 4, GroupAll};
    const QString state = StateOfBaseTitle(run.now());
    for (int grp = 1; grp <= 5; ++grp) {
        if (!groups.contains(boxes[grp]))
            continue;
        const int titleRow = row;
        g.SetCell(0, titleRow, QString::fromUtf8(labels[grp]) + QStringLiteral(", ") + MonthName(in.monthFrom)
                                   + QStringLiteral(" - ") + MonthName(to) + QStringLiteral(", ")
                                   + QString::number(year) + QStringLiteral(", ") + state);
        // The map is ordered by group and then profile code, so a block lists its profiles by
        // code.
        for (const auto& [key, name] : names) {
            if (key.first != grp)
                continue;
            const int code = key.second;
            const qint64 count = totals.value(grp, code, kHospitalCount);
            ++row;
            g.SetCell(0, row, name);
            // Divides by the hospitals that have the profile, not by those with a value in that
            // month: 10.00, 12.00 and a blank give 2200 / 3, shown as 7.33.
            const auto mean = [&](int col) {
                return count == 0 ? QString() : centsCell(qint64(DivRoundHalfEven(totals.value(grp, code, col), count)));
            };
            if (L.planCol)
                g.SetCell(L.planCol, row, mean(kPlanSum));
            // Only month columns are filled here; finish() derives the quarter columns and
            // percentages from these means, as it does for a hospital.
            for (int m = 1; m <= 12; ++m)
                g.SetCell(L.monthCol(m), row, mean(L.monthCol(m)));
        }
        row = finish(titleRow, titleRow + 1, row);
    }
    // row stands two past the last total, so row - 1 cuts off the trailing blank row. The lower
    // bound keeps one row under the header when no block was written.
    g.SetRowCount(std::max(row - 1, L.firstRow + 1));

    if (in.exportExcel)
        FinishPageWorkbook(run, L.page, wb);
}

} // namespace zared::vorlask
