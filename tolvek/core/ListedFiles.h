#pragma once

// The files of a report folder as the intake window's file list shows them. A hospital's folder
// comes from Windows machines, archives and flash drives: a name may be in the code page of the
// machine that wrote it (CP1251, or CP866 from an old archiver) rather than UTF-8. Qt's folder
// listing leaves such names out; here every name is kept as its bytes, shown decoded, and the
// file is opened by those bytes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zared::tolvek {

struct ListedFile {
    QByteArray bytes; // the name as the folder holds it
    QString shown;    // the name as the user reads it
};

// The name as the user reads it: UTF-8 when the bytes are UTF-8, else the code page (CP1251 or
// CP866) that reads more of it as Cyrillic letters.
QString ShownFileName(const QByteArray& bytes);

// The files of `folder` whose shown names match one of `patterns` ("*.xls", "?M34*_*.zip"), in any
// letter case, ordered by name whatever its case. A file is a regular file, or a link to anything
// but a folder (what it leads to is judged when it is opened). Folders and other entries are left
// out; an unreadable folder lists nothing.
QList<ListedFile> ListFiles(const QString& folder, const QStringList& patterns);

// What the window lists of a folder, from one listing of it: its folders (a link to a folder
// counts as one; hidden ones, named with a leading dot, left out) by name whatever its case, and
// its files as ListFiles gives them.
struct ListedFolder {
    QStringList folders;
    QList<ListedFile> files;
};
ListedFolder ListFolder(const QString& folder, const QStringList& patterns);

// A listed file opened for reading, never waiting and never through a link: what is no regular
// file (a link, a named pipe, a device) is refused at once, naming it. path() reaches the opened file for whatever takes a path (the
// workbook readers, a child process) while this object lives, whatever bytes its name holds.
class OpenedListedFile {
public:
    // Throws runtime_error naming the file by its shown name.
    OpenedListedFile(const QString& folder, const ListedFile& file);
    ~OpenedListedFile();
    OpenedListedFile(const OpenedListedFile&) = delete;
    OpenedListedFile& operator=(const OpenedListedFile&) = delete;

    int descriptor() const { return fd_; }
    QString path() const { return path_; }
    // The file's content, no further than the size it stated when opened.
    QByteArray readAll() const;
    // `text` with path() replaced by the folder and shown name: a message about the file names
    // it as the user sees it in the list.
    QString named(const QString& text) const;

private:
    int fd_ = -1;
    qint64 size_ = 0; // as the file stated when opened
    QString path_;
    QString shownPath_;
};

} // namespace zared::tolvek
