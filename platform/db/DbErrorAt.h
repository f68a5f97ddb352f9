#pragma once

#include "DbError.h"

namespace zared::db {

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

} // namespace zared::db
