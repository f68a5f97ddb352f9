#pragma once

// Files built in a working folder beside the folder they are for, put in place so that a kill
// at any moment leaves either the old files or the new ones, never a mix, once the next start
// has looked: the files they replace are first set aside into the working folder's "old"
// folder; when all of them are aside a mark says so, and the new files move in. A kill before
// the mark is undone (what was set aside goes back), a kill after it is finished (the rest of
// the new files move in).

#include "platform/os/FolderHandle.h"

#include <QSet>
#include <QString>

#include <stdexcept>

namespace zared::tolvek {

// How the working folder of such an install is named: the prefix, then a unique part.
inline const QString StagingFolderPrefix = QStringLiteral(".combined-");

// A move of the install failed; everything it had moved went back where it was.
class StagedInstallFailed : public std::runtime_error {
public:
    StagedInstallFailed(const QString& file, const std::string& what) : std::runtime_error(what), File(file) {}
    QString File; // the file that could not be moved, without folder
};

// Sets aside the files of `folder` whose lower-case names are in `replaced`, then moves every
// file of `staging` into `folder`, each at the folders' descriptors (a link is moved as a link,
// never followed). Throws StagedInstallFailed (nothing changed) when a move fails.
void InstallStagedFiles(const os::FolderHandle& folder, const os::FolderHandle& staging, const QSet<QString>& replaced);

// What a kill left of an install from the working folder `stagingName` of `folder` (the folder
// the files were for): finished or undone, then the working folder is removed, walking it by its
// descriptors. True when the new files were put in place, false when the old ones were put back
// or the working folder is no folder of its own (a link under its name is never gone into).
bool RecoverStagedInstall(const os::FolderHandle& folder, const QString& stagingName);

} // namespace zared::tolvek
