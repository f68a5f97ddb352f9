#include "VolumesCostsJob.h"

#include "EconomistReports.h"

#include "CommonU.h"
#include "ReportQueries.h"
#include "ReportSheet.h"
#include "ReportShared.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace zared::vorlask {

VolCostArgs VolCostArgsOf(const ReportInputs& in)
{
    const bool oms = in.payKinds.contains(1);
    const bool vmp = in.payKinds.contains(6);
    VolCostArgs a;
    a.oplat1 = oms || in.nszOms ? 1 : 0;
    a.dopFondOms = NszValue(oms, in.nszOms);
    a.oplat2 = vmp || in.nszVmp ? 6 : 0;
    a.dopFondVmp = NszValue(vmp, in.nszVmp);
    a.oplat3 = in.payKinds.contains(7) ? 7 : 0;
    return a;
}

QString VolCostSuffix(const ReportInputs& in)
{
    QString s = QStringLiteral(" (");
    if (in.nszOms)
        s += QStringLiteral("НСЗ+");
    if (in.payKinds.contains(1))
        s += QStringLiteral("СМП+");
    if (in.payKinds.contains(6))
        s += QStringLiteral("ВМП+");
    if (in.payKinds.contains(7))
        s += QStringLiteral("МР+");
    s.chop(1);
    return s + QStringLiteral(")");
}

QString VolumesCostsJob::title() const
{
    return type_ == 50 ? QStringLiteral("Объёмы и затраты по стационарно-замещающей помощи (ЭКОН 0)")
                       : QStringLiteral("Объёмы и затраты (ЭКОН 0)");
}

QStringList VolumesCostsJob::inputKeys() const
{
    return {QStringLiteral("from"),   QStringLiteral("to"),      QStringLiteral("ts"),
            QStringLiteral("oplat"),  QStringLiteral("nsz-oms"), QStringLiteral("nsz-vmp")};
}

void VolumesCostsJob::validate(const ReportInputs& in) const
{
    IReportJob::validate(in);
    if (type_ == 24 && (in.tipStac < 1 || in.tipStac > 4))
        throw ReportInputError(QStringLiteral("Не выбран тип стационара"));
    CheckPayKinds(in, {1, 6, 7}, QStringLiteral("Виды оплаты отчета: ОМС (1), ВМП (6), реабилитация (7)"));
}

namespace {

constexpr int kFirstRow = 9;
constexpr int kGroups = 5;   // bed days, cases, TER_PR, WITHOUT_ONECH, ONECH_COST
constexpr int kLastCol = 17; // Q

using Figures = std::array<qint64, kGroups>; // counts, then money in kopecks

Figures operator-(const Figures& a, const Figures& b)
{
    Figures d{};
    for (int g = 0; g < kGroups; ++g)
        d[size_t(g)] = a[size_t(g)] - b[size_t(g)];
    return d;
}

struct HospitalFigures {
    QVariant npp; // LPU.NPP, null when the hospital has none
    int lpu = 0;
    QString name;
    QString polis;
    Figures f{};
};

// Which cases a sheet takes by their МЭК sum.
enum class Mek { Without, With, Any };

struct Sheet {
    const char* name;
    bool local;
    Mek mek;
};
const Sheet kSheets[6] = {
    {"Все", false, Mek::Without},
    {"Местные", true, Mek::Without},
    {"Все(МЭК)", false, Mek::With},
    {"Местные(МЭК)", true, Mek::With},
    {"Предъявлено (Все)", false, Mek::Any},
    {"Предъявлено (Мест.)", true, Mek::Any},
};

const char* const kTypeTitles[4] = {
    "Тип стационара: круглосуточный стационар", "Тип стационара: дневной стационар при поликлинике",
    "Тип стационара: стационар на дому", "Тип стационара: стационар при стационаре"};

// A case counts when the smallest stage its stage's operations give by STAGE_KSG (the group
// valid at discharge) is 1, or when none of them is staged: a treatment of several stays is
// counted at its first.
//
// The figures come per hospital, insurer and МЭК mark of the case. Both are marks of the case,
// so every case falls into one part and each sheet's figures, distinct cases included, are the
// sums of its parts: the whole year is read twice (all residents, local residents) rather than
// twice per sheet.
// The stages are summed per hospital, insurer, МЭК mark and population before the hospital's
// name and order are joined to the sums (joined to every stage, they made every row of the
// year's sort wide). Each stage's figures and keys are worked out before the grouping, so that
// the year's sort carries them alone and not every column they come from. The sum without the
// one-off payments is the territorial sum less their sum (exact sums of kopecks).
//
// The year's statement counts every case of a part; the cases none of whose stages of the part
// counts are counted apart and taken off. Only a case with an operation of a staged service can
// be one of them: looking up the operations of every stage of the year cost more than the rest
// of the statement.
const char* const kStageKeys =
    "select r.LPU, s.POLIS, case when s.SUM_MEK is null then 0 else 1 end MEK, iif(r.INOGOR = '0', 1, 0) LOCAL_REPORT";
const char* const kStageConditions =
    " where %1 and r.DATE_BEG between :pdb and :pde"
    " and ((coalesce(s.DOPFOND, 0) = :DopFond_OMS) or (2 = :DopFond_OMS) or (r.OPLAT <> 1))"
    " and ((coalesce(s.DOPFOND, 0) = :DopFond_VMP) or (2 = :DopFond_VMP) or (r.OPLAT <> 6))"
    " and ((r.OPLAT = :oplat1) or (r.OPLAT = :oplat2) or (r.OPLAT = :oplat3))"
    " and r.SEE1 = 1 and r.SEE2 = 1 and m.OPLAT = r.OPLAT";

QString volCostSql()
{
    return QStringLiteral(
               "select l.NPP, x.LPU, l.NAME, x.POLIS, x.MEK, x.LOCAL_REPORT, x.CNT, x.KD, x.TER_PR, x.ONECH_COST"
               " from (select d.LPU, d.POLIS, d.MEK, d.LOCAL_REPORT, cast(count(distinct d.ID_ILL) as integer) CNT,"
               " cast(coalesce(sum(d.KDOMS), 0) as bigint) KD,"
               " cast(cast(coalesce(sum(d.TER_PR), 0) as numeric(18,2)) as varchar(32)) TER_PR,"
               " cast(cast(coalesce(sum(d.ONECH_COST), 0) as numeric(18,2)) as varchar(32)) ONECH_COST"
               " from (")
        + QString::fromUtf8(kStageKeys)
        + QStringLiteral(", s.ID_ILL, m.KDOMS,"
                         " coalesce(m.OCNCOST, 0) - coalesce(m.MOD_FFOMS_COST, 0) - coalesce(m.MOD_ZARED_COST, 0)"
                         "   - coalesce(m.MOD_TRAIN_COST, 0) TER_PR, m.ONECH_COST"
                         " from REPORTS r join MTL m on r.REPN = m.REPN join STACION s on s.ID_ILL = m.ID_ILL")
        + QString::fromUtf8(kStageConditions)
        + QStringLiteral(") d group by d.LPU, d.POLIS, d.MEK, d.LOCAL_REPORT) x"
                         " join LPU l on l.ID = x.LPU"
                         " order by l.NPP, x.LPU, x.POLIS, x.MEK, x.LOCAL_REPORT");
}

// The cases of each part none of whose stages of the part counts, from the cases with an
// operation of a staged service.
QString uncountedSql()
{
    return QStringLiteral("select d.LPU, d.POLIS, d.MEK, d.LOCAL_REPORT, cast(count(*) as integer) UNCOUNTED from (")
        + QString::fromUtf8(kStageKeys)
        + QStringLiteral(", s.ID_ILL, max(case when coalesce((select min(sk.STAGE) from OPERAT o"
                         "   join STAGE_KSG sk on sk.USLUG = o.USLUG"
                         "   left join SPR_KSG_GROUP g on g.KSG_ID = sk.KSG and sk.USLUG = g.USLUG and g.DBEG <= sk.DATEBEG"
                         "     and (g.DEND >= sk.DATEEND or g.DEND is null)"
                         "   where o.ID_ILL = m.ID_ILL and o.NOM_MTL = m.NOM_MTL"
                         "     and g.DBEG <= s.OUT_STAC and (g.DEND >= s.OUT_STAC or g.DEND is null)), 1) = 1"
                         "   then 1 else 0 end) COUNTED"
                         " from (select distinct o.ID_ILL from OPERAT o join STAGE_KSG sk on sk.USLUG = o.USLUG) c"
                         " join MTL m on m.ID_ILL = c.ID_ILL join STACION s on s.ID_ILL = m.ID_ILL"
                         " join REPORTS r on r.REPN = m.REPN")
        + QString::fromUtf8(kStageConditions)
        + QStringLiteral(" group by 1, 2, 3, 4, 5) d where d.COUNTED = 0 group by 1, 2, 3, 4");
}

// One part: a hospital's cases of one insurer (as stored) and МЭК mark, of its local patients'
// reports or of its other reports.
struct Part {
    HospitalFigures h; // h.polis as stored
    bool mek = false;
    bool localReport = false;
};

Figures operator+(const Figures& a, const Figures& b)
{
    Figures d{};
    for (int g = 0; g < kGroups; ++g)
        d[size_t(g)] = a[size_t(g)] + b[size_t(g)];
    return d;
}

class VolCostQuery {
public:
    VolCostQuery(ReportRun& run, int type) : run_(run), type_(type) {}

    // The sheet's figures per hospital in the order of LPU.NPP, LPU; by insurer, per hospital
    // and insurer (trimmed), as the query grouped by the stored insurer would give them.
    // The year is read once for every sheet: a case belongs to one report, so the parts of the
    // local patients' reports and of the others add up to the figures of all of them.
    std::vector<HospitalFigures> rows(const Sheet& sheet, bool localOnly, bool byInsurer)
    {
        if (!read_) {
            parts_ = read();
            read_ = true;
        }
        std::vector<HospitalFigures> out;
        std::map<std::pair<int, QString>, size_t> at; // (hospital, stored insurer) -> row of out
        for (const Part& p : parts_) {
            if ((sheet.mek == Mek::Without && p.mek) || (sheet.mek == Mek::With && !p.mek) || (localOnly && !p.localReport))
                continue;
            const std::pair<int, QString> key{p.h.lpu, byInsurer ? p.h.polis : QString()};
            const auto [it, added] = at.emplace(key, out.size());
            if (added) {
                out.push_back(p.h);
                if (byInsurer)
                    out.back().polis = p.h.polis.trimmed();
                else
                    out.back().polis.clear();
            } else {
                out[it->second].f = out[it->second].f + p.h.f;
            }
        }
        return out;
    }

private:
    // A part's key as the database groups it: the insurer without its trailing blanks, NULL apart.
    using PartKey = std::tuple<int, bool, QString, bool, bool>;
    static PartKey partKey(db::Query& q)
    {
        const db::Field polis = q.fieldByName(QStringLiteral("POLIS"));
        QString p = polis.isNull() ? QString() : polis.asString();
        while (p.endsWith(u' '))
            p.chop(1);
        return {q.fieldByName(QStringLiteral("LPU")).asInt(), polis.isNull(), p,
                q.fieldByName(QStringLiteral("MEK")).asInt() != 0,
                q.fieldByName(QStringLiteral("LOCAL_REPORT")).asInt() != 0};
    }

    void bind(db::Query& q)
    {
        const ReportInputs& in = run_.inputs();
        if (type_ != 50)
            q.setParam(QStringLiteral("ts"), in.tipStac);
        const VolCostArgs a = VolCostArgsOf(in);
        q.setParam(QStringLiteral("pdb"), QDateTime(run_.dateBeg(), QTime()));
        q.setParam(QStringLiteral("pde"), QDateTime(run_.dateEnd(), QTime()));
        q.setParam(QStringLiteral("DopFond_OMS"), a.dopFondOms);
        q.setParam(QStringLiteral("DopFond_VMP"), a.dopFondVmp);
        q.setParam(QStringLiteral("oplat1"), a.oplat1);
        q.setParam(QStringLiteral("oplat2"), a.oplat2);
        q.setParam(QStringLiteral("oplat3"), a.oplat3);
    }

    std::vector<Part> read()
    {
        const QString type = type_ == 50 ? QStringLiteral("(r.TIP_STAC <> 1)") : QStringLiteral("r.TIP_STAC = :ts");
        std::map<PartKey, qint64> uncounted;
        {
            db::Query q(run_.report(), uncountedSql().arg(type));
            bind(q);
            for (q.open(); !q.eof(); q.next())
                uncounted[partKey(q)] += q.fieldByName(QStringLiteral("UNCOUNTED")).asInt64();
        }
        db::Query q(run_.report(), volCostSql().arg(type));
        bind(q);
        std::vector<Part> out;
        for (q.open(); !q.eof(); q.next()) {
            Part p;
            HospitalFigures& h = p.h;
            const db::Field npp = q.fieldByName(QStringLiteral("NPP"));
            if (!npp.isNull())
                h.npp = npp.asInt();
            h.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
            h.name = q.fieldByName(QStringLiteral("NAME")).asString();
            h.polis = q.fieldByName(QStringLiteral("POLIS")).asString();
            p.mek = q.fieldByName(QStringLiteral("MEK")).asInt() != 0;
            p.localReport = q.fieldByName(QStringLiteral("LOCAL_REPORT")).asInt() != 0;
            const qint64 territorial = q.fieldByName(QStringLiteral("TER_PR")).asKopecks();
            const qint64 oneOff = q.fieldByName(QStringLiteral("ONECH_COST")).asKopecks();
            const auto off = uncounted.find(partKey(q));
            h.f = {q.fieldByName(QStringLiteral("KD")).asInt64(),
                   q.fieldByName(QStringLiteral("CNT")).asInt64() - (off == uncounted.end() ? 0 : off->second),
                   territorial, territorial - oneOff, oneOff};
            out.push_back(p);
        }
        return out;
    }

    ReportRun& run_;
    int type_;
    std::vector<Part> parts_;
    bool read_ = false;
};

void writeFigures(xlsx::Worksheet& s, int row, const Figures& first, const Figures& second, const Figures& total)
{
    for (int g = 0; g < kGroups; ++g) {
        const int col = 3 + 3 * g;
        const auto put = [&](int c, qint64 v) {
            if (g < 2)
                s.setNumber(row, c, double(v));
            else
                s.setNumber(row, c, double(v) / 100.0);
        };
        put(col, first[size_t(g)]);
        put(col + 1, second[size_t(g)]);
        put(col + 2, total[size_t(g)]);
    }
}

} // namespace

void VolumesCostsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("t39_0315.xlt"));
    // 1. Six copies of the form; the template's two sheets after it go.
    for (int v = 1; v <= 5; ++v)
        book->copySheet(1, v, true);
    for (int w = 1; w <= 6; ++w)
        book->renameSheet(w, QString::fromUtf8(kSheets[w - 1].name));
    while (book->sheetCount() > 6)
        book->deleteSheet(7);

    // 2.-3.
    const QString suffix = VolCostSuffix(in);
    const QString insurer1 = InsurerShortName(run.context().settings, 2778);
    const QString insurer2 = InsurerShortName(run.context().settings, 2779);
    const int tsIndex = std::clamp(in.tipStac - 1, 0, 3);
    const QString period = QStringLiteral("Период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear);
    const QString kind = (type_ == 50 ? QStringLiteral("По стационарно-замещающей терапии")
                                      : QString::fromUtf8(kTypeTitles[tsIndex]))
        + suffix;

    VolCostQuery query(run, type_);
    QStringList misplaced;
    bool anyRow = false;
    run.progress(0, 6);
    for (int w = 1; w <= 6; ++w) {
        run.checkCancel();
        const Sheet& sheet = kSheets[w - 1];
        book->activate(w);
        xlsx::Worksheet& s = book->sheet(w);
        if (sheet.local)
            for (int g = 0; g < kGroups; ++g) {
                s.setText(8, 3 * g + 3, insurer1);
                s.setText(8, 3 * g + 4, insurer2);
            }
        s.setText(4, 1, period);
        s.setText(5, 1, kind);
        if (tsIndex != 0)
            s.setText(7, 3, QStringLiteral("Пациенто-дней к оплате"));

        // Pass 1: the sheet's residents per hospital.
        const std::vector<HospitalFigures> totals = query.rows(sheet, sheet.local, false);
        if (totals.empty()) {
            run.memo(QStringLiteral("Лист \"%1\": нет данных").arg(QString::fromUtf8(sheet.name)));
            run.progress(w);
            continue;
        }
        anyRow = true;
        // Pass 2: the local part (all-residents sheets) or the insurers' parts (local sheets).
        const std::vector<HospitalFigures> parts = query.rows(sheet, true, sheet.local);
        std::map<int, Figures> first, second;
        for (const HospitalFigures& p : parts) {
            if (!sheet.local)
                first[p.lpu] = p.f;
            else if (p.polis == QLatin1String("2778"))
                first[p.lpu] = p.f;
            else if (p.polis == QLatin1String("2779"))
                second[p.lpu] = p.f;
        }

        // A hospital's row is its ordinal number + 8. One without a number, or whose number
        // another hospital of the sheet already holds, goes below the numbered rows, so that no
        // figure is lost or overwritten.
        std::set<int> taken;
        std::vector<std::pair<int, const HospitalFigures*>> placed;
        std::vector<const HospitalFigures*> unplaced;
        int lastRow = kFirstRow - 1;
        for (const HospitalFigures& h : totals) {
            const int npp = h.npp.isNull() ? 0 : h.npp.toInt();
            if (npp >= 1 && taken.insert(npp).second) {
                placed.emplace_back(npp + 8, &h);
                lastRow = std::max(lastRow, npp + 8);
            } else {
                unplaced.push_back(&h);
            }
        }
        for (const HospitalFigures* h : unplaced) {
            placed.emplace_back(++lastRow, h);
            const QString who = QStringLiteral("(%1) %2").arg(h->lpu).arg(h->name);
            if (!misplaced.contains(who))
                misplaced << who;
        }
        std::set<int> filled;
        for (const auto& [row, h] : placed) {
            filled.insert(row);
            if (!h->npp.isNull())
                s.setNumber(row, 1, h->npp.toInt());
            s.setText(row, 2, h->name);
            const Figures zero{};
            const auto a = first.find(h->lpu);
            const Figures f1 = a == first.end() ? zero : a->second;
            Figures f2;
            if (sheet.local) {
                const auto b = second.find(h->lpu);
                f2 = b == second.end() ? zero : b->second;
            } else {
                f2 = h->f - f1;
            }
            writeFigures(s, row, f1, f2, h->f);
        }
        for (int r = kFirstRow; r <= lastRow; ++r)
            if (!filled.count(r))
                s.setRowHidden(r, true);

        // The total row below the last hospital.
        const int total = lastRow + 1;
        s.setText(total, 2, QStringLiteral("Всего:"));
        for (int c = 3; c <= kLastCol; ++c)
            SetSumOfRowsAbove(s, total, c, total - kFirstRow);
        s.modifyStyle(xlsx::RangeRect(total, 1, total, kLastCol), [](xlsx::Style& st) { st.font.bold = true; });
        SetCellBorders(*book, 8, 1, total, kLastCol);
        run.progress(w);
    }
    book->activate(1);
    if (!misplaced.isEmpty())
        run.message(QStringLiteral("У ЛПУ %1 не задан номер строки в форме или он совпадает с номером другого ЛПУ: "
                                   "их строки добавлены в конце таблицы. Чтобы каждое ЛПУ стояло на своей строке, "
                                   "попросите администратора базы данных задать ЛПУ номера строк формы.")
                        .arg(misplaced.join(QStringLiteral(", "))));
    if (!anyRow)
        run.message(QStringLiteral("За выбранный период и виды оплаты нет принятых отчетов: листы отчета пусты"));
    // The number and name of each hospital on every printed page.
    for (int w = 1; w <= book->sheetCount(); ++w)
        SetPrintTitles(book->sheet(w), book->sheet(w).printTitleFirst, book->sheet(w).printTitleLast, 1, 2);
    run.save(*book, QStringLiteral("t39_0315.xlt"));
}

} // namespace zared::vorlask
