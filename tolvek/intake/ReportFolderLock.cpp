/*
 * Keeps two runs from taking in the same report folder by means of a lock file created in it. The
 * file names its holder in four lines (host, process, user, time), and its descriptor stays open
 * under an advisory lock until release. A taker that finds the file reads those lines for the busy
 * message and removes the file only when it proves to be left by a dead process of its own
 * machine.
 */
#include "ReportFolderLock.h"

#include "tolvek/core/IntakeRunMark.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::intake {

namespace {

// An empty host means that nothing usable was read, and pid 0 that the number was missing or
// malformed.
struct LockFacts {
    QString host;
    qint64 pid = 0;
    QString user;
    QString since;
};

// The lock file is anybody's to write: of what it holds only what reads as a host name, a
// process number, an account and a time is shown; anything else is left out.
LockFacts parse(const QByteArray& content)
{
    // Up to 253 characters, beginning with a letter or digit; this keeps spaces, slashes and
    // control characters out of the message shown to the user.
    static const QRegularExpression hostShape(QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N}._-]{0,252}$"));
    static const QRegularExpression userShape(QStringLiteral("^[\\p{L}\\p{N}._@\\\\ -]{1,64}$"));
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(content.left(1024));
    const QStringList lines = text.split(QLatin1Char('\n'));
    LockFacts f;
    // Text that is not valid UTF-8 yields no facts at all, so the holder is unknown and the lock
    // cannot be judged stale.
    if (utf8.hasError())
        return f;
    // The order of lines must match what acquire() writes: host, process, user, time. Without a
    // valid host the rest is dropped, as describe() and the stale test both start from it.
    const QString host = lines.value(0).trimmed();
    if (!hostShape.match(host).hasMatch())
        return f;
    f.host = host;
    bool ok = false;
    const qint64 pid = lines.value(1).trimmed().toLongLong(&ok);
    // "4120" is kept; "4120x", "-3" and a blank line become 0.
    f.pid = ok && pid > 0 ? pid : 0;
    const QString user = lines.value(2).trimmed();
    if (userShape.match(user).hasMatch())
        f.user = user;
    // The same format as acquire() writes; a change in one place alone would silently lose the
    // time.
    const QString format = QStringLiteral("hh:mm:ss dd.MM.yyyy");
    const QDateTime since = QDateTime::fromString(lines.value(3).trimmed(), format);
    if (since.isValid())
        f.since = since.toString(format);
    return f;
}

// Unknown details are skipped: host ws5 with only process 4120 gives "ws5 (процесс 4120)". An
// empty result makes BusyMessage() say that the holder is unknown.
QString describe(const LockFacts& f)
{
    if (f.host.isEmpty())
        return QString();
    QStringList details;
    if (f.pid > 0)
        details << QStringLiteral("процесс ") + QString::number(f.pid);
    if (!f.user.isEmpty())
        details << f.user;
    if (!f.since.isEmpty())
        details << QStringLiteral("с ") + f.since;
    return details.isEmpty() ? f.host : f.host + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The refusal in Russian; the system's own words go to the log.
QString lockFailure(const QString& path, int error)
{
    // The error number comes in as an argument because the calls made here may change errno.
    const QString text = QStringLiteral("Не удалось создать файл блокировки %1: %2.")
                             .arg(QDir::toNativeSeparators(path), dialogs::systemReason(error));
    log::write(text + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(error)));
    return text;
}

// A symbolic link at the path makes the open fail instead of leading to another file. The mode
// counts only on creation and lets other accounts read who holds the lock.
int openNoFollow(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QByteArray readAll(int fd)
{
    QByteArray out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // The size is tested before appending, so at most 4096 + 512 = 4608 bytes are kept of an
        // overgrown file. A read error ends the loop like the end of the file.
        if (n <= 0 || out.size() > 4096)
            break;
        out.append(buf, n);
    }
    return out;
}

} // namespace

ReportFolderLock::~ReportFolderLock()
{
    release();
}

QString ReportFolderLock::BusyMessage(const QString& folder, const QString& holder)
{
    return QStringLiteral("Отчет из папки %1 уже принимается: %2. Повторите прием после его окончания. "
                          "Если прием на том компьютере уже не идет, удалите файл блокировки %3.")
        .arg(QDir::toNativeSeparators(folder), holder.isEmpty() ? QStringLiteral("кем - неизвестно") : holder,
             QDir::toNativeSeparators(QDir(folder).filePath(kFileName)));
}

// Returns true with the lock held, false when another holder has it or the existing file cannot be
// opened, and throws when the file cannot be created or written.
bool ReportFolderLock::acquire(const QString& folder, const QString& host, const QString& user)
{
    release();
    holder_.clear();
    path_ = QDir(folder).filePath(kFileName);
    const qint64 pid = QCoreApplication::applicationPid();
    // The second attempt follows the removal of a stale file or one that vanished in between;
    // losing that one too is a refusal, not a further wait.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes creation the deciding step: of several takers at once, one creates the file
        // and the others get EEXIST.
        const int fd = openNoFollow(path_, O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
            // Held for the run: a process that dies drops the advisory lock with it.
            ::flock(fd, LOCK_EX | LOCK_NB);
            const QByteArray content = (host + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n') + user
                                        + QLatin1Char('\n')
                                        + QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss dd.MM.yyyy"))
                                        + QLatin1Char('\n'))
                                           .toUtf8();
            if (::write(fd, content.constData(), size_t(content.size())) != content.size()) {
                // Saved before close and unlink can overwrite it. The half-written file is removed
                // so that it does not block the next run.
                const int error = errno;
                ::close(fd);
                ::unlink(QFile::encodeName(path_).constData());
                throw std::runtime_error(lockFailure(path_, error).toStdString());
            }
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST)
            throw std::runtime_error(lockFailure(path_, errno).toStdString());

        // Someone's lock: a live run's, or one a crash left behind.
        const int other = openNoFollow(path_, O_RDONLY);
        if (other < 0) {
            if (errno == ENOENT)
                continue; // released meanwhile
            return false; // a link or something unreadable: refuse, naming the file
        }
        const LockFacts facts = parse(readAll(other));
        holder_ = describe(facts);
        // Fails at once, without waiting, while a running holder keeps its advisory lock.
        const bool unlocked = ::flock(other, LOCK_EX | LOCK_NB) == 0;
        // All conditions are needed: a process number means something only on its own machine, so
        // a file from another host is refused even when unlocked, and the user is told how to
        // remove it.
        const bool stale = unlocked && !facts.host.isEmpty() && facts.host.compare(host, Qt::CaseInsensitive) == 0
            && !tolvek::ProcessAlive(facts.pid);
        if (!stale) {
            ::close(other);
            return false;
        }
        // Still holding the dead run's file locked, so that no other taker removes a new one.
        ::unlink(QFile::encodeName(path_).constData());
        ::close(other);
    }
    return false;
}

void ReportFolderLock::release()
{
    // Without a descriptor the file at path_ belongs to someone else or to nobody, so a refused
    // acquire() or a repeated release must not delete it.
    if (fd_ < 0)
        return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    // Marks the lock as given up, so the destructor does not unlink a file that another run has
    // created since.
    fd_ = -1;
}

} // namespace zared::intake
