#pragma once

// A process as this machine knows it beyond its number. A number is given again to a later
// process, and after a reboot to any: a record that names a run by its process number alone
// takes that later process for the run. The machine's boot and the moment the process started
// in that boot tell one process from every other that had or will have its number.

#include <QDateTime>
#include <QString>

namespace zared::os {

struct ProcessIdentity {
    qint64 pid = 0;
    QString boot;      // the id of the machine's boot it ran in (32 hex digits); empty: not known
    qint64 start = -1; // clock ticks from that boot to the process's start; -1: not known

    bool known() const { return !boot.isEmpty() && start >= 0; }
    // "<boot>.<start>" as records keep it; empty when not known.
    QString text() const;
    // The process `pid` as a record's text (text()) names it; not known when the text is not such.
    static ProcessIdentity of(qint64 pid, const QString& text);
    bool operator==(const ProcessIdentity&) const = default;
};

// The id of this machine's boot (32 lower-case hex digits); empty when the system does not tell.
QString bootId();
// This process.
ProcessIdentity thisProcess();
// The process of this machine that has the number `pid` now: this process whole, another with
// its start when it can be read (start -1 when there is none), a number below 1 as it is.
ProcessIdentity processNow(qint64 pid);
// The identity a record of the run `pid` gives it: this process whole, any other only by its
// number (a run of another process, as tests make them, names itself so).
ProcessIdentity identityOfRun(qint64 pid);

// Whether the process a record names lives on this machine. A record that names its process
// whole is judged by all of it: a later process of the same number, or any after a reboot, is
// another, and the record's run is gone. A record of the earlier form names the number alone:
// the process now of that number is the record's only when it started before the record was
// last written (`writtenAt`, when known); a process started since came after the record's run.
bool processLives(const ProcessIdentity& process, const QDateTime& writtenAt = {});

} // namespace zared::os
