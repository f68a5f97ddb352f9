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
#include <optional>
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

const QString kFormingRun = QStringLiteral("forming");
const QString kActClosed = QStringLiteral("closed");

QByteArray entryContent(const ActEntry& e)
{
    return (e.host + QLatin1Char('\n') + QString::number(e.pid) + QLatin1Char('\n') + e.workingPath + QLatin1Char('\n')
            + e.finalPath + QLatin1Char('\n') + (e.run == ActRun::Forming ? kFormingRun : QStringLiteral("intake"))
            + QLatin1Char('\n') + (e.actClosed ? kActClosed : QStringLiteral("writing")) + QLatin1Char('\n'))
        .toUtf8();
}

// The entry at `path`; nullopt when it is not one the writer makes: a working file beside its
// act under the act's name. An entry of an earlier version has no run or state line: an
// intake's act being written.
std::optional<ActEntry> readEntry(const QString& path)
{
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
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
        return std::nullopt;
    bool ok = false;
    ActEntry e;
    e.host = lines.at(0);
    e.pid = lines.at(1).toLongLong(&ok);
    e.workingPath = lines.at(2);
    e.finalPath = lines.at(3);
    e.run = lines.value(4) == kFormingRun ? ActRun::Forming : ActRun::Intake;
    e.actClosed = lines.value(5) == kActClosed;
    if (!ok || e.host.isEmpty() || !e.finalPath.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
        || e.workingPath != e.finalPath + QStringLiteral(".part"))
        return std::nullopt;
    return e;
}

// Appends `tail` to the file at `path` (never through a link) and syncs it.
bool appendSynced(const QString& path, const QByteArray& tail)
{
    const int fd = openNoFollow(path, O_WRONLY | O_APPEND);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, tail) && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

} // namespace

QString ActJournalFolder(const QString& startFolder)
{
    return startFolder.isEmpty() ? QString() : QDir(startFolder).filePath(QStringLiteral(".acts-in-progress"));
}

QString OpenActEntry(const QString& journalFolder, const ActEntry& entry)
{
    if (journalFolder.isEmpty())
        return QString();
    if (!QDir().mkpath(journalFolder))
        throw std::runtime_error(
            QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(journalFolder)).toStdString());
    static std::atomic<int> counter{0};
    const QByteArray content = entryContent(entry);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3-%4")
                                 .arg(entry.host)
                                 .arg(entry.pid)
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

void RewriteActEntry(const QString& entryPath, const ActEntry& entry)
{
    if (entryPath.isEmpty())
        return;
    // Written beside the entry under a name the start does not read, then put in its place.
    const QString temporary = entryPath + QStringLiteral(".new");
    ::unlink(QFile::encodeName(temporary).constData());
    const int fd = openNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL);
    const bool written = fd >= 0 && writeAll(fd, entryContent(entry)) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!written
        || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(entryPath).constData()) != 0) {
        ::unlink(QFile::encodeName(temporary).constData());
        throw std::runtime_error(QStringLiteral("Не удалось записать сведения об акте %1")
                                     .arg(QDir::toNativeSeparators(entryPath))
                                     .toStdString());
    }
}

void CloseActEntry(const QString& entryPath)
{
    if (!entryPath.isEmpty())
        ::unlink(QFile::encodeName(entryPath).constData());
}

QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<QString(const InterruptedAct&)>& lastLine,
                                            const std::function<bool(qint64)>& alive)
{
    QList<InterruptedAct> finished;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return finished;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        const std::optional<ActEntry> e = readEntry(entryPath);
        if (!e) {
            CloseActEntry(entryPath);
            continue;
        }
        if (e->host.compare(host, Qt::CaseInsensitive) != 0 || alive(e->pid))
            continue;
        const auto exists = [](const QString& path) {
            const QFileInfo fi(path);
            return fi.exists() && !fi.isSymLink();
        };
        InterruptedAct act{e->workingPath, e->finalPath, e->host + QLatin1Char(':') + QString::number(e->pid), e->run,
                           false};
        // The act itself was being written; or it was whole and its run went on after it. An
        // act closed as its run ended, killed before its entry went, is left as it is.
        QString target;
        if (exists(e->workingPath)) {
            target = e->workingPath;
        } else if (e->actClosed && exists(e->finalPath)) {
            target = e->finalPath;
            act.actClosed = true;
        }
        if (!target.isEmpty()) {
            const QByteArray tail =
                QStringEncoder("windows-1251").encode(QStringLiteral("\r\n") + lastLine(act) + QStringLiteral("\r\n"));
            // A failure leaves the files and the entry for the next start. The working file
            // replaces the final name's placeholder.
            if (!appendSynced(target, tail))
                continue;
            if (!act.actClosed
                && std::rename(QFile::encodeName(e->workingPath).constData(), QFile::encodeName(e->finalPath).constData())
                    != 0)
                continue;
            finished << act;
        }
        CloseActEntry(entryPath);
    }
    return finished;
}

} // namespace zared::tolvek
