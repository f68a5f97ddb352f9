#pragma once

#include <QString>
#include <stdexcept>

namespace zared::db {

// Every failure of the database layer. Carries the server's own message and its SQL code
// (sqlcode, e.g. -204 for an unknown table, -902/-904 for login and network failures), and
// the statement or file the failure belongs to, so that callers can show or log it as is.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, const QString& context = QString());

    // The server's (or this layer's) message without the context.
    const QString& message() const { return message_; }
    // Firebird's SQL code; 0 when the failure did not come from the server.
    int sqlCode() const { return sqlCode_; }
    // The statement text, script position or database the failure belongs to; may be empty.
    const QString& context() const { return context_; }

private:
    QString message_;
    int sqlCode_;
    QString context_;
};

} // namespace zared::db
