#pragma once

// One run per report folder, across processes and workstations: a lock file created atomically
// in the folder (never through a link), held with an advisory lock while the run works and
// removed at its end. The file names the run: host, process, account, time and a mark of its
// own that the run's journal entry repeats, so that whoever finds the lock left behind can tell
// whether it is still the dead run's, or whether another run has taken the folder since.
//
// A lock is left by a run that is gone when no process holds it and it names a process of this
// workstation that is no longer alive (by its number, its start and the machine's boot: a later
// process of the same number is another), or when it stayed empty or unreadable for longer than
// a writer ever takes to write it (kUnwrittenLockSeconds): its writer died between making the
// file and writing it. Such a lock is taken over, but for the written lock of another account's
// run, whose work in the folder only that account's next start can finish: it refuses the folder
// naming the account. Any other lock refuses the folder. A lock that is no
// regular file (a named pipe, a device, a folder put under its name) is never opened to wait on
// it: it refuses the folder at once, named as such. The lock also names the journal its run is
// noted in, so that a run of the same workstation started from another start folder finishes the
// dead run before it takes the folder.

#include "ActJournal.h"
#include "ReportLayout.h"

#include "platform/os/MadeFiles.h"
#include "platform/os/ProcessIdentity.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace zared::tolvek {

// What a lock file says of its run; what does not read as such is left empty.
struct FolderLockFacts {
    QString host;
    qint64 pid = 0;
    QString pidText; // the number as the lock writes it, where it is beyond any process number
    QString user;
    QString since;
    QString token; // the run's own mark
    QString process; // the run's process whole ("<boot>.<start>"); empty in a lock of the earlier form
    QString journal; // the journal folder the run is noted in; empty when not said
    QDateTime writtenAt; // when the lock file was last written
    bool notRegular = false; // something that is no regular file stands under the lock's name
    // The account whose run made the lock file (its owner); -1 when not known.
    qint64 ownerUid = -1;
    // The lock was made by a run of another account of this machine than this process's: the
    // account the lock names where it is one of this machine's (a share may show every file as
    // one account's), else the file's owner.
    bool otherAccount() const;
    // That account's name (its number where the machine does not name it).
    QString ownerName() const;
    bool written() const { return !host.isEmpty() && pid > 0; }
    // The run's process as the lock names it.
    os::ProcessIdentity identity() const { return os::ProcessIdentity::of(pid, process); }
};

// A writer writes its lock within a moment of making the file: an empty or unreadable lock file
// older than this is a dead writer's.
inline constexpr int kUnwrittenLockSeconds = 30;

class ReportFolderLock {
public:
    static inline const QString& kFileName = IntakeLockFileName; // ".tolvek-intake.lock"

    ReportFolderLock() = default;
    ~ReportFolderLock();
    ReportFolderLock(const ReportFolderLock&) = delete;
    ReportFolderLock& operator=(const ReportFolderLock&) = delete;
    // The lock held by `other` is held here from now on (a lock held here before is released);
    // `other` holds none.
    ReportFolderLock(ReportFolderLock&& other) noexcept;
    ReportFolderLock& operator=(ReportFolderLock&& other) noexcept;

    // A new mark for a run's lock.
    static QString NewToken();

    // Takes the lock for this process, with `token` as its mark (empty: a new one) and naming the
    // journal folder `journal` the run is noted in; false with holder() set when another run has
    // it. A lock left by a run that is gone is taken over. Throws runtime_error when the lock file
    // cannot be created at all.
    bool acquire(const QString& folder, const QString& host, const QString& user, const QString& token = {},
                 const QString& journal = {});

    // What the folder's lock is to someone finishing a dead run.
    enum class Found {
        None,  // there is no lock
        Live,  // a run holds it, or may (another workstation's, a live process's, one being written)
        Taken, // it is the dead run's (`theRuns`): now held here, release() removes it
        Other, // it was left by another run that is gone
    };
    // Looks at the folder's lock with `host`'s eyes and `alive` for its processes; holds it when
    // `theRuns` says it is the one being looked for and no process holds it. facts() tells what
    // it said.
    Found holdLeftBy(const QString& folder, const QString& host, const RunAlive& alive,
                     const std::function<bool(const FolderLockFacts&)>& theRuns);
    // Only looks at the folder's lock, holding nothing.
    static FolderLockFacts FactsOf(const QString& folder);

    // Removes the lock held here (only while the file is still the one taken) and lets it go.
    void release();
    // Lets the lock held here go and leaves its file as it is.
    void keep();
    bool held() const { return fd_ >= 0; }

    // Who holds the folder, as the refusal names it: "ws-12 (процесс 4711, ivanov, с 09:07:30
    // 05.03.2014)"; empty when unknown.
    QString holder() const { return holder_; }
    // The mark of the lock taken, or the facts of the lock looked at last.
    QString token() const { return token_; }
    const FolderLockFacts& facts() const { return facts_; }
    // acquire() refused the folder because another account's run died holding it.
    bool leftByAnotherAccount() const { return otherAccountsDeadRun_; }

    // The message of a refused run.
    static QString BusyMessage(const QString& folder, const QString& holder);
    // The message of a run refused because no regular file stands under the lock's name.
    static QString NotAFileMessage(const QString& folder);
    // The message of a run refused because another account's run died holding the folder: only
    // that account's next start finishes it (its journal is that account's), so the folder is
    // left as the dead run left it.
    static QString OtherAccountMessage(const QString& folder, const FolderLockFacts& facts);

private:
    int fd_ = -1;
    QString path_;
    QString holder_;
    QString token_;
    FolderLockFacts facts_;
    bool otherAccountsDeadRun_ = false;
};

// A report folder taken for one run before anything in it is prepared, tidied or unpacked. The
// run is noted in the journal first (the entry names the folder and the mark its lock will bear),
// the workstation's dead runs in the folder are finished, then the folder's lock is taken; a
// refusal leaves the folder as it was found. Whoever starts a run takes its folder so (the intake
// button before it opens the trace, looks for packages or prepares the forming folders; the
// combined report before it merges) and hands it to the engine run, which goes on with the same
// entry and lock; an engine handed none takes its folder itself. What was not handed on goes with
// the claim: the lock, then the entry.
class FolderClaim {
public:
    struct Request {
        QString folder;
        QString journalFolder; // where the run is noted; empty: nowhere
        QString host;          // the workstation's whole name
        qint64 pid = 0;
        QString user;
        ActRun run = ActRun::Intake;
        // Finishes the workstation's dead runs in the folder: empty when none is left, else why the
        // folder cannot be taken now. Empty function: none is looked for.
        std::function<QString(const QString& folder)> finishDeadRuns;
    };
    // A run of this process, by this account on this workstation (its whole name), as an engine
    // run takes its folder by default.
    static Request ForThisProcess(const QString& folder, const QString& journalFolder, ActRun run,
                                  std::function<QString(const QString& folder)> finishDeadRuns);

    FolderClaim() = default;
    ~FolderClaim();
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

    // Takes the folder: empty when it is held here, else the refusal to tell the user (another run
    // holds the folder, or a dead run's work there waits). Throws runtime_error when the lock file
    // cannot be made.
    QString take(const Request& request);
    // An engine run's folder: the claim `handed` (may be null) goes on here when it holds the
    // folder for the same run of the same process, and is empty afterwards; else the folder is
    // taken now (take()).
    QString takeOrGoOn(FolderClaim* handed, const Request& request);
    // Whether the folder is held here for the run `host`:`pid`.
    bool holds(const QString& folder, const QString& host, qint64 pid) const;
    // The run as its entry notes it.
    const ActEntry& entry() const { return entry_; }
    // What the run is about to make in its working folder `workFolder` of the report folder
    // before its engine goes on with the entry (the forming folders' preparation): noted in the
    // entry as the run's own (UndoStep), so that a run killed before its act takes it back like
    // any other change. Throws runtime_error when it cannot be noted: the run must not make it.
    // Nothing is noted for a run noted nowhere. `workFolder` empty: files the run makes in the
    // report folder itself (the trace), each noted by its own step, no folder's content.
    UndoNote undoNote(const QString& workFolder);
    // What the run makes in its working folders `workFolders` of the report folder before its
    // engine goes on with the entry (the packages the detection unpacks for it): noted in the
    // entry as the run's own as it is made (os::noteMaking) while the listener returned lives, and
    // what was made recorded once it is (os::noteMade), for these and for what undoNote noted.
    // A note that cannot be written leaves the file unnoted: it stays should the run die.
    std::unique_ptr<os::MakingListener> listenMaking(const QStringList& workFolders);
    // The lock goes into `lock` and the entry's path is returned (empty: the run is noted nowhere):
    // both are the run's from now on, which lets the lock go before it closes the entry.
    QString handOver(ReportFolderLock& lock);
    // Lets the folder go: the lock, then the entry.
    void release();

private:
    ReportFolderLock lock_;
    ActEntry entry_;
    QString entryPath_;
};

// The report folder taken by whoever starts a run, for its engine to go on with: null, the
// refusal told to the user, when it cannot be taken.
std::shared_ptr<FolderClaim> TakeFolderForRun(const FolderClaim::Request& request);

} // namespace zared::tolvek
