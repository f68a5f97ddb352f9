#include "platform/db/FirebirdEnvironment.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <latch>
#include <thread>
#include <vector>

using zared::testing::TempDir;

namespace {

// Sets or unsets environment variables for one test and restores them after.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            saved_.push_back({n, qgetenv(n), qEnvironmentVariableIsSet(n)});
    }
    ~EnvGuard()
    {
        for (const auto& s : saved_)
            s.wasSet ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

} // namespace

// Regression: a program started without HOME (a launcher's clean environment) took
// "/.local/share/zared/firebird", and so another lock folder than the account's other programs.
TEST(FirebirdEnvironment, WithoutHomeTheFolderIsInTheAccountsHomeFolder)
{
    EnvGuard env({"HOME"});
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const QString expected = QDir::cleanPath(QFile::decodeName(pw->pw_dir) + QStringLiteral("/.local/share/zared/firebird"));
    for (const bool set : {false, true}) {
        set ? qputenv("HOME", QByteArray()) : qunsetenv("HOME");
        EXPECT_EQ(zared::db::programsFirebirdFolder().toStdString(), expected.toStdString()) << (set ? "HOME empty" : "HOME not set");
    }
}

// The folder is the account's one, whatever XDG_DATA_HOME says and whatever FIREBIRD_LOCK alone
// says: every program of the account shares its lock folder.
TEST(FirebirdEnvironment, WithoutFirebirdSetMakesAPrivateSuperClassicRoot)
{
    EnvGuard env({"FIREBIRD", "FIREBIRD_LOCK", "XDG_DATA_HOME", "HOME"});
    TempDir home, xdg;
    qunsetenv("FIREBIRD");
    qputenv("FIREBIRD_LOCK", xdg.file(QStringLiteral("own-lock")).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());

    const QString dir = zared::db::ensureFirebirdEnvironment();
    EXPECT_EQ(dir, home.path() + QStringLiteral("/.local/share/zared/firebird"));
    EXPECT_EQ(zared::db::programsFirebirdFolder(), dir);
    EXPECT_TRUE(QDir(xdg.path()).isEmpty()) << "nothing under XDG_DATA_HOME";
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), dir);
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), dir + QStringLiteral("/lock"));

    QFile conf(dir + QStringLiteral("/firebird.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    conf.close();
    EXPECT_TRUE(text.contains("ServerMode = SuperClassic"));
    EXPECT_EQ(text.count("DefaultDbCachePages = 8192\n"), 1);
    const QFileInfo intl(dir + QStringLiteral("/intl/libfbintl.so"));
    EXPECT_TRUE(intl.isFile());
    EXPECT_FALSE(intl.isSymLink()) << "the character-set library must be a real copy";
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/plugins")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/firebird.msg")).isFile());
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/lock")).isDir());

    // Called again (the second program starting): the folder is reused as it is.
    EXPECT_EQ(zared::db::ensureFirebirdEnvironment(), dir);
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_EQ(conf.readAll(), text);
    conf.close();

    // A folder made before the page cache was set gets it once, after what it holds.
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("ServerMode = SuperClassic\nUdfAccess = None");
    conf.close();
    zared::db::makePrivateFirebirdRoot(dir);
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_EQ(conf.readAll(), QByteArray("ServerMode = SuperClassic\nUdfAccess = None\nDefaultDbCachePages = 8192\n"));
}

TEST(FirebirdEnvironment, LeavesASetFirebirdAlone)
{
    EnvGuard env({"FIREBIRD", "FIREBIRD_LOCK"});
    qputenv("FIREBIRD", "/opt/site-firebird");
    qputenv("FIREBIRD_LOCK", "/var/lock/site");
    EXPECT_EQ(zared::db::ensureFirebirdEnvironment(), QStringLiteral("/opt/site-firebird"));
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), QStringLiteral("/var/lock/site"));
}

// Two programs started at the same moment on a new home fill one folder together: neither may
// fail on a file the other has just made, nor find half a file or a doubled setting.
TEST(FirebirdEnvironment, StartsAtTheSameMomentEachFindTheFolderWhole)
{
    const QString lib = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
    const qint64 intlSize = QFileInfo(lib + QStringLiteral("/intl/libfbintl.so")).size();
    ASSERT_GT(intlSize, 0);
    for (int round = 0; round < 10; ++round) {
        TempDir home;
        const QString dir = home.path() + QStringLiteral("/firebird");
        constexpr int starts = 6;
        std::latch go(starts);
        std::vector<QString> failures(starts);
        std::vector<std::thread> threads;
        for (int i = 0; i < starts; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                try {
                    zared::db::makePrivateFirebirdRoot(dir);
                } catch (const std::exception& e) {
                    failures[i] = QString::fromUtf8(e.what());
                }
            });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < starts; ++i)
            EXPECT_TRUE(failures[i].isEmpty()) << "round " << round << ", start " << i << ": " << failures[i].toStdString();
        EXPECT_EQ(QFileInfo(dir + QStringLiteral("/intl/libfbintl.so")).size(), intlSize);
        QFile conf(dir + QStringLiteral("/firebird.conf"));
        ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
        EXPECT_EQ(conf.readAll(), QByteArray("ServerMode = SuperClassic\nUdfAccess = None\nDefaultDbCachePages = 8192\n"));
        const QStringList left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                 + QDir(dir + QStringLiteral("/intl")).entryList(QDir::Files);
        EXPECT_TRUE(left.filter(QStringLiteral(".part-")).isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }
}
