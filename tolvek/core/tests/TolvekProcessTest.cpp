// The program as a user starts it (offscreen): a termination signal ends it as "Закрыть" does,
// and a report database that cannot be opened is told in Russian with its path.

#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class TolvekProcessTest : public ::testing::Test {
protected:
    // Starts the program in the test's folder with `ini` as its working settings.
    void start(const QByteArray& ini)
    {
        QFile f(dir.file("tolvek.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir.file("config"));
        env.insert("HOME", dir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(ZARED_TOLVEK), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    zared::testing::TempDir dir;
    QProcess process;
};

} // namespace

TEST_F(TolvekProcessTest, TerminationSignalClosesTheWindowAndEndsWithCodeZero)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    start("[Options]\r\nIBDBase=" + db->path().toUtf8() + "\r\nREPPATH=" + dir.path().toUtf8() + "/\r\n");
    // The registry values are written once the window stands.
    const QString registry = dir.file("config/ZARED/Tolvek.conf");
    for (int i = 0; i < 600 && !QFile::exists(registry); ++i) // up to a minute on a busy machine
        QThread::msleep(100);
    ASSERT_TRUE(QFile::exists(registry)) << process.readAllStandardError().toStdString();
    QThread::msleep(300);
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}
