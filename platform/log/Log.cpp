#include "Log.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace zared::log {

namespace {

std::mutex& guard()
{
    static std::mutex m;
    return m;
}

QString& current()
{
    static QString path;
    return path;
}

} // namespace

void setFile(const QString& path)
{
    std::lock_guard lock(guard());
    current() = path;
}

QString setToolFile(const QString& tool)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QStringLiteral("ZARED/%1/%1.log").arg(tool));
    setFile(path);
    return path;
}

QString file()
{
    std::lock_guard lock(guard());
    return current();
}

void write(const QString& text)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QLatin1Char(' ')
        + text;
    std::lock_guard lock(guard());
    // The console gets the entry only where no log file takes it: what the engine or the system
    // said is the administrator's, and a user starting a program or tool from a terminal reads
    // the program's own Russian sentences there, not the engine's English. A log file that cannot
    // be written (its folder not to be made, no rights, a full disk) takes nothing: the entry then
    // goes to the console rather than nowhere.
    if (current().isEmpty()) {
        qWarning().noquote() << line;
        return;
    }
    QDir().mkpath(QFileInfo(current()).absolutePath());
    // One write of the whole entry in append mode: two programs sharing a start folder keep
    // their entries whole. Never waited on: a named pipe under the log's name takes nothing.
    const int fd = ::open(QFile::encodeName(current()).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        qWarning().noquote() << line;
        return;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    if (written != ssize_t(bytes.size()))
        qWarning().noquote() << line;
}

ScopedFile::ScopedFile(const QString& path)
    : previous_(file())
{
    setFile(path);
}

ScopedFile::~ScopedFile()
{
    setFile(previous_);
}

} // namespace zared::log
