// The upkeep of older databases: guarded statements of the scripts against a database made by
// an earlier set of scripts.

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaStepError.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/RoutineCatalogue.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/UpkeepCut.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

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

// A step that fails names the object it makes or changes and where the scripts write it.
TEST(SchemaSync, AFailingStepNamesItsObjectAndPlace)
{
    const struct {
        const char* script; // 200-x.sql, after the scripts of Version1
        const char* object;
        int line;
    } cases[] = {
        // A procedure holds the name of the new table.
        {"SET TERM ^ ;\nCREATE PROCEDURE NEWT AS BEGIN END^\nSET TERM ; ^\nCREATE TABLE NEWT (K INTEGER NOT NULL PRIMARY KEY);",
         "таблица NEWT", 4},
        {"CREATE INDEX IX_NOPE ON T (NOPE);", "индекс IX_NOPE", 1},
        {"CREATE TABLE T (\n  ID INTEGER NOT NULL PRIMARY KEY,\n  Z NO_SUCH_DOMAIN\n);", "столбец T.Z", 1},
        {"ALTER TABLE T ADD Y INTEGER, ADD Z NO_SUCH_DOMAIN;", "столбец T.Y, столбец T.Z", 1},
        {"ALTER TABLE T ADD CONSTRAINT T_NOPE_CHK CHECK (NOPE > 0);", "ограничение T_NOPE_CHK таблицы T", 1},
        {"SET TERM ^ ;\nCREATE PROCEDURE P2 RETURNS (X INTEGER) AS BEGIN SELECT NOPE FROM T INTO :X; SUSPEND; END^\nSET TERM ; ^",
         "процедура P2", 2},
        {"CREATE TABLE NT2 (K INTEGER);\nINSERT INTO NT2 (K) VALUES ('x');", "строки таблицы NT2", 2},
        {"\n\nCOMMENT ON TABLE NOWHERE IS 'x';", "инструкция «COMMENT ON TABLE NOWHERE IS 'x'»", 3},
        // A block that writes rows besides granting is no rights step.
        {"CREATE TABLE NT3 (K INTEGER);\nSET TERM ^ ;\nEXECUTE BLOCK AS BEGIN INSERT INTO NT3 (K) VALUES (1); "
         "EXECUTE STATEMENT 'GRANT SELECT ON NOWHERE TO PUBLIC'; END^\nSET TERM ; ^",
         "инструкция «EXECUTE BLOCK AS BEGIN INSERT INTO NT3 (K) VALUES (1); EXECU»", 3},
    };
    TempDir dir;
    const QString v1 = dir.file("v1");
    writeScript(v1, "100-t.sql", Version1);
    const QString earlier = dir.file("v1.fdb");
    createDatabaseFromFolder({earlier, {}, {}, {}}, v1, false, false);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const QString folder = dir.file(QStringLiteral("case%1").arg(++n));
        writeScript(folder, "100-t.sql", Version1);
        writeScript(folder, "200-x.sql", QString::fromUtf8(c.script));
        const QString path = dir.file(QStringLiteral("case%1.fdb").arg(n));
        ASSERT_TRUE(QFile::copy(earlier, path));
        Connection conn;
        conn.open({path, {}, {}, {}});
        try {
            syncSchema(conn, folder);
            ADD_FAILURE() << "the step went through";
        } catch (const SchemaStepError& e) {
            EXPECT_EQ(e.object(), QString::fromUtf8(c.object));
            EXPECT_EQ(e.place(), QStringLiteral("200-x.sql, строка %1").arg(c.line));
            EXPECT_EQ(e.database(), path);
            EXPECT_TRUE(e.context().startsWith(QStringLiteral("200-x.sql:%1: ").arg(c.line))) << e.what();
        }
        EXPECT_EQ(storedStamp(conn), scriptStamp(v1));
    }
}

// A step that only grants or takes back rights and fails does not stop the run: the rest of
// the scripts is brought up, the step is listed with its place and the engine's message, the
// stamp is not written, and the next run tries the rights again.
TEST(SchemaSync, ARightsStepThatFailsIsListedAndTheRunGoesOn)
{
    TempDir dir;
    const QString v1 = dir.file("v1");
    writeScript(v1, "100-t.sql", Version1);
    const QString path = dir.file("v1.fdb");
    createDatabaseFromFolder({path, {}, {}, {}}, v1, false, false);
    const QString v2 = dir.file("v2");
    writeScript(v2, "100-t.sql", Version1);
    writeScript(v2, "200-x.sql",
                "GRANT SELECT ON NOWHERE TO PUBLIC;\n"
                "CREATE TABLE AFTER_GRANT (K INTEGER);\n"
                "SET TERM ^ ;\n"
                "EXECUTE BLOCK AS BEGIN EXECUTE STATEMENT 'REVOKE SELECT ON NOWHERE2 FROM PUBLIC'; END^\n"
                "SET TERM ; ^\n"
                "GRANT SELECT ON AFTER_GRANT TO PUBLIC;\n");
    Connection conn;
    conn.open({path, {}, {}, {}});
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const SchemaSyncResult r = syncSchema(conn, v2);
        EXPECT_TRUE(r.due);
        ASSERT_EQ(r.rightsLeft.size(), 2) << r.rightsLeft.join("\n").toStdString();
        EXPECT_TRUE(r.rightsLeft[0].startsWith(QStringLiteral("200-x.sql, строка 1: "))) << r.rightsLeft[0].toStdString();
        EXPECT_TRUE(r.rightsLeft[0].contains(QStringLiteral("NOWHERE"))) << r.rightsLeft[0].toStdString();
        EXPECT_TRUE(r.rightsLeft[1].startsWith(QStringLiteral("200-x.sql, строка 4: "))) << r.rightsLeft[1].toStdString();
        EXPECT_TRUE(rightsLeftText(r).contains(r.rightsLeft[1]));
        EXPECT_FALSE(conn.scalar("select 1 from rdb$relations where rdb$relation_name = 'AFTER_GRANT'").isNull());
        EXPECT_FALSE(conn.scalar("select 1 from rdb$user_privileges where rdb$relation_name = 'AFTER_GRANT' "
                                 "and rdb$user = 'PUBLIC'").isNull());
        EXPECT_EQ(storedStamp(conn), scriptStamp(v1));
    }
    EXPECT_TRUE(rightsOnly("GRANT SELECT ON T TO PUBLIC"));
    EXPECT_FALSE(rightsOnly("COMMENT ON TABLE T IS 'x'"));
    EXPECT_TRUE(rightsLeftText(SchemaSyncResult{}).isEmpty());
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

namespace {

// What a database holds, for comparing a run cut short and finished by the next one with a run
// that went through: the definitions and every row. The names the engine makes up itself
// (unnamed keys, NOT NULL constraints, column domains) are left out, since a cut run uses some
// of them up. `ignored` tables and sequences are left out too.
QStringList contentsOf(Connection& c, const QStringList& ignored = {})
{
    QStringList out;
    auto rowsOf = [&](const QString& sql, const QString& prefix = QString()) {
        Query q(c, sql);
        QStringList rows;
        for (q.open(); !q.eof(); q.next()) {
            QStringList fields;
            for (int i = 0; i < q.fieldCount(); ++i)
                fields << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString().trimmed());
            rows << prefix + fields.join(u'|');
        }
        rows.sort();
        out << rows;
    };
    rowsOf("select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), rf.rdb$field_position, f.rdb$field_type, "
           "f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0), "
           "cast(coalesce(rf.rdb$default_source, f.rdb$default_source, '') as varchar(200)), "
           "cast(coalesce(f.rdb$computed_source, '') as varchar(200)) "
           "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
           "where coalesce(rf.rdb$system_flag, 0) = 0",
           "column ");
    rowsOf("select trim(i.rdb$relation_name), iif(i.rdb$index_name starting 'RDB$', '', trim(i.rdb$index_name)), "
           "coalesce(i.rdb$unique_flag, 0), coalesce(i.rdb$index_inactive, 0), "
           "(select list(s.f, ',') from (select trim(rdb$field_name) f from rdb$index_segments "
           " where rdb$index_name = i.rdb$index_name order by rdb$field_position) s) "
           "from rdb$indices i where coalesce(i.rdb$system_flag, 0) = 0",
           "index ");
    rowsOf("select trim(rdb$relation_name), iif(rdb$constraint_name starting 'INTEG_', '', trim(rdb$constraint_name)), "
           "trim(rdb$constraint_type) from rdb$relation_constraints where rdb$relation_name not starting 'RDB$' "
           "and rdb$relation_name not starting 'MON$' and rdb$relation_name not starting 'SEC$'",
           "constraint ");
    rowsOf("select trim(rdb$procedure_name), hash(rdb$procedure_source) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0",
           "procedure ");
    rowsOf("select trim(rdb$trigger_name), hash(rdb$trigger_source), rdb$trigger_type, coalesce(rdb$trigger_inactive, 0) "
           "from rdb$triggers where coalesce(rdb$system_flag, 0) = 0",
           "trigger ");
    rowsOf("select trim(rdb$relation_name), hash(rdb$view_source) from rdb$relations where rdb$view_blr is not null "
           "and coalesce(rdb$system_flag, 0) = 0",
           "view ");
    rowsOf("select trim(rdb$exception_name), rdb$message from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0",
           "exception ");
    // The routines' declarations: parameters and their types, trigger events, view columns.
    out << zared::testing::routineCatalogue(c);
    rowsOf("select trim(rdb$user), trim(rdb$privilege), trim(rdb$relation_name), coalesce(trim(rdb$field_name), '') "
           "from rdb$user_privileges where rdb$user <> 'SYSDBA' and rdb$relation_name not starting 'RDB$' "
           "and rdb$relation_name not starting 'MON$' and rdb$relation_name not starting 'SEC$'",
           "grant ");
    QStringList sequences, tables;
    {
        Query q(c, "select trim(rdb$generator_name) as N from rdb$generators where coalesce(rdb$system_flag, 0) = 0 order by 1");
        for (q.open(); !q.eof(); q.next())
            sequences << q.fieldByName("N").asString();
        Query t(c, "select trim(rdb$relation_name) as N from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                   "and rdb$view_blr is null and rdb$relation_type = 0 order by 1");
        for (t.open(); !t.eof(); t.next())
            tables << t.fieldByName("N").asString();
    }
    for (const QString& g : sequences)
        if (!ignored.contains(g))
            out << QStringLiteral("sequence %1 = %2").arg(g, c.scalar(QStringLiteral("select gen_id(\"%1\", 0) from rdb$database").arg(g)).toString());
    for (const QString& t : tables)
        if (!ignored.contains(t))
            rowsOf(QStringLiteral("select * from \"%1\"").arg(t), QStringLiteral("row %1: ").arg(t));
    return out;
}

// The lines of `expected` missing from `actual` ("- ") and those it has in excess ("+ ").
std::string differences(const QStringList& expected, const QStringList& actual)
{
    return zared::testing::catalogueDifferences(expected, actual).toStdString();
}

// The upkeep of args[1]'s scripts on the database args[0], as a program's start runs it.
ZARED_CHILD_TASK(SyncSchema)
{
    Connection c;
    c.open({args.value(0), {}, {}, {}});
    syncSchema(c, args.value(1));
    return 0;
}

QString tableProbe(const QString& table)
{
    return QStringLiteral("select 1 from rdb$relations where rdb$relation_name = '%1'").arg(table);
}

// A database of an earlier version, the scripts of now and the database as a run that went
// through leaves it; each case copies the earlier database and cuts the upkeep on the copy.
class CutUpkeep {
public:
    CutUpkeep(const QString& scripts, const QString& earlier, QStringList ignored = {})
        : scripts_(scripts)
        , earlier_(earlier)
        , ignored_(std::move(ignored))
    {
        const QString path = copy(QStringLiteral("whole"));
        Connection c;
        c.open({path, {}, {}, {}});
        whole_ = syncSchema(c, scripts_);
        expected_ = contentsOf(c, ignored_);
    }

    const SchemaSyncResult& whole() const { return whole_; }

    struct Cut {
        bool killed = false;
        int unownedIds = 0;       // table ids the kill left behind in the engine's page register
        bool probeExists = false; // whether the probe found its object after the kill
    };

    // Runs the upkeep in a child killed at `killAt` (after `afterWrites` writes when given), then
    // starts again here; the next start must finish it: the contents of a run that went through,
    // the stamp of the scripts, and a third start with nothing to do.
    // `probe` is a query of the catalogue that gives a row when the object it asks about exists.
    Cut cutAndFinish(const QString& name, const QString& killAt, int afterWrites = 0, const QString& probe = {})
    {
        const QString path = copy(name);
        const QStringList env = afterWrites > 0 ? QStringList{QStringLiteral("ZARED_KILL_AFTER_WRITES=%1").arg(afterWrites)}
                                                : QStringList{};
        const auto end = zared::testing::runChildTask(QStringLiteral("SyncSchema"), {path, scripts_}, killAt, env);
        Cut cut;
        cut.killed = end.killed;
        if (!end.killed) {
            EXPECT_EQ(end.exitCode, 0) << end.output.constData();
            return cut;
        }
        Connection c;
        c.open({path, {}, {}, {}});
        cut.unownedIds = int(unownedTableIds(c).size());
        cut.probeExists = !probe.isEmpty() && !c.scalar(probe).isNull();
        try {
            const SchemaSyncResult next = syncSchema(c, scripts_);
            EXPECT_TRUE(next.due);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the next start failed: " << e.what();
            return cut;
        }
        EXPECT_EQ(differences(expected_, contentsOf(c, ignored_)), "");
        EXPECT_EQ(storedStamp(c), scriptStamp(scripts_));
        EXPECT_TRUE(unownedTableIds(c).isEmpty());
        EXPECT_FALSE(syncSchema(c, scripts_).due);
        c.close();
        QFile::remove(path);
        return cut;
    }

private:
    QString copy(const QString& name)
    {
        const QString path = dir_.file(name + QStringLiteral(".fdb"));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(earlier_, path));
        return path;
    }

    TempDir dir_;
    QString scripts_;
    QString earlier_;
    QStringList ignored_;
    SchemaSyncResult whole_;
    QStringList expected_;
};

// The database of Version1 with rows of its users, and the scripts of Version2.
struct EarlierAndNow {
    TempDir dir;
    QString now = dir.file("v2");
    QString earlier = dir.file("v1.fdb");

    EarlierAndNow()
    {
        const QString v1 = dir.file("v1");
        writeScript(v1, "100-t.sql", Version1);
        writeScript(now, "100-t.sql", Version2);
        createDatabaseFromFolder({earlier, {}, {}, {}}, v1, false, false);
        Connection c;
        c.open({earlier, {}, {}, {}});
        c.execute("insert into T (ID, A) values (2, 'user')");
        c.scalar("select gen_id(G1, 7) from rdb$database");
    }
};

// A kill before any step of the upkeep (every statement, the journal's and the stamp's own):
// the next run finishes it as a run that went through would have done, rows of new tables and
// restart values of new sequences included, and keeps the users' rows.
TEST(SchemaSyncCut, AKillBeforeAnyStepIsFinishedByTheNextRun)
{
    // Slow by need: a cut before every statement of the upkeep, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    const EarlierAndNow db;
    CutUpkeep upkeep(db.now, db.earlier);
    int cuts = 0;
    for (int k = 1;; ++k) {
        ASSERT_LT(k, 200) << "the upkeep never ended";
        SCOPED_TRACE(k);
        if (!upkeep.cutAndFinish(QStringLiteral("k%1").arg(k), QStringLiteral("schemaSync.statement:%1").arg(k)).killed)
            break;
        ++cuts;
    }
    // Every statement the run that went through sent had a cut before it.
    EXPECT_GT(cuts, upkeep.whole().executed.size());
}

// The cut that made year databases unopenable for good: a kill inside the engine's commit of
// a new table with its key, at every fourth of the commit's writes (each write is a state the
// disk may be left in; the commit writes some sixty). The table id it leaves behind is taken
// back and the next run finishes.
TEST(SchemaSyncCut, AKillInsideTheCommitOfANewTableIsFinishedByTheNextRun)
{
    // Slow by need: a cut at every fourth write of the commit, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    const EarlierAndNow db;
    CutUpkeep upkeep(db.now, db.earlier);
    int leftBehind = 0;
    for (int w = 1;; w += 4) {
        ASSERT_LT(w, 500) << "the table was never made";
        SCOPED_TRACE(w);
        const auto cut = upkeep.cutAndFinish(QStringLiteral("w%1").arg(w), "schemaSync.createTable:1", w, tableProbe("L"));
        ASSERT_TRUE(cut.killed);
        if (cut.unownedIds > 0)
            ++leftBehind;
        if (cut.probeExists)
            break; // the commit went through; later writes belong to later steps
    }
    // The writes went through the window where the engine had registered the table's pages.
    EXPECT_GT(leftBehind, 0);
}

// A kill inside the engine's commit of a new index and of a named constraint on a table that
// already holds rows, at every fourth write from the step's start until the object is there:
// the next run finishes, the object is made once and the rows stay.
TEST(SchemaSyncCut, AKillInsideTheCommitOfANewIndexOrConstraintIsFinishedByTheNextRun)
{
    // Slow by need: a cut at every fourth write of two commits, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    const EarlierAndNow db;
    CutUpkeep upkeep(db.now, db.earlier);
    const QStringList& executed = upkeep.whole().executed;
    // The database of Version1 has the stamp and the journal: the stamp's grant is the first
    // pass of the kill point, the statements follow.
    const int statementsFrom = 2;
    const struct {
        const char* statement; // what the step's text holds
        const char* probe;
    } cases[] = {
        {"CREATE INDEX T_A", "select 1 from rdb$indices where rdb$index_name = 'T_A'"},
        {"T_D_CHK", "select 1 from rdb$relation_constraints where rdb$constraint_name = 'T_D_CHK'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const auto at = std::find_if(executed.begin(), executed.end(),
                                     [&](const QString& e) { return e.section(u' ', 1).contains(QLatin1String(c.statement)); });
        ASSERT_NE(at, executed.end());
        const QString killAt = QStringLiteral("schemaSync.statement:%1").arg(statementsFrom + int(at - executed.begin()));
        for (int w = 1;; w += 4) {
            ASSERT_LT(w, 500) << "the step never went through";
            SCOPED_TRACE(w);
            const auto cut = upkeep.cutAndFinish(QStringLiteral("w%1").arg(w), killAt, w, QString::fromLatin1(c.probe));
            ASSERT_TRUE(cut.killed);
            // The first write of the step is never done: the kill point is the step's own.
            if (w == 1)
                ASSERT_FALSE(cut.probeExists);
            if (cut.probeExists)
                break;
        }
    }
}

// Taking a table id back is itself two steps (a table made, then dropped) that a kill can cut
// inside their commits: the next run still finishes.
TEST(SchemaSyncCut, AKillWhileATableIdIsTakenBackIsFinishedByTheNextRun)
{
    // Slow by need: a cut at every fourth write of two commits, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    const EarlierAndNow db;
    // The earlier database with a table id left behind by a creation cut inside its commit.
    const QString left = db.dir.file("left.fdb");
    QString why;
    ASSERT_TRUE(zared::testing::cutInsideFirstNewTable(db.earlier, left, "SyncSchema", {left, db.now}, &why)) << why.toStdString();
    CutUpkeep upkeep(db.now, left);
    // The first two steps of the next run make and drop the table that takes the id back.
    for (int step : {1, 2}) {
        const bool before = step == 2;
        for (int w = 1;; w += 4) {
            ASSERT_LT(w, 500) << "step " << step << " never went through";
            SCOPED_TRACE(QStringLiteral("step %1, write %2").arg(step).arg(w).toStdString());
            const auto cut = upkeep.cutAndFinish(QStringLiteral("s%1w%2").arg(step).arg(w),
                                                 QStringLiteral("schemaSync.statement:%1").arg(step), w,
                                                 tableProbe("SCHEMA_SYNC_SLOT"));
            ASSERT_TRUE(cut.killed);
            if (cut.probeExists != before)
                break;
        }
    }
}

// The oldest report schema the tests know, as a database of that version: no stamp and no
// journal, the seed rows of its time.
class OldestReportDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString whyNot;
        if (!zared::testing::createOldestReportDatabase(earlier, dir.file("old"), &whyNot))
            GTEST_SKIP() << "the oldest report schema could not be taken from git: " << whyNot.toStdString();
    }

    // The connect trigger the upkeep brings writes an audit row at each attachment once a cut
    // run has made it; those rows say nothing about the upkeep.
    CutUpkeep upkeep() { return CutUpkeep(reportScriptFolder(), earlier, {"AUDIT", "GEN_AUDIT_ID"}); }

    TempDir dir;
    QString earlier = dir.file("oldest.fdb");
};

// A kill between two steps of the upkeep of the oldest schema: at its start, between the rows
// of each new reference table, across the scripts and at the stamp. The next start ends where a
// start that went through would have.
TEST_F(OldestReportDatabase, AKillBetweenItsStepsIsFinishedByTheNextStart)
{
    // Slow by need: the whole upkeep of the oldest schema cut between its steps, each cut a child process killed for real and a start after it on a
    // fresh copy of one prepared database.
    CutUpkeep cuts = upkeep();
    const QStringList& executed = cuts.whole().executed;
    ASSERT_FALSE(executed.isEmpty());
    // The passes of the kill point: the stamp's table, its grant and the journal first (the
    // oldest version had neither table), then each statement, then the stamp itself.
    const int statementsFrom = 4;
    const int last = statementsFrom + int(executed.size());
    QList<int> passes = {1, 2, 3, last};
    QString table;
    QSet<QString> cutTables;
    for (int i = 0; i < executed.size(); ++i) {
        // "file:line statement"
        const QString statement = executed[i].section(u' ', 1);
        const QString filled = syncKindOf(statement) == SyncKind::DataOfNewObject ? statement.section(u' ', 2, 2) : QString();
        if (!filled.isEmpty() && filled == table && !cutTables.contains(filled)) {
            passes << statementsFrom + i; // after the table's first row, before its second
            cutTables << filled;
        }
        table = filled;
    }
    for (int k = 1; k < last; k += 75)
        passes << k;
    std::sort(passes.begin(), passes.end());
    passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
    for (int k : passes) {
        SCOPED_TRACE(QStringLiteral("pass %1: %2").arg(k).arg(executed.value(k - statementsFrom)).toStdString());
        EXPECT_TRUE(cuts.cutAndFinish(QStringLiteral("k%1").arg(k), QStringLiteral("schemaSync.statement:%1").arg(k)).killed);
    }
    // One pass more runs through: the passes above reached the last step there is.
    EXPECT_FALSE(cuts.cutAndFinish("beyond", QStringLiteral("schemaSync.statement:%1").arg(last + 1)).killed);
}

// Routines whose bodies stay as they were while their declarations change: a parameter's type
// and length (CHAR to VARCHAR), a default, a return column more, a function's return type and
// determinism, a trigger's events, position and activity, a view's column names.
const char* const DeclarationsBefore = R"(
CREATE TABLE T (ID INTEGER, A VARCHAR(10), B INTEGER);
SET TERM ^ ;
CREATE PROCEDURE P (X CHAR(3)) RETURNS (R CHAR(1)) AS BEGIN R = 'x'; SUSPEND; END^
CREATE PROCEDURE Q (X INTEGER = 1) RETURNS (R INTEGER) AS BEGIN R = X; SUSPEND; END^
CREATE PROCEDURE KEPT (X INTEGER) RETURNS (R INTEGER) AS BEGIN R = X; SUSPEND; END^
CREATE FUNCTION F (X INTEGER) RETURNS VARCHAR(3) AS BEGIN RETURN 'a'; END^
CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT POSITION 0 AS BEGIN NEW.B = 1; END^
CREATE TRIGGER T_BU FOR T ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN NEW.B = 2; END^
CREATE VIEW V (ID, NAME) AS SELECT ID, A FROM T^
SET TERM ; ^
)";

const char* const DeclarationsNow = R"(
CREATE TABLE T (ID INTEGER, A VARCHAR(10), B INTEGER);
SET TERM ^ ;
CREATE PROCEDURE P (X VARCHAR(5)) RETURNS (R VARCHAR(1)) AS BEGIN R = 'x'; SUSPEND; END^
CREATE OR ALTER PROCEDURE Q (X INTEGER = 2) RETURNS (R INTEGER, S SMALLINT) AS BEGIN R = X; SUSPEND; END^
CREATE PROCEDURE KEPT (X INTEGER) RETURNS (R INTEGER) AS BEGIN R = X; SUSPEND; END^
CREATE FUNCTION F (X INTEGER) RETURNS VARCHAR(5) DETERMINISTIC AS BEGIN RETURN 'a'; END^
CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT OR UPDATE POSITION 5 AS BEGIN NEW.B = 1; END^
CREATE TRIGGER T_BU FOR T INACTIVE BEFORE UPDATE POSITION 0 AS BEGIN NEW.B = 2; END^
CREATE VIEW V (ID, LABEL) AS SELECT ID, A FROM T^
SET TERM ; ^
)";

// The objects a declaration's comparison makes under its probe name, of every kind it compares
// (procedure, function, trigger, view), listed by kind and name; null when there is none.
const QString kProbeObjects = QStringLiteral(
    "select list(k || ' ' || trim(n), ', ') from ("
    "select 'procedure' k, rdb$procedure_name n from rdb$procedures union all "
    "select 'function', rdb$function_name from rdb$functions union all "
    "select 'trigger', rdb$trigger_name from rdb$triggers union all "
    "select 'view', rdb$relation_name from rdb$relations) where n starting 'SCHEMA_SYNC_PROBE'");

// The upkeep compares a routine's whole declaration with the scripts', not only its body, and
// replaces what differs: the routines of the database brought up to date are those of a
// database made by the scripts of now, declarations included. A second run replaces nothing,
// and a run killed (for real) while it compares a declaration leaves nothing of the comparison;
// the next run ends where a run that went through does.
TEST(SchemaSync, ARoutineWhoseDeclarationChangedIsReplacedAsTheScriptsDeclareIt)
{
    TempDir dir;
    const QString before = dir.file("before"), now = dir.file("now");
    writeScript(before, "100-r.sql", DeclarationsBefore);
    writeScript(now, "100-r.sql", DeclarationsNow);
    const QString earlier = dir.file("earlier.fdb");
    createDatabaseFromFolder({earlier, {}, {}, {}}, before, false, false);
    ConnectionParams freshParams{dir.file("fresh.fdb"), {}, {}, {}};
    createDatabaseFromFolder(freshParams, now, false, false);
    Connection fresh;
    fresh.open(freshParams);

    const QString path = dir.file("upgraded.fdb");
    ASSERT_TRUE(QFile::copy(earlier, path));
    Connection c;
    c.open({path, {}, {}, {}});
    const SchemaSyncResult r = syncSchema(c, now);
    EXPECT_EQ(zared::testing::catalogueDifferences(zared::testing::routineCatalogue(fresh), zared::testing::routineCatalogue(c))
                  .toStdString(),
              "");
    // Each changed routine was replaced once; the one that did not change was left alone.
    QStringList replaced;
    for (const QString& e : r.executed)
        if (e.contains(QLatin1String("CREATE OR ALTER")))
            replaced << e.section(u' ', 5, 5);
    EXPECT_EQ(replaced.join(' ').toStdString(), "P Q F T_BI T_BU V");
    // As the catalogue holds them: the CHAR(1) column is a VARCHAR(1) now (type 37), the trigger
    // fires on insert and update (17) at position 5, the other one is inactive.
    EXPECT_EQ(c.scalar("select f.rdb$field_type || ' ' || f.rdb$character_length from rdb$procedure_parameters p "
                       "join rdb$fields f on f.rdb$field_name = p.rdb$field_source "
                       "where p.rdb$procedure_name = 'P' and p.rdb$parameter_name = 'R'")
                  .toString()
                  .toStdString(),
              "37 1");
    EXPECT_EQ(c.scalar("select list(trim(rdb$trigger_name) || ':' || rdb$trigger_type || ':' || rdb$trigger_sequence || ':' || "
                       "rdb$trigger_inactive, ' ') from (select * from rdb$triggers where rdb$trigger_name in ('T_BI', 'T_BU') "
                       "order by rdb$trigger_name)")
                  .toString()
                  .toStdString(),
              "T_BI:17:5:0 T_BU:3:0:1");
    EXPECT_EQ(c.scalar("select list(trim(rdb$field_name), ',') from (select rdb$field_name from rdb$relation_fields "
                       "where rdb$relation_name = 'V' order by rdb$field_position)")
                  .toString()
                  .toStdString(),
              "ID,LABEL");
    EXPECT_EQ(c.scalar(kProbeObjects).toString().toStdString(), "");

    // Run again (the stamp taken away so that it is due): nothing is replaced.
    c.execute("delete from SCHEMA_STAMP");
    const QStringList catalogue = zared::testing::routineCatalogue(c);
    const SchemaSyncResult again = syncSchema(c, now);
    EXPECT_TRUE(again.due);
    EXPECT_EQ(again.executed.filter(QStringLiteral("CREATE OR ALTER")).join('\n').toStdString(), "");
    EXPECT_EQ(zared::testing::catalogueDifferences(catalogue, zared::testing::routineCatalogue(c)).toStdString(), "");
    c.close();

    // Killed while each routine's declaration is compared: the next run finishes.
    CutUpkeep upkeep(now, earlier);
    int cuts = 0;
    for (int k = 1;; ++k) {
        ASSERT_LT(k, 20) << "the comparisons never ended";
        SCOPED_TRACE(k);
        const auto cut = upkeep.cutAndFinish(QStringLiteral("d%1").arg(k), QStringLiteral("schemaSync.declarationProbe:%1").arg(k),
                                             0, kProbeObjects);
        if (!cut.killed)
            break;
        EXPECT_FALSE(cut.probeExists);
        ++cuts;
    }
    EXPECT_EQ(cuts, 7); // every routine of the earlier database was compared
}

} // namespace
