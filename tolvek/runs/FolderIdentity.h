#pragma once

// What a folder is. A report folder may be named through a link (a share mounted under another
// name, a shortcut the user made) or by its own path; either way it is one folder, and everything
// that keeps a run safe — its lock, its journal entry, which dead runs a start takes on, what is
// taken back — judges it the same way: by the folder reached with every link resolved, and two
// names are one folder when they reach the same device and inode (a folder mounted twice). A path
// read from a journal entry or a lock is used only inside that folder (os::pathInside).

#include <QString>

namespace zared::tolvek {

// The folder `folder` leads to, every link resolved (its own name included); empty when no folder
// is there now (out of reach, renamed, removed, or something else in its place).
QString FolderIdentity(const QString& folder);

// Whether `a` and `b` lead to one folder that is there: the same device and inode, however each is
// reached (a link, another mount of the same folder).
bool SameFolder(const QString& a, const QString& b);

} // namespace zared::tolvek
