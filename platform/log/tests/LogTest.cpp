#include "Log.h"

#include "platform/testing/ChildTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zared;

TEST(Log, AppendsTimestampedEntriesAndCreatesItsFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/vorlask.log"));
    {
        log::ScopedFile scoped(path);
        log::write(QStringLiteral("первая запись"));
        log::write(QStringLiteral("вторая\nиз двух строк"));
    }
    EXPECT_TRUE(log::file().isEmpty());
    log::write(QStringLiteral("после: не в файл"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);  // three lines and the final newline
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d первая запись$"))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" вторая")));
    EXPECT_EQ(lines[2], QStringLiteral("из двух строк"));
}

namespace {

// A program with its log file args[0] set (empty: none) logs what the engine said.
ZARED_CHILD_TASK(LogTheEngine)
{
    log::ScopedFile scoped(args.value(0));
    log::write(QStringLiteral("I/O error during \"open O_CREAT\" operation for file \"/x.fdb\""));
    return 0;
}

} // namespace

// Regression: every entry also went to the console, so a program or tool started from a terminal
// printed the engine's English there beside its own Russian sentence (zared-report's refusal
// twice). With a log file set the entry goes there alone; without one, or with one that cannot be
// written (its folder cannot be made: a file stands in its way), the console still gets it, so
// that what the engine said is never lost.
TEST(Log, TheConsoleGetsAnEntryOnlyWhereNoFileTakesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tool.log"));
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const struct {
        const char* name;
        QString file;
        bool toConsole;
    } cases[] = {
        {"a log file", path, false},
        {"no log file", QString(), true},
        {"a log file that cannot be written", dir.filePath(QStringLiteral("not-a-folder/tool.log")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zared::testing::ChildEnd end = zared::testing::runChildTask("LogTheEngine", {c.file});
        ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        EXPECT_EQ(end.output.contains("I/O error"), c.toConsole) << end.output.constData();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("I/O error during"));
}
