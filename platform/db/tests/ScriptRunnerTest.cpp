/*
 * Tests how a SQL script is cut into statements and run against a Firebird database. The splitting
 * test works on strings alone and checks statement texts and line numbers. The others share one
 * database through a fixture, pass scripts to ScriptRunner, then look at the result through
 * StoredProc or Query, or expect a DbError. Objects made by one test stay in that database for the
 * next, so table and procedure names must differ between tests.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/StoredProc.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zared::db;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

TEST(SplitScript, EndsStatementsOnlyAtTheTerminatorInCode)
{
    const QString script = QStringLiteral(
        "-- header; not a statement\n"
        "create table t (s varchar(10) default ';');\n"
        "/* a comment; with terminators; */\n"
        "insert into t values ('a;b'); insert into t values (\"X;Y\");\n"
        "set term ^ ;\n"
        "create procedure p as\n"
        "declare v integer;\n"
        "begin\n"
        "  v = 1; -- ^ not here\n"
        "end^\n"
        "SET   TERM ; ^\n"
        "commit;\n"
        "-- trailing comment only");
    const auto st = splitScript(script);
    // Thirteen script lines give five statements: both "set term" lines are consumed by the
    // splitter, and the trailing comment alone makes none.
    ASSERT_EQ(st.size(), 5u);
    EXPECT_EQ(st[0].text, QStringLiteral("-- header; not a statement\ncreate table t (s varchar(10) default ';')"));
    EXPECT_EQ(st[0].line, 2);
    EXPECT_EQ(st[1].text, QStringLiteral("/* a comment; with terminators; */\ninsert into t values ('a;b')"));
    EXPECT_EQ(st[1].line, 4);
    EXPECT_EQ(st[2].text, QStringLiteral("insert into t values (\"X;Y\")"));
    EXPECT_EQ(st[3].line, 6);
    // With "^" in force, the semicolons in the body and the "^" inside the comment do not end the
    // statement.
    EXPECT_TRUE(st[3].text.endsWith(QStringLiteral("  v = 1; -- ^ not here\nend")));
    EXPECT_EQ(st[4].text, QStringLiteral("commit"));

    // A statement terminator of its own, as the role script's "@" lines.
    const auto at = splitScript(QStringLiteral("set term @ ;\nselect 1 from rdb$database;\n@\nselect 2 from rdb$database\n@\n"));
    ASSERT_EQ(at.size(), 2u);
    // The semicolon stays in the text because "@" is the terminator by then; the line break before
    // "@" is dropped.
    EXPECT_EQ(at[0].text, QStringLiteral("select 1 from rdb$database;"));
}

class ScriptRunnerDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::createEmpty(); }
    static void TearDownTestSuite() { db.reset(); }
    static Connection& conn() { return db->connection(); }
    // Created once for the suite and released after its last test; conn() is valid only between
    // those two points.
    static inline std::unique_ptr<TestDatabase> db;
};

TEST_F(ScriptRunnerDb, CreatesProceduresAndUsesNewTablesInTheSameScript)
{
    ScriptRunner runner(conn());
    // Firebird lets an insert use a new table only after the create is committed, so this script
    // works only if the DDL is committed before the first insert.
    runner.run(QStringLiteral(
        "set sql dialect 3;\n"
        "set names utf8;\n"
        "create table months (id integer not null primary key, name varchar(8));\n"
        "insert into months values (1, 'Январь');\n"
        "insert into months values (2, 'Февраль');\n"
        "set term ^ ;\n"
        "create procedure month_name (p_id integer) returns (name varchar(8)) as\n"
        "begin\n"
        "  select name from months where id = :p_id into :name;\n"
        "  if (name is null) then name = '?';\n"
        "end^\n"
        "set term ; ^\n"
        "commit;\n"),
        QStringLiteral("months.sql"));
    StoredProc sp(conn(), QStringLiteral("MONTH_NAME"));
    sp.setParam("P_ID", 2);
    sp.execute();
    // "Февраль" is 7 letters but 14 bytes in UTF-8, so it fits varchar(8) only when length is
    // counted in characters.
    EXPECT_EQ(sp.output("NAME").asString(), QStringLiteral("Февраль"));
}

TEST_F(ScriptRunnerDb, RunsAScriptOfAtLinesInOneTransaction)
{
    // The shape of the role procedure's script: "@" alone on a line ends a statement, and
    // semicolons belong to the procedure body.
    ScriptRunner runner(conn());
    // Turns off the separate commit after DDL, so the script stays in one transaction.
    runner.setAutoCommitDdl(false);
    runner.run(QStringLiteral("CREATE PROCEDURE TWICE (X INTEGER) RETURNS (Y INTEGER) AS\n"
                              "BEGIN\n"
                              "  Y = :X * 2;\n"
                              "END\n"
                              "@\n"),
               QStringLiteral("twice"), QStringLiteral("@"));
    EXPECT_EQ(runner.executedCount(), 1);
    StoredProc sp(conn(), QStringLiteral("TWICE"));
    sp.setParam("X", 21);
    sp.execute();
    EXPECT_EQ(sp.output("Y").asInt(), 42);
}

TEST_F(ScriptRunnerDb, FailureNamesFileLineAndStatementAndUndoesUncommittedWork)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("120-broken.sql"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("create table kept (id integer);\n"
            "insert into kept values (1);\n"
            "commit;\n"
            "insert into kept values (2);\n"
            "\n"
            "insert into nowhere values (3);\n"
            "insert into kept values (4);\n");
    // Flushes the buffered text to disk before the runner opens the same file.
    f.close();

    ScriptRunner runner(conn());
    try {
        runner.runFile(file);
        FAIL() << "no error";
    } catch (const DbError& e) {
        // Firebird reports an unknown table as -204, with the unquoted name folded to upper case.
        EXPECT_EQ(e.sqlCode(), -204);
        EXPECT_TRUE(e.message().contains(QStringLiteral("NOWHERE"))) << e.what();
        EXPECT_TRUE(e.context().startsWith(file + QStringLiteral(":6: insert into nowhere values (3)"))) << e.what();
    }
    Query q(conn(), QStringLiteral("select list(id) from kept"));
    q.open();
    // Row 1 was committed, row 2 is rolled back by the failure, and row 4 is never reached; a
    // surviving row 2 would show up in the list.
    EXPECT_EQ(q.field(0).asString(), QStringLiteral("1")) << "committed work stays, the rest is undone";
}

TEST_F(ScriptRunnerDb, RefusesStatementsThatLeaveTheDatabase)
{
    ScriptRunner runner(conn());
    // Dialect 1 is refused although the months script may set dialect 3.
    for (const char* sql : {"create database '/tmp/x.fdb';", "connect 'other.fdb';", "input 'other.sql';",
                            "set sql dialect 1;"})
        EXPECT_THROW(runner.run(QString::fromLatin1(sql)), DbError) << sql;
}
