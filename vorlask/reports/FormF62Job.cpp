#include "FormF62Job.h"

#include "ReportQueries.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <array>
#include <map>

namespace zared::vorlask {

QStringList FormF62Job::inputKeys() const
{
    return {QStringLiteral("lpus")};
}

namespace {

// Days, cases, cost (kopecks) of all kinds, of ВМП (6) and of rehabilitation (7).
using Figures = std::array<qint64, 9>;

// One row per stage of the accepted cases without МЭК of the year with its grouping key:
// the territory of insurance (annex 1) or the settlement kind (annex 2). A day-hospital stage
// counts as a case unless the smallest stage its staged operations give is other than 1.
const char* const kStages =
    "select %1 KEY_, s.ID_ILL, m.OPLAT, m.KDOMS, m.OCNCOST,"
    " iif(coalesce((select min(sk.STAGE) from OPERAT o join STAGE_KSG sk on sk.USLUG = o.USLUG"
    "     and sk.DATEBEG <= o.DATE_OPER and (sk.DATEEND >= o.DATE_OPER or sk.DATEEND is null)"
    "   where o.ID_ILL = s.ID_ILL and o.NOM_MTL = m.NOM_MTL), 1) = 1, s.ID_ILL, null) FIRST_STAGE"
    " from STACION s join MTL m on m.ID_ILL = s.ID_ILL join REPORTS r on r.REPN = s.REPN"
    " where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (1, 6, 7) and m.OPLAT = r.OPLAT and s.SUM_MEK is null"
    " and r.TIP_STAC %2 and %lpus";

// The settlement kind: the case's own G_S (1 town gives 1, 2 village 0), else the current
// KLADR entry of its address, else 1.
const char* const kSettlement =
    "iif(s.G_S is null, coalesce((select max(k.G_S) from KLADR k where k.C_REG = s.KL_REG"
    " and k.C_RAYON = s.KL_RAY and k.C_GOROD = s.KL_G and k.C_PUNKT = s.KL_PUNKT and coalesce(k.AKTUAL, 0) = 0), 1),"
    " 2 - s.G_S)";

// Each stage's cost rounded to the kopeck, then summed. (Written as round(x * 100) / 100 the
// division of dialect 3 would be an integer one and drop the kopecks.)
QString money(const QString& expr)
{
    return QStringLiteral("cast(cast(coalesce(sum(round(%1, 2)), 0) as numeric(18,2)) as varchar(32))").arg(expr);
}

// Sums per key: day hospitals (round-the-clock false) give the first three figures.
std::map<QString, Figures> sums(ReportRun& run, const QString& key, bool roundTheClock)
{
    const ReportInputs& in = run.inputs();
    const QString stages = QString::fromUtf8(kStages).arg(key, roundTheClock ? QStringLiteral("= 1") : QStringLiteral("<> 1"));
    const QString cases = roundTheClock ? QStringLiteral("x.ID_ILL") : QStringLiteral("x.FIRST_STAGE");
    db::Query q(run.report(),
                QStringLiteral("select x.KEY_,"
                               " cast(coalesce(sum(x.KDOMS), 0) as bigint) KD, cast(count(distinct %1) as integer) CNT, %2,"
                               " cast(coalesce(sum(iif(x.OPLAT = 6, x.KDOMS, 0)), 0) as bigint) KD_V,"
                               " cast(count(distinct iif(x.OPLAT = 6, x.ID_ILL, null)) as integer) CNT_V, %3,"
                               " cast(coalesce(sum(iif(x.OPLAT = 7, x.KDOMS, 0)), 0) as bigint) KD_R,"
                               " cast(count(distinct iif(x.OPLAT = 7, x.ID_ILL, null)) as integer) CNT_R, %4"
                               " from (%5) x group by x.KEY_")
                    .arg(cases, money(QStringLiteral("x.OCNCOST")) + QStringLiteral(" COST"),
                         money(QStringLiteral("iif(x.OPLAT = 6, x.OCNCOST, 0)")) + QStringLiteral(" COST_V"),
                         money(QStringLiteral("iif(x.OPLAT = 7, x.OCNCOST, 0)")) + QStringLiteral(" COST_R"), stages));
    q.setMacro(QStringLiteral("lpus"), MarkedHospitalsFragment(QStringLiteral("r.LPU"), in.selLpu));
    std::map<QString, Figures> out;
    for (q.open(); !q.eof(); q.next()) {
        const auto n = [&](const char* f) { return q.fieldByName(QString::fromUtf8(f)).asInt64(); };
        const auto k = [&](const char* f) { return q.fieldByName(QString::fromUtf8(f)).asKopecks(); };
        out[q.fieldByName(QStringLiteral("KEY_")).asString().trimmed()]
            = {n("KD"), n("CNT"), k("COST"), n("KD_V"), n("CNT_V"), k("COST_V"), n("KD_R"), n("CNT_R"), k("COST_R")};
    }
    return out;
}

// Writes the value unless it is 0 (the template's cell stays); every third figure is money.
void put(xlsx::Worksheet& s, int row, int col, qint64 value, bool isMoney)
{
    if (value > 0)
        s.setNumber(row, col, isMoney ? double(value) / 100.0 : double(value));
}

} // namespace

void FormF62Job::run(ReportRun& run)
{
    const std::unique_ptr<xlsx::Workbook> book = run.openTemplate(QStringLiteral("tF62_16.xlt"));
    book->renameSheet(1, QStringLiteral("Приложение 1 (МТР)"));
    book->activate(1);
    xlsx::Worksheet& a1 = book->sheet(1);

    const std::map<QString, Figures> dayByTerr = sums(run, QStringLiteral("s.POL_OBL"), false);
    run.checkCancel();
    const std::map<QString, Figures> stacByTerr = sums(run, QStringLiteral("s.POL_OBL"), true);
    run.checkCancel();

    struct Territory {
        QString okato, oTerr, name;
        int z = 0;
    };
    std::vector<Territory> territories;
    db::Query te(run.report(), QStringLiteral("select OKATO, O_TERR, NAME, Z from TERR_F62 order by ID"));
    for (te.open(); !te.eof(); te.next())
        territories.push_back({te.fieldByName(QStringLiteral("OKATO")).asString(),
                               te.fieldByName(QStringLiteral("O_TERR")).asString().trimmed(),
                               te.fieldByName(QStringLiteral("NAME")).asString(), te.fieldByName(QStringLiteral("Z")).asInt()});

    // Annex 1, day hospitals with the heading rows' sums.
    constexpr int kFirst = 9;
    const auto headingSums = [&](int h, int p) {
        if (h > 0 && p - h > 1)
            for (int c = 12; c <= 23; ++c)
                a1.setFormulaR1C1(h, c, QStringLiteral("=sum(R[1]C:R[%1]C)").arg(p - h - 1));
    };
    QString total = QStringLiteral("=");
    int heading = 0;
    int p = kFirst;
    for (const Territory& t : territories) {
        a1.setText(p, 1, t.name);
        a1.setNumber(p, 2, p - 8);
        if (t.z == 1) {
            if (t.okato.trimmed().isEmpty())
                a1.modifyStyle(xlsx::RangeRect(p, 1, p, 25), [](xlsx::Style& st) { st.font.bold = true; });
            if (p > kFirst)
                total += QStringLiteral("R[%1]C+").arg(p - kFirst);
            headingSums(heading, p);
            heading = p;
        }
        const auto it = dayByTerr.find(t.oTerr);
        if (!t.oTerr.isEmpty() && it != dayByTerr.end())
            for (int k = 0; k < 3; ++k)
                put(a1, p, 12 + k, it->second[size_t(k)], k == 2);
        ++p;
    }
    headingSums(heading, p);
    total.chop(1);
    if (!total.isEmpty())
        for (int c = 12; c <= 23; ++c)
            a1.setFormulaR1C1(kFirst, c, total);

    // Annex 1, round-the-clock care: its values replace a heading row's sums where it has any.
    p = kFirst;
    for (const Territory& t : territories) {
        const auto it = stacByTerr.find(t.oTerr);
        if (!t.oTerr.isEmpty() && it != stacByTerr.end())
            for (int k = 0; k < 9; ++k)
                put(a1, p, 15 + k, it->second[size_t(k)], k % 3 == 2);
        ++p;
    }
    if (territories.empty())
        run.message(QStringLiteral("Справочник территорий формы Ф-62 (TERR_F62) пуст: приложение 1 не заполнено"));
    else
        SetCellBorders(*book, kFirst, 1, p - 1, 25);

    // Annex 2 by settlement kind, in column 5 - kind.
    book->renameSheet(2, QStringLiteral("Приложение 2"));
    book->activate(2);
    xlsx::Worksheet& a2 = book->sheet(2);
    const QString kind = QString::fromUtf8(kSettlement);
    // Kinds 0, 1 and 2 have columns E, D and C; a case of another kind is named in the memo.
    const auto column = [&run](const QString& key) {
        bool ok = false;
        const int kg = key.toInt(&ok);
        if (ok && kg >= 0 && kg <= 2)
            return 5 - kg;
        run.message(QStringLiteral("Приложение 2: вид поселения \"%1\" не имеет столбца, случаи не учтены").arg(key));
        return 0;
    };
    for (const auto& [key, f] : sums(run, kind, false)) {
        const int col = column(key);
        if (col == 0)
            continue;
        for (int k = 0; k < 3; ++k)
            put(a2, 30 + k, col, f[size_t(k)], k == 2);
    }
    run.checkCancel();
    for (const auto& [key, f] : sums(run, kind, true)) {
        const int col = column(key);
        if (col == 0)
            continue;
        for (int k = 0; k < 9; ++k)
            put(a2, 21 + k, col, f[size_t(k)], k % 3 == 2);
    }
    for (int r = 21; r <= 32; ++r)
        a2.setFormulaR1C1(r, 6, QStringLiteral("=RC[-2]+RC[-1]"));
    book->activate(1);
    run.save(*book, QStringLiteral("tF62_16.xlt"));
}

} // namespace zared::vorlask
