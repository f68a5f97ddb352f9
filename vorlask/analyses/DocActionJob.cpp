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
    const QList<Hospital> hospitals = ListedHospitals(run);

    auto grid = std::make_shared<TextGrid>(2, 1);
    grid->FixedCols = 2;
    run.output().grids[QStringLiteral("page")] = grid;
    PageWorkbook wb;
    if (in.exportExcel)
        wb = OpenPageWorkbook(run, 12);

    // What a hospital's column shows. Every hospital's stages are counted in one grouped pass
    // over the period; a second pass groups only the stages that name an accompanying disease
    // by hospital, the diseases filled in and their action codes, and the codes are read here
    // as SP_DOCACTION reads them. (Running that procedure once per hospital spent most of the
    // report's time in its row-by-row loop.)
    struct Actions {
        qint64 stages = 0, diseases = 0;    // stage rows, the sum of their diseases
        std::map<int, qint64> byDiseases;   // stage rows by their number of diseases, 0 left out
        qint64 rk = 0, rl = 0, rd = 0;      // diseases with a consultation, treatment, diagnostics
        std::map<int, qint64> byCode;       // disease rows by action code
    };
    std::map<int, Actions> read;
    bool loaded = false;
    const auto load = [&] {
        loaded = true;
        const QString from = QStringLiteral(
            " from REPORTS r join MTL m on m.REPN = r.REPN"
            " where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :p_DB and r.DATE_BEG <= :p_DE"
            " and r.TIP_STAC = :p_TS and r.OPLAT = :p_Vid_op %oplat");
        const auto open = [&](db::Query& q) {
            q.setMacro(QStringLiteral("oplat"), oplatFilter ? db::SqlFragment(QStringLiteral("and m.OPLAT = :opl"))
                                                                  .bind(QStringLiteral("opl"), run.context().payKind)
                                                            : db::SqlFragment());
            q.setParam(QStringLiteral("p_DB"), QDateTime(run.dateBeg(), QTime()));
            q.setParam(QStringLiteral("p_DE"), QDateTime(run.dateEnd(), QTime()));
            q.setParam(QStringLiteral("p_TS"), in.tipStac);
            q.setParam(QStringLiteral("p_Vid_op"), run.context().payKind);
            q.open();
        };
        db::Query stages(run.report(), QStringLiteral("select r.LPU, count(*) N") + from + QStringLiteral(" group by r.LPU"));
        for (open(stages); !stages.eof(); stages.next())
            read[stages.field(0).asInt()].stages += stages.field(1).asInt64();
        // A disease counts when its field holds more than blanks; reports that end before
        // 01.08.2004 used the older order of the codes (1 diagnostics, 2 consultation, 4 treatment).
        db::Query diseases(run.report(), QStringLiteral(
            "select r.LPU, iif(r.DATE_END < date '2004-08-01', 1, 0) OLD_CODES,"
            " iif(nullif(trim(m.ACCOMP1), '') is null, 0, 1) A1, iif(nullif(trim(m.ACCOMP2), '') is null, 0, 1) A2,"
            " iif(nullif(trim(m.ACCOMP3), '') is null, 0, 1) A3, m.ACCOMP_L1, m.ACCOMP_L2, m.ACCOMP_L3, count(*) N")
            + from + QStringLiteral(" and (m.ACCOMP1 is not null or m.ACCOMP2 is not null or m.ACCOMP3 is not null)"
                                    " group by 1, 2, 3, 4, 5, 6, 7, 8"));
        enum { ColLpu, ColOld, ColFilled, ColCode = ColFilled + 3, ColCount = ColCode + 3 };
        for (open(diseases); !diseases.eof(); diseases.next()) {
            Actions& a = read[diseases.field(ColLpu).asInt()];
            const qint64 n = diseases.field(ColCount).asInt64();
            int racc = 0;
            for (int i = 0; i < 3; ++i) {
                if (diseases.field(ColFilled + i).asInt() == 0)
                    continue;
                ++racc;
                int code = diseases.field(ColCode + i).asInt(); // none reads as 0
                const bool known = code >= 1 && code <= 7;
                if (known && diseases.field(ColOld).asInt() == 1)
                    code = ((code & 2) ? 1 : 0) + ((code & 4) ? 2 : 0) + ((code & 1) ? 4 : 0);
                if (known) {
                    a.rk += (code & 1) ? n : 0;
                    a.rl += (code & 2) ? n : 0;
                    a.rd += (code & 4) ? n : 0;
                }
                a.byCode[code] += n;
            }
            a.diseases += racc * n;
            if (racc != 0)
                a.byDiseases[racc] += n;
        }
    };
    const auto actionsOf = [&](int lpu) -> const Actions& {
        if (!loaded)
            load();
        return read[lpu];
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
