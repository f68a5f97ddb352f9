// A database the engine would not open is told by what failed: for a database opened in-process,
// its folder, its file, the engine's lock folder or the rights to one of them, each named; for a
// server, the server. Regression: the engine's lock-folder error of a local database was told as
// "Не удалось подключиться к серверу баз данных : сервер не доступен.", naming no server.

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/OpenFailure.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

using namespace zared;

namespace {

// The account a workplace without rights runs under, when the tests run as root (whom no file
// refuses).
constexpr uid_t kNobody = 65534;

// What the child task told, without the other lines of its output.
std::string told(const QByteArray& output)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(output).split('\n'))
        if (line.startsWith(QLatin1String("told: ")))
            lines << line.mid(6);
    return lines.join('\n').toStdString();
}

// Opens args[0] as the program does and prints what the user is told: "opened", or the cause and
// the headline. With args[1] "unprivileged" a child of root runs as nobody first.
ZARED_CHILD_TASK(OpenAndDescribe)
{
    if (args.value(1) == QLatin1String("unprivileged") && ::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::printf("cannot become nobody\n");
        return 3;
    }
    try {
        db::Connection c;
        c.open({args.value(0), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), QString()});
        std::printf("told: opened\n");
    } catch (const db::OpenError& e) {
        const db::OpenFailure f = db::DescribeOpenFailure(args.value(0), e);
        std::printf("told: cause %d\ntold: %s\n", int(f.cause), f.headline.toUtf8().constData());
    }
    return 0;
}

} // namespace

TEST(OpenFailure, EachCauseIsToldAsWhatItIsWithItsPath)
{
    zared::testing::TempDir dir;
    // Reachable by nobody: the rights the cases take away are their own.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup);
    const QString good = dir.file("stac2018.fdb");
    db::createDatabase({good, QStringLiteral("SYSDBA"), QString(), QString()});
    const QString openLock = dir.file("open-lock");
    ASSERT_TRUE(QDir().mkpath(openLock));
    QFile::setPermissions(openLock, QFileDevice::Permissions(0x7777));
    // A database every account may open, and the same in a file and in a folder nobody may open
    // (but root, whom the unprivileged cases leave).
    QFile::setPermissions(good, QFileDevice::Permissions(0x6666));
    const QString closedFile = dir.file("closed.fdb");
    ASSERT_TRUE(QFile::copy(good, closedFile));
    ASSERT_TRUE(QDir().mkpath(dir.file("closed")));
    ASSERT_TRUE(QFile::copy(good, dir.file("closed/stac2018.fdb")));
    struct Closed {
        QStringList paths;
        ~Closed()
        {
            for (const QString& p : paths)
                QFile::setPermissions(p, QFileDevice::Permissions(0x7777));
        }
    } closed{{closedFile, dir.file("closed")}};
    for (const QString& p : closed.paths)
        QFile::setPermissions(p, {});
    const QString notDatabase = dir.file("notes.fdb");
    {
        QFile f(notDatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Не база данных\n").repeated(2000));
    }
    const QString lockFile = dir.file("lock-file");
    {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString readOnlyLock = dir.file("read-only-lock");
    ASSERT_TRUE(QDir().mkpath(readOnlyLock));
    QFile::setPermissions(readOnlyLock, QFileDevice::Permissions(0x5555));
    // A relative lock folder is the engine's from the folder the program runs in.
    const QString relativeLock = QStringLiteral("no-such-data-folder-%1/firebird/lock").arg(::getpid());
    const QString variable = QStringLiteral(" (переменная окружения FIREBIRD_LOCK)");
    const auto cannotOpen = [](const QString& database, const QString& reason) {
        return QStringLiteral("Не удалось открыть базу данных %1: %2.").arg(database, reason);
    };
    using C = db::OpenFailure::Cause;

    const struct {
        const char* what;
        QString database;
        QString lock; // FIREBIRD_LOCK; empty: the tests' own
        bool unprivileged;
        C cause;
        QString told;
    } cases[] = {
        {"missing folder", dir.file("2018/stac2018.fdb"), {}, false, C::NoFolder,
         cannotOpen(dir.file("2018/stac2018.fdb"), "папка " + dir.file("2018") + " не найдена")},
        {"missing file", dir.file("acts.fdb"), {}, false, C::NotFound, cannotOpen(dir.file("acts.fdb"), "файл не найден")},
        {"not a database", notDatabase, {}, false, C::NotDatabase,
         cannotOpen(notDatabase, "файл не является базой данных Firebird")},
        {"lock folder that cannot be made", good, dir.file("gone/firebird/lock"), false, C::LockFolder,
         cannotOpen(good, "не удалось создать папку блокировок Firebird " + dir.file("gone/firebird/lock") + variable)},
        {"relative lock folder", good, relativeLock, false, C::LockFolder,
         cannotOpen(good, "не удалось создать папку блокировок Firebird " + QDir::current().absoluteFilePath(relativeLock)
                              + variable)},
        {"lock folder that is a file", good, lockFile, false, C::LockFolder,
         cannotOpen(good, "путь к папке блокировок Firebird " + lockFile + variable + " указывает не на папку")},
        {"lock folder without rights", good, readOnlyLock, true, C::LockFolder,
         cannotOpen(good, "нет прав на запись в папку блокировок Firebird " + readOnlyLock + variable)},
        {"file without rights", closedFile, openLock, true, C::NoAccess, cannotOpen(closedFile, "нет прав на доступ к файлу")},
        {"folder without rights", dir.file("closed/stac2018.fdb"), openLock, true, C::NoAccess,
         cannotOpen(dir.file("closed/stac2018.fdb"), "нет прав на доступ к папке " + dir.file("closed"))},
        // Nothing listens on port 1 of the loopback.
        {"server down", "127.0.0.1/1:/srv/zared/stac2018.fdb", {}, false, C::ServerDown,
         "Не удалось подключиться к серверу баз данных 127.0.0.1/1: сервер не доступен."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList env = c.lock.isEmpty() ? QStringList() : QStringList{"FIREBIRD_LOCK=" + c.lock};
        const auto end = zared::testing::runChildTask(
            "OpenAndDescribe", {c.database, c.unprivileged ? "unprivileged" : ""}, {}, env, 60000);
        ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
        EXPECT_EQ(told(end.output), QStringLiteral("cause %1\n%2").arg(int(c.cause)).arg(c.told).toStdString());
    }
    // What the unprivileged cases refuse is the rights alone: the database opens with them.
    const auto opened = zared::testing::runChildTask("OpenAndDescribe", {good, "unprivileged"}, {}, {"FIREBIRD_LOCK=" + openLock});
    EXPECT_EQ(told(opened.output), "opened");
    EXPECT_FALSE(QDir(QDir::current().absoluteFilePath(relativeLock)).exists());
}
