#include "ProfileStructureJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ExcelBordersU.h"
#include "ReportQueries.h"
#include "ReportShared.h"
#include "ReportSheet.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>
#include <utility>
#include <vector>

namespace zared::vorlask {

namespace {

constexpr int Page = 8;

// One result row: a hospital's stages and bed-days of one profile.
struct ResultRow {
    int profile = 0;
    QString profileName;
    int lpu = 0;
    QString lpuName;
    int group = 0;
    qint64 beds = 0, stages = 0, bedDays = 0;
};

// Where a profile block landed in the sheet (rows before the trimming).
struct SheetBlock {
    int profile = 0;
    std::vector<std::pair<int, int>> hospitals; // sheet row, hospital id
    int totalRow = 0;
};

QString Num(qint64 v)
{
    return v ? QString::number(v) : QString();
}

} // namespace

QStringList ProfileStructureJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void ProfileStructureJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    if (in.tipStac < 1 || in.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void ProfileStructureJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int payKind = run.context().payKind;
    run.memo(QStringLiteral("Начало расчета всех ЛПУ (может занять продолжительное время) ..."));

    // Stages and bed-days per profile and hospital; the planned beds come apart, so that two
    // plan rows of a profile (with and without НСЗ) do not count the stages twice. The stages
    // are counted per profile code and hospital before the names are joined to the counts
    // (joined to every stage, they made the year's sort wide). The stages' three columns pass
    // through a union of their own before the grouping: the engine sorts a join's rows with the
    // whole records of its tables, which for a year's stages ran to hundreds of megabytes of
    // temporary file, and a union's rows carry only its columns. Every joined stage has a
    // case id, so count(*) counts what count(m.ID_ILL) did.
    db::Query q(run.report(), QStringLiteral(
        "select x.PR0 PR_OMS, x.LPU, max(p.NAME) PRF, max(l.NAME) LPUNAME, max(l.LPU_GRPS) LPU_GRPS,"
        " cast(sum(x.K3) as INTGER) K3, sum(x.K4) K4"
        " from (select coalesce(y.PR_OMS, 0) PR0, y.PR_OMS, y.LPU, count(*) K3, sum(y.KDOMS) K4"
        "  from (select m.PR_OMS, r.LPU, m.KDOMS"
        "   from REPORTS r join STACION s on s.REPN = r.REPN join MTL m on m.ID_ILL = s.ID_ILL"
        "   where r.OPLAT = :opl and r.DATE_BEG >= :db and r.DATE_END <= :de and r.SEE1 = 1 and r.SEE2 = 1"
        "   and r.TIP_STAC = :ts and %inog and %mopl"
        "   union all select null, null, null from RDB$DATABASE where 1 = 0) y"
        "  group by y.PR_OMS, y.LPU) x"
        " join LPU l on l.ID = x.LPU left join PROFIL p on p.TIP_PROF = x.PR_OMS"
        " group by x.PR0, x.LPU order by x.PR0, x.LPU"));
    q.setParam(QStringLiteral("opl"), payKind);
    q.setParam(QStringLiteral("db"), run.dateBeg());
    q.setParam(QStringLiteral("de"), run.dateEnd());
    q.setParam(QStringLiteral("ts"), in.tipStac);
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    q.setMacro(QStringLiteral("mopl"), year > 2005 ? db::SqlFragment(QStringLiteral("m.OPLAT = :mopl"))
                                                         .bind(QStringLiteral("mopl"), payKind)
                                                   : db::SqlFragment::neutral());
    db::Query beds(run.report(), QStringLiteral(
        "select LPU, PROFILE, sum(coalesce(YEARMIDBED, 0)) K2 from PLANINDEX where TS = :ts and OPLAT = :opl"
        " group by LPU, PROFILE"));
    beds.setParam(QStringLiteral("ts"), in.tipStac);
    beds.setParam(QStringLiteral("opl"), payKind);
    std::map<std::pair<int, int>, qint64> bedsOf;
    std::vector<ResultRow> result;
    try {
        for (beds.open(); !beds.eof(); beds.next())
            bedsOf[{beds.fieldByName(QStringLiteral("LPU")).asInt(), beds.fieldByName(QStringLiteral("PROFILE")).asInt()}]
                = beds.fieldByName(QStringLiteral("K2")).asInt64();
        for (q.open(); !q.eof(); q.next()) {
            ResultRow r;
            r.profile = q.fieldByName(QStringLiteral("PR_OMS")).asInt();
            r.profileName = q.fieldByName(QStringLiteral("PRF")).asString().trimmed();
            r.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
            r.lpuName = q.fieldByName(QStringLiteral("LPUNAME")).asString().trimmed();
            r.group = q.fieldByName(QStringLiteral("LPU_GRPS")).asInt();
            r.stages = q.fieldByName(QStringLiteral("K3")).asInt64();
            r.bedDays = q.fieldByName(QStringLiteral("K4")).asInt64();
            const auto b = bedsOf.find({r.lpu, r.profile});
            r.beds = b == bedsOf.end() ? 0 : b->second;
            result.push_back(r);
        }
    } catch (...) {
        run.memo(QStringLiteral(" ...расчет закончился ошибкой"));
        throw;
    }
    run.memo(QStringLiteral(" ...расчет всех ЛПУ закончен. Вывод данных ...."));

    auto grid = std::make_shared<TextGrid>(8, 2);
    grid->FixedRows = 1;
    const QStringList heads = {QStringLiteral("Номер п/п."),        QStringLiteral("Наименование"),
                               QStringLiteral("Количество коек"),   QStringLiteral("Пролечено больных"),
                               QStringLiteral("Выполнено койко-дней"), QStringLiteral("Занятость"),
                               QStringLiteral("Средний срок"),      QStringLiteral("Оборот койки")};
    for (int c = 0; c < heads.size(); ++c)
        grid->SetCell(c, 0, heads[c]);
    run.output().grids[QStringLiteral("page")] = grid;

    PageWorkbook wb;
    const TextGrid none;
    int freeRow = 0; // the row under the report title that the first section's title takes
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, Page);
        freeRow = wb.ExcelRow++;
        PasteGridToExcel(*wb.book, none, QStringLiteral("A2:H2"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    }
    bool sectionInSheet = false;
    std::vector<SheetBlock> blocks;

    int row = 2;
    // One section: a profile row, its hospital rows and the ВСЕГО row per profile.
    const auto section = [&](const auto& takes) {
        int ordinal = 0;
        int first = -1;        // grid row of the current profile's first hospital
        int lastProfile = -1;
        SheetBlock block;
        std::vector<int> lpus;
        const auto close = [&] {
            grid->SetCell(1, row, QStringLiteral("ВСЕГО"));
            CalcGrid(*grid, 2, first, 4, row, 'C');
            CalcColR(*grid, 2, 4, 5, first, row, '/', 'R');
            CalcColR(*grid, 3, 4, 6, first, row, '/', 'R');
            CalcColR(*grid, 2, 3, 7, first, row, '/', 'R');
            if (wb.book) {
                for (int r = first; r <= row; ++r) {
                    const int at = wb.ExcelRow;
                    if (r < row)
                        block.hospitals.emplace_back(at, lpus[size_t(r - first)]);
                    else
                        block.totalRow = at;
                    PasteGridToExcel(*wb.book, *grid, r < row ? QStringLiteral("A5:H5") : QStringLiteral("A6:H6"),
                                     wb.ExcelCol, wb.ExcelRow, 1, r + 1, 8, r + 1, wb.ExcelCol, at, 'R');
                }
                PasteGridToExcel(*wb.book, none, QStringLiteral("A7:A7"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
                blocks.push_back(block);
            }
            row += 2;
        };
        for (const ResultRow& r : result) {
            if (!takes(r))
                continue;
            if (r.profile != lastProfile) {
                if (lastProfile != -1)
                    close();
                lastProfile = r.profile;
                grid->SetCell(0, row, QString::number(++ordinal));
                grid->SetCell(1, row, r.profileName);
                if (wb.book) {
                    const int at = wb.ExcelRow;
                    PasteGridToExcel(*wb.book, *grid, QStringLiteral("A4:H4"), wb.ExcelCol, wb.ExcelRow, 1, row + 1, 2,
                                     row + 1, wb.ExcelCol, at, 'R');
                    sectionInSheet = true;
                }
                ++row;
                first = row;
                block = SheetBlock{r.profile, {}, 0};
                lpus.clear();
            }
            grid->SetCell(1, row, r.lpuName);
            grid->SetCell(2, row, Num(r.beds));
            grid->SetCell(3, row, Num(r.stages));
            grid->SetCell(4, row, Num(r.bedDays));
            lpus.push_back(r.lpu);
            ++row;
        }
        if (lastProfile != -1)
            close();
    };

    const QSet<int> marked(in.selLpu.begin(), in.selLpu.end());
    section([&](const ResultRow& r) { return marked.contains(r.lpu); });
    struct GroupSection {
        int box;
        int group; // LPU_GRPS; 0 every row
        const char* prefix;
    };
    const GroupSection groups[] = {{1, 1, "ЦРБ, "},        {2, 2, "г.Велигор, "},   {3, 3, "г.Тальмерск, "},
                                   {4, 4, "Областные, "},  {GroupAll, 0, "Вся область, "}, {5, 5, ""}};
    for (const GroupSection& g : groups) {
        if (!in.groups.contains(g.box))
            continue;
        run.checkCancel();
        const QString title = QString::fromUtf8(g.prefix) + MonthName(in.monthFrom) + QStringLiteral(" - ")
            + MonthName(in.monthTo) + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ")
            + StateOfBaseTitle(run.now());
        grid->SetCell(1, row, title);
        if (wb.book) {
            // The first section's title takes the free row under the report title; a later one
            // gets a row of its own below the previous section.
            int col = wb.ExcelCol;
            int at = sectionInSheet ? wb.ExcelRow : freeRow;
            const int titleRow = at;
            PasteGridToExcel(*wb.book, *grid, QStringLiteral("A4:H4"), col, at, 1, row + 1, 2, row + 1, col, titleRow, 'R');
            if (sectionInSheet)
                wb.ExcelRow = at;
            sectionInSheet = true;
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
    sheet.range(QStringLiteral("A2:H2")).merge();
    SetRangeBorders(*wb.book, QStringLiteral("A2"), QStringLiteral("H2"));
    if (year >= 2010) {
        // The plan of each hospital row by its id and profile, from the rows this run wrote.
        const int shift = def.trimRow - 1;
        sheet.insertColumns(6, 2);
        sheet.setText(3, 6, QStringLiteral("План к/д"));
        sheet.setText(3, 7, QStringLiteral("% исполнения"));
        db::Query plan(run.report(), QStringLiteral(
            "select p.LPU, p.PROFILE,"
            " cast(sum(coalesce(p2.RY_M, 0) + coalesce(p2.GY_M, 0) + coalesce(p2.KY_M, 0)) as numeric(18, 2)) PLANKD"
            " from PLANINDEX p join PLAN2MONTH p2 on p2.PLAN_IDX = p.ID"
            " where p.TS = :ts and p2.N_MONTH between :mon1 and :mon2 and p.OPLAT = 1 group by p.LPU, p.PROFILE"));
        plan.setParam(QStringLiteral("ts"), in.tipStac);
        plan.setParam(QStringLiteral("mon1"), in.monthFrom);
        plan.setParam(QStringLiteral("mon2"), in.monthTo);
        std::map<std::pair<int, int>, qint64> planOf;
        for (plan.open(); !plan.eof(); plan.next())
            planOf[{plan.fieldByName(QStringLiteral("LPU")).asInt(), plan.fieldByName(QStringLiteral("PROFILE")).asInt()}]
                = plan.fieldByName(QStringLiteral("PLANKD")).asKopecks();
        for (const SheetBlock& b : blocks) {
            for (const auto& [sheetRow, lpu] : b.hospitals) {
                const int r = sheetRow - shift;
                const auto p = planOf.find({lpu, b.profile});
                if (p == planOf.end() || p->second <= 0)
                    continue; // no plan: both cells stay empty
                sheet.setNumber(r, 6, double(p->second) / 100.0);
                sheet.setFormulaR1C1(r, 7, QStringLiteral("=RC[-2]*100/RC[-1]"));
            }
            const int t = b.totalRow - shift;
            SetSumOfRowsAbove(sheet, t, 6, int(b.hospitals.size()));
            sheet.setFormulaR1C1(t, 7, QStringLiteral("=IF(RC[-1]=0,\"\",RC[-2]*100/RC[-1])"));
            sheet.range(t - int(b.hospitals.size()), 7, t, 7).setNumberFormat(QStringLiteral("0.00"));
        }
    }
    run.checkCancel();
    run.save(*wb.book, wb.templateName);
}

} // namespace zared::vorlask
