#include "SafeFile.h"

#include "FolderHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <cstdlib>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::os {

namespace {

// -1 with errno EEXIST when the name is taken (a file, a directory or any link, dangling
// or not: O_EXCL never follows one).
int openExclusive(const QString& path)
{
    int fd;
    do {
        fd = ::open(nameBytes(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void fail(const QString& path, int error)
{
    throw std::runtime_error(QStringLiteral("Не удалось создать файл %1: %2")
                                 .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
}

void adopt(QFile& file, int fd, const QString& path)
{
    // QFile keeps its file name only when it opens by name; it must then open the very file
    // created here, not whatever may have been put in its place meanwhile.
    struct stat created {};
    const bool statted = ::fstat(fd, &created) == 0;
    ::close(fd);
    if (file.isOpen())
        file.close();
    file.setFileName(path);
    // Append: never truncates, whatever the name leads to now.
    if (!statted || !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        fail(path, EIO);
    struct stat opened {};
    if (::fstat(file.handle(), &opened) != 0 || opened.st_dev != created.st_dev || opened.st_ino != created.st_ino) {
        file.close();
        fail(path, EEXIST);
    }
}

} // namespace

bool createExclusiveFile(const QString& path, QFile& file)
{
    const int fd = openExclusive(path);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        fail(path, errno);
    }
    adopt(file, fd, path);
    return true;
}

QString createFreshFile(const QString& folder, const QString& name, QFile& file)
{
    const QDir dir(folder);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            dir.filePath(n == 1 ? name : base + QLatin1Char('_') + QString::number(n) + suffix);
        if (createExclusiveFile(candidate, file))
            return candidate;
    }
    fail(dir.filePath(name), EEXIST);
}

ReplacingFile::ReplacingFile(const QString& folder, const QString& name)
    : finalPath_(QDir(folder).filePath(name))
{
    createFreshFile(folder, workingName(name), *this);
}

ReplacingFile::~ReplacingFile()
{
    close();
}

void ReplacingFile::close()
{
    if (!isOpen())
        return;
    const QString working = fileName();
    QFile::close();
    // rename() replaces a link of the name, never what it points at.
    if (::rename(nameBytes(working).constData(), nameBytes(finalPath_).constData()) == 0)
        setFileName(finalPath_);
}

void ReplacingFile::discard()
{
    if (!isOpen())
        return;
    QFile::close();
    QFile::remove();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

namespace {

// Opens `path` with `flags` without waiting to open; what is no regular file is refused (-1,
// errno EINVAL). The descriptor stays non-blocking.
int openRegularNonBlocking(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(nameBytes(path).constData(), flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    // A socket is never opened (nor a pipe for writing that nobody reads): no regular file either.
    if (fd < 0 && errno == ENXIO)
        errno = EINVAL;
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

int openRegularFile(const QString& path, int flags)
{
    return openRegularNonBlocking(path, flags | O_NOFOLLOW);
}

int openFileNeverWaiting(const QString& path, int flags)
{
    const int fd = openRegularNonBlocking(path, flags);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(nameBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A name that climbs ("lnk/..") would be dropped as text before the link under it is
    // followed, which the system does first: such a path resolves to nothing. No path this
    // system writes climbs.
    if (QDir::fromNativeSeparators(path).split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QString();
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (clean == QStringLiteral("/"))
        return clean;
    // The nearest folder of the path that is there, resolved through every link; the names
    // below it as they are.
    QStringList rest{QFileInfo(clean).fileName()};
    QString at = QFileInfo(clean).path();
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(nameBytes(at).constData(), buf)) {
            QString resolved = nameFromBytes(buf);
            if (!resolved.endsWith(QLatin1Char('/')))
                resolved += QLatin1Char('/');
            return resolved + rest.join(QLatin1Char('/'));
        }
        if (at == QStringLiteral("/") || at.isEmpty())
            return QString();
        rest.prepend(QFileInfo(at).fileName());
        at = QFileInfo(at).path();
    }
}

QString realFolderPath(const QString& folder)
{
    char buf[PATH_MAX];
    if (folder.isEmpty() || !::realpath(nameBytes(QDir(folder).absolutePath()).constData(), buf))
        return QString();
    const QString real = nameFromBytes(buf);
    return isRealFolder(real) ? real : QString();
}

QString pathInside(const QString& path, const QString& folder, bool orItself)
{
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    // The folder itself is followed when it is a link: a report folder may be reached so.
    const QString named = resolvedPath(folder);
    const QString base = realFolderPath(folder);
    const QString resolved = resolvedPath(path);
    if (base.isEmpty() || resolved.isEmpty())
        return QString();
    if (resolved == base || resolved == named)
        return orItself ? resolved : QString();
    return resolved.startsWith(base == QStringLiteral("/") ? base : base + QLatin1Char('/')) ? resolved : QString();
}

} // namespace zared::os
