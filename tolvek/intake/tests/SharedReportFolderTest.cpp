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
    QStringList told;
    PressIntakeButton(
        ButtonRun::fromArgs(args),
        [] {
            InstallOmsIntake();
            auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
            service->ShowAct = [](const QString&, bool) {};
            service->Beep = [] {};
        },
        &told);
    return WriteTold(args.value(10), told);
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
