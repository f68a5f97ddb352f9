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
};

// The lock folder of this process's engine: FIREBIRD_LOCK, else the engine's own default.
QString engineLockFolder();

// Refused: the database file is held by a process with another lock folder. The message is the
// user's whole text: which process, both folders, why the file is not opened and what to do.
class OtherLockFolderError : public OpenError {
public:
    OtherLockFolderError(const QString& database, const ForeignHolder& holder, const QString& lockFolder);
    const ForeignHolder& holder() const { return holder_; }

private:
    ForeignHolder holder_;
};

// For a database opened in-process (a plain path): throws OtherLockFolderError when another
// process holds its file under another lock folder than this process's engine. `attached`: this
// process has just attached the file, and its engine's own lock table of it tells its folder. A
// process that holds the file while it attaches or detaches (the file open, its lock table not
// yet or no longer) is looked at again for up to a second before it counts. Nothing for a
// database on a server, or a file that does not exist (the engine says what is wrong with it).
void refuseFileHeldUnderAnotherLockFolder(const QString& database, bool attached);

} // namespace zared::db
