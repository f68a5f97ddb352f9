#pragma once

// Internal to platform/db: the two ways a connection reaches the server. Qt's Firebird driver
// serves most connections; the client library itself serves connections that write many rows a
// second (the intake run), where the driver's cost per statement dominates, and those that ask
// for a page cache of their own size, which the driver cannot pass on (the analysis program's
// main connection). Both return the same value types, so nothing above this layer knows which
// one it runs on.

#include "Connection.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace zared::db::detail {

// One prepared statement. Values are bound to its "?" in order.
class Statement {
public:
    virtual ~Statement() = default;

    // Binds and runs; a select's cursor is then open for fetch(). Throws DbErrorAt.
    virtual void execute(const QVariantList& values) = 0;

    // Columns of the rows the statement returns (none for a statement without rows).
    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    // True for a CHAR column, whose values come padded with blanks.
    virtual bool columnIsFixedChar(int i) const = 0;

    // The next row of the last execute(); false after the last one. EXECUTE PROCEDURE answers
    // with exactly one row.
    virtual bool fetch(QVector<QVariant>& row) = 0;

    // Rows the last INSERT, UPDATE or DELETE changed; for EXECUTE PROCEDURE and EXECUTE BLOCK the
    // sum of what they changed; -1 when the server does not say.
    virtual int rowsAffected() = 0;
};

// The server side of one Connection.
class Access {
public:
    virtual ~Access() = default;

    virtual void open(const ConnectionParams& params) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The connection's own transaction: statements prepared while it is open run in it; others
    // run each in a transaction of their own that commits when the statement is done.
    virtual void begin(LockWait wait) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // `context` names the statement in errors (the text as the caller wrote it).
    virtual std::unique_ptr<Statement> prepare(const QString& text, const QString& context) = 0;
    // Runs a text exactly as written, without placeholders (procedure bodies keep their ":var").
    virtual void executeText(const QString& text, const QString& context) = 0;
};

std::unique_ptr<Access> makeDriverAccess();
std::unique_ptr<Access> makeDirectAccess();

} // namespace zared::db::detail
