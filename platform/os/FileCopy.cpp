#include "FileCopy.h"

#include "KillPoint.h"
#include "MadeFiles.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace zared::os {

bool ShellCopyFiles(const QString& Source, const QString& Target)
{
    const QFileInfo src(Source);
    if (!src.isFile())
        return false;
    QString dest = Target;
    if (QFileInfo(Target).isDir())
        dest = QDir(Target).filePath(src.fileName());
    if (QFileInfo(dest).absoluteFilePath() == src.absoluteFilePath())
        return false;
    // The copy goes to a temporary name first, so a failed copy never leaves a half file under
    // the target's name, and an existing target is only replaced by a complete copy.
    const QString part = dest + QStringLiteral(".part");
    noteMaking(part);
    noteMaking(dest);
    QFile::remove(part);
    if (!QFile::copy(Source, part))
        return false;
    QFile::setPermissions(part, QFile::permissions(part) | QFileDevice::WriteOwner);
    noteMade(part);
    killPoint("copy.part");
    if (QFileInfo::exists(dest)) {
        QFile::setPermissions(dest, QFile::permissions(dest) | QFileDevice::WriteOwner);
        if (!QFile::remove(dest)) {
            QFile::remove(part);
            return false;
        }
    }
    if (!QFile::rename(part, dest)) {
        QFile::remove(part);
        return false;
    }
    noteMade(dest);
    return true;
}

bool SameFileContents(const QString& a, const QString& b)
{
    // Only regular files are read, and never waited on: a named pipe under either name is no copy.
    const int da = openRegularFile(a, O_RDONLY);
    const int db = da < 0 ? -1 : openRegularFile(b, O_RDONLY);
    QFile fa, fb;
    const bool opened = da >= 0 && db >= 0 && fa.open(da, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)
        && fb.open(db, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        if (!fa.isOpen() && da >= 0)
            ::close(da);
        if (!fb.isOpen() && db >= 0)
            ::close(db);
        return false;
    }
    if (fa.size() != fb.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fa.atEnd()) {
        if (fa.read(chunk) != fb.read(chunk))
            return false;
    }
    return true;
}

} // namespace zared::os
