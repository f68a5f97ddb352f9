#include "platform/os/KillPoint.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes "line <i>" for i = 1..3 to the file of args[0] straight to the descriptor, passing the
// kill point "between" after each line; each write is counted as a test executable's write
// hook counts it.
ZARED_CHILD_TASK(WriteThreeLines)
{
    const QByteArray path = QFile::encodeName(args.value(0));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 3;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
        zared::os::killPointWrite();
        if (::write(fd, line.constData(), size_t(line.size())) != line.size())
            return 4;
        zared::os::killPoint("between");
    }
    ::close(fd);
    return 0;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(KillPoint, TheChildDiesByKillAtTheNamedPassAndKeepsWhatItWroteBefore)
{
    struct Case {
        const char* killAt;
        const char* afterWrites; // ZARED_KILL_AFTER_WRITES, empty: not set
        bool killed;
        const char* left;
    };
    const Case cases[] = {
        {"", "", false, "line 1\nline 2\nline 3\n"},
        {"between", "", true, "line 1\n"},
        {"between:2", "", true, "line 1\nline 2\n"},
        {"between:4", "", false, "line 1\nline 2\nline 3\n"}, // never reached that often
        {"elsewhere", "", false, "line 1\nline 2\nline 3\n"},
        // Counting writes from the pass on: the W-th write after it is never done.
        {"between", "1", true, "line 1\n"},
        {"between", "2", true, "line 1\nline 2\n"},
        {"between:2", "1", true, "line 1\nline 2\n"},
        {"between:2", "2", false, "line 1\nline 2\nline 3\n"}, // only one write follows
        {"elsewhere", "1", false, "line 1\nline 2\nline 3\n"},
        {"", "1", false, "line 1\nline 2\nline 3\n"},         // a count without a point arms nothing
    };
    for (const Case& c : cases) {
        zared::testing::TempDir dir;
        const QString file = dir.file("out.txt");
        const QStringList env = *c.afterWrites ? QStringList{QStringLiteral("ZARED_KILL_AFTER_WRITES=") + c.afterWrites}
                                               : QStringList{};
        const auto end = zared::testing::runChildTask("WriteThreeLines", {file}, c.killAt, env);
        const std::string what = std::string(c.killAt) + " after writes " + c.afterWrites;
        EXPECT_EQ(end.killed, c.killed) << what << "\n" << end.output.constData();
        if (c.killed)
            EXPECT_EQ(end.signal, SIGKILL) << what;
        else
            EXPECT_EQ(end.exitCode, 0) << what << "\n" << end.output.constData();
        EXPECT_EQ(contents(file), QByteArray(c.left)) << what;
    }
}

TEST(KillPoint, AnUnknownTaskIsReportedNotRunSilently)
{
    const auto end = zared::testing::runChildTask("NoSuchTask", {});
    EXPECT_FALSE(end.killed);
    EXPECT_EQ(end.exitCode, 125);
    EXPECT_TRUE(end.output.contains("NoSuchTask"));
}

} // namespace
