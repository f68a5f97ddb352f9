#pragma once

#include "DbError.h"

#include <QString>

namespace zared::db {

// A database that could not be opened, as the user reads it: what failed, in Russian, with the
// database's path or its server ("Не удалось открыть базу данных /x.fdb: файл не найден."), and
// the engine's own text for the administrator. A database opened in-process names what of this
// computer the engine could not use: the database's folder or file, or the engine's lock folder;
// only a connection to a server can find the server down.
struct OpenFailure {
    // What the headline tells; `Other` when only the engine's text says what failed.
    // OtherLockFolder: another process holds the file under another lock folder; the headline
    // names it and says what to do.
    enum class Cause { NoDatabase, ServerDown, Login, NoFolder, NotFound, NoAccess, NotDatabase, LockFolder,
                       OtherLockFolder, Other };
    QString headline;
    QString engineText;
    Cause cause = Cause::Other;
    // The headline, an empty line and the engine's text.
    QString text() const;
};

// `database` as configured: a path, or "host[/port]:path"; a relative path is the engine's, from
// the current folder.
OpenFailure DescribeOpenFailure(const QString& database, const DbError& error);

} // namespace zared::db
