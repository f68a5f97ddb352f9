#include "ActJournal.h"

#include "FolderLock.h"
#include "ReportLayout.h"
#include "StagedInstall.h"

#include "platform/log/Log.h"
#include "platform/os/FileCopy.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/HostFacts.h"
#include "platform/os/KillPoint.h"
#include "platform/os/MadeFiles.h"
#include "platform/os/SafeFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace zared::tolvek {

const QString kActNotFinishedLine = QStringLiteral("Акт не завершен: прием отчета еще идет или был прерван.");

namespace {

const QString kEntrySuffix = QStringLiteral(".act");
const QString kWorkSuffix = QStringLiteral(".work");
const QString kUnpackSuffix = QStringLiteral(".unpack");
// An entry being written; it takes its name only once whole.
const QString kNewSuffix = QStringLiteral(".new");
// An entry set aside, and the mark that the user has seen it told.
const QString kAsideSuffix = QStringLiteral(".aside");
const QString kSeenSuffix = QStringLiteral(".seen");

// The working file of the act at `path`: beside it, under the working name every whole file of a
// report folder is written under (os::workingName).
QString workingPathOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + os::workingName(path.mid(slash + 1));
}

int openNoFollow(const QString& path, int flags)
{
    int fd;
    do {
        fd = ::open(os::nameBytes(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The most of an entry ever read: a forming of a hundred thousand files notes less. An entry
// longer than this is read as cut.
constexpr qint64 kEntryLimit = 16 * 1024 * 1024;

// The lines of a journal entry (never through a link, never waiting on what is no regular file),
// and when it was last written; nullopt when it cannot be opened. `cut` (when given) says the
// entry is longer than is ever read: only its start is returned, up to its last whole line.
std::optional<QStringList> entryLines(const QString& path, QDateTime* writtenAt = nullptr, bool* cut = nullptr)
{
    const int fd = os::openRegularFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (writtenAt && ::fstat(fd, &st) == 0)
        *writtenAt = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    QByteArray bytes;
    char buf[65536];
    bool more = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (bytes.size() + n > kEntryLimit) {
            bytes.append(buf, kEntryLimit - bytes.size());
            more = true;
            break;
        }
        bytes.append(buf, n);
    }
    ::close(fd);
    if (more)
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    if (cut)
        *cut = more;
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'));
}

const QString kFormingRun = QStringLiteral("forming");
const QString kActClosed = QStringLiteral("closed");
const QString kRunEnded = QStringLiteral("ended");

const QString kReport = QStringLiteral("report ");
const QString kDatabase = QStringLiteral("database ");
const QString kActHome = QStringLiteral("act-home ");
// Written by an earlier version: the act went into a new folder of this name beside the
// packages; it now goes into the report folder that would have held that folder.
const QString kActHomeNew = QStringLiteral("act-home-new ");
const QString kWork = QStringLiteral("work ");
const QString kReportFolder = QStringLiteral("report-folder ");
const QString kLock = QStringLiteral("lock ");
const QString kMoveBack = QStringLiteral("undo-move-back ");
const QString kCopyBack = QStringLiteral("undo-copy-back ");
const QString kRemove = QStringLiteral("undo-remove ");
const QString kFormerAct = QStringLiteral("act-was ");
const QString kMovedFrom = QStringLiteral("act-moved-from ");
const QString kTakenBack = QStringLiteral("taken-back");
const QString kTakenBackWhat = QStringLiteral("taken-back-what ");
const QString kNotReturned = QStringLiteral("not-returned");
const QString kLeft = QStringLiteral("left ");
const QString kOnEndRemove = QStringLiteral("then-remove ");
const QString kEndAt = QStringLiteral("end-at ");
const QString kProcess = QStringLiteral("process ");
const QString kFolderNode = QStringLiteral("folder-node ");
const QString kMark = QStringLiteral("mark ");
// An entry of this form says so right after its state and ends with the end mark.
const QString kSealedForm = QStringLiteral("form sealed");
// An entry whose run records what it made at the paths it noted (ActEntry::recordsMade).
const QString kRecordsMade = QStringLiteral("records-made");
const QString kEntryEnd = QStringLiteral("end");
// An entry whose paths are escaped (escapedPath) says so right after its form line; the paths of
// an entry without it (the last version's) are read as they stand.
const QString kEscapedPaths = QStringLiteral("paths escaped");

// A path as a line of an entry holds it: a backslash, a line break, a tab or any other control
// character, and each byte of a name that is not UTF-8 (os::nameFromBytes), written as an escape,
// so that no name found in a report folder writes a line of an entry or cuts one.
QString escapedPath(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        const ushort u = c.unicode();
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (os::keptByteAt(path, i))
            out += QStringLiteral("\\x%1").arg(u - 0xDC00, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The path escapedPath wrote.
QString unescapedPath(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (next == QLatin1Char('r')) {
            out += QLatin1Char('\r');
        } else if (next == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (next == QLatin1Char('x') && i + 2 < text.size()) {
            bool ok = false;
            const ushort byte = text.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok) {
                out += QChar(ushort(byte < 0x80 ? byte : 0xDC00 + byte));
                i += 2;
            } else {
                out += next;
            }
        } else {
            out += next;
        }
    }
    return out;
}

QString undoLine(const UndoStep& s)
{
    switch (s.kind) {
    case UndoStep::Kind::MoveBack: return kMoveBack + escapedPath(s.path) + QLatin1Char('\t') + escapedPath(s.from);
    case UndoStep::Kind::CopyBack: return kCopyBack + escapedPath(s.path) + QLatin1Char('\t') + escapedPath(s.from);
    case UndoStep::Kind::Remove:
        return kRemove + escapedPath(s.path) + (s.made.isEmpty() ? QString() : QLatin1Char('\t') + s.made);
    }
    return QString();
}

// The step a line of the entry notes; nullopt when the line is no such step. `escaped`: the
// entry's paths are escaped.
std::optional<UndoStep> undoStep(const QString& line, bool escaped)
{
    for (const auto& [prefix, kind] : {std::pair{kMoveBack, UndoStep::Kind::MoveBack},
                                       std::pair{kCopyBack, UndoStep::Kind::CopyBack},
                                       std::pair{kRemove, UndoStep::Kind::Remove}}) {
        if (!line.startsWith(prefix))
            continue;
        const QStringList parts = line.mid(prefix.size()).split(QLatin1Char('\t'));
        const bool remove = kind == UndoStep::Kind::Remove;
        const auto path = [escaped](const QString& p) { return escaped ? unescapedPath(p) : p; };
        UndoStep s{kind, path(parts.value(0)), remove ? QString() : path(parts.value(1)), remove ? parts.value(1) : QString()};
        if (s.path.isEmpty() || parts.size() > 2 || (!remove && parts.size() != 2)
            || (remove && parts.size() == 2 && s.made.isEmpty()))
            return std::nullopt;
        return s;
    }
    return std::nullopt;
}

QByteArray entryContent(const ActEntry& e)
{
    const QString state = e.ended ? kRunEnded : e.actClosed ? kActClosed : QStringLiteral("writing");
    QString text = e.host + QLatin1Char('\n') + QString::number(e.pid) + QLatin1Char('\n') + escapedPath(e.workingPath)
        + QLatin1Char('\n') + escapedPath(e.finalPath) + QLatin1Char('\n')
        + (e.run == ActRun::Forming ? kFormingRun : QStringLiteral("intake")) + QLatin1Char('\n') + state
        + QLatin1Char('\n');
    const auto add = [&text](const QString& prefix, const QString& value) {
        if (!value.isEmpty())
            text += prefix + value + QLatin1Char('\n');
    };
    // The form first, right after the run and its state, then the process and what is the run's
    // own wherever its folder stands; the end mark last: a reader that has the form line and not
    // the mark knows the entry is cut.
    text += kSealedForm + QLatin1Char('\n');
    text += kEscapedPaths + QLatin1Char('\n');
    if (e.recordsMade)
        text += kRecordsMade + QLatin1Char('\n');
    add(kProcess, e.process);
    add(kMark, e.mark);
    add(kDatabase, e.database);
    for (int repn : e.reports)
        add(kReport, QString::number(repn));
    add(kActHome, escapedPath(e.actHome));
    for (const QString& w : e.workFolders)
        add(kWork, escapedPath(w));
    add(kReportFolder, escapedPath(e.reportFolder));
    add(kLock, e.lockToken);
    for (const UndoStep& step : e.undo)
        text += undoLine(step) + QLatin1Char('\n');
    for (const QString& path : e.formerActPaths)
        add(kFormerAct, escapedPath(path));
    add(kMovedFrom, escapedPath(e.movedFrom));
    if (e.takenBack)
        text += kTakenBack + QLatin1Char('\n');
    if (e.takenBackWhat != ActEntry::TakeBack::NotSaid) {
        using T = ActEntry::TakeBack;
        const T w = e.takenBackWhat;
        add(kTakenBackWhat, w == T::Nothing ? QStringLiteral("nothing")
                : w == T::Returns           ? QStringLiteral("returns")
                : w == T::Removes           ? QStringLiteral("removes")
                                            : QStringLiteral("returns removes"));
    }
    if (e.notReturned)
        text += kNotReturned + QLatin1Char('\n');
    for (const QString& f : e.leftFolders)
        add(kLeft, escapedPath(f));
    for (const QString& f : e.onEndRemove)
        add(kOnEndRemove, escapedPath(f));
    if (e.endAt >= 0)
        add(kEndAt, QString::number(e.endAt));
    text += kEntryEnd + QLatin1Char('\n');
    return text.toUtf8();
}

// The entry at `path`; nullopt when it is not one the writer makes: a working file beside its
// act under the act's name (or no act yet). An entry of an earlier version has no run or state
// line: an intake's act being written; one of the last version has no form line and no end mark.
// `cut` says the entry was not read whole: longer than is ever read, or of the sealed form and
// lacking its end mark; what it has is returned all the same (its host, process, mark and reports
// come first), and nothing else of it is to be trusted.
std::optional<ActEntry> readEntry(const QString& path, bool* cut)
{
    ActEntry e;
    const std::optional<QStringList> read = entryLines(path, &e.writtenAt, cut);
    if (!read)
        return std::nullopt;
    const QStringList& lines = *read;
    if (lines.size() < 4)
        return std::nullopt;
    if (lines.value(6) == kSealedForm) {
        qsizetype last = lines.size() - 1;
        while (last > 0 && lines.at(last).isEmpty())
            --last;
        if (lines.at(last) != kEntryEnd)
            *cut = true;
    }
    // The paths of an entry of this form are escaped; those of the last version's stand as they are.
    const bool escaped = lines.value(7) == kEscapedPaths;
    const auto pathOf = [escaped](const QString& text) { return escaped ? unescapedPath(text) : text; };
    bool ok = false;
    e.host = lines.at(0);
    e.pid = lines.at(1).toLongLong(&ok);
    e.workingPath = pathOf(lines.at(2));
    e.finalPath = pathOf(lines.at(3));
    e.run = lines.value(4) == kFormingRun ? ActRun::Forming : ActRun::Intake;
    e.ended = lines.value(5) == kRunEnded;
    e.actClosed = e.ended || lines.value(5) == kActClosed;
    for (qsizetype i = 6; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (l.startsWith(kReport)) {
            bool number = false;
            const int repn = l.mid(kReport.size()).toInt(&number);
            if (number && repn > 0)
                e.reports << repn;
        } else if (l.startsWith(kDatabase)) {
            e.database = l.mid(kDatabase.size());
        } else if (l.startsWith(kMark)) {
            e.mark = l.mid(kMark.size());
        } else if (l.startsWith(kActHomeNew)) {
            e.actHome = QFileInfo(QDir::cleanPath(pathOf(l.mid(kActHomeNew.size())))).path();
        } else if (l.startsWith(kActHome)) {
            e.actHome = pathOf(l.mid(kActHome.size()));
        } else if (l.startsWith(kWork)) {
            e.workFolders << pathOf(l.mid(kWork.size()));
        } else if (l.startsWith(kReportFolder)) {
            e.reportFolder = pathOf(l.mid(kReportFolder.size()));
        } else if (l.startsWith(kLock)) {
            e.lockToken = l.mid(kLock.size());
        } else if (l.startsWith(kFormerAct)) {
            e.formerActPaths << pathOf(l.mid(kFormerAct.size()));
        } else if (l.startsWith(kMovedFrom)) {
            e.movedFrom = pathOf(l.mid(kMovedFrom.size()));
        } else if (l == kTakenBack) {
            e.takenBack = true;
        } else if (l.startsWith(kTakenBackWhat)) {
            const QStringList what = l.mid(kTakenBackWhat.size()).split(u' ', Qt::SkipEmptyParts);
            const bool returns = what.contains(QStringLiteral("returns"));
            const bool removes = what.contains(QStringLiteral("removes"));
            e.takenBackWhat = returns && removes ? ActEntry::TakeBack::ReturnsAndRemoves
                : returns                        ? ActEntry::TakeBack::Returns
                : removes                        ? ActEntry::TakeBack::Removes
                                                 : ActEntry::TakeBack::Nothing;
        } else if (l == kRecordsMade) {
            e.recordsMade = true;
        } else if (l == kNotReturned) {
            e.notReturned = true;
        } else if (l.startsWith(kLeft)) {
            e.leftFolders << pathOf(l.mid(kLeft.size()));
        } else if (l.startsWith(kOnEndRemove)) {
            e.onEndRemove << pathOf(l.mid(kOnEndRemove.size()));
        } else if (l.startsWith(kEndAt)) {
            bool number = false;
            const qint64 at = l.mid(kEndAt.size()).toLongLong(&number);
            if (number && at >= 0)
                e.endAt = at;
        } else if (l.startsWith(kProcess)) {
            e.process = l.mid(kProcess.size());
        } else if (l == kEntryEnd) {
            break;
        } else if (const std::optional<UndoStep> step = undoStep(l, escaped)) {
            e.undo << *step;
        }
    }
    const bool noAct = e.finalPath.isEmpty() && e.workingPath.isEmpty();
    if (!ok || e.host.isEmpty()
        || (!noAct
            && (!e.finalPath.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
                || e.workingPath != workingPathOf(e.finalPath))))
        return std::nullopt;
    return e;
}

// Puts `tail` at `at` bytes of the file at `path` (never through a link), cutting what stands
// after it, and syncs it: written again, the tail stands there once.
bool writeAtSynced(const QString& path, qint64 at, const QByteArray& tail)
{
    const int fd = os::openRegularFile(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::ftruncate(fd, off_t(at)) == 0 && ::lseek(fd, 0, SEEK_END) == off_t(at) && os::writeAll(fd, tail)
        && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// Writes `content` under a working name beside `path` and puts it in place: nobody ever reads
// it half written. False (nothing left behind) when it cannot be written.
bool putWhole(const QString& path, const QByteArray& content)
{
    const QString temporary = path + kNewSuffix;
    ::unlink(os::nameBytes(temporary).constData());
    const int fd = openNoFollow(temporary, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return false;
    os::killPoint("journal.entry");
    const bool written = os::writeAll(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(os::nameBytes(temporary).constData(), os::nameBytes(path).constData()) != 0) {
        ::unlink(os::nameBytes(temporary).constData());
        return false;
    }
    return true;
}

// A new entry of the journal under a name no other run takes (host, process, time and a
// counter), written whole and on the disk; the path, or empty where there is no journal.
// `failure` ("... %1") names the journal folder when it cannot be written.
QString createEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& suffix,
                    const QByteArray& content, const QString& failure)
{
    if (journalFolder.isEmpty())
        return QString();
    if (!QDir().mkpath(journalFolder)) {
        const QFileInfo there(journalFolder);
        throw std::runtime_error(
            (there.exists() || there.isSymLink()
                 ? QStringLiteral("Не удалось создать папку журнала прерванных работ %1: на ее месте лежит не папка "
                                  "(файл, канал или устройство). Удалите или переименуйте его")
                 : QStringLiteral("Не удалось создать папку журнала прерванных работ %1"))
                .arg(QDir::toNativeSeparators(journalFolder))
                .toStdString());
    }
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2-%3-%4")
                                 .arg(host)
                                 .arg(pid)
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(counter.fetch_add(1))
            + suffix;
        const QString path = QDir(journalFolder).filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        const QFileInfo taken(path);
        if (taken.exists() || taken.isSymLink())
            continue;
        if (!putWhole(path, content))
            break;
        return path;
    }
    throw std::runtime_error(failure.arg(QDir::toNativeSeparators(journalFolder)).toStdString());
}

// Whoever finishes the dead runs of a journal holds this; a second finisher meanwhile (two starts
// at once) leaves them to the first. A journal where the mark cannot be made is finished
// unguarded.
class JournalClaim {
public:
    explicit JournalClaim(const QString& journalFolder)
    {
        fd_ = openNoFollow(QDir(journalFolder).filePath(QStringLiteral(".finishing")), O_RDWR | O_CREAT | O_NONBLOCK);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            busy_ = errno == EWOULDBLOCK;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~JournalClaim()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    JournalClaim(const JournalClaim&) = delete;
    JournalClaim& operator=(const JournalClaim&) = delete;
    bool busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

// "host-pid-time-counter.act" and the like: whose the entry (or its working file) is, a dead run
// of `host`. The name tells the process by its number and when the entry was made: a process of
// that number started since is not its run.
bool entryNameOf(const QString& name, const QString& host, const RunAlive& alive)
{
    QString stem = name;
    if (stem.endsWith(kNewSuffix))
        stem.chop(kNewSuffix.size());
    stem = stem.left(stem.lastIndexOf(QLatin1Char('.')));
    const QStringList parts = stem.split(QLatin1Char('-'));
    if (parts.size() < 4)
        return false;
    bool ok = false, timed = false;
    os::ProcessIdentity process;
    process.pid = parts.at(parts.size() - 3).toLongLong(&ok);
    const qint64 made = parts.at(parts.size() - 2).toLongLong(&timed);
    const QString who = parts.mid(0, parts.size() - 3).join(QLatin1Char('-'));
    return ok && who.compare(QString(host).replace(QLatin1Char('/'), QLatin1Char('_')), Qt::CaseInsensitive) == 0
        && !alive(process, timed ? QDateTime::fromMSecsSinceEpoch(made) : QDateTime());
}

// Entries a dead run of `host` was writing when it died: never read, they go.
void removeHalfWrittenEntries(const QDir& dir, const QString& host, const RunAlive& alive)
{
    for (const QString& name : dir.entryList({QStringLiteral("*") + kNewSuffix}, QDir::Files | QDir::Hidden))
        if (entryNameOf(name, host, alive))
            ::unlink(os::nameBytes(dir.filePath(name)).constData());
}

// The entry renamed "<entry>.aside": no longer read as an entry, kept and told for the user to
// check. False when it cannot be renamed (then it is removed: never acted on either way).
bool setAside(const QString& entryPath)
{
    const QString aside = entryPath + kAsideSuffix;
    if (std::rename(os::nameBytes(entryPath).constData(), os::nameBytes(aside).constData()) == 0)
        return true;
    ::unlink(os::nameBytes(entryPath).constData());
    return false;
}

// Whether a folder of its own stands at `path` (a link to one is none).
bool realFolder(const QString& path) { return os::isRealFolder(path); }

// Whether something other than a link stands at `path`.
bool existsHere(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(os::nameBytes(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode);
}

bool inside(const QString& path, const QString& folder) { return os::isBelow(path, folder); }

// `path`, lying at or under `from`, as it lies once `from` has become `to`.
QString relocated(const QString& path, const QString& from, const QString& to)
{
    if (QDir::cleanPath(path) == QDir::cleanPath(from))
        return to;
    return QDir(to).filePath(QDir(from).relativeFilePath(path));
}

bool atOrInside(const QString& path, const QString& folder) { return os::isAtOrBelow(path, folder); }

} // namespace

QString PathOutsideItsFolder(const ActEntry& e)
{
    QStringList paths = QStringList{e.workingPath, e.finalPath, e.movedFrom} + e.formerActPaths + e.workFolders
        + e.leftFolders + e.onEndRemove;
    for (const UndoStep& step : e.undo)
        paths << step.path << step.from;
    paths.removeAll(QString());
    // A run without a report folder has no folder its paths belong to (an entry of an earlier
    // version, before entries named it): whatever it names is outside.
    if (e.reportFolder.isEmpty())
        return paths.value(0, e.actHome);
    if (!e.actHome.isEmpty() && os::pathInside(e.actHome, e.reportFolder, true).isEmpty())
        return e.actHome;
    for (const QString& p : paths)
        if (os::pathInside(p, e.reportFolder).isEmpty())
            return p;
    return QString();
}

QList<UndoStep> MakingSteps(const QString& path, const QStringList& workFolders, const QList<UndoStep>& noted)
{
    QList<UndoStep> steps;
    const QString made = QDir::cleanPath(QDir(path).absolutePath());
    for (const QString& w : workFolders) {
        const QString work = QDir::cleanPath(QDir(w).absolutePath());
        // Only what lies in the working folder, every link resolved: a link planted there leads
        // elsewhere, and nothing made through it is the run's to take back.
        if (!atOrInside(made, work) || os::pathInside(made, QFileInfo(work).path()).isEmpty())
            continue;
        // The folders not there yet, the working folder's first, then the path: what is there
        // already is somebody's, made before this run or by the user.
        QStringList chain{made};
        for (QString p = made; p != work;) {
            p = QFileInfo(p).path();
            chain.prepend(p);
        }
        for (const QString& p : chain) {
            const QFileInfo fi(p);
            if (fi.exists() || fi.isSymLink())
                continue;
            // Noted already: made, or moved there (a move is taken back whole, never removed).
            const bool already = std::any_of(noted.cbegin(), noted.cend(),
                                             [&p](const UndoStep& s) { return QDir::cleanPath(s.path) == p; })
                || std::any_of(steps.cbegin(), steps.cend(), [&p](const UndoStep& s) { return s.path == p; });
            if (!already)
                steps.append({UndoStep::Kind::Remove, p, {}});
        }
        break;
    }
    return steps;
}

QList<UndoStep> FileMakingSteps(const QString& path, const QString& folder, const QList<UndoStep>& noted)
{
    const QString made = QDir::cleanPath(QDir(path).absolutePath());
    const QString in = QDir::cleanPath(QDir(folder).absolutePath());
    const QString real = os::realFolderPath(in);
    const QString resolved = os::pathInside(made, in);
    if (real.isEmpty() || QFileInfo(made).path() != in || resolved.isEmpty() || QFileInfo(resolved).path() != real)
        return {};
    const QFileInfo fi(made);
    if (fi.exists() || fi.isSymLink()
        || std::any_of(noted.cbegin(), noted.cend(), [&made](const UndoStep& s) { return QDir::cleanPath(s.path) == made; }))
        return {};
    return {{UndoStep::Kind::Remove, made, {}}};
}

bool RecordMade(QList<UndoStep>& undo, const QString& path)
{
    const QString made = QDir::cleanPath(QDir(path).absolutePath());
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        if (it->kind == UndoStep::Kind::Remove && QDir::cleanPath(it->path) == made) {
            const QString identity = os::fileIdentity(made);
            if (identity.isEmpty() || identity == it->made)
                return false;
            it->made = identity;
            return true;
        }
    return false;
}

namespace {

// Takes back the steps of a dead run, last first; `actPath` follows the act when it goes back
// (itself, or in a folder that goes back). Only what lies inside the report folder, every link
// resolved, is touched, and a link itself is never followed. Folders the run made that are not
// empty yet go to `pendingDirs`, files noted and kept for not being what the run recorded to
// `kept`. Whether anything was taken back.
// What takeBack() will find to do, judged on the folder as it stands before it begins (as it
// judges each step): files moved away to return, made ones to remove.
ActEntry::TakeBack takeBackPlan(const ActEntry& e)
{
    const bool removesFiles = !e.process.isEmpty();
    bool returns = false, removes = false;
    for (const UndoStep& step : e.undo) {
        const bool back = step.kind != UndoStep::Kind::Remove;
        const QString path = os::pathInside(step.path, e.reportFolder);
        const QString from = back ? os::pathInside(step.from, e.reportFolder) : QString();
        if (path.isEmpty() || (back && from.isEmpty()))
            continue;
        const QFileInfo at(path);
        if (at.isSymLink() || !at.exists())
            continue;
        if (!back) {
            const QString now = e.recordsMade && !at.isDir() ? os::fileIdentity(path) : QString();
            removes = removes || at.isDir() || (removesFiles && (!e.recordsMade || (!now.isEmpty() && now == step.made)));
        } else if (existsHere(from)) {
            removes = removes
                || (step.kind == UndoStep::Kind::MoveBack && os::isRegularFile(path) && os::isRegularFile(from)
                    && os::SameFileContents(path, from));
        } else {
            returns = true;
        }
    }
    using T = ActEntry::TakeBack;
    return returns && removes ? T::ReturnsAndRemoves : returns ? T::Returns : removes ? T::Removes : T::Nothing;
}

bool takeBack(const ActEntry& e, QString& actPath, QStringList& formerActPaths, QStringList& pendingDirs,
              QStringList& kept)
{
    // An entry of the earlier form (no process line) noted as made by its run whatever it found
    // in its working folders, the user's own files among them: no file it names as made goes,
    // only a folder it names that is empty.
    const bool removesFiles = !e.process.isEmpty();
    // What this take-back put back where the run had moved it from: the run's own as it was there.
    QHash<QString, QString> restored;
    bool any = false;
    for (auto it = e.undo.crbegin(); it != e.undo.crend(); ++it) {
        const UndoStep& step = *it;
        const bool back = step.kind != UndoStep::Kind::Remove;
        // Where the step's paths lead now: inside the report folder, or nowhere.
        const QString path = os::pathInside(step.path, e.reportFolder);
        const QString from = back ? os::pathInside(step.from, e.reportFolder) : QString();
        if (path.isEmpty() || (back && from.isEmpty()))
            continue;
        // What stands at the path itself, its name kept as its bytes.
        struct stat at {};
        if (::lstat(os::nameBytes(path).constData(), &at) != 0 || S_ISLNK(at.st_mode)) {
            // Moved back by a start cut short: the act is where it went.
            if (step.kind == UndoStep::Kind::MoveBack && atOrInside(actPath, step.path)
                && existsHere(relocated(actPath, step.path, step.from)))
                actPath = relocated(actPath, step.path, step.from);
            continue;
        }
        if (step.kind == UndoStep::Kind::Remove) {
            if (S_ISDIR(at.st_mode)) {
                if (::rmdir(os::nameBytes(path).constData()) == 0)
                    any = true;
                else
                    pendingDirs << path;
            } else if (const QString now = e.recordsMade ? os::fileIdentity(path) : QString();
                       removesFiles
                       && (!e.recordsMade || (!now.isEmpty() && (now == step.made || now == restored.value(path))))) {
                any = ::unlink(os::nameBytes(path).constData()) == 0 || any;
            } else if (e.recordsMade) {
                // Noted and never recorded as made (the run died first), or replaced since: what
                // stands there is not what the run made.
                kept << path;
            }
            continue;
        }
        // The act went there (its run's entry may not have said so yet) or lies there.
        if (step.from == actPath)
            formerActPaths << step.path;
        else if (atOrInside(actPath, step.path))
            formerActPaths << actPath;
        if (existsHere(from)) {
            // The original stayed (the run died between the copy and the removal): what it put at
            // `path` is its copy. A file that came there since is somebody else's: both stay.
            if (step.kind == UndoStep::Kind::MoveBack && os::isRegularFile(path) && os::isRegularFile(from)
                && os::SameFileContents(path, from))
                any = ::unlink(os::nameBytes(path).constData()) == 0 || any;
            continue;
        }
        struct stat former {};
        if ((::lstat(os::nameBytes(from).constData(), &former) == 0 && S_ISLNK(former.st_mode))
            || !QDir().mkpath(QFileInfo(from).path()))
            continue;
        const bool done = step.kind == UndoStep::Kind::MoveBack
            ? std::rename(os::nameBytes(path).constData(), os::nameBytes(from).constData()) == 0
            : os::isRegularFile(path) && os::ShellCopyFiles(path, from);
        if (done && step.kind == UndoStep::Kind::MoveBack && atOrInside(actPath, step.path))
            actPath = relocated(actPath, step.path, step.from);
        if (done)
            restored.insert(from, os::fileIdentity(from));
        any = done || any;
    }
    formerActPaths.removeDuplicates();
    return any;
}

// Where the act of a run whose changes stay went by them (moved into its archive before the
// entry said so): the report rows name it there.
void followAct(ActEntry& e)
{
    for (const UndoStep& step : e.undo)
        if (step.kind != UndoStep::Kind::Remove && step.from == e.finalPath && !existsHere(e.finalPath)
            && existsHere(step.path)) {
            e.formerActPaths << e.finalPath;
            e.finalPath = step.path;
            e.workingPath = workingPathOf(step.path);
        }
}

bool renameIfThere(const QString& from, const QString& to)
{
    return !existsHere(from) || std::rename(os::nameBytes(from).constData(), os::nameBytes(to).constData()) == 0;
}

// The act (its final name and its working file) lying in a working folder of its dead run goes
// where the run would have put it; the entry says where before it goes, and where it came from,
// so that a start cut in between finishes the move. False when the entry could not say so.
bool moveActHome(ActEntry& e, const std::function<bool()>& save)
{
    // A move a start began.
    if (!e.movedFrom.isEmpty() && !existsHere(e.finalPath) && !existsHere(e.workingPath)) {
        renameIfThere(e.movedFrom, e.finalPath);
        renameIfThere(workingPathOf(e.movedFrom), e.workingPath);
        return true;
    }
    // Only out of the working folders runs make in a report folder.
    bool inWork = false;
    for (const QString& w : e.workFolders) {
        const QString name = QFileInfo(QDir::cleanPath(w)).fileName();
        inWork = inWork
            || ((name == PackageTempFolderName || name == FormingFolderName) && realFolder(w)
                && !os::pathInside(e.finalPath, w).isEmpty());
    }
    // The act's home is judged as its report folder is: a link to it leads there.
    if (e.actHome.isEmpty() || !inWork || FolderIdentity(e.actHome).isEmpty()
        || (!existsHere(e.finalPath) && !existsHere(e.workingPath)))
        return true;
    const QString from = e.finalPath;
    const QString target = FreeActPath(e.actHome, QFileInfo(from).fileName());
    e.movedFrom = from;
    e.formerActPaths << from;
    e.finalPath = target;
    e.workingPath = workingPathOf(target);
    if (!save())
        return false;
    renameIfThere(from, e.finalPath);
    renameIfThere(workingPathOf(from), e.workingPath);
    return true;
}

// A working folder left holding files is named with them (the first few), those of `kept` in it
// first.
QString folderWithFiles(const QString& folder, const QStringList& kept)
{
    QStringList files;
    // The kept paths are resolved: so is the folder for them.
    const QString real = os::realFolderPath(folder);
    for (const QString& k : kept)
        if (inside(k, real) && existsHere(k))
            files << QDir(real).relativeFilePath(k);
    // Every name as it is held, shown as the user reads it: a name that is not UTF-8 is no less
    // there, and one with a line break shows it escaped.
    QStringList names;
    for (const os::FolderEntry& e : os::FolderHandle::open(folder).entries())
        names << e.name;
    std::sort(names.begin(), names.end());
    for (const QString& n : names)
        if (!files.contains(n))
            files << n;
    for (QString& f : files)
        f = os::shownPath(f);
    if (files.size() > 5)
        files = files.mid(0, 5) << QStringLiteral("...");
    return os::shownPath(folder) + QStringLiteral(" (") + files.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool isPlaceholder(const QString& path)
{
    const int fd = os::openRegularFile(path, O_RDONLY);
    if (fd < 0)
        return false;
    QByteArray head(4096, Qt::Uninitialized);
    const ssize_t n = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    return n >= 0 && head.left(n) == QStringEncoder("windows-1251").encode(kActNotFinishedLine + QStringLiteral("\r\n"));
}

// Something other than a regular file stands at the act's place: it is never opened.
bool notAFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() && !fi.isSymLink() && !os::isRegularFile(path);
}

// The entry goes out of the journal's sight under another name, and is named.
InterruptedAct setAside(const QString& entryPath, const ActEntry& e, const QString& outside)
{
    InterruptedAct act;
    act.holder = e.host + QLatin1Char(':') + QString::number(e.pid);
    act.run = e.run;
    act.reportFolder = e.reportFolder;
    act.finalPath = e.finalPath;
    act.found = false;
    act.earlierForm = e.process.isEmpty();
    act.outside = outside;
    act.setAside = entryPath + kAsideSuffix;
    if (std::rename(os::nameBytes(entryPath).constData(), os::nameBytes(act.setAside).constData()) != 0) {
        ::unlink(os::nameBytes(entryPath).constData());
        act.setAside = entryPath;
    }
    return act;
}

// Finishes one dead run; nullopt when it is left for later.
std::optional<InterruptedAct> finishRun(const QString& entryPath, ActEntry e, bool cut, const QString& host,
                                        const std::function<std::optional<QString>(const InterruptedAct&)>& lastLine,
                                        const RunAlive& alive, const FinishScope& scope)
{
    const QString holder = e.host + QLatin1Char(':') + QString::number(e.pid);
    const auto leave = [&](ReportFolderLock& lock) -> std::optional<InterruptedAct> {
        lock.keep();
        if (scope.unfinished)
            *scope.unfinished << holder;
        return std::nullopt;
    };
    // The run's reports as a caller of the finisher is asked about them, its act apart.
    const auto itsReports = [&] {
        InterruptedAct reports;
        reports.holder = holder;
        reports.run = e.run;
        reports.reports = e.reports;
        reports.mark = e.mark;
        reports.database = e.database;
        reports.finalPath = e.finalPath;
        reports.formerPaths = e.formerActPaths;
        reports.found = false;
        return reports;
    };
    // An entry not read whole is not followed: what it names of the folder may be any part of what
    // the run did. It is set aside and told; its reports that carry its mark go all the same.
    if (cut) {
        if (e.mark.isEmpty())
            e.reports.clear();
        if (!e.ended && !e.reports.isEmpty())
            lastLine(itsReports());
        InterruptedAct act = setAside(entryPath, e, QString());
        act.cut = true;
        return act;
    }
    // A forming that cleared its reports' mark had ended, though its entry was cut before it said
    // so: nothing of it is taken back.
    if (!e.ended && e.run == ActRun::Forming && !e.reports.isEmpty() && !e.mark.isEmpty() && scope.reportsStand) {
        const std::optional<bool> stand = scope.reportsStand(itsReports());
        if (!stand) {
            ReportFolderLock none;
            return leave(none);
        }
        if (*stand)
            e.ended = e.actClosed = true;
    }
    // The run's reports are its own wherever its folder stands, while they carry its mark: they go
    // now, told as such, while its act waits for the folder.
    const auto removeReportsNow = [&] {
        if (e.ended || e.reports.isEmpty())
            return;
        followAct(e);
        lastLine(itsReports());
    };

    // A report folder out of reach now (a drive not mounted yet, the folder renamed): nothing in
    // it can be told from what lies outside it, so its files wait for it, the entry kept.
    // The folder itself, however its entry names it (through a link or by its own path).
    const QString folder = FolderIdentity(e.reportFolder);
    if (!e.reportFolder.isEmpty() && folder.isEmpty()) {
        removeReportsNow();
        if (scope.note)
            scope.note(QStringLiteral("прерванная работа %1 в папке %2 будет завершена позже: папка недоступна")
                           .arg(holder, QDir::toNativeSeparators(e.reportFolder)));
        ReportFolderLock none;
        return leave(none);
    }
    // Whatever the entry names lies in its report folder, links resolved, and its act is a file;
    // else nothing of it is done in any folder. Its reports that still carry its mark go all the
    // same: they are its own whatever its entry names.
    QString outside = PathOutsideItsFolder(e);
    for (const QString& act : {e.workingPath, e.finalPath})
        if (outside.isEmpty() && notAFile(act))
            outside = act;
    if (!outside.isEmpty()) {
        removeReportsNow();
        return setAside(entryPath, e, outside);
    }
    const auto save = [&] {
        try {
            RewriteActEntry(entryPath, e);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };

    // The report folder: still the dead run's while its lock is; a live run's waits for it.
    ReportFolderLock lock;
    ReportFolderLock::Found found = ReportFolderLock::Found::None;
    if (!folder.isEmpty())
        found = lock.holdLeftBy(folder, host, alive, [&](const FolderLockFacts& f) {
            return f.host.compare(e.host, Qt::CaseInsensitive) == 0 && f.pid == e.pid && !alive(f.identity(), f.writtenAt)
                && (e.lockToken.isEmpty() || f.token == e.lockToken)
                && (e.process.isEmpty() || f.process.isEmpty() || f.process == e.process);
        });
    if (found == ReportFolderLock::Found::Live) {
        removeReportsNow();
        if (scope.note)
            scope.note(QStringLiteral("прерванная работа %1 в папке %2 будет завершена позже: папку занимает %3")
                           .arg(holder, QDir::toNativeSeparators(e.reportFolder),
                                lock.holder().isEmpty() ? QStringLiteral("другая работа") : lock.holder()));
        return leave(lock);
    }
    const bool own = found == ReportFolderLock::Found::Taken;

    // What the run changed there: taken back while nobody has worked there since, else left. A
    // run that reached its end stands as it is.
    QStringList pendingDirs, kept;
    if (!e.undo.isEmpty() && !e.ended) {
        if (own) {
            // Said before it is done: a start cut half way still tells it.
            if (!e.takenBack) {
                e.takenBack = true;
                e.takenBackWhat = takeBackPlan(e);
                if (!save())
                    return leave(lock);
            }
            QString actPath = e.finalPath;
            takeBack(e, actPath, e.formerActPaths, pendingDirs, kept);
            os::killPoint("start.returned");
            if (actPath != e.finalPath) {
                e.finalPath = actPath;
                e.workingPath = workingPathOf(actPath);
            }
        } else {
            e.notReturned = true;
            followAct(e);
        }
    }
    // Out of the working folder, which the next run on the report folder empties.
    if (!e.finalPath.isEmpty() && !moveActHome(e, save))
        return leave(lock);
    if (own) {
        // The folders the run made, now that the act has left them, the deepest first.
        std::sort(pendingDirs.begin(), pendingDirs.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& d : pendingDirs)
            QDir().rmdir(d);
        RemoveEmptyWorkFolders(folder);
        // A working folder the run made things in that is still there holds what it did not
        // make (its act apart, which stays where it is when it has no other home).
        for (const QString& w : e.workFolders)
            if (!e.ended && !e.undo.isEmpty() && realFolder(w) && !os::pathInside(w, folder).isEmpty()
                && os::pathInside(e.finalPath, w).isEmpty()
                && !e.leftFolders.contains(w))
                e.leftFolders << w;
        // What a run that had ended still had to remove.
        if (e.ended)
            for (const QString& f : e.onEndRemove)
                if (const QString file = os::pathInside(f, e.reportFolder); os::isRegularFile(file))
                    ::unlink(os::nameBytes(file).constData());
    }
    if (!e.undo.isEmpty()) {
        e.undo.clear();
        if (!save())
            return leave(lock);
    }

    InterruptedAct act;
    act.holder = holder;
    act.run = e.run;
    act.reports = e.reports;
    act.mark = e.mark;
    act.earlierForm = e.process.isEmpty();
    act.database = e.database;
    act.reportFolder = e.reportFolder;
    act.takenBack = e.takenBack;
    act.returned = e.takenBackWhat == ActEntry::TakeBack::NotSaid || e.takenBackWhat == ActEntry::TakeBack::Returns
        || e.takenBackWhat == ActEntry::TakeBack::ReturnsAndRemoves;
    act.removedMade = e.takenBackWhat == ActEntry::TakeBack::Removes || e.takenBackWhat == ActEntry::TakeBack::ReturnsAndRemoves;
    act.notReturned = e.notReturned;
    act.movedFrom = e.movedFrom;
    act.ended = e.ended;
    for (const QString& w : e.leftFolders)
        if (realFolder(w))
            act.leftFolders << folderWithFiles(w, kept);

    if (!e.ended) {
        // The act itself was being written; or it was whole and its run went on after it (or a
        // start cut short had already given it its name and its line).
        QString target;
        if (existsHere(e.workingPath))
            target = e.workingPath;
        else if ((e.actClosed || e.endAt >= 0) && existsHere(e.finalPath))
            target = e.finalPath;
        else if (isPlaceholder(e.finalPath))
            QFile::remove(e.finalPath); // the run died before it wrote a line of its act
        act.workingPath = e.workingPath;
        act.finalPath = e.finalPath;
        act.formerPaths = e.formerActPaths;
        act.actClosed = e.actClosed && target == e.finalPath;
        act.found = !target.isEmpty();
        const std::optional<QString> line = lastLine(act);
        if (!line)
            return leave(lock);
        if (act.found) {
            // Where the line goes is noted first: however often a start is cut, the act gets it
            // once.
            if (e.endAt < 0) {
                e.endAt = QFileInfo(target).size();
                if (!save())
                    return leave(lock);
            }
            const QByteArray tail =
                QStringEncoder("windows-1251").encode(QStringLiteral("\r\n") + *line + QStringLiteral("\r\n"));
            // A failure leaves the files and the entry for the next start. The working file
            // replaces the final name's placeholder.
            if (!writeAtSynced(target, e.endAt, tail))
                return leave(lock);
            os::killPoint("start.line");
            if (target == e.workingPath
                && std::rename(os::nameBytes(e.workingPath).constData(), os::nameBytes(e.finalPath).constData())
                    != 0)
                return leave(lock);
        }
    } else {
        act.finalPath = e.finalPath;
        act.found = existsHere(e.finalPath);
    }
    // The lock goes, then the entry: a start cut in between finds an entry of a run whose folder
    // is no longer its own, and finishes it without touching the folder.
    if (own)
        lock.release();
    CloseActEntry(entryPath);
    return act;
}

} // namespace

QString ActJournalFolder(const QString& startFolder)
{
    return startFolder.isEmpty() ? QString() : QDir(startFolder).filePath(ActJournalFolderName);
}

namespace {

// Each kept journal under a key of its own (a digest of the folder as it resolves): two programs
// noting theirs at once write two keys, and neither loses the other's.
QString keptJournalKey(const QString& real)
{
    return QStringLiteral("RunJournals/")
        + QString::fromLatin1(QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

void KeepJournal(const QString& journalFolder)
{
    const QString real = os::realFolderPath(journalFolder);
    if (real.isEmpty())
        return;
    QSettings kept(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZARED"), QStringLiteral("Tolvek"));
    if (kept.value(keptJournalKey(real)).toString() == real)
        return;
    kept.setValue(keptJournalKey(real), real);
    kept.sync();
    // Not kept, a dead run's lock naming this journal is not followed from another start folder:
    // its run is finished only when this start folder's program starts again. The administrator
    // learns why.
    if (kept.status() != QSettings::NoError)
        log::write(QStringLiteral("Не удалось записать в настройки %1, что журнал прерванных работ %2 ведется на этом "
                                  "рабочем месте: прерванная работа из него будет завершена только при запуске программы "
                                  "из этой папки.")
                       .arg(QDir::toNativeSeparators(kept.fileName()), QDir::toNativeSeparators(real)));
}

bool IsKeptJournal(const QString& journalFolder)
{
    const QString real = os::realFolderPath(journalFolder);
    if (real.isEmpty() || QFileInfo(real).fileName() != ActJournalFolderName)
        return false;
    const QSettings kept(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZARED"), QStringLiteral("Tolvek"));
    return kept.value(keptJournalKey(real)).toString() == real;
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
    if (!putWhole(entryPath, entryContent(entry)))
        throw std::runtime_error(QStringLiteral("Не удалось записать сведения об акте %1")
                                     .arg(QDir::toNativeSeparators(entryPath))
                                     .toStdString());
}

void CloseActEntry(const QString& entryPath)
{
    if (!entryPath.isEmpty())
        ::unlink(os::nameBytes(entryPath).constData());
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
        const QFileInfo fi(path), work(workingPathOf(path));
        return fi.exists() || fi.isSymLink() || work.exists() || work.isSymLink();
    };
    for (int n = 2; taken(candidate); ++n)
        candidate = dir.filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
    return candidate;
}

UndoStep MoveStep(const QString& dest, const QString& source)
{
    const QFileInfo there(dest);
    return {there.exists() || there.isSymLink() ? UndoStep::Kind::CopyBack : UndoStep::Kind::MoveBack, dest, source};
}

QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<std::optional<QString>(const InterruptedAct&)>& lastLine,
                                            const RunAlive& alive, const FinishScope& scope)
{
    QList<InterruptedAct> finished;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return finished;
    const QDir dir(journalFolder);
    const JournalClaim claim(journalFolder);
    struct Dead {
        QString entryPath;
        ActEntry e;
        bool cut = false;
    };
    QList<Dead> dead;
    for (const QString& name : dir.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        bool cut = false;
        std::optional<ActEntry> e = readEntry(entryPath, &cut);
        if (!e) {
            // Every entry a run writes is put in place whole: one that does not read as an entry
            // (junk bytes, no regular file) is nobody's. Set aside and told, never acted on.
            if (!claim.busy() && setAside(entryPath)) {
                InterruptedAct junk;
                junk.setAside = entryPath + kAsideSuffix;
                junk.unreadable = true;
                junk.found = false;
                finished << junk;
            }
            continue;
        }
        if (e->host.compare(host, Qt::CaseInsensitive) != 0 || alive(os::ProcessIdentity::of(e->pid, e->process), e->writtenAt))
            continue;
        if (!scope.reportFolder.isEmpty() && (e->reportFolder.isEmpty() || !SameFolder(e->reportFolder, scope.reportFolder)))
            continue;
        dead.append({entryPath, *e, cut});
    }
    if (claim.busy()) {
        // Another start finishes them now.
        if (!dead.isEmpty() && scope.note)
            scope.note(QStringLiteral("прерванные работы завершает другой запуск программы"));
        if (scope.unfinished)
            for (const Dead& d : dead)
                *scope.unfinished << d.e.host + QLatin1Char(':') + QString::number(d.e.pid);
        return finished;
    }
    removeHalfWrittenEntries(dir, host, alive);
    for (const Dead& d : dead) {
        const std::optional<InterruptedAct> act = finishRun(d.entryPath, d.e, d.cut, host, lastLine, alive, scope);
        // A run that left no act and nothing to say is gone without a word.
        if (act
            && (act->found || act->ended || act->takenBack || act->notReturned || !act->leftFolders.isEmpty()
                || !act->setAside.isEmpty()))
            finished << *act;
    }
    return finished;
}

QSet<int> FormingReportsInJournal(const QString& journalFolder, const QString& database)
{
    QSet<int> reports;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return reports;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kEntrySuffix}, QDir::Files | QDir::Hidden)) {
        bool cut = false;
        const std::optional<ActEntry> e = readEntry(dir.filePath(name), &cut);
        if (!e || e->run != ActRun::Forming || (!e->database.isEmpty() && e->database != database))
            continue;
        for (int repn : e->reports)
            reports.insert(repn);
    }
    return reports;
}

QList<SetAsideEntry> UnseenSetAsideEntries(const QString& journalFolder)
{
    QList<SetAsideEntry> unseen;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return unseen;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kAsideSuffix}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = dir.filePath(name);
        const QFileInfo seen(path + kSeenSuffix);
        if (seen.exists() || seen.isSymLink())
            continue;
        const std::optional<QStringList> lines = entryLines(path);
        bool ok = false;
        const qint64 pid = lines ? lines->value(1).toLongLong(&ok) : 0;
        unseen.append({path, lines && ok ? lines->value(0) + QLatin1Char(':') + QString::number(pid) : QString()});
    }
    return unseen;
}

void MarkSetAsideSeen(const QStringList& paths)
{
    for (const QString& path : paths) {
        const int fd = openNoFollow(path + kSeenSuffix, O_WRONLY | O_CREAT);
        if (fd >= 0)
            ::close(fd);
    }
}

namespace {

struct WorkEntry {
    QString host;
    qint64 pid = 0;
    QString folder;
    QString reportFolder; // empty in an entry of the earlier form
    QString process;
    QString folderNode; // the report folder's device and inode; empty in an entry of an earlier form
    QDateTime writtenAt;
};

// The device and inode of the folder at `path` (links followed): the folder itself, wherever it
// has been moved since and whatever names lead to it. Empty when no folder is there.
QString folderNode(const QString& path)
{
    const os::FolderHandle folder = path.isEmpty() ? os::FolderHandle() : os::FolderHandle::open(path);
    return folder.isOpen() ? QStringLiteral("%1:%2").arg(folder.device()).arg(folder.inode()) : QString();
}

std::optional<WorkEntry> readWorkEntry(const QString& path)
{
    WorkEntry e;
    const std::optional<QStringList> read = entryLines(path, &e.writtenAt);
    if (!read)
        return std::nullopt;
    const QStringList& lines = *read;
    bool ok = false;
    const bool escaped = lines.contains(kEscapedPaths);
    const auto pathOf = [escaped](const QString& text) { return escaped ? unescapedPath(text) : text; };
    e.host = lines.value(0);
    e.pid = lines.value(1).toLongLong(&ok);
    e.folder = pathOf(lines.value(2));
    for (const QString& l : lines.mid(3)) {
        if (l.startsWith(kReportFolder))
            e.reportFolder = pathOf(l.mid(kReportFolder.size()));
        else if (l.startsWith(kProcess))
            e.process = l.mid(kProcess.size());
        else if (l.startsWith(kFolderNode))
            e.folderNode = l.mid(kFolderNode.size());
    }
    // Only a working folder of the install.
    if (!ok || e.host.isEmpty() || !QFileInfo(e.folder).fileName().startsWith(StagingFolderPrefix))
        return std::nullopt;
    return e;
}

} // namespace

QString OpenWorkEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& folder)
{
    // The folder the files are for, as it is reached now, every link resolved: should a link take
    // its place later, the entry no longer leads there.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString real = os::realFolderPath(QFileInfo(clean).path());
    const QString reportFolder = real.isEmpty() ? QFileInfo(clean).path() : real;
    return createEntry(journalFolder, host, pid, kWorkSuffix,
                       (host + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n')
                        + escapedPath(QDir(reportFolder).filePath(QFileInfo(clean).fileName())) + QLatin1Char('\n')
                        + kReportFolder + escapedPath(reportFolder) + QLatin1Char('\n') + kProcess
                        + os::identityOfRun(pid).text() + QLatin1Char('\n') + kEscapedPaths + QLatin1Char('\n')
                        + kFolderNode + folderNode(reportFolder) + QLatin1Char('\n'))
                           .toUtf8(),
                       QStringLiteral("Не удалось записать сведения о рабочей папке в папку %1"));
}

void CloseWorkEntry(const QString& entryPath)
{
    if (!entryPath.isEmpty())
        ::unlink(os::nameBytes(entryPath).constData());
}

QList<InterruptedWork> FinishInterruptedWork(const QString& journalFolder, const QString& host, const RunAlive& alive)
{
    QList<InterruptedWork> done;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return done;
    const JournalClaim claim(journalFolder);
    if (claim.busy())
        return done;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kWorkSuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        const std::optional<WorkEntry> e = readWorkEntry(entryPath);
        if (!e) {
            CloseWorkEntry(entryPath);
            continue;
        }
        if (e->host.compare(host, Qt::CaseInsensitive) != 0
            || alive(os::ProcessIdentity::of(e->pid, e->process), e->writtenAt))
            continue;
        const QString holder = e->host + QLatin1Char(':') + QString::number(e->pid);
        // An entry of the earlier form names no report folder: the install's working folder was
        // always made right in it, so it is the folder's own, as it is reached now.
        const QString reportFolder = e->reportFolder.isEmpty() && e->process.isEmpty()
            ? QFileInfo(QDir::cleanPath(e->folder)).path()
            : e->reportFolder;
        // A report folder out of reach now (a drive not mounted yet, the folder renamed away)
        // keeps what the install set aside there: the entry waits for the folder to be back.
        if (!reportFolder.isEmpty() && FolderIdentity(reportFolder).isEmpty()) {
            done.append({e->folder, holder, false, {}, true});
            continue;
        }
        // The working folder itself, right in its report folder, which is still reached as it was
        // when noted (no link has taken the place of any folder on its way): what lies elsewhere
        // is nobody's to move or remove. The report folder moved (or a folder it lies in), a link
        // left under the old name, is still that folder when the link leads to the very folder
        // noted (its device and inode): the install is finished where the folder is now.
        QString place = QDir::cleanPath(reportFolder);
        if (const QString now = FolderIdentity(reportFolder);
            !now.isEmpty() && now != place && !e->folderNode.isEmpty() && folderNode(now) == e->folderNode)
            place = now;
        const QString staging = reportFolder.isEmpty() ? QString() : os::pathInside(e->folder, reportFolder);
        if (staging.isEmpty() || FolderIdentity(reportFolder) != place || QFileInfo(staging).path() != place
            || QFileInfo(staging).isSymLink()) {
            const QString aside = entryPath + kAsideSuffix;
            if (std::rename(os::nameBytes(entryPath).constData(), os::nameBytes(aside).constData()) != 0)
                CloseWorkEntry(entryPath);
            done.append({e->folder, holder, false, aside});
            continue;
        }
        if (realFolder(staging))
            done.append({e->folder, holder, RecoverStagedInstall(staging), {}});
        CloseWorkEntry(entryPath);
    }
    return done;
}

UnpackEntry::UnpackEntry(const QString& journalFolder, const QString& host, qint64 pid)
    : journal_(journalFolder), host_(host), pid_(pid)
{
}

UnpackEntry::~UnpackEntry()
{
    CloseWorkEntry(path_);
}

bool UnpackEntry::note(const QString& reportFolder, const QString& folder)
{
    if (journal_.isEmpty())
        return true;
    reportFolder_ = reportFolder;
    folders_ << folder;
    QStringList folders;
    for (const QString& f : folders_)
        folders << escapedPath(f);
    const QByteArray content = (host_ + QLatin1Char('\n') + QString::number(pid_) + QLatin1Char('\n')
                                + escapedPath(reportFolder_) + QLatin1Char('\n') + folders.join(QLatin1Char('\n'))
                                + QLatin1Char('\n') + kProcess + os::identityOfRun(pid_).text() + QLatin1Char('\n')
                                + kEscapedPaths + QLatin1Char('\n'))
                                   .toUtf8();
    try {
        if (path_.isEmpty())
            path_ = createEntry(journal_, host_, pid_, kUnpackSuffix, content,
                                QStringLiteral("Не удалось записать сведения о рабочей папке в папку %1"));
        else if (!putWhole(path_, content))
            return false;
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

QStringList FinishInterruptedUnpacks(const QString& journalFolder, const QString& host, const RunAlive& alive,
                                     const std::function<void(const QString&)>& note)
{
    QStringList removed;
    if (journalFolder.isEmpty() || !QFileInfo(journalFolder).isDir())
        return removed;
    const JournalClaim claim(journalFolder);
    if (claim.busy())
        return removed;
    const QDir dir(journalFolder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kUnpackSuffix}, QDir::Files | QDir::Hidden)) {
        const QString entryPath = dir.filePath(name);
        QDateTime writtenAt;
        const std::optional<QStringList> lines = entryLines(entryPath, &writtenAt);
        bool ok = false;
        const qint64 pid = lines ? lines->value(1).toLongLong(&ok) : 0;
        const QString runHost = lines ? lines->value(0) : QString();
        QStringList folders;
        QString process;
        const bool escaped = lines && lines->contains(kEscapedPaths);
        const auto pathOf = [escaped](const QString& text) { return escaped ? unescapedPath(text) : text; };
        for (const QString& l : lines ? lines->mid(3) : QStringList()) {
            if (l.startsWith(kProcess))
                process = l.mid(kProcess.size());
            else if (!l.isEmpty() && l != kEscapedPaths)
                folders << pathOf(l);
        }
        const os::ProcessIdentity run = os::ProcessIdentity::of(pid, process);
        if (lines && ok && (runHost.compare(host, Qt::CaseInsensitive) != 0 || alive(run, writtenAt)))
            continue;
        const QString reportFolder = lines && ok ? pathOf(lines->value(2)) : QString();
        const QString holder = runHost + QLatin1Char(':') + QString::number(pid);
        // The detection unpacked in a report folder its run held. Its folders are its own while
        // that folder's lock is gone or still the dead run's; a run that holds it now, or left it,
        // has worked there since: they wait for the folder to be free.
        ReportFolderLock lock;
        const QString folder = FolderIdentity(reportFolder);
        if (!reportFolder.isEmpty() && folder.isEmpty()) {
            // Out of reach now: its folders wait for it, the entry kept.
            if (note)
                note(QStringLiteral("пустые папки прерванной распаковки пакетов %1 в папке %2 будут удалены позже: "
                                    "папка недоступна")
                         .arg(holder, QDir::toNativeSeparators(reportFolder)));
            continue;
        }
        if (!folder.isEmpty()) {
            // Only the package folders in the report folder's "temp", and "temp" itself, every link
            // resolved: an entry naming another folder is nobody's to follow.
            const QString temp = QDir(folder).filePath(PackageTempFolderName);
            QStringList own;
            QString outside;
            for (const QString& f : folders) {
                const QString resolved = os::pathInside(f, reportFolder);
                if (atOrInside(resolved, temp))
                    own << resolved;
                else if (outside.isEmpty())
                    outside = f;
            }
            if (!outside.isEmpty()) {
                const QString aside = entryPath + kAsideSuffix;
                if (std::rename(os::nameBytes(entryPath).constData(), os::nameBytes(aside).constData()) != 0)
                    CloseWorkEntry(entryPath);
                if (note)
                    note(QStringLiteral("запись о распаковке пакетов %1 отложена и не выполнена: папка %2 лежит вне папки %3 (%4)")
                             .arg(holder, QDir::toNativeSeparators(outside),
                                  QDir::toNativeSeparators(QDir(reportFolder).filePath(PackageTempFolderName)),
                                  QDir::toNativeSeparators(aside)));
                continue;
            }
            const ReportFolderLock::Found found =
                lock.holdLeftBy(folder, host, alive, [&](const FolderLockFacts& f) {
                    return f.host.compare(runHost, Qt::CaseInsensitive) == 0 && f.pid == pid
                        && !alive(f.identity(), f.writtenAt);
                });
            // A folder nobody holds is held here while its folders go: a run taking it meanwhile
            // would otherwise lose the folder it has just made to unpack into.
            bool takenMeanwhile = false;
            if (found == ReportFolderLock::Found::None) {
                try {
                    takenMeanwhile = !lock.acquire(folder, host, os::hostFacts().userName());
                } catch (const std::exception& e) {
                    if (note)
                        note(QStringLiteral("пустые папки прерванной распаковки пакетов %1 в папке %2 не удалены: %3")
                                 .arg(holder, QDir::toNativeSeparators(reportFolder), QString::fromStdString(e.what())));
                    continue;
                }
            }
            if (takenMeanwhile || found == ReportFolderLock::Found::Live || found == ReportFolderLock::Found::Other) {
                if (note)
                    note(QStringLiteral("пустые папки прерванной распаковки пакетов %1 в папке %2 будут удалены позже: "
                                        "папку занимает %3")
                             .arg(holder, QDir::toNativeSeparators(reportFolder),
                                  lock.holder().isEmpty() ? QStringLiteral("другая работа") : lock.holder()));
                continue;
            }
            // The deepest first; only an empty one goes. A lock of the dead run, held meanwhile,
            // stays for the run's own entry to take away; the one taken here goes.
            std::sort(own.begin(), own.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
            for (const QString& f : own)
                if (realFolder(f) && QDir().rmdir(f))
                    removed << f;
            if (found == ReportFolderLock::Found::None)
                lock.release();
            else
                lock.keep();
        }
        CloseWorkEntry(entryPath);
    }
    return removed;
}

} // namespace zared::tolvek
