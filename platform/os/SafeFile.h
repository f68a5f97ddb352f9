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

// A file that takes the place of `name` in a folder others may write, whole: it is written under
// a working name made as createFreshFile makes a file (never through a link, never over anything)
// and, when closed, renamed to `name`. What stands under that name then (an earlier file of the
// name, or a link, which is replaced and never followed) gives way to it; a folder of that name
// stays, and the file keeps its working name. fileName() is the working name while the file is
// open and the name it ends under once closed.
class ReplacingFile : public QFile {
public:
    // Creates the working file and opens it for writing; throws as createFreshFile.
    ReplacingFile(const QString& folder, const QString& name);
    ~ReplacingFile() override;
    void close() override;
    // Closes the file and removes it: the name it was to take stays as it is.
    void discard();
    // The name the file takes when it is closed.
    QString finalPath() const { return finalPath_; }

private:
    QString finalPath_;
};

// Writes all of `bytes` to the descriptor, going on after a short write or an interrupted call;
// false when the system refuses (errno says why).
bool writeAll(int fd, const QByteArray& bytes);

// Opens the file at `path` with `flags` (O_RDONLY, O_WRONLY ...), never through a link and never
// waiting: a name that is no regular file (a named pipe, a device, a folder) is refused at once,
// as a file that is not there is. The descriptor, or -1 with errno set (EINVAL for what is no
// regular file).
int openRegularFile(const QString& path, int flags);
// Opens the file at `path` with `flags`, following links, never waiting to open: what is no
// regular file (a named pipe, a device, a folder) is refused at once (-1, errno EINVAL), as a file
// that is not there is; a regular file is then read and written as ever. For the files a folder
// of a hospital's or a user's choosing holds, where anything may stand under a file's name.
int openFileNeverWaiting(const QString& path, int flags);
// Whether `path` itself (a link not followed) is a regular file.
bool isRegularFile(const QString& path);

// `path` made absolute and clean, with every link of the folders it lies in resolved (its last
// name itself is not followed: what is done there is done to it, a link included); the folders
// that are not there yet follow the resolved part as named. Empty for an empty path and for one
// that climbs (".." among its names).
QString resolvedPath(const QString& path);
// The folder `folder` itself with every link resolved, its own name included; empty when there
// is no such folder.
QString realFolderPath(const QString& folder);
// `path` resolved, when it lies inside `folder` (resolved the same way) or is that folder itself
// with `orItself`; empty otherwise: a path read from a file is used only inside the folder it
// belongs to, whatever links stand in its way.
QString pathInside(const QString& path, const QString& folder, bool orItself = false);

} // namespace zared::os
