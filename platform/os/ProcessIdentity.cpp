#include "ProcessIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace zared::os {

namespace {

// The start of a small file of /proc (read without blocking; nothing there ever blocks, but a
// process gone meanwhile leaves it empty).
QByteArray procFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray out;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || out.size() > 8192)
            break;
        out.append(buf, n);
    }
    ::close(fd);
    return out;
}

// The fields of /proc/<pid>/stat from field 3 (the state) on; empty when not read.
QList<QByteArray> statFields(qint64 pid)
{
    if (pid <= 0)
        return {};
    const QByteArray stat = procFile("/proc/" + QByteArray::number(pid) + "/stat");
    // The command's name stands in parentheses and may hold anything: the fields follow the last.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).simplified().split(' ');
}

// Field 22 of /proc/<pid>/stat: the start after the boot, in clock ticks; -1 when not read.
qint64 startTicks(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    // fields[0] is field 3 (the state).
    bool ok = false;
    const qint64 ticks = fields.value(22 - 3).toLongLong(&ok);
    return ok && ticks >= 0 ? ticks : -1;
}

// The highest process number the system gives (/proc/sys/kernel/pid_max), never above what a
// pid_t holds.
qint64 highestPid()
{
    static const qint64 highest = [] {
        bool ok = false;
        const qint64 max = procFile("/proc/sys/kernel/pid_max").trimmed().toLongLong(&ok);
        const qint64 limit = std::numeric_limits<pid_t>::max();
        return ok && max > 0 && max - 1 < limit ? max - 1 : limit;
    }();
    return highest;
}

// A number beyond the system's pids names no process: asked as a pid_t it would be cut to
// another number, perhaps a live one.
bool numberInUse(qint64 pid)
{
    return pid > 0 && pid <= highestPid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A process that has ended and waits only for its parent to collect its status (a zombie, or
// one being taken away): its number is still given out, but it runs no more and holds nothing.
bool hasEnded(qint64 pid)
{
    const QByteArray state = statFields(pid).value(0);
    return state == "Z" || state == "X" || state == "x";
}

// When the process of that number started, by this machine's clock; invalid when not read.
QDateTime startedAt(qint64 pid)
{
    const qint64 ticks = startTicks(pid);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (ticks < 0 || perSecond <= 0)
        return {};
    static const QRegularExpression btime(QStringLiteral("(?:^|\\n)btime (\\d+)"));
    const QRegularExpressionMatch m = btime.match(QString::fromLatin1(procFile("/proc/stat")));
    if (!m.hasMatch())
        return {};
    return QDateTime::fromMSecsSinceEpoch(m.captured(1).toLongLong() * 1000 + ticks * 1000 / perSecond);
}

} // namespace

QString ProcessIdentity::text() const
{
    return known() ? boot + QLatin1Char('.') + QString::number(start) : QString();
}

ProcessIdentity ProcessIdentity::of(qint64 pid, const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9a-f]{32})\\.(\\d{1,19})$"));
    ProcessIdentity id;
    id.pid = pid;
    const QRegularExpressionMatch m = shape.match(text.trimmed());
    bool ok = false;
    const qint64 start = m.hasMatch() ? m.captured(2).toLongLong(&ok) : -1;
    if (ok) {
        id.boot = m.captured(1);
        id.start = start;
    }
    return id;
}

QString bootId()
{
    static const QString id = [] {
        QString text = QString::fromLatin1(procFile("/proc/sys/kernel/random/boot_id")).trimmed().toLower();
        text.remove(QLatin1Char('-'));
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        return hex.match(text).hasMatch() ? text : QString();
    }();
    return id;
}

ProcessIdentity thisProcess()
{
    static const ProcessIdentity self = [] {
        ProcessIdentity id;
        id.pid = QCoreApplication::applicationPid();
        id.start = startTicks(id.pid);
        id.boot = id.start >= 0 ? bootId() : QString();
        if (id.boot.isEmpty())
            id.start = -1;
        return id;
    }();
    // A child made by fork() has its own number and start.
    if (self.pid == QCoreApplication::applicationPid())
        return self;
    return processNow(QCoreApplication::applicationPid());
}

ProcessIdentity processNow(qint64 pid)
{
    ProcessIdentity id;
    id.pid = pid;
    if (pid <= 0)
        return id;
    id.start = startTicks(pid);
    id.boot = id.start >= 0 ? bootId() : QString();
    if (id.boot.isEmpty())
        id.start = -1;
    return id;
}

ProcessIdentity identityOfRun(qint64 pid)
{
    if (pid == QCoreApplication::applicationPid())
        return thisProcess();
    ProcessIdentity id;
    id.pid = pid;
    return id;
}

bool processLives(const ProcessIdentity& process, const QDateTime& writtenAt)
{
    if (!numberInUse(process.pid) || hasEnded(process.pid))
        return false;
    if (process.known()) {
        const QString boot = bootId();
        if (!boot.isEmpty() && boot != process.boot)
            return false;
        const qint64 start = startTicks(process.pid);
        // Unreadable (the system hides other accounts' processes): the number is all there is.
        return start < 0 || start == process.start;
    }
    if (!writtenAt.isValid())
        return true;
    // The boot time is kept in whole seconds: a start within two seconds of the writing is taken
    // for the writer's own.
    const QDateTime started = startedAt(process.pid);
    return !started.isValid() || started <= writtenAt.addSecs(2);
}

} // namespace zared::os
