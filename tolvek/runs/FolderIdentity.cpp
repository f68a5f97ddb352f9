#include "FolderIdentity.h"

#include "platform/os/SafeFile.h"

namespace zared::tolvek {

QString FolderIdentity(const QString& folder)
{
    return os::realFolderPath(folder);
}

bool SameFolder(const QString& a, const QString& b)
{
    const QString identity = FolderIdentity(a);
    return !identity.isEmpty() && identity == FolderIdentity(b);
}

} // namespace zared::tolvek
