#pragma once

// What the catalogue of a database holds of its routines, for comparing a database brought up
// to date with one made by the scripts of now.

#include <QString>
#include <QStringList>

namespace zared::db {
class Connection;
}

namespace zared::testing {

// One line for every row the catalogue keeps of the declaration of each procedure, function,
// trigger and view not of the engine's own (procedure and function parameters with their
// types as RDB$FIELDS holds them, trigger table, events, position and activity, view columns),
// and one line with each one's source, blanks run together. Every line begins with the kind
// and the name ("procedure PROVERKI_DIAG ..."); sorted.
QStringList routineCatalogue(db::Connection& c);

// The lines of `lines` whose object ("procedure PROVERKI_DIAG") is among the objects of
// `of`: for comparing what the scripts of now define, whatever else an older database keeps.
QStringList linesOfObjectsIn(const QStringList& lines, const QStringList& of);

// The lines of `expected` missing from `actual` ("- ") and those it has in excess ("+ "), one a
// line; empty when both hold the same. For any two listings of a database's contents.
QString catalogueDifferences(const QStringList& expected, const QStringList& actual);

} // namespace zared::testing
