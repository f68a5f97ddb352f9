#pragma once

#include <QString>

namespace zared::db {

// Call first thing in main, before any database is opened. When FIREBIRD is not set, makes
// (once) a private Firebird configuration folder under the user's data folder
// (~/.local/share/zared/firebird) with ServerMode = SuperClassic, so that both programs, a
// server and tools may open one database file at once, and points FIREBIRD and FIREBIRD_LOCK
// at it. When FIREBIRD is set, nothing is changed. Returns the folder in use. Throws DbError
// when the folder cannot be made.
QString ensureFirebirdEnvironment();

// Fills `dir` as a private configuration folder (what ensureFirebirdEnvironment() makes; the
// shell's fb_private_root does the same). Existing files are left as they are.
void makePrivateFirebirdRoot(const QString& dir);

} // namespace zared::db
