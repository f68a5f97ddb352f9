/*
 * Puts a database into the broken states that tests of the schema upkeep start from: one left by a
 * process killed in mid-commit, found by trial, and one where a table's name is already taken.
 */
#include "UpkeepCut.h"

#include "ChildTask.h"

#include "platform/db/Connection.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"

#include <QFile>

namespace zared::testing {

bool cutInsideFirstNewTable(const QString& original, const QString& database, const QString& task, const QStringList& args,
                            QString* why)
{
    // The commit of a new table with its key writes some sixty pages; the register is written
    // a few writes in.
    for (int writes = 10; writes <= 60; writes += 10) {
        // Each round starts from a fresh copy, and QFile::copy refuses to overwrite an existing
        // file.
        QFile::remove(database);
        if (!QFile::copy(original, database)) {
            *why = QStringLiteral("cannot copy %1 to %2").arg(original, database);
            return false;
        }
        const ChildEnd end = runChildTask(task, args, QStringLiteral("schemaSync.createTable:1"),
                                          {QStringLiteral("ZARED_KILL_AFTER_WRITES=%1").arg(writes)});
        if (!end.killed) {
            *why = QStringLiteral("the start was not killed: %1").arg(QString::fromLocal8Bit(end.output));
            return false;
        }
        // Declared inside the loop so that it is closed before the next round removes the file.
        db::Connection c;
        c.open({database, {}, {}, {}});
        if (!db::unownedTableIds(c).isEmpty())
            return true;
    }
    *why = QStringLiteral("no kill inside the commit left the table's id behind");
    return false;
}

void blockATableOfTheScripts(db::Connection& c, const QString& table)
{
    c.execute(QStringLiteral("drop table SCHEMA_STAMP"));
    c.execute(QStringLiteral("drop table %1").arg(table));
    // Procedures and tables share one namespace in Firebird, so the table had to go first. The
    // terminator ^ lets the body keep its semicolons.
    db::ScriptRunner(c).run(
        QStringLiteral("set term ^ ;\ncreate procedure %1 returns (X integer) as begin X = 1; suspend; end^\n").arg(table),
        QStringLiteral("blocking procedure"));
}

} // namespace zared::testing
