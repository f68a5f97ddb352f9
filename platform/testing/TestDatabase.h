#pragma once

#include "TempDir.h"

#include "platform/db/Connection.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace zared::testing {

// A fresh embedded database in a temporary folder, removed with the object. Make one per test
// suite (SetUpTestSuite) and share it among the suite's tests:
//
//   static void SetUpTestSuite() { db = TestDatabase::create("report", true); }
//   static void TearDownTestSuite() { db.reset(); }
//   ... db->connection() ...
class TestDatabase {
public:
    // From the scripts of db/<name>/ ("report", "acts", "ident", "disp"), with db/<name>/seed/
    // when `seed` is set. Throws zared::db::DbError naming the failing file and statement.
    static std::unique_ptr<TestDatabase> create(const QString& name, bool seed = false);
    // An empty database (dialect 3, UTF8) for tests that make their own tables.
    static std::unique_ptr<TestDatabase> createEmpty();

    // The closed database that create() copies (made from db/<name>/ once per test run; see
    // platform/db/DatabaseTemplates.h): for tests that need further copies of it. Never open it.
    static QString templateOf(const QString& name, bool seed = false);

    ~TestDatabase();

    const QString& path() const { return path_; }
    zared::db::ConnectionParams params() const;
    // A connection opened at creation, shared by the suite's tests.
    zared::db::Connection& connection() { return *connection_; }
    // A further connection of its own (for tests of concurrent access, or of the direct path).
    std::unique_ptr<zared::db::Connection> connect(
        zared::db::StatementPath path = zared::db::StatementPath::Driver) const;

private:
    TestDatabase() = default;
    TempDir dir_;
    QString path_;
    std::unique_ptr<zared::db::Connection> connection_;
};

// Which of the private servers: the suite's, whose engine looks for deadlocks (and for the
// owners of locks that died) after 1 s, since the crash tests kill many; or one with the
// engine's own settings (10 s), for the tests of workplaces waiting for each other, where the
// engine's own look must never be what ends a wait.
enum class ServerLocks { Quick, Engine };

// The private Firebird servers on loopback that scripts/test starts, for tests of logins,
// roles, the monitoring tables and workplaces. Described by ZARED_TEST_FB_SERVER
// ("127.0.0.1/30555"), ZARED_TEST_FB_PASSWORD (SYSDBA's password) and ZARED_TEST_FB_DIR (a
// folder the server may create databases in); the server with the engine's own lock settings
// by ZARED_TEST_FB_ENGINE_LOCKS_SERVER and ZARED_TEST_FB_ENGINE_LOCKS_DIR.
struct TestServer {
    QString server;
    QString password;
    QString dir;

    // The server from the environment, or nothing with the reason in `whyNot`.
    static std::optional<TestServer> fromEnvironment(QString* whyNot = nullptr, ServerLocks locks = ServerLocks::Quick);

    // "host/port:dir/fileName": a database on the server.
    QString address(const QString& fileName) const;
    // SYSDBA's connection to a database on the server.
    zared::db::ConnectionParams sysdba(const QString& fileName) const;
    // A file name not used before by this process (for databases made by a test).
    QString uniqueFileName(const QString& stem) const;
    // A database on the server, copied from TestDatabase::templateOf(name, seed) under a file
    // name of uniqueFileName(stem), which it returns.
    QString fromTemplate(const QString& stem, const QString& name, bool seed) const;
};

} // namespace zared::testing

// In a test or fixture: skips with a clear reason when the private server is not described
// by the environment (scripts/test always describes it); else declares `var` as TestServer.
#define ZARED_REQUIRE_TEST_SERVER(var) ZARED_REQUIRE_SERVER_WITH_LOCKS(var, Quick)
// The same for the server with the engine's own lock settings.
#define ZARED_REQUIRE_ENGINE_LOCKS_SERVER(var) ZARED_REQUIRE_SERVER_WITH_LOCKS(var, Engine)
#define ZARED_REQUIRE_SERVER_WITH_LOCKS(var, locks)                                               \
    QString var##WhyNot_;                                                                         \
    const auto var##Opt_ =                                                                        \
        ::zared::testing::TestServer::fromEnvironment(&var##WhyNot_, ::zared::testing::ServerLocks::locks); \
    if (!var##Opt_)                                                                               \
        GTEST_SKIP() << var##WhyNot_.toStdString();                                               \
    const ::zared::testing::TestServer& var = *var##Opt_
