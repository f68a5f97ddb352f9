#include "DocActionJob.h"

#include "AnalysisExcel.h"
#include "AnalysisGrid.h"
#include "AnalysisPages.h"
#include "CommonU.h"
#include "ReportShared.h"
#include "common/ExcelBordersU.h"

#include "platform/db/Query.h"

#include <map>

namespace zared::vorlask {

namespace {

constexpr int BlockRows = 20;

// The block row of a disease's action code: 1 к, 2 л, 4 д, 3 к+л, 5 к+д, 6 л+д, 7 к+л+д; any
// other code the last row.
int RowOfActionCode(int code)
{
    switch (code) {
    case 1: return 12;
    case 2: return 13;
    case 4: return 14;
    case 3: return 15;
    case 5: return 16;
    case 6: return 17;
    case 7: return 18;
    default: return 19;
    }
}

// The blocks in their order: the box's group code of ReportInputs and the title's start.
struct BlockDef {
    int group;
    const char* title;
};
const BlockDef kBlocks[] = {{1, "ЦРБ, "},        {2, "г.Велигор, "},   {3, "г. Тальмерск, "},
                            {4, "Областные, "},  {GroupAll, "Вся область, "}, {5, "Ведомственные, "}};

} // namespace

QString TypeOfStayCaption(int tipStac)
{
    static const char* const captions[] = {"", "стационар круглосуточный", "дневной при поликлинике", "стационар на дому",
                                           "стационар при стационаре"};
    return tipStac >= 1 && tipStac <= 4 ? QString::fromUtf8(captions[tipStac]) : QString();
}

QString DocActionJob::title() const { return QString::fromUtf8(AnalysisPageOf(12).caption); }

QStringList DocActionJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("ts"), QStringLiteral("groups"),
            QStringLiteral("excel")};
}

void DocActionJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.tipStac < 1 || inputs.tipStac > 4)
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
}

void DocActionJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const int year = run.context().workYear;
    // From 2006 the stages carry their own payment kind: only those of the calculation's kind.
    const bool oplatFilter = year > 2005;
    const QList<Hospital> hospitals = LoadHospitals(run.report());

    auto grid = std::make_shared<TextGrid>(2, 1);
    grid->FixedCols = 2;
    run.output().grids[QStringLiteral("page")] = grid;
    PageWorkbook wb;
    if (in.exportExcel)
        wb = OpenPageWorkbook(run, 12);

    // What a hospital's column shows, read once per hospital in one pass over the procedure's
    // rows (grouped by kind of row, number of diseases and action code) and kept for every block
    // the hospital belongs to; a query per figure and block ran the procedure ten times over.
    struct Actions {
        qint64 stages = 0, diseases = 0;    // stage rows, the sum of their diseases
        std::map<int, qint64> byDiseases;   // stage rows by their number of diseases, 0 left out
        bool anyDisease = false;            // a disease row: the action sums are shown
        qint64 rk = 0, rl = 0, rd = 0;      // diseases with a consultation, treatment, diagnostics
        std::map<int, qint64> byCode;       // disease rows by action code
    };
    std::map<int, Actions> read;
    db::Query q(run.report(), QStringLiteral(
        "select iif(RID = 0, 0, 1) DISEASE, RACC, RKLD, cast(count(*) as integer) CNT, cast(sum(RK) as integer) CRK,"
        " cast(sum(RL) as integer) CRL, cast(sum(RD) as integer) CRD"
        " from SP_DOCACTION(:p_LPU, :p_DB, :p_DE, :p_TS, :p_Vid_op) sp where 1 = 1 %oplat group by 1, 2, 3"));
    const auto actionsOf = [&](int lpu) -> const Actions& {
        const auto found = read.find(lpu);
        if (found != read.end())
            return found->second;
        q.close();
        q.setMacro(QStringLiteral("oplat"), oplatFilter ? db::SqlFragment(QStringLiteral("and OPL = :opl"))
                                                              .bind(QStringLiteral("opl"), run.context().payKind)
                                                        : db::SqlFragment());
        q.setParam(QStringLiteral("p_LPU"), lpu);
        q.setParam(QStringLiteral("p_DB"), QDateTime(run.dateBeg(), QTime()));
        q.setParam(QStringLiteral("p_DE"), QDateTime(run.dateEnd(), QTime()));
        q.setParam(QStringLiteral("p_TS"), in.tipStac);
        q.setParam(QStringLiteral("p_Vid_op"), run.context().payKind);
        Actions a;
        for (q.open(); !q.eof(); q.next()) {
            const qint64 n = q.fieldByName(QStringLiteral("CNT")).asInt64();
            if (q.fieldByName(QStringLiteral("DISEASE")).asInt() == 0) {
                const int racc = q.fieldByName(QStringLiteral("RACC")).asInt();
                a.stages += n;
                a.diseases += racc * n;
                if (racc != 0)
                    a.byDiseases[racc] += n;
            } else {
                a.anyDisease = true;
                a.rk += q.fieldByName(QStringLiteral("CRK")).asInt64();
                a.rl += q.fieldByName(QStringLiteral("CRL")).asInt64();
                a.rd += q.fieldByName(QStringLiteral("CRD")).asInt64();
                a.byCode[q.fieldByName(QStringLiteral("RKLD")).asInt()] += n;
            }
        }
        return read.emplace(lpu, a).first->second;
    };
    const auto setCount = [&](int col, int row, qint64 v) { grid->SetCell(col, row, v ? QString::number(v) : QString()); };

    int start = 0; // the block's title row
    for (const BlockDef& block : kBlocks) {
        if (!in.groups.contains(block.group))
            continue;
        grid->SetRowCount(start + BlockRows);
        OutHeaderExp3(*grid, start + 2);
        grid->SetCell(1, start + 19, QStringLiteral("Другие коды врач. действий (абс.)"));
        const QString title = QString::fromUtf8(block.title) + TypeOfStayCaption(in.tipStac) + QStringLiteral(", ")
            + MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + QStringLiteral(", ")
            + QString::number(year);
        grid->SetCell(0, start, title);
        if (in.exportExcel)
            PasteTitleToExcel(*wb.book, QStringLiteral("A2:A2"), wb.ExcelCol, wb.ExcelRow, 'R', title);

        int col = 1;
        for (const Hospital& h : hospitals) {
            run.checkCancel();
            const bool member = block.group == GroupAll || h.group == block.group;
            if (!member)
                continue;
            run.memo(QStringLiteral("Поиск отчетов по ЛПУ (%1) ...").arg(h.id));
            const Actions& a = actionsOf(h.id);
            if (a.stages == 0)
                continue;
            const int c = col + 1;
            if (grid->ColCount() <= c)
                grid->SetColCount(c + 1);
            grid->SetCell(c, start + 1, h.name);
            setCount(c, start + 2, a.stages);
            setCount(c, start + 3, a.diseases);
            for (const auto& [racc, n] : a.byDiseases)
                setCount(c, start + 5 + racc, n);
            setCount(c, start + 9, a.rk);
            setCount(c, start + 10, a.rl);
            setCount(c, start + 11, a.rd);
            qint64 other = 0;
            for (const auto& [code, n] : a.byCode) {
                const int row = RowOfActionCode(code);
                if (row == 19)
                    other += n;
                else
                    grid->SetCell(c, start + row, QString::number(n));
            }
            grid->SetCell(c, start + 19, other ? QString::number(other) : QString());
            ++col;
        }

        // The derived rows and the shares of every hospital column.
        const int c1 = 2, c2 = col;
        if (c2 >= c1) {
            CalcColC(*grid, start + 6, start + 7, start + 5, c1, c2, '+');
            CalcColC(*grid, start + 8, start + 5, start + 5, c1, c2, '+');
            CalcColC(*grid, start + 5, start + 2, start + 4, c1, c2, '-');
            for (int r = 4; r <= 8; ++r)
                CalcColR(*grid, start + 2, start + r, start + r, c1, c2, '%', 'C');
            for (int r = 9; r <= 18; ++r)
                CalcColR(*grid, start + 3, start + r, start + r, c1, c2, '%', 'C');
        }
        if (in.exportExcel) {
            const int row = wb.ExcelRow;
            PasteGridToExcel(*wb.book, *grid, QStringLiteral("A3:B20"), wb.ExcelCol, wb.ExcelRow, 1, start + 2, 2,
                             start + 20, 1, row, 'C');
            for (int c = c1; c <= c2; ++c) {
                const int atCol = wb.ExcelCol;
                PasteGridToExcel(*wb.book, *grid, QStringLiteral("C3:C20"), wb.ExcelCol, wb.ExcelRow, c + 1, start + 2,
                                 c + 1, start + 20, atCol, row, 'C');
            }
            // The row of other codes lies below the prototypes: it gets their lines.
            SetCellBorders(*wb.book, row + 18, 1, row + 18, std::max(c2 + 1, 2));
            wb.ExcelCol = 1;
            wb.ExcelRow += 19;
            const TextGrid none;
            PasteGridToExcel(*wb.book, none, QStringLiteral("A21:A21"), wb.ExcelCol, wb.ExcelRow, -1, 0, 0, 0, 0, 0, 'R');
        }
        start += BlockRows;
    }
    if (in.exportExcel)
        FinishPageWorkbook(run, 12, wb);
}

} // namespace zared::vorlask
