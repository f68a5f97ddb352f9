#pragma once

// A report row that an intake run has committed but not finished (its sanctions are still on
// their way to the acts database), or a forming has stored and not yet split and archived,
// carries the run's mark in REPORTS.INTAKE_RUN. Until the mark is cleared the report may stand
// with part of its sanctions, or go again with its run, so no reader may count it.
//
// Readers of accepted reports (SEE1 = 1 and SEE2 = 1: the analyses, the stored-stay checks of
// the intake, the forming) skip marked reports already: the table's check constraint
// CHK_REPORTS_IN_PROGRESS lets no marked row carry both marks, and a run marks only the rows it
// has just inserted with both marks 0. Readers that list every report (the history and register
// windows) add ReportTakenIn().

#include "platform/os/ProcessIdentity.h"

#include <QString>

#include <functional>

namespace zared {

// "alias.intake_run is null": the report is not held by an unfinished intake run.
inline QString ReportTakenIn(const QString& alias)
{
    return alias + QStringLiteral(".intake_run is null");
}

// A running intake refreshes its mark (REPORTS.INTAKE_MARKED) at least this often...
inline constexpr int kIntakeMarkRefreshSeconds = 30;
// ...so a mark older than this, by the database's clock, was left by a run that died, on
// whichever workstation.
inline constexpr int kIntakeMarkStaleSeconds = 10 * 60;

// "alias.intake_run ... ": the report is held by an intake run whose mark was refreshed within
// kIntakeMarkStaleSeconds by the database's clock, as far as the database alone can tell; a
// workstation tells its own dead runs at once by their process (RunMarkLives). Whoever could undo
// such a report (a removal of it or of its hospital) leaves it to its run; a dead run's report goes
// as any other.
inline QString ReportInProgress(const QString& alias)
{
    return QStringLiteral("%1.intake_run is not null and %1.intake_marked > dateadd(%2 second to current_timestamp)")
        .arg(alias)
        .arg(-kIntakeMarkStaleSeconds);
}

// The mark a run writes: "HOST:pid:<boot>.<start>", HOST being the workstation's whole name and
// the process named whole (os::ProcessIdentity), since its number alone is given again to a later
// process and after a reboot to any; "HOST:pid" for a process known by its number alone, as marks
// of the earlier form are. A text longer than `width` keeps the beginning of the name and stands
// for the rest by a digest of the whole name ("HOST-BEGINNING#0123456789abcdef:pid..."), so that
// no two workstations share a mark and the same workstation always writes the same one.
QString RunMarkText(const QString& host, const os::ProcessIdentity& run, int width);

// What a mark names: its run's process (whole when the mark says so; pid 0 when the mark is no
// run's mark) and "HOST:pid" as people read it.
struct RunMarkFacts {
    os::ProcessIdentity process;
    QString shown;
};
RunMarkFacts ReadRunMark(const QString& mark);

// Whether the run that left `mark` lives, as the workstation `host` (its whole name) can tell:
// its own run by the process, whole or, for a mark of the earlier form, by number; any run, its
// own included, by the mark's age, `ageSeconds` by the database's clock (refreshed at least every
// kIntakeMarkRefreshSeconds while the run lives). `alive` tells of this workstation's processes
// (os::processLives when empty).
bool RunMarkLives(const QString& mark, qint64 ageSeconds, const QString& host,
                  const std::function<bool(const os::ProcessIdentity&)>& alive = {});

} // namespace zared
