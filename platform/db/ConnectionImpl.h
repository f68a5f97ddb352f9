#pragma once

// Internal to platform/db: the driver side of a Connection.

#include "Access.h"
#include "ColumnCheck.h"
#include "Connection.h"
#include "DbError.h"

#include <QHash>
#include <QList>
#include <QVariantList>

#include <memory>
#include <optional>

#include <vector>

namespace zared::db {
class StatementBatch;
}

namespace zared::db::detail {

// The column one "?" of a statement fills.
struct ValueTarget {
    QString table;
    QString column;
    ColumnType type;
};

// For each "?" of a statement, in order, the column it fills when that is known.
struct ValuePlan {
    std::vector<std::optional<ValueTarget>> targets;
    bool empty = true; // no "?" goes to a known column: nothing to check
};

// The column types of the tables and procedure inputs a connection has written to, and the
// plans of its statements; read from the system tables on first use.
struct ColumnCatalog {
    QHash<QString, QHash<QString, ColumnType>> tables;
    QHash<QString, QList<std::pair<QString, ColumnType>>> procedures;
    QHash<QString, std::shared_ptr<const ValuePlan>> plans;

    const QHash<QString, ColumnType>& columns(Connection& connection, const QString& table);
    const QList<std::pair<QString, ColumnType>>& inputs(Connection& connection, const QString& procedure);
};

struct ConnectionImpl {
    StatementPath path = StatementPath::Driver;
    std::unique_ptr<Access> access; // while open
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
    // Column types for the check of bound values; dropped when the schema may have changed.
    std::shared_ptr<ColumnCatalog> catalog;
    int catalogEpoch = 0;
};

// Writes the rows every batch of the connection keeps back (nothing while a batch is writing).
void writeKeptRows(ConnectionImpl& impl);
// Drops them: their transaction is being rolled back.
void dropKeptRows(ConnectionImpl& impl);
// The connection closes: its batches keep nothing and no longer reach it.
void detachBatches(ConnectionImpl& impl);

// The plan of a statement text (compiled, with "?"), from the connection's cache.
std::shared_ptr<const ValuePlan> valuePlan(Connection& connection, const QString& text);
// Throws ColumnValueError for the first value that does not fit its column.
void checkValues(const ValuePlan& plan, const QVariantList& values);
// Forgets the column types: a definition statement ran, or the connection changed.
void forgetColumns(ConnectionImpl& impl);

} // namespace zared::db::detail
