#include "OwnSanctions.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <algorithm>

namespace zared::vorlask {

namespace {

const int kInPatient[] = {1, 11, 12, 22, 23, 24};

QString inPatientList()
{
    QStringList codes;
    for (int c : kInPatient)
        codes << QString::number(c);
    return codes.join(QLatin1Char(','));
}

} // namespace

bool IsInPatientUslOk(int uslOk)
{
    return std::find(std::begin(kInPatient), std::end(kInPatient), uslOk) != std::end(kInPatient);
}

QString InPatientRows(const QString& alias)
{
    return QStringLiteral("%1USL_OK in (%2)").arg(alias, inPatientList());
}

SankReport SankReport::period(int repn, const QDate& beg, const QDate& end)
{
    return {repn, beg.isValid() ? beg : end, end};
}

SankReport SankReport::endDay(int repn, const QDate& end)
{
    return {repn, end, end};
}

QVariantMap SankScope::with(const QVariantMap& own) const
{
    QVariantMap all = params;
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

void SankScope::bind(db::Query& q) const
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
}

SankScope OwnRows(const SankReport& report, const QString& alias)
{
    SankScope s;
    s.where = InPatientRows(alias)
        + QStringLiteral(" and %1ID_REPORT = :own_repn and %1DATE_REPORT between :own_from and :own_to").arg(alias);
    s.params = {{QStringLiteral("own_repn"), report.repn},
                {QStringLiteral("own_from"), report.from},
                {QStringLiteral("own_to"), report.to}};
    return s;
}

SankScope OwnRowsOfCase(const SankReport& report, const QVariant& idIll, const QString& alias)
{
    SankScope s = OwnRows(report, alias);
    s.where += QStringLiteral(" and %1IDCASE = :own_case").arg(alias);
    s.params.insert(QStringLiteral("own_case"), idIll);
    return s;
}

namespace {

QList<SankReport> reports(db::Connection& report, const QString& where, const QVariantMap& params)
{
    db::Query q(report, QStringLiteral("select repn, date_beg, date_end from reports ") + where
                            + QStringLiteral(" order by repn"));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
    QList<SankReport> out;
    for (q.open(); !q.eof(); q.next()) {
        // A report without a period names no sanction.
        if (q.fieldByName(QStringLiteral("DATE_END")).isNull())
            continue;
        out << SankReport::period(q.fieldByName(QStringLiteral("REPN")).asInt(),
                                  q.fieldByName(QStringLiteral("DATE_BEG")).isNull()
                                      ? QDate()
                                      : q.fieldByName(QStringLiteral("DATE_BEG")).asDate(),
                                  q.fieldByName(QStringLiteral("DATE_END")).asDate());
    }
    return out;
}

} // namespace

QList<SankReport> ReportsOfDatabase(db::Connection& report)
{
    return reports(report, QString(), {});
}

std::optional<SankReport> ReportOfDatabase(db::Connection& report, int repn)
{
    const QList<SankReport> found = reports(report, QStringLiteral("where repn = :repn"), {{QStringLiteral("repn"), repn}});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// ---- the case's sanction sums -------------------------------------------------------------------

QString SanctionColumn(int kind, bool toInsurer)
{
    switch (kind) {
    case 1: return QStringLiteral("SUM_MEK");
    case 2: return toInsurer ? QStringLiteral("SMO_MEE") : QStringLiteral("SUM_MEE");
    case 3: return toInsurer ? QStringLiteral("SMO_EKMP") : QStringLiteral("SUM_EKMP");
    default: return QString();
    }
}

bool CountsForInsurer(int kind, int source)
{
    return source == 3 && (kind == 2 || kind == 3);
}

QString RowsOfColumn(int kind, bool toInsurer)
{
    if (kind == 1)
        return QStringLiteral("S_TIP = 1");
    return toInsurer ? QStringLiteral("S_TIP = %1 and S_IST = 3").arg(kind)
                     : QStringLiteral("S_TIP = %1 and coalesce(S_IST, 0) <> 3").arg(kind);
}

std::optional<qint64> ColumnFromRows(db::Connection& acts, const SankReport& report, int idIll, int kind, bool toInsurer)
{
    const SankScope scope = OwnRowsOfCase(report, idIll);
    db::Query q(acts, QStringLiteral("select count(*) as N, sum(S_SUM) as S from sank where ") + scope.where
                          + QStringLiteral(" and ") + RowsOfColumn(kind, toInsurer));
    scope.bind(q);
    q.open();
    if (q.fieldByName(QStringLiteral("N")).asInt() == 0)
        return std::nullopt;
    return q.fieldByName(QStringLiteral("S")).isNull() ? 0 : q.fieldByName(QStringLiteral("S")).asKopecks();
}

int ColumnFollowsRows(db::Connection& reportDb, db::Connection& acts, const SankReport& report, int idIll, int kind,
                      bool toInsurer)
{
    const std::optional<qint64> sum = ColumnFromRows(acts, report, idIll, kind, toInsurer);
    db::Query set(reportDb, QStringLiteral("update stacion set %1 = :v where id_ill = :id_ill").arg(SanctionColumn(kind, toInsurer)));
    if (sum)
        set.setKopecks(QStringLiteral("v"), *sum);
    else
        set.setParamNull(QStringLiteral("v"));
    set.setParam(QStringLiteral("id_ill"), idIll);
    return set.exec();
}

QString ExpertMark(bool mek, bool mee, bool ekmp)
{
    const int v = std::min(6, (mek ? 4 : 0) + (mee ? 1 : 0) + (ekmp ? 2 : 0));
    return v == 0 ? QString() : QString::number(v);
}

} // namespace zared::vorlask
