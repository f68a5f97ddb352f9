/*
 * Shows bed-days, stages and average stay per bed profile. Two queries run first for all chosen
 * hospitals at once: one tells which of them have accepted reports, the other gives the sums by
 * profile. The hospital loop writes a block for each and adds its figures to one of five
 * accumulators; the fifth is the region, which takes in the other four after the loop. The group
 * blocks come last because they need the accumulators complete. Each block is written to the grid
 * first and pasted into the workbook from there.
 */
#include "LengthOfStayJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <map>
#include <set>

namespace zared::vorlask {

namespace {

constexpr int Page = 2;
constexpr int WholeRegion = 4; // the block of "Вся область"

// Sums of one bed profile, for one hospital or accumulated over a group. In the accumulators
// kdNull is not set, so an empty bed-day cell of a group block comes from a sum of 0.
struct ProfileSum {
    QString name;
    qint64 kd = 0;
    qint64 cnt = 0;
    bool kdNull = false; // no stay of the profile has bed-days: the sum is null, its cell empty
};

QString ResidenceItem(Residence r)
{
    return r == Residence::Local ? QStringLiteral("местные")
        : r == Residence::Other  ? QStringLiteral("иногородние")
                                 : QStringLiteral("мест + иног");
}

// The block of the group totals a hospital adds into: groups 1 to 4 their own, the
// departmental hospitals and those of no group only the whole region's.
int BlockOf(int totalsGroup)
{
    // Group 3 gives index 2; a value outside 1 to 4 gives index 4.
    return totalsGroup >= 1 && totalsGroup <= 4 ? totalsGroup - 1 : WholeRegion;
}

QString Num(qint64 v)
{
    return v ? QString::number(v) : QString();
}

} // namespace

QStringList LengthOfStayJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void LengthOfStayJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    if (in.tipStac < 1 || in.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void LengthOfStayJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int payKind = run.context().payKind;
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);
    QList<int> ids;
    for (const Hospital& h : hospitals)
        ids << h.id;

    // The accepted reports of the period and their stages, for all hospitals at once; up to
    // 2005 the stages of every payment kind inside the chosen reports count.
    const auto bind = [&](db::Query& q) {
        q.setParam(QStringLiteral("ts"), in.tipStac);
        q.setParam(QStringLiteral("opl"), payKind);
        q.setMacro(QStringLiteral("period"), PeriodFragment(QStringLiteral("r.DATE_BEG"), run.dateBeg(), run.dateEnd()));
        q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
        q.setMacro(QStringLiteral("lpus"), HospitalListFragment(QStringLiteral("r.LPU"), ids));
    };
    // Shared by both queries, so that withReports and the profile sums rest on the same choice of
    // reports.
    const QString reportsWhere = QStringLiteral(
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.TIP_STAC = :ts and r.OPLAT = :opl and %period and %inog and %lpus");
    db::Query reps(run.report(), QStringLiteral("select distinct r.LPU from REPORTS r") + reportsWhere);
    bind(reps);
    std::set<int> withReports;
    for (reps.open(); !reps.eof(); reps.next())
        withReports.insert(reps.fieldByName(QStringLiteral("LPU")).asInt());

    // The stages are counted per hospital and profile code before the profile's name is joined
    // to the counts (joined to every stage, it made the year's sort wide).
    db::Query kd(run.report(), QStringLiteral(
        "select x.LPU, x.RPRF, max(p.NAME) NAME, cast(sum(x.CNT) as INTGER) CNT, sum(x.SUMKD) SUMKD"
        " from (select r.LPU, coalesce(mt.PR_OMS, 0) RPRF, mt.PR_OMS, count(*) CNT, sum(mt.KD) SUMKD"
        "  from REPORTS r join MTL mt on mt.REPN = r.REPN")
        + reportsWhere
        + QStringLiteral(" and %mtopl group by r.LPU, coalesce(mt.PR_OMS, 0), mt.PR_OMS) x"
                         " left join PROFIL p on p.TIP_PROF = x.PR_OMS group by x.LPU, x.RPRF order by x.LPU, x.RPRF"));
    // Stages with no profile code and stages with code 0 leave the inner query as two rows and are
    // merged by RPRF outside. The name is looked up by the raw code, which matches nothing when
    // null. PROFIL must hold one row per TIP_PROF, or the join would multiply the sums.
    bind(kd);
    // Set apart from bind, because only this query has the macro; up to 2005 the condition stays
    // neutral.
    db::SqlFragment mtOplat = db::SqlFragment::neutral();
    if (year > 2005)
        mtOplat = db::SqlFragment(QStringLiteral("mt.OPLAT = :mopl")).bind(QStringLiteral("mopl"), payKind);
    kd.setMacro(QStringLiteral("mtopl"), mtOplat);
    // By hospital, then by profile code; the ordered inner map puts the rows of a block in
    // ascending order of code.
    std::map<int, std::map<int, ProfileSum>> facts;
    for (kd.open(); !kd.eof(); kd.next()) {
        ProfileSum& p = facts[kd.fieldByName(QStringLiteral("LPU")).asInt()][kd.fieldByName(QStringLiteral("RPRF")).asInt()];
        p.name = kd.fieldByName(QStringLiteral("NAME")).asString().trimmed();
        p.cnt = kd.fieldByName(QStringLiteral("CNT")).asInt64();
        p.kd = kd.fieldByName(QStringLiteral("SUMKD")).asInt64();
        p.kdNull = kd.fieldByName(QStringLiteral("SUMKD")).isNull();
    }

    auto grid = std::make_shared<TextGrid>(5, 2);
    grid->FixedRows = 1;
    const QStringList heads = {QStringLiteral("№ п/п"), QStringLiteral("Профиль отделений (коек)"),
                               QStringLiteral("К-д ф."), QStringLiteral("Кол-во бол. ф."),
                               QStringLiteral("Ср. длит. госпит. ф.")};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);
    run.output().grids[QStringLiteral("page")] = grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, Page);
        const TextGrid none;
        PasteGridToExcel(*wb.book, none, QStringLiteral("A2:E2"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    const QString period = QStringLiteral("%1 - %2 %3, %4")
                               .arg(MonthName(in.monthFrom), MonthName(in.monthTo))
                               .arg(year)
                               .arg(ResidenceItem(in.residence));
    int row = 1;
    // A block: the title row, a row per profile, the total row, into the grid and the workbook.
    // A hospital's block writes its zeros; the group blocks leave cells of 0 empty.
    const auto block = [&](const QString& title, const std::map<int, ProfileSum>& profiles, bool emptyZeros) {
        const auto num = [emptyZeros](qint64 v) { return emptyZeros ? Num(v) : QString::number(v); };
        grid->SetCell(1, row, title);
        if (wb.book)
            PasteTitleToExcel(*wb.book, QStringLiteral("A3:A3"), wb.ExcelCol, wb.ExcelRow, 'R', title);
        ++row;
        const int first = row;
        int number = 0;
        for (const auto& [code, p] : profiles) {
            grid->SetCell(0, row, QString::number(++number));
            grid->SetCell(1, row, p.name);
            // Null bed-days leave the cell empty even in a hospital's block, where a sum of 0 is
            // written as 0.
            grid->SetCell(2, row, p.kdNull ? QString() : num(p.kd));
            grid->SetCell(3, row, num(p.cnt));
            ++row;
        }
        grid->SetCell(1, row, QStringLiteral("ВСЕГО"));
        // The totals must be filled before the division, which covers the total row too, so that
        // its average is the quotient of the totals. With 100 bed-days in 10 stages and 20 in 5,
        // the profiles get 10 and 4 and the total row 120 / 15 = 8.
        CalcGrid(*grid, 2, first, 3, row, 'C');
        CalcColR(*grid, 3, 2, 4, first, row, '/', 'R');
        if (wb.book) {
            // The loop includes the total row, which thus goes through the same template row as
            // the profiles. The paste counts from 1, hence r + 1 and columns 1 to 5 for grid
            // columns 0 to 4.
            for (int r = first; r <= row; ++r) {
                const int at = wb.ExcelRow;
                PasteGridToExcel(*wb.book, *grid, QStringLiteral("A4:E4"), wb.ExcelCol, wb.ExcelRow, 1, r + 1, 5, r + 1,
                                 wb.ExcelCol, at, 'R');
            }
            const TextGrid none;
            PasteGridToExcel(*wb.book, none, QStringLiteral("A5:A5"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
        }
        ++row;
    };

    // Group accumulators: blocks 0-3 the groups 1 to 4, block 4 the whole region.
    std::map<int, ProfileSum> blocks[5];
    run.progress(0, int(hospitals.size()));
    int done = 0;
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(++done);
        if (!withReports.count(h.id)) {
            run.memo(QStringLiteral("- по ЛПУ (%1) %2 нет принятых отчетов за период").arg(h.id).arg(h.name));
            continue;
        }
        // A hospital whose reports have no counted stages has no entry yet; the index operator
        // creates an empty one, and the block is then just a title and a total row.
        const std::map<int, ProfileSum>& profiles = facts[h.id];
        block(h.name + QStringLiteral(", ") + period, profiles, false);
        std::map<int, ProfileSum>& acc = blocks[BlockOf(TotalsGroup(h, year))];
        for (const auto& [code, p] : profiles) {
            // Codes outside 0 to 99 are shown in the hospital's own block but do not enter the
            // group and region sums.
            if (code < 0 || code > 99)
                continue;
            ProfileSum& a = acc[code];
            a.name = p.name;
            a.kd += p.kd;
            a.cnt += p.cnt;
        }
    }
    // Stops before index 4, which already holds the hospitals outside groups 1 to 4 and must not
    // be added to itself. All hospitals have to be in by now.
    for (int b = 0; b < WholeRegion; ++b)
        for (const auto& [code, p] : blocks[b]) {
            ProfileSum& a = blocks[WholeRegion][code];
            a.name = p.name;
            a.kd += p.kd;
            a.cnt += p.cnt;
        }
    const bool checked[5] = {in.groups.contains(1) || in.groups.contains(GroupRural), in.groups.contains(2),
                             in.groups.contains(3), in.groups.contains(4), in.groups.contains(GroupAll)};
    const QString names[5] = {in.groups.contains(1) ? QStringLiteral("ЦРБ") : QStringLiteral("ЦРБ Село"),
                              QStringLiteral("г. Велигор"), QStringLiteral("г. Тальмерск"), QStringLiteral("Областные"),
                              QStringLiteral("Вся область")};
    bool firstGroup = true;
    for (int b = 0; b < 5; ++b) {
        if (!checked[b])
            continue;
        run.checkCancel();
        // One empty row parts the hospitals from the first group block; the later group blocks
        // follow without one.
        row += firstGroup ? 1 : 0;
        firstGroup = false;
        std::map<int, ProfileSum> shown;
        // A profile with neither bed-days nor stages gets no row, so the numbering counts only
        // what is shown.
        for (const auto& [code, p] : blocks[b])
            if (p.kd != 0 || p.cnt != 0)
                shown[code] = p;
        block(names[b] + QStringLiteral(",  ") + period, shown, true);
    }
    // Here row is the next free row and so equals the row count; the minimum of 2 keeps one row
    // below the fixed heading when no block was written.
    grid->SetRowCount(std::max(row, 2));
    run.memo(QStringLiteral("Средняя длительность пребывания: %1 ЛПУ с отчетами из %2")
                 .arg(withReports.size())
                 .arg(hospitals.size()));
    if (wb.book)
        FinishPageWorkbook(run, Page, wb);
}

} // namespace zared::vorlask
