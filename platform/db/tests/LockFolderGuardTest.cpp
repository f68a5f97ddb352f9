// Who holds a database file, told apart: an engine under another lock folder is refused by name;
// an engine under this process's lock folder, and a process that only inherited the descriptors
// of a program that has ended, are not.

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <sys/stat.h>
#include <sys/types.h>

using namespace zared;

namespace {

// Makes the file `path`, holding `text`.
bool make(const QString& path, const QByteArray& text = {})
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A program with the database of args[0] open. With args[1] "hold": it says so by making the file
// args[2] and keeps the database until the file args[3] appears. With "leave-child": as Vorlask
// starts Tolvek or the workbook's program, it starts a program that outlives the attachment and
// inherits its descriptors (their number in the file args[2]), then closes the database; and ends,
// or with args[3] goes on until that file appears.
ZARED_CHILD_TASK(HoldDatabase)
{
    auto c = std::make_unique<db::Connection>();
    c->open({args.value(0), QStringLiteral("SYSDBA")});
    c->scalar(QStringLiteral("select count(*) from rdb$relations"));
    if (args.value(1) == QLatin1String("leave-child")) {
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), &pid))
            return 1;
        c.reset();
        if (!make(args.value(2), QByteArray::number(pid)))
            return 1;
        return args.size() < 4 || zared::testing::waitForFile(args.value(3), 120000) ? 0 : 1;
    }
    if (!make(args.value(2)))
        return 1;
    return zared::testing::waitForFile(args.value(3), 120000) ? 0 : 1;
}

class LockFolderGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::ensureFirebirdEnvironment();
        database = dir.file(QStringLiteral("stac2018.fdb"));
        db::createDatabase({database, QStringLiteral("SYSDBA")}, false);
    }

    // Opens the database as every program does; empty when it opened, else what was said.
    QString open()
    {
        try {
            db::Connection c;
            c.open({database, QStringLiteral("SYSDBA")});
            return QString();
        } catch (const db::OtherLockFolderError& e) {
            return e.message();
        }
    }

    zared::testing::TempDir dir;
    QString database;
};

// Runs HoldDatabase "hold" in a child process with `extraEnv` while `check` runs.
template <typename Check>
void whileHeld(const QString& database, const QString& folder, const QStringList& extraEnv, Check check)
{
    const QString held = folder + QStringLiteral("/held"), release = folder + QStringLiteral("/release");
    QFile::remove(held);
    QFile::remove(release);
    zared::testing::ChildEnd end;
    std::thread holder([&] { end = zared::testing::runChildTask("HoldDatabase", {database, "hold", held, release}, {}, extraEnv); });
    const bool holds = zared::testing::waitForFile(held, 60000);
    if (holds)
        check();
    make(release);
    holder.join();
    ASSERT_TRUE(holds) << end.output.toStdString();
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
}

} // namespace

TEST_F(LockFolderGuard, AnEngineUnderTheSameLockFolderSharesTheFile)
{
    whileHeld(database, dir.path(), {}, [&] {
        const QString said = open();
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    });
}

TEST_F(LockFolderGuard, AnEngineUnderAnotherLockFolderIsRefusedByName)
{
    const QString other = dir.file(QStringLiteral("other-lock"));
    ASSERT_TRUE(QDir().mkpath(other));
    whileHeld(database, dir.path(), {QStringLiteral("FIREBIRD_LOCK=") + other}, [&] {
        const QString said = open();
        EXPECT_TRUE(said.contains(QStringLiteral("с папкой блокировок Firebird ") + other)) << said.toStdString();
    });
}

// The engine's lock table of the file removed from the lock folder while an engine holds it: an
// engine attached now would make a new one and not see the holder's locks.
TEST_F(LockFolderGuard, AnEngineWhoseLockTableWasRemovedIsRefused)
{
    whileHeld(database, dir.path(), {}, [&] {
        // The engine names it by the file's device and inode numbers; other tests' tables stay.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &st), 0);
        QByteArray id;
        id.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
        id.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
        const QString table = QDir(db::engineLockFolder()).filePath(QStringLiteral("fb_lock_") + QString::fromLatin1(id.toHex()));
        ASSERT_TRUE(QFile::remove(table)) << table.toStdString();
        EXPECT_FALSE(open().isEmpty());
    });
}

// Regression: a program that had started another one (Tolvek from Vorlask's menu, the workbook's
// program) and then closed the database or ended left the file locked in the kernel's list under
// its number, by the descriptors the other one inherited; its lock table gone with its
// attachment, every program then refused the file, naming that program (or a process that no
// longer existed), until the other program ended.
TEST_F(LockFolderGuard, TheDescriptorsAProgramLeftToItsChildAreNoHolder)
{
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the program ended" : "the program runs on");
        const QString pidFile = dir.file(QStringLiteral("child.pid")), release = dir.file(QStringLiteral("release"));
        QFile::remove(pidFile);
        QFile::remove(release);
        QStringList args{database, QStringLiteral("leave-child"), pidFile};
        if (!ends)
            args << release;
        zared::testing::ChildEnd end;
        std::thread program([&] { end = zared::testing::runChildTask("HoldDatabase", args); });
        const bool started = zared::testing::waitForFile(pidFile, 60000);
        QString said = QStringLiteral("not started");
        pid_t child = 0;
        if (started) {
            QFile file(pidFile);
            if (file.open(QIODevice::ReadOnly) && (child = pid_t(file.readAll().toLongLong())) > 0) {
                if (ends)
                    program.join();
                said = open();
                ::kill(child, SIGKILL);
            }
        }
        make(release);
        if (program.joinable())
            program.join();
        ASSERT_GT(child, 0) << end.output.toStdString();
        EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
        EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    }
}
