#pragma once

// A folder that others write — a hospital's report folder and everything below it, the payers'
// and archive folders, the export folders a user points at — reached through one handle: the
// folder's descriptor, taken once (links on the way to the folder itself are followed, as a share
// or a link the user made leads to it), and every name below it resolved one level at a time
// relative to that descriptor, never through a link. What stands below the folder is taken for
// what it is: a link, a named pipe, a device or a socket is never opened, read, copied through or
// written through; a file is opened without waiting and read no further than the size it states.
// Files are made exclusively under a working name and renamed into place; copied from an open
// descriptor; moved, renamed and removed relative to the handle.
//
// Names are kept as the file system holds them: a name that is not UTF-8 (a Windows program's
// CP1251 or CP866 name) keeps its bytes in the QString (each byte that is not UTF-8 as a lone
// surrogate U+DC80..U+DCFF, nameBytes() gives the bytes back), so that it is moved, archived and
// removed as any other, and shown to the user as shownName() reads it. A name holding a control
// character (a line break) or longer than a name may be is refused by name (nameFault()).

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include <sys/types.h>

namespace zared::os {

// A name or a path as the file system holds it, in a QString: UTF-8 decoded whole (every plane,
// a byte-order mark kept wherever it stands); every byte that is not part of UTF-8 kept as the
// lone surrogate U+DC00 + byte.
QString nameFromBytes(const QByteArray& bytes);
// The bytes of a name or a path made by nameFromBytes (or any text): the kept bytes back.
QByteArray nameBytes(const QString& name);
// Whether the unit at `i` of a name made by nameFromBytes is a kept byte (a lone U+DC80..U+DCFF),
// not the second half of a character outside the basic plane.
bool keptByteAt(const QString& name, qsizetype i);
// A name as a user reads it: UTF-8 as it is; the bytes of a name that is not UTF-8 read as CP866
// or as CP1251, whichever they look like (a DOS or a Windows program named it); every control
// character shown as \n, \r, \t or \xHH.
QString shownName(const QString& name);
// A path as a user reads it: each of its names as shownName reads it, with native separators.
QString shownPath(const QString& path);
// Whether the bytes read as CP866 rather than CP1251 text (Russian letters by their frequency).
bool isOemText(const QByteArray& bytes);

// What the system said (an errno) in the user's words: "нет прав доступа", "нет места на диске" ...
QString systemReason(int error);

// Why `name` cannot stand for one entry of a folder: empty when it can. A control character (a
// line break would make lines of a file of ours), a name longer than a name may be, a separator,
// "." and "..", and the empty name are refused.
QString nameFault(const QString& name);

// The name a file is written under in its folder before it takes `name`: "<name>.part"; where
// that would be longer than a name may be, the name is cut at a whole character and marked by a
// digest of the whole name ("<cut>~<8 hex digits>.part"), so that the working name fits and the
// next start knows a killed run's working file by the same rule.
QString workingName(const QString& name);

// `path` is `folder` or lies below it, comparing their names (both made absolute and clean): the
// one text comparison of folders, by whole names ("/a/bc" is not below "/a/b").
bool isAtOrBelow(const QString& path, const QString& folder);
bool isBelow(const QString& path, const QString& folder);

// Whether a folder itself stands at `path` (a link to one is no folder of its own).
bool isRealFolder(const QString& path);

// What stands under a name of a folder, the name not followed.
enum class EntryKind {
    None,   // nothing
    File,   // a regular file
    Folder, // a folder of its own
    Link,   // a symbolic link (never followed)
    Other,  // a named pipe, a device or a socket
};

struct FolderEntry {
    QString name; // as the folder holds it (nameFromBytes)
    EntryKind kind = EntryKind::None;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool exists() const { return kind != EntryKind::None; }
    bool isFile() const { return kind == EntryKind::File; }
    bool isFolder() const { return kind == EntryKind::Folder; }
};

// Why something that is no regular file is not taken for one, naming it (Russian): "Файл ...
// является ссылкой на другой файл или папку ..." and the like; empty for a regular file or none.
QString notAFileReason(const QString& path, EntryKind kind);

// A refusal that names what it refuses (Russian, complete).
class FolderError : public std::runtime_error {
public:
    explicit FolderError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    // Another descriptor of the same folder.
    FolderHandle(const FolderHandle& other);
    FolderHandle& operator=(const FolderHandle& other);

    // The folder at `path`, links on the way to it and its own name followed; its identity
    // (device and inode) is taken now. A handle that is not open says why in error().
    static FolderHandle open(const QString& path);
    // The folder `relative` (names joined by "/") below the folder at `base`: `base` as open()
    // takes it, and below it every name one level at a time, none followed.
    static FolderHandle openBelow(const QString& base, const QString& relative);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The folder's path as it was reached (absolute and clean), for messages and for the paths of
    // what lies in it.
    QString path() const { return path_; }
    // Why the folder could not be reached (Russian, names the folder); empty when it is open.
    QString error() const { return error_; }
    quint64 device() const { return device_; }
    quint64 inode() const { return inode_; }
    // The same folder, by its device and inode (two mounts of one folder are one folder).
    bool isSameFolder(const FolderHandle& other) const;
    // path()/relative.
    QString filePath(const QString& relative) const;

    // What stands at `relative` (names joined by "/"), nothing followed; kind None when nothing
    // stands there or a folder on the way is not a folder of its own (its kind is then in
    // `blockedBy`, when given, with its path).
    FolderEntry entry(const QString& relative, FolderEntry* blockedBy = nullptr) const;
    // Every entry of the folder but "." and "..", unsorted, nothing followed.
    QList<FolderEntry> entries() const;
    // The entry named `name` in any letter case: the name itself first; else a regular file
    // whose name differs only in letter case; else anything else of that name (a link, a pipe),
    // for its refusal to name it. Kind None when there is none. What is found is what stands there
    // when asked; the folder's names are listed once and kept while the folder is unchanged, so a
    // look-up costs no listing of a big folder per name.
    FolderEntry find(const QString& name) const;
    // The path of the regular file named `name` in any letter case (as find); empty when what
    // stands there is no regular file or nothing does.
    QString filePathOf(const QString& name) const;

    // The folder `relative` below this one, each name a folder of its own; a handle that is not
    // open says why in error() (missing, a link, not a folder), naming it.
    FolderHandle folder(const QString& relative) const;
    // The same, each level that is not there made first (noted by os::noteMaking before it is
    // made); never through a link or over anything else of that name.
    FolderHandle makeFolder(const QString& relative) const;

    // Opens the regular file `relative` with `flags` (O_RDONLY, O_RDWR ...; O_CREAT is not
    // taken), never through a link and never waiting to open; the descriptor is blocking once the
    // file is known regular. -1 with errno set: ENOENT nothing there, ELOOP a link, EINVAL no
    // regular file, ENOTDIR a folder on the way that is none of its own.
    int openFile(const QString& relative, int flags) const;
    // The bytes of the regular file `relative`, read no further than the size it states when
    // opened; nullopt when it cannot be read, is no regular file, or is longer than `limit`
    // (`error`, when given, says which, naming it).
    std::optional<QByteArray> readFile(const QString& relative, qint64 limit, QString* error = nullptr) const;

    // Creates the file `name` (one name) exclusively: never over anything that stands there, a
    // link included. The descriptor (write only), or -1 with errno set (EEXIST when taken).
    int createFile(const QString& name, mode_t mode = 0644) const;
    // Writes what the descriptor `source` holds from its start into `name` here, whole: under a
    // working name made exclusively, renamed over `name` once complete (a link standing there is
    // replaced, never followed; a folder there stays and the copy fails). The copy is noted as
    // made by the run (os::noteMaking, os::noteMade) when `note` is set. False when it could not
    // be made; nothing is left under the working name then. A crash test may stop the process
    // once the working file is whole (the kill point `killAt`).
    // `error`, when given, says why it failed (Russian, naming the file: a folder standing there is
    // named as one).
    bool copyFrom(int source, const QString& name, bool note = true, const char* killAt = "copy.part",
                  QString* error = nullptr) const;
    // Copies the regular file `fromName` of `from` into `toName` here, as copyFrom.
    bool copyFile(const FolderHandle& from, const QString& fromName, const QString& toName, bool note = true,
                  const char* killAt = "copy.part") const;
    // Writes `bytes` into `name` here whole, as copyFrom does.
    bool writeFile(const QString& name, const QByteArray& bytes, bool note = true, QString* error = nullptr) const;
    // Writes `name` here whole, as copyFrom does, `fill` writing the working file through its
    // descriptor (false, errno set, when it cannot).
    bool writeWith(const QString& name, const std::function<bool(int fd)>& fill, bool note = true,
                   const char* killAt = "copy.part", QString* error = nullptr, mode_t mode = 0666) const;
    // Writes `bytes` into `name` here whole, as writeFile does, noted as made, the kill point
    // `killAt` passed once the working file is whole; `name` being one of ours (a folder of our own,
    // a test's fixture), it may hold a control character, which a name met in a folder others
    // write may not.
    bool writeOwnFile(const QString& name, const QByteArray& bytes, const char* killAt, QString* error = nullptr) const;
    // Whether the regular files `name` here and `otherName` of `other` hold the same bytes.
    bool sameContents(const QString& name, const FolderHandle& other, const QString& otherName) const;

    // Removes the file (or link, never followed) `relative`; false when it is a folder or could not
    // be removed.
    bool remove(const QString& relative) const;
    // Removes the folder `relative` when it is empty.
    bool removeFolder(const QString& relative) const;
    // Removes `relative` and everything below it, walking the folders by their descriptors: a link
    // met anywhere (`relative` itself included) is removed as a link, never entered, so nothing
    // outside the tree is touched whatever is swapped in meanwhile. True when nothing is left;
    // `error`, when given, names what stayed and why.
    bool removeTree(const QString& relative, QString* error = nullptr) const;
    // A new folder made here, exclusively, under `prefix` followed by six random letters and
    // digits (as mkdtemp names one), and opened as itself, never through a link put in its place:
    // the handle of a folder no one else had. Its name is noted (os::noteMaking) before it is
    // made when `note` is set. A handle that is not open says why in error().
    FolderHandle makeUniqueFolder(const QString& prefix, bool note = true) const;
    // The last name of the folder's path (the name makeUniqueFolder chose).
    QString name() const;
    // Moves `relative` to `toRelative` of `to` (the same file system), replacing a file or a link
    // that stands there; false otherwise.
    bool rename(const QString& relative, const FolderHandle& to, const QString& toRelative) const;
    // The same, but never over anything that stands there (errno EEXIST then). Where the file
    // system refuses the rename flag that says so (NFS, FUSE file systems without rename2), a hard
    // link is made under the new name, which fails where anything stands, and the old name
    // removed; where hard links are refused too (FAT, exFAT, FUSE without link, and for a folder),
    // the new name is looked at and the entry renamed when nothing stands there: a file another
    // program puts there in the instant between is then replaced. False with errno set otherwise.
    bool renameNoReplace(const QString& relative, const FolderHandle& to, const QString& toRelative) const;

private:
    // The folder holding the last name of `relative` and that name; the folder's descriptor is
    // this one's (not to be closed) or a new one (`owned`). -1 when it cannot be reached.
    int parentOf(const QString& relative, QByteArray& last, bool& owned, FolderEntry* blockedBy = nullptr) const;

    int fd_ = -1;
    QString path_;
    QString error_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

} // namespace zared::os
