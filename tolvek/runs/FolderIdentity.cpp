#include "FolderIdentity.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/SafeFile.h"

namespace zared::tolvek {

QString FolderIdentity(const QString& folder)
{
    return os::realFolderPath(folder);
}

bool SameFolder(const QString& a, const QString& b)
{
    // By the folder's device and inode: one folder reached by two mounts (a share mounted twice,
    // a bind mount) resolves to two paths, and is still one folder.
    return !a.isEmpty() && !b.isEmpty() && os::FolderHandle::open(a).isSameFolder(os::FolderHandle::open(b));
}

} // namespace zared::tolvek
