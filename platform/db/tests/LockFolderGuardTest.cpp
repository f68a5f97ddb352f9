// Who holds a database file, told apart: an engine under another lock folder is refused by name,
// however the file is reached (in-process, by an alias of the programs' configuration, through a
// server of this machine) and whoever runs it (this account, another, with the remedy that fits);
// an engine under the same lock folder, and a process that only inherited the descriptors of a
// program that has ended, are not.

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/OtherAccount.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace zared;

namespace {

// Makes the file `path`, holding `text`.
// Written under a working name and renamed: the other process waits for the name and must
// never read it half written.
bool make(const QString& path, const QByteArray& text = {})
{
    const QString working = path + QStringLiteral(".part");
    QFile file(working);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(working).constData(), QFile::encodeName(path).constData()) == 0;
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

// Opens the database args[0] as every program does, with the user and password of args[1] and
// the environment variable args[2] names (a server's login); exits 0 when it opened, 4 when it was
// refused by name (the refusal printed), 1 on any other failure.
ZARED_CHILD_TASK(OpenDatabase)
{
    try {
        db::Connection c;
        c.open({args.value(0), args.value(1), args.value(2).isEmpty() ? QString() : qEnvironmentVariable(args.value(2).toLatin1())});
        return 0;
    } catch (const db::OtherLockFolderError& e) {
        std::printf("%s\n", e.message().toUtf8().constData());
        return 4;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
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

// Runs HoldDatabase "hold" in a child process, by `run` (its arguments given), while `check` runs.
template <typename Run, typename Check>
void whileHeldBy(const QString& database, const QString& folder, Run run, Check check)
{
    const QString held = folder + QStringLiteral("/held"), release = folder + QStringLiteral("/release");
    QFile::remove(held);
    QFile::remove(release);
    zared::testing::ChildEnd end;
    std::thread holder([&] { end = run(QStringList{database, "hold", held, release}); });
    const bool holds = zared::testing::waitForFile(held, 60000);
    if (holds)
        check();
    make(release);
    holder.join();
    ASSERT_TRUE(holds) << end.output.toStdString();
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
}

// The same in a child process of this account with `extraEnv`.
template <typename Check>
void whileHeld(const QString& database, const QString& folder, const QStringList& extraEnv, Check check)
{
    whileHeldBy(database, folder,
                [&](const QStringList& args) { return zared::testing::runChildTask("HoldDatabase", args, {}, extraEnv); },
                check);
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
        // A program of this account: the remedy is its own lock folder, which its HOME decides.
        EXPECT_TRUE(said.contains(QStringLiteral("~/.local/share/zared/firebird/lock его домашней папки (переменная "
                                                 "окружения HOME)")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("запустите ее с той же HOME"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("только через сервер Firebird"))) << said.toStdString();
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
        // The holder's folder is this one: the refusal says its table was removed, not that the
        // two keep their locks in folders that differ.
        const QString said = open();
        EXPECT_TRUE(said.contains(QStringLiteral("чью таблицу блокировок этой базы удалили из папки ")
                                  + db::engineLockFolder()))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("разными папками"))) << said.toStdString();
    });
}

// A file of this machine reached through its server has one lock table, the server's: an engine
// in-process under another lock folder that holds it refuses the connection, naming the holder and
// the server, and one under the server's own lock folder shares it.
TEST_F(LockFolderGuard, AFileReachedThroughAServerOfThisMachineIsHeldUnderTheServersLocksAlone)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    // The server's configuration folder, whose "lock" folder it keeps its locks in (scripts/test
    // names it; its databases' folder lies in it unless another is given).
    const QString serverFolder = qEnvironmentVariable("ZARED_TEST_FB_SERVER_FOLDER", QFileInfo(server.dir).path());
    const QString other = dir.file(QStringLiteral("other-lock"));
    ASSERT_TRUE(QDir().mkpath(other));
    const struct {
        const char* holder;
        QStringList env;
        bool refused;
    } cases[] = {
        {"an engine under another lock folder", {QStringLiteral("FIREBIRD_LOCK=") + other}, true},
        {"an engine under the server's lock folder",
         {QStringLiteral("FIREBIRD=") + serverFolder, QStringLiteral("FIREBIRD_LOCK=") + serverFolder + QStringLiteral("/lock")},
         false},
    };
    // The server's lock folder is named where this account may look at the server: its own, or
    // any for root.
    const bool serversOwn = ::geteuid() == 0 || QFileInfo(serverFolder).ownerId() == ::geteuid();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.holder);
        // Only the server's account (or root) may work in the server's lock folder.
        if (!k.refused && !QFileInfo(serverFolder + QStringLiteral("/lock")).isWritable())
            continue;
        whileHeld(database, dir.path(), k.env, [&] {
            QString said;
            try {
                db::Connection c;
                c.open({server.server + u':' + database, QStringLiteral("SYSDBA"), server.password});
            } catch (const db::OtherLockFolderError& e) {
                said = e.message();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                return;
            }
            if (!k.refused) {
                EXPECT_TRUE(said.isEmpty()) << said.toStdString();
                return;
            }
            EXPECT_TRUE(said.contains(QStringLiteral("с папкой блокировок Firebird ") + other)) << said.toStdString();
            const QString servers = serversOwn ? QStringLiteral("в папке %1/lock").arg(serverFolder) : QStringLiteral("в другой папке");
            EXPECT_TRUE(said.contains(QStringLiteral("сервер %1, через который программа открывает базу, ведет блокировки %2")
                                          .arg(server.server, servers)))
                << said.toStdString();
        });
    }
}

// A database named by an alias of the programs' databases.conf is the file the alias names: a
// program of another lock folder holding it is seen.
TEST_F(LockFolderGuard, ADatabaseNamedByAnAliasIsLookedAtAsItsFile)
{
    const QString other = dir.file(QStringLiteral("other-lock"));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString root = dir.file(QStringLiteral("aliasing"));
    db::makePrivateFirebirdRoot(root);
    ASSERT_TRUE(make(root + QStringLiteral("/databases.conf.new"),
                     "# the year's database\nstac2018 = " + QFile::encodeName(database) + "\n"));
    QFile::remove(root + QStringLiteral("/databases.conf"));
    ASSERT_TRUE(QFile::rename(root + QStringLiteral("/databases.conf.new"), root + QStringLiteral("/databases.conf")));
    whileHeld(database, dir.path(), {QStringLiteral("FIREBIRD_LOCK=") + other}, [&] {
        const zared::testing::ChildEnd end = zared::testing::runChildTask(
            "OpenDatabase", {QStringLiteral("stac2018"), QStringLiteral("SYSDBA")}, {},
            {QStringLiteral("FIREBIRD=") + root, QStringLiteral("FIREBIRD_LOCK=") + root + QStringLiteral("/lock")});
        EXPECT_EQ(end.exitCode, 4) << end.output.constData();
        EXPECT_TRUE(QString::fromUtf8(end.output).contains(QStringLiteral("с папкой блокировок Firebird ") + other))
            << end.output.constData();
    });
}

// Two ordinary accounts of one group and a database file in their shared folder. Each keeps its
// locks in its own home: while the one holds the file in-process, the other is refused, opening it
// in-process or through the server of this machine, naming the holder's account and the server
// that lets both work on the file, never a lock folder they could share.
TEST_F(LockFolderGuard, AnotherAccountsProgramIsRefusedWithTheServerAsTheRemedy)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    QString why;
    const auto a = zared::testing::OtherAccount::create(QStringLiteral("zared-a"), dir.path(), &why);
    const auto b = a ? zared::testing::OtherAccount::create(QStringLiteral("zared-b"), dir.path(), &why) : std::nullopt;
    if (!b)
        GTEST_SKIP() << why.toStdString();
    const QString shared = dir.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(zared::testing::OtherAccount::share(shared, *a, 02770));
    const QString file = shared + QStringLiteral("/stac2018.fdb");
    ASSERT_TRUE(QFile::copy(database, file));
    ASSERT_TRUE(zared::testing::OtherAccount::share(file, *a, 0660));
    whileHeldBy(
        file, shared, [&](const QStringList& args) { return zared::testing::runChildTaskAs(*b, "HoldDatabase", args); },
        [&] {
            for (const QString& how : {file, server.server + u':' + file}) {
                SCOPED_TRACE(how.toStdString());
                const zared::testing::ChildEnd end = zared::testing::runChildTaskAs(
                    *a, "OpenDatabase", {how, QStringLiteral("SYSDBA"), QStringLiteral("ZARED_TEST_FB_PASSWORD")});
                const QString said = QString::fromUtf8(end.output);
                EXPECT_EQ(end.exitCode, 4) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("пользователь zared-b"))) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("только через сервер Firebird"))) << said.toStdString();
                EXPECT_FALSE(said.contains(QStringLiteral("запустите ее с той же HOME"))) << said.toStdString();
            }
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
