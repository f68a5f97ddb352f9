// Runs of Tolvek killed for real (SIGKILL of the process) in a report folder that someone else
// then works in: a later forming, another workstation, the user, a second start. What the
// next start takes back is only the dead run's own, and only while nobody has worked in the
// folder since; a run that had done its work stands; no lock outlives its run; and a dead run is
// finished and told once however many starts meet it.

#include "FolderTree.h"
#include "KilledRun.h"
#include "LoadFixture.h"
#include "OmsIntakeService.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/FolderLock.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ReportFolders.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// The program started again after the release of every start at once; what it told the user
// goes into the file args[3].
ZARED_CHILD_TASK(StartTolvekReleased)
{
    zared::testing::waitForRelease(args);
    const QStringList told = StartTolvekAgain(args.value(0), args.value(1), args.value(2).toUtf8());
    return WriteTold(args.value(3), told);
}

// The report database of args[0] on a connection of its own, SYSDBA's.
void OpenReport(db::Connection& report, const QString& path)
{
    db::ConnectionParams params;
    params.database = path;
    params.user = QStringLiteral("SYSDBA");
    report.open(params);
}

// Until another attachment to `report` is seen removing a report's rows (its removal waits for a
// case another workplace holds), for a minute at the most.
void untilAnotherRemoves(db::Connection& report)
{
    for (int i = 0; i < 3000; ++i) {
        if (report.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s where s.MON$STATE = 1 and "
                                         "s.MON$ATTACHMENT_ID <> current_connection and s.MON$SQL_TEXT containing "
                                         "'SP_DELETEFROMREESTR'"))
                .toInt()
            > 0)
            return;
        QThread::msleep(20);
    }
}

// The start's clean-up of the program started in the folder args[1], on the report database of
// args[0], released with the others: at once, or with args[3] "after" once another start is seen
// removing; it waits for a held row args[4] seconds at most. What it told the user goes into the
// file args[2].
ZARED_CHILD_TASK(CleanUpReleased)
{
    db::Connection report;
    OpenReport(report, args.value(0));
    db::setLockTimeout(args.value(4).toInt());
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
    os::ScopedHostFacts scopedFacts(facts);
    zared::testing::waitForRelease(args);
    if (args.value(3) == QLatin1String("after"))
        untilAnotherRemoves(report);
    tolvek::CleanUpAtStart(report, nullptr, false, {}, args.value(1), QDateTime::currentDateTime());
    QStringList told;
    for (const dialogs::DialogCall& c : script.messages())
        told << c.text;
    return WriteTold(args.value(2), told);
}

// Another workplace holds a case of report args[1] in the report database of args[0] from before
// the release until the file args[2] appears (two minutes at the most).
ZARED_CHILD_TASK(HoldACaseReleased)
{
    db::Connection report;
    OpenReport(report, args.value(0));
    db::Transaction holding(report);
    if (report.execute(QStringLiteral("update stacion set nomib = nomib where id_ill = "
                                      "(select min(id_ill) from stacion where repn = :r)"),
                       {{"r", args.value(1).toInt()}})
        != 1)
        return 1;
    zared::testing::waitForRelease(args);
    zared::testing::waitForFile(args.value(2), 120000);
    holding.rollback();
    return 0;
}

// The program started again and killed where args[3] says, while it finishes a dead run.
ZARED_CHILD_TASK(StartTolvek)
{
    StartTolvekAgain(args.value(0), args.value(1), args.value(2).toUtf8());
    return 0;
}

// The program started again; what it told the user goes into the file args[3].
ZARED_CHILD_TASK(StartTolvekTelling)
{
    const QStringList told = StartTolvekAgain(args.value(0), args.value(1), args.value(2).toUtf8());
    return WriteTold(args.value(3), told);
}

// The intake button pressed as ButtonRun's arguments say; what the program told the user goes into
// the file of the argument after them.
ZARED_CHILD_TASK(OmsButtonRunTelling)
{
    return PressQuietOmsButtonTelling(args);
}

QString lastLineOf(const QString& act)
{
    const QStringList lines = readActLines(act);
    return lines.isEmpty() ? QString() : lines.last();
}

// The tables under `folder` with digests of what they hold ("ОМС/Стационар/2778/stacion.dbf
// 1dcc..."): the same report formed twice gives the same tables byte for byte.
QStringList TablesUnder(const QString& folder)
{
    QStringList tables;
    for (const QString& entry : ContentsUnder(folder))
        if (entry.left(entry.lastIndexOf(u' ')).endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive))
            tables << entry;
    return tables;
}

// A tree with the packages' numbers ("..._1803101.zip") left out.
QStringList PackagesUnnumbered(QStringList tree)
{
    static const QRegularExpression number(QStringLiteral("_(\\d{4})\\d+\\.zip$"));
    for (QString& f : tree)
        f.replace(number, QStringLiteral("_\\1.zip"));
    return tree;
}

// The acts under `folder` whose lines are the whole act's (the start time apart), and the others.
struct ActsFound {
    QStringList whole;
    QStringList other;
};
ActsFound SortActs(const QString& folder, const QStringList& wholeAct)
{
    ActsFound found;
    for (const QString& act : ActsIn(folder))
        (ComparableLines(readActLines(act)) == ComparableLines(wholeAct) ? found.whole : found.other) << act;
    return found;
}

class KilledRunFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    static db::Connection& c() { return db_->connection(); }
    static int reportsAfter(int repn)
    {
        return c().scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", repn}}).toInt();
    }
    static int casesAfter(int repn)
    {
        return c().scalar(QStringLiteral("select count(*) from stacion where repn > :r"), {{"r", repn}}).toInt();
    }

    ButtonRun hospitalRun(bool forming, const QString& folder) const
    {
        ButtonRun r;
        r.startFolder = dir.path();
        r.database = db_->path();
        r.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        r.forming = forming;
        r.reportFolder = dir.file(folder);
        return r;
    }

    // What one whole forming of the small report leaves: its tree (acts apart), its act, its cases.
    struct Whole {
        QStringList tree;
        QStringList act;
        int cases = 0;
    };
    Whole wholeForming(int cases = 6, const QString& name = QStringLiteral("whole"))
    {
        const int before = LastReport(c());
        const ButtonRun run = hospitalRun(true, name);
        GenerateSmallReport(run.reportFolder, cases);
        const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", run.args());
        EXPECT_EQ(formed.exitCode, 0) << formed.output.constData();
        Whole w;
        w.tree = TreeUnder(run.reportFolder, false);
        const QStringList acts = ActsIn(run.reportFolder);
        EXPECT_EQ(acts.size(), 1);
        w.act = readActLines(acts.value(0));
        w.cases = casesAfter(before);
        EXPECT_EQ(reportsAfter(before), 2);
        TakeOutReportsAfter(c(), before);
        return w;
    }

    QString logText() const { return QString::fromUtf8(bytesOf(dir.file(QStringLiteral("tolvek.log")))); }
    QStringList journalEntries() const
    {
        return QDir(tolvek::ActJournalFolder(dir.path()))
            .entryList({QStringLiteral("*.act"), QStringLiteral("*.new")}, QDir::Files | QDir::Hidden);
    }
    // The entry of the one run noted in the journal.
    QString theEntry() const
    {
        const QStringList entries = journalEntries();
        return entries.size() == 1 ? QDir(tolvek::ActJournalFolder(dir.path())).filePath(entries.first()) : QString();
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

std::unique_ptr<zared::testing::TestDatabase> KilledRunFolderTest::db_;

const QString kLock = tolvek::IntakeLockFileName;

QStringList linesOf(const QString& path)
{
    return QString::fromUtf8(bytesOf(path)).split(u'\n');
}

// Writes the lines into the file at `path` as someone else would, its time of writing set back to
// `writtenAt` when valid.
void rewrite(const QString& path, const QStringList& lines, const QDateTime& writtenAt = {})
{
    put(path, lines.join(u'\n').toUtf8());
    if (writtenAt.isValid()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(writtenAt, QFileDevice::FileModificationTime));
    }
}

} // namespace

// Regression: a forming killed in its archive left its journal; a later forming took the dead
// run's lock (on the same workstation, or on another once the user removed the lock as the
// refusal says), formed and finished; the next start then took the dead run's journal back over
// the finished forming: it deleted the finished run's archive copies and pulled its archived
// documents and the hospital's workbooks back into the report folder, while its reports stayed.
// Now the later run on the same workstation finishes the dead one before it takes the folder
// (also when started from another start folder: the dead run's lock names the journal it is
// noted in), and a start never applies a journal once another run has worked there: the finished forming's
// archive, documents, packages and reports stand as one whole forming leaves them.
TEST_F(KilledRunFolderTest, AFormingThatTookAKilledFormingsFolderStandsWhole)
{
    // Slow by need (about 30 s): a whole forming, then per case a forming killed for real, a
    // second forming and a start.
    const int before = LastReport(c());
    const Whole whole = wholeForming();
    const struct {
        const char* what;
        const char* host;
        bool lockRemovedByHand;
        bool otherStartFolder; // the program of the same workstation started from another folder
    } takers[] = {
        {"the same workstation takes the dead run's lock", "ws-12", false, false},
        {"the same workstation from another start folder", "ws-12", false, true},
        {"another workstation, once the user removed the lock", "ws-7", true, false},
    };
    int n = 0;
    for (const auto& t : takers) {
        SCOPED_TRACE(t.what);
        const ButtonRun first = hospitalRun(true, QStringLiteral("taken%1").arg(++n));
        GenerateSmallReport(first.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", first.args(), "archive.tree:1");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        ASSERT_EQ(reportsAfter(before), 2);
        ButtonRun second = first;
        second.host = QString::fromUtf8(t.host);
        if (t.otherStartFolder) {
            second.startFolder = dir.file(QStringLiteral("second-start"));
            QDir().mkpath(second.startFolder);
        }
        if (t.lockRemovedByHand) {
            // Refused: the folder is the dead run's until the user removes its lock.
            const QStringList acts = ActsIn(first.reportFolder);
            const zared::testing::ChildEnd refused = zared::testing::runChildTask("OmsButtonRun", second.args());
            ASSERT_EQ(refused.exitCode, 0) << refused.output.constData();
            EXPECT_EQ(ActsIn(first.reportFolder), acts);
            EXPECT_EQ(reportsAfter(before), 2);
            ASSERT_TRUE(QFile::remove(QDir(first.reportFolder).filePath(kLock)));
        }

        const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", second.args());
        ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();
        const QStringList told = StartTolvekAgain(first.startFolder, first.database, first.ini);

        // The finished forming stands whole: archive, documents, packages, its two reports. (On
        // the other workstation its packages are numbered after the dead run's, whose reports
        // stood until that run's workstation started again.)
        const auto comparable = [&](const QStringList& tree) {
            return t.lockRemovedByHand ? PackagesUnnumbered(tree) : tree;
        };
        EXPECT_EQ(comparable(TreeUnder(first.reportFolder, false)), comparable(whole.tree));
        EXPECT_EQ(reportsAfter(before), 2);
        EXPECT_EQ(casesAfter(before), whole.cases);
        const ActsFound acts = SortActs(first.reportFolder, whole.act);
        ASSERT_EQ(acts.whole.size(), 1) << ActsIn(first.reportFolder).join(u' ').toStdString();
        EXPECT_EQ(QFileInfo(acts.whole.first()).absolutePath(), QDir(first.reportFolder).filePath(QStringLiteral("ОМС")));
        // The dead run's act is ended: taken back with its run by the same workstation, or left in
        // the archive where the other workstation's forming found it.
        ASSERT_EQ(acts.other.size(), 1);
        EXPECT_EQ(lastLineOf(acts.other.first()), tolvek::kRunAfterActInterrupted);
        EXPECT_EQ(QFileInfo(acts.other.first()).absolutePath(),
                  t.lockRemovedByHand ? QDir(first.reportFolder).filePath(QStringLiteral("ОМС")) : first.reportFolder);
        if (t.lockRemovedByHand)
            EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("не возвращены"))) << told.join(u'\n').toStdString();
        else
            EXPECT_TRUE(logText().contains(QStringLiteral("возвращены файлы прерванной работы")));
        EXPECT_FALSE(QFileInfo::exists(QDir(first.reportFolder).filePath(kLock)));
        EXPECT_EQ(journalEntries(), QStringList());
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: a start found a dead forming's folder held by another workstation's live run (the
// user had removed the stale lock, that run took the folder) and rightly waited, but said nothing,
// not even in the log, while the dead run's reports stood; had the lock been gone it deleted the
// folder's "temp" with the live run's file in it. The start now touches nothing in a folder a live
// run holds and says in the log that the dead run waits, while the dead run's reports, which are
// its own wherever the folder stands, go. Once that run has ended, the dead run is finished
// without taking anything back: the folder stays as the later run left it.
TEST_F(KilledRunFolderTest, AStartLeavesAFolderAnotherWorkstationsRunHolds)
{
    const int before = LastReport(c());
    const ButtonRun run = hospitalRun(true, QStringLiteral("held"));
    GenerateSmallReport(run.reportFolder, 6);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.tree:1");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    // Another workstation's run holds the folder now, its file in "temp".
    const QString lock = QDir(run.reportFolder).filePath(kLock);
    const QByteArray otherLock = "ws-7\n4711\npetrov\n09:00:00 05.04.2018\n" + tolvek::ReportFolderLock::NewToken().toUtf8() + "\n";
    put(lock, otherLock);
    const QString othersFile = QDir(run.reportFolder).filePath(QStringLiteral("temp/2778/HM340001S34001_18031.xml"));
    put(othersFile, "<ZL_LIST/>");
    const QStringList tree = TreeUnder(run.reportFolder);

    const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_EQ(TreeUnder(run.reportFolder), tree);
    EXPECT_EQ(bytesOf(lock), otherLock);
    EXPECT_EQ(bytesOf(othersFile), "<ZL_LIST/>");
    EXPECT_FALSE(told.join(u'\n').contains(run.reportFolder)) << told.join(u'\n').toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("будет завершена позже: папку занимает ws-7 (процесс 4711")))
        << logText().toStdString();
    EXPECT_EQ(reportsAfter(before), 0) << "the dead run's reports";
    EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Сформируйте эти отчеты заново")));
    EXPECT_EQ(journalEntries().size(), 1) << "the dead run waits";

    // That run has ended: its lock is gone, its file stays.
    ASSERT_TRUE(QFile::remove(lock));
    const QStringList later = StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_EQ(bytesOf(othersFile), "<ZL_LIST/>");
    const QStringList acts = ActsIn(run.reportFolder);
    ASSERT_EQ(acts.size(), 1);
    EXPECT_EQ(QFileInfo(acts.first()).absolutePath(), QDir(run.reportFolder).filePath(QStringLiteral("ОМС")));
    EXPECT_EQ(lastLineOf(acts.first()), tolvek::kRunAfterActInterrupted);
    EXPECT_EQ(TreeUnder(run.reportFolder, false), [&] {
        QStringList t;
        for (const QString& f : tree)
            if (!f.endsWith(QStringLiteral(".txt")) && f != kLock)
                t << f;
        return t;
    }()) << "nothing taken back";
    EXPECT_TRUE(later.join(u'\n').contains(QStringLiteral("не возвращены"))) << later.join(u'\n').toStdString();
    EXPECT_TRUE(later.join(u'\n').contains(acts.first()));
    EXPECT_EQ(journalEntries(), QStringList());
}

// Regression: a forming killed at its very end (its packages whole and named) was taken back at
// the next start, which renamed the packages' folder back to "temp" and deleted it with a file the
// user had put there, said "Сформируйте отчет заново", and following the advice formed a duplicate
// set. A forming that has done its work stands: the start leaves the folder as one whole forming
// does, the user's files in "temp" and among the packages with it, and says nothing. Its reports
// stand once their mark goes, which is its end for every start: killed before its journal says so,
// it stands all the same.
TEST_F(KilledRunFolderTest, AFormingKilledAtItsEndStandsWithTheUsersFiles)
{
    const int before = LastReport(c());
    const Whole whole = wholeForming();
    int n = 0;
    for (const char* at : {"forming.stands", "forming.end"}) {
        SCOPED_TRACE(at);
        const ButtonRun run = hospitalRun(true, QStringLiteral("ended%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QStringList users = {QStringLiteral("temp/мой.doc"), QStringLiteral("ОМС_март2018/мой.doc")};
        for (const QString& f : users)
            put(QDir(run.reportFolder).filePath(f), "the user's");

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        QStringList expected = whole.tree + users + QStringList{QStringLiteral("temp/")};
        expected.sort();
        EXPECT_EQ(TreeUnder(run.reportFolder, false), expected);
        for (const QString& f : users)
            EXPECT_EQ(bytesOf(QDir(run.reportFolder).filePath(f)), "the user's");
        EXPECT_EQ(reportsAfter(before), 2);
        EXPECT_EQ(casesAfter(before), whole.cases);
        const ActsFound acts = SortActs(run.reportFolder, whole.act);
        EXPECT_EQ(acts.whole.size(), 1);
        EXPECT_EQ(acts.other, QStringList());
        EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
        EXPECT_EQ(journalEntries(), QStringList());
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: the fund's and the insurers' forming killed before its packages' folder was named
// left, after the start, a folder of the month's name holding only the act, and the second forming
// put its packages into "ОМС_март2018_1"; killed at its end, with its packages whole, the start
// still said to form the report again. Now the dead act goes into the report folder and a second
// forming leaves one whole forming's tree; killed at its end, the forming stands as it is.
TEST_F(KilledRunFolderTest, PayersFormingKilledAnywhereLeavesOneWholeFormingsTree)
{
    // Slow by need (about a minute): two roles, four kills, each a forming, a start and a forming.
    const int before = LastReport(c());
    ButtonRun intake = hospitalRun(false, QStringLiteral("hospital"));
    GenerateSmallReport(intake.reportFolder, 6);
    const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
    ASSERT_EQ(c().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn > :r"), {{"r", before}}), 2);

    for (const char* role : {"2", "2778"}) {
        SCOPED_TRACE(role);
        ButtonRun base;
        base.startFolder = dir.path();
        base.database = db_->path();
        base.ini = "Who_Detail=" + QByteArray(role) + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        base.forming = true;
        base.answerOk = true;
        base.reportFolder = dir.file(QStringLiteral("whole%1").arg(QString::fromUtf8(role)));
        QDir().mkpath(base.reportFolder);
        const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", base.args());
        ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();
        const QStringList wholeTree = TreeUnder(base.reportFolder, false);
        ASSERT_TRUE(wholeTree.contains(QStringLiteral("ОМС_март2018/"))) << wholeTree.join(u'\n').toStdString();
        const QStringList wholeActs = ActsIn(base.reportFolder);
        ASSERT_EQ(wholeActs.size(), 1);
        const QStringList wholeAct = readActLines(wholeActs.first());

        int n = 0;
        for (const char* at : {"act.line:12", "forming.split", "forming.payer:1", "forming.end"}) {
            SCOPED_TRACE(at);
            ButtonRun run = base;
            run.reportFolder = dir.file(QStringLiteral("payer%1_%2").arg(QString::fromUtf8(role)).arg(++n));
            QDir().mkpath(run.reportFolder);
            const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), at);
            ASSERT_TRUE(killed.killed) << killed.output.constData();

            const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

            EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
            EXPECT_EQ(journalEntries(), QStringList());
            if (QLatin1String(at) == QLatin1String("forming.end")) {
                // Its packages were whole: it stands, and nothing says to form it again.
                EXPECT_EQ(TreeUnder(run.reportFolder, false), wholeTree);
                EXPECT_EQ(SortActs(run.reportFolder, wholeAct).whole.size(), 1);
                EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
                continue;
            }
            // The dead act in the report folder, nothing else.
            const QStringList acts = ActsIn(run.reportFolder);
            ASSERT_EQ(acts.size(), 1);
            EXPECT_EQ(QFileInfo(acts.first()).absolutePath(), run.reportFolder);
            EXPECT_TRUE(told.join(u'\n').contains(acts.first())) << told.join(u'\n').toStdString();
            EXPECT_EQ(TreeUnder(run.reportFolder, false), QStringList());
            const QByteArray deadAct = bytesOf(acts.first());

            // Formed again: one whole forming's tree, the dead act beside it as the start left it.
            const zared::testing::ChildEnd again = zared::testing::runChildTask("OmsButtonRun", run.args());
            ASSERT_EQ(again.exitCode, 0) << again.output.constData();
            EXPECT_EQ(TreeUnder(run.reportFolder, false), wholeTree);
            EXPECT_EQ(bytesOf(acts.first()), deadAct);
        }
    }
    EXPECT_EQ(reportsAfter(before), 2) << "forming takes nothing in";
    TakeOutReportsAfter(c(), before);
}

// Regression: an intake killed while its act was on screen left its lock naming the dead process
// after the start (its journal entry had gone when the act closed), and every other workstation
// was refused the folder until someone deleted the file; killed while writing its lock, the empty
// lock was never taken for stale; killed while writing its journal entry, the start dropped the
// empty entry and the lock stayed for good. Now the entry comes first and goes with the lock, and
// an empty lock no process holds is a dead writer's once older than any writer takes: after the
// start the next workstation takes the folder in.
TEST_F(KilledRunFolderTest, AnIntakeKilledAnywhereLeavesTheFolderToTheNextWorkstation)
{
    const int before = LastReport(c());
    const struct {
        const char* at;
        const char* when;
        bool taken; // the killed run's report stands
    } kills[] = {
        {"act.viewer", "its act on screen", true},
        {"lock.write", "while writing its lock", false},
        {"journal.entry:1", "while noting itself in the journal", false},
        {"journal.entry:2", "while naming its act in the journal", false},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.when);
        const ButtonRun run = hospitalRun(false, QStringLiteral("intake%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QString lock = QDir(run.reportFolder).filePath(kLock);
        if (QLatin1String(k.at) == QLatin1String("lock.write")) {
            ASSERT_EQ(bytesOf(lock), QByteArray());
            // Time passes: the empty lock grows older than any writer takes to write it.
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-10 * tolvek::kUnwrittenLockSeconds),
                                      QFileDevice::FileModificationTime));
        }

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        EXPECT_EQ(journalEntries(), QStringList());
        EXPECT_EQ(reportsAfter(before), k.taken ? 2 : 0);
        if (k.taken) {
            // Its act is whole and says nothing more; nobody needs to hear of it.
            const QStringList acts = ActsIn(run.reportFolder);
            ASSERT_EQ(acts.size(), 1);
            EXPECT_EQ(lastLineOf(acts.first()), QStringLiteral("Подпись экономиста:"));
            EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(lock));
        } else {
            EXPECT_EQ(ActsIn(run.reportFolder), QStringList()) << "no act was begun";
        }
        TakeOutReportsAfter(c(), before);

        // The next workstation takes the folder in.
        ButtonRun next = run;
        next.host = QStringLiteral("ws-7");
        const zared::testing::ChildEnd again = zared::testing::runChildTask("OmsButtonRun", next.args());
        ASSERT_EQ(again.exitCode, 0) << again.output.constData();
        EXPECT_EQ(reportsAfter(before), 2) << again.output.constData();
        EXPECT_FALSE(QFileInfo::exists(lock));
        TakeOutReportsAfter(c(), before);
    }
}

// Regression (two starts at the same moment after a killed forming): both finished the same
// journal entry, the act got its interruption line twice and both said they had returned the
// files; or one waited on a report the other removed and then said removing it had failed. Now
// one start finishes the dead run and tells it, the other leaves it: one line, each message once,
// no error.
TEST_F(KilledRunFolderTest, TwoStartsAtOnceFinishAKilledFormingOnce)
{
    // Slow by need (about 20 s): three rounds of a forming killed for real and two starts at once.
    const int before = LastReport(c());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const ButtonRun run = hospitalRun(true, QStringLiteral("twice%1").arg(round));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.act");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QStringList outs = {dir.file(QStringLiteral("told%1a").arg(round)), dir.file(QStringLiteral("told%1b").arg(round))};
        std::vector<zared::testing::ChildRun> starts;
        for (const QString& out : outs)
            starts.push_back({QStringLiteral("StartTolvekReleased"),
                              {run.startFolder, run.database, QString::fromUtf8(run.ini), out}});

        for (const zared::testing::ChildEnd& end : zared::testing::runReleasedTogether(starts))
            EXPECT_EQ(end.exitCode, 0) << end.output.constData();

        const QString told = QString::fromUtf8(bytesOf(outs.at(0)) + "\n\n" + bytesOf(outs.at(1)));
        const QStringList acts = ActsIn(run.reportFolder);
        ASSERT_EQ(acts.size(), 1);
        const QStringList lines = readActLines(acts.first());
        EXPECT_EQ(lines.count(tolvek::kRunAfterActInterrupted), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.last(), tolvek::kRunAfterActInterrupted);
        for (const QString& message : {QStringLiteral("Работа программы была прервана. В конце акта"),
                                       QStringLiteral("Прерванное формирование отчета отменено"),
                                       QStringLiteral("сохраненные им данные удалены из базы")})
            EXPECT_EQ(told.count(message), 1) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Не удалось"))) << told.toStdString();
        EXPECT_EQ(reportsAfter(before), 0);
        EXPECT_EQ(journalEntries(), QStringList());
    }
}

// Regression: a start killed after it had ended a dead forming's act with its line ended it
// again at the next start; killed after it had returned the forming's files but before it noted
// so, the next start returned nothing more and said nothing of them. Now the next start finishes
// what the cut start began: one line, the files told as returned, the folder as before the forming.
TEST_F(KilledRunFolderTest, AStartKilledWhileItFinishesAFormingIsFinishedByTheNext)
{
    const int before = LastReport(c());
    const struct {
        const char* at;
        const char* when;
    } kills[] = {
        {"start.returned", "after returning the files, before noting it"},
        {"start.line", "after the act's line"},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.when);
        const ButtonRun run = hospitalRun(true, QStringLiteral("restart%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QStringList hospitals = TreeUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.act");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const zared::testing::ChildEnd cut = zared::testing::runChildTask(
            "StartTolvek", {run.startFolder, run.database, QString::fromUtf8(run.ini)}, k.at);
        ASSERT_TRUE(cut.killed) << cut.output.constData();

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        const QStringList acts = ActsIn(run.reportFolder);
        ASSERT_EQ(acts.size(), 1);
        const QStringList lines = readActLines(acts.first());
        EXPECT_EQ(lines.count(tolvek::kRunAfterActInterrupted), 1) << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.last(), tolvek::kRunAfterActInterrupted);
        EXPECT_TRUE(told.join(u'\n').contains(acts.first())) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("перенесенные им в архив файлы возвращены в папку отчета")))
            << told.join(u'\n').toStdString();
        // The hospital's files as they were, the act and the documents formed before the archive.
        for (const QString& f : TreeUnder(run.reportFolder, false))
            EXPECT_TRUE(hospitals.contains(f) || (!f.contains(u'/') && f.endsWith(QStringLiteral(".xlsx"))))
                << f.toStdString();
        EXPECT_EQ(reportsAfter(before), 0);
        EXPECT_EQ(journalEntries(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
    }
}

// Regression: a forming killed after the intake button had prepared the payers' copies of the
// hospital's tables in "Отчет по стационару", before its engine began, left them: nothing had
// noted them as the run's, so the next start left them, and the next forming, which never replaces
// a copy, formed the payers' documents from the tables of the dead run's time. The preparation is
// now noted as the run's own before it is made: the next start, or the next forming that takes the
// folder, takes it back, and the second forming leaves what one whole forming of the tables the
// hospital sent last leaves.
TEST_F(KilledRunFolderTest, AFormingKilledInItsPreparationIsTakenBack)
{
    // Slow by need (about 30 s): a whole forming, then per case a forming killed for real, perhaps
    // a start, and a second forming.
    const int before = LastReport(c());
    const Whole whole = wholeForming();
    const QStringList wholeTables = TablesUnder(dir.file(QStringLiteral("whole")));
    // The report as the hospital sends it last, and an earlier one of fewer cases.
    const QString last = dir.file(QStringLiteral("sent-last"));
    GenerateSmallReport(last, 6);
    const struct {
        const char* at;
        const char* when;
        bool start; // the program is started before the second forming
    } kills[] = {
        {"forming.prepare:1", "inside the preparation, then a start", true},
        {"forming.prepared", "after the preparation, then a start", true},
        {"forming.prepared", "after the preparation, the next forming taking the folder", false},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.when);
        const ButtonRun run = hospitalRun(true, QStringLiteral("prepared%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 4);
        const QStringList sent = ContentsUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        ASSERT_TRUE(QFileInfo::exists(
            QDir(run.reportFolder).filePath(QStringLiteral("Отчет по стационару/Стационар/2778/stacion.dbf"))));

        if (k.start) {
            StartTolvekAgain(run.startFolder, run.database, run.ini);
            // Nothing of the dead run: the hospital's files as it sent them, no lock, no entry.
            EXPECT_EQ(ContentsUnder(run.reportFolder), sent);
            EXPECT_EQ(journalEntries(), QStringList());
        }

        // The hospital sends its report again; the second forming forms that one, and nothing of
        // the copies the dead run prepared.
        for (const QFileInfo& f : QDir(last).entryInfoList(QDir::Files)) {
            const QString to = QDir(run.reportFolder).filePath(f.fileName());
            ASSERT_TRUE(!QFileInfo::exists(to) || QFile::remove(to));
            ASSERT_TRUE(QFile::copy(f.filePath(), to));
        }
        const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", run.args());
        ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();

        EXPECT_EQ(TreeUnder(run.reportFolder, false), whole.tree);
        EXPECT_EQ(TablesUnder(run.reportFolder), wholeTables);
        const ActsFound acts = SortActs(run.reportFolder, whole.act);
        EXPECT_EQ(acts.whole.size(), 1);
        EXPECT_EQ(acts.other, QStringList());
        EXPECT_EQ(reportsAfter(before), 2);
        EXPECT_EQ(casesAfter(before), whole.cases);
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
        EXPECT_EQ(journalEntries(), QStringList());
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: a forming killed after its halves left the whole report's workbooks it had formed
// right in the report folder (Sfakt1, Sreestr1, Profils1 and the out-of-territory ones): invoices
// of a report no longer stored, while the start said the forming's files were taken back. They are
// noted as the run's own as they are made and go with the rest, killed before its archive or in
// it: the folder holds what the hospital sent, byte for byte, the act apart.
TEST_F(KilledRunFolderTest, AFormingKilledAfterItsHalvesTakesItsWorkbooksBack)
{
    const int before = LastReport(c());
    const auto withoutActs = [](QStringList contents) {
        contents.removeIf([](const QString& e) { return e.section(u' ', 0, -2).endsWith(QStringLiteral(".txt")); });
        return contents;
    };
    int n = 0;
    for (const char* at : {"forming.payer:1", "archive.tree:1"}) {
        SCOPED_TRACE(at);
        const ButtonRun run = hospitalRun(true, QStringLiteral("halves%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QStringList sent = ContentsUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        // The whole report's workbooks stand, in the folder or moved into its archive.
        ASSERT_FALSE(TreeUnder(run.reportFolder).filter(QRegularExpression(QStringLiteral("(^|/)Profils1"))).isEmpty())
            << TreeUnder(run.reportFolder).join(u' ').toStdString();

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Прерванное формирование отчета отменено")))
            << told.join(u'\n').toStdString();
        EXPECT_EQ(withoutActs(ContentsUnder(run.reportFolder)), sent);
        EXPECT_EQ(journalEntries(), QStringList());
        EXPECT_EQ(reportsAfter(before), 0);
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: the preparation notes the tables it copies as the run's own before it copies them;
// a forming killed in between left the names noted, and a file the user put under such a name
// afterwards was deleted by the start. A noted file now goes only while it is the one the run
// recorded once it had copied it: the user's file stays as it was and is named, the run's copies
// go.
TEST_F(KilledRunFolderTest, AFileTheUserPutsUnderANameAKilledFormingNotedStays)
{
    const QString stac = QStringLiteral("Отчет по стационару/Стационар/");
    const struct {
        const char* at;
        const char* when;
        const char* runs;  // the table the run had copied and recorded, empty: none
        const char* users; // where the user puts his file, noted and never made
    } kills[] = {
        {"forming.noted", "the tables noted, none copied", "", "2778/stacion.dbf"},
        {"forming.prepare:1", "the first table copied", "2778/stacion.dbf", "2779/stacion.dbf"},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.when);
        const ButtonRun run = hospitalRun(true, QStringLiteral("noted%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 4);
        const QStringList sent = ContentsUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QString runs = QDir(run.reportFolder).filePath(stac + QString::fromUtf8(k.runs));
        if (*k.runs)
            ASSERT_TRUE(QFileInfo(runs).isFile());
        const QString users = QDir(run.reportFolder).filePath(stac + QString::fromUtf8(k.users));
        ASSERT_FALSE(QFileInfo::exists(users)) << "noted, not made";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(users).path()));
        put(users, "the user's own table");

        const QString told = StartTolvekAgain(run.startFolder, run.database, run.ini).join(u'\n');

        EXPECT_EQ(bytesOf(users), "the user's own table");
        EXPECT_TRUE(told.contains(QStringLiteral("Рабочие папки прерванной работы не удалены"))
                    && told.contains(QDir::toNativeSeparators(QStringLiteral("Стационар/") + QString::fromUtf8(k.users))))
            << told.toStdString();
        // The run's own copies went, the folders that hold nothing of the user's too.
        QStringList left = ContentsUnder(run.reportFolder);
        left.removeIf([](const QString& e) { return e.contains(QStringLiteral(".txt")); });
        QStringList expected = sent;
        const QString user = stac + QString::fromUtf8(k.users);
        expected << QStringLiteral("Отчет по стационару/") << stac << user.section(u'/', 0, -2) + u'/'
                 << user + u' '
                + QString::fromLatin1(QCryptographicHash::hash("the user's own table", QCryptographicHash::Md5).toHex());
        expected.sort();
        EXPECT_EQ(left, expected);
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
        EXPECT_EQ(journalEntries(), QStringList());
    }
}

// Regression: the start applied whatever a journal entry named as long as its text began with the
// report folder, and followed links on the way: through a payers' folder replaced by a link it
// deleted files of a folder outside; an entry naming an act outside got a line appended to that
// file and its ".part" renamed over it. Every path is now resolved through every link and used
// only inside its report folder; an entry reaching outside is set aside, nothing of it done, and
// named to the user.
TEST_F(KilledRunFolderTest, AJournalReachingOutsideTheReportFolderChangesNothingThere)
{
    const int before = LastReport(c());
    // A folder outside every report folder, holding what the entries come to name.
    const QString decoy = dir.file(QStringLiteral("decoy"));
    for (const char* name : {"stacion.dbf", "mtl.dbf", "operat.dbf", "parents.dbf", "mtlusl.dbf", "Кр0504_0907.txt",
                             "Кр0504_0907.txt.part"})
        put(QDir(decoy).filePath(QString::fromUtf8(name)), QByteArray("decoy ") + name);
    const QStringList decoyAsItWas = ContentsUnder(decoy);
    const struct {
        const char* what;
        std::function<void(const ButtonRun&, const QString& entry)> reach;
    } cases[] = {
        {"a payers' folder of the run replaced by a link outside",
         [&](const ButtonRun& run, const QString&) {
             const QString payer = QDir(run.reportFolder).filePath(QStringLiteral("Отчет по стационару/Стационар/2778"));
             ASSERT_TRUE(QDir(payer).removeRecursively());
             ASSERT_TRUE(QFile::link(decoy, payer));
         }},
        {"an act outside",
         [&](const ButtonRun&, const QString& entry) {
             QStringList lines = linesOf(entry);
             ASSERT_GT(lines.size(), 4);
             lines[2] = QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt.part"));
             lines[3] = QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt"));
             rewrite(entry, lines);
         }},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const ButtonRun run = hospitalRun(true, QStringLiteral("outside%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "act.phase:2");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QString entry = theEntry();
        ASSERT_FALSE(entry.isEmpty());
        k.reach(run, entry);

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        EXPECT_EQ(ContentsUnder(decoy), decoyAsItWas);
        EXPECT_EQ(journalEntries(), QStringList()) << "set aside";
        EXPECT_TRUE(QFileInfo::exists(entry + QStringLiteral(".aside")));
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Записи о прерванной работе отложены и не выполнены")))
            << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QDir::toNativeSeparators(entry + QStringLiteral(".aside"))));
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: a named pipe under the lock's name hung Tolvek for good, at the button and at the
// start, which opened it to read it. A lock that is no regular file is never opened to wait on
// it: the button refuses the folder at once, saying what lies there; the start leaves the dead run
// waiting, says so in its log, and finishes it once the pipe is gone. Each probe runs in a child
// process with a time limit: the test cannot hang.
TEST_F(KilledRunFolderTest, ALockThatIsNoFileRefusesTheFolderAtOnce)
{
    const int before = LastReport(c());
    const auto pipeAt = [](const QString& lock) {
        ASSERT_TRUE(!QFileInfo::exists(lock) || QFile::remove(lock));
        ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0);
    };

    // At the button.
    const ButtonRun intake = hospitalRun(false, QStringLiteral("pipe"));
    GenerateSmallReport(intake.reportFolder, 6);
    pipeAt(QDir(intake.reportFolder).filePath(kLock));
    const QString toldAtButton = dir.file(QStringLiteral("told-button"));
    const zared::testing::ChildEnd pressed =
        zared::testing::runChildTask("OmsButtonRunTelling", intake.args() << toldAtButton, {}, {}, 120000);
    ASSERT_EQ(pressed.exitCode, 0) << pressed.output.constData();
    EXPECT_TRUE(QString::fromUtf8(bytesOf(toldAtButton)).contains(QStringLiteral("лежит не файл")))
        << bytesOf(toldAtButton).constData();
    EXPECT_EQ(reportsAfter(before), 0);
    EXPECT_EQ(ActsIn(intake.reportFolder), QStringList());
    EXPECT_EQ(journalEntries(), QStringList());

    // At the start: a dead forming's folder, its lock then a pipe.
    const ButtonRun forming = hospitalRun(true, QStringLiteral("pipe-dead"));
    GenerateSmallReport(forming.reportFolder, 6);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", forming.args(), "act.phase:1");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    pipeAt(QDir(forming.reportFolder).filePath(kLock));
    const zared::testing::ChildEnd started = zared::testing::runChildTask(
        "StartTolvekTelling", {forming.startFolder, forming.database, QString::fromUtf8(forming.ini), dir.file("told-start")},
        {}, {}, 120000);
    ASSERT_EQ(started.exitCode, 0) << started.output.constData();
    EXPECT_EQ(journalEntries().size(), 1) << "the dead run waits";
    EXPECT_TRUE(logText().contains(QStringLiteral("будет завершена позже: папку занимает на месте файла блокировки лежит не файл")))
        << logText().toStdString();

    // The pipe gone, the next start finishes the dead run.
    ASSERT_TRUE(QFile::remove(QDir(forming.reportFolder).filePath(kLock)));
    StartTolvekAgain(forming.startFolder, forming.database, forming.ini);
    EXPECT_EQ(journalEntries(), QStringList());
    const QStringList acts = ActsIn(forming.reportFolder);
    ASSERT_EQ(acts.size(), 1);
    EXPECT_EQ(lastLineOf(acts.first()), tolvek::kActOfFormingInterrupted);
    TakeOutReportsAfter(c(), before);
}

// Regression: a dead run was taken for alive when another process had its number (a later process
// of the machine, or any after a power cut and a reboot): the start skipped its journal entry
// without a word, its reports stood and its lock refused the folder naming this very workstation.
// A run is now known by its process whole, the machine's boot and the process's start with its
// number; an entry and a lock of the earlier form, which name the number alone, belong to a
// process of that number only if it started before they were written. Either way the dead run is
// finished: its act ended, what it made taken back, its lock and entry gone.
TEST_F(KilledRunFolderTest, ADeadRunWhoseNumberAnotherProcessHasNowIsFinished)
{
    const int before = LastReport(c());
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted());
    const QString pid = QString::number(other.processId());
    const QDateTime beforeItStarted = QDateTime::currentDateTime().addSecs(-60);
    const struct {
        const char* what;
        bool earlierForm;
    } cases[] = {
        {"entry and lock naming the process whole", false},
        {"entry and lock of the earlier form, naming the number alone", true},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const ButtonRun run = hospitalRun(true, QStringLiteral("number%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QStringList sent = ContentsUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "act.phase:2");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        // The user's own file in the run's working folder, put there while it ran.
        const QString forming = QDir(run.reportFolder).filePath(tolvek::FormingFolderName);
        const QString users = QDir(forming).filePath(QStringLiteral("мой.doc"));
        put(users, "the user's");
        // The dead run's number is the other process's now.
        const QString entry = theEntry();
        ASSERT_FALSE(entry.isEmpty());
        QStringList lines = linesOf(entry);
        lines[1] = pid;
        if (k.earlierForm) {
            // The earlier version noted as made whatever it found in its working folders, and wrote
            // no form line, process or end mark.
            lines.removeIf([](const QString& l) {
                return l.startsWith(QStringLiteral("process ")) || l == QStringLiteral("form sealed") || l == QStringLiteral("end");
            });
            lines.insert(lines.size() - 1, QStringLiteral("undo-remove ") + users);
        }
        rewrite(entry, lines, k.earlierForm ? beforeItStarted : QDateTime());
        const QString lock = QDir(run.reportFolder).filePath(kLock);
        QStringList lockLines = linesOf(lock);
        ASSERT_GE(lockLines.size(), 7);
        lockLines[1] = pid;
        if (k.earlierForm)
            lockLines = lockLines.mid(0, 5) << QString();
        rewrite(lock, lockLines, k.earlierForm ? beforeItStarted : QDateTime());

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        EXPECT_EQ(journalEntries(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(lock));
        const QStringList acts = ActsIn(run.reportFolder);
        ASSERT_EQ(acts.size(), 1);
        EXPECT_EQ(lastLineOf(acts.first()), tolvek::kActOfFormingInterrupted);
        EXPECT_TRUE(told.join(u'\n').contains(acts.first())) << told.join(u'\n').toStdString();
        // The hospital's files as it sent them, the act beside them, and the user's file, its
        // folder named; of an entry of the earlier form, which noted what it found as made, the
        // files it made stay too.
        EXPECT_EQ(bytesOf(users), "the user's");
        EXPECT_TRUE(told.join(u'\n').contains(QDir::toNativeSeparators(forming) + QStringLiteral(" ("))
                    && told.join(u'\n').contains(QStringLiteral("мой.doc")))
            << told.join(u'\n').toStdString();
        QStringList left = ContentsUnder(run.reportFolder);
        left.removeIf([](const QString& e) { return e.contains(QStringLiteral(".txt")); });
        if (k.earlierForm) {
            for (const QString& s : sent)
                EXPECT_TRUE(left.contains(s)) << s.toStdString();
        } else {
            // The run's own files went.
            QStringList expected = sent;
            expected << tolvek::FormingFolderName + u'/'
                     << tolvek::FormingFolderName + QStringLiteral("/мой.doc ")
                    + QString::fromLatin1(QCryptographicHash::hash("the user's", QCryptographicHash::Md5).toHex());
            expected.sort();
            EXPECT_EQ(left, expected);
        }
        EXPECT_EQ(reportsAfter(before), 0);
    }
    other.kill();
    other.waitForFinished();
}

// Regression: two starts at once over the reports of an intake killed after its commit: one removed
// them while the other waited for a report's row and then said it could not remove it ("Запись
// занята … Удаление будет повторено"), or both said they had removed it (a removal that found no
// row counted as done). A start now takes a dead run's reports over (their mark becomes the start's
// own) before it removes them: one start removes and tells them; the other, coming while it
// removes, says nothing. The first start's removal is held up here, as a large report's takes
// long, by a case another workplace holds until the second start has told what it found; the
// second comes once the first is seen removing, and waits for a row a second at most.
TEST_F(KilledRunFolderTest, TwoStartsOverADeadIntakesReportTellItsRemovalOnce)
{
    const int before = LastReport(c());
    const ButtonRun run = hospitalRun(false, QStringLiteral("dead-intake"));
    GenerateSmallReport(run.reportFolder, 6);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "intake.committed");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    const QList<int> reports = {
        c().scalar(QStringLiteral("select min(repn) from reports where repn > :r"), {{"r", before}}).toInt(),
        c().scalar(QStringLiteral("select max(repn) from reports where repn > :r"), {{"r", before}}).toInt()};
    ASSERT_LT(reports.first(), reports.last());
    ASSERT_EQ(c().scalar(QStringLiteral("select count(*) from reports where repn > :r and intake_run is not null"),
                         {{"r", before}})
                  .toInt(),
              2);

    const QStringList outs = {dir.file(QStringLiteral("told-first")), dir.file(QStringLiteral("told-second"))};
    const std::vector<zared::testing::ChildRun> workplaces = {
        {QStringLiteral("HoldACaseReleased"), {run.database, QString::number(reports.first()), outs.at(1)}},
        {QStringLiteral("CleanUpReleased"), {run.database, run.startFolder, outs.at(0), QString(), QStringLiteral("60")}},
        {QStringLiteral("CleanUpReleased"), {run.database, run.startFolder, outs.at(1), QStringLiteral("after"), QStringLiteral("1")}},
    };
    for (const zared::testing::ChildEnd& end : zared::testing::runReleasedTogether(workplaces, 120000))
        EXPECT_EQ(end.exitCode, 0) << end.output.constData();

    const QString first = QString::fromUtf8(bytesOf(outs.at(0))), second = QString::fromUtf8(bytesOf(outs.at(1)));
    const QString both = first + QStringLiteral("\n---\n") + second;
    EXPECT_EQ(first.count(QStringLiteral("Прием отчета был прерван, отчет не принят, его данные удалены из базы")), 1)
        << both.toStdString();
    for (int repn : reports)
        EXPECT_EQ(first.count(QStringLiteral("(отчет %1)").arg(repn)), 1) << both.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("(отчет "))) << both.toStdString();
    EXPECT_FALSE(both.contains(QStringLiteral("Не удалось"))) << both.toStdString();
    EXPECT_EQ(reportsAfter(before), 0);
    EXPECT_EQ(casesAfter(before), 0);
}

// Regression: the hospitals' files arrive in their report folders, and a lock file put there that
// named a journal inside the folder (".acts-in-progress") holding a forming's entry which named an
// accepted report and its act was followed by the next intake on the folder as this
// workstation's own dead run: the accepted report went with its cases and sanctions, and its act
// got "…формирование отчета не завершено. Сформируйте отчет заново." A lock's journal is followed
// only when this workstation keeps it, never one in a report folder, and a report goes only by its
// own mark: the report, its sanctions, its act and what was planted stay as they were.
TEST_F(KilledRunFolderTest, APlantedLockAndEntryNamingAnAcceptedReportChangeNothing)
{
    const int before = LastReport(c());
    const auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& a = actsDb->connection();
    ButtonRun intake = hospitalRun(false, QStringLiteral("accepted"));
    intake.ini = "Who_Detail=2\r\nAKTConStr=" + actsDb->path().toUtf8() + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
        + "\r\n";
    GenerateSmallReport(intake.reportFolder, 6);
    const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
    const QList<int> reports = {
        c().scalar(QStringLiteral("select min(repn) from reports where repn > :r"), {{"r", before}}).toInt(),
        c().scalar(QStringLiteral("select max(repn) from reports where repn > :r"), {{"r", before}}).toInt()};
    ASSERT_EQ(reportsAfter(before), 2);
    const QString act = c().scalar(QStringLiteral("select file_osh from reports where repn = :r"), {{"r", reports.first()}})
                            .toString()
                            .trimmed();
    const QString theirs = QStringLiteral("ID_REPORT in (%1, %2)").arg(reports.first()).arg(reports.last());
    const QMap<int, QString> sanctions = zared::vorlask::testing::sankRows(a, theirs);
    ASSERT_FALSE(sanctions.isEmpty()) << "the report's findings are sanctioned";
    const int cases = casesAfter(before);
    const QByteArray actBytes = bytesOf(act);

    // What came with the hospital's files: a lock of a dead run of this very workstation, naming a
    // journal in the report folder, and there an entry of a forming naming the report and its act.
    const qint64 dead = zared::testing::goneProcess();
    const QString token = tolvek::ReportFolderLock::NewToken();
    const QString planted = QDir(intake.reportFolder).filePath(tolvek::ActJournalFolderName);
    put(QDir(intake.reportFolder).filePath(kLock),
        QStringLiteral("ws-12\n%1\npetrov\n09:00:00 05.04.2018\n%2\n\n%3\n").arg(dead).arg(token, planted).toUtf8());
    const QString entry = QDir(planted).filePath(QStringLiteral("ws-12-%1-1000-0.act").arg(dead));
    QStringList lines{QStringLiteral("ws-12"), QString::number(dead), act + QStringLiteral(".part"), act,
                      QStringLiteral("forming"), QStringLiteral("closed")};
    for (int repn : reports)
        lines << QStringLiteral("report %1").arg(repn);
    lines << QStringLiteral("database ") + db_->path() << QStringLiteral("report-folder ") + intake.reportFolder
          << QStringLiteral("lock ") + token << QString();
    put(entry, lines.join(u'\n').toUtf8());
    const QByteArray entryBytes = bytesOf(entry);

    // The next intake on the folder, then the next start.
    const zared::testing::ChildEnd next = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(next.exitCode, 0) << next.output.constData();
    StartTolvekAgain(intake.startFolder, intake.database, intake.ini);

    for (int repn : reports)
        EXPECT_EQ(c().scalar(QStringLiteral("select count(*) from reports where repn = :r and intake_run is null"),
                             {{"r", repn}})
                      .toInt(),
                  1)
            << repn;
    EXPECT_EQ(c().scalar(QStringLiteral("select count(*) from stacion where repn in (:a, :b)"),
                         {{"a", reports.first()}, {"b", reports.last()}})
                  .toInt(),
              cases);
    EXPECT_EQ(zared::vorlask::testing::sankRows(a, theirs), sanctions);
    EXPECT_EQ(bytesOf(act), actBytes);
    EXPECT_EQ(bytesOf(entry), entryBytes) << "nothing planted is read, set aside or removed";
    TakeOutReportsAfter(c(), before);
}

// Regression: a dead forming's reports stayed, and forming the report again stored it a second
// time, whenever its journal entry could not be finished: set aside for naming something outside
// its folder ("Ничего по ним не изменено" named no report); its folder out of reach at the start,
// the act having gone into "ОМС" (the folder renamed, and formed again under its new name); or
// the folder reached by the same workstation from another start folder through a link (folders
// were compared as text, so the dead run was not finished before the next took the folder). A
// forming's reports carry its mark until it ends, and a dead run's marked reports go whatever
// became of its entry, once, told as a forming's; formed again, the report is stored once.
TEST_F(KilledRunFolderTest, ADeadFormingsReportsGoOnceWhateverBecameOfItsEntry)
{
    // Slow by need (about 30 s): a whole forming, then per case a forming killed for real, perhaps
    // a start, and a second forming.
    const int before = LastReport(c());
    const Whole whole = wholeForming();
    const QString decoy = dir.file(QStringLiteral("decoy"));
    put(QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt")), "decoy");
    const struct {
        const char* what;
        bool start; // the program starts before the report is formed again
        std::function<ButtonRun(const ButtonRun& killed, const QString& entry)> then;
    } cases[] = {
        {"its entry set aside", true,
         [&](const ButtonRun& killed, const QString& entry) {
             QStringList lines = linesOf(entry);
             lines[2] = QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt.part"));
             lines[3] = QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt"));
             rewrite(entry, lines);
             return killed;
         }},
        {"its folder out of reach after its act went into the archive", true,
         [&](const ButtonRun& killed, const QString&) {
             ButtonRun again = killed;
             again.reportFolder = killed.reportFolder + QStringLiteral("-renamed");
             EXPECT_TRUE(QDir().rename(killed.reportFolder, again.reportFolder));
             return again;
         }},
        {"its folder reached from another start folder through a link", false,
         [&](const ButtonRun& killed, const QString&) {
             ButtonRun again = killed;
             again.startFolder = dir.file(QStringLiteral("second-start"));
             QDir().mkpath(again.startFolder);
             again.reportFolder = killed.reportFolder + QStringLiteral("-link");
             EXPECT_TRUE(QFile::link(killed.reportFolder, again.reportFolder));
             return again;
         }},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const ButtonRun run = hospitalRun(true, QStringLiteral("gone%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.tree:1");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        ASSERT_EQ(reportsAfter(before), 2);
        const QStringList stored = {
            c().scalar(QStringLiteral("select min(repn) from reports where repn > :r"), {{"r", before}}).toString(),
            c().scalar(QStringLiteral("select max(repn) from reports where repn > :r"), {{"r", before}}).toString()};
        const ButtonRun again = k.then(run, theEntry());
        QString told;
        if (k.start) {
            told = StartTolvekAgain(run.startFolder, run.database, run.ini).join(u'\n');
            EXPECT_EQ(reportsAfter(before), 0) << "the dead run's reports";
        }
        const QString toldAgain = dir.file(QStringLiteral("told-gone%1").arg(n));
        const zared::testing::ChildEnd formed =
            zared::testing::runChildTask("OmsButtonRunTelling", again.args() << toldAgain);
        ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();
        told += QStringLiteral("\n") + QString::fromUtf8(bytesOf(toldAgain));

        EXPECT_EQ(reportsAfter(before), 2) << "formed again: stored once";
        EXPECT_EQ(casesAfter(before), whole.cases);
        EXPECT_EQ(told.count(QStringLiteral("Формирование отчета было прервано, сохраненные им данные удалены из базы")), 1)
            << told.toStdString();
        for (const QString& repn : stored)
            EXPECT_EQ(told.count(QStringLiteral("(отчет %1)").arg(repn)), 1) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Прием отчета был прерван"))) << told.toStdString();
        if (!k.start) {
            // The dead run was finished before the next took its folder, reached as it was: its act,
            // taken back out of the archive, ends saying so; the forming's own is whole.
            const ActsFound acts = SortActs(run.reportFolder, whole.act);
            EXPECT_EQ(acts.whole.size(), 1);
            ASSERT_EQ(acts.other.size(), 1);
            EXPECT_EQ(QFileInfo(acts.other.first()).absolutePath(), run.reportFolder);
            EXPECT_EQ(lastLineOf(acts.other.first()), tolvek::kRunAfterActInterrupted);
        }
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: a forming of the earlier version (which marked its reports without saying they were
// a forming's) killed right after it stored them was told at the next start as an interrupted
// intake ("Прием отчета был прерван ... Примите эти отчеты заново") beside the forming's own
// take-back. Its journal entry says it was a forming: its reports are told as a forming's.
TEST_F(KilledRunFolderTest, AnEarlierVersionsFormingKilledAfterItsCommitIsToldAsAForming)
{
    const int before = LastReport(c());
    const ButtonRun run = hospitalRun(true, QStringLiteral("earlier-committed"));
    GenerateSmallReport(run.reportFolder, 6);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "intake.committed");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    ASSERT_EQ(reportsAfter(before), 2);
    // As the earlier version left it: marks that do not say the run was a forming.
    ASSERT_EQ(c().execute(QStringLiteral("update reports set intake_forming = null where repn > :r"), {{"r", before}}), 2);

    const QString told = StartTolvekAgain(run.startFolder, run.database, run.ini).join(u'\n');

    EXPECT_EQ(reportsAfter(before), 0);
    EXPECT_TRUE(told.contains(QStringLiteral("Формирование отчета было прервано, сохраненные им данные удалены из базы")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Прием отчета был прерван"))) << told.toStdString();
    TakeOutReportsAfter(c(), before);
}

// Regression: after the upgrade, a forming that the earlier version had left killed kept its
// payers' copies (that version noted as made whatever it found, so none of its files goes), and
// the next forming took them for its own ("a copy made earlier stays"): the hospital sent its
// report again, and while the database held the new report, "ОМС/Стационар/2778", "2779" and
// "Иногородние" held the tables of the old one. Each forming now makes the payers' copies afresh
// from the tables it read; and the earlier version's reports, which carry no mark of their run, are
// named for the user to check rather than removed.
TEST_F(KilledRunFolderTest, AnEarlierVersionsKilledFormingLeavesNoCopyToTheNextForming)
{
    // Slow by need (about 20 s): a whole forming, a forming killed for real, a start, a forming.
    const int before = LastReport(c());
    const Whole whole = wholeForming(8, QStringLiteral("whole-eight"));
    const QStringList wholeTables = TablesUnder(dir.file(QStringLiteral("whole-eight")));
    const ButtonRun run = hospitalRun(true, QStringLiteral("earlier"));
    GenerateSmallReport(run.reportFolder, 6);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.tree:1");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    // As the earlier version left it: an entry naming its process by number alone and no mark of
    // its reports, which it had committed unmarked.
    const QString entry = theEntry();
    ASSERT_FALSE(entry.isEmpty());
    QStringList lines = linesOf(entry);
    lines.removeIf([](const QString& l) {
        return l.startsWith(QStringLiteral("process ")) || l.startsWith(QStringLiteral("mark ")) || l == QStringLiteral("form sealed")
            || l == QStringLiteral("end");
    });
    rewrite(entry, lines, QDateTime::currentDateTime().addSecs(-60));
    ASSERT_EQ(c().execute(QStringLiteral("update reports set intake_run = null, intake_marked = null, intake_forming = null "
                                         "where repn > :r"),
                          {{"r", before}}),
              2);
    ASSERT_TRUE(ContentsUnder(run.reportFolder).join(u'\n').contains(QStringLiteral("Стационар/2778/stacion.dbf")));

    const QString told = StartTolvekAgain(run.startFolder, run.database, run.ini).join(u'\n');

    EXPECT_EQ(reportsAfter(before), 2) << "reports without a mark of their run stay";
    EXPECT_TRUE(told.contains(QStringLiteral("Формирование отчета, прерванное прежней версией программы, сохранило в "
                                             "базе отчеты, которые не удалены")))
        << told.toStdString();
    // The user removes them, as told; the hospital sends its report again, of eight cases now.
    TakeOutReportsAfter(c(), before);
    const QString sentAgain = dir.file(QStringLiteral("sent-again"));
    GenerateSmallReport(sentAgain, 8);
    for (const QFileInfo& f : QDir(sentAgain).entryInfoList(QDir::Files)) {
        const QString to = QDir(run.reportFolder).filePath(f.fileName());
        ASSERT_TRUE(!QFileInfo::exists(to) || QFile::remove(to));
        ASSERT_TRUE(QFile::copy(f.filePath(), to));
    }
    const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", run.args());
    ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();

    EXPECT_EQ(TablesUnder(run.reportFolder), wholeTables);
    EXPECT_EQ(reportsAfter(before), 2);
    EXPECT_EQ(casesAfter(before), whole.cases);
    TakeOutReportsAfter(c(), before);
}

// Regression: a forming killed in a report folder the user had named through a link was never
// taken back: the start refused the folder for being named through a link while it followed that
// link everywhere else, so the hospital's workbooks stayed in "ОМС", "temp" stayed, the dead run's
// lock stayed, and the start said another run had worked in the folder since, though none had. A
// folder is now the folder its links lead to, for the lock, the entry and the take-back alike:
// everything comes back as it does through the folder's own path.
TEST_F(KilledRunFolderTest, AFormingKilledInAFolderNamedThroughALinkIsTakenBackWhole)
{
    // Slow by need (about 10 s per case): two formings killed for real, each followed by a start.
    const int before = LastReport(c());
    // What a start leaves of a killed forming, its acts apart.
    const auto leftOf = [](const QString& folder) {
        QStringList left = ContentsUnder(folder);
        left.removeIf([](const QString& e) { return e.section(u' ', 0, 0).endsWith(QStringLiteral(".txt")); });
        return left;
    };
    int n = 0;
    for (const char* at : {"archive.tree:1", "forming.payer:1"}) {
        SCOPED_TRACE(at);
        ++n;
        // The same report killed at the same point, through the folder's own path and through a link.
        QStringList throughItsPath;
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(linked ? "through a link" : "through its own path");
            const QString real = dir.file(QStringLiteral("real%1-%2").arg(n).arg(linked));
            GenerateSmallReport(real, 6);
            const QStringList sent = ContentsUnder(real);
            ButtonRun run = hospitalRun(true, QStringLiteral("real%1-%2").arg(n).arg(linked));
            if (linked) {
                run.reportFolder = dir.file(QStringLiteral("linked%1").arg(n));
                ASSERT_TRUE(QFile::link(real, run.reportFolder));
            }
            const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), at);
            ASSERT_TRUE(killed.killed) << killed.output.constData();
            ASSERT_EQ(reportsAfter(before), 2);
            ASSERT_NE(ContentsUnder(real), sent);

            const QString told = StartTolvekAgain(run.startFolder, run.database, run.ini).join(u'\n');

            // The dead act in the report folder, ended; the lock and the entry gone; the reports too.
            const QStringList acts = ActsIn(real);
            ASSERT_EQ(acts.size(), 1) << ContentsUnder(real).join(u'\n').toStdString();
            EXPECT_EQ(QFileInfo(acts.first()).absolutePath(), real);
            EXPECT_TRUE(QStringList({tolvek::kRunAfterActInterrupted, tolvek::kActOfFormingInterrupted})
                            .contains(lastLineOf(acts.first())))
                << lastLineOf(acts.first()).toStdString();
            EXPECT_FALSE(QFileInfo::exists(QDir(real).filePath(kLock)));
            EXPECT_EQ(journalEntries(), QStringList());
            EXPECT_EQ(reportsAfter(before), 0);
            EXPECT_FALSE(told.contains(QStringLiteral("другая работа"))) << told.toStdString();
            EXPECT_TRUE(told.contains(QStringLiteral("Прерванное формирование отчета отменено"))) << told.toStdString();
            // The hospital's files are back in place as it sent them (none left in the archive);
            // and through the link the folder is as the same kill leaves it through its own path.
            for (const QString& file : sent)
                EXPECT_TRUE(leftOf(real).contains(file)) << file.toStdString();
            EXPECT_FALSE(QFileInfo::exists(QDir(real).filePath(QStringLiteral("temp"))));
            if (linked)
                EXPECT_EQ(TreeUnder(real, false), throughItsPath);
            else
                throughItsPath = TreeUnder(real, false);
            TakeOutReportsAfter(c(), before);
        }
    }
}

// Regression: a named pipe under the name of a table the forming copies into the payers' folders
// (a report folder holds whatever its senders put there) held the forming for good: the
// preparation of the payers' copies opened it and waited for a writer that never came, the folder
// locked meanwhile. Nothing the forming opens in a report folder waits: a pipe is no table, is
// never copied nor taken for the table of that name, and the archive leaves it where it is.
TEST_F(KilledRunFolderTest, ANamedPipeUnderATablesNameNeverHoldsTheForming)
{
    const int before = LastReport(c());
    int n = 0;
    // The payers' optional table itself, and a second name of a required one.
    for (const char* name : {"mtlusl.dbf", "MTL.DBF"}) {
        SCOPED_TRACE(name);
        const ButtonRun run = hospitalRun(true, QStringLiteral("pipe%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QString pipe = QDir(run.reportFolder).filePath(QString::fromUtf8(name));
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        const QString toldFile = dir.file(QStringLiteral("told-pipe%1").arg(n));

        // Bounded: a forming that waits on the pipe is killed after a minute and fails here.
        const zared::testing::ChildEnd formed =
            zared::testing::runChildTask("OmsButtonRunTelling", run.args() << toldFile, {}, {}, 60000);
        ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();

        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left where it was";
        for (const QString& f : TreeUnder(run.reportFolder))
            EXPECT_FALSE(f.endsWith(QStringLiteral("/") + QString::fromUtf8(name)) && f != QString::fromUtf8(name))
                << "never copied: " << f.toStdString();
        EXPECT_EQ(reportsAfter(before), 2);
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
        EXPECT_EQ(journalEntries(), QStringList());
        TakeOutReportsAfter(c(), before);
    }
}

// Regression: a file the user named with a line break in "Отчет по стационару" wrote lines of its
// own into the forming's journal entry when the archive took it ("end", "lock ..." after the
// break): killed in the archive, the start took nothing back and left the folder locked, or said
// the files were returned while the payers' copies stayed. A name holding a control character is
// never taken into the archive (it stays where it is, named), and every path of an entry is
// escaped: killed in its archive, the forming is taken back whole and the user's file stays.
TEST_F(KilledRunFolderTest, ANameWithALineBreakInTheFormingFolderLeavesTheFormingToBeTakenBack)
{
    // Slow by need (about 20 s): per name a forming killed for real and a start.
    const int before = LastReport(c());
    const char* const names[] = {"a\nend", "b\nlock 0123456789abcdef0123456789abcdef\nend"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(QString::fromUtf8(name).replace(u'\n', QStringLiteral("\\n")).toStdString());
        const ButtonRun run = hospitalRun(true, QStringLiteral("linebreak%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QString users = QDir(run.reportFolder).filePath(QStringLiteral("Отчет по стационару/") + QString::fromUtf8(name));
        put(users, "the user's note");
        const QStringList sent = ContentsUnder(run.reportFolder);

        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "archive.tree:1");
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        // The hospital's files as it sent them and the user's file beside them; besides, the dead
        // act and the documents formed before the archive only.
        const QStringList left = ContentsUnder(run.reportFolder);
        for (const QString& entry : sent)
            EXPECT_TRUE(left.contains(entry)) << "taken back: " << entry.toStdString();
        ASSERT_EQ(ActsIn(run.reportFolder).size(), 1);
        for (const QString& entry : left) {
            const QString path = entry.left(entry.lastIndexOf(u' '));
            EXPECT_TRUE(sent.contains(entry) || (!path.contains(u'/') && (path.endsWith(QStringLiteral(".xlsx")) || path.endsWith(QStringLiteral(".txt")))))
                << "left: " << entry.toStdString();
        }
        EXPECT_EQ(bytesOf(users), "the user's note");
        EXPECT_EQ(reportsAfter(before), 0);
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(kLock)));
        EXPECT_EQ(journalEntries(), QStringList());
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("возвращены"))) << told.join(u'\n').toStdString();
        TakeOutReportsAfter(c(), before);
    }
}
