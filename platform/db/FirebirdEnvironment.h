#pragma once

#include <QString>

namespace zared::db {

// The folder of the programs' own Firebird configuration: ~/.local/share/zared/firebird of the
// account's home folder (HOME). One per account on this machine and nothing else: not
// XDG_DATA_HOME, not the data folder of scripts/run, not the program or the way it was started,
// so that every program, script and tool opens each database file in-process under one lock
// folder, its "lock" folder, and sees the locks of the others.
QString programsFirebirdFolder();

// Call first thing in main, before any database is opened (Connection::open calls it too).
// When FIREBIRD is not set, makes (once) the programs' Firebird configuration folder
// (programsFirebirdFolder()) with ServerMode = SuperClassic, so that both programs, a server and
// tools may open one database file at once, and points FIREBIRD and FIREBIRD_LOCK at it (a
// FIREBIRD_LOCK set alone is not taken: the folder comes with its lock folder). When FIREBIRD is
// set, nothing is changed. Returns the folder in use. Throws DbError when the folder cannot be
// made.
QString ensureFirebirdEnvironment();

// Fills `dir` as a private configuration folder (what ensureFirebirdEnvironment() makes; the
// shell's fb_private_root does the same). Existing files are left as they are.
void makePrivateFirebirdRoot(const QString& dir);

} // namespace zared::db
