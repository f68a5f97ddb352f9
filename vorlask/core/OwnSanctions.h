#pragma once

// Which rows of the shared acts table `sank` are this report database's work, and the case
// sums of STACION that stand for them.
//
// The acts database keeps the sanctions of the report databases of every year (report numbers
// and case ids restart each year), of other kinds of care than the in-patient ones, and of a
// second report database of the same year. A row is this database's work when its kind of care
// is an in-patient one and it belongs to a report of this database: the report's number, dated
// within the report's period (a month of this database's year); a statement about a case also
// names the case. Every statement Vorlask runs on sank takes its condition from here and only
// adds its own conditions after it: none reaches a row by a number alone.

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

namespace zared::vorlask {

// The kinds of care (USL_OK) of the in-patient sanctions: round-the-clock stays of payment kinds
// 1, 6 and 7 (1, 11, 12) and the three day hospitals (22, 23, 24).
bool IsInPatientUslOk(int uslOk);
// The condition on those kinds, for a look over every year's rows that then narrows each to
// its own report ("s.USL_OK in (...)").
QString InPatientRows(const QString& alias = QString());

// One report of this database as the acts database dates its sanctions.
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

// The rows of a report; `alias` ("s." or empty) prefixes the columns.
SankScope OwnRows(const SankReport& report, const QString& alias = QString());
// The rows of one case (IDCASE = its ID_ILL) of a report.
SankScope OwnRowsOfCase(const SankReport& report, const QVariant& idIll, const QString& alias = QString());

// Every report of this database with its period, by number.
QList<SankReport> ReportsOfDatabase(db::Connection& report);
// One report with its period; nothing when this database has no such report.
std::optional<SankReport> ReportOfDatabase(db::Connection& report, int repn);

// ---- the case's sanction sums -------------------------------------------------------------------

// A case has one sum column for each kind: SUM_MEK, SUM_MEE, SUM_EKMP, the hospital's
// sanctions; and for the expertises SMO_MEE and SMO_EKMP, the sanctions addressed to the
// insurer ("ТФОМС к СМО", source 3). A МЭК has no insurer's column: all its rows count in
// SUM_MEK. A column holds the sum of the case's rows of its kind and addressee, null when
// there is none.
QString SanctionColumn(int kind, bool toInsurer);
// The column a row of this kind and source counts in is the insurer's.
bool CountsForInsurer(int kind, int source);
// The condition on the rows a column stands for, to append to a case's scope.
QString RowsOfColumn(int kind, bool toInsurer);
// The sum of those rows of a case in kopecks; nothing when the case has none.
std::optional<qint64> ColumnFromRows(db::Connection& acts, const SankReport& report, int idIll, int kind,
                                     bool toInsurer);
// The case's column takes that sum, null when the case has no such row; returns the rows of
// STACION changed.
int ColumnFollowsRows(db::Connection& reportDb, db::Connection& acts, const SankReport& report, int idIll, int kind,
                      bool toInsurer);

// The expert-review mark of STACION.EXPERT for the kinds present: 4 for МЭК, 1 for МЭЭ, 2 for
// ЭКМП added and capped at 6; empty for none.
QString ExpertMark(bool mek, bool mee, bool ekmp);

} // namespace zared::vorlask
