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
// kill point "between" after each line.
ZARED_CHILD_TASK(WriteThreeLines)
{
    const QByteArray path = QFile::encodeName(args.value(0));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 3;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\n";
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
        bool killed;
        const char* left;
    };
    const Case cases[] = {
        {"", false, "line 1\nline 2\nline 3\n"},
        {"between", true, "line 1\n"},
        {"between:2", true, "line 1\nline 2\n"},
        {"between:4", false, "line 1\nline 2\nline 3\n"}, // never reached that often
        {"elsewhere", false, "line 1\nline 2\nline 3\n"},
    };
    for (const Case& c : cases) {
        zared::testing::TempDir dir;
        const QString file = dir.file("out.txt");
        const auto end = zared::testing::runChildTask("WriteThreeLines", {file}, c.killAt);
        EXPECT_EQ(end.killed, c.killed) << c.killAt << "\n" << end.output.constData();
        if (c.killed)
            EXPECT_EQ(end.signal, SIGKILL) << c.killAt;
        else
            EXPECT_EQ(end.exitCode, 0) << c.killAt << "\n" << end.output.constData();
        EXPECT_EQ(contents(file), QByteArray(c.left)) << c.killAt;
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
