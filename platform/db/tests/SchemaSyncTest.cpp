// The upkeep of older databases: guarded statements of the scripts against a database made by
// an earlier set of scripts.

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::db;
using zared::testing::TempDir;

namespace {

void writeScript(const QString& folder, const QString& name, const QString& text)
{
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

const char* const Version1 = R"(
CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(10));
INSERT INTO T (ID, A) VALUES (1, 'old');
CREATE SEQUENCE G1;
CREATE TABLE R (K INTEGER);
SET TERM ^ ;
CREATE PROCEDURE P RETURNS (X INTEGER) AS BEGIN X = 1; SUSPEND; END^
SET TERM ; ^
)";

// The same database a version later: new columns, objects and reference rows, and statements
// that would change what the database holds.
const char* const Version2 = R"(
CREATE TABLE T (
  ID INTEGER NOT NULL PRIMARY KEY,
  A VARCHAR(10),
  B INTEGER NOT NULL,
  C SMALLINT DEFAULT 5 NOT NULL,
  CONSTRAINT T_A_CHK CHECK (A <> 'bad')
);
INSERT INTO T (ID, A, B) VALUES (1, 'old', 0);
CREATE INDEX T_A ON T (A);
ALTER TABLE T ADD D VARCHAR(5), ADD CONSTRAINT T_D_CHK CHECK (D <> 'x');
CREATE TABLE L (K INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20));
INSERT INTO L (K, NAME) VALUES (1, 'one');
CREATE TABLE R (K INTEGER);
INSERT INTO R (K) VALUES (1);
INSERT INTO R (K) VALUES (2);
CREATE SEQUENCE G1;
CREATE SEQUENCE G2;
ALTER SEQUENCE G2 RESTART WITH 100;
ALTER SEQUENCE G1 RESTART WITH 100;
CREATE EXCEPTION E1 'message';
SET TERM ^ ;
CREATE PROCEDURE P RETURNS (X INTEGER) AS BEGIN X = 2; SUSPEND; END^
CREATE VIEW V (ID, NAME) AS SELECT T.ID, L.NAME FROM T LEFT JOIN L ON L.K = T.ID^
CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT POSITION 0 AS BEGIN IF (NEW.B IS NULL) THEN NEW.B = 0; END^
EXECUTE BLOCK AS BEGIN IF (NOT EXISTS (SELECT 1 FROM L WHERE K = 2)) THEN INSERT INTO L (K, NAME) VALUES (2, 'two'); END^
SET TERM ; ^
UPDATE T SET A = 'changed';
DELETE FROM T WHERE ID = 2;
GRANT SELECT ON V TO PUBLIC;
)";

// Statements that would drop what the database holds.
const char* const Removals = R"(
DROP TABLE L;
ALTER TABLE T DROP A;
)";

TEST(SchemaSync, StatementKinds)
{
    const struct {
        const char* sql;
        SyncKind kind;
    } cases[] = {
        {"CREATE TABLE X (A INTEGER)", SyncKind::CreateTable},
        {"create global temporary table X (A integer)", SyncKind::CreateTable},
        {"RECREATE TABLE X (A INTEGER)", SyncKind::Skipped},
        {"alter table X add A integer", SyncKind::AlterTableAdd},
        {"CREATE UNIQUE DESC INDEX I ON X (A)", SyncKind::CreateIfMissing},
        {"CREATE GENERATOR G", SyncKind::CreateIfMissing},
        {"create or alter exception E 'x'", SyncKind::CreateIfMissing},
        {"DECLARE EXTERNAL FUNCTION F RETURNS INTEGER ENTRY_POINT 'f' MODULE_NAME 'm'", SyncKind::CreateIfMissing},
        {"CREATE ROLE R", SyncKind::CreateIfMissing},
        {"CREATE DOMAIN D AS INTEGER", SyncKind::CreateIfMissing},
        {"/* head */ create or alter procedure P as begin end", SyncKind::Routine},
        {"RECREATE VIEW V AS SELECT 1 FROM RDB$DATABASE", SyncKind::Routine},
        {"create trigger T for X active before insert as begin end", SyncKind::Routine},
        {"CREATE OR ALTER FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END", SyncKind::Routine},
        {"GRANT SELECT ON X TO PUBLIC", SyncKind::AlwaysRun},
        {"COMMENT ON TABLE X IS 'x'", SyncKind::AlwaysRun},
        {"EXECUTE BLOCK AS BEGIN END", SyncKind::AlwaysRun},
        {"insert into X values (1)", SyncKind::DataOfNewObject},
        {"UPDATE OR INSERT INTO X (A) VALUES (1) MATCHING (A)", SyncKind::DataOfNewObject},
        {"update X set A = 1", SyncKind::DataOfNewObject},
        {"DELETE FROM X", SyncKind::DataOfNewObject},
        {"SET GENERATOR G TO 5", SyncKind::DataOfNewObject},
        {"SET SQL DIALECT 3", SyncKind::Ignored},
        {"DROP TABLE X", SyncKind::Skipped},
        {"ALTER DATABASE ADD DIFFERENCE FILE 'x'", SyncKind::Skipped},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncKindOf(QString::fromUtf8(c.sql)), c.kind) << c.sql;
}

// A statement of a kind the upkeep never runs would not reach older databases: the report
// scripts hold none.
TEST(SchemaSync, EveryStatementOfTheReportScriptsReachesOlderDatabases)
{
    const QStringList files = numberedScripts(reportScriptFolder());
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const ScriptStatement& st : splitScript(QString::fromUtf8(f.readAll())))
            EXPECT_NE(syncKindOf(st.text), SyncKind::Skipped)
                << path.toStdString() << ":" << st.line << " " << st.text.left(120).toStdString();
    }
}

TEST(SchemaSync, OlderDatabaseGetsWhatItLacksAndKeepsItsData)
{
    TempDir dir;
    const QString v1 = dir.file("v1"), v2 = dir.file("v2");
    writeScript(v1, "100-t.sql", Version1);
    writeScript(v2, "100-t.sql", Version2);
    ConnectionParams p{dir.file("old.fdb"), {}, {}, {}};
    createDatabaseFromFolder(p, v1, false, false);
    Connection c;
    c.open(p);
    EXPECT_EQ(storedStamp(c), scriptStamp(v1));
    c.execute("insert into T (ID, A) values (2, 'user')");
    c.scalar("select gen_id(G1, 7) from rdb$database");

    const SchemaSyncResult r = syncSchema(c, v2);
    EXPECT_TRUE(r.due);
    EXPECT_EQ(storedStamp(c), scriptStamp(v2));
    // The rows of the database are as they were; the new columns are empty or take their default.
    Query rows(c, "select ID, A, B, C, D from T order by ID");
    rows.open();
    QStringList seen;
    for (; !rows.eof(); rows.next())
        seen << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(rows.fieldByName("ID").asInt())
                    .arg(rows.fieldByName("A").asString(), rows.fieldByName("B").isNull() ? "null" : "?")
                    .arg(rows.fieldByName("C").asInt())
                    .arg(rows.fieldByName("D").isNull() ? "null" : "?");
    EXPECT_EQ(seen, (QStringList{"1 old null 5 null", "2 user null 5 null"}));
    // The new table got its reference rows, the guarded block its own.
    EXPECT_EQ(c.scalar("select list(K || NAME, ',') from (select K, NAME from L order by K)").toString(), "1one,2two");
    // A table of the earlier version that never got its rows gets them, all of them.
    EXPECT_EQ(c.scalar("select count(*) from R").toInt(), 2);
    EXPECT_EQ(c.scalar("select gen_id(G2, 0) from rdb$database").toInt(), 100);
    EXPECT_EQ(c.scalar("select gen_id(G1, 0) from rdb$database").toInt(), 7);
    EXPECT_EQ(c.scalar("select X from P").toInt(), 2);
    EXPECT_EQ(c.scalar("select count(*) from V").toInt(), 2);
    EXPECT_FALSE(c.scalar("select 1 from rdb$indices where rdb$index_name = 'T_A'").isNull());
    EXPECT_FALSE(c.scalar("select 1 from rdb$relation_constraints where rdb$constraint_name = 'T_D_CHK'").isNull());
    EXPECT_FALSE(c.scalar("select 1 from rdb$triggers where rdb$trigger_name = 'T_BI'").isNull());
    EXPECT_FALSE(c.scalar("select 1 from rdb$exceptions where rdb$exception_name = 'E1'").isNull());
    // A new row through the new trigger.
    c.execute("insert into T (ID, A) values (3, 'new')");
    EXPECT_EQ(c.scalar("select B from T where ID = 3").toInt(), 0);
    EXPECT_TRUE(r.skipped.isEmpty()) << r.skipped.join("\n").toStdString();

    // The second run finds the stamp and does nothing.
    const SchemaSyncResult again = syncSchema(c, v2);
    EXPECT_FALSE(again.due);
    EXPECT_TRUE(again.executed.isEmpty());
    // What would drop objects is named, not run.
    const QString v3 = dir.file("v3");
    writeScript(v3, "100-t.sql", Version2);
    writeScript(v3, "200-drop.sql", Removals);
    const SchemaSyncResult dropping = syncSchema(c, v3);
    EXPECT_TRUE(dropping.due);
    EXPECT_EQ(dropping.skipped.size(), 2);
    EXPECT_TRUE(dropping.skipped.join("\n").contains("DROP TABLE L")) << dropping.skipped.join("\n").toStdString();
    EXPECT_TRUE(dropping.skipped.join("\n").contains("T DROP A")) << dropping.skipped.join("\n").toStdString();
    EXPECT_EQ(c.scalar("select count(*) from L").toInt(), 2);
    EXPECT_EQ(c.scalar("select A from T where ID = 2").toString(), "user");

    // A database made from the scripts of now needs nothing either.
    ConnectionParams fresh{dir.file("fresh.fdb"), {}, {}, {}};
    createDatabaseFromFolder(fresh, v2, false, false);
    Connection f;
    f.open(fresh);
    EXPECT_FALSE(syncSchema(f, v2).due);
}

// A statement that fails stops the run and leaves the stamp, so that the next start runs the
// guarded statements again and ends where the first run could not.
TEST(SchemaSync, FailureLeavesTheStampAndTheNextRunFinishes)
{
    TempDir dir;
    const QString v1 = dir.file("v1"), v2 = dir.file("v2");
    writeScript(v1, "100-t.sql", Version1);
    writeScript(v2, "100-t.sql", Version1);
    // The block stops while the table holds a row it cannot take (as a check of the rows would).
    writeScript(v2, "200-u.sql",
                "ALTER TABLE T ADD E INTEGER;\nSET TERM ^ ;\n"
                "EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN IF (EXISTS (SELECT 1 FROM T WHERE A = 'dup')) THEN X = 1 / 0; END^\n"
                "SET TERM ; ^\nCREATE SEQUENCE G3;\n");
    ConnectionParams p{dir.file("old.fdb"), {}, {}, {}};
    createDatabaseFromFolder(p, v1, false, false);
    Connection c;
    c.open(p);
    c.execute("insert into T (ID, A) values (2, 'dup')");
    EXPECT_THROW(syncSchema(c, v2), DbError);
    EXPECT_EQ(storedStamp(c), scriptStamp(v1));
    EXPECT_TRUE(c.scalar("select 1 from rdb$generators where rdb$generator_name = 'G3'").isNull());

    // The next start: a new attachment.
    c.close();
    c.open(p);
    c.execute("update T set A = 'other' where ID = 2");
    const SchemaSyncResult r = syncSchema(c, v2);
    EXPECT_TRUE(r.due);
    EXPECT_EQ(storedStamp(c), scriptStamp(v2));
    // The column is there from the first run: the block and the sequence.
    EXPECT_EQ(r.executed.size(), 2) << r.executed.join("\n").toStdString();
    EXPECT_FALSE(c.scalar("select 1 from rdb$generators where rdb$generator_name = 'G3'").isNull());
}

} // namespace

namespace {

// An acts database made by the version before the acts scripts last changed gets what the
// sanction writers of this version use, and keeps its sanctions.
TEST(SchemaSync, OlderActsDatabaseGetsTheCurrentObjects)
{
    for (const QString& path : numberedScripts(actsScriptFolder())) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const ScriptStatement& st : splitScript(QString::fromUtf8(f.readAll())))
            EXPECT_NE(syncKindOf(st.text), SyncKind::Skipped) << path.toStdString() << ":" << st.line;
    }
    TempDir dir;
    QStringList missing;
    const auto schemas = zared::testing::extractHistoricSchemas(
        {zared::testing::previousSchemaRevision("acts")}, "acts", dir.file("old"), &missing);
    if (schemas.empty())
        GTEST_SKIP() << "no earlier acts schema could be taken from git: " << missing.join("; ").toStdString();
    ConnectionParams p{dir.file("acts.fdb"), {}, {}, {}};
    createDatabaseFromFolder(p, schemas.front().folder, false, false);
    Connection c;
    c.open(p);
    c.execute("delete from SCHEMA_STAMP"); // as made before databases carried a stamp
    c.execute("insert into sank (ID_REPORT, DATE_REPORT, ID_AKT) values (7, '2018-03-31', 3)");

    const SchemaSyncResult r = syncActsDatabase(c);
    EXPECT_TRUE(r.due);
    EXPECT_TRUE(r.skipped.isEmpty()) << r.skipped.join("\n").toStdString();
    EXPECT_EQ(storedStamp(c), scriptStamp(actsScriptFolder()));
    EXPECT_EQ(c.scalar("select count(*) from sank where ID_REPORT = 7 and ID_AKT = 3").toInt(), 1);
    // Everything the current scripts define is there: each table, view and procedure.
    ConnectionParams freshParams{dir.file("fresh.fdb"), {}, {}, {}};
    createDatabaseFromFolder(freshParams, actsScriptFolder(), false, false);
    Connection fresh;
    fresh.open(freshParams);
    const QString objects = "select list(n, ',') from (select trim(rdb$relation_name) n from rdb$relations"
                            " where coalesce(rdb$system_flag, 0) = 0 union select trim(rdb$procedure_name)"
                            " from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 order by 1)";
    EXPECT_EQ(c.scalar(objects).toString(), fresh.scalar(objects).toString());
    EXPECT_FALSE(syncActsDatabase(c).due);
}

} // namespace
