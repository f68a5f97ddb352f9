#pragma once

// Throw-away databases for tests and tools that make many of them: each database of a script
// folder is made once and copied file by file for every later request, instead of running the
// folder's scripts through the engine again. With ZARED_TEST_TEMPLATE_DIR set (scripts/test
// points it into the run's own folder) the made databases are shared by every process of the
// run; without it, by the requests of one process.

#include <QString>

namespace zared::db {

// The closed database made from `sqlFolder` (its "NNN-*.sql", then its seed when `seed` is
// set), as createDatabaseFromFolder makes it without forced writes. Copy it; never open it.
// The key is the folder's contents, so a changed script makes a new one.
QString databaseTemplate(const QString& sqlFolder, bool seed);
// The closed empty database (dialect 3, UTF8).
QString emptyDatabaseTemplate();

// A copy of a closed database at `to`, replacing what is there. Throws DbError.
void copyDatabaseFile(const QString& from, const QString& to);

// An embedded throw-away database at `path`, as createDatabaseFromFolder(path, sqlFolder, seed,
// no forced writes) would make it.
void createThrowawayDatabase(const QString& path, const QString& sqlFolder, bool seed);

} // namespace zared::db
