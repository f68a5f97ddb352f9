#pragma once

// What a deletion over two databases may leave behind, finished at the next start.
//
// A report (or a hospital with its reports) is deleted in the report database first and its
// sanctions in the acts database after; a failure between the two commits leaves sanctions of a
// report that no longer exists. The acts database is shared by the databases of every year,
// and report numbers restart in each: a sanction is this database's only when it is dated
// within this database's year, and its report is gone only when no report of this database has
// its number while the number was already given out here (GEN_REPN), so that a fresh database
// of the year, or one that has no reports, removes nothing.

#include <QDate>
#include <QList>
#include <QString>

#include <utility>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// Sanctions of one report number and date.
struct OrphanSanctions {
    int repn = 0;
    QDate dateReport;
    int removed = 0; // rows no act held, removed
    int held = 0;    // rows an act holds, left to the act
};

// Removes, in one unit of work on the acts database, the sanctions no act holds of the reports
// of `year` that this report database no longer has; lists what it removed and what an act
// holds.
QList<OrphanSanctions> RemoveSanctionsOfDeletedReports(db::Connection& report, db::Connection& acts, int year);

// ---- the repeated expertises ("Удалить все РеЭкспертизы!") ----------------------------------

// The condition on the acts rows of a report's repeated expertises (S_IST 2, S_TIP 3, the
// treated kinds of care), with the parameters :repn and :drep.
QString ReExpertiseCondition();
// Removes those no act holds; returns the rows removed.
int RemoveReExpertiseSanctions(db::Connection& acts, int repn, const QDate& drep);
// The removals a committed change of the sums still owed the acts database are done: their
// rows of SANK_REEXP_PENDING go. A failure is logged only: the next start finds nothing left.
void ClearReExpertisesPending(db::Connection& report, const QList<std::pair<int, QDate>>& keys);
// Pays what SANK_REEXP_PENDING lists, in one unit of work on the acts database, then clears
// it; returns the reports and the rows removed for each.
QList<OrphanSanctions> FinishPendingReExpertises(db::Connection& report, db::Connection& acts);

// At the start of the program: the pending repeated expertises, then the sanctions of deleted
// reports, each report a line in the program's log; a failure is logged and the start goes on
// (the next start tries again).
void CleanUpSanctionsAtStart(db::Connection& report, db::Connection& acts, int year);

} // namespace zared::vorlask
