// Tolvek's start on a year database made by an earlier version (its scripts taken from the
// tree's git history): the start brings it up to date once, logs it, and the register's stage
// procedure, the print audit and the closed-month guard are there on the rows it held.

#include "RunState.h"
#include "TDM.h"
#include "TfmTolvek.h"

#include "platform/db/DatabaseTemplates.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/SchemaSync.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/HistoricSchemas.h"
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
        c.close();

        // The second start finds nothing to do.
        for (const auto& m : startTolvek(folder, path))
            ADD_FAILURE() << m.caption.toStdString() << ": " << m.text.toStdString();
        EXPECT_EQ(readLog(log).count("Схема базы данных приведена к версии программы"), 1);
    }
}

// Tolvek's start in the folder args[0] on the database args[1].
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
