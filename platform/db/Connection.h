#pragma once

#include <QString>
#include <QVariant>
#include <memory>

namespace zared::db {

// The sizes a connection's own page cache may be asked for (ConnectionParams::cachePages). The
// engine refuses fewer than 25 pages and takes fewer than 50 as 50. Each page of a cache costs
// its attachment some 0.6 KB as it attaches and the page's size (8 KB in the databases made
// here) once read, and under SuperClassic every attachment, on a server too, has a cache of its
// own: the most holds half as much again as a workplace's reading of a year needs (some 40,000
// pages) and keeps one attachment within 512 MB of pages of 8 KB (1 GB of the largest, 16 KB),
// so that the workplaces on one server stay within its memory.
inline constexpr int kLeastCachePages = 50;
inline constexpr int kMostCachePages = 65536;

// The user a database opened in-process is opened as when none is given. The engine checks no
// password there and takes the user name as given, else the account's name: the databases made
// here belong to the administrator and grant nothing to an account of the machine, so that an
// ordinary account opening one under its own name could read nothing of it (root alone is taken
// for the administrator by the engine).
inline constexpr const char* kEmbeddedUser = "SYSDBA";

// Where and as whom to connect. `database` is an embedded path ("/data/stac2024.fdb", opened
// in-process) or a server's "host[/port]:path". An empty user connects to a server as the
// client's default (ISC_USER); a database opened in-process without a user is opened as its
// administrator (kEmbeddedUser), whatever account runs the program. The role is applied at connect.
struct ConnectionParams {
    QString database;
    QString user;
    QString password;
    QString role;
    // Pages of the attachment's own page cache; 0 leaves it to the engine (the database's own
    // setting, else DefaultDbCachePages of its configuration). Under SuperClassic, and embedded,
    // every attachment has a cache of its own, so this sizes this connection's alone. Only a
    // connection on StatementPath::Direct asks for it: the driver cannot pass it on. Any other
    // size than 0 or kLeastCachePages..kMostCachePages is refused before the engine sees it.
    int cachePages = 0;

    // True for a database given as a plain path (no "host:" in front).
    bool isEmbedded() const;
    // As the engine is asked: a database opened in-process without a user, as kEmbeddedUser.
    ConnectionParams asOpened() const;
    // The same database and login for an attachment beside this one that touches a few rows:
    // with the engine's page cache, not the one this connection may be sized with for reading a
    // year (and that Qt's driver cannot be asked for).
    ConnectionParams sideAttachment() const
    {
        ConnectionParams p = *this;
        p.cachePages = 0;
        return p;
    }
};

namespace detail {
struct ConnectionImpl;
}

// How a unit of work meets a row that another unit of work has changed and not yet ended.
enum class LockWait {
    // Snapshot isolation; the write waits until the other unit ends. On StatementPath::Direct it
    // waits no longer than the layer's lock timeout (Transaction.h): then the engine refuses the
    // write as it refuses one whose row another unit changed meanwhile (concurrentChange()). The
    // driver cannot bound a wait: it waits without limit.
    Wait,
    // Read committed: the write fails at once with the engine's lock conflict (DbError whose
    // heldElsewhere() is true). Only a connection on StatementPath::Direct begins such a unit.
    Refuse,
};

// How a connection reaches the server. Both give the same values and errors; Direct goes
// through the Firebird client library itself and costs a fraction of the driver per statement,
// for a connection that writes tens of thousands of rows in one unit of work.
enum class StatementPath { Driver, Direct };

// One attachment to a Firebird database. Not copyable; closes itself when destroyed.
// Statements run outside a Transaction commit on their own.
class Connection {
public:
    explicit Connection(StatementPath path = StatementPath::Driver);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the database; closes a previous attachment first. Throws DbError with the
    // server's message and SQL code (-902 bad login, -904 server unavailable, ...).
    void open(const ConnectionParams& params);
    void close();
    bool isOpen() const;
    const ConnectionParams& params() const;

    // Runs one statement (":name" parameters from `params`); returns the rows a data change
    // affected. Procedure and trigger bodies, whose ":var" are not parameters, go through
    // ScriptRunner instead.
    int execute(const QString& sql, const QVariantMap& params = {});
    // First column of the first row of a select; a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantMap& params = {});

    bool inTransaction() const;

    detail::ConnectionImpl& impl() const { return *impl_; }

private:
    std::unique_ptr<detail::ConnectionImpl> impl_;
};

} // namespace zared::db
