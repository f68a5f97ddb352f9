#include "LockFolderGuard.h"

#include "Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <algorithm>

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
    bool removed = false; // the table was removed from its folder since it was mapped
};

std::optional<Mapped> mappedIn(const QByteArray& maps, const QString& name)
{
    const QByteArray suffix = '/' + name.toLatin1();
    const QByteArray removed = QByteArrayLiteral(" (deleted)");
    for (QByteArray line : maps.split('\n')) {
        const bool gone = line.endsWith(removed);
        if (gone)
            line.chop(removed.size());
        if (!line.endsWith(suffix))
            continue;
        const auto key = mapKey(line);
        const qsizetype at = line.indexOf(" /");
        if (key && at > 0)
            return Mapped{QFile::decodeName(line.mid(at + 1)), *key, gone};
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

// The lock table one engine of the file works under, that every other holder is judged against:
// the key of the table where it is known (this process's own, or an engine whose map this
// account may read), and the files the engine holds locked in the kernel's list, which tell for
// an engine whose map is not to be read.
struct Reference {
    std::optional<FileKey> table;
    QSet<FileKey> locks;
};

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
    if (const auto mapped = mappedFile(QString::number(pid), lockTable)) {
        h.lockFolder = QFileInfo(mapped->path).absolutePath();
        h.lockTableRemoved = mapped->removed;
    }
    return h;
}

// How a process that holds the database file stands to the reference's lock table of it.
enum class Standing {
    Shares,    // an engine under the same lock table, or no engine of the file at all
    Foreign,   // an engine under another lock table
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

// Whether the locks of two engines of the file, neither of whose tables is known, meet in a file
// besides the database itself: their common lock table.
bool shareALockBesides(const QSet<FileKey>& a, const QSet<FileKey>& b, const FileKey& file)
{
    for (const FileKey& k : a)
        if (!(k == file) && b.contains(k))
            return true;
    return false;
}

Standing standingOf(qint64 pid, const QSet<FileKey>& itsLocks, const QString& name, const Reference& ref,
                    const FileKey& fileKey, const struct stat& file)
{
    const auto maps = mapsOf(QString::number(pid));
    if (!maps) {
        // Ended: its lock stays in the kernel's list under its number while a program it started
        // (Tolvek from Vorlask's menu, the workbook's program) keeps the descriptors it inherited,
        // which it never uses. No engine holds the file by them.
        if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            return Standing::Shares;
        // Another account's process: the kernel's list tells whether it holds the same table.
        if (ref.table)
            return itsLocks.contains(*ref.table) ? Standing::Shares : Standing::Foreign;
        return shareALockBesides(itsLocks, ref.locks, fileKey) ? Standing::Shares : Standing::Foreign;
    }
    const auto mapped = mappedIn(*maps, name);
    if (!mapped)
        // Without the file open the lock is another process's, by descriptors it inherited from
        // this one, which has closed the database since.
        return hasOpen(pid, file) ? Standing::Unsettled : Standing::Shares;
    if (ref.table)
        return mapped->key == *ref.table ? Standing::Shares : Standing::Foreign;
    return ref.locks.contains(mapped->key) ? Standing::Shares : Standing::Foreign;
}

struct Holders {
    QList<qint64> foreign;   // under another lock table than the reference's
    QList<qint64> unsettled; // attaching or detaching
};

// The processes of this machine other than this one that hold the file locked.
QList<qint64> holdersOfFile(const QHash<qint64, QSet<FileKey>>& held, const FileKey& file)
{
    const qint64 self = ::getpid();
    QList<qint64> holders;
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it.key() != self && it.value().contains(file))
            holders << it.key();
    std::sort(holders.begin(), holders.end());
    return holders;
}

Holders judge(const QList<qint64>& holders, const QHash<qint64, QSet<FileKey>>& held, const Reference& ref,
              const QString& name, const FileKey& file, const struct stat& st)
{
    Holders result;
    for (qint64 pid : holders)
        switch (standingOf(pid, held.value(pid), name, ref, file, st)) {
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

// ---- where the database file lies ----

// The file an alias of the engine's databases.conf names (the programs' configuration folder
// FIREBIRD, else the system's); empty when the name is no alias there. Only the plain form
// "alias = path" is read, outside the braces of a database's own settings; a relative path is
// the engine's, from the configuration folder.
QString aliasTarget(const QString& alias)
{
    QString root = qEnvironmentVariable("FIREBIRD");
    if (root.isEmpty())
        root = QStringLiteral("/etc/firebird/3.0");
    QFile conf(QDir(root).filePath(QStringLiteral("databases.conf")));
    if (!conf.open(QIODevice::ReadOnly))
        return QString();
    int depth = 0;
    // A configuration file is small: a bound keeps a file that is none from being read whole.
    for (const QByteArray& raw : conf.read(1 << 20).split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.startsWith(u'{')) {
            ++depth;
            continue;
        }
        if (line.startsWith(u'}')) {
            depth = std::max(0, depth - 1);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (depth > 0 || eq <= 0 || line.left(eq).trimmed() != alias)
            continue;
        const QString path = line.mid(eq + 1).trimmed();
        return path.isEmpty() ? QString() : QDir::cleanPath(QDir(root).absoluteFilePath(path));
    }
    return QString();
}

// Whether a server's host name is this machine.
bool isThisMachine(const QString& host)
{
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.startsWith(QLatin1String("127.")) || h == QLatin1String("::1")
        || h == QLatin1String("[::1]"))
        return true;
    const QString me = QSysInfo::machineHostName().toLower();
    return !me.isEmpty() && (h == me || h == me.section(u'.', 0, 0));
}

struct LocalFile {
    QString path;
    int serverPort = 0; // the port of the server of this machine it is reached through; 0: in-process
};

// The file of this machine a database names: a plain path or an alias of the programs'
// configuration opened in-process, or a path of this machine reached through a server on it
// ("localhost/3051:/path"). Nothing for another machine's server, or a name the server's own
// configuration would have to resolve.
std::optional<LocalFile> localFileOf(const QString& database)
{
    ConnectionParams params;
    params.database = database;
    if (params.isEmbedded()) {
        if (QFileInfo::exists(database))
            return LocalFile{database, 0};
        const QString aliased = aliasTarget(database);
        if (!aliased.isEmpty())
            return LocalFile{aliased, 0};
        return LocalFile{database, 0};
    }
    const qsizetype colon = database.indexOf(u':');
    const QString server = database.left(colon);
    const QString path = database.mid(colon + 1);
    const QString host = server.section(u'/', 0, 0);
    bool ok = true;
    const int port = server.contains(u'/') ? server.section(u'/', 1).toInt(&ok) : 3050;
    if (!ok || port <= 0 || !isThisMachine(host) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return LocalFile{path, port};
}

// The process of this machine listening on the TCP port: the server a connection to that port
// reaches. 0 when none is found, or its process is not this account's to look at.
qint64 listenerOf(int port)
{
    QSet<QByteArray> sockets;
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            // local address, remote address, state (0A: listening), ..., inode
            if (cols.size() > 9 && cols[3] == "0A" && cols[1].mid(cols[1].lastIndexOf(':') + 1) == hexPort)
                sockets << "socket:[" + cols[9] + ']';
        }
    }
    if (sockets.isEmpty())
        return 0;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        if (!fds.isReadable())
            continue;
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (n > 0 && sockets.contains(QByteArray(target, int(n))))
                return pid;
        }
    }
    return 0;
}

} // namespace

QString engineLockFolder()
{
    const QString given = qEnvironmentVariable("FIREBIRD_LOCK");
    return QDir::cleanPath(QDir::current().absoluteFilePath(given.isEmpty() ? QStringLiteral("/tmp/firebird") : given));
}

namespace {

QString processText(const ForeignHolder& holder)
{
    return QStringLiteral("процесс %1%2")
        .arg(holder.pid)
        .arg(holder.user.isEmpty() ? QString() : QStringLiteral(", пользователь ") + holder.user);
}

// What the programs of this version agree on, for the remedies below.
QString programsFolderText()
{
    return QStringLiteral("программы этой версии одного пользователя ведут блокировки в одной папке, "
                          "~/.local/share/zared/firebird/lock его домашней папки (переменная окружения HOME), "
                          "как бы их ни запустили");
}

QString foreignHolderText(const QString& database, const ForeignHolder& holder, const QString& lockFolder,
                          const QString& server)
{
    const QString process = processText(holder);
    // Who keeps the locks of this side: this program in-process, or the server it reached.
    const QString ours = server.isEmpty()
        ? (lockFolder.isEmpty() ? QStringLiteral("эта программа ведет блокировки в другой папке")
                                : QStringLiteral("эта программа ведет блокировки в папке %1").arg(lockFolder))
        : (lockFolder.isEmpty()
               ? QStringLiteral("сервер %1, через который программа открывает базу, ведет блокировки в другой папке").arg(server)
               : QStringLiteral("сервер %1, через который программа открывает базу, ведет блокировки в папке %2")
                     .arg(server, lockFolder));
    const QString head = QStringLiteral("Не удалось открыть базу данных %1: ").arg(database);
    if (holder.lockTableRemoved)
        return head
            + QStringLiteral("ее держит открытой программа %1 (%2), чью таблицу блокировок этой базы удалили из папки %3, "
                             "пока программа работала. Программа, открывшая базу после этого, не видит ее блокировок "
                             "и портит базу, поэтому база не открыта. Закройте программу %1 (%2) и откройте базу снова; "
                             "не удаляйте файлы из папки блокировок, пока программы работают.")
                  .arg(holder.program, process, holder.lockFolder);
    const QString theirs = holder.lockFolder.isEmpty()
        ? QStringLiteral("с другой папкой блокировок Firebird")
        : QStringLiteral("с папкой блокировок Firebird %1").arg(holder.lockFolder);
    const QString why = QStringLiteral("Программы с разными папками блокировок не видят блокировок друг друга и портят "
                                       "базу, поэтому база не открыта.");
    if (!holder.user.isEmpty())
        // Another account's programs keep their locks in its own home: no folder of this account's
        // is theirs. Only a server lets the accounts share the file.
        return head
            + QStringLiteral("ее держит открытой программа %1 (%2) %3, а %4. %5 Программы разных пользователей ведут "
                             "блокировки каждая в папке своего пользователя, поэтому открыть одну базу одновременно "
                             "они могут только через сервер Firebird: пусть все они открывают ее как "
                             "«сервер[/порт]:путь» (README, «Several workstations»), а пользователь %6 закроет "
                             "программу %1, открывшую файл базы напрямую. Или дождитесь, пока он ее закроет.")
                  .arg(holder.program, process, theirs, ours, why, holder.user);
    return head
        + QStringLiteral("ее держит открытой программа %1 (%2) %3, а %4. %5 Закройте программу %1 (%2) и откройте базу "
                         "снова: %6 (если программе заданы свои переменные окружения HOME, FIREBIRD или FIREBIRD_LOCK, "
                         "запустите ее с той же HOME и без FIREBIRD и FIREBIRD_LOCK, или с теми же, что у этой).")
              .arg(holder.program, process, theirs, ours, why, programsFolderText());
}

} // namespace

OtherLockFolderError::OtherLockFolderError(const QString& database, const ForeignHolder& holder,
                                           const QString& lockFolder, const QString& server)
    : OpenError(foreignHolderText(database, holder, lockFolder, server), 0, QString(), 0, database)
    , holder_(holder)
{
}

void refuseFileHeldUnderAnotherLockFolder(const QString& database, bool attached)
{
    const std::optional<LocalFile> local = localFileOf(database);
    // A server's file is looked at once the server holds it for this connection: its lock table
    // is the one every other holder must share.
    if (!local || (local->serverPort != 0 && !attached))
        return;
    const auto st = statOf(local->path);
    const auto key = fileKey(local->path);
    if (!st || !key)
        return;
    const FileKey file = *key;
    const QString name = lockTableName(*st);
    const QString lockFolder = engineLockFolder();
    const QString server = local->serverPort != 0 ? database.section(u':', 0, 0) : QString();

    // The engine this connection works through, the others being judged against its lock table:
    // this process in-process; the server, or when it cannot be told, the first holder.
    const auto reference = [&](const QHash<qint64, QSet<FileKey>>& held, QList<qint64>& holders, qint64* engine) {
        Reference ref;
        *engine = 0;
        if (local->serverPort == 0) {
            ref.table = ownLockTable(name, lockFolder, attached);
            return ref;
        }
        // The process that listens on the server's port; where this account may not look at it,
        // the holder that runs the engine's server program.
        qint64 pid = listenerOf(local->serverPort);
        if (!holders.contains(pid)) {
            pid = holders.value(0);
            for (qint64 h : holders)
                if (processName(h) == QLatin1String("firebird"))
                    pid = h;
        }
        *engine = pid;
        holders.removeAll(pid);
        if (const auto mapped = mappedFile(QString::number(pid), name))
            ref.table = mapped->key;
        ref.locks = held.value(pid);
        return ref;
    };
    const auto look = [&](qint64* engine) {
        const QHash<qint64, QSet<FileKey>> held = heldLocks();
        QList<qint64> holders = holdersOfFile(held, file);
        *engine = 0;
        // Through a server, the server itself holds the file: only a second holder needs a look.
        if (holders.size() < (local->serverPort != 0 ? 2 : 1))
            return Holders{};
        const Reference ref = reference(held, holders, engine);
        return judge(holders, held, ref, name, file, *st);
    };
    // A process between opening the file and mapping its lock table (or the other way round as
    // it lets go) holds the file alone for a moment: it is looked at again. Before attaching, an
    // engine under another lock folder is given the same moment to let go; once attached, it is
    // refused at once, so that two engines attached at one instant part at once.
    using namespace std::chrono;
    const auto until = steady_clock::now() + seconds(1);
    qint64 engine = 0;
    Holders holders = look(&engine);
    while (((!attached && !holders.foreign.isEmpty()) || (holders.foreign.isEmpty() && !holders.unsettled.isEmpty()))
           && steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(20));
        holders = look(&engine);
    }
    const QList<qint64> foreign = holders.foreign + holders.unsettled;
    if (foreign.isEmpty())
        return;
    const ForeignHolder h = describeHolder(foreign.first(), name);
    // The lock folder of this side as its engine maps its table: this process's once attached,
    // the server's where this account may look.
    QString own = server.isEmpty() ? lockFolder : QString();
    if (const auto mapped = mappedFile(server.isEmpty() ? QStringLiteral("self") : QString::number(engine), name);
        mapped && (attached || !server.isEmpty()))
        own = QFileInfo(mapped->path).absolutePath();
    throw OtherLockFolderError(database, h, own, server);
}

} // namespace zared::db
