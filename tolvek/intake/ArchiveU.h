#pragma once

// Archiving of a formed report: the hospital's dBase tables are copied, and its workbooks and
// act moved, from the report folder into the archive subfolder of the payment kind ("ОМС",
// "ВМП", "Реабилитация", or "Бюджет" for budget reports).
//
// A file is moved only when its copy in the archive holds the same bytes; otherwise the failure
// is reported and the file stays where it was. The report folder and the archive folder are
// reached through their handles (os::FolderHandle): nothing goes into an archive folder that is a
// link (it is named, and every file stays where it was, reported as not copied); a link, a named
// pipe or a name holding a control character found where the archive takes files from stays where
// it is and is named. When the act moves, the report rows that name it
// in FILE_OSH follow it. Each change is given to `note` (when set) before it is made, so that the
// run's journal lets the next start take back an archive whose run died.

#include "tolvek/runs/ActJournal.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zared::db {
class Connection;
}

namespace zared::tolvek {

struct TolvekRunState;

struct ArchiveResult {
    QStringList copied;   // archive paths of the files copied or moved
    QStringList moved;    // report-folder paths of the files moved (deleted there)
    QStringList failed;   // report-folder paths of the files whose copy failed
    // Of those, the report's own files (and the forming folder) that a copy could not take into
    // the archive (no right to write there, no space, ...): the report is not archived whole. A
    // link, a pipe or a misnamed file left where it stands as the hospital's is not among them.
    QStringList notArchived;
};

// Workbook names of a type of stay (1-4), in the order they are moved.
QStringList OmsArchiveWorkbooks(int tipStac);
QStringList BudgetArchiveWorkbooks(int tipStac);

// The compulsory-insurance, high-tech and rehabilitation archiving, at the end of a forming run
// on dBase tables: archive folder state.OplatFolder. The act state.ActFileName is moved when it
// exists; the FILE_OSH of the run's report rows (state.RepnList of both populations,
// state.RepnLocal, state.RepnInog, state.CurRepN) that named it is set to the new path, and so
// is state.ActFileName. `reportDb` may be null (nothing is updated then). Then the forming
// folder "Отчет по стационару" is merged into the archive folder and deleted. `tablesCopied`
// (when given) is called once the hospital's tables are copied into the archive, before anything
// leaves the report folder: what it throws ends the archiving there.
ArchiveResult ArchiveOmsReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                               db::Connection* reportDb, const UndoNote& note = {},
                               const std::function<void()>& tablesCopied = {});

// The budget archiving, at the end of a budget forming run: archive folder "Бюджет"; the act's
// new path goes into state.ActFileName and the FILE_OSH of report state.CurRepN. `tablesCopied`
// as for ArchiveOmsReport.
ArchiveResult ArchiveBudgetReport(const QString& reportFolder, int tipStac, TolvekRunState& state,
                                  db::Connection* reportDb, const UndoNote& note = {},
                                  const std::function<void()>& tablesCopied = {});

} // namespace zared::tolvek
