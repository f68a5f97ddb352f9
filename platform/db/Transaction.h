#pragma once

#include "Connection.h"

#include <chrono>

namespace zared::db {

// How long, in seconds, a unit of work on the direct path waits for a row that another unit of
// work holds, before the engine refuses it. Several workplaces share the databases, and a wait
// that spans the report and the acts database is no deadlock to the engine: without a limit two
// workplaces could wait for each other until one of them is killed. A few seconds let a short
// unit of another workplace end; a program sets its own from its settings at start.
inline constexpr int kDefaultLockTimeout = 3;
// The range of the setting: a wait of at least a second, and none so long that a user takes a
// busy row for a hung program.
inline constexpr int kLeastLockTimeout = 1;
inline constexpr int kMostLockTimeout = 60;
// Any value is kept within kLeastLockTimeout..kMostLockTimeout.
void setLockTimeout(int seconds);
int lockTimeout();

// While one lives on a thread, every unit of work that thread begins waits for rows only until
// the moment it names (at least a second): a turn over both databases (Turn.h) waits so long
// in all, whatever its units, its rounds and their connections. An inner one keeps the outer
// one's moment.
class WaitUntil {
public:
    explicit WaitUntil(std::chrono::steady_clock::time_point until);
    ~WaitUntil();
    WaitUntil(const WaitUntil&) = delete;
    WaitUntil& operator=(const WaitUntil&) = delete;

    std::chrono::steady_clock::time_point until() const;
    bool passed() const { return std::chrono::steady_clock::now() >= until(); }

private:
    bool outer_ = false;
};

namespace detail {
// The seconds a unit of work begun now on this thread may wait for a row.
int waitSeconds();
}

// A unit of work: begins a transaction on the connection and rolls it back when destroyed
// without commit(), so an exception leaves nothing half-written.
//
// The driver starts every transaction with Firebird's defaults: snapshot isolation (the unit
// of work sees the data as it was when it began) and waiting on locks. A write to a row that
// another uncommitted transaction changed waits until that one ends, so a program must not
// change the same rows through two of its own connections at once: it would wait for itself.
//
// Guards nest: an inner guard joins the outer transaction and its commit() only marks its
// part done. An inner guard destroyed without commit() rolls the whole transaction back at
// once, and the outer commit() then throws DbError instead of reporting success.
class Transaction {
public:
    // `wait`: how the unit meets a row another unit holds (LockWait::Refuse only on the direct
    // path). An inner guard joins the outer transaction as that one began.
    explicit Transaction(Connection& connection, LockWait wait = LockWait::Wait);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool isActive() const { return active_; }

    // Rolls the connection's open transaction back as an inner guard left without commit()
    // does, so that its outer commit() throws: for work that failed where it cannot throw, or
    // that is lost once its error has gone to a caller. Nothing when no transaction is open or
    // it was already rolled back.
    static void abandon(Connection& connection) noexcept;

private:
    Connection& connection_;
    bool outer_ = false;
    bool active_ = false;
};

} // namespace zared::db
