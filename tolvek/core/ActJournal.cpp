#include "ActJournal.h"

#include "FolderRoutines.h"
#include "ReportFolders.h"
#include "StagedInstall.h"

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
#include <sys/file.h>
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

// The lines of a journal entry (never through a link; at most about 64 KB read); nullopt when it
// cannot be opened.
std::optional<QStringList> entryLines(const QString& path)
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
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'));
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

const QString kReport = QStringLiteral("report ");
const QString kDatabase = QStringLiteral("database ");
const QString kActHome = QStringLiteral("act-home ");
const QString kActHomeNew = QStringLiteral("act-home-new ");
const QString kWork = QStringLiteral("work ");
const QString kReportFolder = QStringLiteral("report-folder ");
const QString kMoveBack = QStringLiteral("undo-move-back ");
const QString kCopyBack = QStringLiteral("undo-copy-back ");
const QString kRemove = QStringLiteral("undo-remove ");
const QString kFormerAct = QStringLiteral("act-was ");
const QString kTakenBack = QStringLiteral("taken-back");

QString undoLine(const UndoStep& s)
{
    switch (s.kind) {
    case UndoStep::Kind::MoveBack: return kMoveBack + s.path + QLatin1Char('\t') + s.from;
    case UndoStep::Kind::CopyBack: return kCopyBack + s.path + QLatin1Char('\t') + s.from;
    case UndoStep::Kind::Remove: return kRemove + s.path;
    }
    return QString();
}

// The step a line of the entry notes; nullopt when the line is no such step.
std::optional<UndoStep> undoStep(const QString& line)
{
    for (const auto& [prefix, kind] : {std::pair{kMoveBack, UndoStep::Kind::MoveBack},
                                       std::pair{kCopyBack, UndoStep::Kind::CopyBack},
                                       std::pair{kRemove, UndoStep::Kind::Remove}}) {
        if (!line.startsWith(prefix))
            continue;
        const QStringList parts = line.mid(prefix.size()).split(QLatin1Char('\t'));
        UndoStep s{kind, parts.value(0), parts.value(1)};
        if (s.path.isEmpty() || (kind == UndoStep::Kind::Remove) != (parts.size() == 1))
            return std::nullopt;
        return s;
    }
    return std::nullopt;
}

QByteArray entryContent(const ActEntry& e)
{
    QString text = e.host + QLatin1Char('\n') + QString::number(e.pid) + QLatin1Char('\n') + e.workingPath
        + QLatin1Char('\n') + e.finalPath + QLatin1Char('\n')
        + (e.run == ActRun::Forming ? kFormingRun : QStringLiteral("intake")) + QLatin1Char('\n')
        + (e.actClosed ? kActClosed : QStringLiteral("writing")) + QLatin1Char('\n');
    for (int repn : e.reports)
        text += kReport + QString::number(repn) + QLatin1Char('\n');
    if (!e.database.isEmpty())
        text += kDatabase + e.database + QLatin1Char('\n');
    if (!e.actHome.isEmpty())
        text += (e.actHomeIsNewFolder ? kActHomeNew : kActHome) + e.actHome + QLatin1Char('\n');
    for (const QString& w : e.workFolders)
        text += kWork + w + QLatin1Char('\n');
    if (!e.reportFolder.isEmpty())
        text += kReportFolder + e.reportFolder + QLatin1Char('\n');
    for (const UndoStep& step : e.undo)
        text += undoLine(step) + QLatin1Char('\n');
    for (const QString& path : e.formerActPaths)
        text += kFormerAct + path + QLatin1Char('\n');
    if (e.takenBack)
        text += kTakenBack + QLatin1Char('\n');
    return text.toUtf8();
}

// The entry at `path`; nullopt when it is not one the writer makes: a working file beside its
// act under the act's name. An entry of an earlier version has no run or state line: an
// intake's act being written.
std::optional<ActEntry> readEntry(const QString& path)
{
    const std::optional<QStringList> read = entryLines(path);
    if (!read)
        return std::nullopt;
    const QStringList& lines = *read;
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
    for (qsizetype i = 6; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (l.startsWith(kReport)) {
            bool number = false;
            const int repn = l.mid(kReport.size()).toInt(&number);
            if (number && repn > 0)
                e.reports << repn;
        } else if (l.startsWith(kDatabase)) {
            e.database = l.mid(kDatabase.size());
        } else if (l.startsWith(kActHomeNew)) {
            e.actHome = l.mid(kActHomeNew.size());
            e.actHomeIsNewFolder = true;
        } else if (l.startsWith(kActHome)) {
            e.actHome = l.mid(kActHome.size());
        } else if (l.startsWith(kWork)) {
            e.workFolders << l.mid(kWork.size());
        } else if (l.startsWith(kReportFolder)) {
            e.reportFolder = l.mid(kReportFolder.size());
        } else if (l.startsWith(kFormerAct)) {
            e.formerActPaths << l.mid(kFormerAct.size());
        } else if (l == kTakenBack) {
            e.takenBack = true;
        } else if (const std::optional<UndoStep> step = undoStep(l)) {
            e.undo << *step;
        }
    }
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

// A new entry of the journal under a name no other run takes (host, process, time and a
// counter), written whole and on the disk; the path, or empty where there is no journal.
// `failure` ("... %1") names the journal folder when it cannot be written.
QString createEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& suffix,
                    const QByteArray& content, const QString& failure)
{
    if (journalFolder.isEmpty())
        return QString();
    if (!QDir().mkpath(journalFolder))
        throw std::runtime_error(
            QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(journalFolder)).toStdString());
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3-%4")
                                 .arg(host)
                                 .arg(pid)
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(counter.fetch_add(1))
            + suffix;
        const QString path = QDir(journalFolder).filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        const int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(QFile::encodeName(path).constData());
            break;
        }
        return path;
    }
    throw std::runtime_error(failure.arg(QDir::toNativeSeparators(journalFolder)).toStdString());
}

} // namespace

QString ActJournalFolder(const QString& startFolder)
{
    return startFolder.isEmpty() ? QString() : QDir(startFolder).filePath(QStringLiteral(".acts-in-progress"));
}

QString OpenActEntry(const QString& journalFolder, const ActEntry& entry)
{
    return createEntry(journalFolder, entry.host, entry.pid, kEntrySuffix, entryContent(entry),
                       QStringLiteral("Не удалось записать сведения об акте в папку %1"));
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

QString FreeActPath(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(name);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // A link counts as taken, dangling or not; so does the working file of an act.
    const auto taken = [](const QString& path) {
        const QFileInfo fi(path), work(path + QStringLiteral(".part"));
        return fi.exists() || fi.isSymLink() || work.exists() || work.isSymLink();
    };
    for (int n = 2; taken(candidate); ++n)
        candidate = dir.filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
    return candidate;
}

namespace {

bool realFolder(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isDir() && !fi.isSymLink();
}

bool inside(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// Only the working folders runs make in a report folder are ever removed for a dead run.
bool removableWorkFolder(const QString& path)
{
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return (name == QLatin1String("temp") || name == FormingFolderName) && realFolder(path);
}

// The act lying in a working folder of its dead run goes where the run would have put it.
// Its new path; empty when it stays.
QString moveActHome(const ActEntry& e, const QString& actPath)
{
    bool inWork = false;
    for (const QString& w : e.workFolders)
        inWork = inWork || (removableWorkFolder(w) && inside(actPath, w));
    if (e.actHome.isEmpty() || !inWork)
        return QString();
    const QString folder = e.actHomeIsNewFolder ? FirstFreeName(e.actHome) : e.actHome;
    if (!QDir().mkpath(folder) || !realFolder(folder))
        return QString();
    const QString target = FreeActPath(folder, QFileInfo(actPath).fileName());
    if (std::rename(QFile::encodeName(actPath).constData(), QFile::encodeName(target).constData()) != 0)
        return QString();
    return target;
}

// Whose lock a report folder holds.
enum class FolderLock { None, Live, Dead };

// The report folder's lock: held by a live run, or left by a dead one, or none. As an intake
// taking the folder judges it (ReportFolderLock): only a lock that no process holds and that
// names a dead run of this workstation `host` is dead, and goes; any other is a live run's (an
// advisory lock does not reach across machines, and a run takes it a moment after it made the
// file).
FolderLock releaseDeadRunLock(const QString& reportFolder, const QString& host, const std::function<bool(qint64)>& alive)
{
    const QString path = QDir(reportFolder).filePath(IntakeLockFileName);
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? FolderLock::None : FolderLock::Live; // a link or something unreadable: left alone
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FolderLock::Live;
    }
    QByteArray bytes(256, '\0');
    const ssize_t n = ::read(fd, bytes.data(), size_t(bytes.size()));
    const QStringList lines = QString::fromUtf8(bytes.left(n > 0 ? n : 0)).split(QLatin1Char('\n'));
    bool number = false;
    const qint64 pid = lines.value(1).trimmed().toLongLong(&number);
    const bool dead = lines.value(0).trimmed().compare(host, Qt::CaseInsensitive) == 0 && number && pid > 0 && !alive(pid);
    // Held while it goes, so that no other taker removes a new one.
    if (dead)
        ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
    return dead ? FolderLock::Dead : FolderLock::Live;
}

bool existsHere(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() && !fi.isSymLink();
}

// Takes back the steps of a dead run, last first; `actPath` follows the act when it goes back.
// Paths outside the report folder and links are never touched. Whether anything was taken back.
bool takeBack(const ActEntry& e, QString& actPath, QStringList& formerActPaths)
{
    bool any = false;
    for (auto it = e.undo.crbegin(); it != e.undo.crend(); ++it) {
        const UndoStep& step = *it;
        const bool back = step.kind != UndoStep::Kind::Remove;
        if (!inside(step.path, e.reportFolder) || (back && !inside(step.from, e.reportFolder)))
            continue;
        const QFileInfo at(step.path);
        if (at.isSymLink() || !at.exists())
            continue;
        if (step.kind == UndoStep::Kind::Remove) {
            any = (at.isDir() ? QDir().rmdir(step.path) : QFile::remove(step.path)) || any;
            continue;
        }
        if (step.path == actPath || step.from == actPath)
            formerActPaths << step.path;
        if (existsHere(step.from)) {
            // The original stayed (the run died between the copy and the removal): what it put at
            // `path` is its copy. A file that came there since is somebody else's: both stay.
            if (step.kind == UndoStep::Kind::MoveBack && at.isFile() && SameFileContents(step.path, step.from))
                any = QFile::remove(step.path) || any;
            continue;
        }
        if (QFileInfo(step.from).isSymLink() || !QDir().mkpath(QFileInfo(step.from).path()))
            continue;
        const bool done = step.kind == UndoStep::Kind::MoveBack
            ? std::rename(QFile::encodeName(step.path).constData(), QFile::encodeName(step.from).constData()) == 0
            : at.isFile() && ShellCopyFiles(step.path, step.from);
        if (done && step.path == actPath)
            actPath = step.from;
        any = done || any;
    }
    return any;
}

} // namespace

UndoStep MoveStep(const QString& dest, const QString& source)
{
    const QFileInfo there(dest);
    return {there.exists() || there.isSymLink() ? UndoStep::Kind::CopyBack : UndoStep::Kind::MoveBack, dest, source};
}

QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<std::optional<QString>(const InterruptedAct&)>& lastLine,
                                            const std::function<bool(qint64)>& alive)
{
    QList<InterruptedAct> finished;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return finished;
    const QDir dir(journalFolder);
    QList<std::pair<QString, ActEntry>> dead;
    QStringList liveFolders; // a run still at work keeps its working folders
    for (const QString& name : dir.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        const std::optional<ActEntry> e = readEntry(entryPath);
        if (!e) {
            CloseActEntry(entryPath);
            continue;
        }
        if (e->host.compare(host, Qt::CaseInsensitive) != 0 || alive(e->pid)) {
            for (const QString& w : e->workFolders)
                liveFolders << QDir::cleanPath(w);
            continue;
        }
        dead.append({entryPath, *e});
    }
    const auto exists = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.exists() && !fi.isSymLink();
    };
    for (auto [entryPath, e] : dead) {
        // A report folder that a live run holds is left as it is until a later start.
        const FolderLock lock =
            e.reportFolder.isEmpty() ? FolderLock::None : releaseDeadRunLock(e.reportFolder, e.host, alive);
        if (lock == FolderLock::Live && !e.undo.isEmpty())
            continue;
        if (!e.undo.isEmpty()) {
            // What the run changed in the report folder goes back first; the entry then says
            // where the act lies now, so that a start that must wait finds it there.
            QString actPath = e.finalPath;
            e.takenBack = takeBack(e, actPath, e.formerActPaths) || e.takenBack;
            e.finalPath = actPath;
            e.workingPath = actPath + QStringLiteral(".part");
            e.undo.clear();
            try {
                RewriteActEntry(entryPath, e);
            } catch (const std::runtime_error&) {
                continue; // taken back again, with nothing left to do, at the next start
            }
        }
        InterruptedAct act;
        act.workingPath = e.workingPath;
        act.finalPath = e.finalPath;
        act.holder = e.host + QLatin1Char(':') + QString::number(e.pid);
        act.run = e.run;
        act.reports = e.reports;
        act.database = e.database;
        act.formerPaths = e.formerActPaths;
        act.reportFolder = e.reportFolder;
        act.takenBack = e.takenBack;
        // The act itself was being written; or it was whole and its run went on after it. An
        // act closed as its run ended, killed before its entry went, is left as it is.
        QString target;
        if (exists(e.workingPath)) {
            target = e.workingPath;
        } else if (e.actClosed && exists(e.finalPath)) {
            target = e.finalPath;
            act.actClosed = true;
        }
        act.found = !target.isEmpty();
        const std::optional<QString> line = lastLine(act);
        if (!line)
            continue;
        if (act.found) {
            const QByteArray tail =
                QStringEncoder("windows-1251").encode(QStringLiteral("\r\n") + *line + QStringLiteral("\r\n"));
            // A failure leaves the files and the entry for the next start. The working file
            // replaces the final name's placeholder.
            if (!appendSynced(target, tail))
                continue;
            if (!act.actClosed
                && std::rename(QFile::encodeName(e.workingPath).constData(), QFile::encodeName(e.finalPath).constData())
                    != 0)
                continue;
            // Out of the working folder, which the next run on the report folder empties.
            if (const QString home = moveActHome(e, e.finalPath); !home.isEmpty()) {
                act.movedFrom = e.finalPath;
                act.finalPath = home;
            }
        }
        for (const QString& w : e.workFolders)
            if (removableWorkFolder(w) && !liveFolders.contains(QDir::cleanPath(w)) && !inside(act.finalPath, w))
                DeleteFolderTree(w);
        if (lock != FolderLock::Live)
            RemoveEmptyWorkFolders(e.reportFolder);
        CloseActEntry(entryPath);
        if (act.found)
            finished << act;
    }
    return finished;
}

namespace {

const QString kWorkSuffix = QStringLiteral(".work");

struct WorkEntry {
    QString host;
    qint64 pid = 0;
    QString folder;
};

std::optional<WorkEntry> readWorkEntry(const QString& path)
{
    const std::optional<QStringList> read = entryLines(path);
    if (!read)
        return std::nullopt;
    const QStringList& lines = *read;
    bool ok = false;
    WorkEntry e{lines.value(0), lines.value(1).toLongLong(&ok), lines.value(2)};
    // Only a working folder of the install, in the folder its files were for.
    if (!ok || e.host.isEmpty() || !QFileInfo(e.folder).fileName().startsWith(StagingFolderPrefix))
        return std::nullopt;
    return e;
}

} // namespace

QString OpenWorkEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& folder)
{
    return createEntry(journalFolder, host, pid, kWorkSuffix,
                       (host + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n') + folder + QLatin1Char('\n')).toUtf8(),
                       QStringLiteral("Не удалось записать сведения о рабочей папке в папку %1"));
}

void CloseWorkEntry(const QString& entryPath)
{
    if (!entryPath.isEmpty())
        ::unlink(QFile::encodeName(entryPath).constData());
}

QList<InterruptedWork> FinishInterruptedWork(const QString& journalFolder, const QString& host,
                                             const std::function<bool(qint64)>& alive)
{
    QList<InterruptedWork> done;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return done;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kWorkSuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        const std::optional<WorkEntry> e = readWorkEntry(entryPath);
        if (!e) {
            CloseWorkEntry(entryPath);
            continue;
        }
        if (e->host.compare(host, Qt::CaseInsensitive) != 0 || alive(e->pid))
            continue;
        if (realFolder(e->folder))
            done.append({e->folder, e->host + QLatin1Char(':') + QString::number(e->pid), RecoverStagedInstall(e->folder)});
        CloseWorkEntry(entryPath);
    }
    return done;
}

} // namespace zared::tolvek
