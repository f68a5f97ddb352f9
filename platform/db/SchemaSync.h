#pragma once

// Brings a database made by an earlier version of the program up to the schema its scripts
// (db/<name>/NNN-*.sql) define now, without code for any single object.
//
// The scripts themselves are the definition: every statement is run again, guarded by what
// the database already has.
//
//   CREATE TABLE            missing table: created; existing table: each column it lacks is
//                           added (NOT NULL dropped when the column has no default, so that
//                           rows already there stay valid; key and unique marks dropped)
//   ALTER TABLE ... ADD     each column or named constraint the table lacks
//   CREATE INDEX, SEQUENCE/GENERATOR, EXCEPTION, DOMAIN, ROLE, DECLARE EXTERNAL FUNCTION
//                           only when missing
//   CREATE [OR ALTER] / RECREATE PROCEDURE, TRIGGER, VIEW, FUNCTION
//                           created when missing, altered when the stored source or the
//                           declaration differs (parameters and return columns with their
//                           types, a trigger's table, events, position and activity, a
//                           view's columns: the engine reads the statement's header into a
//                           unit it rolls back, and the catalogue's rows are compared)
//   GRANT, COMMENT ON, EXECUTE BLOCK, ALTER PROCEDURE/TRIGGER/VIEW/FUNCTION
//                           always run: they must be written so that running them again
//                           changes nothing (an EXECUTE BLOCK tests what it changes)
//
// A step that only grants or takes back rights (a GRANT, or an EXECUTE BLOCK that runs nothing
// but GRANT and REVOKE statements) does not stop the run when it fails: the rights it could not
// set are listed in `rightsLeft`, the stamp is not written, and the next run tries again. The
// database stays usable meanwhile; the program tells the administrator what was left.
//   INSERT, UPDATE, DELETE, MERGE
//                           only for a table this run created or one that held no row when
//                           the run came to its first such statement: rows already in the
//                           database are never touched
//   ALTER SEQUENCE, SET GENERATOR
//                           only for a sequence this run created
//   DROP, ALTER TABLE ... ALTER/DROP, anything else
//                           never run; listed in `skipped`
//
// So a new object reaches older databases by being written into a script like any other
// (CREATE TABLE/INDEX/PROCEDURE ..., ALTER TABLE ... ADD, GRANT); reference rows of an existing
// table, a changed column type or anything removed go into an EXECUTE BLOCK that first tests
// the catalogue or the rows. The test of the report scripts fails on a statement never run.
//
// Each statement commits on its own, as when the database is created, so that what one
// defines the next can use. The stamp (a hash of the scripts) is written only after every
// statement succeeded; a failure leaves the stamp as it was and the next start runs the
// guarded statements again.
//
// A run can be cut anywhere (a kill, a power cut) and the next one finishes it:
//  - every definition checks the catalogue by name, as above;
//  - the steps the catalogue cannot tell about (the rows of a data statement, the creation of a
//    sequence whose restart value follows) write a row of the journal SCHEMA_SYNC_DONE in their
//    own transaction; the next run skips what the journal holds and still fills a table the cut
//    run was filling; the rows go with the writing of the stamp;
//  - a CREATE TABLE cut inside its commit leaves its table id behind in the engine's page
//    register, and the next table would get that id and fail on the dead one's key at every
//    start: before its steps a run takes such ids back (a table made and dropped again).
// A step that fails throws SchemaStepError naming the object it makes or changes.

#include <QSet>
#include <QString>
#include <QStringList>

namespace zared::db {

class Connection;

struct SchemaSyncResult {
    bool due = false;        // the database's stamp differed from the scripts'
    QString stamp;           // the scripts' stamp
    QStringList executed;    // statements sent, as "file:line statement head"
    QStringList skipped;     // statements of a kind never run, as "file:line statement head"
    QStringList rightsLeft;  // rights steps that failed, as "file, строка N: the engine's message"
};

// The folders of the report and acts databases' scripts of this build.
QString reportScriptFolder();
QString actsScriptFolder();

// The stamp of a folder's numbered scripts: SHA-256 of their names and contents, in hex.
QString scriptStamp(const QString& folder);
// The stamp stored in the database; empty when it has none.
QString storedStamp(Connection& connection);
// Writes the stamp (creating its one-row table when missing) and clears the journal of a run
// cut short.
void recordStamp(Connection& connection, const QString& stamp);

// The ids of tables whose pages the engine keeps registered (RDB$PAGES: pointer and index root
// pages) while no table of that id exists: what a CREATE TABLE cut inside its commit leaves.
QSet<int> unownedTableIds(Connection& connection);

// What the guard of one statement is, for tests and the listing of `skipped`.
enum class SyncKind {
    CreateTable, AlterTableAdd, CreateIfMissing, Routine, AlwaysRun, DataOfNewObject, Ignored, Skipped
};
SyncKind syncKindOf(const QString& statement);

// Compares the stamps and, when they differ, runs the guarded statements of `folder` and
// records the stamp. A step that fails throws SchemaStepError (the object, the file and line,
// the engine's message and the statement); reading the catalogue may throw DbError.
SchemaSyncResult syncSchema(Connection& connection, const QString& folder);

// The upkeep both programs run at start on a year's report database (as the administrator):
// syncSchema with the report scripts of this build. A database without REPORTS is no year
// database and is left alone, as is every database when the build carries no scripts.
SchemaSyncResult syncReportDatabase(Connection& connection);
// The same for the acts database (scripts db/acts), which both programs connect as the
// administrator: a database without SANK is left alone.
SchemaSyncResult syncActsDatabase(Connection& connection);
// The line for the program's log of a run that was due; empty when nothing was due.
QString syncLogLine(const SchemaSyncResult& result);
// What the administrator is told when rights steps failed (the start goes on); empty when none
// did.
QString rightsLeftText(const SchemaSyncResult& result);
// Whether a statement only grants or takes back rights.
bool rightsOnly(const QString& statement);

} // namespace zared::db
