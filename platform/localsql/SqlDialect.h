#pragma once

// The old desktop engine's local SQL turned into SQLite's: table references resolved to the
// loaded tables, double-quoted string constants made single-quoted, every parameter made a
// numbered position.

#include <QString>
#include <QStringList>

#include <functional>

namespace zared::localsql {

enum class StatementKind { Select, Insert, Update, Delete, Other };

struct RewrittenSql {
    QString sql;
    QStringList params; // one entry per parameter position: the name, empty for ?
    StatementKind kind = StatementKind::Other;
    QString target; // internal table name changed by INSERT, UPDATE or DELETE
};

// Maps a table reference as written (`stacion`, `Stacion.dbf`, a quoted file path) to the name
// of its loaded table; throws LocalSqlError when there is no such table.
using TableResolver = std::function<QString(const QString& reference, bool quoted)>;

RewrittenSql rewriteSql(const QString& sql, const TableResolver& resolve);

} // namespace zared::localsql
