#pragma once

// A regular file of a folder others write, opened once through the folder's handle (no link
// followed, nothing but a regular file, no longer than a stated bound) and held open while a
// library that opens files only by a path reads it (a workbook, a package, an XML register, a
// child process of this program): path() leads to that very file whatever is put under its name
// meanwhile, a link swapped in included. Messages keep naming the file as the user knows it:
// told() puts its own name in place of path() in a library's text.

#include "FolderHandle.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zared::os {

// `text` with every whole `path` in it (a descriptor's path: that of descriptor 7 is not the start
// of that of descriptor 71) replaced by `shown`.
QString withPathTold(const QString& text, const QString& path, const QString& shown);

class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The regular file `name` of `folder` (names joined by "/" below it, none followed), when it
    // is no longer than `limit` bytes (negative: any length). One that is not open says why in
    // error(), naming it: missing, a link, a pipe, a folder, too long, unreadable.
    static HeldFile open(const FolderHandle& folder, const QString& name, qint64 limit = -1);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    QString error() const { return error_; }
    // The size it had when it was opened.
    qint64 size() const { return size_; }
    // Its bytes from its start, no further than size(); nullopt when it cannot be read.
    std::optional<QByteArray> bytes() const;
    // A path that opens this very file, for this process and its child processes:
    // /proc/<process>/fd/<descriptor>. Empty when the file is not open.
    QString path() const;
    // The file as the user knows it: its folder's path and its name.
    QString shownPath() const { return shownPath_; }
    // `text` with every path() in it told as shownPath().
    QString told(const QString& text) const;

private:
    int fd_ = -1;
    qint64 size_ = 0;
    QString shownPath_;
    QString error_;
};

} // namespace zared::os
