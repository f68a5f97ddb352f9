#pragma once

// Internal to platform/db: the driver side of a Connection.

#include "Connection.h"
#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace zared::db::detail {

struct ConnectionImpl {
    QString name;          // unique QSqlDatabase connection name
    ConnectionParams params;
    int transactionDepth = 0;
    bool rollbackOnly = false;
    // Grows with every outermost transaction begun: a statement prepared inside one transaction
    // is reused only while that same transaction lasts.
    int transactionSerial = 0;

    QSqlDatabase database() const;
};

// Turns a driver error into DbError: the server's text and SQL code, with `context`.
[[noreturn]] void throwError(const QSqlError& error, const QString& fallback, const QString& context);

} // namespace zared::db::detail
