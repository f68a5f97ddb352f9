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

#include <functional>

namespace zared::tolvek {

// What the final name holds while its act is written.
extern const QString kActNotFinishedLine;

// <start folder>/.acts-in-progress
QString ActJournalFolder(const QString& startFolder);

// What the run that writes the act does: an intake takes a report in; a forming run forms the
// report's documents and packages and takes nothing in.
enum class ActRun { Intake, Forming };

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
    QString finalPath;
    QString holder; // host:pid of the run
    ActRun run = ActRun::Intake;
    bool actClosed = false; // the act was whole; the run died after it
};

// The acts of runs of `host` whose process is gone: each working file still there gets, after
// an empty line, the line `lastLine` gives and takes its final name; an act closed while its
// run went on gets that line appended under its final name. The entry goes. Acts of other
// workstations and of live runs are left alone. Returns the acts finished.
QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<QString(const InterruptedAct&)>& lastLine,
                                            const std::function<bool(qint64)>& alive);

} // namespace zared::tolvek
