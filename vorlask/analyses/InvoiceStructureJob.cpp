/*
 * Reads the accepted reports of a period with their stages in one query, sorts the sums by
 * hospital and month, and lays them out in blocks with a column of amounts and a column of shares
 * per month. The hospital loop writes each block and feeds the group totals at the same time; the
 * region is then summed from them, and the checked groups go out through the same lambda. The
 * group blocks therefore have to follow the whole hospital loop. For the workbook, each block is
 * pasted from the finished grid.
 */
#include "InvoiceStructureJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "MonthlySummaryJobs.h"
#include "ReportQueries.h"
#include "ReportShared.h"

#include "platform/db/Query.h"

#include <array>
#include <map>
#include <vector>

namespace zared::vorlask {

namespace {

// Height of a block: the title in row 0, the header from row 1, the amounts in rows 3 to 13 and an
// empty row 14 before the next block.
constexpr int kBlockRows = 15;
// Block rows of the amounts.
enum Line {
    // The values are offsets from the title row and also the first index into Amounts. Loops run
    // from Register to Intensive, so the numbers must stay without gaps and below 14.
    Register = 3, MainByStandard = 4, MainAbove = 5, MainWithout = 6, MainTotal = 7, Accomp1 = 8, Accomp2 = 9,
    Accomp3 = 10, AccompTotal = 11, Unfinished = 12, Intensive = 13
};

} // namespace

QStringList InvoiceStructureJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"),     QStringLiteral("ts"),   QStringLiteral("residence"),
            QStringLiteral("lpus"), QStringLiteral("groups"), QStringLiteral("excel")};
}

void InvoiceStructureJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    if (inputs.selLpu.isEmpty() && inputs.groups.isEmpty())
        throw ReportInputError(NoHospitalChosen(HospitalChoice::MarksOrGroups));
}

void InvoiceStructureJob::CalcTS13(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    const int from = in.monthFrom;
    const int months = in.monthTo - in.monthFrom + 1;
    // For a period of 3 months the amounts stand in columns 1, 3 and 5, each share one column to
    // the right, and the period total in column 7 with its share in 8. A full year ends at column
    // 26, within the 30 of the grid.
    const int totalCol = 2 * months + 1;
    const QList<Hospital> hospitals
        = SelectHospitals(ListedHospitals(run), QSet<int>(in.selLpu.begin(), in.selLpu.end()), in.groups);

    auto grid = std::make_shared<TextGrid>(30, 1);
    run.output().grids[QStringLiteral("page")] = grid;
    TextGrid& g = *grid;

    PageWorkbook wb;
    if (in.exportExcel)
        wb = OpenPageWorkbook(run, 13);

    const QString tail = QStringLiteral(", ") + MonthName(from) + QStringLiteral(" - ") + MonthName(in.monthTo)
        + QStringLiteral(", ") + QString::number(year) + QStringLiteral(", ") + StateOfBaseTitle(run.now())
        + QStringLiteral(", ") + ResidenceText(in.residence);

    // Writes a block from its amounts (kopecks by block row and month of the period): the
    // accompanying total, the period total, the shares of the register total; then the workbook.
    using Amounts = std::array<std::array<qint64, 13>, 14>; // [row][month k], k 12 = the total
    // The array must come in with index 12 at zero, because the period total is added up there.
    // The callers pass a fresh zeroed array per block; a second call on the same one would double
    // the total.
    const auto writeBlock = [&](int top, const QString& title, Amounts& a) {
        g.SetCell(0, top, title);
        OutHeaderEcon7(g, top + 1, from, months - 1);
        for (int k = 0; k < months; ++k) {
            // Derived here for hospitals and groups alike, before the loop below takes this row
            // into the period total.
            a[AccompTotal][size_t(k)] = a[Accomp1][size_t(k)] + a[Accomp2][size_t(k)] + a[Accomp3][size_t(k)];
            for (int line = Register; line <= Intensive; ++line)
                a[size_t(line)][12] += a[size_t(line)][size_t(k)];
        }
        for (int k = 0; k <= months; ++k) {
            const int col = k < months ? 2 * k + 1 : totalCol;
            for (int line = Register; line <= Intensive; ++line) {
                const qint64 v = a[size_t(line)][size_t(k < months ? k : 12)];
                g.SetCell(col, top + line, v == 0 ? QString() : CentsText(v));
            }
            // The divisor is the register cell of the same column, so the amounts must be written
            // first. The range is 13 - 3 + 1 = 11 rows, the register row included.
            CalcColCellR(g, col, top + Register, col, top + Register, col + 1, top + Register,
                         Intensive - Register + 1, 'C');
        }
        if (!in.exportExcel)
            return;
        xlsx::Workbook& book = *wb.book;
        PasteGridToExcel(book, g, QStringLiteral("A2:A2"), wb.ExcelCol, wb.ExcelRow, 1, top + 1, 1, top + 1,
                         wb.ExcelCol, wb.ExcelRow, 'R');
        PasteGridToExcel(book, g, QStringLiteral("A3:A15"), wb.ExcelCol, wb.ExcelRow, 1, top + 2, 1, top + 14,
                         wb.ExcelCol, wb.ExcelRow, 'C');
        // Amount and share are pasted as a pair: for k = 1, col is 3 and the pair is columns 4 and
        // 5, as the paste counts from 1.
        for (int k = 0; k <= months; ++k) {
            const int col = k < months ? 2 * k + 1 : totalCol;
            PasteGridToExcel(book, g, QStringLiteral("B3:C15"), wb.ExcelCol, wb.ExcelRow, col + 1, top + 2, col + 2,
                             top + 14, wb.ExcelCol, wb.ExcelRow, 'C');
        }
        // The pairs were laid side by side, so the next block has to start again from the first
        // column.
        wb.ExcelCol = 1;
        wb.ExcelRow += kBlockRows;
    };

    // The three readings (all stages, the stages without a standard, the unfinished cases) of
    // every hospital in one pass over the period: the last two as sums of the stages they take
    // (three statements per hospital read each hospital's period three times).
    db::Query q(run.report(), QStringLiteral(
        "select r.LPU, r.DATE_BEG, cast(count(*) as INTGER) CNT,"
        " cast(sum(coalesce(m.OCNCOST, 0) + coalesce(m.DOPCOST, 0)) as varchar(32)) R1,"
        " cast(sum(m.OCNCOSTPOMES) as varchar(32)) R2, cast(sum(m.OCNCOSTSVMES) as varchar(32)) R3,"
        " cast(sum(m.OCNCOST) as varchar(32)) R5, cast(sum(m.COP1COST) as varchar(32)) R6,"
        " cast(sum(m.COP2COST) as varchar(32)) R7, cast(sum(m.COP3COST) as varchar(32)) R8,"
        " cast(sum(m.COSTINTENSIV) as varchar(32)) R11,"
        " cast(sum(iif(m.KOD_MES = '0', m.OCNCOST, null)) as varchar(32)) R5_WITHOUT,"
        " cast(sum(iif(m.INTERRUPT = 0, m.OCNCOST, null)) as varchar(32)) R5_UNFINISHED"
        " from REPORTS r left join MTL m on m.REPN = r.REPN"
        " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :db and r.DATE_END <= :de"
        " and %inog and r.TIP_STAC = :ts and r.OPLAT = :opl"
        " group by r.LPU, r.DATE_BEG"));
    q.setMacro(QStringLiteral("inog"), ResidenceFragment(in.residence, QStringLiteral("r.INOGOR")));
    q.setParam(QStringLiteral("ts"), in.tipStac);
    q.setParam(QStringLiteral("opl"), run.context().payKind);
    // Together with :de this takes only reports that lie wholly inside the period; one that begins
    // in it and ends later is left out.
    q.setParam(QStringLiteral("db"), QDateTime(run.dateBeg(), QTime()));
    q.setParam(QStringLiteral("de"), QDateTime(run.dateEnd(), QTime()));
    struct Month {
        QDate begin;
        std::map<QString, qint64> kopecks; // by column
    };
    // A hospital gets an entry as soon as one of its reports is found, even a report without
    // stages, since the stages are joined from the left.
    std::map<int, std::vector<Month>> byHospital;
    for (q.open(); !q.eof(); q.next()) {
        Month m{q.fieldByName(QStringLiteral("DATE_BEG")).asDate(), {}};
        // Each column that put reads below must be in this list: it uses at(), which throws for a
        // missing key.
        for (const char* column : {"R1", "R2", "R3", "R5", "R6", "R7", "R8", "R11", "R5_WITHOUT", "R5_UNFINISHED"})
            m.kopecks[QString::fromLatin1(column)] = q.fieldByName(QString::fromLatin1(column)).asKopecks();
        byHospital[q.fieldByName(QStringLiteral("LPU")).asInt()].push_back(std::move(m));
    }
    q.close();

    GroupTotals totals; // (group, block row, month k): kopecks
    int row = 0;
    int done = 0;
    run.progress(0, int(hospitals.size()));
    for (const Hospital& h : hospitals) {
        run.checkCancel();
        run.progress(done++);
        run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(h.id));
        const int group = TotalsGroup(h, year);
        Amounts a{};
        const auto found = byHospital.find(h.id);
        if (found != byHospital.end())
            for (const Month& m : found->second) {
                // With from = 4 and months = 3, April gives 0 and June 2; a month outside the
                // period is skipped, which keeps the index inside the array.
                const int k = m.begin.month() - from;
                if (k < 0 || k >= months)
                    continue;
                const auto put = [&](int line, const char* column) {
                    const qint64 v = m.kopecks.at(QString::fromLatin1(column));
                    // Added and not assigned, because the rows are grouped by start date and two
                    // reports begun on different days of one month come as two rows.
                    a[size_t(line)][size_t(k)] += v;
                    totals.add(group, line, k, v);
                };
                put(Register, "R1");
                put(MainByStandard, "R2");
                put(MainAbove, "R3");
                put(MainTotal, "R5");
                put(Accomp1, "R6");
                put(Accomp2, "R7");
                put(Accomp3, "R8");
                put(Intensive, "R11");
                put(MainWithout, "R5_WITHOUT");
                put(Unfinished, "R5_UNFINISHED");
            }
        // A hospital without reports gets no block, and row stays where it is, so no gap is left
        // in the grid.
        if (found == byHospital.end()) {
            run.memo(QStringLiteral(" - отчет не найден"));
            continue;
        }
        g.SetRowCount(row + kBlockRows);
        writeBlock(row, h.name + tail, a);
        row += kBlockRows;
    }
    run.progress(done);

    // The whole region: the departmental hospitals taken part plus groups 1 to 4.
    for (int grp = 1; grp <= 4; ++grp)
        for (int line = Register; line <= Intensive; ++line)
            for (int k = 0; k < months; ++k)
                totals.add(5, line, k, totals.value(grp, line, k));

    // The rural title is used only when the rural mark stands without that of group 1.
    const bool rural = in.groups.contains(GroupRural) && !in.groups.contains(1);
    const struct {
        int group;
        bool shown;
        QString label;
    } blocks[] = {
        {1, in.groups.contains(1) || in.groups.contains(GroupRural), rural ? QStringLiteral("ЦРБ Село") : QStringLiteral("ЦРБ")},
        {2, in.groups.contains(2), QStringLiteral("г.Велигор")},
        {3, in.groups.contains(3), QStringLiteral("г. Тальмерск")},
        {4, in.groups.contains(4), QStringLiteral("Областные")},
        {5, in.groups.contains(GroupAll), QStringLiteral("Вся область")},
    };
    bool first = true;
    for (const auto& b : blocks) {
        if (!b.shown)
            continue;
        if (first)
            ++row; // one empty row between the hospitals and the groups
        first = false;
        Amounts a{};
        // The accompanying total is left out because writeBlock derives it from its three parts.
        for (int line = Register; line <= Intensive; ++line)
            if (line != AccompTotal)
                for (int k = 0; k < months; ++k)
                    a[size_t(line)][size_t(k)] = totals.value(b.group, line, k);
        g.SetRowCount(row + kBlockRows);
        writeBlock(row, b.label + tail, a);
        row += kBlockRows;
    }

    if (in.exportExcel)
        FinishPageWorkbook(run, 13, wb);
}

} // namespace zared::vorlask
