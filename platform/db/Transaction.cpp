#include "Transaction.h"

#include "Connection.h"
#include "ConnectionImpl.h"

namespace zared::db {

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
