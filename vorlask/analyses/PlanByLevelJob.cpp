/*
 * Compares the bed-days reached with the annual plan, by bed profile and level of care, for each
 * chosen hospital and then for the chosen groups and the region. Each hospital's figures are
 * collected by profile code, accumulated over the months, written as blocks of four rows and added
 * to the totals of its group. The group blocks come from those totals, so they must follow the
 * loop over the hospitals. A running row number places the blocks in the grid, and with export
 * each block is pasted into the workbook as soon as it is written.
 */
#include "PlanByLevelJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <array>
#include <map>

namespace zared::vorlask {

namespace {

constexpr int kHeaderRows = 3;
// Four leading columns and two for each of twelve months.
constexpr int kCols = 28;

// A profile's figures: its name (empty: no bed-days met), the annual plan and the bed-days of
// each month by level (0 Р, 1 Г, 2 К).
struct Profile {
    QString name;
    std::array<qint64, 3> plan{};
    // Month 0 is unused, so that the month number serves as the index.
    std::array<std::array<qint64, 13>, 3> kd{}; // [level][month 1..12]
};
using Profiles = std::map<int, Profile>; // by profile code, any code

// Takes the first name that is not empty, so a profile that is only planned in one hospital is
// still shown for the group if another hospital has bed-days in it. The months may be added after
// accumulating, as the sum of running totals is the running total of the sums.
void add(Profiles& into, const Profiles& from)
{
    for (const auto& [code, p] : from) {
        Profile& q = into[code];
        if (q.name.isEmpty())
            q.name = p.name;
        for (int l = 0; l < 3; ++l) {
            q.plan[size_t(l)] += p.plan[size_t(l)];
            for (int m = 1; m <= 12; ++m)
                q.kd[size_t(l)][size_t(m)] += p.kd[size_t(l)][size_t(m)];
        }
    }
}

void writeHeader(TextGrid& g)
{
    g.SetCell(3, 0, QStringLiteral("Количество койко-дней"));
    g.SetCell(3, 1, QStringLiteral("План"));
    const char* const heads[] = {"ЛПУ", "профиль", "уровень", "годовой"};
    for (int c = 0; c < 4; ++c)
        g.SetCell(c, 2, QString::fromUtf8(heads[c]));
    for (int m = 1; m <= 12; ++m) {
        // Month m has columns 2m+2 and 2m+3: January 4 and 5, December 26 and 27, the last of the
        // grid.
        g.SetCell(2 * m + 2, 1, MonthName(m));
        g.SetCell(2 * m + 2, 2, QStringLiteral("факт."));
        g.SetCell(2 * m + 3, 2, QStringLiteral("%"));
    }
}

} // namespace

QStringList PlanByLevelJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void PlanByLevelJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    // The rural group alone counts as no choice, because CalcTS7 drops it.
    if (inputs.selLpu.isEmpty() && (inputs.groups - QSet<int>{GroupRural}).isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

// Hospitals are handled one after the other with three queries that are closed, given the next
// hospital and opened again; the other parameters are set once before the loop.
void PlanByLevelJob::CalcTS7(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int to = in.monthTo;
    QSet<int> groups = in.groups;
    groups.remove(GroupRural); // the page has no rural box
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), groups);

    auto grid = std::make_shared<TextGrid>(kCols, kHeaderRows + 1);
    grid->FixedCols = 4;
    grid->FixedRows = kHeaderRows;
    writeHeader(*grid);
    run.output().grids[QStringLiteral("page")] = grid;
    TextGrid& g = *grid;

    PageWorkbook wb;
    if (in.exportExcel) {
        wb = OpenPageWorkbook(run, 7);
        PasteGridToExcel(*wb.book, g, QStringLiteral("B2:AB4"), wb.ExcelCol, wb.ExcelRow, 2, 1, kCols, 3, wb.ExcelCol,
                         wb.ExcelRow, 'R');
    }
    // Takes grid rows from 0 but columns from 1, and passes both on from 1. Column 2 is thus the
    // grid's profile column.
    const auto paste = [&](const char* range, int gridRow, int lastRow, int firstCol, int lastCol) {
        if (in.exportExcel)
            PasteGridToExcel(*wb.book, g, QString::fromLatin1(range), wb.ExcelCol, wb.ExcelRow, firstCol, gridRow + 1,
                             lastCol, lastRow + 1, wb.ExcelCol, wb.ExcelRow, 'R');
    };

    // One block of four rows from `top`: the levels and their sum, the plan, the accumulated
    // bed-days of the months up to the end of the period and their shares of the plan.
    const auto writeBlock = [&](int top, const QString& name, const Profile& p) {
        g.SetRowCount(std::max(g.RowCount(), top + 4));
        g.SetCell(1, top, name);
        const char* const labels[] = {"РУ", "ГУ", "КУ", "ВСЕГО"};
        std::array<qint64, 13> sumKd{};
        qint64 sumPlan = 0;
        for (int r = 0; r < 4; ++r) {
            g.SetCell(2, top + r, QString::fromUtf8(labels[r]));
            const qint64 plan = r < 3 ? p.plan[size_t(r)] : sumPlan;
            sumPlan += r < 3 ? plan : 0;
            g.SetCell(3, top + r, plan == 0 ? QString() : QString::number(plan));
            for (int m = 1; m <= to; ++m) {
                const qint64 kd = r < 3 ? p.kd[size_t(r)][size_t(m)] : sumKd[size_t(m)];
                if (r < 3)
                    sumKd[size_t(m)] += kd;
                g.SetCell(2 * m + 2, top + r, kd == 0 ? QString() : QString::number(kd));
            }
        }
        // Works on the cells of the grid, so it must follow the loop that fills them and precede
        // the paste that copies them.
        for (int m = 1; m <= to; ++m)
            CalcColR(g, 3, 2 * m + 2, 2 * m + 3, top, top + 3, '%', 'R');
        paste("B6:AB9", top, top + 3, 2, kCols);
    };

    const QString state = StateOfBaseTitle(run.now());
    const auto titleOf = [&](const QString& name) {
        return name + QStringLiteral(", ") + MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(to)
            + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ") + state;
    };
    // A hospital's or group's blocks: its title, the profiles with bed-days, the ИТОГО of all.
    const auto blocks = [&](int& row, const QString& title, const Profiles& profiles) {
        g.SetRowCount(std::max(g.RowCount(), row + 1));
        g.SetCell(0, row, title);
        paste("B5:B5", row, row, 1, 1);
        Profile total;
        for (const auto& [code, p] : profiles) {
            // Summed before the check of the name, or ИТОГО would lose the plans of the profiles
            // that are not shown.
            for (int l = 0; l < 3; ++l) {
                total.plan[size_t(l)] += p.plan[size_t(l)];
                for (int m = 1; m <= 12; ++m)
                    total.kd[size_t(l)][size_t(m)] += p.kd[size_t(l)][size_t(m)];
            }
            if (p.name.isEmpty())
                continue; // a plan without bed-days: only in ИТОГО
            writeBlock(row + 1, p.name, p);
            row += 4;
        }
        writeBlock(row + 1, QStringLiteral("ИТОГО"), total);
        row += 4;
        if (in.exportExcel)
            PasteGridToExcel(*wb.book, g, QStringLiteral("B10:B10"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
    };

    // The two flags together carry the choice of residence: 0 and 0 for local, 1 and 1 for other,
    // 0 and 1 for both.
    const QString inog = in.residence == Residence::Other ? QStringLiteral("1") : QStringLiteral("0");
    const QString inog1 = in.residence == Residence::Local ? QStringLiteral("0") : QStringLiteral("1");
    db::Query kd(run.report(), QStringLiteral(
        "select k.RDMONTH, k.RPRF, k.RUROV, p.NAME, sum(k.RKD) SUMKD"
        " from SP_GETKDBYLEVELLPU(:lpu, :db, :de, :deflev, :ts, :inog, :oplat, :inog1) k"
        " left join PROFIL p on p.TIP_PROF = k.RPRF"
        " group by k.RDMONTH, k.RPRF, k.RUROV, p.NAME order by k.RPRF"));
    kd.setParam(QStringLiteral("db"), run.dateBeg());
    kd.setParam(QStringLiteral("de"), run.dateEnd());
    kd.setParam(QStringLiteral("ts"), in.tipStac);
    kd.setParam(QStringLiteral("inog"), inog);
    kd.setParam(QStringLiteral("inog1"), inog1);
    kd.setParam(QStringLiteral("oplat"), run.context().payKind);
    // The plan is taken with OPLAT 1 whatever the run's kind of payment; the bed-days follow the
    // run.
    db::Query plan(run.report(), QStringLiteral(
        "select PROFILE, sum(RY) RY, sum(GY) GY, sum(KY) KY from PLANINDEX"
        " where LPU = :lpu and TS = :ts and OPLAT = 1 group by PROFILE order by PROFILE"));
    plan.setParam(QStringLiteral("ts"), in.tipStac);
    db::Query urov(run.report(), QStringLiteral("select UROV from LPU where ID = :lpu"));

    std::map<int, Profiles> totals; // groups 1..5 (5 also the whole region); 6 without a group
    int row = kHeaderRows;
    int done = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(h.id));
        urov.close();
        urov.setParam(QStringLiteral("lpu"), h.id);
        urov.open();
        // The level letters Р, Г, К have the codes 51, 52, 53: the characters "3", "4", "5".
        const int code = LevelCode(urov.eof() ? QString() : urov.fieldByName(QStringLiteral("UROV")).asString().trimmed());
        // A hospital without a known level is left out of the page and of the group totals as
        // well.
        if (code < 51 || code > 53) {
            run.memo(QStringLiteral("- по ЛПУ (%1) не установлен уровень ЛПУ, расчет не будет выполнен").arg(h.id));
            continue;
        }
        const QString defLev = QString(QChar(code));
        Profiles profiles;
        kd.close();
        kd.setParam(QStringLiteral("lpu"), h.id);
        kd.setParam(QStringLiteral("deflev"), defLev);
        kd.open();
        for (; !kd.eof(); kd.next()) {
            const QString rurov = kd.fieldByName(QStringLiteral("RUROV")).asString().trimmed();
            // Type of stay 1 takes the level of each row, the other types the hospital's own level
            // for all rows. "3", "4", "5" become 0, 1, 2. Text that is not a number converts to 0
            // and so gives -3, which is reported and skipped.
            const int l = (in.tipStac == 1 ? rurov : defLev).toInt() - 3;
            if (l < 0 || l > 2) {
                run.memo(QStringLiteral("! обнаружен неизвестный уровень в коде МЭС (%1)").arg(rurov));
                continue;
            }
            Profile& p = profiles[kd.fieldByName(QStringLiteral("RPRF")).asInt()];
            const QString name = kd.fieldByName(QStringLiteral("NAME")).asString().trimmed();
            p.name = name.isEmpty() ? QStringLiteral("!!!") : name;
            // Two reports starting on different days of one month add up.
            p.kd[size_t(l)][size_t(kd.fieldByName(QStringLiteral("RDMONTH")).asDate().month())]
                += kd.fieldByName(QStringLiteral("SUMKD")).asInt64();
        }
        // Must run once, after all rows are read and before the figures are written or added to
        // totals. Bed-days of 10, 5 and 0 become 10, 15 and 15.
        for (auto& [c, p] : profiles)
            for (auto& levels : p.kd)
                for (int m = 2; m <= 12; ++m)
                    levels[size_t(m)] += levels[size_t(m - 1)]; // accumulated from January
        plan.close();
        plan.setParam(QStringLiteral("lpu"), h.id);
        plan.open();
        for (; !plan.eof(); plan.next()) {
            // May create a profile that had no bed-days; it stays without a name and so gets no
            // block of its own.
            Profile& p = profiles[plan.fieldByName(QStringLiteral("PROFILE")).asInt()];
            p.plan = {plan.fieldByName(QStringLiteral("RY")).asInt64(), plan.fieldByName(QStringLiteral("GY")).asInt64(),
                      plan.fieldByName(QStringLiteral("KY")).asInt64()};
        }
        blocks(row, titleOf(h.name), profiles);
        // Moves from the last row of ИТОГО to the next hospital's title, with no gap.
        row += 1;
        add(totals[TotalsGroup(h, year)], profiles);
    }
    run.progress(done);

    // The whole region: the departmental hospitals taken part plus groups 1 to 4.
    for (int grp = 1; grp <= 4; ++grp)
        add(totals[5], totals[grp]);
    row += 2;
    const char* const labels[] = {"", "ЦРБ", "г.Велигор", "г. Тальмерск", "Областные", "Вся область"};
    // Box for each index of `totals`; index 0 is a filler. A ticked group with no hospital counted
    // still gets its title and an empty ИТОГО.
    const int boxes[] = {0, 1, 2, 3, 4, GroupAll};
    for (int grp = 1; grp <= 5; ++grp) {
        if (!groups.contains(boxes[grp]))
            continue;
        blocks(row, titleOf(QString::fromUtf8(labels[grp])), totals[grp]);
        row += 2;
    }
    // Keeps one row below the fixed headings if no block was written.
    g.SetRowCount(std::max(g.RowCount(), kHeaderRows + 1));

    if (in.exportExcel)
        FinishPageWorkbook(run, 7, wb);
}

} // namespace zared::vorlask
