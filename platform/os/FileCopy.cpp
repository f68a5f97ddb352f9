#include "FileCopy.h"

#include "FolderHandle.h"

#include <QDir>
#include <QFileInfo>

namespace zared::os {

bool ShellCopyFiles(const QString& Source, const QString& Target)
{
    // Each file is reached through its folder's handle: the folders named are followed as named,
    // the files' own names never (a link under either name is no file to copy from, nor one to
    // write through: the copy takes its place).
    const QFileInfo src(Source);
    const FolderHandle from = FolderHandle::open(src.absolutePath());
    if (!from.entry(src.fileName()).isFile())
        return false;
    QString dest = Target;
    if (QFileInfo(Target).isDir())
        dest = QDir(Target).filePath(src.fileName());
    if (QFileInfo(dest).absoluteFilePath() == src.absoluteFilePath())
        return false;
    // The copy goes to a working name first (the target's name and ".part"), so a failed copy
    // never leaves a half file under the target's name, and an existing target is only replaced by
    // a complete copy; both are noted as the run's own as they are made (os::noteMaking).
    const FolderHandle to = FolderHandle::open(QFileInfo(dest).absolutePath());
    return to.copyFile(from, src.fileName(), QFileInfo(dest).fileName());
}

bool SameFileContents(const QString& a, const QString& b)
{
    // Only regular files are read, never through a link and never waited on: a named pipe under
    // either name is no copy.
    const QFileInfo fa(a), fb(b);
    return FolderHandle::open(fa.absolutePath())
        .sameContents(fa.fileName(), FolderHandle::open(fb.absolutePath()), fb.fileName());
}

} // namespace zared::os
