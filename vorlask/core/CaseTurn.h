#pragma once

// One way for every write of a case's sanctions (an add, a deletion, a transfer of a sum, the
// columns emptied when the window closes, the expert mark after it), whichever workplace writes
// and however old the list it wrote from:
//  1. inside its unit of work on the report database it first takes the case's row of STACION,
//     as the one order of locks has it (common/LockOrder.h): while another workplace's unit holds
//     the case it waits, and once that one has ended it starts over with what the databases hold
//     then, so two workplaces on one case take turns; a case held longer than the wait the
//     database layer allows is refused by name;
//  2. it finishes what a killed run left of the case (SanctionCleanup.h), so that the case's
//     sums stand as the acts database does;
//  3. it reads the case's rows of the acts database and its sums as they are now, and decides
//     from that read alone: a listed row changed or gone since the list was read is refused;
//  4. a change over both databases records itself (RecordCaseWork, committed at once), writes
//     and commits the acts database, then writes the case's sums with the record marked done
//     (MarkCaseWorkDone) and commits the unit.

#include "SanctionCleanup.h"

#include "common/LockOrder.h"

#include "platform/db/Turn.h"

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// Within the caller's unit of work on the report database: takes the case's row of STACION
// (waiting while another workplace's unit holds it, within the layer's bound). False when there
// is no such case.
bool TakeCase(db::Connection& report, int idIll);

// Runs `work(db::Turn& turn, bool found)` as the case's turn (steps 1 and 2; `found`: the case
// is there). Every statement `work` runs on the report database is in the turn's unit; it commits
// the unit itself, or the turn commits it when `work` returns; once the acts database is
// committed it calls turn.settle(). `acts` may be null or closed: nothing of a killed run is
// finished then.
template <class Work>
auto InCaseTurn(db::Connection& report, db::Connection* acts, int idIll, Work&& work)
{
    return db::inTurn(report, CaseRowName(idIll), [&](db::Turn& turn) {
        const bool found = TakeCase(report, idIll);
        if (found && acts && acts->isOpen())
            FinishCaseRecords(report, *acts, idIll);
        return work(turn, found);
    });
}

} // namespace zared::vorlask
