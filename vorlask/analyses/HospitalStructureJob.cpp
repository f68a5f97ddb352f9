/*
 * Reports bed use by hospital and treatment profile over a span of months: beds, patients,
 * bed-days, plan norms and the ratios between them. The plan is loaded into a map, the stage
 * counts are read in hospital order, and the two are matched in memory. The rows are then walked
 * for the marked hospitals and again for each chosen group, so one hospital can appear in several
 * sections. Each walk fills a text grid and, if Excel output is on, copies grid rows to the
 * workbook; the nested lambdas share the two row counters.
 */
#include "HospitalStructureJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ExcelBordersU.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <cmath>
#include <map>
#include <vector>

namespace zared::vorlask {

namespace {

// Both the template opened at the start and the trim limits applied at the end are looked up by
// this number.
constexpr int Page = 15;

// One hospital and profile. Stages and bed-days come from the stage query; beds and norms come
// from the plan and stay 0 when it has no entry for the pair.
struct ResultRow {
    int lpu = 0;
    QString lpuName;
    int group = 0;
    QString profileName;
    qint64 beds = 0, stages = 0, bedDays = 0, workNorm = 0;
    double stayNorm = 0;
};

// Zero gives an empty cell, not "0".
QString Num(qint64 v)
{
    return v ? QString::number(v) : QString();
}

} // namespace

// The share of a yearly norm for the given months, in hundredths. Multiplying first leaves a
// single rounding: 340 for one month is 34000 / 12 = 2833 (28.33), for three months 102000 / 12 =
// 8500 (85.00). The 128-bit product keeps a large norm from overflowing.
qint64 OccupancyNormCents(qint64 yearlyNorm, int months)
{
    return qint64(DivRoundHalfEven(__int128(yearlyNorm) * months * 100, 12));
}

QStringList HospitalStructureJob::inputKeys() const
{
    return {QStringLiteral("from"),    QStringLiteral("to"),   QStringLiteral("ts"),     QStringLiteral("oplat"),
            QStringLiteral("nsz-oms"), QStringLiteral("residence"), QStringLiteral("lpus"), QStringLiteral("groups"),
            QStringLiteral("excel")};
}

void HospitalStructureJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    // The value is bound as a filter in both the stage and the plan query.
    if (in.tipStac < 1 || in.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void HospitalStructureJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int months = in.monthTo - in.monthFrom + 1;
    run.memo(QStringLiteral("Начало расчета всех ЛПУ (может занять продолжительное время) ..."));

    // The stages' payment kinds of the boxes, every НСЗ mark.
    QList<PayChoice> kinds;
    // Either box brings in kind 1, and it is added once even when both are set.
    if (in.payKinds.contains(1) || in.nszOms)
        kinds << PayChoice{1, Nsz::Any};
    for (int k : {2, 6, 7})
        if (in.payKinds.contains(k))
            kinds << PayChoice{k, Nsz::Any};

    // Stages and bed-days per hospital and profile; the plan (beds summed over the plan rows of
    // the chosen kinds, the norms of the plan) comes apart, so that no plan row counts a stage
    // twice.
    db::Query q(run.report(), QStringLiteral(
        // The stages are counted per hospital and profile code before the names are joined to
        // the counts (joined to every stage, they made the year's sort wide), and they reach
        // the grouping through a union of their own three columns: the engine sorts a join's
        // rows with the whole records of its tables (hundreds of megabytes of temporary file
        // for a year's stages), a union's rows with its columns only. A stage's ID is never
        // null, so count(*) counts what count(m.ID) did.
        "select x.LPU, x.PR0 PR_OMS, max(l.NAME) LPUNAME, max(l.LPU_GRPS) LPU_GRPS, max(p.NAME) PRF,"
        " cast(sum(x.K3) as INTGER) K3, sum(x.K4) K4"
        " from (select y.LPU, coalesce(y.PR_OMS, 0) PR0, y.PR_OMS, count(*) K3, sum(y.KDOMS) K4"
        "  from (select r.LPU, m.PR_OMS, m.KDOMS"
        "   from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL"
        "   where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = :opl and r.DATE_BEG >= :db and r.DATE_END <= :de"
        "   and r.TIP_STAC = :ts and %kinds and %inog"
        "   union all select null, null, null from RDB$DATABASE where 1 = 0) y"
        "  group by y.LPU, y.PR_OMS) x"
        " join LPU l on l.ID = x.LPU left join PROFIL p on p.TIP_PROF = x.PR_OMS"
        " group by x.LPU, x.PR0 order by x.LPU, x.PR0"));
    // This is the payment kind of the report, taken from the run context; the kinds ticked in the
    // input filter the stages separately through the macro below.
    q.setParam(QStringLiteral("opl"), run.context().payKind);
    // A report must lie wholly inside the period; one that crosses either edge is left out
    // entirely.
    q.setParam(QStringLiteral("db"), run.dateBeg());
    q.setParam(QStringLiteral("de"), run.dateEnd());
    q.setParam(QStringLiteral("ts"), in.tipStac);
    // The same kinds go into both queries, over different columns. If they differed, beds would be
    // set against patients of other payment kinds.
    q.setMacro(QStringLiteral("kinds"), PayKindsFragment(kinds, QStringLiteral("m.OPLAT"), QStringLiteral("s.DOPFOND")));
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    // Beds add up while the norms take the largest value: 10 beds with norm 340 and 5 with norm
    // 330 give 15 beds and 340.
    db::Query plan(run.report(), QStringLiteral(
        "select pi.LPU, pi.PROFILE, sum(coalesce(pi.YEARMIDBED, 0)) K2, max(pi.YEARWORKBED) K5, max(pi.LONGTIMEILL) K7"
        " from PLANINDEX pi where pi.TS = :ts and %kinds group by pi.LPU, pi.PROFILE"));
    plan.setParam(QStringLiteral("ts"), in.tipStac);
    plan.setMacro(QStringLiteral("kinds"), PayKindsFragment(kinds, QStringLiteral("pi.OPLAT"), QStringLiteral("pi.NSZ")));

    struct Plan {
        qint64 beds = 0, workNorm = 0;
        double stayNorm = 0;
    };
    std::map<std::pair<int, int>, Plan> plans;
    std::vector<ResultRow> result;
    try {
        // The plan is read to its end first, because each stage row looks up its pair in the map.
        for (plan.open(); !plan.eof(); plan.next())
            plans[{plan.fieldByName(QStringLiteral("LPU")).asInt(), plan.fieldByName(QStringLiteral("PROFILE")).asInt()}]
                = {plan.fieldByName(QStringLiteral("K2")).asInt64(), plan.fieldByName(QStringLiteral("K5")).asInt64(),
                   plan.fieldByName(QStringLiteral("K7")).asDouble()};
        for (q.open(); !q.eof(); q.next()) {
            ResultRow r;
            r.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
            r.lpuName = q.fieldByName(QStringLiteral("LPUNAME")).asString().trimmed();
            r.group = q.fieldByName(QStringLiteral("LPU_GRPS")).asInt();
            r.profileName = q.fieldByName(QStringLiteral("PRF")).asString().trimmed();
            r.stages = q.fieldByName(QStringLiteral("K3")).asInt64();
            r.bedDays = q.fieldByName(QStringLiteral("K4")).asInt64();
            // The stage rows lead: a planned profile without stages in the period gets no row, and
            // its beds do not enter the hospital's total.
            const auto p = plans.find({r.lpu, q.fieldByName(QStringLiteral("PR_OMS")).asInt()});
            if (p != plans.end()) {
                r.beds = p->second.beds;
                r.workNorm = p->second.workNorm;
                r.stayNorm = p->second.stayNorm;
            }
            result.push_back(r);
        }
    } catch (...) {
        run.memo(QStringLiteral(" ...расчет закончился ошибкой"));
        throw;
    }
    run.memo(QStringLiteral(" ...расчет всех ЛПУ закончен. Вывод данных ...."));

    auto grid = std::make_shared<TextGrid>(10, 2);
    grid->FixedRows = 1;
    const QStringList heads = {QStringLiteral("№ п/п"),          QStringLiteral("Наименование"),
                               QStringLiteral("Количество коек"), QStringLiteral("Пролечено больных"),
                               QStringLiteral("Выполнено к/д"),  QStringLiteral("Норма занятости койки"),
                               QStringLiteral("Занятость"),      QStringLiteral("Норма ср.дл. госп."),
                               QStringLiteral("Средний срок"),   QStringLiteral("Оборот койки")};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);
    // The output holds the same grid by pointer, so the rows written below appear there too.
    run.output().grids[QStringLiteral("page")] = grid;

    PageWorkbook wb;
    const TextGrid none;
    int freeRow = 0;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, Page);
        // Reserves the row above the column heads, where the first group title may be placed
        // later.
        freeRow = wb.ExcelRow++;
        PasteGridToExcel(*wb.book, none, QStringLiteral("A3:J3"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    bool inSheet = false;
    int row = 2;
    const auto paste = [&](const QString& range, int gridCols) {
        if (!wb.book)
            return;
        // The paste moves wb.ExcelRow on, so the starting row is copied first. Grid coordinates
        // are one-based here, hence row + 1.
        const int at = wb.ExcelRow;
        PasteGridToExcel(*wb.book, *grid, range, wb.ExcelCol, wb.ExcelRow, 1, row + 1, gridCols, row + 1, wb.ExcelCol,
                         at, 'R');
        inSheet = true;
    };
    // The hospitals of a section, each a name row, its profile rows, ВСЕГО and an empty row.
    const auto section = [&](const auto& takes) {
        int number = 0;
        // -1 means that no hospital is open yet, so no hospital id may equal it.
        int lastLpu = -1;
        int first = 0;
        // Closes the open hospital, with row standing just past its last profile. The totals of
        // columns 2 to 4 come before the ratios in 6, 8 and 9, which cover the ВСЕГО row as well.
        const auto finish = [&] {
            grid->SetCell(1, row, QStringLiteral("ВСЕГО"));
            CalcGrid(*grid, 2, first, 4, row, 'C');
            CalcColR(*grid, 2, 4, 6, first, row, '/', 'R');
            CalcColR(*grid, 3, 4, 8, first, row, '/', 'R');
            CalcColR(*grid, 2, 3, 9, first, row, '/', 'R');
            if (wb.book) {
                // Profile rows are pasted only now, once their ratios exist. paste reads the
                // shared row, so the loop runs on that variable and must restore it afterwards.
                const int keep = row;
                for (row = first; row <= keep; ++row)
                    paste(row < keep ? QStringLiteral("A5:J5") : QStringLiteral("A6:J6"), 10);
                row = keep;
                PasteGridToExcel(*wb.book, none, QStringLiteral("A7:A7"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0,
                                 'R');
            }
            // Skips ВСЕГО and the empty row: with profiles in rows 3 and 4 the total is in 5 and
            // the next name goes to 7.
            row += 2;
        };
        // Relies on the query's order by hospital; if a hospital's rows were not adjacent, it
        // would be opened and totalled more than once.
        for (const ResultRow& r : result) {
            if (!takes(r))
                continue;
            if (r.lpu != lastLpu) {
                if (lastLpu != -1)
                    finish();
                lastLpu = r.lpu;
                grid->SetCell(0, row, QString::number(++number));
                grid->SetCell(1, row, r.lpuName);
                paste(QStringLiteral("A4:J4"), 2);
                ++row;
                first = row;
            }
            grid->SetCell(1, row, r.profileName);
            grid->SetCell(2, row, Num(r.beds));
            grid->SetCell(3, row, Num(r.stages));
            grid->SetCell(4, row, Num(r.bedDays));
            if (r.workNorm != 0)
                grid->SetCell(5, row, CentsText(OccupancyNormCents(r.workNorm, months)));
            // A norm of 12.5 days becomes 1250 hundredths; a zero norm leaves the cell blank.
            if (r.stayNorm != 0)
                grid->SetCell(7, row, CentsText(qint64(std::llround(r.stayNorm * 100))));
            ++row;
        }
        // The last hospital has no successor to trigger its total. If no row was taken, nothing is
        // written.
        if (lastLpu != -1)
            finish();
    };

    const QSet<int> marked(in.selLpu.begin(), in.selLpu.end());
    // Marked hospitals come first, without a title and whatever their group.
    section([&](const ResultRow& r) { return marked.contains(r.lpu); });
    struct GroupSection {
        int box;
        int group;
        const char* prefix;
    };
    // The order of this table is the print order. box is compared with the input, group with the
    // hospital's own group, and group 0 takes every hospital.
    const GroupSection groups[] = {{1, 1, "ЦРБ, "},       {2, 2, "г.Велигор, "},       {3, 3, "г.Тальмерск, "},
                                   {4, 4, "Областные, "}, {GroupAll, 0, "Вся область, "}, {5, 5, "Ведомственные, "}};
    bool anyGroup = false;
    for (const GroupSection& g : groups) {
        if (!in.groups.contains(g.box))
            continue;
        anyGroup = true;
        run.checkCancel();
        const QString title = QString::fromUtf8(g.prefix) + MonthName(in.monthFrom) + QStringLiteral(" - ")
            + MonthName(in.monthTo) + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ")
            + StateOfBaseTitle(run.now());
        grid->SetCell(1, row, title);
        if (wb.book) {
            // The first title takes the free row under the report title; a later one a row of
            // its own, so that it never covers the previous ВСЕГО row.
            int col = wb.ExcelCol;
            int at = inSheet ? wb.ExcelRow : freeRow;
            const int titleRow = at;
            PasteGridToExcel(*wb.book, *grid, QStringLiteral("A4:J4"), col, at, 1, row + 1, 2, row + 1, col, titleRow,
                             'R');
            // After a title in the reserved row wb.ExcelRow must stay put, as it already points
            // below the heads.
            if (inSheet)
                wb.ExcelRow = at;
            inSheet = true;
        }
        ++row;
        section([&](const ResultRow& r) { return g.group == 0 || r.group == g.group; });
    }
    grid->SetRowCount(std::max(row, 2));
    if (!wb.book)
        return;
    const AnalysisPageDef& def = AnalysisPageOf(Page);
    TrimExcelSheet(*wb.book, def.trimCol, def.trimRow);
    xlsx::Worksheet& sheet = wb.book->activeSheet();
    sheet.range(QStringLiteral("A2:J2")).merge();
    SetRangeBorders(*wb.book, QStringLiteral("A2"), QStringLiteral("J2"));
    // Group titles carry the period themselves; without one it goes into the merged second row.
    if (!anyGroup)
        sheet.setText(2, 1, QStringLiteral("за ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                                + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(year)
                                + QStringLiteral("г."));
    // The last point at which a cancel still prevents the save.
    run.checkCancel();
    run.save(*wb.book, wb.templateName);
}

} // namespace zared::vorlask
