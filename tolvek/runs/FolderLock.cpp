#include "FolderLock.h"

#include "IntakeRunMark.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"
#include "platform/os/KillPoint.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/os/SafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <stdexcept>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zared::tolvek {

namespace {

// The lock file is anybody's to write: of what it holds only what reads as a host name, a
// process number, an account, a time and a mark is taken; anything else is left out.
FolderLockFacts parse(const QByteArray& content)
{
    static const QRegularExpression hostShape(QStringLiteral("^[\\p{L}\\p{N}][\\p{L}\\p{N}._-]{0,252}$"));
    static const QRegularExpression userShape(QStringLiteral("^[\\p{L}\\p{N}._@\\\\ -]{1,64}$"));
    static const QRegularExpression tokenShape(QStringLiteral("^[0-9a-f]{32}$"));
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(content.left(1024));
    const QStringList lines = text.split(QLatin1Char('\n'));
    FolderLockFacts f;
    if (utf8.hasError())
        return f;
    const QString host = lines.value(0).trimmed();
    if (!hostShape.match(host).hasMatch())
        return f;
    f.host = host;
    bool ok = false;
    const QString number = lines.value(1).trimmed();
    const qint64 pid = number.toLongLong(&ok);
    f.pid = ok && pid > 0 ? pid : 0;
    // A number of digits beyond what a process number can be names no process at all: the lock
    // names a run that is gone, as the largest number it can hold does, and shows what it says.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,40}$"));
    if (!ok && digits.match(number).hasMatch()) {
        f.pid = std::numeric_limits<qint64>::max();
        f.pidText = number;
    }
    const QString user = lines.value(2).trimmed();
    if (userShape.match(user).hasMatch())
        f.user = user;
    const QString format = QStringLiteral("hh:mm:ss dd.MM.yyyy");
    const QDateTime since = QDateTime::fromString(lines.value(3).trimmed(), format);
    if (since.isValid())
        f.since = since.toString(format);
    const QString token = lines.value(4).trimmed();
    if (tokenShape.match(token).hasMatch())
        f.token = token;
    const QString process = lines.value(5).trimmed();
    if (os::ProcessIdentity::of(f.pid, process).known())
        f.process = process;
    // Only a journal folder as runs keep them, named whole.
    const QString journal = lines.value(6).trimmed();
    if (QDir::isAbsolutePath(journal) && QFileInfo(journal).fileName() == ActJournalFolderName)
        f.journal = QDir::cleanPath(journal);
    return f;
}

QString describe(const FolderLockFacts& f)
{
    if (f.notRegular)
        return QStringLiteral("на месте файла блокировки лежит не файл");
    if (f.host.isEmpty())
        return QString();
    QStringList details;
    if (f.pid > 0)
        details << QStringLiteral("процесс ") + (f.pidText.isEmpty() ? QString::number(f.pid) : f.pidText);
    if (!f.user.isEmpty())
        details << f.user;
    if (!f.since.isEmpty())
        details << QStringLiteral("с ") + f.since;
    return details.isEmpty() ? f.host : f.host + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The refusal in Russian; the system's own words go to the log.
QString lockFailure(const QString& path, int error)
{
    const QString text = QStringLiteral("Не удалось создать файл блокировки %1: %2.")
                             .arg(QDir::toNativeSeparators(path), dialogs::systemReason(error));
    log::write(text + QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(error)));
    return text;
}

int openNoFollow(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QDateTime modifiedAt(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

QByteArray readAll(int fd)
{
    QByteArray out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || out.size() > 4096)
            break;
        out.append(buf, n);
    }
    return out;
}

// What the open lock file says of its run, when it was last written and by which account.
FolderLockFacts factsIn(int fd)
{
    FolderLockFacts facts = parse(readAll(fd));
    facts.writtenAt = modifiedAt(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        facts.ownerUid = qint64(st.st_uid);
    return facts;
}

// Whether the open file is still the one the folder holds under `path` (and not one that came
// in its place after it was removed).
bool stillThere(int fd, const QString& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The lock file at `path` as a taker sees it. `fd` is set, holding the file's advisory lock,
// for Taken and Other.
struct Look {
    ReportFolderLock::Found found = ReportFolderLock::Found::None;
    FolderLockFacts facts;
    int fd = -1;
};

Look lookAt(const QString& path, const QString& host, const RunAlive& alive,
            const std::function<bool(const FolderLockFacts&)>& theRuns)
{
    using Found = ReportFolderLock::Found;
    for (int attempt = 0; attempt < 5; ++attempt) {
        Look l;
        // Never waited on: a named pipe or a device under the lock's name refuses the folder at once.
        const int fd = os::openRegularFile(path, O_RDONLY);
        if (fd < 0) {
            // A link or something unreadable is never taken for a dead run's; what is no regular
            // file, or a link, is told as such.
            l.found = errno == ENOENT ? Found::None : Found::Live;
            l.facts.notRegular = errno == EINVAL || errno == ELOOP;
            return l;
        }
        l.facts = factsIn(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            l.found = Found::Live;
            return l;
        }
        // Removed (and perhaps made again) since it was opened: looked at anew.
        if (!stillThere(fd, path)) {
            ::close(fd);
            continue;
        }
        l.fd = fd;
        if (l.facts.written()) {
            // An advisory lock does not reach across machines: another workstation's lock is its
            // run's while it is there. One naming this very process is a leftover of a run of
            // this process, which would hold it.
            const bool here = l.facts.host.compare(host, Qt::CaseInsensitive) == 0;
            const qint64 self = QCoreApplication::applicationPid();
            if (theRuns && theRuns(l.facts))
                l.found = Found::Taken;
            else if (here && (l.facts.pid == self || !alive(l.facts.identity(), l.facts.writtenAt)))
                l.found = Found::Other;
            else
                l.found = Found::Live;
        } else {
            // Made a moment ago and not yet written, or left so by a writer that died.
            struct stat st {};
            const bool old = ::fstat(fd, &st) == 0 && std::time(nullptr) - st.st_mtime > kUnwrittenLockSeconds;
            l.found = old ? Found::Other : Found::Live;
        }
        if (l.found == Found::Live) {
            ::close(fd);
            l.fd = -1;
        }
        return l;
    }
    return Look{Found::Live, {}, -1};
}

} // namespace

namespace {

// The account of this machine the lock names as its run's; -1 when it names none of them. On a
// share mounted with one owner for every file (a Windows server's folder, say) the file's owner
// tells nothing of the run, and the name its run wrote does.
qint64 namedAccount(const QString& user)
{
    if (user.isEmpty())
        return -1;
    const passwd* pw = ::getpwnam(QFile::encodeName(user).constData());
    return pw ? qint64(pw->pw_uid) : -1;
}

} // namespace

bool FolderLockFacts::otherAccount() const
{
    if (const qint64 named = namedAccount(user); named >= 0)
        return named != qint64(::geteuid());
    return ownerUid >= 0 && ownerUid != qint64(::geteuid());
}

QString FolderLockFacts::ownerName() const
{
    if (ownerUid < 0 || namedAccount(user) >= 0)
        return user;
    if (const passwd* pw = ::getpwuid(uid_t(ownerUid)); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(ownerUid);
}

ReportFolderLock::~ReportFolderLock()
{
    release();
}

ReportFolderLock::ReportFolderLock(ReportFolderLock&& other) noexcept
{
    *this = std::move(other);
}

ReportFolderLock& ReportFolderLock::operator=(ReportFolderLock&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    holder_ = std::move(other.holder_);
    token_ = std::move(other.token_);
    facts_ = std::exchange(other.facts_, {});
    otherAccountsDeadRun_ = std::exchange(other.otherAccountsDeadRun_, false);
    return *this;
}

QString ReportFolderLock::NewToken()
{
    QRandomGenerator* random = QRandomGenerator::system();
    return QStringLiteral("%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

QString ReportFolderLock::BusyMessage(const QString& folder, const QString& holder)
{
    return QStringLiteral("Отчет из папки %1 уже принимается: %2. Повторите прием после его окончания. "
                          "Если прием на том компьютере уже не идет, удалите файл блокировки %3.")
        .arg(QDir::toNativeSeparators(folder), holder.isEmpty() ? QStringLiteral("кем - неизвестно") : holder,
             QDir::toNativeSeparators(QDir(folder).filePath(kFileName)));
}

QString ReportFolderLock::OtherAccountMessage(const QString& folder, const FolderLockFacts& facts)
{
    const QString account = facts.ownerName();
    // A forming cut short may have moved the hospital's workbooks and its act into the archive
    // folder of the payment kind: by hand they go back too. The archive folders the report folder
    // holds are named.
    QStringList archives;
    const os::FolderHandle report = os::FolderHandle::open(folder);
    for (const QString& name : {OplatFolderFor(1), OplatFolderFor(6), OplatFolderFor(7), BudgetFolderName})
        if (report.isOpen() && report.entry(name).isFolder())
            archives << QStringLiteral("«%1»").arg(name);
    const QString archived = archives.isEmpty()
        ? QString()
        : QStringLiteral(", и верните в папку отчета рабочие книги и акт, которые прерванное формирование перенесло в "
                         "папку архива (%1)")
              .arg(archives.join(QStringLiteral(", ")));
    return QStringLiteral("Отчет из папки %1 не может быть принят: в ней не завершена прерванная работа пользователя %2 "
                          "(%3). Завершить ее, вернув или убрав ее файлы, может только следующий запуск Tolvek "
                          "пользователем %2 на этом компьютере: попросите его запустить Tolvek и повторите прием после "
                          "этого. Папка оставлена как есть. Если пользователь %2 запустить Tolvek не может, удалите файл "
                          "блокировки %4, уберите из папки то, что оставила его прерванная работа (папку temp, копии "
                          "таблиц в «Отчет по стационару»)%5.")
        .arg(QDir::toNativeSeparators(folder), account, describe(facts),
             QDir::toNativeSeparators(QDir(folder).filePath(kFileName)), archived);
}

QString ReportFolderLock::NotAFileMessage(const QString& folder)
{
    return QStringLiteral("Отчет из папки %1 не может быть принят: на месте файла блокировки %2 лежит не файл (ссылка, "
                          "канал, сокет, устройство или папка). Удалите его и повторите прием.")
        .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(QDir(folder).filePath(kFileName)));
}

FolderLockFacts ReportFolderLock::FactsOf(const QString& folder)
{
    FolderLockFacts facts;
    const int fd = os::openRegularFile(QDir(folder).filePath(kFileName), O_RDONLY);
    if (fd < 0) {
        facts.notRegular = errno == EINVAL || errno == ELOOP;
        return facts;
    }
    facts = factsIn(fd);
    ::close(fd);
    return facts;
}

bool ReportFolderLock::acquire(const QString& folder, const QString& host, const QString& user, const QString& token,
                               const QString& journal)
{
    release();
    holder_.clear();
    facts_ = {};
    otherAccountsDeadRun_ = false;
    path_ = QDir(folder).filePath(kFileName);
    token_ = token.isEmpty() ? NewToken() : token;
    const qint64 pid = QCoreApplication::applicationPid();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openNoFollow(path_, O_RDWR | O_CREAT | O_EXCL);
        if (fd >= 0) {
            // Held for the run: a process that dies drops the advisory lock with it.
            ::flock(fd, LOCK_EX | LOCK_NB);
            os::killPoint("lock.write");
            const QByteArray content = (host + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n') + user
                                        + QLatin1Char('\n')
                                        + QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss dd.MM.yyyy"))
                                        + QLatin1Char('\n') + token_ + QLatin1Char('\n') + os::thisProcess().text()
                                        + QLatin1Char('\n') + journal + QLatin1Char('\n'))
                                           .toUtf8();
            if (!os::writeAll(fd, content) || ::fsync(fd) != 0) {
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

        // Someone's lock: a live run's, or one a run that is gone left behind.
        const Look l = lookAt(path_, host, os::processLives, {});
        facts_ = l.facts;
        holder_ = describe(l.facts);
        if (l.found == Found::None)
            continue; // released meanwhile
        if (l.found != Found::Other)
            return false;
        // Another account's dead run: its journal is that account's, and taking its place would
        // leave its work in the folder half done for good.
        if (l.facts.written() && l.facts.otherAccount()) {
            ::close(l.fd);
            otherAccountsDeadRun_ = true;
            return false;
        }
        // Still holding the dead run's file locked, and it is still the file in the folder: no
        // other taker removes a new one.
        ::unlink(QFile::encodeName(path_).constData());
        ::close(l.fd);
    }
    return false;
}

ReportFolderLock::Found ReportFolderLock::holdLeftBy(const QString& folder, const QString& host, const RunAlive& alive,
                                                     const std::function<bool(const FolderLockFacts&)>& theRuns)
{
    release();
    path_ = QDir(folder).filePath(kFileName);
    const Look l = lookAt(path_, host, alive, theRuns);
    facts_ = l.facts;
    holder_ = describe(l.facts);
    token_ = l.facts.token;
    if (l.found == Found::Taken)
        fd_ = l.fd;
    else if (l.fd >= 0)
        ::close(l.fd);
    return l.found;
}

void ReportFolderLock::release()
{
    if (fd_ < 0)
        return;
    if (stillThere(fd_, path_))
        ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
}

void ReportFolderLock::keep()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

FolderClaim::~FolderClaim()
{
    release();
}

FolderClaim::Request FolderClaim::ForThisProcess(const QString& folder, const QString& journalFolder, ActRun run,
                                                 std::function<QString(const QString& folder)> finishDeadRuns)
{
    Request r;
    r.folder = folder;
    r.journalFolder = journalFolder;
    r.host = os::workstationName();
    r.pid = QCoreApplication::applicationPid();
    r.user = os::hostFacts().userName();
    r.run = run;
    r.finishDeadRuns = std::move(finishDeadRuns);
    return r;
}

QString FolderClaim::take(const Request& request)
{
    release();
    entry_ = {};
    entry_.host = request.host;
    entry_.pid = request.pid;
    entry_.run = request.run;
    entry_.reportFolder = request.folder;
    entry_.lockToken = ReportFolderLock::NewToken();
    entry_.process = os::identityOfRun(request.pid).text();
    entry_.recordsMade = true;
    // Noted before the folder is taken: killed from here on, the run is finished by the next start
    // however far it came. A journal that cannot be written refuses the run, saying why: killed,
    // a run without an entry would leave what it changed in the folder for good.
    try {
        entryPath_ = OpenActEntry(request.journalFolder, entry_);
        // The lock will name this journal: it is one this workstation keeps.
        if (!entryPath_.isEmpty())
            KeepJournal(request.journalFolder);
    } catch (const std::runtime_error& e) {
        log::write(QString::fromUtf8(e.what()));
        release();
        return QStringLiteral("Работа с отчетом из папки %1 не начата: без записи в журнале прерванных работ ее нельзя "
                              "отменить, если она будет прервана. %2.")
            .arg(QDir::toNativeSeparators(request.folder), QString::fromUtf8(e.what()));
    }
    try {
        const QString unfinished = request.finishDeadRuns ? request.finishDeadRuns(request.folder) : QString();
        if (!unfinished.isEmpty()) {
            release();
            return unfinished;
        }
        if (!lock_.acquire(request.folder, request.host, request.user, entry_.lockToken,
                           entryPath_.isEmpty() ? QString() : QDir::cleanPath(QDir(request.journalFolder).absolutePath()))) {
            const QString busy = lock_.facts().notRegular ? ReportFolderLock::NotAFileMessage(request.folder)
                : lock_.leftByAnotherAccount()      ? ReportFolderLock::OtherAccountMessage(request.folder, lock_.facts())
                                                    : ReportFolderLock::BusyMessage(request.folder, lock_.holder());
            release();
            return busy;
        }
    } catch (...) {
        release();
        throw;
    }
    return QString();
}

QString FolderClaim::takeOrGoOn(FolderClaim* handed, const Request& request)
{
    if (!handed || handed == this || !handed->holds(request.folder, request.host, request.pid))
        return take(request);
    release();
    lock_ = std::move(handed->lock_);
    entry_ = std::exchange(handed->entry_, {});
    entryPath_ = std::exchange(handed->entryPath_, {});
    return QString();
}

bool FolderClaim::holds(const QString& folder, const QString& host, qint64 pid) const
{
    return lock_.held() && entry_.pid == pid && entry_.host.compare(host, Qt::CaseInsensitive) == 0
        && SameFolder(entry_.reportFolder, folder);
}

UndoNote FolderClaim::undoNote(const QString& workFolder)
{
    return [this, workFolder](const QList<UndoStep>& steps) {
        if (entryPath_.isEmpty() || steps.isEmpty())
            return;
        ActEntry noted = entry_;
        if (!workFolder.isEmpty() && !noted.workFolders.contains(workFolder))
            noted.workFolders << workFolder;
        noted.undo += steps;
        RewriteActEntry(entryPath_, noted);
        entry_ = std::move(noted);
    };
}

std::unique_ptr<os::MakingListener> FolderClaim::listenMaking(const QStringList& workFolders)
{
    return std::make_unique<os::MakingListener>([this, workFolders](const QString& path) {
        for (const QString& w : workFolders) {
            const QList<UndoStep> steps = MakingSteps(path, {w}, entry_.undo);
            if (steps.isEmpty())
                continue;
            try {
                undoNote(w)(steps);
            } catch (const std::runtime_error& e) {
                log::write(QString::fromUtf8(e.what()));
            }
            return;
        }
    }, [this](const QString& path) {
        ActEntry noted = entry_;
        if (entryPath_.isEmpty() || !RecordMade(noted.undo, path))
            return;
        try {
            RewriteActEntry(entryPath_, noted);
            entry_ = std::move(noted);
        } catch (const std::runtime_error& e) {
            // Not recorded, the file stays should the run die, and is named.
            log::write(QString::fromUtf8(e.what()));
        }
    });
}

QString FolderClaim::handOver(ReportFolderLock& lock)
{
    lock = std::move(lock_);
    return std::exchange(entryPath_, {});
}

void FolderClaim::release()
{
    lock_.release();
    CloseActEntry(std::exchange(entryPath_, {}));
}

std::shared_ptr<FolderClaim> TakeFolderForRun(const FolderClaim::Request& request)
{
    auto claim = std::make_shared<FolderClaim>();
    QString refusal;
    try {
        refusal = claim->take(request);
    } catch (const std::exception& e) {
        refusal = dialogs::describeFailure(e);
    }
    if (refusal.isEmpty())
        return claim;
    dialogs::dialogs().error(QStringLiteral("Ошибка"), refusal);
    return nullptr;
}

} // namespace zared::tolvek
