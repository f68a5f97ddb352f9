/*
 * Opens a regular file through its folder's handle and keeps the descriptor, so that later reads
 * and path-based openings reach that one file even if its name is given to another. open() either
 * hands back an object owning the descriptor or one holding only a reason, and bytes(), path() and
 * told() all depend on that descriptor. The text of path() leads to the file only while the
 * object, or the one it was moved into, is alive.
 */
#include "HeldFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zared::os {

namespace {

QString reasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("нет прав доступа");
    case ENOENT: return QStringLiteral("не найден");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

QString withPathTold(const QString& text, const QString& path, const QString& shown)
{
    if (path.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(path); at >= 0; at = text.indexOf(path, at + path.size())) {
        // For descriptor 7, a text holding ".../fd/71" matches up to the 7, but the digit 1
        // follows, so the match is skipped. `from` stays put, and the passage is later copied
        // unchanged.
        const qsizetype end = at + path.size();
        if (end < text.size() && text.at(end).isDigit())
            continue;
        out += QStringView(text).mid(from, at - from);
        out += shown;
        from = end;
    }
    out += QStringView(text).mid(from);
    return out;
}

HeldFile::~HeldFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing. The descriptor keeps its number,
// so a path() given out earlier still holds.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , size_(other.size_)
    , shownPath_(std::move(other.shownPath_))
    , error_(std::move(other.error_))
{
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        shownPath_ = std::move(other.shownPath_);
        error_ = std::move(other.error_);
    }
    return *this;
}

HeldFile HeldFile::open(const FolderHandle& folder, const QString& name, qint64 limit)
{
    HeldFile f;
    f.shownPath_ = folder.filePath(name);
    const int fd = folder.openFile(name, O_RDONLY);
    if (fd < 0) {
        // errno is saved first, since the entry look-up may overwrite it.
        const int why = errno;
        // This second look at the name serves only the message: a link or a pipe is named as such.
        const FolderEntry e = folder.entry(name);
        f.error_ = e.exists() && !e.isFile()
            ? notAFileReason(f.shownPath_, e.kind)
            : QStringLiteral("Не удалось открыть файл %1: %2.").arg(os::shownPath(f.shownPath_), reasonOf(why));
        return f;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int why = errno;
        ::close(fd);
        f.error_ = QStringLiteral("Не удалось открыть файл %1: %2.").arg(os::shownPath(f.shownPath_), reasonOf(why));
        return f;
    }
    // A file of exactly `limit` bytes is accepted.
    if (limit >= 0 && st.st_size > limit) {
        ::close(fd);
        f.error_ = QStringLiteral("Файл %1 длиннее %2 байт: он не читается.").arg(os::shownPath(f.shownPath_)).arg(limit);
        return f;
    }
    f.fd_ = fd;
    f.size_ = st.st_size;
    return f;
}

std::optional<QByteArray> HeldFile::bytes() const
{
    if (fd_ < 0)
        return std::nullopt;
    QByteArray out(qsizetype(size_), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size_) {
        // pread leaves the descriptor's offset alone, so repeated calls each start from byte 0.
        const ssize_t n = ::pread(fd_, out.data() + done, size_t(size_ - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    // A file cut short meanwhile is read as far as it goes.
    out.truncate(qsizetype(done));
    return out;
}

QString HeldFile::path() const
{
    if (fd_ < 0)
        return QString();
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd_);
}

QString HeldFile::told(const QString& text) const
{
    if (fd_ < 0)
        return text;
    return withPathTold(text, path(), os::shownPath(shownPath_));
}

} // namespace zared::os
