#pragma once

#include "Connection.h"

namespace zared::db {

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
