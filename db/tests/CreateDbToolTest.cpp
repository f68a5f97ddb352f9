#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/os/HostFacts.h"
#include "platform/os/ProcessIdentity.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <unistd.h>

using zared::testing::TempDir;

namespace {

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

ToolRun createDb(const QStringList& args, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(ZARED_CREATEDB), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(CreateDbTool, AppliesNumberedScriptsInOrderAndSeedOnlyWhenAsked)
{
    TempDir root;
    write(root.file("report/110-data.sql"), "insert into months values (1, 'Январь');\n");
    write(root.file("report/100-tables.sql"), "create table months (id integer, name varchar(8));\n");
    write(root.file("report/readme.sql"), "this is not run;\n");
    write(root.file("report/seed/100-more.sql"), "insert into months values (2, 'Февраль');\n");

    const QString plain = root.file("plain.fdb");
    const QString seeded = root.file("seeded.fdb");
    ToolRun r = createDb({"--sql-root", root.path(), "report", plain});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = createDb({"--seed", "--sql-root", root.path(), "report", seeded});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    for (const auto& [path, expected] : {std::pair{plain, QStringLiteral("Январь")},
                                         std::pair{seeded, QStringLiteral("Январь,Февраль")}}) {
        zared::db::Connection c;
        c.open({path, QStringLiteral("SYSDBA"), {}, {}});
        EXPECT_EQ(c.scalar(QStringLiteral("select list(name, ',') from (select name from months order by id)"))
                      .toString(),
                  expected);
        EXPECT_EQ(c.scalar(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")).toString(),
                  QStringLiteral("UTF8"));
        EXPECT_EQ(c.scalar(QStringLiteral("select mon$sql_dialect from mon$database")).toInt(), 3);
    }
}

TEST(CreateDbTool, RefusesToOverwriteAnExistingFile)
{
    TempDir root;
    QDir().mkpath(root.file("acts"));
    const QString target = root.file("acts.fdb");
    write(target, "precious");
    const ToolRun r = createDb({"--sql-root", root.path(), "acts", target});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Файл базы данных %1 уже есть; он не перезаписывается").arg(target))) << r.err.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
}

TEST(CreateDbTool, FailingScriptIsNamedWithItsStatement)
{
    TempDir root;
    write(root.file("disp/100-ok.sql"), "create table a (id integer);\n");
    write(root.file("disp/200-bad.sql"), "create table b (id integer);\ninsert into missing values (1);\n");
    const ToolRun r = createDb({"--sql-root", root.path(), "disp", root.file("disp.fdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("200-bad.sql:2: insert into missing values (1)"))) << r.err.toStdString();
}

TEST(CreateDbTool, RejectsBadArgumentsAndAMissingPasswordVariable)
{
    TempDir root;
    EXPECT_EQ(createDb({"reports", root.file("x.fdb")}).exitCode, 2);
    EXPECT_EQ(createDb({"report"}).exitCode, 2);
    const ToolRun r = createDb({"--password-env", "ZARED_NO_SUCH_VARIABLE_SET", "report", root.file("x.fdb")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ZARED_NO_SUCH_VARIABLE_SET")));
    EXPECT_FALSE(QFile::exists(root.file("x.fdb")));
}

TEST(CreateDbTool, CreatesOnTheServerWithThePasswordFromTheEnvironment)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    TempDir root;
    write(root.file("ident/100-t.sql"), "create table persons (id integer);\n");
    const QString file = server.uniqueFileName(QStringLiteral("tool"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZARED_CREATEDB_TEST_PW"), server.password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZARED_CREATEDB), {"--user", "SYSDBA", "--password-env", "ZARED_CREATEDB_TEST_PW",
                                             "--sql-root", root.path(), "ident", server.address(file)});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(p.readAll().contains(server.password.toUtf8()));

    zared::db::Connection c;
    c.open(server.sysdba(file));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from persons")).toInt(), 0);
    c.close();
    // What the server cannot make is told by its reason, never as a fault of its disk: over the
    // file it now holds (the step run again), in a folder it does not have.
    const QString missing = server.uniqueFileName(QStringLiteral("nowhere"));
    const struct {
        QString target;
        QString told;
    } refused[] = {
        {file, QStringLiteral("Файл %1/%2 уже есть: база данных поверх него не создается.").arg(server.dir, file)},
        {missing + QStringLiteral("/x.fdb"),
         QStringLiteral("Папки %1/%2 нет на сервере баз данных: файл %1/%2/x.fdb не создан.").arg(server.dir, missing)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target.toStdString());
        p.start(QStringLiteral(ZARED_CREATEDB), {"--user", "SYSDBA", "--password-env", "ZARED_CREATEDB_TEST_PW",
                                                 "--sql-root", root.path(), "ident", server.address(r.target)});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QStringLiteral("zared-createdb: база данных идентификации %1 не создана: ")
                                       .arg(server.address(r.target))))
            << err.toStdString();
        EXPECT_TRUE(err.contains(r.told)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("диск"))) << err.toStdString();
    }
}

// Every kind of database the tool names is made from the tree's own scripts; the identification
// database holds the exchange's answers the out-of-territory checks read.
TEST(CreateDbTool, MakesEveryKindItNamesFromTheTreesScripts)
{
    TempDir root;
    const struct {
        const char* kind;
        const char* probe; // a statement every database of the kind answers
    } kinds[] = {
        {"report", "select count(*) from lpu"},
        {"acts", "select count(*) from sank"},
        {"ident", "select count(*) from pacient where fam = 'Иванов' and fam_p is null and terr_oms is null and spolis is null "
                  "and npolis is null and docser is null and docnum is null and date_1 is null and date_2 is null and "
                  "answer is null and date_edit is null and dr is null and dr_p is null and im_p is null and ot_p is null"},
        {"disp", "select count(*) from karta"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const QString path = root.file(QString::fromLatin1(k.kind) + ".fdb");
        const ToolRun r = createDb({k.kind, path});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        zared::db::Connection c;
        c.open({path, QStringLiteral("SYSDBA"), {}, {}});
        EXPECT_EQ(c.scalar(QString::fromUtf8(k.probe)).toInt(), 0);
    }
    // Nothing but the databases: no working file is left beside them.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << QDir(root.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// Made whole or not at all: a script that fails leaves nothing under the database's name (the
// next run makes it), and a folder the account cannot write into is told in Russian, by name.
TEST(CreateDbTool, AFailedCreationLeavesNothingAndIsToldInRussian)
{
    TempDir root;
    write(root.file("acts/100-ok.sql"), "create table a (id integer);\n");
    write(root.file("acts/200-bad.sql"), "insert into missing values (1);\n");
    const QString target = root.file("acts.fdb");
    const ToolRun failed = createDb({"--sql-root", root.path(), "acts", target});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << failed.err.toStdString();

    const QString closed = root.file("closed");
    QDir().mkpath(closed);
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QStringList cases[] = {
        {root.file("nowhere/acts.fdb"), "папки " + root.file("nowhere") + " нет"},
        {closed + "/acts.fdb", "нет прав на запись в папку " + closed},
    };
    for (const QStringList& c : cases) {
        // Root may write anywhere: the closed folder is told only where the account may not.
        if (c[0].startsWith(closed) && ::geteuid() == 0)
            continue;
        const ToolRun r = createDb({"acts", c[0]});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c[1])) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("I/O error")) << r.err.toStdString();
    }
}

// A working file a killed run left is removed by the next run of this workstation only when its
// maker is gone, judged by the whole process: the number alone, taken after a reboot by a living
// process, keeps no leftover. Another workstation's working file in a shared folder is never
// judged here: that run may still be making its database.
TEST(CreateDbTool, AKilledRunsWorkingFileGoesAndNoOtherRunsDoes)
{
    TempDir root;
    const QString host = zared::os::workstationName();
    const zared::os::ProcessIdentity me = zared::os::thisProcess();
    ASSERT_TRUE(me.known()) << "this system tells no boot id";
    const QString pid = QString::number(me.pid);
    const QString otherBoot = QString(32, me.boot.startsWith(u'0') ? u'1' : u'0') + QStringLiteral(".1");
    const struct {
        QString name;
        bool stays;
    } cases[] = {
        // This number lives now (the test itself), but in another boot: the maker is gone.
        {".making-" + host + "-" + pid + "_" + otherBoot + "-acts.fdb", false},
        // The maker lives: the test process, named whole.
        {".making-" + host + "-" + pid + "_" + me.text() + "-acts.fdb", true},
        // Another workstation's run, whose number means nothing here.
        {".making-OTHER-" + host + "-999999999_" + otherBoot + "-acts.fdb", true},
        {".making-999999999-acts.fdb", true},
    };
    for (const auto& c : cases)
        write(root.file(c.name), "half a database");
    const ToolRun r = createDb({"acts", root.file("acts.fdb")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(root.file(c.name)), c.stays) << c.name.toStdString();
}

// Regression: the database was put in place by a hard link, which FAT, exFAT and FUSE file systems
// without link refuse: the tool said "Нет прав на доступ" of a folder it could write. On a share
// that refuses hard links and the rename flag, the database is made, and a file standing under its
// name is still never replaced.
TEST(CreateDbTool, MakesADatabaseOnAShareWithoutHardLinksOrRenameFlags)
{
    TempDir root;
    write(root.file("acts/100-tables.sql"), "create table months (id integer);\n");
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    const QStringList share{QStringLiteral("LD_PRELOAD=" ZARED_SHARE_TERMS),
                            QStringLiteral("ZARED_SHARE_REFUSES=rename-flags,hard-links"),
                            // The preloaded library comes before a sanitised tool's runtime.
                            QStringLiteral("ASAN_OPTIONS=") + asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0"};
    const QString target = root.file("acts.fdb");
    const ToolRun made = createDb({"--sql-root", root.path(), "acts", target}, share);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    zared::db::Connection c;
    c.open({target, QStringLiteral("SYSDBA"), {}, {}});
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from months")).toInt(), 0);
    c.close();
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"acts.fdb"}) << "no working file left";

    const QString taken = root.file("taken.fdb");
    write(taken, "precious");
    const ToolRun again = createDb({"--sql-root", root.path(), "acts", taken}, share);
    EXPECT_NE(again.exitCode, 0);
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
}
