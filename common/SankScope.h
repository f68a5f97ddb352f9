#pragma once

// Which rows of the shared acts table `sank` a report database's statement means. Both programs
// take every condition on sank from here.
//
// The acts database keeps the sanctions of the report databases of every year (report numbers
// and case ids restart each year), of other kinds of care than the in-patient ones, and of a
// second report database of the same year. A row is a report database's work when its kind of
// care is an in-patient one (or, for a whole report, the report's own: ReportKinds) and it
// belongs to a report of that database: the report's number, dated within the report's period
// (a month of the database's year); a statement about a case also names the case. A statement only adds its own conditions after the scope's: none reaches
// a row by a number alone.

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace zared::db {
class Connection;
class Query;
}

namespace zared {

// The kinds of care (USL_OK) of the in-patient sanctions: round-the-clock stays of payment kinds
// 1, 6 and 7 (1, 11, 12) and the three day hospitals (22, 23, 24).
const QList<int>& InPatientKinds();
bool IsInPatientUslOk(int uslOk);
// The condition on those kinds ("s.USL_OK in (...)"), for a look over every year's rows that
// then narrows each to its own report.
QString InPatientRows(const QString& alias = QString(), const QList<int>& kinds = InPatientKinds());

// The kind of care the intake writes a report's sanctions under: a round-the-clock stay 1, 11,
// 12 for payment kinds 1, 6, 7 and 10 for any other payment kind (budget and the rest); the day
// hospitals 22, 23, 24; 0 for a type of stay that has none.
int ReportUslOk(int tipStac, int oplat);
// The kinds of care a report's sanctions are kept under: the in-patient ones and the report's
// own (`ownUslOk`, as ReportUslOk gives it). Every program that removes, holds or frees a
// report's sanctions takes them so, whoever wrote them.
QList<int> ReportKinds(int ownUslOk);
QList<int> ReportKinds(int tipStac, int oplat);
// Every kind a report of a year database may have its sanctions under, for a report whose type
// of stay and payment kind are no longer known.
QList<int> AnyReportKinds();

// One report of a database as the acts database dates its sanctions.
struct SankReport {
    int repn = 0;
    QDate from; // the first and the last DATE_REPORT the statement means
    QDate to;

    // Any day of the report's period.
    static SankReport period(int repn, const QDate& beg, const QDate& end);
    // The last day of the period only (DATE_REPORT = the report's DATE_END), for the
    // statements that key on that day.
    static SankReport endDay(int repn, const QDate& end);
};

// A condition on sank with its parameters (named :own_*); a statement appends its own
// conditions and merges its own parameters with `with`.
struct SankScope {
    QString where;
    QVariantMap params;
    QVariantMap with(const QVariantMap& own) const;
    // Gives a query the condition's parameters.
    void bind(db::Query& q) const;
};

// The rows of a report; `alias` ("s." or empty) prefixes the columns. `kinds`: the kinds of
// care meant, the in-patient ones unless a statement's own list is wider.
SankScope OwnRows(const SankReport& report, const QString& alias = QString(), const QList<int>& kinds = InPatientKinds());
// The rows of one case (IDCASE = its ID_ILL) of a report.
SankScope OwnRowsOfCase(const SankReport& report, const QVariant& idIll, const QString& alias = QString(),
                        const QList<int>& kinds = InPatientKinds());

// Every report of the database with its period, by number.
QList<SankReport> ReportsOfDatabase(db::Connection& report);
// One report with its period; nothing when the database has no such report.
std::optional<SankReport> ReportOfDatabase(db::Connection& report, int repn);

// Within the caller's unit of work on the acts database: removes the sanctions of the report
// (of `kinds`: the report's, ReportKinds) that no act holds; tells how many went and how many an
// act holds (those stay with it).
struct ReportSanctions {
    int removed = 0;
    int held = 0;
};
ReportSanctions RemoveSanctionsOfReport(db::Connection& acts, const SankReport& report, const QList<int>& kinds);
// The statements of that removal, for a caller that reaches the acts database otherwise:
// the count of the rows an act holds, and the deletion of the others.
QString HeldSanctionsSql(const SankScope& scope);
QString RemoveFreeSanctionsSql(const SankScope& scope);

} // namespace zared
