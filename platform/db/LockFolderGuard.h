#pragma once

#include "DbError.h"

#include <QString>

namespace zared::db {

// Two Firebird engines that open one database file with their lock tables in different folders
// do not see each other's locks: each takes the rows the other holds and writes the pages the
// other caches, and the file is ruined. The programs of this system keep one lock folder per
// account (programsFirebirdFolder()), but a program of an earlier version (which kept its lock
// folder elsewhere), a server over another configuration or a program started with a
// FIREBIRD_LOCK of its own may still hold a file. Every engine holds the database file it has
// open, and the lock table of that file in its lock folder, under a shared file lock and maps
// that table: the kernel's list of locks tells which processes of this machine hold the file, and
// the table each maps whether under this process's lock folder (for another account's process,
// whose map is not to be read, the list of locks tells). A lock the list names under a process
// that has ended, or that has the file no longer open, is held by descriptors a program it
// started inherited (the engine does not close them on starting a program): no engine's.

// A process of this machine that holds a database file open under another lock folder.
struct ForeignHolder {
    qint64 pid = 0;
    QString program;    // the process's name
    QString user;       // the account it runs under, when not this process's
    QString lockFolder; // the folder of its lock table; empty when this account cannot see it
    bool lockTableRemoved = false; // its lock table was removed from that folder while it held the file
};

// The lock folder of this process's engine: FIREBIRD_LOCK, else the engine's own default.
QString engineLockFolder();

// Refused: the database file is held by a process with another lock folder. The message is the
// user's whole text: which process, both folders, why the file is not opened and what fits the
// case: a program of this account to be started as the others are, another account's program
// that only a server lets share the file, a holder whose lock table was removed under it.
// `lockFolder` is this side's (empty: not known); `server` the server the database was reached
// through ("localhost/3051"), empty when it was opened in-process.
class OtherLockFolderError : public OpenError {
public:
    OtherLockFolderError(const QString& database, const ForeignHolder& holder, const QString& lockFolder,
                         const QString& server = QString());
    const ForeignHolder& holder() const { return holder_; }

private:
    ForeignHolder holder_;
};

// Throws OtherLockFolderError when another process holds the database's file under another lock
// folder than the engine this connection works through. A database opened in-process (a plain
// path, or an alias of the programs' databases.conf) is looked at before it is attached and again
// once it is (`attached`), when its engine's own lock table tells its folder; one reached through
// a server of this machine ("localhost/3051:/path") once attached, against the server's table.
// A process that holds the file while it attaches or detaches (the file open, its lock table not
// yet or no longer) is looked at again for up to a second before it counts; an engine under
// another lock folder found once this connection is attached is refused at once. Nothing for a
// database on another machine's server, or a file that does not exist (the engine says what is
// wrong with it).
void refuseFileHeldUnderAnotherLockFolder(const QString& database, bool attached);

} // namespace zared::db
