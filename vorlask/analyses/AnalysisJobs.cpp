/*
 * Fills the job registry and computes the sample summary per hospital. Registration stores one
 * factory per key, either directly or through the register functions called here. The sample job
 * checks its inputs, runs one grouped query into a map keyed by hospital id, then walks the chosen
 * hospitals in list order, writing a grid row and adding to the group totals for each one found in
 * the map. The total rows follow, and the optional workbook is built from the finished grid, not
 * from the query.
 */
#include "AnalysisJobs.h"

#include "AdrsRegZ2.h"
#include "CMOU.h"
#include "Order146Job.h"
#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnSmert.h"
#include "FormAdresRegZ.h"
#include "RepeatHosp.h"
#include "DeceasedSearch.h"
#include "DispCheck.h"
#include "uOKS_ONMK.h"
#include "CommonU.h"
#include "EconomistReports.h"
#include "HospitalStructureJob.h"
#include "LengthOfStayJob.h"
#include "PlanExecutionJob.h"
#include "ProfileStructureJob.h"
#include "MonthlySummaryJobs.h"
#include "ExpIndicators.h"
#include "IndicatorJobs.h"
#include "HospitalReports.h"
#include "FrequencyAnalysis.h"
#include "StageCountJob.h"
#include "StatFormJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>

namespace zared::vorlask {

// Each lambda makes a new job at every call, so a registry entry holds no job state. One class can
// serve two keys through its constructor argument: PlanExecutionJob takes 1 or 17,
// ExpIndicatorsJob takes false for page-5 and true for page-6.
void registerAnalysisJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("sample-lpu"), [] { return std::make_unique<SampleLpuJob>(); });
    registry.add(QStringLiteral("page-2"), [] { return std::make_unique<LengthOfStayJob>(); });
    registry.add(QStringLiteral("page-8"), [] { return std::make_unique<ProfileStructureJob>(); });
    registry.add(QStringLiteral("page-15"), [] { return std::make_unique<HospitalStructureJob>(); });
    registry.add(QStringLiteral("page-1"), [] { return std::make_unique<PlanExecutionJob>(1); });
    registry.add(QStringLiteral("page-17"), [] { return std::make_unique<PlanExecutionJob>(17); });
    registerMonthlySummaryJobs(registry);
    registry.add(QStringLiteral("page-5"), [] { return std::make_unique<ExpIndicatorsJob>(false); });
    registry.add(QStringLiteral("page-6"), [] { return std::make_unique<ExpIndicatorsJob>(true); });
    registry.add(QStringLiteral("exp5"), [] { return std::make_unique<StageCountJob>(); });
    registerIndicatorJobs(registry);
    registerEconomistReports(registry);
    registerStatFormJobs(registry);
    registry.add(QStringLiteral("oms92"), [] { return std::make_unique<DistrictAnalysisJob>(); });
    registry.add(QStringLiteral("oms8"), [] { return std::make_unique<InsurerStatisticsJob>(); });
    registry.add(QStringLiteral("report-29"), [] { return std::make_unique<Order230Job>(); });
    registry.add(QStringLiteral("report-37"), [] { return std::make_unique<Order146FormJob>(); });
    registry.add(QStringLiteral("report-38"), [] { return std::make_unique<Order146SummaryJob>(); });
    registerHospitalReports(registry);
    registry.add(QStringLiteral("exp4"), [] { return std::make_unique<FrequencyJob>(); });
    registry.add(QStringLiteral("oms7"), [] { return std::make_unique<DeathsJob>(); });
    registry.add(QStringLiteral("oms9"), [] { return std::make_unique<AddressListJob>(); });
    registry.add(QStringLiteral("report-28"), [] { return std::make_unique<RepeatHospJob>(); });
    registry.add(QStringLiteral("report-54"), [] { return std::make_unique<DeceasedSearchJob>(); });
    registry.add(QStringLiteral("report-129"), [] { return std::make_unique<DispCheckJob>(); });
    registry.add(QStringLiteral("oks-onmk"), [] { return std::make_unique<OksOnmkJob>(); });
}

// ---- The sample -------------------------------------------------------------------------------

namespace {

// Indexed by group number, 1 to 7; the empty entry 0 only shifts the names so that no subtraction
// is needed. The total rows read it with the same number they look up in the chosen groups.
const char* const kGroupNames[] = {"", "ЦРБ", "г. Велигор", "г. Тальмерск", "Областные", "Ведомственные",
                                   "Вся область", "ЦРБ Село"};
// Indexed directly by tipStac, so the order is fixed and entry 0 is a filler. validate keeps the
// index within 1 to 4.
const QString kTypeNames[] = {QString(), QStringLiteral("стационар круглосуточный"),
                              QStringLiteral("дневной стационар при поликлинике"),
                              QStringLiteral("стационар на дому"),
                              QStringLiteral("дневной стационар при стационаре")};

// These values are positions in the three-number arrays of run: count, bed-days, money in kopecks.
// addTotals stores by position and the total rows read by these names, so both orders must change
// together.
enum Indicator { Treated = 0, BedDays = 1, Money = 2 };

} // namespace

QStringList SampleLpuJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("oplat"),
            QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp"), QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

// The general checks of the base class come first. The range check on tipStac matters beyond the
// message, because run uses the value as an index into kTypeNames.
void SampleLpuJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    // Either choice is enough: marked hospitals without a group pass, and so does a group without
    // marked hospitals.
    if (inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(QStringLiteral("Не выбрано ни одного ЛПУ и ни одной группы"));
}

void SampleLpuJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);
    // The ids only narrow the query. It has no order by, so the order of the output rows comes
    // from the hospitals list.
    QList<int> ids;
    for (const Hospital& h : hospitals)
        ids << h.id;

    // One statement for all hospitals, built afresh; every choice bound.
    db::Query q(run.report(), QStringLiteral(
        "select r.LPU, cast(count(*) as INTGER) CNT, sum(m.KDOMS) KD,"
        " cast(sum(coalesce(m.OCNCOST, 0) + coalesce(m.DOPCOST, 0)) as varchar(32)) COST"
        " from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.TIP_STAC = :ts and %period and %pay and %inog and %lpus"
        " group by r.LPU"));
    q.setParam(QStringLiteral("ts"), in.tipStac);
    q.setMacro(QStringLiteral("period"), PeriodFragment(QStringLiteral("r.DATE_BEG"), run.dateBeg(), run.dateEnd()));
    q.setMacro(QStringLiteral("pay"), PayKindsFragment(PayChoicesOf(in), QStringLiteral("r.OPLAT"), QStringLiteral("s.DOPFOND")));
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    q.setMacro(QStringLiteral("lpus"), HospitalListFragment(QStringLiteral("r.LPU"), ids));
    std::map<int, std::array<qint64, 3>> facts;
    // The group by yields one row per hospital, and a hospital without matching reports has no key
    // in the map at all. COST is summed with null parts as 0 and cast to text in the statement,
    // then read as whole kopecks, which keeps the later totals in integers.
    for (q.open(); !q.eof(); q.next())
        facts[q.fieldByName(QStringLiteral("LPU")).asInt()] = {q.fieldByName(QStringLiteral("CNT")).asInt64(),
                                                                q.fieldByName(QStringLiteral("KD")).asInt64(),
                                                                q.fieldByName(QStringLiteral("COST")).asKopecks()};

    // Only the header row exists at first; SetCell grows the grid as rows are written. The grid is
    // shared with the run's output before it is filled, so later writes land in the same object.
    auto grid = std::make_shared<TextGrid>(5, 1);
    grid->FixedRows = 1;
    const QStringList heads = {QStringLiteral("№ п/п"), QStringLiteral("Наименование ЛПУ"),
                               QStringLiteral("Пролечено больных"), QStringLiteral("Койко-дней"),
                               QStringLiteral("Предъявлено, руб.")};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);
    run.output().grids[QStringLiteral("sample")] = grid;

    GroupTotals totals;
    // The third argument is 0 in every add and must be the same in the value calls that read the
    // totals back.
    const auto addTotals = [&](int group, const std::array<qint64, 3>& f) {
        for (int k = 0; k < 3; ++k)
            totals.add(group, k, 0, f[size_t(k)]);
    };
    // A zero is written as an empty cell, in line with the other grids. Money is in kopecks: 1230
    // becomes "12.30".
    const auto writeRow = [&](int row, const QString& number, const QString& name, const std::array<qint64, 3>& f) {
        grid->SetCell(0, row, number);
        grid->SetCell(1, row, name);
        grid->SetCell(2, row, f[0] ? QString::number(f[0]) : QString());
        grid->SetCell(3, row, f[1] ? QString::number(f[1]) : QString());
        grid->SetCell(4, row, f[2] ? CentsText(f[2]) : QString());
    };

    int row = 1;
    int number = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        const auto it = facts.find(h.id);
        // A hospital without reports gets a memo line but no row and no number, so the numbering
        // in the grid has no gaps. With three hospitals and the second one missing, the rows are
        // numbered 1 and 2.
        if (it == facts.end()) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не найден ни один отчет").arg(h.id));
        } else {
            writeRow(row++, QString::number(++number), h.name, it->second);
            // One hospital is added to its own group, to GroupAll and, if rural, to GroupRural as
            // well. The total rows therefore overlap and must not be summed with each other.
            const int group = TotalsGroup(h, year);
            addTotals(group, it->second);
            addTotals(GroupAll, it->second);
            if (h.rural)
                addTotals(GroupRural, it->second);
        }
        run.progress(number);
    }
    // Has to be taken before the total rows are appended. After 12 hospital rows, row stands at 13
    // and this gives 12, the last grid row that belongs to a hospital.
    const int hospitalRows = row - 1;
    // Totals were collected for groups nobody asked for too; only the chosen ones are written, in
    // number order whatever the order of choice.
    for (int g = 1; g <= 7; ++g) {
        if (!in.groups.contains(g))
            continue;
        writeRow(row++, QString(), QStringLiteral("Итого ") + QString::fromUtf8(kGroupNames[g]),
                 {totals.value(g, Treated, 0), totals.value(g, BedDays, 0), totals.value(g, Money, 0)});
    }

    const QString period = MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + QStringLiteral(" ")
        + QString::number(year);
    const QString title = QStringLiteral("Свод по ЛПУ, ") + period + QStringLiteral(", ") + kTypeNames[in.tipStac]
        + QStringLiteral(", ") + StateOfBaseTitle(run.now());
    run.memo(QStringLiteral("Свод по ЛПУ: %1 ЛПУ с отчетами из %2").arg(hospitalRows).arg(hospitals.size()));
    if (!in.exportExcel)
        return;

    // The workbook: prototypes above row 6, the output from row 6 down, prototypes trimmed.
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("sample_lpu.xlt"));
    // The output position is handed to each paste call. The loop below never changes xlRow itself,
    // so moving down is left to those calls.
    int col = 1, xlRow = 6;
    PasteTitleToExcel(*book, QStringLiteral("A1:A1"), col, xlRow, 'R', title);
    // The grid counts from 0 but the paste calls get its rows and columns counted from 1. The
    // header, grid row 0, is passed as row 1, and grid row r below as r + 1, with columns 1 to 5.
    PasteGridToExcel(*book, *grid, QStringLiteral("A2:E2"), col, xlRow, 1, 1, 5, 1, col, xlRow, 'R');
    for (int r = 1; r < row; ++r) {
        run.checkCancel();
        const int atRow = xlRow;
        // Rows up to hospitalRows take the hospital prototype, later ones the total prototype.
        // With 12 hospital rows, grid row 12 uses A3:E3 and row 13 uses A4:E4.
        PasteGridToExcel(*book, *grid, r <= hospitalRows ? QStringLiteral("A3:E3") : QStringLiteral("A4:E4"), col, xlRow,
                         1, r + 1, 5, r + 1, col, atRow, 'R');
    }
    // Trimming must stay after the last paste, because every paste takes its prototype from the
    // rows above the output.
    TrimExcelSheet(*book, 1, 6);
    // The last point where a cancel is noticed before the workbook is saved.
    run.checkCancel();
    run.save(*book, QStringLiteral("sample_lpu.xlt"));
}

} // namespace zared::vorlask
