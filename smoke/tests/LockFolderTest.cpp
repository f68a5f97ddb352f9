// One database file, several programs on this machine started in every way the README names:
// each engine either waits for a row another holds or is refused naming the holder; none writes
// past another's lock.

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/db/Transaction.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace db = zared::db;
using zared::testing::TempDir;

namespace {

// A change of one row of a table every report database holds from its seed.
const QString kChange = QStringLiteral("update LPU set NAME = NAME where ID = 1");

// How a program's write beside a held row ended.
enum Outcome { Wrote = 0, Failed = 1, WaitedAndGaveUp = 3, RefusedByName = 4 };

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// A program at work: it reaches its database as the programs do (the same environment code at
// its start), changes the row and holds the change until `release` appears. Arguments: the
// database, the file it makes once it holds the row, the release file.
ZARED_CHILD_TASK(HoldHospitalRow)
{
    try {
        db::ensureFirebirdEnvironment();
        db::Connection c(db::StatementPath::Direct);
        c.open({args.value(0), QStringLiteral("SYSDBA")});
        db::Transaction held(c);
        c.execute(kChange);
        QFile flag(args.value(1));
        if (!flag.open(QIODevice::WriteOnly))
            return Failed;
        flag.close();
        return zared::testing::waitForFile(args.value(2), 600000) ? Wrote : Failed;
    } catch (const db::OtherLockFolderError& e) {
        say(e.message());
        return RefusedByName;
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return Failed;
    }
}

// Another program changing the same row: it waits up to two seconds for the row, as a program
// waits for a row another workplace holds.
ZARED_CHILD_TASK(ChangeHospitalRow)
{
    QElapsedTimer clock;
    try {
        db::ensureFirebirdEnvironment();
        db::setLockTimeout(2);
        db::Connection c(db::StatementPath::Direct);
        c.open({args.value(0), QStringLiteral("SYSDBA")});
        db::Transaction change(c);
        clock.start();
        c.execute(kChange);
        change.commit();
        say(QStringLiteral("written after %1 ms").arg(clock.elapsed()));
        return Wrote;
    } catch (const db::OtherLockFolderError& e) {
        say(e.message());
        return RefusedByName;
    } catch (const db::DbError& e) {
        if (!e.concurrentChange()) {
            say(e.message());
            return Failed;
        }
        say(QStringLiteral("waited %1 ms").arg(clock.elapsed()));
        return WaitedAndGaveUp;
    }
}

struct Ended {
    int code = -1;
    QString output;
};

Ended finish(QProcess& p, int timeoutMs = 120000)
{
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

void startChild(QProcess& p, const QString& task, const QStringList& args, QProcessEnvironment env)
{
    env.insert(QStringLiteral("ZARED_CHILD_TASK"), task);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), args);
}

Ended runChild(const QString& task, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    startChild(p, task, args, env);
    return finish(p);
}

// Waits for `flag` while the process that is to make it runs.
bool holds(QProcess& holder, const QString& flag)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(flag)) {
        if (holder.state() == QProcess::NotRunning || clock.elapsed() > 600000)
            return false;
        holder.waitForFinished(50);
    }
    return true;
}

class LockFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = dir.file(QStringLiteral("home"));
        data = dir.file(QStringLiteral("zared-okb"));
        database = data + QStringLiteral("/stac2018.fdb");
        ASSERT_TRUE(QDir().mkpath(home));
        // A user's shell: no Firebird settings of its own, a home of this test's.
        user = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "XDG_DATA_HOME", "ZARED_DATA", "ZARED_CHILD_TASK"})
            user.remove(QString::fromLatin1(name));
        user.insert(QStringLiteral("HOME"), home);
    }

    // The folder scripts/run starts its programs from: the build's tools, and in place of Tolvek
    // a program that holds a row of the data folder's database, as Tolvek opens it at its start.
    QString scriptBuild(const QString& held, const QString& release)
    {
        const QString build = dir.file(QStringLiteral("build"));
        const QString suite = QString::fromUtf8(ZARED_BUILD_DIR "/");
        for (const QString& tool : {QStringLiteral("db/zared-createdb"), QStringLiteral("bench/reportgen/zared-reportgen"),
                                    QStringLiteral("platform/ini/zared-ini")}) {
            QDir().mkpath(QFileInfo(build + u'/' + tool).path());
            EXPECT_TRUE(QFile::link(suite + tool, build + u'/' + tool)) << tool.toStdString();
        }
        const auto program = [&](const QString& name, const QByteArray& text) {
            QDir().mkpath(QFileInfo(build + u'/' + name).path());
            QFile f(build + u'/' + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        };
        program(QStringLiteral("tolvek/tolvek"),
                "#!/bin/sh\nexec env ZARED_CHILD_TASK=HoldHospitalRow '" + QFile::encodeName(QCoreApplication::applicationFilePath())
                    + "' \"$PWD/stac2018.fdb\" '" + QFile::encodeName(held) + "' '" + QFile::encodeName(release) + "'\n");
        program(QStringLiteral("vorlask/vorlask"), "#!/bin/sh\nexit 0\n");
        return build;
    }

    Ended report(const QProcessEnvironment& env)
    {
        const QString settings = dir.file(QStringLiteral("vorlask.ini"));
        QFile(settings).open(QIODevice::WriteOnly);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromUtf8(ZARED_BUILD_DIR "/vorlask/reports/driver/zared-report"),
                {"--database", database, "--year", "2018", "--job", "sample-lpu", "--output", dir.file("out"),
                 "--templates", zared::sourceDir() + "/templates", "--settings", settings, "--from", "1", "--to", "3",
                 "--ts", "1", "--oplat", "1", "--groups", "6"});
        return finish(p);
    }

    TempDir dir;
    QString home, data, database;
    QProcessEnvironment user;
};

} // namespace

// Tolvek started by scripts/run on a data folder of ZARED_DATA holds a row of its database. A
// program started directly, one started with XDG_DATA_HOME set, and zared-report come beside
// it: the two that change the row wait for it and give up, zared-report reads and saves its
// workbook; a program started with a Firebird configuration and lock folder of its own is
// refused, naming the holder and its folder. Then a program of the earlier version, which kept
// its lock folder in the data folder, holds the row: a program and zared-report of this version
// are both refused by name and write nothing.
TEST_F(LockFolderTest, EveryWayOfStartingWaitsForAnothersLockOrIsRefusedByName)
{
    // Slow by need: scripts/run makes the data folder with its databases and samples.
    const QString held = dir.file(QStringLiteral("held")), release = dir.file(QStringLiteral("release"));
    QProcessEnvironment script = user;
    script.insert(QStringLiteral("ZARED_DATA"), data);
    script.insert(QStringLiteral("ZARED_SKIP_BUILD"), QStringLiteral("1"));
    script.insert(QStringLiteral("BUILD_DIR"), scriptBuild(held, release));
    QProcess tolvek;
    tolvek.setProcessEnvironment(script);
    tolvek.setProcessChannelMode(QProcess::MergedChannels);
    tolvek.start(QStringLiteral("bash"), {zared::sourceDir() + QStringLiteral("/scripts/run"), QStringLiteral("tolvek")});
    struct Release {
        QString file;
        QProcess& process;
        ~Release()
        {
            QFile(file).open(QIODevice::WriteOnly);
            finish(process, 30000);
        }
    } releaseTolvek{release, tolvek};
    ASSERT_TRUE(holds(tolvek, held)) << QString::fromUtf8(tolvek.readAll()).toStdString();
    const qint64 holder = tolvek.processId();
    const QString commonLocks = home + QStringLiteral("/.local/share/zared/firebird/lock");

    QProcessEnvironment xdg = user;
    xdg.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("xdg")));
    for (const auto& [how, env] : {std::pair{"started directly", user}, std::pair{"started with XDG_DATA_HOME set", xdg}}) {
        const Ended change = runChild(QStringLiteral("ChangeHospitalRow"), {database}, env);
        EXPECT_EQ(change.code, WaitedAndGaveUp) << how << ": " << change.output.toStdString();
        // It gave up after its wait (the engine counts it in whole seconds, from the tick under
        // way), not at once as on a row that is no one's to wait for.
        const QString waited = change.output.section(QStringLiteral("waited "), 1).section(u' ', 0, 0);
        EXPECT_GE(waited.toInt(), 900) << how << ": " << change.output.toStdString();
    }
    const Ended beside = report(user);
    EXPECT_EQ(beside.code, 0) << beside.output.toStdString();
    EXPECT_TRUE(beside.output.contains(QStringLiteral("Сохранено: "))) << beside.output.toStdString();

    // A configuration of the user's own, with its own lock folder.
    const QString ownRoot = dir.file(QStringLiteral("own-firebird"));
    db::makePrivateFirebirdRoot(ownRoot);
    QProcessEnvironment own = user;
    own.insert(QStringLiteral("FIREBIRD"), ownRoot);
    own.insert(QStringLiteral("FIREBIRD_LOCK"), ownRoot + QStringLiteral("/lock"));
    const Ended refused = runChild(QStringLiteral("ChangeHospitalRow"), {database}, own);
    EXPECT_EQ(refused.code, RefusedByName) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("(процесс %1)").arg(holder))) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("с папкой блокировок Firebird ") + commonLocks))
        << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("ведет блокировки в папке ") + ownRoot + QStringLiteral("/lock")))
        << refused.output.toStdString();

    // The program started by scripts/run ends; one of the earlier version takes its place.
    QFile(release).open(QIODevice::WriteOnly);
    const Ended first = finish(tolvek);
    ASSERT_EQ(first.code, Wrote) << first.output.toStdString();
    const QString earlierRoot = data + QStringLiteral("/firebird");
    db::makePrivateFirebirdRoot(earlierRoot);
    QProcessEnvironment earlier = user;
    earlier.insert(QStringLiteral("FIREBIRD"), earlierRoot);
    earlier.insert(QStringLiteral("FIREBIRD_LOCK"), earlierRoot + QStringLiteral("/lock"));
    const QString held2 = dir.file(QStringLiteral("held2")), release2 = dir.file(QStringLiteral("release2"));
    QProcess old;
    startChild(old, QStringLiteral("HoldHospitalRow"), {database, held2, release2}, earlier);
    Release releaseOld{release2, old};
    ASSERT_TRUE(holds(old, held2)) << QString::fromUtf8(old.readAll()).toStdString();
    const QString named = QStringLiteral("(процесс %1) с папкой блокировок Firebird %2/lock").arg(old.processId()).arg(earlierRoot);

    const Ended program = runChild(QStringLiteral("ChangeHospitalRow"), {database}, user);
    EXPECT_EQ(program.code, RefusedByName) << program.output.toStdString();
    EXPECT_TRUE(program.output.contains(named)) << program.output.toStdString();
    const Ended tool = report(user);
    EXPECT_EQ(tool.code, 1) << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(named)) << tool.output.toStdString();
    EXPECT_FALSE(tool.output.contains(QStringLiteral("Сохранено: "))) << tool.output.toStdString();
}
