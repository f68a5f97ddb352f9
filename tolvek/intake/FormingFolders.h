#pragma once

// The working folders of a forming on a hospital's dBase tables: "Отчет по стационару" with its
// stay-type and insurer folders, which receive the hospital's tables for the per-insurer split.

#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/ReportLayout.h"

#include "platform/os/FolderHandle.h"

#include <QString>
#include <QStringList>

namespace zared::tolvek {

// Prepares the forming mode of a compulsory-insurance, high-tech or rehabilitation report:
// refuses (throws os::FolderError naming it) when a link or anything else that is no folder stands
// in place of a folder the forming writes into ("Отчет по стационару", its stay-type and insurer
// folders, the archive folder `oplatFolder` and its stay-type and payers' folders);
// removes "onechcost.dat" from the archive folder of `oplatFolder` and from its stay-type
// folder's insurer subfolders (2778, 2989, 2779, "Иногородние"), creates
// "Отчет по стационару"/<stay type>/2778 and 2779 and copies the hospital's tables into both
// (never replacing a file already there: the forming's split makes them afresh from the tables
// the run read). Returns the forming folder. A file that cannot be
// removed is reported to the user ("Не удалось удалить файл: ...") and the preparation goes on;
// failures to create folders or to copy are not reported. Every folder and copy it makes is
// given to `note` first (Remove steps, a folder before what it holds), so that the run's journal
// takes them back should the run die; a note that throws leaves everything as it was.
QString PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac,
                              const UndoNote& note = {});

// Copies the file `name` of `folder` (any letter case) into `target` as it is now, for a forming
// that works on what it read: a copy there of that name (any letter case) that holds something
// else, or a link in its place, is replaced (never written through), one that holds the same
// stays. The copy is made as the run makes its files (os::noteMaking). False when it could not be
// made. When `folder` has no such file (a link or a pipe under the name is none), nothing is
// copied; what stands in `target` under the name and is neither a file nor a folder (a link, a
// pipe) would be split in its place: throws os::FolderError naming it.
bool CopyAfresh(const os::FolderHandle& folder, const QString& name, const os::FolderHandle& target);
// The hospital's tables (stacion, mtl, operat, parents, mtlusl) of the report folder copied into
// `target` afresh (CopyAfresh): a copy an earlier run left there is never taken for this one's.
// The files of the tables that could not be copied (an earlier copy may stand in their place).
QStringList CopyTablesAfresh(const os::FolderHandle& report, const os::FolderHandle& target);

} // namespace zared::tolvek
