#include "ListedFiles.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

int cyrillicLetters(const QString& text)
{
    int n = 0;
    for (const QChar c : text)
        if (c.isLetter() && c.script() == QChar::Script_Cyrillic)
            ++n;
    return n;
}

QString openFailure(int code)
{
    switch (code) {
    case ENOENT: return QStringLiteral("файла нет в папке");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на чтение файла");
    case EINVAL: return QStringLiteral("это не файл, а именованный канал или устройство");
    case ELOOP:
        return QStringLiteral("это ссылка на другой файл или папку, а по ссылкам в папке отчета программа не читает");
    default: return QStringLiteral("системная ошибка %1").arg(code);
    }
}

} // namespace

QString ShownFileName(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError())
        return asUtf8;
    const QString cp1251 = QStringDecoder("windows-1251").decode(bytes);
    const QString cp866 = QStringDecoder("IBM866").decode(bytes);
    // In CP866 the Cyrillic letters of CP1251 are mostly box-drawing signs, and the other way
    // round mostly punctuation: the right code page reads more letters.
    return cyrillicLetters(cp866) > cyrillicLetters(cp1251) ? cp866 : cp1251;
}

namespace {

// One of the window's masks ("*.xls"): a name of plain ASCII whose mask is a star and a plain
// ending is matched by its ending, in any letter case, without a match of the expression for each
// of a big folder's names; any other name or mask by the expression.
struct NameMask {
    QRegularExpression re;
    QByteArray ending; // lower case; empty when the mask is no star and a plain ending

    explicit NameMask(const QString& pattern)
        : re(QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption)
    {
        const QString rest = pattern.mid(1);
        if (pattern.startsWith(u'*') && !rest.isEmpty()
            && std::all_of(rest.cbegin(), rest.cend(), [](QChar c) {
                   return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'*' && c != u'?' && c != u'[' && c != u']'
                       && c != u'\\' && c != u'/';
               }))
            ending = rest.toLatin1().toLower();
    }

    // `ascii`: the name is plain ASCII.
    bool matches(const char* bytes, size_t size, bool ascii, const std::function<QString()>& shown) const
    {
        if (ascii && !ending.isEmpty()) {
            if (size < size_t(ending.size()))
                return false;
            const char* tail = bytes + size - size_t(ending.size());
            for (qsizetype i = 0; i < ending.size(); ++i) {
                const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? char(tail[i] + ('a' - 'A')) : tail[i];
                if (c != ending.at(i))
                    return false;
            }
            return true;
        }
        return re.match(shown()).hasMatch();
    }
};

} // namespace

ListedFolder ListFolder(const QString& folder, const QStringList& patterns)
{
    std::vector<NameMask> masks;
    for (const QString& p : patterns)
        masks.emplace_back(p);
    ListedFolder out;
    const os::FolderHandle handle = os::FolderHandle::open(folder);
    if (!handle.isOpen())
        return out;
    const int dirFd = handle.fd();
    handle.eachName([&](const char* name, os::EntryKind kind) {
        const size_t size = std::strlen(name);
        const bool ascii = std::all_of(name, name + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        bool isFolder = kind == os::EntryKind::Folder;
        bool isFile = kind == os::EntryKind::File;
        if (kind == os::EntryKind::Link) {
            // A link is listed as what it stands for: a folder, or a file; what it leads to is
            // judged when it is opened. A link to nothing is neither.
            struct stat st {};
            if (::fstatat(dirFd, name, &st, 0) != 0)
                return;
            isFolder = S_ISDIR(st.st_mode);
            isFile = !isFolder;
        }
        if (isFolder) {
            if (name[0] != '.')
                out.folders << QFile::decodeName(name);
            return;
        }
        if (!isFile || masks.empty())
            return;
        const QByteArray bytes(name, qsizetype(size));
        QString shown;
        const auto shownName = [&] {
            if (shown.isNull())
                shown = ShownFileName(bytes);
            return shown;
        };
        if (std::any_of(masks.cbegin(), masks.cend(), [&](const NameMask& m) { return m.matches(name, size, ascii, shownName); }))
            out.files.push_back({bytes, shownName()});
    });
    std::sort(out.folders.begin(), out.folders.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    std::sort(out.files.begin(), out.files.end(), [](const ListedFile& a, const ListedFile& b) {
        const int c = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.bytes < b.bytes;
    });
    return out;
}

QList<ListedFile> ListFiles(const QString& folder, const QStringList& patterns)
{
    return ListFolder(folder, patterns).files;
}

OpenedListedFile::OpenedListedFile(const QString& folder, const ListedFile& file)
    : shownPath_(QDir(folder).filePath(file.shown))
{
    const QByteArray path = QFile::encodeName(folder) + '/' + file.bytes;
    // Never waiting: a named pipe under a file's name would hold the window until someone writes.
    // Never through a link: what a sender's link leads to is none of the report's files.
    fd_ = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    int code = errno;
    if (fd_ >= 0) {
        struct stat st {};
        const bool stated = ::fstat(fd_, &st) == 0;
        size_ = stated ? st.st_size : 0;
        if (!stated || !S_ISREG(st.st_mode)) {
            code = EINVAL;
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0)
        throw std::runtime_error(
            QStringLiteral("Не удается открыть файл %1: %2").arg(shownPath_, openFailure(code)).toStdString());
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // Reached through the descriptor, by this process and its children, whatever bytes its name
    // holds: the file opened is the one read, whatever is put under its name meanwhile.
    path_ = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd_);
}

OpenedListedFile::~OpenedListedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray OpenedListedFile::readAll() const
{
    // No further than the size the file stated when it was opened: a file its sender still
    // writes does not grow the read without end.
    QByteArray out;
    char buffer[65536];
    for (off_t at = 0; at < size_;) {
        const ssize_t n = ::pread(fd_, buffer, static_cast<size_t>(std::min<off_t>(sizeof buffer, size_ - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(QStringLiteral("Не удается прочитать файл %1").arg(shownPath_).toStdString());
        if (n == 0)
            break;
        out.append(buffer, n);
        at += n;
    }
    return out;
}

QString OpenedListedFile::named(const QString& text) const
{
    return os::withPathTold(text, path_, shownPath_);
}

} // namespace zared::tolvek
