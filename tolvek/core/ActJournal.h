#pragma once

// Acts being written on this workstation. An act is written under a working name beside its
// final name, which holds a line saying the act is not finished until the working file
// replaces it. While that lasts the act has an entry in the journal folder (one small file per
// act) naming the run and both paths. A run killed before its act was closed leaves the entry;
// the next start of the program on the same workstation ends such an act with a line telling
// what became of the run and gives it its final name.

#include <QList>
#include <QString>

#include <functional>

namespace zared::tolvek {

// What the final name holds while its act is written.
extern const QString kActNotFinishedLine;

// <start folder>/.acts-in-progress
QString ActJournalFolder(const QString& startFolder);

// Notes the act of the run host:pid; returns the entry's path (empty when no journal is kept,
// `journalFolder` empty). Throws runtime_error when the entry cannot be written.
QString OpenActEntry(const QString& journalFolder, const QString& host, qint64 pid, const QString& workingPath,
                     const QString& finalPath);
// The act was closed: its entry goes.
void CloseActEntry(const QString& entryPath);

struct InterruptedAct {
    QString workingPath;
    QString finalPath;
    QString holder; // host:pid of the run
};

// The acts of runs of `host` whose process is gone: each working file still there gets, after
// an empty line, the line `lastLine(finalPath)` gives and takes its final name; the entry goes.
// Acts of other workstations and of live runs are left alone. Returns the acts finished.
QList<InterruptedAct> FinishInterruptedActs(const QString& journalFolder, const QString& host,
                                            const std::function<QString(const QString& finalPath)>& lastLine,
                                            const std::function<bool(qint64)>& alive);

} // namespace zared::tolvek
