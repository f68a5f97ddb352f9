#pragma once

// A unit of work that takes its turn with the other workplaces on the rows it decides on.
//
// The unit first takes the rows its change depends on ("select ... with lock", or an update of
// them): while another workplace's unit holds one, it waits; once that one has committed, the
// engine refuses the taking (the row changed since this unit began). The unit then starts over
// and reads what the database holds now. So whatever the unit decides after taking its rows is
// decided on those rows as they stand, and no other workplace changes them until it ends: two
// workplaces on the same rows take turns instead of writing over each other.
//
// A turn waits in all no longer than the layer's lock timeout (Transaction.h), whatever its
// rounds and its units on other databases: a row held longer, or changed again at every round,
// ends the turn with a BusyError that names it, everything rolled back. Between rounds the unit
// pauses for a short random while, so that two units that met on a row do not meet again at
// once.

#include "Connection.h"
#include "DbError.h"
#include "Transaction.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

namespace zared::db {

// The rounds a unit starts over at most before it gives up.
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

// Runs `take()`, which takes or writes the row `row` names: a refusal of the engine because
// another workplace holds the row or changed it becomes a BusyError naming it.
template <class Take>
auto taking(const QString& row, Take&& take) -> std::invoke_result_t<Take&>
{
    try {
        return take();
    } catch (const BusyError&) {
        throw;
    } catch (const DbError& e) {
        if (e.concurrentChange())
            throw BusyError(e, row);
        throw;
    }
}

namespace detail {

// The pause before round `round` + 1: random, growing with the rounds, short enough for a
// window's thread, and never past the turn's end.
inline void pauseBetweenRounds(int round, const WaitUntil& wait)
{
    const int most = std::min(20 << std::min(round - 1, 4), 250);
    auto pause = std::chrono::milliseconds(5 + QRandomGenerator::global()->bounded(most));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait.until() - std::chrono::steady_clock::now());
    pause = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
    std::this_thread::sleep_for(pause);
}

} // namespace detail

// Runs `work(Turn&)` in a unit of work of its own on `connection`, started over (rolled back and
// run again after a pause) whenever the engine refuses one of its writes because another
// workplace holds or changed the row, until it has settled. The unit is committed when `work`
// returns and has not committed or rolled it back itself. Inside a unit already open on the
// connection `work` runs once, in that unit: the outer unit's owner starts it over.
// When the turn's time or rounds are used up, the refusal goes to the caller as a BusyError;
// `subject` names what the unit is about ("случай 4001"), unless the work named the busy row
// itself (taking()).
template <class Work>
auto inTurn(Connection& connection, const QString& subject, Work&& work) -> std::invoke_result_t<Work&, Turn&>
{
    using Result = std::invoke_result_t<Work&, Turn&>;
    const bool nested = connection.inTransaction();
    const WaitUntil wait(std::chrono::steady_clock::now() + std::chrono::seconds(lockTimeout()));
    for (int round = 1;; ++round) {
        {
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
            } catch (const BusyError&) {
                if (nested || turn.settled() || round >= kTurnRounds || wait.passed())
                    throw;
            } catch (const DbError& e) {
                if (turn.settled() || !e.concurrentChange())
                    throw;
                if (nested || round >= kTurnRounds || wait.passed())
                    throw BusyError(e, subject);
            }
        }
        // The round's unit is rolled back: its rows are free while it pauses.
        detail::pauseBetweenRounds(round, wait);
    }
}

template <class Work>
auto inTurn(Connection& connection, Work&& work) -> std::invoke_result_t<Work&, Turn&>
{
    return inTurn(connection, QString(), std::forward<Work>(work));
}

} // namespace zared::db
