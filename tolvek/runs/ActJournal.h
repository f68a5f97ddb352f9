#pragma once

// Runs being made on this workstation. A run notes itself in the journal folder (one small file
// per run) before it takes its report folder's lock, naming the folder and the mark of that lock;
// its act is written under a working name beside its final name, which holds a line saying the
// act is not finished until the working file replaces it, and the entry names both paths. A run
// killed before its end leaves the entry; the next start of the program on the same workstation,
// or the next run there that takes the same report folder, finishes it: takes back what the run
// changed in its report folder (only while the folder's lock is still the dead run's own: no
// other run has worked there since), ends the act with a line telling what became of the run and
// gives it its final name. A run that goes on after closing its act keeps the entry until it
// ends, so that a kill meanwhile is told in the act too; a run that has ended keeps it until its
// lock is gone, so that the lock never outlives it.

#include "FolderIdentity.h"

#include "platform/os/ProcessIdentity.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zared::tolvek {

// What the final name holds while its act is written.
extern const QString kActNotFinishedLine;

// The journal's folder in a start folder.
inline const QString ActJournalFolderName = QStringLiteral(".acts-in-progress");
// <start folder>/.acts-in-progress
QString ActJournalFolder(const QString& startFolder);

// The journals this workstation keeps, noted in the account's own settings (outside every report
// folder) by each start of the program and each run that notes itself in one. A lock names the
// journal its run is noted in, and a lock lies in a report folder, which anybody may write: only a
// journal noted so is ever followed from a lock.
void KeepJournal(const QString& journalFolder);
bool IsKeptJournal(const QString& journalFolder);

// Whether the run a record names (a journal entry, a folder lock) still lives: its process, and
// when the record was last written (a record of the earlier form names its process by number
// alone). os::processLives by default; tests say it of the numbers they make up.
using RunAlive = std::function<bool(const os::ProcessIdentity& process, const QDateTime& writtenAt)>;

// folder/name, or folder/base_2.txt, _3 ... when an act of that name (or its working file, or a
// link) is already there: an act never takes the place of another.
QString FreeActPath(const QString& folder, const QString& name);

// What the run that writes the act does: an intake takes a report in; a forming run forms the
// report's documents and packages and takes nothing in.
enum class ActRun { Intake, Forming };

// A change a run makes to its report folder that stands only if the run reaches its end. The
// run notes it before it makes it; should the run die first, the next start takes it back.
struct UndoStep {
    enum class Kind {
        MoveBack, // `path` was moved there from `from`, where nothing stood: it goes back
        CopyBack, // `path` replaced a file there and came from `from`: a copy goes back, `path` stays
        Remove,   // `path` was made by the run where nothing stood: a file goes, a folder when empty
    };
    Kind kind = Kind::Remove;
    QString path;
    QString from;
    // Of a Remove step, what the run made at `path` (os::fileIdentity), recorded once it was made:
    // in an entry that records them, a file goes only while it is that one. Empty: not made yet.
    QString made = QString();
};
// Notes steps before the run takes them; when they cannot be noted, throws and the run must not
// take them. Empty: the run keeps no journal.
using UndoNote = std::function<void(const QList<UndoStep>&)>;
// The step that takes `dest` back should the run die: MoveBack from `source` where nothing
// stands at `dest` now, CopyBack where something does (it is replaced).
UndoStep MoveStep(const QString& dest, const QString& source);

// One run, as its entry names it.
struct ActEntry {
    QString host;
    qint64 pid = 0;
    QString workingPath; // empty while the run has no act yet
    QString finalPath;
    ActRun run = ActRun::Intake;
    // The act has its final name and the run goes on after it (a forming run's documents,
    // packages and archive): a kill now leaves a whole act whose run did not end.
    bool actClosed = false;
    // Reports the run has stored that stand only if the run reaches its end (a forming run's:
    // formed again, they would be stored twice). A dead run's are removed while they carry its
    // mark (`mark`), and only then.
    QList<int> reports;
    // The run's mark on those reports (REPORTS.INTAKE_RUN) until it ends; empty in an entry of an
    // earlier version, whose forming cleared it at once.
    QString mark;
    // The report database they are in: report numbers restart each year, and another year's
    // database holds reports of the same numbers.
    QString database;
    // Where the act goes when its run dies with the act in a working folder: the folder the
    // run itself would have put it in (empty: the act stays where it is).
    QString actHome;
    // Working folders of the run in its report folder ("temp", "Отчет по стационару"); what it
    // made in them is noted as its own (Remove steps), and only that goes for a dead run.
    QStringList workFolders;
    // The run records what it made at each path it noted (UndoStep::made): a noted file goes only
    // while it is what was recorded, a file never recorded (the run died before it made it, or
    // before it could say so) stays and is named. False in an entry of an earlier version, whose
    // noted files go as they did then (RecordMade; the runs of this version set it).
    bool recordsMade = false;
    // The report folder the run works in: every step below is taken back only inside it.
    QString reportFolder;
    // The mark of the run's lock of its report folder: while the folder's lock still bears it,
    // nobody has worked there since the run.
    QString lockToken;
    // What the run changed in its report folder, in the order it did (UndoStep).
    QList<UndoStep> undo;
    // Where the act lay before the start took it back: the report rows may still name it there.
    QStringList formerActPaths;
    QString movedFrom;      // the act left a working folder of its run from here
    bool takenBack = false; // a start took back (or began to take back) what the run had changed
    // What the take-back found to do, judged before it began: files to return from where the run
    // had moved them (the archive), files and folders the run made to remove. Neither: the run
    // had changed nothing there yet. Not said (an entry an earlier version took back): returned.
    enum class TakeBack { NotSaid, Nothing, Returns, Removes, ReturnsAndRemoves };
    TakeBack takenBackWhat = TakeBack::NotSaid;
    // The folder was another run's since: what the run changed there stayed as it was.
    bool notReturned = false;
    // Working folders that stayed because they hold files the run did not note as its own.
    QStringList leftFolders;
    // The run reached its end: nothing of it is taken back; should it die before its entry goes,
    // the start removes these files for it, as the run would have.
    bool ended = false;
    QStringList onEndRemove;
    // The act's length where the start's last line goes, noted before the line is written, so
    // that a start killed after writing it writes it once.
    qint64 endAt = -1;
    // The run's process whole ("<boot>.<start>", os::ProcessIdentity): a later process of the
    // same number is not the run. Empty in an entry of the earlier form.
    QString process;
    // When the entry was last written (read from the journal; not written into the entry).
    QDateTime writtenAt;
};

// Whether a path the entry names lies outside the folder it belongs to (every link resolved):
// the first such path, empty when there is none. The report folder holds everything of its run;
// an entry of a run without one holds its act in the act's own folder, reached without a link.
QString PathOutsideItsFolder(const ActEntry& entry);

// What a run is about to make at `path` (os::noteMaking), when it lies in one of its working
// folders `workFolders` (every link resolved): the folders not there yet from the working folder
// down, then the path itself when nothing stands there, each as a Remove step unless `noted` has
// a step at it already (a move to it is taken back as a move). Empty for a path elsewhere.
QList<UndoStep> MakingSteps(const QString& path, const QStringList& workFolders, const QList<UndoStep>& noted);
// What a run is about to make at `path` right in the folder `folder` (not below it, every link
// resolved), a folder that is no working folder of the run (its report folder): the file as a
// Remove step, when nothing stands there and `noted` has no step at it. Empty otherwise.
QList<UndoStep> FileMakingSteps(const QString& path, const QString& folder, const QList<UndoStep>& noted);

// The file at `path`, noted as about to be made (a Remove step of `undo`), is made: the step
// records what stands there now (os::fileIdentity). False when no such step notes it or it says
// so already.
bool RecordMade(QList<UndoStep>& undo, const QString& path);

// Notes the run; returns the entry's path (empty when no journal is kept, `journalFolder`
// empty). The entry is never seen half written. Throws runtime_error when it cannot be written.
QString OpenActEntry(const QString& journalFolder, const ActEntry& entry);
// Replaces what the entry says (empty path: nothing); the entry is never seen half written.
// Throws runtime_error when it cannot be written.
void RewriteActEntry(const QString& entryPath, const ActEntry& entry);
// The run has ended and its lock is gone: its entry goes.
void CloseActEntry(const QString& entryPath);

struct InterruptedAct {
    QString workingPath;
    QString finalPath; // where the act lies once finished
    QString holder; // host:pid of the run
    ActRun run = ActRun::Intake;
    bool actClosed = false; // the act was whole; the run died after it
    QList<int> reports;     // the entry's reports to remove
    QString mark;           // the run's mark on them (empty: an earlier version's entry)
    bool earlierForm = false; // the entry is of the earlier form (no process): it kept every file
    QString movedFrom;      // where the act lay before the start moved it home; empty: not moved
    bool found = true;      // the act was there to be finished
    QString database;       // the report database the reports are in (empty: not noted)
    QStringList formerPaths; // where else the act lay while its run went on (report rows may name them)
    QString reportFolder;    // the run's report folder
    bool takenBack = false;  // the start took back what the run had changed in its report folder
    bool returned = false;   // ... among it files the run had moved away (into the archive)
    bool removedMade = false; // ... among it files and folders the run had made
    bool notReturned = false; // another run had the folder since: nothing was taken back
    QStringList leftFolders;  // working folders left for files the run did not note as its own
                              // (those it noted and never recorded as made named first)
    bool ended = false;       // the run had reached its end: nothing to tell, no line written
    // The entry named a path outside the folder it belongs to: nothing of it was done, the entry
    // was set aside under this name, and `outside` is that path.
    QString setAside;
    QString outside;
    bool cut = false; // set aside for being not read whole (longer than is ever read, or cut short)
    bool unreadable = false; // set aside for not reading as an entry at all (junk in the journal)
};

// Which dead runs a finisher takes on and what it hears that nobody must answer.
struct FinishScope {
    // Only the runs of this report folder (a run about to take it); empty: every run.
    QString reportFolder;
    // A line for the log: a dead run that waits for a live one holding its folder, another
    // start finishing the journal meanwhile.
    std::function<void(const QString&)> note;
    // Dead runs left unfinished (waiting, or their line not to be written now), by holder.
    QStringList* unfinished = nullptr;
    // For a dead forming whose entry names its reports and its mark: whether the reports stand
    // unmarked, as the run leaves them once it has ended (its entry cut before it could say so);
    // nullopt when that cannot be told now (the run then waits, nothing of it done).
    std::function<std::optional<bool>(const InterruptedAct&)> reportsStand;
};

// The runs of `host` whose process is gone (a later process of the same number is another), each
// finished by one finisher at a time (another
// start finishing the journal meanwhile leaves them to it). A report folder a live run holds
// waits. Where the folder's lock is still the dead run's own, what the run changed there is taken
// back, last change first (never outside that folder, never through a link, never over a file
// that stands where one goes back), the lock being held meanwhile; what it noted as made in its
// working folders goes, and the folders once empty; a folder holding anything else stays and is
// named. An entry of the earlier form (no process) noted whatever lay in its working folders as
// made: of that only the empty folders go, every file stays. An entry that records what its run
// made (ActEntry::recordsMade) removes a noted file only while it is the one recorded; one never
// recorded stays and is named with its folder. Where the lock is gone or another
// run's, nothing is taken back. Then each working file still there gets, after an empty line, the
// line `lastLine` gives (once, however often the finisher is cut) and takes its final name; an act
// closed while its run went on gets that line appended under its final name. An act lying in a
// working folder of its run goes where the run would have put it. A run that had reached its end
// gets no line: what it left for its end is done for it. The lock goes, then the entry. `lastLine`
// is asked for every dead run's entry that did not end, also when its act is not there (`found`
// false; what it returns is not written then); nullopt leaves the entry, the act and the lock for
// the next start. Runs of other workstations and live runs are left alone. An entry that names a
// path outside its report folder (every link resolved: PathOutsideItsFolder), or an act that is no
// regular file, is neither done nor finished: it is set aside (renamed, no longer read) and
// returned with the path; `lastLine` is still asked for it (`found` false) before, since a
// forming's reports are its own wherever its files lie. So is an entry not read whole (`cut`:
// longer than is ever read, or of the sealed form without its end mark), nothing it names done
// but the removal of its reports that carry its mark. A dead forming whose reports stand
// (FinishScope::reportsStand) had ended and is finished as one. Returns the entries finished or
// set aside.
QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<std::optional<QString>(const InterruptedAct&)>& lastLine,
                                            const RunAlive& alive, const FinishScope& scope = {});

// The reports that the journal's entries of formings name, in the report database `database` (or
// in none they name): a report a dead run marked without saying its kind (an earlier version) is
// a forming's when its entry says so.
QSet<int> FormingReportsInJournal(const QString& journalFolder, const QString& database);

// An entry set aside (renamed "<entry>.aside", no longer read as an entry) stays in the journal for
// the user to check; it is told at every start until the user has seen it (the start's message
// was shown), then a mark beside it ("<entry>.aside.seen") says so.
struct SetAsideEntry {
    QString path;   // the entry set aside
    QString holder; // host:pid of its run, as far as it says
};
// The entries set aside in the journal that the user has not yet seen, by name.
QList<SetAsideEntry> UnseenSetAsideEntries(const QString& journalFolder);
// The user has seen them told: later starts no longer tell them.
void MarkSetAsideSeen(const QStringList& paths);

// Working folders that a run builds beside what it replaces (the combined report's): while the
// folder is in use it has an entry in the journal folder, naming the folder and the report folder
// it lies in. A run killed while putting the folder's files in place leaves the entry; the next
// start on the workstation finishes the move (every replaced file was already set aside) or puts
// back what was set aside, then removes the folder; while the report folder is out of reach the
// entry waits for it, as a dead run's act does. Only a working folder of the install that
// lies in its report folder itself (every link resolved) is so finished; an entry naming any
// other is set aside and named, and so is one of the earlier form, which names no report folder.
QString OpenWorkEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& folder);
void CloseWorkEntry(const QString& entryPath);

struct InterruptedWork {
    QString folder;   // the working folder removed (or named by the entry set aside)
    QString holder;   // host:pid of the run
    bool installed = false; // its files were put in place (else what was set aside went back)
    QString setAside; // the entry set aside, doing nothing: its folder lay elsewhere
    bool waits = false; // its report folder is out of reach: nothing done, the entry kept for later
};
QList<InterruptedWork> FinishInterruptedWork(const QString& journalFolder, const QString& host, const RunAlive& alive);

// The folders the package detection makes to unpack packages into, noted before each is made
// (by the same entry, rewritten). A detection killed while it unpacks leaves the entry; the next
// start removes those of the folders that are empty, and "temp" of the report folder when empty,
// while the report folder is still the dead detection's (its lock gone or the dead run's own).
class UnpackEntry {
public:
    UnpackEntry(const QString& journalFolder, const QString& host, qint64 pid);
    ~UnpackEntry();
    UnpackEntry(const UnpackEntry&) = delete;
    UnpackEntry& operator=(const UnpackEntry&) = delete;
    // Notes `folder` (in the report folder `reportFolder`) before it is made; false when it
    // cannot be noted.
    bool note(const QString& reportFolder, const QString& folder);

private:
    QString journal_, host_, path_;
    qint64 pid_ = 0;
    QString reportFolder_;
    QStringList folders_;
};
// The unpack folders of dead detections that are still empty go; returns them. A report folder
// another run holds (or a run that is gone left locked) is left as it is, its entry kept for a
// later start, and `note` gets a line for the log that it waits; so is one out of reach. Only
// folders inside the report folder's "temp" (every link resolved) are looked at; an entry naming
// another is set aside and `note` names it.
QStringList FinishInterruptedUnpacks(const QString& journalFolder, const QString& host, const RunAlive& alive,
                                     const std::function<void(const QString&)>& note = {});

} // namespace zared::tolvek
