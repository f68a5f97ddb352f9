#pragma once

#include <QString>
#include <stdexcept>

namespace zared::db {

// Every failure of the database layer. Carries the server's own message and its SQL code
// (sqlcode, e.g. -204 for an unknown table, -902/-904 for login and network failures), and
// the statement or file the failure belongs to, so that callers can show or log it as is.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int sqlCode = 0, const QString& context = QString(),
                     long gdsCode = 0);

    // The server's (or this layer's) message without the context.
    const QString& message() const { return message_; }
    // Firebird's SQL code; 0 when the failure did not come from the server.
    int sqlCode() const { return sqlCode_; }
    // The statement text, script position or database the failure belongs to; may be empty.
    const QString& context() const { return context_; }
    // Firebird's own error code (isc_network_error 335544721 for an unreachable server,
    // isc_login 335544472 for a wrong user or password, ...). Known for failed connections;
    // 0 where the driver does not pass it on.
    long gdsCode() const { return gdsCode_; }

    static constexpr long NetworkError = 335544721L;
    static constexpr long LoginError = 335544472L;
    // A unit of work that refuses to wait met a row another unit holds: the engine says so by
    // isc_lock_conflict or, for a row version another unit wrote, by isc_deadlock first.
    static constexpr long LockConflict = 335544345L;
    static constexpr long Deadlock = 335544336L;
    bool heldElsewhere() const { return gdsCode_ == LockConflict || gdsCode_ == Deadlock; }
    // A write met a row another unit of work changed since this one began, or held and then
    // changed (the engine's update conflict, SQL code -913, after waiting for it to end), or a
    // row held elsewhere by a unit that must not wait: this unit's view of the row is old.
    bool concurrentChange() const { return sqlCode_ == -913 || heldElsewhere(); }

private:
    QString message_;
    int sqlCode_;
    QString context_;
    long gdsCode_;
};

// A failure of the server on a known database: what DbError carries and the database
// (path or "host:path") the statement, transaction or connection belonged to, so that the
// user can be told which database failed. Caught as DbError everywhere.
class DbErrorAt : public DbError {
public:
    DbErrorAt(const QString& message, int sqlCode, const QString& context, long gdsCode, QString database)
        : DbError(message, sqlCode, context, gdsCode)
        , database_(std::move(database))
    {
    }

    const QString& database() const { return database_; }

private:
    QString database_;
};

// The engine would not open a database (Connection::open): what DbErrorAt carries, the database
// as it was given. Told to the user by what failed to open (DescribeOpenFailure), not as a failure
// of the work on an open database.
class OpenError : public DbErrorAt {
public:
    using DbErrorAt::DbErrorAt;
};

// A unit of work gave up on a row that another workplace held longer than the unit may wait, or
// kept changing while the unit took its turn: the unit was rolled back and wrote nothing.
// `row` names the row for the user, in Russian ("случай 4001 отчета 30"); empty when the unit
// did not say. It stays a concurrent change, so that an outer turn may start over once more,
// and keeps the database its cause named, for the log. `refusal`, when the unit knows more than
// the row's name (who holds it and for how long), is the whole sentence the user reads instead
// of the layer's own.
class BusyError : public DbErrorAt {
public:
    BusyError(const DbError& cause, QString row, QString refusal = QString());
    const QString& row() const { return row_; }
    const QString& refusal() const { return refusal_; }

private:
    QString row_;
    QString refusal_;
};

} // namespace zared::db
