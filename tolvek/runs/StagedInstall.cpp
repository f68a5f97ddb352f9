#include "StagedInstall.h"

#include "platform/os/KillPoint.h"

#include <QList>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace zared::tolvek {

namespace {

const QString kAside = QStringLiteral("old");
// Written once every replaced file is aside: from then on the install goes forward.
const QString kMark = QStringLiteral(".all-set-aside");

// What the folder holds but folders, by name: files, and links and the like, which are moved as
// what they are and never followed.
QStringList filesOf(const os::FolderHandle& folder)
{
    QStringList names;
    for (const os::FolderEntry& e : folder.entries())
        if (e.exists() && !e.isFolder())
            names << e.name;
    std::sort(names.begin(), names.end());
    return names;
}

struct Move {
    const os::FolderHandle* from;
    const os::FolderHandle* to;
    QString name;
};

void moveBack(const QList<Move>& moved)
{
    for (auto it = moved.crbegin(); it != moved.crend(); ++it)
        it->to->rename(it->name, *it->from, it->name);
}

} // namespace

void InstallStagedFiles(const os::FolderHandle& folder, const os::FolderHandle& staging, const QSet<QString>& replaced)
{
    QList<Move> moved;
    const auto move = [&](const os::FolderHandle& from, const os::FolderHandle& to, const QString& name) {
        if (!from.rename(name, to, name)) {
            // Back in reverse order; the mark goes last, so that a kill meanwhile is finished
            // forward, whole.
            moveBack(moved);
            staging.remove(kMark);
            throw StagedInstallFailed(name, "a file of the install could not be moved");
        }
        moved.append({&from, &to, name});
        os::killPoint("staged.install");
    };
    const os::FolderHandle aside = staging.makeFolder(kAside);
    if (!aside.isOpen())
        throw StagedInstallFailed(kAside, "the folder for the replaced files could not be made");
    // A working file of the install itself is never taken for one it replaces.
    for (const QString& e : filesOf(folder))
        if (replaced.contains(e.toLower()))
            move(folder, aside, e);
    const int mark = staging.createFile(kMark);
    if (mark < 0) {
        moveBack(moved);
        throw StagedInstallFailed(kMark, "the install could not be marked");
    }
    ::close(mark);
    for (const QString& e : filesOf(staging))
        if (e != kMark)
            move(staging, folder, e);
}

bool RecoverStagedInstall(const os::FolderHandle& folder, const QString& stagingName)
{
    // The working folder as itself, never through a link put under its name.
    const os::FolderHandle staging = folder.folder(stagingName);
    if (!staging.isOpen())
        return false;
    const bool forward = staging.entry(kMark).isFile();
    if (forward) {
        for (const QString& e : filesOf(staging))
            if (e != kMark)
                staging.rename(e, folder, e);
    } else if (const os::FolderHandle aside = staging.folder(kAside); aside.isOpen()) {
        // What was set aside goes back where nothing stands in its place now.
        for (const QString& e : filesOf(aside))
            if (!folder.entry(e).exists())
                aside.rename(e, folder, e);
    }
    folder.removeTree(stagingName);
    return forward;
}

} // namespace zared::tolvek
