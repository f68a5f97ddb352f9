#include "StagedInstall.h"

#include "platform/os/KillPoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace zared::tolvek {

namespace {

const QString kAside = QStringLiteral("old");
// Written once every replaced file is aside: from then on the install goes forward.
const QString kMark = QStringLiteral(".all-set-aside");

QStringList filesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool moveFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

void InstallStagedFiles(const QString& folder, const QString& staging, const QSet<QString>& replaced)
{
    const QDir dir(folder);
    const QDir work(staging);
    const QString aside = work.filePath(kAside);
    QList<std::pair<QString, QString>> moved; // from, to
    const auto move = [&](const QString& from, const QString& to) {
        if (!moveFile(from, to)) {
            // Back in reverse order; the mark goes last, so that a kill meanwhile is finished
            // forward, whole.
            for (auto it = moved.crbegin(); it != moved.crend(); ++it)
                moveFile(it->second, it->first);
            QFile::remove(work.filePath(kMark));
            throw StagedInstallFailed(QFileInfo(from).fileName(), "a file of the install could not be moved");
        }
        moved.append({from, to});
        os::killPoint("staged.install");
    };
    if (!QDir().mkpath(aside))
        throw StagedInstallFailed(kAside, "the folder for the replaced files could not be made");
    // A working file of the install itself is never taken for one it replaces.
    for (const QString& e : filesOf(folder))
        if (replaced.contains(e.toLower()))
            move(dir.filePath(e), QDir(aside).filePath(e));
    QFile mark(work.filePath(kMark));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            moveFile(it->second, it->first);
        throw StagedInstallFailed(kMark, "the install could not be marked");
    }
    mark.close();
    for (const QString& e : filesOf(staging))
        if (e != kMark)
            move(work.filePath(e), dir.filePath(e));
}

bool RecoverStagedInstall(const QString& staging)
{
    const QDir work(staging);
    const QString folder = QFileInfo(staging).absolutePath();
    const QDir dir(folder);
    const bool forward = QFileInfo::exists(work.filePath(kMark));
    if (forward) {
        for (const QString& e : filesOf(staging))
            if (e != kMark)
                moveFile(work.filePath(e), dir.filePath(e));
    } else if (const QString aside = work.filePath(kAside); QFileInfo(aside).isDir() && !QFileInfo(aside).isSymLink()) {
        // What was set aside, never through a link put in its place.
        for (const QString& e : filesOf(aside))
            if (!QFileInfo::exists(dir.filePath(e)) && !QFileInfo(dir.filePath(e)).isSymLink())
                moveFile(QDir(aside).filePath(e), dir.filePath(e));
    }
    QDir(staging).removeRecursively();
    return forward;
}

} // namespace zared::tolvek
