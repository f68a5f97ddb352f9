#pragma once

// The database scripts of earlier versions of the tree, taken from its git history, for tests
// that open a database made by an earlier version of the programs.

#include <QString>
#include <QStringList>
#include <vector>

namespace zared::testing {

struct HistoricSchema {
    QString revision; // as asked for ("0da5ad4", "<hash>^")
    QString commit;   // the full hash it names
    QString folder;   // the extracted db/<name> folder of that commit
};

// Extracts db/`name` (with its seed folder) of each revision into folders under `into`.
// Revisions git cannot find (a shallow clone, no git, no repository) are left out and named
// in `missing` with the reason.
std::vector<HistoricSchema> extractHistoricSchemas(const QStringList& revisions, const QString& name,
                                                   const QString& into, QStringList* missing);

// The first parent of the latest commit that changed db/`name`: the schema one step before
// the tree's own. Empty when git cannot tell.
QString previousSchemaRevision(const QString& name);

// The earlier report schemas the programs must still open and bring up to date: the first
// one kept in the history, one before the register's audit columns, and the one just before
// the tree's own.
QStringList earlierReportSchemaRevisions();

// A year database of the first report schema kept in the history, with its seed rows, as the
// programs of that time left it: without the stamp and the journal of the schema upkeep. The
// schema is extracted into `workFolder`. False, with the reason in `whyNot`, when git cannot
// give that schema.
bool createOldestReportDatabase(const QString& path, const QString& workFolder, QString* whyNot);

} // namespace zared::testing
