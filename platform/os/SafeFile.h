#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zared::os {

// Creates a new file in a folder that others may write (a hospital's report folder): never
// follows a symbolic link planted there and never overwrites what is there. `name` is tried
// first, then "base_2.ext", "base_3.ext" ... until a name is free. On success `file` is open
// for writing and the path is returned; on failure a runtime_error names the folder and the
// reason in Russian.
QString createFreshFile(const QString& folder, const QString& name, QFile& file);

// Creates exactly `path` (no other name), not following a link; false when something of that
// name is already there. Other failures throw as above.
bool createExclusiveFile(const QString& path, QFile& file);

// Writes all of `bytes` to the descriptor, going on after a short write or an interrupted call;
// false when the system refuses (errno says why).
bool writeAll(int fd, const QByteArray& bytes);

} // namespace zared::os
