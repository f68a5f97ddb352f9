#include "LockFolderGuard.h"

#include "Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <chrono>
#include <optional>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zared::db {

namespace {

// A file as the kernel names it in its list of locks: device numbers and inode.
struct FileKey {
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
    bool operator==(const FileKey&) const = default;
};

size_t qHash(const FileKey& k, size_t seed = 0)
{
    return ::qHash(k.inode, seed) ^ ::qHash((quint64(k.major) << 32) | k.minor, seed);
}

std::optional<struct stat> statOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

FileKey keyOf(const struct stat& st)
{
    return FileKey{quint32(major(st.st_dev)), quint32(minor(st.st_dev)), quint64(st.st_ino)};
}

// "maj:min" in hexadecimal, as /proc/locks and /proc/<pid>/maps write a device.
std::optional<std::pair<quint32, quint32>> deviceOf(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    const quint32 maj = parts[0].toUInt(&okMajor, 16);
    const quint32 min = parts[1].toUInt(&okMinor, 16);
    if (!okMajor || !okMinor)
        return std::nullopt;
    return std::make_pair(maj, min);
}

// The engine's name of a database file's lock table: "fb_lock_" and the bytes of the file's
// device and inode numbers, as stat gives them on this machine, in hexadecimal.
QString lockTableName(const struct stat& st)
{
    QByteArray bytes;
    bytes.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
    bytes.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
    return QStringLiteral("fb_lock_") + QString::fromLatin1(bytes.toHex());
}

// The files each process holds a lock on, from the kernel's list. A request still waiting for
// its lock ("->") holds nothing; a lock of an open file description names no process.
QHash<qint64, QSet<FileKey>> heldLocks()
{
    QHash<qint64, QSet<FileKey>> held;
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return held;
    const QList<QByteArray> lines = list.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] == "->")
            continue;
        bool ok = false;
        const qint64 pid = f[4].toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const qsizetype last = f[5].lastIndexOf(':');
        const auto device = deviceOf(f[5].left(last));
        const quint64 inode = f[5].mid(last + 1).toULongLong(&ok);
        if (last < 0 || !device || !ok)
            continue;
        held[pid].insert(FileKey{device->first, device->second, inode});
    }
    return held;
}

// The file of that name a process maps (its engine's lock table): its path and key.
struct Mapped {
    QString path;
    FileKey key;
};

std::optional<Mapped> mappedFile(const QString& process, const QString& name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray suffix = '/' + name.toLatin1();
    for (const QByteArray& line : maps.readAll().split('\n')) {
        QByteArray text = line;
        if (text.endsWith(" (deleted)"))
            continue;
        if (!text.endsWith(suffix))
            continue;
        // address perms offset device inode path
        const QList<QByteArray> f = text.simplified().split(' ');
        if (f.size() < 6)
            continue;
        const auto device = deviceOf(f[3]);
        bool ok = false;
        const quint64 inode = f[4].toULongLong(&ok);
        if (!device || !ok)
            continue;
        const qsizetype at = text.indexOf(" /");
        return Mapped{QFile::decodeName(text.mid(at + 1)), FileKey{device->first, device->second, inode}};
    }
    return std::nullopt;
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

QString processUser(qint64 pid)
{
    const auto st = statOf(QStringLiteral("/proc/%1").arg(pid));
    if (!st || st->st_uid == ::getuid())
        return QString();
    const passwd* pw = ::getpwuid(st->st_uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st->st_uid);
}

// The key of this process's lock table of the file: the one its engine maps once attached, else
// the one its lock folder holds (none while nobody there has the file open).
std::optional<FileKey> ownLockTable(const QString& name, const QString& lockFolder, bool attached)
{
    if (attached)
        if (const auto mapped = mappedFile(QStringLiteral("self"), name))
            return mapped->key;
    if (const auto st = statOf(QDir(lockFolder).filePath(name)))
        return keyOf(*st);
    return std::nullopt;
}

ForeignHolder describeHolder(qint64 pid, const QString& lockTable)
{
    ForeignHolder h;
    h.pid = pid;
    h.program = processName(pid);
    h.user = processUser(pid);
    if (const auto mapped = mappedFile(QString::number(pid), lockTable))
        h.lockFolder = QFileInfo(mapped->path).absolutePath();
    return h;
}

QList<qint64> foreignHolders(const FileKey& file, const QString& name, const QString& lockFolder, bool attached)
{
    const QHash<qint64, QSet<FileKey>> held = heldLocks();
    const qint64 self = ::getpid();
    QList<qint64> holders;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it.key() != self && it.value().contains(file))
            holders << it.key();
    if (holders.isEmpty())
        return holders;
    const std::optional<FileKey> own = ownLockTable(name, lockFolder, attached);
    QList<qint64> foreign;
    for (qint64 pid : holders)
        if (!own || !held.value(pid).contains(*own))
            foreign << pid;
    return foreign;
}

} // namespace

QString engineLockFolder()
{
    const QString given = qEnvironmentVariable("FIREBIRD_LOCK");
    return QDir::cleanPath(QDir::current().absoluteFilePath(given.isEmpty() ? QStringLiteral("/tmp/firebird") : given));
}

QString foreignHolderText(const QString& database, const ForeignHolder& holder, const QString& lockFolder)
{
    const QString process = QStringLiteral("процесс %1%2")
                                .arg(holder.pid)
                                .arg(holder.user.isEmpty() ? QString() : QStringLiteral(", пользователь ") + holder.user);
    const QString theirs = holder.lockFolder.isEmpty()
        ? QStringLiteral("с другой папкой блокировок Firebird")
        : QStringLiteral("с папкой блокировок Firebird %1").arg(holder.lockFolder);
    return QStringLiteral("Не удалось открыть базу данных %1: ее держит открытой программа %2 (%3) %4, а эта программа "
                          "ведет блокировки в папке %5. Программы с разными папками блокировок не видят блокировок "
                          "друг друга и портят базу, поэтому база не открыта. Закройте программу %2 (%3) и откройте "
                          "базу снова: программы этой версии ведут блокировки в одной папке, как бы их ни запустили "
                          "(если программе заданы свои переменные окружения FIREBIRD или FIREBIRD_LOCK, запустите ее "
                          "без них или с теми же, что у этой).")
        .arg(database, holder.program, process, theirs, lockFolder);
}

OtherLockFolderError::OtherLockFolderError(const QString& database, const ForeignHolder& holder,
                                           const QString& lockFolder)
    : OpenError(foreignHolderText(database, holder, lockFolder), 0, database, 0, database)
    , holder_(holder)
{
}

void refuseFileHeldUnderAnotherLockFolder(const QString& database, bool attached)
{
    ConnectionParams params;
    params.database = database;
    if (!params.isEmbedded())
        return;
    const auto st = statOf(database);
    if (!st)
        return;
    const FileKey file = keyOf(*st);
    const QString name = lockTableName(*st);
    const QString lockFolder = engineLockFolder();
    // A process between opening the file and mapping its lock table (or the other way round as
    // it lets go) holds the file alone for a moment: it is looked at again.
    using namespace std::chrono;
    const auto until = steady_clock::now() + seconds(1);
    QList<qint64> foreign = foreignHolders(file, name, lockFolder, attached);
    while (!foreign.isEmpty() && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(50));
        foreign = foreignHolders(file, name, lockFolder, attached);
    }
    if (foreign.isEmpty())
        return;
    const ForeignHolder h = describeHolder(foreign.first(), name);
    // This process's own folder as its engine maps it once attached.
    QString own = lockFolder;
    if (attached)
        if (const auto mapped = mappedFile(QStringLiteral("self"), name))
            own = QFileInfo(mapped->path).absolutePath();
    throw OtherLockFolderError(database, h, own);
}

} // namespace zared::db
