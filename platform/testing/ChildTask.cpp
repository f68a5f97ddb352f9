/*
 * Runs registered functions in child processes that start this same executable again, and reports
 * how each one ended. The parent passes the task's name in the environment, and
 * runChildTaskIfAsked() in the child finds it in the map filled at static initialisation.
 * runChildTaskThrough() does the spawning, waiting and collecting for the other runners.
 * runReleasedTogether() adds a meeting point made of files: each child creates its ready file, and
 * the parent then creates one go file that they all wait for.
 */
#include "ChildTask.h"

#include "TempDir.h"

#include "platform/os/KillPoint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The database engine writes its pages with pwrite64. Every test executable exports its own
// (cmake/Zared.cmake), which the engine binds to when it is loaded, so that a crash test can cut a
// step at any write of the engine's commit (ZARED_KILL_AFTER_WRITES, see KillPoint.h).
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset)
{
    using Write = ssize_t (*)(int, const void*, size_t, off64_t);
    // RTLD_NEXT finds the definition after this one, normally the C library's; a plain call by
    // name would come back here. The lookup is done once.
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pwrite64"));
    // Comes before the real write, so a process ended here has not made this write.
    zared::os::killPointWrite();
    return next(fd, buf, n, offset);
}

namespace zared::testing {

namespace {

std::map<std::string, ChildTaskFn>& tasks()
{
    // Registrations run during static initialisation, whose order across source files is not
    // fixed. A local static is built on first use, so the map exists for whichever comes first.
    static std::map<std::string, ChildTaskFn> m;
    return m;
}

} // namespace

bool registerChildTask(const char* name, ChildTaskFn fn)
{
    // A second task of the same name replaces the first.
    tasks()[name] = fn;
    return true;
}

bool waitForFile(const QString& path, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The file is looked for before the clock, so one that already exists counts even with a
    // timeout of zero.
    while (!QFile::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

qint64 goneProcess()
{
    // The child leaves by _exit, which skips the exit handlers and buffered output it copied from
    // the parent. Waiting for it matters: an unreaped child would remain as a zombie and its
    // number would still look alive.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

bool runChildTaskIfAsked(int argc, char** argv, int* exitCode)
{
    const char* name = std::getenv("ZARED_CHILD_TASK");
    if (!name || !*name)
        return false;
    const auto it = tasks().find(name);
    // An unknown name still returns true, so the caller treats the process as a child and takes
    // the exit code, not the tests.
    if (it == tasks().end()) {
        std::fprintf(stderr, "no child task named %s in this executable\n", name);
        *exitCode = 125;
        return true;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    *exitCode = it->second(args);
    // Output sent to a file is held in a buffer, so it is pushed out before the caller ends the
    // process.
    std::fflush(stdout);
    std::fflush(stderr);
    return true;
}

ChildEnd runChildTask(const QString& name, const QStringList& args, const QString& killAt,
                      const QStringList& extraEnv, int timeoutMs)
{
    // With no words in front, the test executable itself becomes argv[0].
    return runChildTaskThrough({}, name, args, killAt, extraEnv, timeoutMs);
}

ChildEnd runChildTaskThrough(const QStringList& through, const QString& name, const QStringList& args,
                             const QString& killAt, const QStringList& extraEnv, int timeoutMs)
{
    ChildEnd end;
    // Output goes to a file, not a pipe: nothing reads while the child runs, and a full pipe would
    // block it.
    QTemporaryFile out;
    if (!out.open()) {
        end.output = "cannot create the child's output file";
        return end;
    }

    std::vector<std::string> argStore;
    // These words come first, so the first of them is what gets spawned. posix_spawn does not
    // search PATH, hence it must be a path.
    for (const QString& word : through)
        argStore.push_back(QFile::encodeName(word).toStdString());
    argStore.push_back(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit().toStdString());
    // Pointers are taken only once argStore is complete, because growing it could move the
    // strings. It must outlive the spawn call.
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's temporary files go into a folder of the parent's, removed when the child has
    // ended: a child that is killed leaves nothing behind in the system's temporary folder.
    QTemporaryDir scratch;
    // A TMPDIR given by the caller wins over the scratch folder.
    const bool ownTmp = std::none_of(extraEnv.begin(), extraEnv.end(),
                                     [](const QString& x) { return x.startsWith(QLatin1String("TMPDIR=")); });

    // The parent's environment without the keys set here, then ours.
    std::vector<std::string> envStore;
    const auto overridden = [&](const char* entry) {
        const std::string e(entry);
        if (ownTmp && scratch.isValid() && e.rfind("TMPDIR=", 0) == 0)
            return true;
        // Dropped even when not set again below, so a kill point meant for this process does not
        // pass on to its child.
        for (const char* key : {"ZARED_CHILD_TASK=", "ZARED_KILL_AT=", "ZARED_KILL_AFTER_WRITES="})
            if (e.rfind(key, 0) == 0)
                return true;
        for (const QString& x : extraEnv) {
            // Compares the name with its "=", so an extra "PATH=/x" replaces PATH but leaves
            // PATHEXT alone.
            const std::string k = x.section('=', 0, 0).toStdString() + "=";
            if (e.rfind(k, 0) == 0)
                return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e))
            envStore.emplace_back(*e);
    envStore.push_back("ZARED_CHILD_TASK=" + name.toStdString());
    if (ownTmp && scratch.isValid())
        envStore.push_back("TMPDIR=" + QFile::encodeName(scratch.path()).toStdString());
    if (!killAt.isEmpty())
        envStore.push_back("ZARED_KILL_AT=" + killAt.toStdString());
    for (const QString& x : extraEnv)
        envStore.push_back(x.toLocal8Bit().toStdString());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one open file and therefore one offset, so they append to each other
    // instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, out.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), STDERR_FILENO);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        end.output = "posix_spawn failed";
        return end;
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        // WNOHANG returns at once while the child runs, which lets the loop check the deadline
        // about every 20 ms.
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0) {
            end.output = "waitpid failed";
            return end;
        }
        // After the kill a blocking wait reaps the child and fills in status.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // A separate handle starts at the beginning, whereas the child's writes have moved the offset
    // of the shared one.
    QFile read(out.fileName());
    if (read.open(QIODevice::ReadOnly))
        end.output = read.readAll();
    if (timedOut)
        end.output += "\n[timeout: the child was still running]";
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
        // A timeout also ends in SIGKILL, so it is excluded here; signal still shows it, and
        // exitCode stays -1.
        end.killed = end.signal == SIGKILL && !timedOut;
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    }
    return end;
}

std::vector<ChildEnd> runReleasedTogether(const std::vector<ChildRun>& runs, int timeoutMs)
{
    TempDir dir;
    const size_t n = runs.size();
    // Sized before any thread starts, so each thread writes its own slot without a lock. The ended
    // flags are atomic because this thread polls them meanwhile.
    std::vector<ChildEnd> ends(n);
    std::vector<std::atomic<bool>> ended(n);
    std::vector<std::thread> children;
    for (size_t i = 0; i < n; ++i)
        children.emplace_back([&, i] {
            // The folder and the place go last, where waitForRelease() looks for them.
            ends[i] = runChildTask(runs[i].task, runs[i].args + QStringList{dir.path(), QString::number(i)}, {}, {}, timeoutMs);
            ended[i] = true;
        });
    // Released once every one is ready, or one has ended without.
    const auto ready = [&] {
        for (size_t i = 0; i < n; ++i)
            if (ended[i] || !QFile::exists(dir.file(QStringLiteral("ready-%1").arg(i))))
                return false;
        return true;
    };
    const auto anyEnded = [&] {
        for (size_t i = 0; i < n; ++i)
            if (ended[i])
                return true;
        return false;
    };
    // If a child ends early, the go file is still created, so the others are not left waiting for
    // one that will never be ready.
    while (!ready() && !anyEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QFile go(dir.file(QStringLiteral("go")));
    go.open(QIODevice::WriteOnly);
    go.close();
    // All threads are joined before the folder and the vectors they refer to go out of scope.
    for (std::thread& t : children)
        t.join();
    return ends;
}

void waitForRelease(const QStringList& args)
{
    // With arguments ending in a folder and "3", this creates ready-3 in that folder.
    const QDir dir(args.value(args.size() - 2));
    QFile ready(dir.filePath(QStringLiteral("ready-") + args.last()));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    // There is no time limit here; the parent's timeout ends a child that is never released.
    while (!QFile::exists(dir.filePath(QStringLiteral("go"))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace zared::testing
