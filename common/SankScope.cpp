/*
 * Builds the conditions that tie rows of sank to one report, and the statements that count or
 * remove its sanctions. A SankReport, made from the caller's dates or read from the reports table,
 * goes into OwnRows, which returns the condition's text together with its :own_* values;
 * OwnRowsOfCase narrows that to a case. Text and values belong together: a statement built on
 * `where` needs `params` too, through `bind`, `with` or directly.
 */
#include "SankScope.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

namespace zared {

const QList<int>& InPatientKinds()
{
    static const QList<int> kinds{1, 11, 12, 22, 23, 24};
    return kinds;
}

bool IsInPatientUslOk(int uslOk)
{
    return InPatientKinds().contains(uslOk);
}

// The alias goes before the column name as it stands, so it brings its own dot: "s." with kinds 1
// and 11 gives "s.USL_OK in (1,11)". An empty list would give "in ()", which is not valid SQL.
QString InPatientRows(const QString& alias, const QList<int>& kinds)
{
    QStringList codes;
    for (int c : kinds)
        codes << QString::number(c);
    return QStringLiteral("%1USL_OK in (%2)").arg(alias, codes.join(QLatin1Char(',')));
}

int ReportUslOk(int tipStac, int oplat)
{
    switch (tipStac) {
    case 1:
        return oplat == 1 ? 1 : oplat == 6 ? 11 : oplat == 7 ? 12 : 10;
    case 2: return 22;
    case 3: return 23;
    case 4: return 24;
    default: return 0;
    }
}

// Payment kind 2 of a round-the-clock stay gives 10, which is appended to the six; a day
// hospital's 22 is there already, and 0 adds nothing.
QList<int> ReportKinds(int ownUslOk)
{
    QList<int> kinds = InPatientKinds();
    if (ownUslOk != 0 && !kinds.contains(ownUslOk))
        kinds << ownUslOk;
    return kinds;
}

QList<int> ReportKinds(int tipStac, int oplat)
{
    return ReportKinds(ReportUslOk(tipStac, oplat));
}

QList<int> AnyReportKinds()
{
    // The round-the-clock stays of the payment kinds without a code of their own.
    return ReportKinds(ReportUslOk(1, 2));
}

SankReport SankReport::period(int repn, const QDate& beg, const QDate& end)
{
    // Without a valid first day the period shrinks to its last day.
    return {repn, beg.isValid() ? beg : end, end};
}

SankReport SankReport::endDay(int repn, const QDate& end)
{
    return {repn, end, end};
}

QVariantMap SankScope::with(const QVariantMap& own) const
{
    QVariantMap all = params;
    // On a shared name the statement's own value replaces the scope's, so its parameters must keep
    // clear of the own_ prefix.
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

void SankScope::bind(db::Query& q) const
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
}

SankScope OwnRows(const SankReport& report, const QString& alias, const QList<int>& kinds)
{
    SankScope s;
    // `between` takes in both ends, so a report made by endDay, with both dates equal, matches
    // that single day.
    s.where = InPatientRows(alias, kinds)
        + QStringLiteral(" and %1ID_REPORT = :own_repn and %1DATE_REPORT between :own_from and :own_to").arg(alias);
    s.params = {{QStringLiteral("own_repn"), report.repn},
                {QStringLiteral("own_from"), report.from},
                {QStringLiteral("own_to"), report.to}};
    return s;
}

SankScope OwnRowsOfCase(const SankReport& report, const QVariant& idIll, const QString& alias, const QList<int>& kinds)
{
    SankScope s = OwnRows(report, alias, kinds);
    s.where += QStringLiteral(" and %1IDCASE = :own_case").arg(alias);
    s.params.insert(QStringLiteral("own_case"), idIll);
    return s;
}

namespace {

// `where` is either empty or a whole clause with its keyword, as it is set straight between the
// table name and the ordering.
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

// A report stored without DATE_END is skipped by the reading, so it too comes back as nothing.
std::optional<SankReport> ReportOfDatabase(db::Connection& report, int repn)
{
    const QList<SankReport> found = reports(report, QStringLiteral("where repn = :repn"), {{QStringLiteral("repn"), repn}});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QString HeldSanctionsSql(const SankScope& scope)
{
    return QStringLiteral("select count(*) from sank where ") + scope.where + QStringLiteral(" and ID_AKT > 0");
}

QString RemoveFreeSanctionsSql(const SankScope& scope)
{
    // Through free_sank: a sanction an act holds stays with its act.
    return QStringLiteral("delete from free_sank where ") + scope.where;
}

ReportSanctions RemoveSanctionsOfReport(db::Connection& acts, const SankReport& report, const QList<int>& kinds)
{
    // No alias, since the deletion names its table without one; both statements share this scope,
    // so the two counts speak of the same report and kinds.
    const SankScope scope = OwnRows(report, QString(), kinds);
    ReportSanctions out;
    out.removed = acts.execute(RemoveFreeSanctionsSql(scope), scope.params);
    out.held = acts.scalar(HeldSanctionsSql(scope), scope.params).toInt();
    return out;
}

} // namespace zared
