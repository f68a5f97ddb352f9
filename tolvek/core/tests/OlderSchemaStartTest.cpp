// Tolvek's start on a year database made by an earlier version (its scripts taken from the
// tree's git history): the start brings it up to date once, logs it, and the register's stage
// procedure, the print audit and the closed-month guard are there on the rows it held.

#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
#include "platform/testing/RoutineCatalogue.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/testing/UpkeepCut.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

QString readLog(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// What the catalogue holds of the tables of a database: each column (by name, with its type,
// nullability and default), each constraint (by its name where it was given one, with the checks'
// conditions), each index (by its name where it was given one, with its columns). The names the
// engine makes up itself are left out, as is the order of the columns (a column added to a table
// comes last).
QStringList tableCatalogue(db::Connection& c)
{
    QStringList out;
    const auto rows = [&](const QString& prefix, const QString& sql) {
        db::Query q(c, sql);
        for (q.open(); !q.eof(); q.next()) {
            QStringList fields;
            for (int i = 0; i < q.fieldCount(); ++i)
                fields << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString().simplified());
            out << prefix + fields.join(u'|');
        }
    };
    rows("column ", "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, "
                    "coalesce(f.rdb$field_sub_type, 0), f.rdb$field_length, coalesce(f.rdb$field_scale, 0), "
                    "coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0), "
                    "cast(coalesce(rf.rdb$default_source, f.rdb$default_source, '') as varchar(200)) "
                    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                    "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
                    "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null");
    rows("constraint ", "select trim(rc.rdb$relation_name), iif(rc.rdb$constraint_name starting 'INTEG_', '', "
                        "trim(rc.rdb$constraint_name)), trim(rc.rdb$constraint_type), "
                        "coalesce((select list(s.f, ',') from (select trim(rdb$field_name) f from rdb$index_segments "
                        "where rdb$index_name = rc.rdb$index_name order by rdb$field_position) s), ''), "
                        "coalesce((select first 1 cast(t.rdb$trigger_source as varchar(2000)) from rdb$check_constraints cc "
                        "join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
                        "where cc.rdb$constraint_name = rc.rdb$constraint_name and rc.rdb$constraint_type = 'CHECK'), '') "
                        "from rdb$relation_constraints rc join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                        "where coalesce(r.rdb$system_flag, 0) = 0 and rc.rdb$constraint_type <> 'NOT NULL'");
    rows("index ", "select trim(i.rdb$relation_name), iif(i.rdb$index_name starting 'RDB$', '', trim(i.rdb$index_name)), "
                   "coalesce(i.rdb$unique_flag, 0), coalesce(i.rdb$index_inactive, 0), "
                   "(select list(s.f, ',') from (select trim(rdb$field_name) f from rdb$index_segments "
                   "where rdb$index_name = i.rdb$index_name order by rdb$field_position) s) "
                   "from rdb$indices i where coalesce(i.rdb$system_flag, 0) = 0");
    out.sort();
    return out;
}

// Tolvek's start in `folder` on the database `path`; the messages it showed.
QList<dialogs::DialogCall> startTolvek(const QString& folder, const QString& path)
{
    {
        QFile ini(folder + "/tolvek.ini");
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Options]\r\nIBDBase=" + path.toUtf8() + "\r\n");
    }
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs guard(script);
    RunState() = TolvekRunState{};
    TDM dm;
    dm.DataModuleCreate({});
    TolvekStartup s;
    s.startFolder = folder;
    s.programDir = folder;
    s.programPath = QStringLiteral("/opt/zared/bin/tolvek");
    s.today = QDate(2018, 4, 10);
    const QString regFile = folder + "/registry.ini";
    s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
    TfmTolvek window(dm, s);
    RunState() = TolvekRunState{};
    return script.messages();
}

TEST(OlderSchemaStart, TolvekStartBringsItUpToDateOnce)
{
    // Slow by need: a database of every earlier schema is built from that version's scripts
    // and brought up to date by a start of its own.
    zared::testing::TempDir dir;
    QStringList missing;
    const auto schemas = zared::testing::extractHistoricSchemas(zared::testing::earlierReportSchemaRevisions(), "report",
                                                                dir.path(), &missing);
    for (const QString& m : missing)
        std::printf("earlier schema not available: %s\n", qPrintable(m));
    if (schemas.empty())
        GTEST_SKIP() << "no earlier schema could be taken from git: " << missing.join("; ").toStdString();

    const QString current = db::scriptStamp(db::reportScriptFolder());
    for (const auto& s : schemas) {
        SCOPED_TRACE(s.revision.toStdString() + " = " + s.commit.toStdString());
        const QString path = dir.file(s.commit.left(12) + ".fdb");
        db::createThrowawayDatabase(path, s.folder, true);
        {
            db::Connection c;
            c.open({path, {}, {}, {}});
            c.execute("drop table SCHEMA_STAMP"); // the earlier versions kept none
            c.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, date_pr, sum_dbf, "
                      "see1, see2, see3) values (950, 1, 1, 1, '0', '2018-03-01', '2018-03-31', '2018-04-02', 100, 1, 1, 0)");
            c.execute("insert into stacion (id_ill, repn, family, name, pol, dr, nomib, kdmtl, mtlcnt, out_stac) "
                      "values (9501, 950, 'СТАРОВ', 'ИВАН', 1, '1950-01-01', '77', 3, 1, '2018-03-20 10:00')");
            c.execute("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, kd, kdoms, ocncost) "
                      "values (95011, 9501, 1, 950, 1, 1, 3, 3, 100.25)");
        }
        const QString folder = dir.file(s.commit.left(12));
        const QString log = folder + "/tolvek.log";

        for (const auto& m : startTolvek(folder, path))
            ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
        EXPECT_EQ(readLog(log).count("Схема базы данных приведена к версии программы"), 1) << readLog(log).toStdString();

        db::Connection c;
        c.open({path, {}, {}, {}});
        EXPECT_EQ(db::storedStamp(c), current);
        EXPECT_EQ(c.scalar("select count(*) from reports where repn = 950").toInt(), 1);
        EXPECT_EQ(c.scalar("select count(*) from sp_rMTLDetail(9501, '2018-03-31')").toInt(), 2);
        c.execute("execute procedure SP_AUDIT('P', '9501', 2)");
        EXPECT_EQ(c.scalar("select comment from audit where type_p = 2").toString(), "9501");
        EXPECT_FALSE(c.scalar("select 1 from rdb$triggers where rdb$trigger_name = 'REPORTS_MONTH_CLOSED'").isNull());
        // No run's mark on an accepted report, whichever schema the database had.
        EXPECT_THROW(c.execute("update reports set intake_run = 'WS:1' where repn = 950"), std::exception);
        c.close();

        // The second start finds nothing to do.
        for (const auto& m : startTolvek(folder, path))
            ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
        EXPECT_EQ(readLog(log).count("Схема базы данных приведена к версии программы"), 1);
    }
}

// Regression: a year database of the schema before the run mark, brought up to date by a start,
// never got the check that keeps a run's mark off an accepted report: the upkeep added the table's
// new columns and none of its constraints, and the start's own addition of the check came only
// with the columns, which the upkeep had added already. Its constraints and indexes are now a new
// database's, and so is its table of reports.
TEST(OlderSchemaStart, ADatabaseOfTheSchemaBeforeTheRunMarkIsAsANewOneConstraintsIncluded)
{
    zared::testing::TempDir dir;
    QStringList missing;
    const auto schemas = zared::testing::extractHistoricSchemas({QStringLiteral("487033a^")}, "report", dir.path(), &missing);
    if (schemas.empty())
        GTEST_SKIP() << "the schema before the run mark could not be taken from git: " << missing.join("; ").toStdString();
    const QString path = dir.file("before-mark.fdb");
    db::createThrowawayDatabase(path, schemas.front().folder, true);
    {
        db::Connection c;
        c.open({path, {}, {}, {}});
        ASSERT_TRUE(c.scalar("select 1 from rdb$relation_fields where rdb$relation_name = 'REPORTS' "
                             "and rdb$field_name = 'INTAKE_RUN'")
                        .isNull())
            << "a schema with the run mark already";
        c.execute("drop table SCHEMA_STAMP");
        c.execute("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, see1, see2, see3) "
                  "values (950, 1, 1, 1, '0', '2018-03-01', '2018-03-31', 1, 1, 0)");
    }
    const QString folder = dir.file("start");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& m : startTolvek(folder, path))
        ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();

    db::Connection c;
    c.open({path, {}, {}, {}});
    // Every constraint and index of a name of its own (the engine's names of the unnamed ones are
    // its own choice), and the table of reports whole. The columns whose types the scripts changed
    // since that schema keep their old types: that is no part of what the run mark brought.
    const auto compared = [](QStringList lines) {
        lines.removeIf([](const QString& l) {
            return l.startsWith(QStringLiteral("column ")) ? !l.startsWith(QStringLiteral("column REPORTS|"))
                                                           : l.section(u'|', 1, 1).isEmpty();
        });
        return lines;
    };
    auto fresh = zared::testing::TestDatabase::create(QStringLiteral("report"));
    const QStringList expected = compared(tableCatalogue(fresh->connection()));
    ASSERT_TRUE(expected.contains(QStringLiteral("constraint REPORTS|CHK_REPORTS_IN_PROGRESS|CHECK||"
                                                 "CHECK (INTAKE_RUN IS NULL OR NOT (SEE1 = 1 AND SEE2 = 1))")))
        << expected.join(u'\n').toStdString();
    const QString differences = zared::testing::catalogueDifferences(expected, compared(tableCatalogue(c)));
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();
    EXPECT_THROW(c.execute("update reports set intake_run = 'WS:1' where repn = 950"), std::exception);
}

// Tolvek's start in the folder args[0] on the database args[1].// Tolvek's start in the folder args[0] on the database args[1].
ZARED_CHILD_TASK(TolvekStart)
{
    startTolvek(args.value(0), args.value(1));
    return 0;
}

// Tolvek runs the same upkeep at its start: a start on a database of the oldest schema killed
// inside the commit of the first table the upkeep makes is finished by the next start, which
// tells nothing.
TEST(OlderSchemaStart, ATolvekStartKilledInsideItsFirstNewTableIsFinishedByTheNextStart)
{
    zared::testing::TempDir dir;
    const QString oldest = dir.file("oldest.fdb");
    QString whyNot;
    if (!zared::testing::createOldestReportDatabase(oldest, dir.file("old"), &whyNot))
        GTEST_SKIP() << "the oldest report schema could not be taken from git: " << whyNot.toStdString();
    const QString folder = dir.file("start");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = dir.file("year.fdb");
    ASSERT_TRUE(zared::testing::cutInsideFirstNewTable(oldest, path, QStringLiteral("TolvekStart"), {folder, path}, &whyNot))
        << whyNot.toStdString();

    for (const auto& m : startTolvek(folder, path))
        ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
    EXPECT_EQ(readLog(folder + "/tolvek.log").count("Схема базы данных приведена к версии программы"), 1)
        << readLog(folder + "/tolvek.log").toStdString();
    db::Connection c;
    c.open({path, {}, {}, {}});
    EXPECT_EQ(db::storedStamp(c), db::scriptStamp(db::reportScriptFolder()));
    EXPECT_TRUE(db::unownedTableIds(c).isEmpty());
}

// A step the next start does not get past either: Tolvek names the object, its place in the
// scripts and what restores the database, on the screen and in its log.
TEST(OlderSchemaStart, AStepThatStillFailsIsNamedWithWhatRestoresTheDatabase)
{
    auto db = zared::testing::TestDatabase::create(QStringLiteral("report"));
    zared::testing::blockATableOfTheScripts(db->connection(), QStringLiteral("NR_PENSION"));
    db->connection().close();
    zared::testing::TempDir dir;
    const QString folder = dir.path();
    const auto shown = startTolvek(folder, db->path());
    const QString head = QStringLiteral("Схема базы данных %1 не приведена к версии программы: не выполнен шаг обновления "
                                        "«таблица NR_PENSION» (810-refbooks.sql, строка ")
                             .arg(db->path());
    const QString restore = QStringLiteral("«gbak -b %1 копия.fbk», затем «gbak -c копия.fbk новая.fdb»").arg(db->path());
    QList<dialogs::DialogCall> errors;
    for (const auto& m : shown)
        if (m.kind == dialogs::DialogKind::Error)
            errors << m;
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().text.startsWith(head)) << errors.first().text.toStdString();
    EXPECT_TRUE(errors.first().text.contains(restore)) << errors.first().text.toStdString();
    const QString log = readLog(folder + "/tolvek.log");
    EXPECT_TRUE(log.contains(head)) << log.toStdString();
}

} // namespace
