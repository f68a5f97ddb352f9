/*
 * Checks rewriteSql by handing it statements in the old engine's dialect and comparing the result
 * with the expected SQL. Table references are resolved through the fakeResolve callback, so no
 * database or files are needed. The first test compares whole output texts. The second looks at
 * the parameters, statement kind and target table reported beside the text, and at the error for
 * malformed input.
 */
#include "SqlDialect.h"

#include "LocalSql.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zared::localsql;

namespace {

// Resolves like the database does for names, and gives a second table of the same base name
// a suffixed internal name, as a quoted path outside the folder gets one.
QString fakeResolve(const QString& ref, bool quoted)
{
    // Backslashes go first because QFileInfo splits only at "/" here: "C:\data\sank.dbf" must end
    // as SANK.
    QString file = ref;
    file.replace(u'\\', u'/');
    const QString base = QFileInfo(file).completeBaseName().toUpper();
    // Gives STACION_2 for '/other/stacion.dbf', which makes the rewriter add the alias "stacion".
    if (quoted && file.startsWith(u"/other/"))
        return base + QStringLiteral("_2");
    return base;
}

} // namespace

TEST(SqlDialect, RewritesTheOldEnginesDialect)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Double quotes mean a table after FROM or JOIN but a string elsewhere: "group.dbf" becomes
    // "GROUP", while "4600" becomes '4600'. In UPDATE, the alias gains AS and is dropped from
    // assigned columns, yet stays inside subqueries.
    const Case cases[] = {
        {"select * from stacion.dbf s", "select * from \"STACION\" s"},
        {"SELECT * FROM Stacion.DBF WHERE x=1", "SELECT * FROM \"STACION\" WHERE x=1"},
        {"select id from \"group.dbf\" g join \"fmes.dbf\" f on f.id=g.id",
         "select id from \"GROUP\" g join \"FMES\" f on f.id=g.id"},
        {"DELETE FROM STACION WHERE POL_OBL=\"4600\"", "DELETE FROM \"STACION\" WHERE POL_OBL='4600'"},
        {"select \"it's\" from mtl", "select 'it''s' from \"MTL\""},
        {"SELECT P.Name from PASS_LPU pl, PROFIL p where pl.x in (1,3)",
         "SELECT P.Name from \"PASS_LPU\" pl, \"PROFIL\" p where pl.x in (1,3)"},
        {"update stacion.dbf s set s.oplat=7, s.vid_pom=:v where s.id=:id",
         "update \"STACION\" AS s set oplat=7, vid_pom=?1 where s.id=?2"},
        {"update mtl.dbf m set m.oplat=(select max(x.oplat) from mtl x where x.id=m.id)",
         "update \"MTL\" AS m set oplat=(select max(x.oplat) from \"MTL\" x where x.id=m.id)"},
        {"delete from 'C:\\data\\sank.dbf' where id=:id", "delete from \"SANK\" where id=?1"},
        {"select * from '/other/stacion.dbf' where id=1", "select * from \"STACION_2\" AS \"stacion\" where id=1"},
        {"select * from (select id from mtl) x, operat o -- from nowhere",
         "select * from (select id from \"MTL\") x, \"OPERAT\" o -- from nowhere"},
        {"insert into 'x/sank.dbf' (id, s_com) values(:id, 'a:b')",
         "insert into \"SANK\" (id, s_com) values(?1, 'a:b')"},
        {"select s.id from stacion s left join mtl m on m.id=s.id where m.oplat is null order by s.id",
         "select s.id from \"STACION\" s left join \"MTL\" m on m.id=s.id where m.oplat is null order by s.id"},
    };
    for (const Case& c : cases) {
        const RewrittenSql r = rewriteSql(QString::fromUtf8(c.in), fakeResolve);
        EXPECT_EQ(r.sql.toStdString(), std::string(c.out)) << c.in;
    }
}

TEST(SqlDialect, CountsEveryParameterOccurrenceAndFindsTheChangedTable)
{
    const RewrittenSql r = rewriteSql(
        "delete from mtl where id in (select id from stacion where out_stac>=:ps and dz>=:PS) and x=? and y=':z'",
        fakeResolve);
    // One entry per occurrence, in order and with its own letter case; a bare ? gives an empty
    // name, and ':z' inside a literal gives none.
    EXPECT_EQ(r.params, (QStringList{"ps", "PS", ""}));
    EXPECT_EQ(r.kind, StatementKind::Delete);
    // The table being deleted from, not the subquery's STACION.
    EXPECT_EQ(r.target, QStringLiteral("MTL"));
    EXPECT_TRUE(r.sql.endsWith(u"y=':z'"));

    EXPECT_EQ(rewriteSql("  select 1", fakeResolve).kind, StatementKind::Select);
    EXPECT_EQ(rewriteSql("UPDATE t set a=1", fakeResolve).target, QStringLiteral("T"));
    // The string literal is never closed.
    EXPECT_THROW(rewriteSql("select 'open from t", fakeResolve), LocalSqlError);
}
