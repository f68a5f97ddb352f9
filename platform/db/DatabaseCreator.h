#pragma once

#include "Connection.h"

#include <QString>
#include <QStringList>

namespace zared::db {

// Creates an empty database: SQL dialect 3, default character set UTF8, owned by the given
// user (SYSDBA when none is given). The user and password travel in the attachment's
// parameter block, never in SQL text. Refuses an existing file: an embedded path that exists
// is refused here, a server refuses one on its side. Throws DbError.
// Forced writes stay on for real databases; throw-away test databases may switch them off.
void createDatabase(const ConnectionParams& target, bool forcedWrites = true);

// The files "NNN-*.sql" of a folder in name order (full paths).
QStringList numberedScripts(const QString& folder);

// Creates a database and runs the scripts of `sqlFolder` ("NNN-*.sql" in name order), then,
// when `seed` is set, those of its "seed" subfolder. The scripts' stamp is recorded (see
// SchemaSync.h), so that the upkeep at start leaves the new database alone. A failing script leaves the new file in
// place and throws DbError naming the file and the statement.
void createDatabaseFromFolder(const ConnectionParams& target, const QString& sqlFolder, bool seed,
                              bool forcedWrites = true);

} // namespace zared::db
