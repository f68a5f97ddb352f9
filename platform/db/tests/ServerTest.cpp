// Logins, roles and the monitoring tables need a real server: the private one on loopback.

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/TestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace zared::db;
using zared::testing::TestServer;

namespace {

// A user of the server's security database, dropped when the test ends.
struct ServerUser {
    // The connection that created the account also drops it, so it must outlive this object. The
    // tests declare it first, and locals are destroyed in reverse order, so it still exists when
    // the destructor runs.
    Connection& admin;
    QString name;
    ServerUser(Connection& a, const QString& n, const QString& password)
        : admin(a)
        , name(n)
    {
        // User names and passwords cannot be bound in CREATE USER; both are made by the test
        // from letters and digits only.
        admin.execute(QStringLiteral("create user %1 password '%2' using plugin Srp").arg(name, password));
    }
    ~ServerUser()
    {
        // An exception leaving a destructor would end the program, so a failed drop is swallowed;
        // the account then stays on the server.
        try {
            admin.execute(QStringLiteral("drop user %1 using plugin Srp").arg(name));
        } catch (...) {
        }
    }
};

// Hashes the millisecond clock together with the process id and keeps eight hex digits, so that
// separate runs hardly ever pick the same account name on the shared server. Hex digits can also
// stand unescaped in the CREATE USER text.
QString uniqueSuffix()
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(QDateTime::currentMSecsSinceEpoch())
                                                            + QByteArray::number(QCoreApplication::applicationPid()),
                                                        QCryptographicHash::Md5)
                                   .toHex()
                                   .left(8));
}

} // namespace

// Grants a table to a role and the role to a fresh user, then logs in as that user with the role,
// without it, and with a role text that tries to carry another connection option.
TEST(FirebirdServer, LoginWithARoleAppliesTheRole)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName(QStringLiteral("roles"));
    createDatabase(server.sysdba(file));

    Connection admin;
    admin.open(server.sysdba(file));
    const QString suffix = uniqueSuffix();
    // Firebird folds unquoted names to upper case, so the suffix is raised as well and the name
    // compares equal to current_user later: suffix 1a2b3c4d gives ECON1A2B3C4D.
    const QString user = QStringLiteral("ECON") + suffix.toUpper();
    const QString password = QStringLiteral("Pw") + suffix;
    ServerUser account(admin, user, password);
    // The role and the table come first because the grants name them, and a grant on something
    // that does not exist is refused.
    ScriptRunner(admin).run(QStringLiteral("create role economist;\n"
                                           "create table reports (repn integer);\n"
                                           "grant select on reports to economist;\n"
                                           "grant economist to %1;\n")
                                .arg(user));

    ConnectionParams params = server.sysdba(file);
    params.user = user;
    params.password = password;
    params.role = QStringLiteral("economist");
    Connection withRole;
    withRole.open(params);
    // The role was created unquoted, so the server reports it in upper case although the
    // parameters give it in lower case.
    EXPECT_EQ(withRole.scalar(QStringLiteral("select trim(current_role) from rdb$database")).toString(),
              QStringLiteral("ECONOMIST"));
    EXPECT_EQ(withRole.scalar(QStringLiteral("select trim(current_user) from rdb$database")).toString(), user);
    // The table is empty and the count itself does not matter; the statement runs only if the
    // select right reached this connection.
    EXPECT_NO_THROW(withRole.scalar(QStringLiteral("select count(*) from reports")));

    // Without the role the grant does not apply: Firebird 3 takes the role only at connect.
    params.role.clear();
    Connection withoutRole;
    withoutRole.open(params);
    // NONE is Firebird's answer when no role is in force. User and password are unchanged, so the
    // refusal that follows comes from the missing role alone.
    EXPECT_EQ(withoutRole.scalar(QStringLiteral("select trim(current_role) from rdb$database")).toString(),
              QStringLiteral("NONE"));
    EXPECT_THROW(withoutRole.scalar(QStringLiteral("select count(*) from reports")), DbError);

    // A role name is a name, never further connection options.
    params.role = QStringLiteral("economist;ISC_DPB_USER_NAME=SYSDBA");
    Connection injected;
    EXPECT_THROW(injected.open(params), DbError);
}

TEST(FirebirdServer, WrongPasswordFailsWithTheServersLoginMessage)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName(QStringLiteral("login"));
    createDatabase(server.sysdba(file));
    ConnectionParams params = server.sysdba(file);
    // The account stays valid and only the password differs, so nothing but the login check can
    // refuse the connection.
    params.password += QStringLiteral("x");
    Connection c;
    try {
        c.open(params);
        FAIL() << "connected with a wrong password";
    } catch (const DbError& e) {
        // Firebird reports SQL code -902 for network failures as well as for refused logins; the
        // gds code is what separates the two.
        EXPECT_EQ(e.sqlCode(), -902) << e.what();
        EXPECT_EQ(e.gdsCode(), DbError::LoginError) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Your user name and password"))) << e.what();
    }
    EXPECT_FALSE(c.isOpen());
}

TEST(FirebirdServer, MonitoringTableListsTheConnections)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName(QStringLiteral("monitor"));
    createDatabase(server.sysdba(file));
    // Both connections stay open until the test ends, because the monitoring table lists an
    // attachment only while it exists.
    Connection first, second;
    first.open(server.sysdba(file));
    second.open(server.sysdba(file));

    Query lstConn(first, QStringLiteral("select trim(mon$user) as UserName,trim(mon$remote_address) as UserHost,\n"
                                        "       min(mon$timestamp) as UserTime from mon$attachments\n"
                                        "group by trim(mon$user),trim(mon$remote_address)\n"
                                        "order by trim(mon$user)"));
    lstConn.open();
    // The checks on the address and the time read the row found here, so a missing row stops the
    // test at once.
    ASSERT_TRUE(lstConn.locate("USERNAME", QStringLiteral("SYSDBA")));
    // Firebird 3 gives the address with the client's port ("127.0.0.1/45274").
    EXPECT_TRUE(lstConn.fieldByName("USERHOST").asString().startsWith(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(lstConn.fieldByName("USERTIME").asDateTime().isValid());

    // The client's port follows the address, so only the prefix is compared. The database file is
    // new, so the answer 2 stands for first and second; any other SYSDBA attachment from loopback
    // would raise it.
    const QVariant attachments = first.scalar(QStringLiteral(
        "select count(*) from mon$attachments where mon$remote_address starting with '127.0.0.1' and mon$user = 'SYSDBA'"));
    EXPECT_EQ(attachments.toInt(), 2);
}

// The server gives every attachment the page cache it asks for, whoever logs in, and leaves the
// others of the same database at its own size.
TEST(FirebirdServer, AConnectionGetsThePageCacheItAsksForWhoeverItsUser)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName(QStringLiteral("cache"));
    createDatabase(server.sysdba(file));
    Connection admin;
    admin.open(server.sysdba(file));
    const QString buffers = QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE");
    // Read through a connection that asked for no cache size, this is the figure every later
    // comparison falls back on.
    const int serverOwn = admin.scalar(buffers).toInt();
    const QString suffix = uniqueSuffix();
    const QString user = QStringLiteral("ECON") + suffix.toUpper();
    const QString password = QStringLiteral("Pw") + suffix;
    ServerUser account(admin, user, password);
    // Six rounds: each login asks for no size (0), then 3000, then 1234 pages. Going down again
    // shows that a smaller request is honoured after a larger one.
    for (const bool asUser : {false, true})
        for (const int pages : {0, 3000, 1234}) {
            SCOPED_TRACE((asUser ? "a user of the fund, " : "SYSDBA, ") + std::to_string(pages) + " pages asked");
            // If the server's own size equalled the size asked for, the round would pass without
            // proving anything, so the test stops there.
            ASSERT_NE(serverOwn, pages);
            ConnectionParams params = server.sysdba(file);
            if (asUser) {
                params.user = user;
                params.password = password;
            }
            params.cachePages = pages;
            Connection c(StatementPath::Direct);
            c.open(params);
            EXPECT_EQ(c.scalar(buffers).toInt(), pages == 0 ? serverOwn : pages);
            // The connection c is still open here, so this shows that its request did not change
            // the size seen by the administrator's attachment.
            EXPECT_EQ(admin.scalar(buffers).toInt(), serverOwn);
        }
}

TEST(FirebirdConnection, UnreachableServerIsToldApartFromABadLogin)
{
    // Nothing listens on port 1 of the loopback address.
    Connection c;
    try {
        // In Firebird's host/port:path form the part after the slash is the port, so the attempt
        // fails at the network before any password is looked at.
        c.open({QStringLiteral("127.0.0.1/1:/nowhere/stac.fdb"), QStringLiteral("SYSDBA"), QStringLiteral("x"), {}});
        FAIL() << "connected to nothing";
    } catch (const DbError& e) {
        EXPECT_EQ(e.gdsCode(), DbError::NetworkError) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Unable to complete network request"))) << e.what();
        // The error carries the database string as it was given, so a message can say which server
        // was not reached.
        EXPECT_EQ(e.context(), QStringLiteral("127.0.0.1/1:/nowhere/stac.fdb"));
    }
}
