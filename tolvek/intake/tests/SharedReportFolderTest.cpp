// Two ordinary accounts of one group share the report folders, as the fund's economists do: the
// folder and the report database are the group's to write, each account works from a start folder
// of its own and keeps its runs' journal there. A run of one account killed for real (SIGKILL)
// leaves its work to that account's next start; the other account is told whose run it was and
// what to do, and finds the folder as the dead run left it.

#include "FolderTree.h"
#include "KilledRun.h"
#include "LoadFixture.h"
#include "OmsIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseTemplates.h"
#include "platform/testing/OtherAccount.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/core/ReportFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using zared::testing::OtherAccount;

namespace {

// The intake button pressed as ButtonRun's arguments say (a kill may be asked for); what the
// program told the user goes into the file of the argument after them.
ZARED_CHILD_TASK(SharedFolderButtonRun)
{
    return PressQuietOmsButtonTelling(args);
}

// The program started again in the folder args[0] on the database args[1] with the lines args[2]
// of tolvek.ini; what it told the user goes into the file args[3].
ZARED_CHILD_TASK(SharedFolderStart)
{
    return WriteTold(args.value(3), StartTolvekAgain(args.value(0), args.value(1), args.value(2).toUtf8()));
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<nothing told>");
}

// Gives the tree below `folder` to the group as a shared folder is: folders 2770, files 660.
bool shareTree(const QString& folder, const OtherAccount& owner)
{
    bool ok = OtherAccount::share(folder, owner, 02770);
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ok = OtherAccount::share(path, owner, QFileInfo(path).isDir() ? 02770 : 0660) && ok;
    }
    return ok;
}

} // namespace

// Regression: B's forming killed in the archive step, then A's forming of the same folder: B's lock
// was taken over as a dead run's, but B's journal lies in B's start folder, which A's program does
// not follow; A's forming failed on B's working files, and B's next start found the folder taken
// and left its files there for good. Now A is refused by name with what to do, the folder as B's
// run left it; B's next start takes its forming back, and A then forms the report whole.
TEST(SharedReportFolder, AnotherAccountsKilledRunIsLeftToThatAccountsNextStart)
{
    // Slow by need: three formings and a start, each in a process of its own account.
    zared::testing::TempDir machine;
    QString why;
    const auto a = OtherAccount::create(QStringLiteral("zared-a"), machine.path(), &why);
    const auto b = a ? OtherAccount::create(QStringLiteral("zared-b"), machine.path(), &why) : std::nullopt;
    if (!b)
        GTEST_SKIP() << why.toStdString();

    const QString shared = machine.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    const QString database = shared + QStringLiteral("/stac2018.fdb");
    db::copyDatabaseFile(zared::testing::TestDatabase::templateOf(QStringLiteral("report"), true), database);
    {
        // Made ready and closed again: each account's program opens it in-process under its own
        // lock folder, one at a time.
        db::Connection c;
        c.open({database, QStringLiteral("SYSDBA")});
        skipSeededNumbers(c);
        reportgen::FillSampleReferences(c, reportgen::GeneratorOptions{});
    }
    const QString folder = shared + QStringLiteral("/reports/2018/03_2018/OKB");
    GenerateSmallReport(folder, 6);
    ASSERT_TRUE(shareTree(shared, *a));

    const auto runOf = [&](const OtherAccount& account) {
        ButtonRun r;
        r.startFolder = account.home() + QStringLiteral("/start");
        r.database = database;
        r.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        r.forming = true;
        r.reportFolder = folder;
        return r;
    };
    const ButtonRun ofA = runOf(*a), ofB = runOf(*b);
    for (const auto* account : {&*a, &*b}) {
        const QString start = account->home() + QStringLiteral("/start");
        ASSERT_TRUE(QDir().mkpath(start));
        ASSERT_TRUE(OtherAccount::share(start, *account, 0700));
        ASSERT_TRUE(::chown(QFile::encodeName(start).constData(), account->uid(), account->gid()) == 0);
    }
    // What each account's program told, in a file of its home.
    const auto press = [&](const OtherAccount& account, const ButtonRun& run, const QString& killAt) {
        const QString toldFile = account.home() + QStringLiteral("/told");
        QFile::remove(toldFile);
        const zared::testing::ChildEnd end =
            zared::testing::runChildTaskAs(account, "SharedFolderButtonRun", run.args() << toldFile, killAt);
        return std::pair{end, readText(toldFile)};
    };
    const QString lock = QDir(folder).filePath(tolvek::IntakeLockFileName);

    const auto [killed, unsaid] = press(*b, ofB, QStringLiteral("archive.tree:1"));
    ASSERT_TRUE(killed.killed) << killed.output.constData() << unsaid.toStdString();
    ASSERT_TRUE(QFileInfo::exists(lock));
    const QStringList leftByB = TreeUnder(folder);
    ASSERT_TRUE(leftByB.contains(QStringLiteral("temp/"))) << leftByB.join(u' ').toStdString();

    // A is refused, by B's name and with what to do; nothing of the folder changes.
    const auto [refused, toldA] = press(*a, ofA, QString());
    ASSERT_EQ(refused.exitCode, 0) << refused.output.constData();
    EXPECT_TRUE(toldA.contains(QStringLiteral("не завершена прерванная работа пользователя zared-b"))) << toldA.toStdString();
    EXPECT_TRUE(toldA.contains(QStringLiteral("следующий запуск Tolvek пользователем zared-b"))) << toldA.toStdString();
    // What the dead forming moved into the archive is named for the hand that tidies it.
    EXPECT_TRUE(toldA.contains(QStringLiteral("верните в папку отчета рабочие книги и акт, которые прерванное формирование "
                                              "перенесло в папку архива («ОМС»)")))
        << toldA.toStdString();
    EXPECT_EQ(TreeUnder(folder).join(u'\n').toStdString(), leftByB.join(u'\n').toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, b->uid());

    // B's next start takes its forming back: the folder holds the hospital's report alone again.
    const QString toldFile = b->home() + QStringLiteral("/told");
    QFile::remove(toldFile);
    const zared::testing::ChildEnd started = zared::testing::runChildTaskAs(
        *b, "SharedFolderStart", {ofB.startFolder, database, QString::fromUtf8(ofB.ini), toldFile});
    ASSERT_EQ(started.exitCode, 0) << started.output.constData();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("temp"))));
    EXPECT_FALSE(readText(toldFile).contains(QStringLiteral("не возвращены"))) << readText(toldFile).toStdString();

    // A forms the report whole.
    const auto [formed, toldAgain] = press(*a, ofA, QString());
    ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();
    EXPECT_FALSE(toldAgain.contains(QStringLiteral("не сформирован"))) << toldAgain.toStdString();
    const QStringList tree = TreeUnder(folder);
    EXPECT_TRUE(tree.contains(QStringLiteral("ОМС_март2018/Иногородние/"))) << tree.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock));
}

namespace {

// A shared report folder of the two accounts' group with the report database beside it, each
// account with a start folder of its own: what the tests below share.
struct SharedMachine {
    zared::testing::TempDir machine;
    std::optional<OtherAccount> a, b;
    QString database, folder;

    // Empty when it stands; else why the test skips.
    QString make()
    {
        QString why;
        a = OtherAccount::create(QStringLiteral("zared-a"), machine.path(), &why);
        b = a ? OtherAccount::create(QStringLiteral("zared-b"), machine.path(), &why) : std::nullopt;
        if (!b)
            return why;
        const QString shared = machine.file(QStringLiteral("shared"));
        QDir().mkpath(shared);
        database = shared + QStringLiteral("/stac2018.fdb");
        db::copyDatabaseFile(zared::testing::TestDatabase::templateOf(QStringLiteral("report"), true), database);
        {
            db::Connection c;
            c.open({database, QStringLiteral("SYSDBA")});
            skipSeededNumbers(c);
            reportgen::FillSampleReferences(c, reportgen::GeneratorOptions{});
        }
        folder = shared + QStringLiteral("/reports/2018/03_2018/OKB");
        GenerateSmallReport(folder, 6);
        if (!shareTree(shared, *a))
            return QStringLiteral("cannot give the shared folder to the group");
        for (const OtherAccount* account : {&*a, &*b}) {
            const QString start = account->home() + QStringLiteral("/start");
            QDir().mkpath(start);
            if (::chown(QFile::encodeName(start).constData(), account->uid(), account->gid()) != 0)
                return QStringLiteral("cannot give %1 its start folder").arg(account->name());
        }
        return QString();
    }

    ButtonRun runOf(const OtherAccount& account, bool forming) const
    {
        ButtonRun r;
        r.startFolder = account.home() + QStringLiteral("/start");
        r.database = database;
        r.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        r.forming = forming;
        r.reportFolder = folder;
        return r;
    }

    // The intake button pressed by the account; what its program told.
    std::pair<zared::testing::ChildEnd, QString> press(const OtherAccount& account, const ButtonRun& run,
                                                       const QString& killAt = QString()) const
    {
        const QString toldFile = account.home() + QStringLiteral("/told");
        QFile::remove(toldFile);
        const zared::testing::ChildEnd end =
            zared::testing::runChildTaskAs(account, "SharedFolderButtonRun", run.args() << toldFile, killAt);
        return {end, readText(toldFile)};
    }

    // The account's program started again; what it told.
    std::pair<zared::testing::ChildEnd, QString> start(const OtherAccount& account, const ButtonRun& run) const
    {
        const QString toldFile = account.home() + QStringLiteral("/told");
        QFile::remove(toldFile);
        const zared::testing::ChildEnd end = zared::testing::runChildTaskAs(
            account, "SharedFolderStart", {run.startFolder, database, QString::fromUtf8(run.ini), toldFile});
        return {end, readText(toldFile)};
    }
};

int reportsWhere(const QString& database, const QString& condition)
{
    db::Connection c;
    c.open({database, QStringLiteral("SYSDBA")});
    return c.scalar(QStringLiteral("select count(*) from reports where ") + condition).toInt();
}

} // namespace

// Regression: B's start removed the report of A's intake killed after its commit and said "Примите
// эти отчеты заново" as though B could, while A's dead run holds the report folder until A's next
// start. The start says whose run it was and which folder waits for that account.
TEST(SharedReportFolder, AnotherAccountsDeadIntakeIsToldWithItsAccountAndFolder)
{
    SharedMachine m;
    if (const QString why = m.make(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const int before = reportsWhere(m.database, QStringLiteral("1=1"));
    const auto [killed, unsaid] = m.press(*m.a, m.runOf(*m.a, false), QStringLiteral("intake.committed"));
    ASSERT_TRUE(killed.killed) << killed.output.constData() << unsaid.toStdString();
    ASSERT_EQ(reportsWhere(m.database, QStringLiteral("intake_run is not null")), 2);

    const auto [started, told] = m.start(*m.b, m.runOf(*m.b, false));
    ASSERT_EQ(started.exitCode, 0) << started.output.constData();
    EXPECT_TRUE(told.contains(QStringLiteral("Прием отчета был прерван, отчет не принят, его данные удалены из базы")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(", прием пользователя zared-a\n"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Папки отчетов, в которых прервалась работа другого пользователя, заняты ею, "
                                             "пока он снова не запустит Tolvek на этом компьютере")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("%1 (пользователь zared-a; файл блокировки %1/%2)")
                                  .arg(m.folder, tolvek::IntakeLockFileName)))
        << told.toStdString();
    EXPECT_EQ(reportsWhere(m.database, QStringLiteral("1=1")), before);

    // B's own dead intake is B's own start's to finish: no other account is named.
    const auto [own, toldOwn] = [&] {
        m.start(*m.a, m.runOf(*m.a, false));
        const auto cut = m.press(*m.b, m.runOf(*m.b, false), QStringLiteral("intake.committed"));
        EXPECT_TRUE(cut.first.killed) << cut.first.output.constData();
        return m.start(*m.b, m.runOf(*m.b, false));
    }();
    ASSERT_EQ(own.exitCode, 0) << own.output.constData();
    EXPECT_TRUE(toldOwn.contains(QStringLiteral("Прием отчета был прерван"))) << toldOwn.toStdString();
    EXPECT_FALSE(toldOwn.contains(QStringLiteral("пользователя"))) << toldOwn.toStdString();
}

// Regression: in a shared report folder made under umask 022, the second account's forming could
// copy nothing into the first account's archive folder: a dozen "Не удалось скопировать файл …
// Файл оставлен на месте" without why, then its packages went into `ОМС_март2018_1` and its reports
// were marked uploaded, the act and workbooks left in the report folder. The archive folder's
// refusal is told once, with whose it is; no package goes out and no report is marked uploaded.
TEST(SharedReportFolder, AnArchiveFolderTheAccountMayNotWriteStopsThePackagesAndSaysWhose)
{
    SharedMachine m;
    if (const QString why = m.make(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The accounts' programs make their folders as the umask lets the group: read, not write.
    const mode_t umaskBefore = ::umask(022);
    const auto [first, toldFirst] = m.press(*m.a, m.runOf(*m.a, true));
    ASSERT_EQ(first.exitCode, 0) << first.output.constData() << toldFirst.toStdString();
    const QString archive = m.folder + QStringLiteral("/ОМС");
    ASSERT_TRUE(QFileInfo(archive).isDir()) << TreeUnder(m.folder).join(u' ').toStdString();
    ASSERT_TRUE(QFileInfo::exists(m.folder + QStringLiteral("/ОМС_март2018")));
    // The hospital sends its workbooks again for the second forming.
    GenerateSmallReport(m.folder + QStringLiteral("/again"), 6);
    for (const QString& name : QDir(m.folder + QStringLiteral("/again")).entryList(QDir::Files)) {
        QFile::remove(m.folder + u'/' + name);
        QFile::copy(m.folder + QStringLiteral("/again/") + name, m.folder + u'/' + name);
        OtherAccount::share(m.folder + u'/' + name, *m.a, 0660);
    }
    QDir(m.folder + QStringLiteral("/again")).removeRecursively();
    const int before = reportsWhere(m.database, QStringLiteral("1=1"));
    const int uploaded = reportsWhere(m.database, QStringLiteral("uploaded = 1"));
    db::Connection c;
    c.open({m.database, QStringLiteral("SYSDBA")});
    const int last = c.scalar(QStringLiteral("select max(repn) from reports")).toInt();
    c.close();

    const auto [second, told] = m.press(*m.b, m.runOf(*m.b, true));
    ::umask(umaskBefore);
    ASSERT_EQ(second.exitCode, 0) << second.output.constData() << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Отчет не перенесен в архив: нет прав на запись в папку %1: она принадлежит "
                                             "пользователю zared-a (группа zared-staff), писать в нее может только ее "
                                             "владелец.")
                                  .arg(archive)))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Не удалось скопировать"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("пакеты СМО и ТФОМС: не сформированы, отчеты не отмечены выгруженными")))
        << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m.folder + QStringLiteral("/ОМС_март2018_1"))) << TreeUnder(m.folder).join(u' ').toStdString();
    // The second forming's reports stand, none uploaded; the tables it read stay where they were.
    const int formed = reportsWhere(m.database, QStringLiteral("repn > %1").arg(last));
    EXPECT_GT(formed, 0);
    EXPECT_EQ(reportsWhere(m.database, QStringLiteral("1=1")), before + formed);
    EXPECT_EQ(reportsWhere(m.database, QStringLiteral("repn > %1 and coalesce(uploaded, 0) = 0").arg(last)), formed);
    EXPECT_EQ(reportsWhere(m.database, QStringLiteral("uploaded = 1")), uploaded);
    EXPECT_TRUE(QFileInfo::exists(m.folder + QStringLiteral("/stacion.dbf")));
}
