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

} // namespace zared::os
