#pragma once

// What stands in for one transaction across the two halves of an intake run and the two
// databases it writes. The report database takes both halves in one transaction; the rows of
// the run's reports are committed with a mark naming the run ("HOST:pid"), the sanctions are
// sent to the acts database after that commit, each part while the run holds its rows, and the
// mark is cleared last. A forming keeps the mark on what it stored until it has split and
// archived the report. A run killed in between, or one whose sanctions could not all be sent,
// leaves marked rows; they are removed with their sanctions by the run itself or, when the acts
// database is out of reach, by the next start of Tolvek. A report is a dead run's only by its
// mark: nothing a journal entry, a lock or a folder says removes a report without one. While the
// mark stands no reader counts the report (ReportTakenIn). The run refreshes the mark's time
// while it works; a mark not refreshed for minutes is a dead run's.

#include "ActJournal.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class QTimer;

namespace zared::db {
class Connection;
}

namespace zared::tolvek {

// Kind of care of the acts database from the type of stay, refined by the payment-kind
// list position (payment code - 1): 1 -> 10 (1, 11, 12 for ОМС, ВМП, rehabilitation), 2 -> 22,
// 3 -> 23, 4 -> 24, else 0.
int ActsUslOk(int typeOfStay, int vidOpIndex);

// The width REPORTS.INTAKE_RUN is created with.
inline constexpr int kRunMarkWidth = 120;
// The width of REPORTS.INTAKE_RUN in this database (a database of another make may hold it
// narrower); kRunMarkWidth when the catalogue does not say.
int RunMarkWidth(db::Connection& report);

// The mark of a run (zared::RunMarkText), HOST being the workstation's whole name
// (os::workstationName()): "HOST:pid:<boot>.<start>" for a process named whole, "HOST:pid" for
// one known by its number alone.
QString RunHolderText(const QString& host, const os::ProcessIdentity& run, int width = kRunMarkWidth);
QString RunHolderText(const QString& host, qint64 pid, int width = kRunMarkWidth);

// Marks the run's report rows (inside the run's transaction) as held by the run `holder`, an
// intake's or a forming's as `run` says; the reports that had a row.
QList<int> MarkRunReports(db::Connection& report, const QList<int>& repns, const QString& holder,
                          ActRun run = ActRun::Intake);
// Refreshes the time of the run's mark in a transaction of its own; throws when a row no longer
// carries the run's mark (another workstation took the run for dead and removed the report).
void RefreshRunMark(db::Connection& report, const QList<int>& repns, const QString& holder,
                    ActRun run = ActRun::Intake);
// Clears the mark of the run's report rows; the report is then taken in (formed). Throws,
// changing nothing, when a row no longer carries the run's mark.
void ClearRunMark(db::Connection& report, const QList<int>& repns, const QString& holder, ActRun run = ActRun::Intake);
// Runs `work` in one unit of work on the report database that first refreshes the run's mark:
// each row is held by the unit until `work` is done, so that nobody removes the reports meanwhile
// (a removal takes the report's row first), and `work` runs only while every row still carries
// the mark (else this throws as RefreshRunMark, running nothing). What a run writes elsewhere for
// its reports (their sanctions) so never outlives them: written after a pause of any length, it
// is written only for reports that are still the run's.
void WhileHoldingRunMark(db::Connection& report, const QList<int>& repns, const QString& holder,
                         const std::function<void()>& work, ActRun run = ActRun::Intake);

// The mark of a run's committed reports while the run goes on after their commit (a forming's
// documents, split and archive; its act on the screen meanwhile): keep() refreshes it once
// kIntakeMarkRefreshSeconds have passed since the last refresh, and so does a timer while the run
// waits on the user; check() refreshes it now, before the run writes anything more, and throws
// once the reports are no longer the run's (another workstation took the run for dead after a
// pause and removed them). clear() ends the mark at the run's end.
class RunMarkKeeper {
public:
    RunMarkKeeper(db::Connection& report, QList<int> repns, QString holder, ActRun run);
    ~RunMarkKeeper();
    RunMarkKeeper(const RunMarkKeeper&) = delete;
    RunMarkKeeper& operator=(const RunMarkKeeper&) = delete;

    // Refreshes the mark when it is due; never throws (a failure is told by the next check()).
    void keep() noexcept;
    void check();
    void clear();
    const QList<int>& reports() const { return repns_; }

private:
    void refresh();

    db::Connection& report_;
    QList<int> repns_;
    QString holder_;
    ActRun run_;
    qint64 refreshedAt_ = 0; // the monotonic clock's milliseconds at the last refresh
    QString lost_;           // why the mark could not be refreshed; empty while it could
    std::unique_ptr<QTimer> timer_;
};

// A report left behind by an interrupted run.
struct InterruptedReport {
    int repn = 0;
    int lpu = 0;
    int tipStac = 0;
    int oplat = 0;
    QString lpuName;
    QDate dateBeg;
    QDate dateEnd;
    QString holder;
    QString actFile; // the act the report names (FILE_OSH): it lies in the run's report folder
    QDateTime markedAt; // when the mark was last refreshed, by the database's clock
    bool forming = false; // the run that holds (held) it is a forming
    // Not removed: a unit of work holds its rows (perhaps the run itself, at work after all).
    bool held = false;
};

// The report's facts that its removal needs; repn 0 when there is no such report.
InterruptedReport ReportToRemove(db::Connection& report, int repn);

// The kinds of care the intake writes the report's sanctions under: the in-patient ones, and
// the report's own code where its payment kind has none of them (a round-the-clock report of
// another payment kind writes 10).
QList<int> SanctionKindsOf(const InterruptedReport& r);

// Removes one report as a deleted report is removed: its own sanctions (its in-patient kinds
// of care, its number and period; refused when an act holds one of them) when the acts
// database is given, then its register (SP_DELETEFROMREESTR), its XML file rows and its row.
// Sanctions go first, so that a failure half way leaves a marked row that the next start
// removes again. False, removing nothing, when the report's row is no longer there or no longer
// carries the mark `r.holder` (empty: no mark) once taken. Throws on failure.
bool RemoveIntakeReport(db::Connection& report, db::Connection* acts, const InterruptedReport& r);

// The register (SP_DELETEFROMREESTR), the XML file rows and the row of one report, in one
// transaction.
void RemoveReportRows(db::Connection& report, int repn);

struct CleanupResult {
    QList<InterruptedReport> removed;
    QStringList failures; // texts of reports that could not be removed now
    QList<InterruptedReport> failed; // the reports of `failures`, in their order
};

// Whether the run that marked the report `r` is dead, as the workstation `host` tells at `now`
// by the database's clock (RunMarkLives); false for a report without a mark.
bool MarkedByDeadRun(const InterruptedReport& r, const QString& host, const QDateTime& now, const RunAlive& alive);

// Removes the reports of runs that died: marked by this workstation (`host`, its whole name as
// RunHolderText writes it) with a process no longer alive (a later process of the same number is
// another), or whose mark was last refreshed more than kIntakeMarkStaleSeconds before `now` (the
// database's clock, which also stamps the marks) by any workstation. A mark of another
// workstation is judged by its age alone: this machine's processes say nothing of it. `acts` is
// null when the acts database is not used by this workstation; when it is used but not reachable
// (`actsRequired` and null), nothing is removed: the sanctions would be left. Each report is first
// taken over, its mark made this start's own in a unit of its own: a second start meanwhile, or
// waiting behind this one, finds it a live start's and leaves it unsaid, neither removed nor
// failed; should this start die half way, its own mark is a dead run's for the next.
CleanupResult RemoveInterruptedIntakes(db::Connection& report, db::Connection* acts, bool actsRequired,
                                       const QString& host, const QDateTime& now,
                                       const RunAlive& alive = os::processLives);

// Of the reports `repns` that a dead run's journal entry names, removes those whose own mark is
// `mark` (the run's) and names a dead run, as RemoveInterruptedIntakes removes them. Nothing the
// entry says removes any other: a report without a mark (taken in, or formed to its end), with
// another run's mark or with the mark of a run that lives stays, and so does every report when
// `mark` is empty.
CleanupResult RemoveReportsOfDeadRun(db::Connection& report, db::Connection* acts, bool actsRequired,
                                     const QList<int>& repns, const QString& mark, const QString& host,
                                     const QDateTime& now, const RunAlive& alive = os::processLives);

// "ГБУЗ Больница №1, период 01.02.2014 - 28.02.2014 (отчет 1001)": how a message names the report.
QString InterruptedReportText(const InterruptedReport& r);

// The last line of an act whose run died: for an intake's act, whether the report it names
// (REPORTS.FILE_OSH) was taken in, before or after the act was whole; a forming run formed
// nothing whole and keeps nothing it stored (the start removes it); a forming run killed after
// its act was whole did not finish its documents and packages.
extern const QString kActOfTakenReportInterrupted;
extern const QString kActOfLostReportInterrupted;
extern const QString kActOfTakenReportAfterAct;
extern const QString kActOfLostReportAfterAct;
extern const QString kActOfFormingInterrupted;
extern const QString kRunAfterActInterrupted;
// A forming stopped or failed after its commit removed what it stored, or leaves it marked for
// the next start to remove.
extern const QString kFormingNotEndedRemoved;
extern const QString kFormingNotEndedRemovedLater;
QString InterruptedActLine(db::Connection& report, const InterruptedAct& act);

// At the start of Tolvek: removes what interrupted runs left (the acts database is connected
// for it when this workstation uses one), writes a line per report into "tolvek.log" of
// `logFolder` and tells the user which hospitals and periods must be taken in again. Then, for
// the runs of this workstation that died (noted under `logFolder`), each in a report folder that
// is still its own (FinishInterruptedActs): what a forming run moved into its archive goes back
// into the report folder and what it made there goes, the reports a forming run stored are
// removed, each act is ended with the line of InterruptedActLine, takes its final name and leaves
// the packages' work folder for where the run would have put it (the report rows naming it
// follow), the runs' locks of their report folders go, an install of a combined report cut half
// way is finished or put back and the empty folders of a package unpacking cut half way go (once
// no other run holds their report folder). The user is told where the acts lie, which forming
// was taken back, which was not (another run had the folder since) and which working folder
// stayed for files that were not the run's; a run or an unpacking that waits for a live run
// holding its folder is said in the log.
void CleanUpAtStart(db::Connection& report, db::Connection* acts, bool actsEnabled,
                    const std::function<void()>& connectActs, const QString& logFolder, const QDateTime& now);

// Before a run of this workstation takes the report folder `reportFolder` (the journal of runs
// in `journalFolder`): the workstation's dead runs there are finished as the next start would
// finish them, and the user is told the same; a dead run of the workstation started from another
// start folder, whose lock still holds the folder and names its journal, is finished from that
// journal first. `acts` is the acts database when connected,
// `actsEnabled` whether the workstation uses one (a dead run's reports wait for it). Empty when
// none is left; else why the folder cannot be taken now (a dead run waits for its reports to go,
// or another start finishes it).
QString FinishDeadRunsIn(db::Connection& report, db::Connection* acts, bool actsEnabled, const QString& journalFolder,
                         const QString& reportFolder);

// At the start of Tolvek: brings a year database made by an earlier version up to the schema of
// the program's scripts and writes what it did into "tolvek.log" of `logFolder`. A failure is
// told to the user and logged; the program goes on with the database as it is.
void UpkeepAtStart(db::Connection& report, const QString& logFolder);

} // namespace zared::tolvek
