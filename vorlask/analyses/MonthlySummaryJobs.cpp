#include "MonthlySummaryJobs.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CareIndicatorsJob.h"
#include "CommonU.h"
#include "InvoiceStructureJob.h"
#include "LevelSummaryJob.h"
#include "PlanByLevelJob.h"
#include "ProfileMonthJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <array>

namespace zared::vorlask {

void registerMonthlySummaryJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("page-3"), [] { return std::make_unique<SummaryByMonthJob>(); });
    registry.add(QStringLiteral("page-4"), [] { return std::make_unique<LevelSummaryJob>(); });
    registry.add(QStringLiteral("page-7"), [] { return std::make_unique<PlanByLevelJob>(); });
    registerProfileMonthJobs(registry);
    registry.add(QStringLiteral("page-13"), [] { return std::make_unique<InvoiceStructureJob>(); });
    registry.add(QStringLiteral("page-14"), [] { return std::make_unique<CareIndicatorsJob>(); });
}

const QStringList& QuarterPeriodNames()
{
    static const QStringList names = {"январь", "февраль", "март",     "3 мес.", "апрель",  "май",
                                      "июнь",   "6 мес.",  "июль",     "август", "сентябрь", "9 мес.",
                                      "октябрь", "ноябрь", "декабрь", "год"};
    return names;
}

QString ResidenceText(Residence residence)
{
    switch (residence) {
    case Residence::Local: return QStringLiteral("местные");
    case Residence::Other: return QStringLiteral("иногородние");
    case Residence::LocalAndOther:
    case Residence::None: break; // refused before a run
    }
    return QStringLiteral("мест + иног");
}

QString TipStacText(int tipStac)
{
    switch (tipStac) {
    case 1: return QStringLiteral("стационар круглосуточный");
    case 2: return QStringLiteral("дневной при поликлинике");
    case 3: return QStringLiteral("стационар на дому");
    case 4: return QStringLiteral("стационар при стационаре");
    default: return QString();
    }
}

namespace {

constexpr int kFirstCol = 2;  // January
constexpr int kLastCol = 17;  // the year
constexpr int kQuarterCols[] = {5, 9, 13, 17};

// Kinds of indicators of ЭКОН 3, 4, 5.
enum Kind { CostOfBedDay = 0, FinancePlan = 1, VolumePlan = 2 };

const char* const kLabels[3][3] = {
    {"койко-дней ф.", "предъявлено, руб ф.", "ср. стоимость 1 к-д, руб"},
    {"фин. план, тыс. руб.", "факт, тыс. руб.", "% исп."},
    {"койко-дней п.", "койко-дней ф.", "% исп."},
};
const char* const kGroupLabels[3] = {"фин. план", "факт", "% исп."};

// Cumulative columns of one row: 3 months = Jan..Mar, 6 months = 3 months + Apr..Jun, and so on.
void cumulate(TextGrid& grid, int row, bool money)
{
    int first = kFirstCol;
    for (int total : kQuarterCols) {
        if (money)
            CalcGridR(grid, first, row, total, row, 'R');
        else
            CalcGrid(grid, first, row, total, row, 'R');
        first = total;
    }
}

QString intText(qint64 v)
{
    return v == 0 ? QString() : QString::number(v);
}

QString centsText(qint64 cents)
{
    return cents == 0 ? QString() : CentsText(cents);
}

// The grid's header row: as the window shows it.
void writeHeader(TextGrid& grid)
{
    grid.SetCell(0, 0, QStringLiteral("№ п/п"));
    grid.SetCell(1, 0, QStringLiteral("Наименование ЛПУ"));
    for (int k = 0; k < 16; ++k)
        grid.SetCell(kFirstCol + k, 0, QuarterPeriodNames()[k]);
}

} // namespace

QStringList SummaryByMonthJob::inputKeys() const
{
    return {QStringLiteral("from"),     QStringLiteral("to"),   QStringLiteral("ts"),    QStringLiteral("residence"),
            QStringLiteral("lpus"),     QStringLiteral("groups"), QStringLiteral("excel"), QStringLiteral("variant")};
}

void SummaryByMonthJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.variant < 0 || inputs.variant > 2)
        throw ReportInputError(QStringLiteral("Выберите вид расчитываемых показателей"));
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    if (inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

void SummaryByMonthJob::CalcTS3(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int kind = in.variant;
    const bool bedDaysFirst = kind != FinancePlan;  // the first row holds bed-days (else money)
    const bool bedDaysSecond = kind == VolumePlan;  // the second row holds bed-days
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);

    auto grid = std::make_shared<TextGrid>(18, 2);
    grid->FixedCols = 2;
    grid->FixedRows = 1;
    writeHeader(*grid);
    run.output().grids[QStringLiteral("page")] = grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, 3);
        PasteGridToExcel(*wb.book, *grid, QStringLiteral("A2:R2"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    // A block in the workbook: its title row, its labels and its three indicator rows.
    const auto exportBlock = [&](int row) {
        if (!in.exportExcel)
            return;
        xlsx::Workbook& book = *wb.book;
        PasteGridToExcel(book, *grid, QStringLiteral("A3:B3"), wb.ExcelCol, wb.ExcelRow, 1, row + 1, 2, row + 1,
                         wb.ExcelCol, wb.ExcelRow, 'R');
        PasteGridToExcel(book, *grid, QStringLiteral("A4:B6"), wb.ExcelCol, wb.ExcelRow, 1, row + 2, 2, row + 4,
                         wb.ExcelCol, wb.ExcelRow, 'C');
        PasteGridToExcel(book, *grid, QStringLiteral("C4:R6"), wb.ExcelCol, wb.ExcelRow, kFirstCol + 1, row + 2,
                         kLastCol + 1, row + 4, wb.ExcelCol, wb.ExcelRow, 'R');
        wb.ExcelCol = 1;
        PasteGridToExcel(book, *grid, QStringLiteral("A7:A7"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    };
    // The third row: cost of one bed-day, or the fact in per cent of the plan.
    const auto thirdRow = [&](int row) {
        CalcColR(*grid, row + 1, row + 2, row + 3, kFirstCol, kLastCol, kind == CostOfBedDay ? '/' : '%', 'C');
    };

    const QString period = MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + u' '
        + QString::number(year) + QStringLiteral(", ") + ResidenceText(in.residence);

    // Every hospital's reports with the sums of their ОМС stages, the stages read once (two
    // sums a report read its stages twice, a statement a hospital the reports once per
    // hospital). A report without such stages has no sums.
    db::Query reps(run.report(), QStringLiteral(
        "select r.LPU, r.REPN, r.DATE_BEG, sum(m.KDOMS) SUMKD,"
        " cast(sum(iif(m.REPN is null, null, coalesce(m.OCNCOST, 0) + coalesce(m.DOPCOST, 0))) as varchar(32)) SUMCOST"
        " from REPORTS r left join MTL m on m.REPN = r.REPN and m.OPLAT = :opl"
        " where r.SEE1 = 1 and r.SEE2 = 1 and %inog and r.TIP_STAC = :ts"
        " and %period and r.OPLAT = :oplat group by r.LPU, r.DATE_BEG, r.REPN order by r.LPU, r.DATE_BEG, r.REPN"));
    reps.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    reps.setMacro(QStringLiteral("period"), PeriodFragment(QStringLiteral("r.DATE_BEG"), run.dateBeg(), run.dateEnd()));
    reps.setParam(QStringLiteral("ts"), in.tipStac);
    reps.setParam(QStringLiteral("oplat"), run.context().payKind);
    reps.setParam(QStringLiteral("opl"), 1); // the stages of ОМС: the page takes no payment-kind list
    const auto reportsOf = RowsByHospital(reps);
    db::Query planKd(run.report(), QStringLiteral(
        "select sum(coalesce(RY, 0) + coalesce(GY, 0) + coalesce(KY, 0)) SUMKD from PLANINDEX"
        " where LPU = :lpu and TS = :ts and OPLAT = :opl"));
    db::Query planFin(run.report(), QStringLiteral(
        "select sum(coalesce(STFIN1, 0) + coalesce(STFIN2, 0) + coalesce(STFIN3, 0) + coalesce(STFIN4, 0)"
        " + coalesce(STFIN5, 0)) SUMFIN from PISTAC where LPU = :lpu and TS = :ts"));

    // Group accumulators: per group (1..5, 6 without a group) the first and the second indicator
    // row by month: bed-days as integers, money in hundredths of the unit shown.
    GroupTotals totals;
    int row = 1;
    int number = 1;
    int done = 0;
    int listed = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        const auto found = reportsOf.find(h.id);
        if (found == reportsOf.end()) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не найден ни один отчет").arg(h.id));
            continue;
        }
        const int group = TotalsGroup(h, year);
        grid->SetCell(0, row, QString::number(number));
        grid->SetCell(1, row, h.name + QStringLiteral(", ") + period);
        for (int i = 0; i < 3; ++i)
            grid->SetCell(1, row + 1 + i, QString::fromUtf8(kLabels[kind][i]));

        if (kind == VolumePlan) {
            planKd.close();
            planKd.setParam(QStringLiteral("lpu"), h.id);
            planKd.setParam(QStringLiteral("ts"), in.tipStac);
            planKd.setParam(QStringLiteral("opl"), 1);
            planKd.open();
            const qint64 p = planKd.eof() ? 0 : planKd.fieldByName(QStringLiteral("SUMKD")).asInt64();
            if (p != 0) {
                for (int m = 1; m <= 12; ++m) {
                    grid->SetCell(MonthColumn(m), row + 1, intText(p / 12));
                    totals.add(group, 0, MonthColumn(m), p / 12);
                }
                const qint64 cum[] = {p / 4, p / 2, 3 * p / 4, p};
                for (int k = 0; k < 4; ++k)
                    grid->SetCell(kQuarterCols[k], row + 1, intText(cum[k]));
            }
        } else if (kind == FinancePlan) {
            planFin.close();
            planFin.setParam(QStringLiteral("lpu"), h.id);
            planFin.setParam(QStringLiteral("ts"), in.tipStac);
            planFin.open();
            if (!planFin.eof() && !planFin.fieldByName(QStringLiteral("SUMFIN")).isNull()) {
                // The plan is stored in thousands of roubles; the cells show it with two decimals.
                const __int128 f = ReadReal(
                    QString::number(planFin.fieldByName(QStringLiteral("SUMFIN")).asDouble(), 'f', 6));
                if (RoundToCents(f) != 0) {
                    const auto part = [&](int num, int den) {
                        return qint64(DivRoundHalfEven(f * num, __int128(den) * 10000000));
                    };
                    for (int m = 1; m <= 12; ++m) {
                        grid->SetCell(MonthColumn(m), row + 1, centsText(part(1, 12)));
                        totals.add(group, 0, MonthColumn(m), part(1, 12));
                    }
                    const qint64 cum[] = {part(1, 4), part(1, 2), part(3, 4), part(1, 1)};
                    for (int k = 0; k < 4; ++k)
                        grid->SetCell(kQuarterCols[k], row + 1, centsText(cum[k]));
                }
            }
        }

        // The facts of the reports, by the month their period starts in.
        std::array<qint64, 18> first{}, second{};
        for (const FieldRow& report : found->second) {
            const int col = MonthColumn(report.at(QStringLiteral("DATE_BEG")).asDate().month());
            const qint64 kd = report.at(QStringLiteral("SUMKD")).asInt64();
            const qint64 kopecks = report.at(QStringLiteral("SUMCOST")).asKopecks();
            if (kind == CostOfBedDay) {
                first[size_t(col)] += kd;
                second[size_t(col)] += kopecks;
                totals.add(group, 0, col, kd);
                totals.add(group, 1, col, kopecks);
            } else if (kind == FinancePlan) {
                const qint64 thousands = qint64(DivRoundHalfEven(kopecks, 1000)); // hundredths of thousands
                second[size_t(col)] += thousands;
                totals.add(group, 1, col, thousands);
            } else {
                second[size_t(col)] += kd;
                totals.add(group, 1, col, kd);
            }
        }
        for (int m = 1; m <= 12; ++m) {
            const size_t col = size_t(MonthColumn(m));
            if (kind == CostOfBedDay)
                grid->SetCell(int(col), row + 1, intText(first[col]));
            grid->SetCell(int(col), row + 2, bedDaysSecond ? intText(second[col]) : centsText(second[col]));
        }
        if (kind == CostOfBedDay)
            cumulate(*grid, row + 1, false);
        cumulate(*grid, row + 2, !bedDaysSecond);
        thirdRow(row);
        exportBlock(row);
        row += 5;
        ++number;
        ++listed;
    }
    run.progress(done);

    // The whole region: the departmental hospitals taken part plus groups 1 to 4.
    for (int g = 1; g <= 4; ++g)
        for (int i = 0; i < 2; ++i)
            for (int m = 1; m <= 12; ++m)
                totals.add(5, i, MonthColumn(m), totals.value(g, i, MonthColumn(m)));

    struct GroupBlock {
        int group;
        bool shown;
        QString prefix;
    };
    const bool rural = in.groups.contains(GroupRural);
    const GroupBlock blocks[] = {
        {1, in.groups.contains(1) || rural, rural ? QStringLiteral("ЦРБ Село, ") : QStringLiteral("ЦРБ, ")},
        {2, in.groups.contains(2), QStringLiteral("г. Велигор, ")},
        {3, in.groups.contains(3), QStringLiteral("г. Тальмерск, ")},
        {4, in.groups.contains(4), QStringLiteral("Областные, ")},
        {5, in.groups.contains(GroupAll), QStringLiteral("Вся область, ")},
    };
    bool firstGroup = true;
    for (const GroupBlock& b : blocks) {
        if (!b.shown)
            continue;
        if (firstGroup)
            ++row; // one empty row between the hospitals and the groups
        firstGroup = false;
        grid->SetCell(0, row, QString::number(number++));
        grid->SetCell(1, row, b.prefix + period);
        for (int i = 0; i < 3; ++i)
            grid->SetCell(1, row + 1 + i,
                          QString::fromUtf8(kind == FinancePlan ? kGroupLabels[i] : kLabels[kind][i]));
        for (int i = 0; i < 2; ++i) {
            const bool bedDays = i == 0 ? bedDaysFirst : bedDaysSecond;
            for (int m = 1; m <= 12; ++m) {
                const qint64 v = totals.value(b.group, i, MonthColumn(m));
                grid->SetCell(MonthColumn(m), row + 1 + i, bedDays ? intText(v) : centsText(v));
            }
            cumulate(*grid, row + 1 + i, !bedDays);
        }
        thirdRow(row);
        exportBlock(row);
        row += 5;
    }
    grid->SetRowCount(std::max(row, 2));

    run.memo(QStringLiteral("Свод по стационарной помощи: %1 ЛПУ с отчетами из %2").arg(listed).arg(hospitals.size()));
    if (in.exportExcel)
        FinishPageWorkbook(run, 3, wb);
}

} // namespace zared::vorlask
