#pragma once

// Crash tests: work that runs in a child process which the test then sees die for real.
//
//   ZARED_CHILD_TASK(TakeReportIn)            // in a test file: what the child does
//   {
//       ... open the database of args[0], run the intake ...
//       return 0;
//   }
//
//   TEST(IntakeKill, ...) {
//       auto end = zared::testing::runChildTask("TakeReportIn", {dbPath}, "intake.afterCommit");
//       ASSERT_TRUE(end.killed) << end.output;
//       ... start again and check what the kill left ...
//   }
//
// The child is this test executable started again with ZARED_CHILD_TASK naming the task: the
// test main runs only that task (with the usual QApplication) and exits with its result.
// With `killAt` the child gets ZARED_KILL_AT, so zared::os::killPoint sends it SIGKILL there.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace zared::testing {

using ChildTaskFn = int (*)(const QStringList& args);

// Registers a task under `name`; used by ZARED_CHILD_TASK at static initialisation.
bool registerChildTask(const char* name, ChildTaskFn fn);

// Waits until the file `path` exists (another process's sign that it has come so far); false
// when it has not appeared within `timeoutMs`.
bool waitForFile(const QString& path, int timeoutMs = 60000);

// The number of a process of this machine that has surely ended (a child that exited at once):
// a dead run as a record names it.
qint64 goneProcess();

struct ChildEnd {
    bool killed = false;  // ended by SIGKILL
    int signal = 0;       // the signal that ended it, 0 when it exited
    int exitCode = -1;    // its exit code when it exited
    QByteArray output;    // its standard output and error, for failure messages
};

// Runs task `name` in a child process with `args`; `killAt` (empty: none) becomes ZARED_KILL_AT.
// The child inherits this process's environment plus `extraEnv` ("KEY=value" entries).
// Waits at most `timeoutMs`; a child still running then is killed, `killed` stays false and its
// output says it timed out.
ChildEnd runChildTask(const QString& name, const QStringList& args, const QString& killAt = {},
                      const QStringList& extraEnv = {}, int timeoutMs = 300000);
// The same, the test executable started by the program of `through` (its first word, a path, and
// the words before the executable): another account's child (OtherAccount.h).
ChildEnd runChildTaskThrough(const QStringList& through, const QString& name, const QStringList& args,
                             const QString& killAt = {}, const QStringList& extraEnv = {}, int timeoutMs = 300000);

// Workplaces released together, each a child process with attachments of its own: every task
// gets two more arguments (a folder and its place), gets ready (opens and reads what it needs),
// then calls waitForRelease(args); once every one is ready, all are released at once. Returns
// their ends in the order of `runs`.
struct ChildRun {
    QString task;
    QStringList args;
};
std::vector<ChildEnd> runReleasedTogether(const std::vector<ChildRun>& runs, int timeoutMs = 60000);
// In such a child: says it is ready and returns once all are released.
void waitForRelease(const QStringList& args);

// Called by the test main: runs the task named by ZARED_CHILD_TASK, if any. Returns true (and
// its exit code in `exitCode`) when this process is such a child.
bool runChildTaskIfAsked(int argc, char** argv, int* exitCode);

} // namespace zared::testing

#define ZARED_CHILD_TASK(name)                                                                   \
    static int zaredChildTask_##name(const QStringList& args);                                  \
    [[maybe_unused]] static const bool zaredChildTaskRegistered_##name =                        \
        ::zared::testing::registerChildTask(#name, &zaredChildTask_##name);                     \
    static int zaredChildTask_##name([[maybe_unused]] const QStringList& args)
