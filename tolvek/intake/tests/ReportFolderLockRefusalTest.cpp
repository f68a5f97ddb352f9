#include "ReportFolderLock.h"

#include "platform/dialogs/Failure.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace zared;

namespace {

// Russian only: no Latin letters once the lock file's path is taken out.
void expectRussianRefusal(const QString& folder)
{
    intake::ReportFolderLock lock;
    try {
        lock.acquire(folder, QStringLiteral("host"), QStringLiteral("user"));
        FAIL() << "the lock was taken in " << folder.toStdString();
    } catch (const std::runtime_error& e) {
        QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось создать файл блокировки "))) << e.what();
        text.remove(QDir(folder).filePath(intake::ReportFolderLock::kFileName));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << e.what();
    }
}

} // namespace

TEST(ReportFolderLockRefusal, AMissingOrClosedFolderIsRefusedInRussian)
{
    QTemporaryDir dir;
    expectRussianRefusal(dir.filePath(QStringLiteral("нет-такой-папки")));
    // A folder nobody may write to, root included.
    expectRussianRefusal(QStringLiteral("/sys"));
}

TEST(ReportFolderLockRefusal, EveryRefusalReasonIsRussian)
{
    for (const int code : {ENOSPC, EROFS, ENOENT, EACCES, EIO, ENOTDIR}) {
        const QString reason = dialogs::systemReason(code);
        EXPECT_FALSE(reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << reason.toStdString();
    }
    EXPECT_EQ(dialogs::systemReason(EROFS), QStringLiteral("диск доступен только для чтения"));
}

// Whatever another program wrote into the lock file, the refusal shows of it only a host name,
// a process number, an account and a time that read as such, never the bytes themselves.
TEST(ReportFolderLockRefusal, LockContentsAreShownOnlyAsTheTextTheyCanBe)
{
    const QByteArray time = "09:07:30 05.03.2014\n";
    const struct {
        const char* what;
        QByteArray content;
        const char* holder; // as the refusal names it; empty: "кем - неизвестно"
    } rows[] = {
        {"as a run writes it", "WS-77\n4711\nivanov\n" + time, "WS-77 (процесс 4711, ivanov, с 09:07:30 05.03.2014)"},
        {"a domain account", "ws-77.corp\n4711\nCORP\\ivanov\n" + time,
         "ws-77.corp (процесс 4711, CORP\\ivanov, с 09:07:30 05.03.2014)"},
        {"terminal controls instead of a host", "\x1b[2J\x1b[31mWS-77\n4711\nivanov\n" + time, ""},
        {"bytes that are no UTF-8", "WS-\xff\xfe\n4711\nivanov\n" + time, ""},
        {"markup for a host", "<b>WS-77</b>\n4711\n", ""},
        {"a host of kilobytes", QByteArray(4000, 'A') + "\n4711\n", ""},
        {"a zero byte in the host", QByteArray("WS\0-77\n4711\n", 12), ""},
        {"a bell in the account", "WS-77\n4711\niva\anov\n" + time, "WS-77 (процесс 4711, с 09:07:30 05.03.2014)"},
        {"no number for the process, no time", "WS-77\nx4711\nivanov\nвчера\n", "WS-77 (ivanov)"},
        {"an empty file", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        {
            QFile f(dir.filePath(intake::ReportFolderLock::kFileName));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.content);
        }
        intake::ReportFolderLock lock;
        ASSERT_FALSE(lock.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("petrov")));
        EXPECT_EQ(lock.holder(), QString::fromUtf8(row.holder));
        const QString message = intake::ReportFolderLock::BusyMessage(dir.path(), lock.holder());
        EXPECT_TRUE(message.contains(QStringLiteral("уже принимается: ")
                                     + (*row.holder ? QString::fromUtf8(row.holder) : QStringLiteral("кем - неизвестно"))))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f\\x{fffd}]"))))
            << message.toStdString();
    }
}

// Regression: a socket under the lock's name refused the folder as held "кем - неизвестно", and so
// did a link. What is no regular file there (a named pipe, a socket, a link, a folder) refuses
// the folder at once, told as what lies there, never as a run holding it.
TEST(ReportFolderLockRefusal, WhatIsNoFileUnderTheLocksNameIsToldAsSuch)
{
    const struct {
        const char* what;
        std::function<bool(const QString& path, const QString& elsewhere)> make;
    } plants[] = {
        {"a named pipe", [](const QString& p, const QString&) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"a socket",
         [](const QString& p, const QString&) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(p);
             if (s < 0 || size_t(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(s);
             return bound;
         }},
        {"a link to a lock elsewhere",
         [](const QString& p, const QString& elsewhere) {
             QFile f(elsewhere);
             return f.open(QIODevice::WriteOnly) && f.write("WS-12\n1\nivanov\n") > 0 && (f.close(), true)
                 && QFile::link(elsewhere, p);
         }},
        {"a folder", [](const QString& p, const QString&) { return QDir().mkdir(p); }},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        QTemporaryDir dir, other;
        const QString path = dir.filePath(intake::ReportFolderLock::kFileName);
        ASSERT_TRUE(plant.make(path, other.filePath(QStringLiteral("lock"))));
        intake::ReportFolderLock lock;
        EXPECT_FALSE(lock.acquire(dir.path(), QStringLiteral("WS-12"), QStringLiteral("petrov")));
        EXPECT_TRUE(lock.facts().notRegular);
        EXPECT_EQ(lock.holder(), QStringLiteral("на месте файла блокировки лежит не файл"));
        EXPECT_TRUE(intake::ReportFolderLock::FactsOf(dir.path()).notRegular);
    }
}

// Regression: whose dead run a lock is was told by the lock file's owner alone. On a share that
// shows every file as one account's (a Windows server's folder mounted for the group) this
// account's own dead run read as another's, never to be taken over, and another account's as
// its own, its work in the folder then half taken over. The account the lock names decides where
// it is one of this machine's; the file's owner where it names none.
TEST(ReportFolderLockRefusal, ADeadRunIsTheAccountsItsLockNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the lock file another owner needs root";
    const passwd* me = ::getpwuid(::geteuid());
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(me && nobody);
    const QString myName = QString::fromLocal8Bit(me->pw_name);
    const uid_t myUid = me->pw_uid, otherUid = nobody->pw_uid;
    const struct {
        const char* name;
        QString named;
        uid_t owner;
        bool taken;
    } cases[] = {
        {"this account's run, the file shown as another's", myName, otherUid, true},
        {"another account's run, the file shown as this one's", QStringLiteral("nobody"), myUid, false},
        {"a name no account has, the file another's", QStringLiteral("petrov"), otherUid, false},
        {"a name no account has, the file this account's", QStringLiteral("petrov"), myUid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(intake::ReportFolderLock::kFileName);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A run of this workstation whose process cannot be there any more.
        f.write((QStringLiteral("WS-12\n99999999999\n") + c.named + QStringLiteral("\n10:00:00 01.03.2018\n")).toUtf8());
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.owner, gid_t(-1)), 0) << std::strerror(errno);
        intake::ReportFolderLock lock;
        EXPECT_EQ(lock.acquire(dir.path(), QStringLiteral("WS-12"), myName), c.taken);
        EXPECT_EQ(lock.leftByAnotherAccount(), !c.taken);
        if (!c.taken) {
            const QString told = intake::ReportFolderLock::OtherAccountMessage(dir.path(), lock.facts());
            EXPECT_TRUE(told.contains(QStringLiteral("пользователя nobody"))) << told.toStdString();
        }
    }
}
