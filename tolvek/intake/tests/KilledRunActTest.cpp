// A run of Tolvek killed for real (SIGKILL of the process) at each of its phases and in the
// middle of its act: at the next start of the program the act holds every line the run wrote
// before the kill, in its place, then a line that says what became of the run. The act of a
// report taken in keeps its header, findings and sums; a forming run is never said to have
// lost a report it does not take in.

#include "FolderTree.h"
#include "KilledRun.h"
#include "LoadFixture.h"
#include "OmsIntakeService.h"
#include "XmlPackage.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/os/KillPoint.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/core/ReportFolders.h"
#include "vorlask/core/tests/ForeignSanctions.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// The intake engines with their act viewer quiet; a kill may be asked for while it shows the act.
void InstallQuietOmsIntake()
{
    InstallOmsIntake();
    auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
    static RecordingProgress progress;
    service->ShowAct = [](const QString&, bool) { os::killPoint("act.viewer"); };
    service->Progress = &progress;
    service->Beep = [] {};
}

ZARED_CHILD_TASK(OmsButtonRun)
{
    return PressIntakeButton(ButtonRun::fromArgs(args), InstallQuietOmsIntake);
}

// The user's own files in the forming's working folders: put there before the run, and while it
// forms its documents (the run has made "temp" by then).
const QStringList kUsersFilesBefore = {QStringLiteral("Отчет по стационару/заметки.rtf"),
                                       QStringLiteral("Отчет по стационару/Стационар/мой.doc")};
const QStringList kUsersFilesWhile = {QStringLiteral("Отчет по стационару/во время.rtf"),
                                      QStringLiteral("Отчет по стационару/Стационар/во время.doc"),
                                      QStringLiteral("temp/во время.doc")};
const char* const kUsersPhase = "Формирование счет-фактуры...";

void PutUsersFiles(const QString& folder, const QStringList& files)
{
    for (const QString& f : files) {
        const QString path = QDir(folder).filePath(f);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            out.write("the user's own: " + f.toUtf8());
    }
}

// Puts the user's files into the run's folder as the run shows `kUsersPhase`, and says so in a
// file beside the folder.
class UserBesideTheRun : public RecordingProgress {
public:
    QString folder;
    void Phase(const QString& text) override
    {
        RecordingProgress::Phase(text);
        if (text != QString::fromUtf8(kUsersPhase) || put_)
            return;
        put_ = true;
        PutUsersFiles(folder, kUsersFilesWhile);
        QFile said(folder + QStringLiteral(".while"));
        if (said.open(QIODevice::WriteOnly))
            said.write("put");
    }

private:
    bool put_ = false;
};

ZARED_CHILD_TASK(OmsButtonRunBesideTheUser)
{
    const ButtonRun run = ButtonRun::fromArgs(args);
    return PressIntakeButton(run, [&run] {
        InstallQuietOmsIntake();
        static UserBesideTheRun user;
        user.folder = run.reportFolder;
        dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake())->Progress = &user;
    });
}

class KilledRunActTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    static int lastReport() { return LastReport(db_->connection()); }

    // The hospital's Tolvek on the suite's database, "Принять" or "Сформировать" pressed.
    ButtonRun hospitalRun(bool forming) const
    {
        ButtonRun r;
        r.startFolder = dir.path();
        r.database = db_->path();
        r.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        r.forming = forming;
        return r;
    }

    QList<Kill> killEverywhere(const ButtonRun& base, const std::function<void(const QString&)>& makeReport,
                               const QList<int>& lineKills, QStringList* wholeAct = nullptr, const char* task = "OmsButtonRun",
                               const std::function<void(const ButtonRun&, const Kill&)>& afterStart = {})
    {
        return KillAtEveryPhase(task, base, dir.path(), makeReport, db_->connection(), lineKills, wholeAct, afterStart);
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

std::unique_ptr<zared::testing::TestDatabase> KilledRunActTest::db_;


bool contains(const QStringList& lines, const QString& start)
{
    for (const QString& l : lines)
        if (l.startsWith(start))
            return true;
    return false;
}

} // namespace

// Regression: the act was buffered and written out only when closed, so a kill even after the
// report had been taken in left it empty, with nothing but the line of the next start.
TEST_F(KilledRunActTest, IntakeKilledAtEachPhaseKeepsItsActUpToTheKill)
{
    // Slow by need (about 40 s): every phase of the run is cut for real, each cut a run of its
    // own in a child process and a start of the program after it, on one shared database and a
    // small generated report.
    const ButtonRun base = hospitalRun(false);
    QStringList whole;
    // Killed after the act's first line, and after its last line but one (in the summary).
    const QList<Kill> kills = killEverywhere(base, [](const QString& f) { GenerateSmallReport(f, 6); }, {1, -1}, &whole);
    ASSERT_GE(kills.size(), 8) << "the phases of both halves and the commit";
    const int summaryLine = int(whole.indexOf(QStringLiteral("Общая сумма по отчету: ")));
    ASSERT_GT(summaryLine, 0);

    bool lostSeen = false, takenSeen = false;
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.at.toStdString());
        // The act stands whole up to the kill, whatever the run had done.
        EXPECT_GE(k.act.written.size(), 1);
        if (k.reportsKept > 0) {
            takenSeen = true;
            EXPECT_EQ(k.reportsKept, 2);
            EXPECT_EQ(k.act.mark, tolvek::kActOfTakenReportInterrupted);
            // Header, findings and sums of the report taken in.
            EXPECT_EQ(k.act.written.mid(0, 4), whole.mid(0, 4));
            EXPECT_TRUE(contains(k.act.written, QStringLiteral("Обнаружены ошибки"))) << k.act.written.join(u'\n').toStdString();
            EXPECT_TRUE(contains(k.act.written, QStringLiteral("Обнаружена разница в сумме")));
            EXPECT_GE(k.act.written.size(), summaryLine - 1) << "every line before the summary";
        } else {
            lostSeen = true;
            EXPECT_EQ(k.act.mark, tolvek::kActOfLostReportInterrupted);
        }
    }
    EXPECT_TRUE(lostSeen);
    EXPECT_TRUE(takenSeen);
    // Killed in the summary: all but the signature's last line are there.
    EXPECT_EQ(kills.at(1).act.written.size(), whole.size() - 1);
    EXPECT_EQ(kills.at(1).act.mark, tolvek::kActOfTakenReportInterrupted);
    EXPECT_EQ(kills.at(0).act.written, whole.mid(0, 1));
}

// The hospital forms its report: killed while the act is written, the act says the report was
// not formed (never that a report was not taken in); killed after the act, while the report is
// split per payer, the whole act says the forming did not end.
TEST_F(KilledRunActTest, FormingKilledAtEachPhaseSaysTheReportWasNotFormed)
{
    // Slow by need (about 40 s): every phase of the run is cut for real, each cut a run of its
    // own in a child process and a start of the program after it, on one shared database and a
    // small generated report.
    const ButtonRun base = hospitalRun(true);
    QStringList whole;
    const QList<Kill> kills = killEverywhere(base, [](const QString& f) { GenerateSmallReport(f, 6); }, {}, &whole);
    ASSERT_GE(kills.size(), 8);
    bool afterTheAct = false;
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.at.toStdString());
        if (k.act.written.size() == whole.size()) {
            afterTheAct = true;
            EXPECT_EQ(k.act.mark, tolvek::kRunAfterActInterrupted);
        } else {
            EXPECT_LT(k.act.written.size(), whole.size());
            EXPECT_EQ(k.act.mark, tolvek::kActOfFormingInterrupted);
        }
    }
    EXPECT_TRUE(afterTheAct) << "killed while the report was split per payer";
}

// Regression: at every phase end the forming took whatever it found in "Отчет по стационару", its
// "Стационар" and "temp" for its own, and the start after a kill deleted the user's files there
// with the run's. A file is now the run's only when the run noted it as it made it: killed at any
// phase, the start takes back what the run made and nothing else; the user's files stay byte for
// byte, and the start names the folder it could not remove for them.
TEST_F(KilledRunActTest, FormingKilledAtEachPhaseLeavesTheUsersFilesInItsWorkingFolders)
{
    // Slow by need (about 40 s): every phase of the run is cut for real.
    const ButtonRun base = hospitalRun(true);
    const auto makeReport = [](const QString& f) {
        GenerateSmallReport(f, 6);
        PutUsersFiles(f, kUsersFilesBefore);
    };
    int whileSeen = 0;
    const auto usersFilesStay = [&](const ButtonRun& run, const Kill& k) {
        QStringList users = kUsersFilesBefore;
        if (QFileInfo::exists(run.reportFolder + QStringLiteral(".while"))) {
            users += kUsersFilesWhile;
            ++whileSeen;
        }
        for (const QString& f : users) {
            QFile in(QDir(run.reportFolder).filePath(f));
            EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << f.toStdString();
            EXPECT_EQ(in.readAll(), "the user's own: " + f.toUtf8()) << f.toStdString();
        }
        // Nothing of the run is left in its working folders: the user's files and their folders.
        QStringList expected;
        for (const QString& f : users) {
            expected << f;
            for (qsizetype i = f.lastIndexOf(u'/'); i > 0; i = f.lastIndexOf(u'/', i - 1))
                expected << f.left(i) + u'/';
        }
        expected.removeDuplicates();
        expected.sort();
        QStringList left;
        for (const QString& e : TreeUnder(run.reportFolder))
            if (e.startsWith(tolvek::FormingFolderName) || e.startsWith(tolvek::PackageTempFolderName + u'/'))
                left << e;
        EXPECT_EQ(left, expected);
        // The folder that stays for them is named.
        EXPECT_TRUE(k.act.told.join(u'\n').contains(QDir(run.reportFolder).filePath(tolvek::FormingFolderName)))
            << k.act.told.join(u'\n').toStdString();
    };
    const QList<Kill> kills =
        killEverywhere(base, makeReport, {}, nullptr, "OmsButtonRunBesideTheUser", usersFilesStay);
    ASSERT_GE(kills.size(), 8);
    EXPECT_GT(whileSeen, 2) << "kills after the user's files came while the run formed";
    EXPECT_LT(whileSeen, kills.size()) << "kills before";
}

// An insurer forms the packages of an accepted report: killed while its act is written the act
// says the report was not formed; killed while the packages are built (the act already whole,
// in the packages' work folder) the act says the forming did not end, and the next start says
// where the act lies.
TEST_F(KilledRunActTest, PayerFormingKilledWhileItsPackagesAreBuiltSaysSo)
{
    // Slow by need (about 40 s): every phase of the run is cut for real, each cut a run of its
    // own in a child process and a start of the program after it, on one shared database and a
    // small generated report.
    ButtonRun intake;
    intake.startFolder = dir.path();
    intake.database = db_->path();
    intake.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    intake.reportFolder = dir.file(QStringLiteral("hospital"));
    GenerateSmallReport(intake.reportFolder, 6);
    const int before = lastReport();
    const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
    ASSERT_EQ(db_->connection().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn > :r"),
                                        {{"r", before}}),
              2);

    ButtonRun base;
    base.startFolder = dir.path();
    base.database = db_->path();
    base.ini = "Who_Detail=2778\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    base.forming = true;
    base.answerOk = true;
    QStringList whole;
    const QList<Kill> kills = killEverywhere(base, [](const QString& f) { QDir().mkpath(f); }, {}, &whole);
    ASSERT_GE(kills.size(), 2);
    bool whileThePackagesWereBuilt = false;
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.at.toStdString());
        EXPECT_EQ(k.reportsKept, 0) << "forming takes nothing in";
        if (k.act.written.size() == whole.size()) {
            whileThePackagesWereBuilt = true;
            EXPECT_EQ(k.act.mark, tolvek::kRunAfterActInterrupted);
        } else {
            EXPECT_EQ(k.act.mark, tolvek::kActOfFormingInterrupted);
        }
        // Never left in the packages' work folder, which the next run empties.
        EXPECT_FALSE(k.act.path.contains(QStringLiteral("/temp/"))) << k.act.path.toStdString();
    }
    EXPECT_TRUE(whileThePackagesWereBuilt);
}

namespace {

int reportsAfter(db::Connection& c, int repn)
{
    return c.scalar(QStringLiteral("select count(*) from reports where repn > :r"), {{"r", repn}}).toInt();
}

int casesAfter(db::Connection& c, int repn)
{
    return c.scalar(QStringLiteral("select count(*) from stacion where repn > :r"), {{"r", repn}}).toInt();
}

// The numbers of the reports stored after `repn`, in order.
QList<int> TakenNumbersAfter(db::Connection& c, int repn)
{
    QList<int> numbers;
    for (const SqlRow& r :
         DatabaseSource(c).select(QStringLiteral("select repn from reports where repn > :r order by repn"), {{"r", repn}}))
        numbers << r.value(QStringLiteral("REPN")).toInt();
    return numbers;
}

QString lastLineOf(const QString& act)
{
    const QStringList lines = readActLines(act);
    return lines.isEmpty() ? QString() : lines.last();
}

} // namespace

// Regression: the hospital's forming stores its report and writes the act before it splits and
// archives the report; killed then (the act on screen, say), its act said to form the report
// again, and doing so stored the same cases a second time. The next start now takes out what
// the dead run stored, so that forming again as the act says stores the report once; the act
// stays in the report folder, where the start says it is. Report numbers restart each year: a
// start on another year's database first leaves that database's reports of the same numbers
// alone, and the act waits for a start on its own.
TEST_F(KilledRunActTest, HospitalFormingKilledAfterItsCommitIsStoredOnceWhenFormedAgain)
{
    const ButtonRun base = hospitalRun(true);
    db::Connection& c = db_->connection();
    const int before = lastReport();
    const struct {
        const char* at;
        QString mark;
    } kills[] = {
        {"intake.reportIn", tolvek::kActOfFormingInterrupted}, // stored, the act still being written
        {"act.viewer", tolvek::kRunAfterActInterrupted},       // the act whole and on screen
        // Right after its commit: the reports go at the start as a dead run's by their mark, and
        // are told as a forming's (they were told as an intake's, "Примите эти отчеты заново").
        {"intake.committed", tolvek::kActOfFormingInterrupted},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.at);
        ButtonRun run = base;
        run.reportFolder = dir.file(QStringLiteral("forming%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        ASSERT_EQ(reportsAfter(c, before), 2) << "killed after the report was stored";
        const int cases = casesAfter(c, before);

        if (n == 1) {
            const auto otherYear = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
            db::Connection& o = otherYear->connection();
            const QList<int> numbers = TakenNumbersAfter(c, before);
            for (int repn : numbers)
                o.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, "
                                         "file_osh) values (:r, 1, 1, 1, '0', '2019-03-01', '2019-03-31', :f)"),
                          {{"r", repn}, {"f", QDir(run.reportFolder).filePath(QStringLiteral("другой.txt"))}});
            const QString rows = QStringLiteral("select count(*) from reports where repn between :a and :b");
            const QVariantMap range{{"a", numbers.first()}, {"b", numbers.last()}};

            const QStringList toldThere = StartTolvekAgain(base.startFolder, otherYear->path(), base.ini);

            EXPECT_EQ(o.scalar(rows, range).toInt(), int(numbers.size())) << "the other year's reports stay";
            EXPECT_EQ(reportsAfter(c, before), 2);
            EXPECT_FALSE(toldThere.join(u'\n').contains(run.reportFolder)) << toldThere.join(u'\n').toStdString();
            EXPECT_FALSE(QDir(tolvek::ActJournalFolder(base.startFolder)).isEmpty(QDir::Files | QDir::Hidden))
                << "the act waits for a start on its own database";
        }

        const QStringList told = StartTolvekAgain(base.startFolder, base.database, base.ini);

        EXPECT_EQ(reportsAfter(c, before), 0);
        const QStringList acts = ActsIn(run.reportFolder);
        ASSERT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
        const QString act = acts.first();
        EXPECT_EQ(QFileInfo(act).absolutePath(), run.reportFolder);
        EXPECT_EQ(lastLineOf(act), k.mark);
        EXPECT_TRUE(told.join(u'\n').contains(act)) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Сформируйте эти отчеты заново")));
        EXPECT_FALSE(told.join(u'\n').contains(QStringLiteral("Прием отчета был прерван"))) << told.join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(tolvek::FormingFolderName)))
            << "the dead run's copies split per payer";
        const QByteArray actBytes = [&] {
            QFile f(act);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        // Formed again, as the act says: one copy of the report.
        const zared::testing::ChildEnd again = zared::testing::runChildTask("OmsButtonRun", run.args());
        ASSERT_EQ(again.exitCode, 0) << again.output.constData();
        EXPECT_EQ(reportsAfter(c, before), 2);
        EXPECT_EQ(casesAfter(c, before), cases);
        QFile kept(act);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), actBytes) << "the killed run's act, as the start left it";
        TakeOutReportsAfter(c, before);
    }
}

namespace {

// The insurer's workstation taking packages in, with its acts database; the package's cases
// pass the checks.
ButtonRun insurerIntake(const QString& startFolder, const QString& database, const QString& actsDatabase)
{
    ButtonRun r;
    r.startFolder = startFolder;
    r.database = database;
    r.ini = "Who_Detail=2778\r\nAKTConStr=" + actsDatabase.toUtf8() + "\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8()
        + "\r\nSenderCode2778=34001\r\n";
    r.answerOk = true;
    return r;
}

void passingPackage(db::Connection& c, const QString& folder, const QString& zipName)
{
    reportgen::GeneratorOptions references;
    references.kodMes = 20001;
    reportgen::FillSampleReferences(c, references);
    c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    Patient a{"801", "Сидоров", "9801"};
    a.code = "20001";
    a.sumv = "15000.00";
    Patient b{"802", "Орлов", "9802"};
    b.code = "20001";
    b.sumv = "15000.00";
    QDir().mkpath(folder);
    writePackage(folder, zipName, {a, b});
}

} // namespace

// Regression: a package run killed after its report was stored (before its act was copied out
// of the packages' work folder, the act on screen, say) showed nothing at the next start, left
// its act where the next run on the folder deletes it, and "Принять" again stored the package a
// second time. The next start ends the act saying the report was taken in and puts it in the
// report folder; taking the package in again is refused naming the report, until that report
// is deleted. The acts database, which the insurer's runs and start connect, keeps the rows of
// its other owners as they were.
TEST_F(KilledRunActTest, PackageIntakeKilledAfterItsCommitKeepsOneReportAndItsActInTheReportFolder)
{
    db::Connection& c = db_->connection();
    const auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    db::Connection& a = actsDb->connection();
    const ButtonRun base = insurerIntake(dir.path(), db_->path(), actsDb->path());
    const QString zipName = QStringLiteral("HM340001S34001_18031.ZIP");
    const int before = lastReport();
    // Rows of other owners around the numbers the runs below are given: other kinds of care,
    // other years and months under the same report and case numbers.
    const int nextRepn = c.scalar(QStringLiteral("select gen_id(GEN_REPN, 0) from rdb$database")).toInt();
    const int nextCase = c.scalar(QStringLiteral("select gen_id(GEN_ID_ILL, 0) from rdb$database")).toInt();
    QList<zared::vorlask::testing::OwnReport> own;
    for (int i = 1; i <= 4; ++i)
        own.append({nextRepn + i, QDate(2018, 3, 31), {nextCase + 2 * i - 1, nextCase + 2 * i}});
    const zared::vorlask::testing::ForeignSanctions foreign(a, own, {});
    const int sanctions = a.scalar(QStringLiteral("select count(*) from sank")).toInt();
    const auto stays = [&c](int repn) {
        return c.scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", repn}}).toInt();
    };
    const struct {
        const char* at;
        QString mark;
    } kills[] = {
        {"intake.reportIn", tolvek::kActOfTakenReportInterrupted}, // taken in, the act still being written
        {"act.viewer", tolvek::kActOfTakenReportAfterAct},         // the act whole and on screen, in the work folder
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.at);
        ButtonRun run = base;
        run.reportFolder = dir.file(QStringLiteral("packages%1").arg(++n));
        passingPackage(c, run.reportFolder, zipName);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        ASSERT_EQ(reportsAfter(c, before), 1) << "killed after the report was stored";
        const int repn = LastReport(c);
        ASSERT_EQ(stays(repn), 2);

        const QStringList told = StartTolvekAgain(base.startFolder, base.database, base.ini);

        // The report stands whole; its act is in the report folder, the work folder gone.
        EXPECT_EQ(reportsAfter(c, before), 1);
        EXPECT_EQ(stays(repn), 2);
        const QStringList acts = ActsIn(run.reportFolder);
        ASSERT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
        const QString act = acts.first();
        EXPECT_EQ(QFileInfo(act).absolutePath(), run.reportFolder);
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(QStringLiteral("temp"))));
        EXPECT_TRUE(QFileInfo::exists(QDir(run.reportFolder).filePath(zipName))) << "the package stays where it was";
        EXPECT_EQ(lastLineOf(act), k.mark);
        EXPECT_TRUE(told.join(u'\n').contains(act)) << told.join(u'\n').toStdString();
        EXPECT_EQ(c.scalar(QStringLiteral("select file_osh from reports where repn = :r"), {{"r", repn}}).toString().trimmed(),
                  act)
            << "the report names its act where it lies";
        QFile actFile(act);
        ASSERT_TRUE(actFile.open(QIODevice::ReadOnly));
        const QByteArray actBytes = actFile.readAll();
        actFile.close();

        // "Принять" again: refused, naming the report; nothing stored, the act left alone.
        QStringList retold;
        PressIntakeButton(run, InstallQuietOmsIntake, &retold);
        UninstallTolvekServices();
        EXPECT_TRUE(retold.join(u'\n').contains(QStringLiteral("Пакет %1 не принят: его данные уже есть в базе, отчет %2 ")
                                                     .arg(zipName)
                                                     .arg(repn)))
            << retold.join(u'\n').toStdString();
        EXPECT_EQ(reportsAfter(c, before), 1);
        EXPECT_EQ(ActsIn(run.reportFolder), acts);

        // Once that report is deleted (with its sanctions, as a deleted report goes) the
        // package goes in again, once.
        tolvek::RemoveIntakeReport(c, &a, tolvek::ReportToRemove(c, repn));
        retold.clear();
        PressIntakeButton(run, InstallQuietOmsIntake, &retold);
        UninstallTolvekServices();
        EXPECT_EQ(reportsAfter(c, before), 1) << retold.join(u'\n').toStdString();
        const int again = LastReport(c);
        EXPECT_GT(again, repn);
        EXPECT_EQ(stays(again), 2);
        ASSERT_TRUE(actFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(actFile.readAll(), actBytes) << "the killed run's act, as the start left it";
        actFile.close();
        TakeOutReportsAfter(c, before);
    }
    // The package's cases carry no sanction; the other owners' rows are untouched.
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from sank")).toInt(), sanctions);
    EXPECT_EQ(foreign.changed(), QStringList());
}

// Regression: a package intake killed while it unpacked its first package left an empty
// "temp/<package>" folder until the next run's detection. The detection notes each folder before
// it makes it; the next start removes those left empty, "temp" with them, and the package is taken
// in afterwards as if nothing had happened. Killed while a file of the package is being written,
// the half-written working file is the run's own and goes too, without a word to the user.
TEST_F(KilledRunActTest, PackageIntakeKilledInItsFirstUnpackLeavesNoEmptyFolder)
{
    for (const char* killAt : {"package.unpack:1", "zip.extract:1"}) {
        SCOPED_TRACE(killAt);
        db::Connection& c = db_->connection();
        const auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
        ButtonRun run = insurerIntake(dir.path(), db_->path(), actsDb->path());
        run.reportFolder = dir.file(QStringLiteral("unpacking-") + QString::fromLatin1(killAt).section(u'.', 0, 0));
        const QString zipName = QStringLiteral("HM340001S34001_18031.ZIP");
        passingPackage(c, run.reportFolder, zipName);
        const int before = lastReport();

        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), killAt);
        ASSERT_TRUE(killed.killed) << killed.output.constData();
        if (QByteArray(killAt).startsWith("zip"))
            ASSERT_FALSE(QDir(QDir(run.reportFolder).filePath(QStringLiteral("temp/") + zipName))
                             .entryList({QStringLiteral("*.part")}, QDir::Files)
                             .isEmpty());
        else
            ASSERT_EQ(EmptyFoldersUnder(run.reportFolder), (QStringList{QStringLiteral("temp/") + zipName}));

        const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

        EXPECT_EQ(EmptyFoldersUnder(run.reportFolder), QStringList());
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(QStringLiteral("temp"))));
        EXPECT_TRUE(QFileInfo::exists(QDir(run.reportFolder).filePath(zipName)));
        EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
        EXPECT_TRUE(QDir(tolvek::ActJournalFolder(run.startFolder)).entryList({QStringLiteral("*.unpack")}, QDir::Files).isEmpty());
        // The detection unpacks in the folder its run holds: the dead run's lock and entry go too.
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(tolvek::IntakeLockFileName)));
        EXPECT_TRUE(QDir(tolvek::ActJournalFolder(run.startFolder)).entryList({QStringLiteral("*.act")}, QDir::Files).isEmpty());

        const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", run.args());
        ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
        EXPECT_EQ(reportsAfter(c, before), 1);
        TakeOutReportsAfter(c, before);
    }
}

// Regression: the start removed a dead detection's empty unpack folders without looking at the
// report folder's lock: where another workstation's run had taken the folder since (the user had
// removed the dead run's lock, as the refusal tells him), the start could remove the empty "temp"
// or package folder that run was unpacking into. While that run holds the folder they stay, and
// the log says they wait; the start after that run has ended removes them.
TEST_F(KilledRunActTest, ADeadUnpackingsEmptyFolderWaitsForTheRunHoldingItsFolder)
{
    db::Connection& c = db_->connection();
    const auto actsDb = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    ButtonRun run = insurerIntake(dir.path(), db_->path(), actsDb->path());
    run.reportFolder = dir.file(QStringLiteral("unpacking-held"));
    const QString zipName = QStringLiteral("HM340001S34001_18031.ZIP");
    passingPackage(c, run.reportFolder, zipName);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), "package.unpack:1");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    const QStringList empty{QStringLiteral("temp/") + zipName};
    ASSERT_EQ(EmptyFoldersUnder(run.reportFolder), empty);
    // Another workstation's run holds the folder now.
    const QString lock = QDir(run.reportFolder).filePath(tolvek::IntakeLockFileName);
    ASSERT_TRUE(QFile::remove(lock));
    QFile other(lock);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("ws-7\n4711\npetrov\n09:00:00 05.04.2018\n");
    other.close();
    const auto logText = [&] {
        QFile log(QDir(run.startFolder).filePath(QStringLiteral("tolvek.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    const auto unpackEntries = [&] {
        return QDir(tolvek::ActJournalFolder(run.startFolder)).entryList({QStringLiteral("*.unpack")}, QDir::Files);
    };

    const QStringList told = StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_EQ(EmptyFoldersUnder(run.reportFolder), empty);
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(unpackEntries().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("будут удалены позже: папку занимает ws-7 (процесс 4711")))
        << logText().toStdString();
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();

    // That run has ended.
    ASSERT_TRUE(QFile::remove(lock));
    StartTolvekAgain(run.startFolder, run.database, run.ini);

    EXPECT_EQ(EmptyFoldersUnder(run.reportFolder), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(QStringLiteral("temp"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(run.reportFolder).filePath(zipName)));
    EXPECT_EQ(unpackEntries(), QStringList());
    EXPECT_TRUE(logText().contains(QStringLiteral("удалена пустая папка прерванной распаковки пакета: ")
                                   + QDir::toNativeSeparators(QDir(run.reportFolder).filePath(QStringLiteral("temp/")
                                                                                                + zipName))))
        << logText().toStdString();
}

// Regression: the fund's forming killed while it built its packages left its act in the
// packages' work folder, and the next run on the folder emptied it: the act was gone. The next
// start puts it into the report folder; the next forming leaves it there and names its packages'
// folder as one whole forming does (no packages' folder of the dead run's name holds the act).
TEST_F(KilledRunActTest, FundFormingKilledKeepsItsActWhenTheNextRunEmptiesTheWorkFolder)
{
    db::Connection& c = db_->connection();
    ButtonRun intake;
    intake.startFolder = dir.path();
    intake.database = db_->path();
    intake.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    intake.reportFolder = dir.file(QStringLiteral("hospital"));
    GenerateSmallReport(intake.reportFolder, 6);
    const int before = lastReport();
    const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
    ASSERT_EQ(c.execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn > :r"), {{"r", before}}), 2);

    ButtonRun fund;
    fund.startFolder = dir.path();
    fund.database = db_->path();
    fund.ini = "Who_Detail=2\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    fund.forming = true;
    fund.answerOk = true;
    fund.reportFolder = dir.file(QStringLiteral("fund"));
    QDir().mkpath(fund.reportFolder);
    const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", fund.args(), "forming.split");
    ASSERT_TRUE(killed.killed) << killed.output.constData();
    ASSERT_EQ(ActsIn(QDir(fund.reportFolder).filePath(QStringLiteral("temp"))).size(), 1) << "the act in the work folder";

    const QStringList told = StartTolvekAgain(fund.startFolder, fund.database, fund.ini);

    const QStringList acts = ActsIn(fund.reportFolder);
    ASSERT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
    const QString act = acts.first();
    EXPECT_EQ(QFileInfo(act).absolutePath(), fund.reportFolder);
    EXPECT_EQ(lastLineOf(act), tolvek::kRunAfterActInterrupted);
    EXPECT_TRUE(told.join(u'\n').contains(act)) << told.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(fund.reportFolder).filePath(QStringLiteral("temp"))));
    QFile first(act);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray actBytes = first.readAll();
    first.close();

    // The next forming forms the packages under the month's own name.
    const zared::testing::ChildEnd again = zared::testing::runChildTask("OmsButtonRun", fund.args());
    ASSERT_EQ(again.exitCode, 0) << again.output.constData();
    EXPECT_TRUE(QFileInfo(QDir(fund.reportFolder).filePath(QStringLiteral("ОМС_март2018"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir(fund.reportFolder).filePath(QStringLiteral("ОМС_март2018_1"))));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), actBytes);
    EXPECT_EQ(reportsAfter(c, before), 2) << "forming takes nothing in";
    TakeOutReportsAfter(c, before);
}

namespace {

// Every file below `folder` with its bytes, the acts left out.
QMap<QString, QByteArray> FilesUnder(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".txt")))
            continue;
        QFile f(path);
        files.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return files;
}

} // namespace

// Regression: the hospital's forming killed after it had archived the report (its workbooks
// and act moved into "ОМС/") and while or after it built its packages: the next start took its
// reports out and said to form the report again, but the workbooks stayed in the archive and the
// half-written packages in "temp/", which the next forming named as its own package folder;
// killed while the archive copied the act, the report stayed with nothing said, the act without
// its last line. The start now takes the whole forming back: the report folder holds what it held
// before, the act in it with its last line, and forming again leaves what one whole forming does.
TEST_F(KilledRunActTest, HospitalFormingKilledInItsArchiveOrPackagesIsTakenBackWhole)
{
    // Slow by need (about a minute): each kill is a forming of its own, a start and a forming again.
    const ButtonRun base = hospitalRun(true);
    db::Connection& c = db_->connection();
    const int before = lastReport();

    // What one whole forming leaves.
    ButtonRun whole = base;
    whole.reportFolder = dir.file(QStringLiteral("whole"));
    GenerateSmallReport(whole.reportFolder, 6);
    const zared::testing::ChildEnd formed = zared::testing::runChildTask("OmsButtonRun", whole.args());
    ASSERT_EQ(formed.exitCode, 0) << formed.output.constData();
    const QStringList wholeTree = TreeUnder(whole.reportFolder, false);
    const QString packages = QStringLiteral("ОМС_март2018");
    ASSERT_FALSE(TreeUnder(QDir(whole.reportFolder).filePath(packages)).filter(QStringLiteral(".zip")).isEmpty())
        << wholeTree.join(u'\n').toStdString();
    const QStringList wholeActs = ActsIn(whole.reportFolder);
    ASSERT_EQ(wholeActs.size(), 1);
    const QStringList wholeAct = readActLines(wholeActs.first());
    const int wholeCases = casesAfter(c, before);
    ASSERT_EQ(reportsAfter(c, before), 2);
    TakeOutReportsAfter(c, before);

    // What the start tells of the forming's folder: what it found the run had done there.
    // Regression: every forming taken back was told as having moved files into the archive, one
    // that had moved none too.
    const char* const returnedAndRemoved =
        ": перенесенные им в архив файлы возвращены в папку отчета, созданные им файлы удалены";
    const char* const removedOnly = ": созданные им файлы удалены, в архив оно ничего не перенесло";
    const struct {
        const char* at;
        const char* when;
        const char* told; // after the folder's name
    } kills[] = {
        {"copy.part:1", "inside the copy of the first table into the archive", removedOnly},
        {"archive.file:1", "a table copied into the archive", removedOnly},
        {"archive.act", "the act copied into the archive, not yet gone from the report folder", returnedAndRemoved},
        {"archive.tree:2", "the payers' copies half moved into the archive", returnedAndRemoved},
        {"forming.payer:3", "the packages half written, after the archive", returnedAndRemoved},
    };
    int n = 0;
    for (const auto& k : kills) {
        SCOPED_TRACE(k.when);
        ButtonRun run = base;
        run.reportFolder = dir.file(QStringLiteral("killed%1").arg(++n));
        GenerateSmallReport(run.reportFolder, 6);
        const QMap<QString, QByteArray> hospitals = FilesUnder(run.reportFolder);
        const zared::testing::ChildEnd killed = zared::testing::runChildTask("OmsButtonRun", run.args(), k.at);
        ASSERT_TRUE(killed.killed) << killed.output.constData();

        const QStringList told = StartTolvekAgain(base.startFolder, base.database, base.ini);

        // Taken back: no report, the hospital's files as they were, the act whole in the report
        // folder with its last line.
        EXPECT_EQ(reportsAfter(c, before), 0);
        KilledAct act;
        ASSERT_TRUE(FinishedActOf(run.reportFolder, wholeAct, act));
        EXPECT_EQ(QFileInfo(act.path).absolutePath(), run.reportFolder);
        EXPECT_EQ(act.written.size(), wholeAct.size());
        EXPECT_EQ(act.mark, tolvek::kRunAfterActInterrupted);
        EXPECT_TRUE(told.join(u'\n').contains(act.path)) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Сформируйте эти отчеты заново"))) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told.join(u'\n').contains(QStringLiteral("Прерванное формирование отчета отменено:\n")
                                               + QDir::toNativeSeparators(run.reportFolder) + QString::fromUtf8(k.told)))
            << told.join(u'\n').toStdString();
        const QMap<QString, QByteArray> left = FilesUnder(run.reportFolder);
        for (auto it = hospitals.cbegin(); it != hospitals.cend(); ++it)
            EXPECT_EQ(left.value(it.key(), "<missing>"), it.value()) << it.key().toStdString();
        // Nothing else: the whole report's documents the run formed went with the rest.
        for (const QString& f : TreeUnder(run.reportFolder, false))
            EXPECT_TRUE(hospitals.contains(f)) << f.toStdString();

        // Formed again: what one whole forming leaves, every package written by this forming.
        const QDateTime again = QDateTime::currentDateTime();
        QThread::msleep(50); // the file system's clock is coarser than this one
        const zared::testing::ChildEnd second = zared::testing::runChildTask("OmsButtonRun", run.args());
        ASSERT_EQ(second.exitCode, 0) << second.output.constData();
        EXPECT_EQ(TreeUnder(run.reportFolder, false), wholeTree);
        for (const QString& f : TreeUnder(QDir(run.reportFolder).filePath(packages)))
            EXPECT_GE(QFileInfo(QDir(QDir(run.reportFolder).filePath(packages)).filePath(f)).lastModified(), again)
                << "a stale file: " << f.toStdString();
        EXPECT_EQ(reportsAfter(c, before), 2);
        EXPECT_EQ(casesAfter(c, before), wholeCases);
        EXPECT_EQ(ActsIn(run.reportFolder).size(), 2);
        QFile kept(act.path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the killed run's act stays where the start left it";
        TakeOutReportsAfter(c, before);
    }
}
