#pragma once

// What a change over the report database and the acts database may leave behind, finished at
// the next start of the program.
//
// The two databases share no transaction. A change that writes both first records, in the
// report database, what it is about to do to the acts database (SANK_PENDING); the record goes
// with the report database's last write of the change. A kill or a failure between the two
// writes leaves the record, and the next start finishes exactly what records name:
//   - a deleted report (alone or with its hospital): its sanctions that no act holds are
//     removed from the acts database; the record is written in the same unit of work as the
//     deletion;
//   - a sanction added to or deleted from a case: when the acts database holds the change (the
//     added row is there, the deleted one is gone) the case's column takes the change's own
//     amount once, as the change would have, and an add the expert mark of its kind; when it
//     does not, or the change marked its record done with the case's sums, nothing is owed.
//     Such a change runs in the case's turn (CaseTurn.h), and so does what finishes it: the
//     next writer of the case finishes it before it decides anything, a start before anyone
//     else writes the case;
//   - a report whose acceptance changed: its sanctions that no act holds are freed (accepted)
//     or held back (-1) as the report stands.
// While its writer works on it a record is held (the report's records locked in the writer's
// unit of work, a case's by the case's row the writer holds), so a start of the program
// meanwhile leaves it to the writer.
// The repeated expertises of "Удалить все РеЭкспертизы!" keep their own records
// (SANK_REEXP_PENDING), one for every acts row the removal owes, finished by the next writer of
// the row's case or the next start.

#include "OwnSanctions.h"

#include "platform/db/Transaction.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zared::db {
class Connection;
class Turn;
}

namespace zared::vorlask {

// CaseSums: a record of an earlier version that named only the case's column; its change cannot
// be told from the acts rows any more, and the start reports it for a person to check.
enum class PendingKind { DeletedReport = 1, CaseSums = 2, ReportMarks = 3, SanctionAdded = 4, SanctionDeleted = 5 };

struct PendingWork {
    PendingKind kind = PendingKind::DeletedReport;
    SankReport report; // the DATE_REPORT days the work means
    int idIll = 0;     // the case of a sanction added or deleted
    int sTip = 0;      // its kind
    QString column;    // the case's sum column it counts in
    qint64 amount = 0; // its sum, kopecks
    int sCode = 0;     // its acts row
    bool clears = false; // a deletion that leaves no entry of the column: the column becomes null
                         // unless it held more than the amount
    int uslOk = 0;       // a deleted report's or a report's marks: its own kind of care
                         // (ReportUslOk); 0 when not known (a record of an earlier version)

    // The kinds of care of the report's sanctions the work means.
    QList<int> kinds() const;

    // A report's deletion or marks, with its own kind of care.
    static PendingWork ofReport(PendingKind kind, const SankReport& report, int uslOk);
};

// The report database keeps the records. One the administrator has not yet brought up to date
// (no record table, or one without today's columns) does not; changes then run without them.
// The table of an earlier version still keeps what a report's deletion and its marks need: those
// are recorded there all the same.
bool KeepsPendingWork(db::Connection& report);
// Writes the record of a report's deletion or marks in the caller's unit of work on the report
// database (it then commits with it) or, when none is open, on its own; returns its key, 0 when
// the database keeps none. A sanction's change is recorded as RecordCaseWork records it.
int RecordPendingWork(db::Connection& report, const PendingWork& work);
// Removes a record (with its mark of being done) on its own, once what it names is done; a
// failure is logged only (the next start finds the work done and removes it).
void ClearPendingWork(db::Connection& report, int id);

// Ends a turn over both databases whose report database's unit holds the record of what the acts
// database owes: that unit commits, the turn settles, then `acts` (when given) commits. Returns
// the failure of the acts commit as the user reads it (`context` names it in the log), empty
// when it committed; the record then stays, and the next start pays it.
QString CommitReportThenActs(db::Turn& turn, db::Transaction* acts, const char* killPoint, const QString& context);

// ---- a change of a case's sanctions, in the case's turn ------------------------------------------

// The report database keeps the records of the changes of a case's sanctions (an older one,
// until the administrator's start brings it up to date, does not; changes then run without).
bool KeepsCaseWork(db::Connection& report);
// Within the unit of work that holds the case (TakeCase): records the change, committed at once
// in a transaction of its own so that it outlives a kill of that unit; returns its key, 0 when
// the database keeps none.
int RecordCaseWork(db::Connection& report, const PendingWork& work);
// In the same unit, with the case's sums written: the record is owed nothing once the unit
// commits. The record then goes with ClearPendingWork.
void MarkCaseWorkDone(db::Connection& report, int id);

// ---- what the next start finishes ---------------------------------------------------------------

// The sanctions of one deleted report finished at a start.
struct OrphanSanctions {
    int repn = 0;
    QDate dateReport; // the last day of its period
    int removed = 0;  // rows no act held, removed
    int held = 0;     // rows an act holds, left to the act
};
// Removes the sanctions that deletion records name and the records with them.
QList<OrphanSanctions> FinishDeletedReports(db::Connection& report, db::Connection& acts);

// The sanctions added and deleted and the report marks that records name; returns the work
// finished (a sanction whose change the acts database does not hold, or whose writer marked it
// done, is finished with nothing owed). Each case is taken first, as its writers take it: a
// case a writer holds is left to it.
QList<PendingWork> FinishCaseSums(db::Connection& report, db::Connection& acts);
// Within the unit of work that holds case `idIll`: finishes what the records of the case name
// (the repeated expertises a cut removal owes among them, FinishCaseReExpertises) before anything
// more is decided on it; returns the sanctions' changes finished. Throws a concurrent-change
// DbError when a record was committed after the unit began (the unit must start over to see it).
QList<PendingWork> FinishCaseRecords(db::Connection& report, db::Connection& acts, int idIll);
// Whether records owe case `idIll` work a cut change left (FinishCaseRecords finishes it): an
// acts row a cut removal of repeated expertises still owes, or a sanction's change whose case
// sums may still wait for it. For a reader that lists the case only when nothing is owed.
bool CaseOwesWork(db::Connection& report, int idIll);
// Each report whose acceptance changed in a turn of its own that takes the record and the report
// before the acts database (MarksFollowReport).
QList<PendingWork> FinishReportMarks(db::Connection& report, db::Connection& acts);

// Sets the report's sanctions that no act holds free (accepted) or held back (-1), in its own
// unit of work on the acts database; returns the rows changed. `kinds`: those of the report
// (ReportKinds).
int SetReportMarks(db::Connection& acts, const SankReport& report, bool accepted,
                   const QList<int>& kinds = InPatientKinds());
// Whether some case of report `repn` has a sanction sum (SUM_MEK, SUM_MEE, SUM_EKMP or an
// insurer's) as the caller's unit sees the report database: the acts rows of a report without one
// are left as they stand.
bool ReportHasSanctionSums(db::Connection& report, int repn);
// Within the caller's unit of work on the report database (a turn): takes report `sanctions.repn`
// (the one order of locks: the report before the acts database), then sets its sanctions that no
// act holds as the report stands (SetReportMarks), so that no edit of the report comes between.
// Nothing when the report is gone (its deletion takes its sanctions) or, as the unit sees it once
// it holds the report, none of its cases has a sanction sum.
void MarksFollowReport(db::Connection& report, db::Connection& acts, const SankReport& sanctions, const QList<int>& kinds);
// Whether report `repn` is accepted (SEE1 = 1 and SEE2 = 1) as the report database holds it
// now; nothing when there is no such report. What a sanction is written by, whatever a list
// read earlier showed.
std::optional<bool> ReportAcceptedNow(db::Connection& report, int repn);
// The expert mark an added sanction of kind `sTip` gives its case: the case's mark as stored
// with that kind, when the case's report is accepted; nothing otherwise.
std::optional<QString> MarkOfAddedSanction(db::Connection& report, int idIll, int sTip);
// Within the caller's unit of work on the report database: the case's column takes the change
// of a sanction added (its amount added, and the case of an accepted report the expert mark of
// its kind) or deleted (its amount taken off, never below 0; null when the deletion leaves no
// entry of the column and the column held no more than the amount). Returns the rows of STACION
// changed.
// `mark`: the expert mark an add writes with its amount, none for a deletion.
int ApplySanctionChange(db::Connection& report, const PendingWork& work, const std::optional<QString>& mark = std::nullopt);
// Whether the acts database holds the change the work names: the added row is there, the
// deleted one is gone.
bool ActsHoldChange(db::Connection& acts, const PendingWork& work);

// ---- the repeated expertises ("Удалить все РеЭкспертизы!") ----------------------------------

// The acts rows of a report's repeated expertises (S_IST 2, S_TIP 3) dated on the report's last
// day.
SankScope ReExpertiseRows(int repn, const QDate& drep);

// One acts row the removal owes the acts database once the report database has committed the
// case's lowered sum: what SANK_REEXP_PENDING names.
struct OwedReExpertise {
    int repn = 0;
    QDate drep;       // the report's last day
    qint64 code = 0;  // S_CODE
    int idIll = 0;    // its case
    qint64 sum = 0;   // kopecks, taken off the case's ЭКМП sum
};
// Within the caller's unit of work on the report database, the unit that writes the cases' sums:
// records the rows the acts database owes, so that they commit with the sums.
void RecordOwedReExpertises(db::Connection& report, const QList<OwedReExpertise>& owed);
// The keys of the rows the acts database owes as the report database holds them now (the
// caller's unit sees them once it has taken their cases).
QSet<qint64> OwedReExpertiseCodes(db::Connection& report);
// Within the caller's unit of work on the acts database: removes the repeated expertise `code`
// of the report unless an act holds it; false when no such row is free.
bool RemoveReExpertise(db::Connection& acts, int repn, const QDate& drep, qint64 code);
// The removals the acts database has done since the sums were committed: their records go. A
// failure is logged only: the next writer of the case or start finds the rows gone.
void ClearReExpertisesPending(db::Connection& report, const QList<qint64>& codes);

// Within the unit of work that holds case `idIll`: removes the acts rows the records of the case
// name (in a unit of work on the acts database committed at once), and the records with them;
// a row an act took since stays with its act and the case's ЭКМП sum gets its sum back; the
// case's expert mark then follows what it has. Returns the rows removed.
QList<OwedReExpertise> FinishCaseReExpertises(db::Connection& report, db::Connection& acts, int idIll);

// What a start finished of the removals a cut run left.
struct FinishedReExpertises {
    QList<OrphanSanctions> removed; // the rows removed, report by report
    // Records of an earlier version, which named only the report and its day: the line each
    // wrote to the log before its record went, naming the report's repeated expertises for a
    // person to check.
    QStringList undecided;
};
// Each case the records name in its own unit of work that takes the case first, as its writers
// take it: a case a writer or another start holds is left to it, a failure is logged and left to
// the next start. A record of an earlier version is taken and told, and removes nothing.
FinishedReExpertises FinishPendingReExpertises(db::Connection& report, db::Connection& acts);

// Within the caller's unit of work on the report database: writes the expert mark STACION.EXPERT
// of a case as its sanctions stand now, as the sanctions window writes it after a change:
// ExpertMark over the kinds of the case's acts rows of the report and the kinds of its sum
// columns that hold a sum.
void WriteExpertMarkNow(db::Connection& report, db::Connection& acts, const SankReport& sanctions, int idIll);

// At the start of the program: every record above, each finished one a line in the program's
// log; a failure is logged and the start goes on (the next start tries again).
void CleanUpSanctionsAtStart(db::Connection& report, db::Connection& acts);

} // namespace zared::vorlask
