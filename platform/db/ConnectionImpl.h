#pragma once

// Internal to platform/db: the driver side of a Connection.

#include "Connection.h"
#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <vector>

namespace zared::db {
class StatementBatch;
}

namespace zared::db::detail {

struct ConnectionImpl {
    QString name;          // unique QSqlDatabase connection name
    ConnectionParams params;
    int transactionDepth = 0;
    bool rollbackOnly = false;
    // Grows with every outermost transaction begun: a statement prepared inside one transaction
    // is reused only while that same transaction lasts.
    int transactionSerial = 0;
    // Batches of the connection that may keep rows back: their rows are written before any
    // other statement of the connection runs and before the transaction commits, and dropped
    // when it rolls back. `writingBatch` is set while a batch writes its own rows.
    std::vector<StatementBatch*> batches;
    bool writingBatch = false;

    QSqlDatabase database() const;
};

// Writes the rows every batch of the connection keeps back (nothing while a batch is writing).
void writeKeptRows(ConnectionImpl& impl);
// Drops them: their transaction is being rolled back.
void dropKeptRows(ConnectionImpl& impl);
// The connection closes: its batches keep nothing and no longer reach it.
void detachBatches(ConnectionImpl& impl);

// Turns a driver error into DbError: the server's text and SQL code, with `context` and the
// database it happened on.
[[noreturn]] void throwError(const QSqlError& error, const QString& fallback, const QString& context,
                             const QString& database = QString());

} // namespace zared::db::detail
