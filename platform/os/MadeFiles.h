#pragma once

// What a run makes in the folders it shares with the user (a report folder's working folders)
// is the run's own only when it was noted as made before it was made: should the run die, its
// journal takes back exactly that, and whatever else lies there stays. The routines that make
// files and folders there say so here first (a workbook or a package saved, a package's file
// unpacked, a copy, a folder); a run that keeps a journal listens while it works, and notes
// what falls inside its working folders. Without a listener a note costs nothing.

#include <QString>

#include <functional>

namespace zared::os {

// `path` (a file or a folder) is about to be made, or made anew in the place of what stands
// there. The listener's failure to note it is its own to tell: the making goes on.
void noteMaking(const QString& path);

// QDir::mkpath that notes every folder it is about to make.
bool makePath(const QString& path);

// Hears every note while it lives; the one it replaced hears them again once it is gone.
class MakingListener {
public:
    explicit MakingListener(std::function<void(const QString&)> listen);
    ~MakingListener();
    MakingListener(const MakingListener&) = delete;
    MakingListener& operator=(const MakingListener&) = delete;

private:
    std::function<void(const QString&)> listen_;
    MakingListener* previous_ = nullptr;
};

} // namespace zared::os
