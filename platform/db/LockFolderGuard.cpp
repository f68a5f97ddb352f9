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

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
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

// A line of /proc/<pid>/maps: address perms offset device inode path.
std::optional<FileKey> mapKey(const QByteArray& line)
{
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 5)
        return std::nullopt;
    const auto device = deviceOf(f[3]);
    bool ok = false;
    const quint64 inode = f[4].toULongLong(&ok);
    if (!device || !ok)
        return std::nullopt;
    return FileKey{device->first, device->second, inode};
}

// The file as the kernel's lists name it. That is its file system's device, which stat gives
// otherwise on some (btrfs, overlay): it is read from this process's own map of a page of the
// file, which takes no lock. A file that cannot be mapped is named as stat gives it.
std::optional<FileKey> fileKey(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const FileKey statted{quint32(major(st.st_dev)), quint32(minor(st.st_dev)), quint64(st.st_ino)};
    void* page = st.st_size > 0 ? ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (page == MAP_FAILED)
        return statted;
    std::optional<FileKey> key;
    QFile maps(QStringLiteral("/proc/self/maps"));
    const QByteArray start = QByteArray::number(quintptr(page), 16) + '-';
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (line.startsWith(start)) {
                key = mapKey(line);
                break;
            }
    ::munmap(page, 1);
    return key ? key : statted;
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

// The file of that name a process maps (its engine's lock table): its path and key. A table
// removed from its folder since is mapped all the same (the kernel adds " (deleted)").
struct Mapped {
    QString path;
    FileKey key;
};

std::optional<Mapped> mappedIn(const QByteArray& maps, const QString& name)
{
    const QByteArray suffix = '/' + name.toLatin1();
    const QByteArray removed = QByteArrayLiteral(" (deleted)");
    for (QByteArray line : maps.split('\n')) {
        if (line.endsWith(removed))
            line.chop(removed.size());
        if (!line.endsWith(suffix))
            continue;
        const auto key = mapKey(line);
        const qsizetype at = line.indexOf(" /");
        if (key && at > 0)
            return Mapped{QFile::decodeName(line.mid(at + 1)), *key};
    }
    return std::nullopt;
}

// A process's map; nothing when it has ended or this account may not read it.
std::optional<QByteArray> mapsOf(const QString& process)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    return maps.readAll();
}

std::optional<Mapped> mappedFile(const QString& process, const QString& name)
{
    const auto maps = mapsOf(process);
    return maps ? mappedIn(*maps, name) : std::nullopt;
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
    return fileKey(QDir(lockFolder).filePath(name));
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

// How a process that holds the database file stands to this process's lock table of it (`own`,
// none while nobody under this lock folder has the file open).
enum class Standing {
    Shares,    // an engine under this lock folder, or no engine of the file at all
    Foreign,   // an engine under another lock folder
    Unsettled, // has the file open and maps no lock table of it: an engine attaching or detaching
};

// Whether the process has the file open (false also when it has ended); true when this account
// may not look.
bool hasOpen(qint64 pid, const struct stat& file)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    QDir fds(folder);
    if (!fds.isReadable())
        return QFileInfo::exists(folder);
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_dev == file.st_dev
            && st.st_ino == file.st_ino)
            return true;
    }
    return false;
}

Standing standingOf(qint64 pid, const QSet<FileKey>& itsLocks, const QString& name, const std::optional<FileKey>& own,
                    const struct stat& file)
{
    const auto maps = mapsOf(QString::number(pid));
    if (!maps) {
        // Ended: its lock stays in the kernel's list under its number while a program it started
        // (Tolvek from Vorlask's menu, the workbook's program) keeps the descriptors it inherited,
        // which it never uses. No engine holds the file by them.
        if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            return Standing::Shares;
        // Another account's process: the kernel's list tells whether it holds this lock table.
        return own && itsLocks.contains(*own) ? Standing::Shares : Standing::Foreign;
    }
    const auto mapped = mappedIn(*maps, name);
    if (!mapped)
        // Without the file open the lock is another process's, by descriptors it inherited from
        // this one, which has closed the database since.
        return hasOpen(pid, file) ? Standing::Unsettled : Standing::Shares;
    return own && mapped->key == *own ? Standing::Shares : Standing::Foreign;
}

struct Holders {
    QList<qint64> foreign;   // under another lock folder
    QList<qint64> unsettled; // attaching or detaching
};

Holders holdersOf(const FileKey& file, const struct stat& st, const QString& name, const QString& lockFolder, bool attached)
{
    const QHash<qint64, QSet<FileKey>> held = heldLocks();
    const qint64 self = ::getpid();
    QList<qint64> holders;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it.key() != self && it.value().contains(file))
            holders << it.key();
    Holders result;
    if (holders.isEmpty())
        return result;
    const std::optional<FileKey> own = ownLockTable(name, lockFolder, attached);
    for (qint64 pid : holders)
        switch (standingOf(pid, held.value(pid), name, own, st)) {
        case Standing::Foreign:
            result.foreign << pid;
            break;
        case Standing::Unsettled:
            result.unsettled << pid;
            break;
        case Standing::Shares:
            break;
        }
    return result;
}

} // namespace

QString engineLockFolder()
{
    const QString given = qEnvironmentVariable("FIREBIRD_LOCK");
    return QDir::cleanPath(QDir::current().absoluteFilePath(given.isEmpty() ? QStringLiteral("/tmp/firebird") : given));
}

namespace {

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

} // namespace

OtherLockFolderError::OtherLockFolderError(const QString& database, const ForeignHolder& holder,
                                           const QString& lockFolder)
    : OpenError(foreignHolderText(database, holder, lockFolder), 0, QString(), 0, database)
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
    const auto key = fileKey(database);
    if (!st || !key)
        return;
    const FileKey file = *key;
    const QString name = lockTableName(*st);
    const QString lockFolder = engineLockFolder();
    // A process between opening the file and mapping its lock table (or the other way round as
    // it lets go) holds the file alone for a moment: it is looked at again.
    using namespace std::chrono;
    const auto until = steady_clock::now() + seconds(1);
    Holders holders = holdersOf(file, *st, name, lockFolder, attached);
    while (!(holders.foreign.isEmpty() && holders.unsettled.isEmpty()) && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(50));
        holders = holdersOf(file, *st, name, lockFolder, attached);
    }
    const QList<qint64> foreign = holders.foreign + holders.unsettled;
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
