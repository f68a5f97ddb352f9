#pragma once

// What a run makes in the folders it shares with the user (a report folder's working folders)
// is the run's own only when it was noted as made before it was made: should the run die, its
// journal takes back exactly that, and whatever else lies there stays. The routines that make
// files and folders there say so here first (a workbook or a package saved, a package's file
// unpacked, a copy, a folder); a run that keeps a journal listens while it works, and notes
// what falls inside its working folders. Once a file is made (or made anew in the place of the
// run's own), they say so again: the run records what stands there, and only a file of that
// identity is its own to remove. A name noted and never made is nobody's: a file the user puts
// there afterwards stays. Without a listener a note costs nothing.

#include <QString>

#include <functional>

namespace zared::os {

class FolderHandle;

// `path` (a file or a folder) is about to be made, or made anew in the place of what stands
// there. The listener's failure to note it is its own to tell: the making goes on.
void noteMaking(const QString& path);

// The file at `path` is made now, whole (or made anew, as a table packed in place of itself).
void noteMade(const QString& path);

// QDir::mkpath that notes every folder it is about to make.
bool makePath(const QString& path);

// What stands at `path` (a link not followed), as no other file made there before or after it is:
// its device, its inode and when it came to be (birth time; its last change where the file system
// keeps no birth time, so that a file changed since is no longer taken for it). Empty when nothing
// stands there.
QString fileIdentity(const QString& path);
// The same of the entry `name` (one name) of the folder, the name not followed.
QString fileIdentity(const FolderHandle& folder, const QString& name);

// Hears every note while it lives (`made`, when given, the notes that a file is made); the one it
// replaced hears them again once it is gone.
class MakingListener {
public:
    explicit MakingListener(std::function<void(const QString&)> listen,
                            std::function<void(const QString&)> made = {});
    ~MakingListener();
    MakingListener(const MakingListener&) = delete;
    MakingListener& operator=(const MakingListener&) = delete;

private:
    std::function<void(const QString&)> listen_;
    std::function<void(const QString&)> made_;
    MakingListener* previous_ = nullptr;
};

} // namespace zared::os
