#pragma once

// Crash tests of the schema upkeep at a program's start.

#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::testing {

// Copies `original` to `database` and runs the child task `task` with `args` (a program's start
// on `database`), killed inside the engine's commit of the first table the schema upkeep
// creates, at the first of a few writes where the kill leaves that table's id behind in the
// engine's page register: the cut that made year databases unopenable for good. False, with
// what happened in `why`, when no such cut was found.
bool cutInsideFirstNewTable(const QString& original, const QString& database, const QString& task, const QStringList& args,
                            QString* why);

// Makes the next schema upkeep of the database `c` stop at a step that running it again does
// not get past either: the stamp is gone, and a procedure holds the name of `table`, one its
// scripts make and nothing else refers to. The upkeep then fails at "таблица <table>".
void blockATableOfTheScripts(db::Connection& c, const QString& table);

} // namespace zared::testing
