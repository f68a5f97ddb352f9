// The roles' rights after the schema upkeep at start: whoever granted the rights of an older
// database, it opens with the rights a new database gives, table by table, and a second start
// changes nothing; a rights step that still fails keeps no one out: the start goes on, finishes
// what is pending, and tells the administrator what was left.

#include "SanctionCleanup.h"
#include "StartFixture.h"
#include "WxDBaseU.h"

#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using dialogs::DialogKind;
using zared::testing::TestDatabase;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Every right the two roles hold, as "ROLE:object:privilege", in order; whoever granted it.
QStringList roleRights(db::Connection& c)
{
    QStringList out;
    db::Query q(c, QStringLiteral("select distinct trim(rdb$user) || ':' || trim(rdb$relation_name) || ':' || "
                                  "trim(rdb$privilege) from rdb$user_privileges where rdb$user in ('ECONOMIST', 'EXPERT') "
                                  "order by 1"));
    for (q.open(); !q.eof(); q.next())
        out << q.field(0).asString();
    return out;
}

// The rights one object gives the roles.
QStringList rightsOn(const QStringList& rights, const QString& object)
{
    QStringList out;
    for (const QString& r : rights)
        if (r.section(QLatin1Char(':'), 1, 1) == object)
            out << r;
    return out;
}

} // namespace

TEST(RoleRightsUpkeep, AnOlderDatabaseWhoseOwnerGrantedTheRightsOpensWithANewDatabasesRights)
{
    const auto fresh = TestDatabase::create(QStringLiteral("report"));
    const QStringList newRights = roleRights(fresh->connection());
    ASSERT_EQ(rightsOn(newRights, QStringLiteral("AUDIT")), (QStringList{"ECONOMIST:AUDIT:S", "EXPERT:AUDIT:S"}));
    ASSERT_EQ(rightsOn(newRights, QStringLiteral("DBVERSIONS")), (QStringList{"ECONOMIST:DBVERSIONS:S", "EXPERT:DBVERSIONS:S"}));
    ASSERT_TRUE(rightsOn(newRights, QStringLiteral("SCHEMA_STAMP")).isEmpty());
    ASSERT_TRUE(rightsOn(newRights, QStringLiteral("GEN_AUDIT_ID")).isEmpty());
    ASSERT_TRUE(rightsOn(newRights, QStringLiteral("GEN_REPN")).isEmpty());
    ASSERT_EQ(rightsOn(newRights, QStringLiteral("GEN_SANK_PENDING")),
              (QStringList{"ECONOMIST:GEN_SANK_PENDING:G", "EXPERT:GEN_SANK_PENDING:G"}));

    // What earlier versions left: every right on the journal, the version row and the upkeep's
    // own tables, and the use of every sequence, granted by the account that made the database,
    // not by the administrator.
    const auto older = TestDatabase::create(QStringLiteral("report"));
    db::Connection& c = older->connection();
    for (const char* role : {"ECONOMIST", "EXPERT"}) {
        for (const char* table : {"AUDIT", "DBVERSIONS", "SCHEMA_STAMP", "SCHEMA_SYNC_DONE"})
            c.execute(QStringLiteral("grant all on %1 to role %2 granted by OWNERX").arg(QLatin1String(table), QLatin1String(role)));
        for (const char* sequence : {"GEN_AUDIT_ID", "GEN_REPN", "GEN_ID_ILL", "GEN_MTL_ID"})
            c.execute(QStringLiteral("grant usage on sequence %1 to role %2 granted by OWNERX")
                          .arg(QLatin1String(sequence), QLatin1String(role)));
    }
    db::recordStamp(c, QStringLiteral("earlier version"));
    ASSERT_NE(roleRights(c), newRights);

    zared::vorlask::testing::StartFixture f;
    f.oneDatabase(older->path());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected)
            << f.dlg.texts(DialogKind::Error).join("\n").toStdString();
        EXPECT_EQ(f.dlg.texts(DialogKind::Error), QStringList());
        EXPECT_EQ(f.dlg.texts(DialogKind::Warning), QStringList());
        const QStringList rights = roleRights(c);
        for (const char* object : {"AUDIT", "DBVERSIONS", "SCHEMA_STAMP", "SCHEMA_SYNC_DONE", "REPORTS", "SANK_PENDING",
                                   "GEN_AUDIT_ID", "GEN_REPN", "GEN_SANK_PENDING"})
            EXPECT_EQ(rightsOn(rights, QLatin1String(object)), rightsOn(newRights, QLatin1String(object))) << object;
        EXPECT_EQ(rights, newRights);
        EXPECT_EQ(db::storedStamp(c), db::scriptStamp(db::reportScriptFolder()));
    }
}

TEST(RoleRightsUpkeep, ARightsStepThatFailsLeavesTheStartGoingAndSaysWhatWasLeft)
{
    // A table the rights block cannot name in its statement makes the block fail; the start
    // must still finish a deletion its acts database owes.
    const auto report = TestDatabase::create(QStringLiteral("report"));
    const auto acts = TestDatabase::create(QStringLiteral("acts"));
    db::Connection& c = report->connection();
    c.execute(QStringLiteral("create table \"ODD\"\"NAME\" (X integer)"));
    db::recordStamp(c, QStringLiteral("earlier version"));
    const SankReport deleted = SankReport::period(11, QDate(2018, 4, 1), QDate(2018, 4, 30));
    RecordPendingWork(c, {PendingKind::DeletedReport, deleted});
    for (const int uslOk : {1, 3}) // the report's own row, and another kind of care's
        acts->connection().execute(QStringLiteral("insert into sank (USL_OK, ID_REPORT, DATE_REPORT, IDCASE, S_TIP, S_SUM) "
                                                  "values (:u, 11, '2018-04-30', 110, 1, 100)"),
                                   {{"u", uslOk}});

    zared::vorlask::testing::StartFixture f;
    f.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=%1").arg(acts->path()));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, StartResult::Outcome::Connected)
            << f.dlg.texts(DialogKind::Error).join("\n").toStdString();
        EXPECT_EQ(f.dlg.texts(DialogKind::Error), QStringList());
        // Told at every start until the rights can be set: the stamp waits for them.
        ASSERT_EQ(f.dlg.texts(DialogKind::Warning).size(), start);
        const QString told = f.dlg.texts(DialogKind::Warning).last();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Схема базы данных приведена к версии программы, кроме прав ролей")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("999-role-grants.sql, строка"))) << told.toStdString();
        EXPECT_EQ(db::storedStamp(c), QStringLiteral("earlier version"));
        // The rest of the start went on: the deleted report's own sanction is gone.
        EXPECT_EQ(acts->connection().scalar(QStringLiteral("select list(USL_OK) from sank")).toString(), "3");
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from SANK_PENDING")).toInt(), 0);
    }
    // The journal was narrowed all the same.
    EXPECT_EQ(rightsOn(roleRights(c), QStringLiteral("AUDIT")), (QStringList{"ECONOMIST:AUDIT:S", "EXPERT:AUDIT:S"}));
}
