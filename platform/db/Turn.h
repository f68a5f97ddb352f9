#pragma once

// A unit of work that takes its turn with the other workplaces on the rows it decides on.
//
// The unit first takes the rows its change depends on ("select ... with lock", or an update of
// them): while another workplace's unit holds one, it waits; once that one has committed, the
// engine refuses the taking (the row changed since this unit began). The unit then starts over
// and reads what the database holds now. So whatever the unit decides after taking its rows is
// decided on those rows as they stand, and no other workplace changes them until it ends: two
// workplaces on the same rows take turns instead of writing over each other.

#include "Connection.h"
#include "DbError.h"
#include "Transaction.h"

#include <optional>
#include <type_traits>

namespace zared::db {

// The rounds a unit starts over before it gives up and lets the engine's refusal through.
inline constexpr int kTurnRounds = 30;

// One round of a unit taking its turn.
class Turn {
public:
    explicit Turn(Connection& connection)
        : unit_(connection)
    {
    }
    Transaction& unit() { return unit_; }
    // From here on the work has done what a new round cannot take back (another database's
    // commit): a refusal of the engine no longer starts the unit over, it goes to the caller.
    void settle() { settled_ = true; }
    bool settled() const { return settled_; }

private:
    Transaction unit_;
    bool settled_ = false;
};

// Runs `work(Turn&)` in a unit of work of its own on `connection`, started over (rolled back and
// run again) whenever the engine refuses one of its writes because another workplace changed
// the row since the unit began, until it has settled. The unit is committed when `work` returns
// and has not committed or rolled it back itself. Inside a unit already open on the connection
// `work` runs once, in that unit: the outer unit's owner starts it over.
template <class Work>
auto inTurn(Connection& connection, Work&& work) -> std::invoke_result_t<Work&, Turn&>
{
    using Result = std::invoke_result_t<Work&, Turn&>;
    const bool nested = connection.inTransaction();
    for (int round = 1;; ++round) {
        Turn turn(connection);
        try {
            if constexpr (std::is_void_v<Result>) {
                work(turn);
                if (turn.unit().isActive())
                    turn.unit().commit();
                return;
            } else {
                Result result = work(turn);
                if (turn.unit().isActive())
                    turn.unit().commit();
                return result;
            }
        } catch (const DbError& e) {
            if (nested || turn.settled() || !e.concurrentChange() || round >= kTurnRounds)
                throw;
        }
    }
}

} // namespace zared::db
