#pragma once

// Acts being written on this workstation. An act is written under a working name beside its
// final name, which holds a line saying the act is not finished until the working file
// replaces it. While that lasts the act has an entry in the journal folder (one small file per
// act) naming the run and both paths. A run killed before its act was closed leaves the entry;
// the next start of the program on the same workstation ends such an act with a line telling
// what became of the run and gives it its final name. A forming run that goes on after closing
// its act keeps the entry until it ends, so that a kill meanwhile is told in the act too.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zared::tolvek {

// What the final name holds while its act is written.
extern const QString kActNotFinishedLine;

// <start folder>/.acts-in-progress
QString ActJournalFolder(const QString& startFolder);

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
};
// Notes steps before the run takes them; when they cannot be noted, throws and the run must not
// take them. Empty: the run keeps no journal.
using UndoNote = std::function<void(const QList<UndoStep>&)>;
// The step that takes `dest` back should the run die: MoveBack from `source` where nothing
// stands at `dest` now, CopyBack where something does (it is replaced).
UndoStep MoveStep(const QString& dest, const QString& source);

// One act being written, as its entry names it.
struct ActEntry {
    QString host;
    qint64 pid = 0;
    QString workingPath;
    QString finalPath;
    ActRun run = ActRun::Intake;
    // The act has its final name and the run goes on after it (a forming run's documents,
    // packages and archive): a kill now leaves a whole act whose run did not end.
    bool actClosed = false;
    // Reports the run has stored that stand only if the run reaches its end (a forming run's:
    // formed again, they would be stored twice). A dead run's are removed.
    QList<int> reports;
    // The report database they are in: report numbers restart each year, and another year's
    // database holds reports of the same numbers.
    QString database;
    // Where the act goes when its run dies with the act in a working folder: the folder the
    // run itself would have put it in (empty: the act stays where it is). With
    // `actHomeIsNewFolder` the folder is made under the first free name (`actHome`, then
    // with "_1", "_2" ...), as the run makes the folder of its packages.
    QString actHome;
    bool actHomeIsNewFolder = false;
    // Working folders the run makes and removes itself; a dead run's go (only a report folder's
    // "temp" and "Отчет по стационару" are ever removed so).
    QStringList workFolders;
    // The report folder the run works in: a dead run's empty working folders and its lock of the
    // folder go; every step below is taken back only inside it.
    QString reportFolder;
    // What the run changed in its report folder, in the order it did (UndoStep).
    QList<UndoStep> undo;
    // Where the act lay before the start took it back: the report rows may still name it there.
    QStringList formerActPaths;
    bool takenBack = false; // a start took back what the run had changed
};

// Notes the act of the run; returns the entry's path (empty when no journal is kept,
// `journalFolder` empty). Throws runtime_error when the entry cannot be written.
QString OpenActEntry(const QString& journalFolder, const ActEntry& entry);
// Replaces what the entry says (empty path: nothing); the entry is never seen half written.
// Throws runtime_error when it cannot be written.
void RewriteActEntry(const QString& entryPath, const ActEntry& entry);
// The act was closed and its run ended: its entry goes.
void CloseActEntry(const QString& entryPath);

struct InterruptedAct {
    QString workingPath;
    QString finalPath; // where the act lies once finished
    QString holder; // host:pid of the run
    ActRun run = ActRun::Intake;
    bool actClosed = false; // the act was whole; the run died after it
    QList<int> reports;     // the entry's reports to remove
    QString movedFrom;      // where the act lay before the start moved it home; empty: not moved
    bool found = true;      // the act was there to be finished
    QString database;       // the report database the reports are in (empty: not noted)
    QStringList formerPaths; // where else the act lay while its run went on (report rows may name them)
    QString reportFolder;    // the run's report folder
    bool takenBack = false;  // the start took back what the run had changed in its report folder
};

// The acts of runs of `host` whose process is gone. First what the run changed in its report
// folder is taken back, last change first (never outside that folder, never through a link, never
// over a file that stands where one goes back), unless a live run holds the folder. Then each
// working file still there gets, after an empty line, the line `lastLine` gives and takes its
// final name; an act closed while its run went on gets that line appended under its final name.
// An act lying in a working folder of its run then goes where the run would have put it, the
// run's working folders go, and in its report folder the payers' empty working folders and the
// run's lock of the folder. The entry goes. `lastLine` is asked for every dead run's entry, also when its act is not
// there (`found` false; what it returns is not written then); nullopt leaves the entry, the
// act and the folders for the next start. Acts of other workstations and of live runs are
// left alone. Returns the entries finished.
QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<std::optional<QString>(const InterruptedAct&)>& lastLine,
                                            const std::function<bool(qint64)>& alive);

// Working folders that a run builds beside what it replaces (the combined report's): while the
// folder is in use it has an entry in the journal folder. A run killed while putting the
// folder's files in place leaves the entry; the next start on the workstation finishes the
// move (every replaced file was already set aside) or puts back what was set aside, then
// removes the folder.
QString OpenWorkEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& folder);
void CloseWorkEntry(const QString& entryPath);

struct InterruptedWork {
    QString folder;   // the working folder removed
    QString holder;   // host:pid of the run
    bool installed = false; // its files were put in place (else what was set aside went back)
};
QList<InterruptedWork> FinishInterruptedWork(const QString& journalFolder, const QString& host,
                                             const std::function<bool(qint64)>& alive);

} // namespace zared::tolvek
