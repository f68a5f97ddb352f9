#include "ActJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace zared::tolvek {

const QString kActNotFinishedLine = QStringLiteral("Акт не завершен: прием отчета еще идет или был прерван.");

namespace {

const QString kEntrySuffix = QStringLiteral(".act");

int openNoFollow(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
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

struct Entry {
    QString host;
    qint64 pid = 0;
    QString workingPath;
    QString finalPath;
    bool valid = false;
};

Entry readEntry(const QString& path)
{
    Entry e;
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return e;
    QByteArray bytes;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || bytes.size() > 64 * 1024)
            break;
        bytes.append(buf, n);
    }
    ::close(fd);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (lines.size() < 4)
        return e;
    bool ok = false;
    e.host = lines.at(0);
    e.pid = lines.at(1).toLongLong(&ok);
    e.workingPath = lines.at(2);
    e.finalPath = lines.at(3);
    // Only what the writer makes: a working file beside its act under the act's name.
    e.valid = ok && !e.host.isEmpty() && e.finalPath.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
        && e.workingPath == e.finalPath + QStringLiteral(".part");
    return e;
}

} // namespace

QString ActJournalFolder(const QString& startFolder)
{
    return startFolder.isEmpty() ? QString() : QDir(startFolder).filePath(QStringLiteral(".acts-in-progress"));
}

QString OpenActEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& workingPath,
                     const QString& finalPath)
{
    if (journalFolder.isEmpty())
        return QString();
    if (!QDir().mkpath(journalFolder))
        throw std::runtime_error(
            QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(journalFolder)).toStdString());
    static std::atomic<int> counter{0};
    const QByteArray content = (host + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n') + workingPath
                                + QLatin1Char('\n') + finalPath + QLatin1Char('\n'))
                                   .toUtf8();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3-%4")
                                 .arg(host)
                                 .arg(pid)
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(counter.fetch_add(1))
            + kEntrySuffix;
        const QString path = QDir(journalFolder).filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        const int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        const bool written = writeAll(fd, content);
        ::close(fd);
        if (!written) {
            ::unlink(QFile::encodeName(path).constData());
            break;
        }
        return path;
    }
    throw std::runtime_error(QStringLiteral("Не удалось записать сведения об акте в папку %1")
                                 .arg(QDir::toNativeSeparators(journalFolder))
                                 .toStdString());
}

void CloseActEntry(const QString& entryPath)
{
    if (!entryPath.isEmpty())
        ::unlink(QFile::encodeName(entryPath).constData());
}

QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<QString(const QString& finalPath)>& lastLine,
                                            const std::function<bool(qint64)>& alive)
{
    QList<InterruptedAct> finished;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return finished;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        const Entry e = readEntry(entryPath);
        if (!e.valid) {
            CloseActEntry(entryPath);
            continue;
        }
        if (e.host.compare(host, Qt::CaseInsensitive) != 0 || alive(e.pid))
            continue;
        const int fd = openNoFollow(e.workingPath, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            const QByteArray tail = QStringEncoder("windows-1251").encode(QStringLiteral("\r\n") + lastLine(e.finalPath)
                                                                          + QStringLiteral("\r\n"));
            const bool written = writeAll(fd, tail) && ::fsync(fd) == 0;
            ::close(fd);
            // The working file replaces the final name's placeholder; a failure leaves both and
            // the entry for the next start.
            if (!written
                || std::rename(QFile::encodeName(e.workingPath).constData(), QFile::encodeName(e.finalPath).constData())
                    != 0)
                continue;
            finished << InterruptedAct{e.workingPath, e.finalPath, e.host + QLatin1Char(':') + QString::number(e.pid)};
        }
        CloseActEntry(entryPath);
    }
    return finished;
}

} // namespace zared::tolvek
