#include "FolderHandle.h"

#include "KillPoint.h"
#include "MadeFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <array>
#include <memory>
#include <mutex>
#include <vector>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace zared::os {

namespace {

constexpr ushort kKeptByteBase = 0xDC00;

bool isKeptByte(QChar c) { return c.unicode() >= kKeptByteBase + 0x80 && c.unicode() <= kKeptByteBase + 0xFF; }

// The length of the UTF-8 sequence starting at p[0] (1-4); 0 when it is none.
int utf8Sequence(const unsigned char* p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and what lies past Unicode are no UTF-8.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool isUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = utf8Sequence(p + i, bytes.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString escapedControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

FolderEntry entryAt(int dirFd, const QByteArray& name)
{
    FolderEntry e;
    e.name = nameFromBytes(name);
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return e;
    e.kind = kindOf(st.st_mode);
    e.size = st.st_size;
    e.device = st.st_dev;
    e.inode = st.st_ino;
    return e;
}

// The folder `name` of `dirFd`, itself and no link: its descriptor, or -1 with errno set.
int openFolderAt(int dirFd, const QByteArray& name)
{
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Relative names: each one name a folder may hold.
std::optional<QList<QByteArray>> splitRelative(const QString& relative)
{
    QList<QByteArray> names;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (!nameFault(part).isEmpty())
            return std::nullopt;
        names << nameBytes(part);
    }
    return names;
}

QString folderRefusal(const QString& path, EntryKind kind, int error)
{
    const QString shown = shownPath(path);
    switch (kind) {
    case EntryKind::None: return QStringLiteral("Папка %1 не найдена.").arg(shown);
    case EntryKind::Link:
        return QStringLiteral("Папка %1 является ссылкой на другую папку: по ссылкам в этой папке программа не читает и не "
                              "записывает. Удалите ссылку или замените ее папкой.")
            .arg(shown);
    case EntryKind::File:
    case EntryKind::Other: return QStringLiteral("%1 не является папкой.").arg(shown);
    case EntryKind::Folder: break;
    }
    return QStringLiteral("Не удалось открыть папку %1: %2.").arg(shown, systemReason(error));
}

bool writeAllAt(int fd, const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString systemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("нет прав доступа");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("нет места на диске");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case ENOENT: return QStringLiteral("не найден");
    case ENOTDIR: return QStringLiteral("на пути стоит не папка");
    case EISDIR: return QStringLiteral("на этом месте стоит папка");
    case EEXIST: return QStringLiteral("файл с таким именем уже есть");
    case ENOTEMPTY: return QStringLiteral("папка не пуста");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя");
    case ELOOP: return QStringLiteral("на этом месте стоит ссылка");
    case EIO: return QStringLiteral("ошибка чтения или записи на диск");
    case EXDEV: return QStringLiteral("папки на разных дисках");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят другой программой");
    case EMLINK: return QStringLiteral("слишком много ссылок на файл");
    case ESTALE: return QStringLiteral("сетевой диск отключен или папка на нем удалена");
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return QStringLiteral("файловая система не поддерживает эту операцию");
    default: return QStringLiteral("системная ошибка %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString nameFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int n = utf8Sequence(p + i, bytes.size() - i);
        if (n == 0) {
            out += QChar(ushort(kKeptByteBase + p[i]));
            ++i;
            continue;
        }
        // Each character decoded as itself, every plane and a byte-order mark included (the
        // library's decoder drops a leading one).
        char32_t cp = n == 1 ? p[i] : p[i] & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(ushort(cp));
        }
        i += n;
    }
    return out;
}

bool keptByteAt(const QString& name, qsizetype i)
{
    // A low surrogate after a high one is the second half of a character outside the basic plane.
    return i >= 0 && i < name.size() && isKeptByte(name.at(i)) && !(i > 0 && name.at(i - 1).isHighSurrogate());
}

QByteArray nameBytes(const QString& name)
{
    QByteArray out;
    out.reserve(name.size() * 2);
    const auto put = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            put(QChar::surrogateToUcs4(c, name.at(i + 1)));
            ++i;
        } else if (isKeptByte(c)) {
            out += char(c.unicode() - kKeptByteBase);
        } else if (c.isSurrogate()) {
            out += QString(c).toUtf8(); // half of a character alone: as the library writes it
        } else {
            put(c.unicode());
        }
    }
    return out;
}

bool isOemText(const QByteArray& bytes)
{
    int a = 0, b = 0, c = 0;
    std::array<int, 48> freq{};
    for (const char ch : bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if ((u >= 0x80 && u <= 0xAF) || (u >= 0xE0 && u <= 0xEF))
            ++a;
        if (u >= 0xC0)
            ++c;
        if (u >= 0xB0 && u <= 0xDF) {
            ++b;
            ++freq[u - 0xB0];
        }
    }
    if (a > c)
        return true;
    if (b < c)
        return false;
    return std::any_of(freq.begin(), freq.end(), [b](int n) { return n > b / 2; });
}

QString shownName(const QString& name)
{
    const QByteArray bytes = nameBytes(name);
    if (isUtf8(bytes))
        return escapedControls(nameFromBytes(bytes));
    QStringDecoder decoder(isOemText(bytes) ? "IBM866" : "windows-1251");
    return escapedControls(decoder.decode(bytes));
}

QString shownPath(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& p : parts)
        p = shownName(p);
    return QDir::toNativeSeparators(parts.join(QLatin1Char('/')));
}

QString nameFault(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("имя пустое");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("имя \"%1\" не называет файл").arg(name);
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("имя \"%1\" содержит разделитель папок").arg(shownName(name));
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("имя \"%1\" содержит управляющий символ (перевод строки, табуляцию и т. п.)")
                .arg(shownName(name));
    if (nameBytes(name).size() > NAME_MAX)
        return QStringLiteral("имя \"%1\" длиннее %2 байт").arg(shownName(name)).arg(NAME_MAX);
    return QString();
}

QString workingName(const QString& name)
{
    static const QString suffix = QStringLiteral(".part");
    const QByteArray bytes = nameBytes(name);
    if (bytes.size() + suffix.size() <= NAME_MAX)
        return name + suffix;
    // "~" and eight hex digits of the whole name's digest keep two long names that share their
    // beginning apart.
    const QString mark = QLatin1Char('~')
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(8));
    const qsizetype room = NAME_MAX - mark.size() - suffix.size();
    qsizetype cut = 0, used = 0;
    while (cut < name.size()) {
        // A character outside the basic plane is two halves, cut together or not at all.
        const qsizetype width = name.at(cut).isHighSurrogate() && cut + 1 < name.size() && name.at(cut + 1).isLowSurrogate() ? 2 : 1;
        const qsizetype more = nameBytes(name.mid(cut, width)).size();
        if (used + more > room)
            break;
        used += more;
        cut += width;
    }
    return name.left(cut) + mark + suffix;
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    const QString f = QDir::cleanPath(QDir(folder).absolutePath());
    return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

bool isBelow(const QString& path, const QString& folder)
{
    return isAtOrBelow(path, folder)
        && QDir::cleanPath(QDir(path).absolutePath()) != QDir::cleanPath(QDir(folder).absolutePath());
}

bool isRealFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(nameBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString notAFileReason(const QString& path, EntryKind kind)
{
    const QString shown = shownPath(path);
    switch (kind) {
    case EntryKind::Link:
        return QStringLiteral("Файл %1 является ссылкой на другой файл или папку: по ссылкам в этой папке программа не читает "
                              "и не записывает.")
            .arg(shown);
    case EntryKind::Folder: return QStringLiteral("%1 является папкой, а не файлом.").arg(shown);
    case EntryKind::Other:
        return QStringLiteral("%1 не является обычным файлом (именованный канал, устройство или сокет): он не открывается.")
            .arg(shown);
    case EntryKind::None:
    case EntryKind::File: break;
    }
    return QString();
}

FolderError::FolderError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
    , error_(std::move(other.error_))
    , device_(other.device_)
    , inode_(other.inode_)
{
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

FolderHandle::FolderHandle(const FolderHandle& other)
    : fd_(other.fd_ >= 0 ? ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0) : -1)
    , path_(other.path_)
    , error_(other.error_)
    , device_(other.device_)
    , inode_(other.inode_)
{
}

FolderHandle& FolderHandle::operator=(const FolderHandle& other)
{
    if (this != &other)
        *this = FolderHandle(other);
    return *this;
}

FolderHandle FolderHandle::open(const QString& path)
{
    FolderHandle h;
    h.path_ = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
    if (h.path_.isEmpty()) {
        h.error_ = QStringLiteral("Папка не задана.");
        return h;
    }
    int fd;
    do {
        fd = ::open(nameBytes(h.path_).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        h.error_ = folderRefusal(h.path_, error == ENOENT ? EntryKind::None : error == ENOTDIR ? EntryKind::File : EntryKind::Folder,
                                 error);
        return h;
    }
    h.fd_ = fd;
    h.device_ = st.st_dev;
    h.inode_ = st.st_ino;
    return h;
}

FolderHandle FolderHandle::openBelow(const QString& base, const QString& relative)
{
    const FolderHandle b = open(base);
    return b.isOpen() ? b.folder(relative) : b;
}

bool FolderHandle::isSameFolder(const FolderHandle& other) const
{
    return isOpen() && other.isOpen() && device_ == other.device_ && inode_ == other.inode_;
}

QString FolderHandle::filePath(const QString& relative) const
{
    if (relative.isEmpty())
        return path_;
    return path_ == QLatin1String("/") ? path_ + relative : path_ + QLatin1Char('/') + relative;
}

int FolderHandle::parentOf(const QString& relative, QByteArray& last, bool& owned, FolderEntry* blockedBy) const
{
    owned = false;
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    const std::optional<QList<QByteArray>> names = splitRelative(relative);
    if (!names) {
        errno = EINVAL;
        return -1;
    }
    int at = fd_;
    QString walked;
    for (qsizetype i = 0; i + 1 < names->size(); ++i) {
        const QByteArray& n = names->at(i);
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + nameFromBytes(n);
        const int next = openFolderAt(at, n);
        if (next < 0) {
            const int error = errno;
            if (blockedBy) {
                *blockedBy = entryAt(at, n);
                blockedBy->name = filePath(walked);
            }
            if (owned)
                ::close(at);
            owned = false;
            errno = error == ELOOP ? ENOTDIR : error;
            return -1;
        }
        if (owned)
            ::close(at);
        at = next;
        owned = true;
    }
    last = names->last();
    return at;
}

FolderEntry FolderHandle::entry(const QString& relative, FolderEntry* blockedBy) const
{
    QByteArray last;
    bool owned = false;
    const int at = parentOf(relative, last, owned, blockedBy);
    if (at < 0) {
        FolderEntry none;
        none.name = relative.section(QLatin1Char('/'), -1);
        return none;
    }
    FolderEntry e = entryAt(at, last);
    if (owned)
        ::close(at);
    return e;
}

QList<FolderEntry> FolderHandle::entries() const
{
    QList<FolderEntry> list;
    if (fd_ < 0)
        return list;
    // A descriptor of its own: the listing starts at the folder's beginning whatever was read of
    // this one before.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return list;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return list;
    }
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        list << entryAt(::dirfd(dir), name);
    }
    ::closedir(dir);
    return list;
}

namespace {

// The names of a folder by their letter case folded, so that a look-up in any letter case costs
// no listing of the whole folder: built from one listing and kept while the folder is as it was
// then. A folder changes its own modification and change times with every name made, removed or
// renamed in it, by this process or any other; an index is used again only while both stand as
// they were when it was built, and only when the listing began surely after the folder's last
// change (later than its time stamp by the file system's coarsest tick: a change made in the same
// tick as the listing, after it, leaves the time stamp where it was). Every name the index gives
// is looked at again before it is answered, so a file removed since is never found. The few
// folders looked up last are kept.
struct NameIndex {
    quint64 device = 0, inode = 0;
    struct timespec mtime {}, ctime {};
    quint64 used = 0;
    QByteArray names;                               // every name, each ended by a zero byte
    std::vector<std::pair<size_t, quint32>> byHash; // folded name's hash, offset of the name; sorted
};

constexpr size_t kIndexes = 4;
std::mutex indexLock;
std::vector<std::unique_ptr<NameIndex>> indexes; // under indexLock
quint64 indexUse = 0;                            // under indexLock

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

size_t foldedHash(const QString& name) { return qHash(name.toCaseFolded()); }

// How much later than a folder's time stamp a listing must begin to be sure it saw every change:
// none where the stamps come from this machine's own clock at its tick, else the coarsest stamp
// kept (FAT's two seconds) and a clock of the server a little off this one's.
struct timespec listingMargin(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:     // ext2, ext3, ext4
        case 0x58465342: // xfs
        case 0x9123683E: // btrfs
        case 0x01021994: // tmpfs
        case 0x794C7630: // overlayfs
        case 0xF2F52010: // f2fs
        case 0x858458F6: // ramfs
            return {0, 0};
        default: break;
        }
    }
    return {3, 0};
}

bool before(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The folder's times as the file system says them now: a descriptor of its own is opened, which
// makes a network file system ask its server rather than answer from what it kept.
bool folderTimes(int fd, struct stat& st)
{
    const int now = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (now < 0)
        return false;
    const bool ok = ::fstat(now, &st) == 0;
    ::close(now);
    return ok;
}

std::atomic<int> indexesKept{0};

} // namespace

namespace {

// The folder `dirFd` was changed by this process: its index, if any, goes.
void forgetNames(int dirFd)
{
    if (indexesKept.load(std::memory_order_relaxed) == 0)
        return;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0)
        return;
    std::lock_guard<std::mutex> g(indexLock);
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                 [&](const std::unique_ptr<NameIndex>& i) {
                                     return i->device == quint64(st.st_dev) && i->inode == quint64(st.st_ino);
                                 }),
                  indexes.end());
    indexesKept.store(int(indexes.size()), std::memory_order_relaxed);
}

} // namespace

FolderEntry FolderHandle::find(const QString& name) const
{
    FolderEntry none;
    none.name = name;
    if (fd_ < 0 || !nameFault(name).isEmpty())
        return none;
    const FolderEntry exact = entry(name);
    if (exact.isFile())
        return exact;
    FolderEntry other = exact;
    const QString folded = name.toCaseFolded();
    const size_t hash = qHash(folded);
    // Each name of the index whose folded hash matches, looked at now.
    const auto answer = [&](const NameIndex& index) {
        auto it = std::lower_bound(index.byHash.begin(), index.byHash.end(), std::pair<size_t, quint32>{hash, 0});
        for (; it != index.byHash.end() && it->first == hash; ++it) {
            const QByteArray bytes(index.names.constData() + it->second);
            const FolderEntry e = entryAt(fd_, bytes);
            if (!e.exists() || e.name.toCaseFolded() != folded)
                continue;
            if (e.isFile())
                return e;
            if (!other.exists())
                other = e;
        }
        return other.exists() ? other : none;
    };
    struct stat now {};
    if (!folderTimes(fd_, now))
        return other.exists() ? other : none;
    {
        std::lock_guard<std::mutex> g(indexLock);
        for (const std::unique_ptr<NameIndex>& i : indexes) {
            if (i->device != quint64(now.st_dev) || i->inode != quint64(now.st_ino))
                continue;
            if (sameTime(i->mtime, now.st_mtim) && sameTime(i->ctime, now.st_ctim)) {
                i->used = ++indexUse;
                return answer(*i);
            }
            break;
        }
    }
    // A new listing, begun now by the clock the folder's time stamps follow.
    struct timespec began {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
    auto index = std::make_unique<NameIndex>();
    index->device = quint64(now.st_dev);
    index->inode = quint64(now.st_ino);
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return other.exists() ? other : none;
    }
    struct stat listed {};
    ::fstat(::dirfd(dir), &listed);
    while (const dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        const QByteArray bytes(n);
        index->byHash.emplace_back(foldedHash(nameFromBytes(bytes)), quint32(index->names.size()));
        index->names.append(bytes.constData(), bytes.size() + 1);
    }
    struct stat after {};
    const bool unchanged = ::fstat(::dirfd(dir), &after) == 0 && sameTime(after.st_mtim, listed.st_mtim)
        && sameTime(after.st_ctim, listed.st_ctim);
    ::closedir(dir);
    std::sort(index->byHash.begin(), index->byHash.end());
    index->mtime = listed.st_mtim;
    index->ctime = listed.st_ctim;
    const FolderEntry found = answer(*index);
    // Kept only when no change can have slipped past its time stamps.
    struct timespec margin = listingMargin(fd_);
    struct timespec sure = {began.tv_sec - margin.tv_sec, began.tv_nsec};
    const struct timespec& last = before(listed.st_mtim, listed.st_ctim) ? listed.st_ctim : listed.st_mtim;
    if (unchanged && before(last, sure)) {
        std::lock_guard<std::mutex> g(indexLock);
        indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                                     [&](const std::unique_ptr<NameIndex>& i) {
                                         return i->device == index->device && i->inode == index->inode;
                                     }),
                      indexes.end());
        if (indexes.size() >= kIndexes)
            indexes.erase(std::min_element(indexes.begin(), indexes.end(),
                                           [](const auto& a, const auto& b) { return a->used < b->used; }));
        index->used = ++indexUse;
        indexes.push_back(std::move(index));
        indexesKept.store(int(indexes.size()), std::memory_order_relaxed);
    }
    return found;
}

QString FolderHandle::filePathOf(const QString& name) const
{
    const FolderEntry e = find(name);
    return e.isFile() ? filePath(e.name) : QString();
}

FolderHandle FolderHandle::folder(const QString& relative) const
{
    FolderHandle h;
    h.path_ = filePath(relative);
    if (fd_ < 0) {
        h.error_ = error_;
        return h;
    }
    const std::optional<QList<QByteArray>> names = splitRelative(relative);
    if (!names) {
        h.error_ = QStringLiteral("Папка %1 не используется: %2.")
                       .arg(shownPath(h.path_), nameFault(relative.section(QLatin1Char('/'), -1)));
        return h;
    }
    int at = fd_;
    QString walked;
    for (const QByteArray& n : *names) {
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + nameFromBytes(n);
        const int next = openFolderAt(at, n);
        if (next < 0) {
            const int error = errno;
            h.error_ = folderRefusal(filePath(walked), entryAt(at, n).kind, error);
            if (at != fd_)
                ::close(at);
            return h;
        }
        if (at != fd_)
            ::close(at);
        at = next;
    }
    struct stat st {};
    ::fstat(at, &st);
    h.fd_ = at;
    h.device_ = st.st_dev;
    h.inode_ = st.st_ino;
    return h;
}

FolderHandle FolderHandle::makeFolder(const QString& relative) const
{
    FolderHandle h;
    h.path_ = filePath(relative);
    if (fd_ < 0) {
        h.error_ = error_;
        return h;
    }
    const std::optional<QList<QByteArray>> names = splitRelative(relative);
    if (!names) {
        h.error_ = QStringLiteral("Папка %1 не создается: %2.")
                       .arg(shownPath(h.path_), nameFault(relative.section(QLatin1Char('/'), -1)));
        return h;
    }
    int at = fd_;
    QString walked;
    for (const QByteArray& n : *names) {
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + nameFromBytes(n);
        int next = openFolderAt(at, n);
        if (next < 0 && errno == ENOENT) {
            noteMaking(filePath(walked));
            if (::mkdirat(at, n.constData(), 0777) == 0 || errno == EEXIST)
                next = openFolderAt(at, n);
            forgetNames(at);
        }
        if (next < 0) {
            const int error = errno;
            const FolderEntry there = entryAt(at, n);
            h.error_ = there.exists() ? folderRefusal(filePath(walked), there.kind, error)
                                      : QStringLiteral("Не удалось создать папку %1: %2.").arg(shownPath(filePath(walked)),
                                                                                              systemReason(error));
            if (at != fd_)
                ::close(at);
            return h;
        }
        if (at != fd_)
            ::close(at);
        at = next;
    }
    struct stat st {};
    ::fstat(at, &st);
    h.fd_ = at;
    h.device_ = st.st_dev;
    h.inode_ = st.st_ino;
    return h;
}

int FolderHandle::openFile(const QString& relative, int flags) const
{
    QByteArray last;
    bool owned = false;
    const int at = parentOf(relative, last, owned);
    if (at < 0)
        return -1;
    const auto done = [&](int fd, int error) {
        if (owned)
            ::close(at);
        errno = error;
        return fd;
    };
    // Looked at first: a named pipe or a device is never opened at all, not even without waiting.
    const FolderEntry seen = entryAt(at, last);
    if (!seen.exists())
        return done(-1, ENOENT);
    if (seen.kind == EntryKind::Link)
        return done(-1, ELOOP);
    if (!seen.isFile())
        return done(-1, EINVAL);
    int fd;
    do {
        fd = ::openat(at, last.constData(), (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return done(-1, errno);
    struct stat st {};
    // What was opened is what was looked at: a regular file, not one put in its place meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.device || st.st_ino != seen.inode) {
        ::close(fd);
        return done(-1, EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return done(fd, 0);
}

std::optional<QByteArray> FolderHandle::readFile(const QString& relative, qint64 limit, QString* error) const
{
    const int fd = openFile(relative, O_RDONLY);
    if (fd < 0) {
        const int why = errno;
        if (error) {
            const FolderEntry e = entry(relative);
            *error = e.exists() && !e.isFile() ? notAFileReason(filePath(relative), e.kind)
                                               : QStringLiteral("Не удалось открыть файл %1: %2.")
                                                     .arg(shownPath(filePath(relative)), systemReason(why));
        }
        return std::nullopt;
    }
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_size > limit) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("Файл %1 длиннее %2 байт: он не читается.").arg(shownPath(filePath(relative))).arg(limit);
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < st.st_size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(st.st_size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int why = errno;
            ::close(fd);
            if (error)
                *error = QStringLiteral("Не удалось прочитать файл %1: %2.").arg(shownPath(filePath(relative)), systemReason(why));
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    // A file cut short meanwhile is read as far as it goes.
    bytes.truncate(qsizetype(done));
    return bytes;
}

int FolderHandle::createFile(const QString& name, mode_t mode) const
{
    if (fd_ < 0 || !nameFault(name).isEmpty()) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    int fd;
    do {
        fd = ::openat(fd_, nameBytes(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    const int why = errno;
    forgetNames(fd_);
    errno = why;
    return fd;
}

namespace {

// Reads all of `source` from its start into `target`.
bool copyDescriptor(int source, int target)
{
    char buf[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(source, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAllAt(target, buf, n))
            return false;
        at += n;
    }
}

} // namespace

namespace {

// Puts a file whole under `name` of the folder `dirFd` (whose path is `folderPath`): `fill` writes
// it under the working name (workingName), made exclusively (what stood under the working name
// goes first, a folder excepted), which is then renamed over `name` at the same descriptor (a
// file or a link standing there is replaced, never followed; a folder there stays). Nothing is
// removed under `name` first, so there is no moment in which a link put there is written through.
// Nothing is left under the working name when it fails; errno and `error` say why.
bool putWhole(int dirFd, const QString& folderPath, const QString& name, mode_t mode, bool note, const char* killAt,
              const std::function<bool(int fd)>& fill, QString* error, bool ownName = false)
{
    const auto forget = qScopeGuard([dirFd] {
        const int why = errno;
        forgetNames(dirFd);
        errno = why;
    });
    const QString finalPath = QDir(folderPath).filePath(name);
    const auto fail = [&](int why, const QString& text) {
        if (error)
            *error = text;
        errno = why;
        return false;
    };
    // A name of ours may hold a control character; none may be more than one name or too long.
    QString fault = nameFault(name);
    if (ownName && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && nameBytes(name).size() <= NAME_MAX)
        fault.clear();
    if (!fault.isEmpty())
        return fail(EINVAL, QStringLiteral("Файл %1 не записывается: %2.").arg(shownPath(finalPath), fault));
    const QString working = workingName(name);
    const QByteArray final = nameBytes(name);
    const QByteArray part = nameBytes(working);
    const QString partPath = QDir(folderPath).filePath(working);
    const auto cannotWrite = [&](int why) {
        return fail(why, QStringLiteral("Не удалось записать файл %1: %2.").arg(shownPath(finalPath), systemReason(why)));
    };
    if (entryAt(dirFd, final).kind == EntryKind::Folder)
        return fail(EISDIR, notAFileReason(finalPath, EntryKind::Folder));
    if (note) {
        noteMaking(partPath);
        noteMaking(finalPath);
    }
    if (entryAt(dirFd, part).kind != EntryKind::Folder)
        ::unlinkat(dirFd, part.constData(), 0);
    int fd;
    do {
        fd = ::openat(dirFd, part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int why = errno;
        const FolderEntry there = entryAt(dirFd, part);
        if (there.exists() && !there.isFile())
            return fail(why, notAFileReason(partPath, there.kind));
        return cannotWrite(why);
    }
    bool written = fill(fd);
    int why = errno;
    if (written && ::fsync(fd) != 0) {
        written = false;
        why = errno;
    }
    ::close(fd);
    if (!written) {
        ::unlinkat(dirFd, part.constData(), 0);
        return cannotWrite(why ? why : EIO);
    }
    if (note)
        noteMade(partPath);
    killPoint(killAt);
    const FolderEntry there = entryAt(dirFd, final);
    if (there.isFolder()) {
        ::unlinkat(dirFd, part.constData(), 0);
        return fail(EISDIR, notAFileReason(finalPath, EntryKind::Folder));
    }
    if (::renameat(dirFd, part.constData(), dirFd, final.constData()) != 0) {
        why = errno;
        ::unlinkat(dirFd, part.constData(), 0);
        if (why == EISDIR || why == ENOTEMPTY || why == EEXIST)
            return fail(why, notAFileReason(finalPath, EntryKind::Folder));
        return cannotWrite(why);
    }
    if (note)
        noteMade(finalPath);
    return true;
}

} // namespace

bool FolderHandle::copyFrom(int source, const QString& name, bool note, const char* killAt, QString* error) const
{
    if (fd_ < 0 || source < 0) {
        if (error)
            *error = fd_ < 0 ? error_ : QStringLiteral("Не удалось прочитать файл, копируемый в %1.").arg(shownPath(filePath(name)));
        errno = EBADF;
        return false;
    }
    struct stat from {};
    if (::fstat(source, &from) != 0 || !S_ISREG(from.st_mode)) {
        if (error)
            *error = QStringLiteral("Копируемый в %1 файл не является обычным файлом.").arg(shownPath(filePath(name)));
        errno = EINVAL;
        return false;
    }
    return putWhole(
        fd_, path_, name, (from.st_mode & 0777) | S_IWUSR, note, killAt,
        [source](int fd) { return copyDescriptor(source, fd); }, error);
}

bool FolderHandle::copyFile(const FolderHandle& from, const QString& fromName, const QString& toName, bool note,
                            const char* killAt) const
{
    const int source = from.openFile(fromName, O_RDONLY);
    if (source < 0)
        return false;
    const bool copied = copyFrom(source, toName, note, killAt);
    const int why = errno;
    ::close(source);
    errno = why;
    return copied;
}

bool FolderHandle::writeFile(const QString& name, const QByteArray& bytes, bool note, QString* error) const
{
    if (fd_ < 0) {
        if (error)
            *error = error_;
        errno = EBADF;
        return false;
    }
    return putWhole(
        fd_, path_, name, 0666, note, "copy.part",
        [&bytes](int fd) { return writeAllAt(fd, bytes.constData(), bytes.size()); }, error);
}

bool FolderHandle::writeWith(const QString& name, const std::function<bool(int fd)>& fill, bool note, const char* killAt,
                             QString* error, mode_t mode) const
{
    if (fd_ < 0) {
        if (error)
            *error = error_;
        errno = EBADF;
        return false;
    }
    return putWhole(fd_, path_, name, mode, note, killAt, fill, error);
}

bool FolderHandle::writeOwnFile(const QString& name, const QByteArray& bytes, const char* killAt, QString* error) const
{
    if (fd_ < 0) {
        if (error)
            *error = error_;
        errno = EBADF;
        return false;
    }
    return putWhole(
        fd_, path_, name, 0666, true, killAt,
        [&bytes](int fd) { return writeAllAt(fd, bytes.constData(), bytes.size()); }, error, true);
}

bool FolderHandle::sameContents(const QString& name, const FolderHandle& other, const QString& otherName) const
{
    const int a = openFile(name, O_RDONLY);
    if (a < 0)
        return false;
    const int b = other.openFile(otherName, O_RDONLY);
    if (b < 0) {
        ::close(a);
        return false;
    }
    struct stat sa {}, sb {};
    bool same = ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_size == sb.st_size;
    static constexpr qsizetype kChunk = 1 << 16;
    QByteArray ba(kChunk, Qt::Uninitialized), bb(kChunk, Qt::Uninitialized);
    for (off_t at = 0; same;) {
        const ssize_t na = ::pread(a, ba.data(), size_t(kChunk), at);
        const ssize_t nb = ::pread(b, bb.data(), size_t(kChunk), at);
        if (na < 0 || nb < 0 || na != nb) {
            same = false;
            break;
        }
        if (na == 0)
            break;
        same = std::memcmp(ba.constData(), bb.constData(), size_t(na)) == 0;
        at += na;
    }
    ::close(a);
    ::close(b);
    return same;
}

bool FolderHandle::remove(const QString& relative) const
{
    QByteArray last;
    bool owned = false;
    const int at = parentOf(relative, last, owned);
    if (at < 0)
        return false;
    const bool removed = entryAt(at, last).kind != EntryKind::Folder && ::unlinkat(at, last.constData(), 0) == 0;
    forgetNames(at);
    if (owned)
        ::close(at);
    return removed;
}

bool FolderHandle::removeFolder(const QString& relative) const
{
    QByteArray last;
    bool owned = false;
    const int at = parentOf(relative, last, owned);
    if (at < 0)
        return false;
    const bool removed = entryAt(at, last).kind == EntryKind::Folder && ::unlinkat(at, last.constData(), AT_REMOVEDIR) == 0;
    forgetNames(at);
    if (owned)
        ::close(at);
    return removed;
}

namespace {

// The deepest a tree is walked: each level holds a descriptor while the levels below it go.
constexpr int kDeepestTree = 128;

// Removes everything in the folder `dirFd` (whose path is `path`), never entering a link;
// false when something stays (`error` names the first).
bool emptyAt(int dirFd, const QString& path, int depth, QString* error)
{
    const auto stays = [&](const QString& what, int why) {
        if (error && error->isEmpty())
            *error = QStringLiteral("Не удалось удалить %1: %2.").arg(shownPath(what), systemReason(why));
        return false;
    };
    if (depth > kDeepestTree)
        return stays(path, ELOOP);
    // A descriptor of its own for the listing, which is read to its end before anything goes:
    // a folder read while it is changed may skip names.
    const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return stays(path, errno);
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        const int why = errno;
        ::close(listed);
        return stays(path, why);
    }
    QList<QByteArray> names;
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    bool whole = true;
    const auto forget = qScopeGuard([dirFd] { forgetNames(dirFd); });
    for (const QByteArray& n : names) {
        const QString at = QDir(path).filePath(nameFromBytes(n));
        if (::unlinkat(dirFd, n.constData(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            whole = stays(at, errno) && whole;
            continue;
        }
        // A folder (Linux says EISDIR, others EPERM): opened as itself, a link swapped in
        // meanwhile refused and then removed as the link it is.
        const int below = openFolderAt(dirFd, n);
        if (below < 0) {
            int why = errno;
            if (why == ELOOP || why == ENOTDIR) {
                if (::unlinkat(dirFd, n.constData(), 0) == 0 || errno == ENOENT)
                    continue;
                why = errno;
            }
            whole = stays(at, why) && whole;
            continue;
        }
        const bool emptied = emptyAt(below, at, depth + 1, error);
        ::close(below);
        if (!emptied) {
            whole = false;
            continue;
        }
        if (::unlinkat(dirFd, n.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            whole = stays(at, errno) && whole;
    }
    return whole;
}

} // namespace

bool FolderHandle::removeTree(const QString& relative, QString* error) const
{
    if (error)
        error->clear();
    QByteArray last;
    bool owned = false;
    const int at = parentOf(relative, last, owned);
    if (at < 0) {
        const int why = errno;
        if (why == ENOENT)
            return true;
        if (error)
            *error = QStringLiteral("Не удалось удалить %1: %2.").arg(shownPath(filePath(relative)), systemReason(why));
        return false;
    }
    const auto done = [&](bool removed) {
        forgetNames(at);
        if (owned)
            ::close(at);
        return removed;
    };
    const QString path = filePath(relative);
    if (::unlinkat(at, last.constData(), 0) == 0 || errno == ENOENT)
        return done(true);
    if (errno != EISDIR && errno != EPERM) {
        if (error)
            *error = QStringLiteral("Не удалось удалить %1: %2.").arg(shownPath(path), systemReason(errno));
        return done(false);
    }
    const int folder = openFolderAt(at, last);
    if (folder < 0) {
        int why = errno;
        if (why == ELOOP || why == ENOTDIR) {
            if (::unlinkat(at, last.constData(), 0) == 0 || errno == ENOENT)
                return done(true);
            why = errno;
        }
        if (error)
            *error = QStringLiteral("Не удалось удалить %1: %2.").arg(shownPath(path), systemReason(why));
        return done(false);
    }
    const bool emptied = emptyAt(folder, path, 1, error);
    ::close(folder);
    if (!emptied)
        return done(false);
    if (::unlinkat(at, last.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        if (error)
            *error = QStringLiteral("Не удалось удалить %1: %2.").arg(shownPath(path), systemReason(errno));
        return done(false);
    }
    return done(true);
}

FolderHandle FolderHandle::makeUniqueFolder(const QString& prefix, bool note) const
{
    FolderHandle h;
    h.path_ = filePath(prefix + QStringLiteral("XXXXXX"));
    if (fd_ < 0) {
        h.error_ = error_;
        return h;
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int why = EEXIST;
    for (int attempt = 0; attempt < 100 && why == EEXIST; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
        const QString fault = nameFault(name);
        if (!fault.isEmpty()) {
            h.error_ = QStringLiteral("Папка %1 не создается: %2.").arg(shownPath(h.path_), fault);
            return h;
        }
        const QByteArray bytes = nameBytes(name);
        if (note)
            noteMaking(filePath(name));
        if (::mkdirat(fd_, bytes.constData(), 0777) != 0) {
            why = errno;
            continue;
        }
        forgetNames(fd_);
        // Opened as itself: a link put in its place since is refused, never followed.
        const int fd = openFolderAt(fd_, bytes);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            why = errno;
            if (fd >= 0)
                ::close(fd);
            h.path_ = filePath(name);
            h.error_ = folderRefusal(h.path_, entryAt(fd_, bytes).kind, why);
            return h;
        }
        h.fd_ = fd;
        h.path_ = filePath(name);
        h.device_ = st.st_dev;
        h.inode_ = st.st_ino;
        return h;
    }
    h.error_ = QStringLiteral("Не удалось создать папку %1: %2.").arg(shownPath(h.path_), systemReason(why));
    return h;
}

QString FolderHandle::name() const
{
    return path_.section(QLatin1Char('/'), -1);
}

namespace {

bool refusedFlags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool sameEntry(int dirFd, const char* name, const struct stat& as)
{
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == as.st_dev && st.st_ino == as.st_ino;
}

// Moves `a` of `pa` to `b` of `pb` only where nothing stands under `b`: 0, or -1 with errno set
// (EEXIST when something does). Where the file system refuses the rename flag (NFS, FUSE file
// systems without rename2), a hard link is made under `b` (which fails where anything stands)
// and `a` is removed; where hard links are refused too (FAT, exFAT, FUSE without link, and always
// for a folder), the name is looked at and the entry renamed when nothing stands there. Left to
// chance there: a file another program puts under `b` in the instant between the look and the
// rename is replaced.
int moveNoReplace(int pa, const char* a, int pb, const char* b)
{
    if (::renameat2(pa, a, pb, b, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (!refusedFlags(error)) {
        errno = error;
        return -1;
    }
    struct stat from {};
    if (::fstatat(pa, a, &from, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISDIR(from.st_mode)) {
        error = ::linkat(pa, a, pb, b, 0) == 0 ? 0 : errno;
        // NFS may answer a link it made with an error (a request sent again): the name then
        // stands for the same file.
        if (error != 0 && sameEntry(pb, b, from))
            error = 0;
        if (error == 0) {
            ::unlinkat(pa, a, 0);
            return 0;
        }
        if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK) {
            errno = error;
            return -1;
        }
    }
    struct stat there {};
    if (::fstatat(pb, b, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return ::renameat(pa, a, pb, b);
}

// Renames between the folders `fromParent` and `toParent` find the last names in.
bool renameBetween(const QString& relative, const QString& toRelative, bool noReplace,
                   const std::function<int(const QString&, QByteArray&, bool&)>& fromParent,
                   const std::function<int(const QString&, QByteArray&, bool&)>& toParent)
{
    QByteArray a, b;
    bool ownedA = false, ownedB = false;
    const int pa = fromParent(relative, a, ownedA);
    if (pa < 0)
        return false;
    const int pb = toParent(toRelative, b, ownedB);
    bool moved = false;
    int error = errno;
    if (pb >= 0) {
        moved = noReplace ? moveNoReplace(pa, a.constData(), pb, b.constData()) == 0
                          : ::renameat(pa, a.constData(), pb, b.constData()) == 0;
        error = errno;
        forgetNames(pa);
        forgetNames(pb);
        if (ownedB)
            ::close(pb);
    }
    if (ownedA)
        ::close(pa);
    errno = moved ? 0 : error;
    return moved;
}

} // namespace

bool FolderHandle::rename(const QString& relative, const FolderHandle& to, const QString& toRelative) const
{
    // A folder standing at the target is never replaced (an empty one would be).
    if (to.entry(toRelative).isFolder()) {
        errno = EISDIR;
        return false;
    }
    return renameBetween(
        relative, toRelative, false,
        [this](const QString& r, QByteArray& l, bool& o) { return parentOf(r, l, o); },
        [&to](const QString& r, QByteArray& l, bool& o) { return to.parentOf(r, l, o); });
}

bool FolderHandle::renameNoReplace(const QString& relative, const FolderHandle& to, const QString& toRelative) const
{
    return renameBetween(
        relative, toRelative, true,
        [this](const QString& r, QByteArray& l, bool& o) { return parentOf(r, l, o); },
        [&to](const QString& r, QByteArray& l, bool& o) { return to.parentOf(r, l, o); });
}

} // namespace zared::os
