/*
 * Runs the DEFINE_ROLE procedure on a real Firebird server against a database created for the
 * test. EnsureDefineRole installs the procedure over an administrator's connection; each call is
 * then judged by the role memberships in the system tables, not by what the procedure reports. A
 * second connection, logged in as the ordinary user, shows that the right to execute is not
 * enough.
 */
#include "CommonU.h"
#include "WxDBaseU.h"

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/testing/TestDatabase.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Privilege 'M' marks role membership, and rdb$relation_name then holds the role's name. It is
// trimmed because the system column can be padded with blanks.
QStringList rolesOf(db::Connection& c, const QString& user)
{
    QStringList roles;
    db::Query q(c, QStringLiteral("select trim(rdb$relation_name) as R from rdb$user_privileges "
                                  "where rdb$user = :u and rdb$privilege = 'M' order by 1"));
    q.setParam(QStringLiteral("u"), user);
    for (q.open(); !q.eof(); q.next())
        roles << q.fieldByName(QStringLiteral("R")).asString();
    return roles;
}

} // namespace

// Roles are given with GRANT/REVOKE by the administrator only, and only existing roles and
// users are accepted.
TEST(DefineRole, GrantsOneRoleUnderAdministratorOnly)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-role");
    db::createDatabase(server.sysdba(file));
    // Users belong to the server rather than to the database file, so the process id keeps
    // parallel runs from sharing one.
    const QString user = QStringLiteral("V%1_ROLE").arg(QCoreApplication::applicationPid());

    // The reset comes first because it clears AuthMode, which is set again below for the
    // administrator's session.
    ResetWorkingState();
    TWxDBase dm;
    dm.MainSDB.open(server.sysdba(file));
    CurUserName = QStringLiteral("SYSDBA");
    AuthMode = true;
    dm.EnsureDefineRole();
    db::Connection& admin = dm.MainSDB;
    admin.execute(QStringLiteral("create or alter user %1 password 'pw1' using plugin Srp").arg(user));
    admin.execute(QStringLiteral("create role R_OMS"));
    admin.execute(QStringLiteral("create role R_EXP"));

    const QString call = QStringLiteral("execute procedure DEFINE_ROLE(:u, :r)");
    // Lower-case names are accepted, yet the catalogue's upper-case role is what gets granted.
    admin.execute(call, {{"u", user.toLower()}, {"r", "r_oms"}});
    EXPECT_EQ(rolesOf(admin, user), QStringList{"R_OMS"});
    // A new role replaces the old one: R_OMS must be gone. The empty role in the next call only
    // revokes.
    admin.execute(call, {{"u", user}, {"r", "R_EXP"}});
    EXPECT_EQ(rolesOf(admin, user), QStringList{"R_EXP"});
    admin.execute(call, {{"u", user}, {"r", ""}});
    EXPECT_TRUE(rolesOf(admin, user).isEmpty());

    // Names that are not in the catalogue never reach a statement.
    EXPECT_THROW(admin.execute(call, {{"u", user}, {"r", "R_OMS\" TO PUBLIC --"}}), db::DbError);
    EXPECT_THROW(admin.execute(call, {{"u", "NOBODY_HERE"}, {"r", "R_OMS"}}), db::DbError);

    // An ordinary user cannot give himself a role.
    admin.execute(QStringLiteral("grant execute on procedure DEFINE_ROLE to %1").arg(user));
    db::ConnectionParams p = server.sysdba(file);
    p.user = user;
    p.password = QStringLiteral("pw1");
    db::Connection plain;
    plain.open(p);
    // The user may execute the procedure and both names exist, so what is refused here is the
    // caller.
    EXPECT_THROW(plain.execute(call, {{"u", user}, {"r", "R_OMS"}}), db::DbError);
    EXPECT_TRUE(rolesOf(admin, user).isEmpty());

    // A second call finds the procedure and creates nothing.
    EXPECT_NO_THROW(dm.EnsureDefineRole());
}
