#include "Transaction.h"

#include "Connection.h"
#include "ConnectionImpl.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace zared::db {

namespace {

std::atomic<int> gLockTimeout{kDefaultLockTimeout};
thread_local std::optional<std::chrono::steady_clock::time_point> tWaitUntil;

} // namespace

void setLockTimeout(int seconds)
{
    gLockTimeout = std::clamp(seconds, kLeastLockTimeout, kMostLockTimeout);
}

int lockTimeout()
{
    return gLockTimeout;
}

WaitUntil::WaitUntil(std::chrono::steady_clock::time_point until)
{
    if (tWaitUntil)
        return;
    tWaitUntil = until;
    outer_ = true;
}

WaitUntil::~WaitUntil()
{
    if (outer_)
        tWaitUntil.reset();
}

std::chrono::steady_clock::time_point WaitUntil::until() const
{
    return *tWaitUntil;
}

namespace detail {

int waitSeconds()
{
    const int most = lockTimeout();
    if (!tWaitUntil)
        return most;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*tWaitUntil - std::chrono::steady_clock::now());
    // Whole seconds, rounded up: the engine counts no finer.
    return std::clamp(int((left.count() + 999) / 1000), 1, most);
}

} // namespace detail

Transaction::Transaction(Connection& connection, LockWait wait)
    : connection_(connection)
{
    auto& impl = connection_.impl();
    if (!connection_.isOpen())
        throw DbError(QStringLiteral("Cannot start a transaction: the database is not connected"));
    if (impl.transactionDepth == 0) {
        impl.access->begin(wait);
        impl.rollbackOnly = false;
        ++impl.transactionSerial;
        outer_ = true;
    } else if (impl.rollbackOnly) {
        throw DbError(QStringLiteral("The transaction was already rolled back"));
    }
    ++impl.transactionDepth;
    active_ = true;
}

Transaction::~Transaction()
{
    if (active_) {
        try {
            rollback();
        } catch (...) {
            // A destructor must not throw; the server drops the transaction with the attachment.
        }
    }
}

void Transaction::commit()
{
    if (!active_)
        throw DbError(QStringLiteral("The transaction is no longer active"));
    auto& impl = connection_.impl();
    // Rows kept back belong to this transaction: a failure to write them fails the commit.
    if (outer_ && !impl.rollbackOnly) {
        try {
            detail::writeKeptRows(impl);
        } catch (...) {
            rollback();
            throw;
        }
    }
    active_ = false;
    --impl.transactionDepth;
    if (!outer_)
        return;
    if (impl.rollbackOnly) {
        impl.rollbackOnly = false;
        throw DbError(QStringLiteral("The transaction was rolled back by a nested unit of work"));
    }
    impl.access->commit();
}

void Transaction::rollback()
{
    if (!active_)
        return;
    auto& impl = connection_.impl();
    active_ = false;
    --impl.transactionDepth;
    detail::dropKeptRows(impl);
    if (outer_) {
        const bool alreadyDone = impl.rollbackOnly;
        impl.rollbackOnly = false;
        if (!alreadyDone)
            impl.access->rollback();
        return;
    }
    // An inner unit of work failed: undo everything now, the outer guard finds out on commit.
    if (!impl.rollbackOnly) {
        impl.rollbackOnly = true;
        impl.access->rollback();
    }
}

void Transaction::abandon(Connection& connection) noexcept
{
    try {
        const auto& impl = connection.impl();
        if (impl.transactionDepth > 0 && !impl.rollbackOnly)
            Transaction failed(connection);
    } catch (...) {
        // A lost connection: the server rolls the transaction back with the attachment.
    }
}

} // namespace zared::db
