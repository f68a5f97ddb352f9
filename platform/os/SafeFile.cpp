#include "SafeFile.h"

#include <QDir>
#include <QFileInfo>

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
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    createFreshFile(folder, name + QStringLiteral(".part"), *this);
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
    if (::rename(QFile::encodeName(working).constData(), QFile::encodeName(finalPath_).constData()) == 0)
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

} // namespace zared::os
