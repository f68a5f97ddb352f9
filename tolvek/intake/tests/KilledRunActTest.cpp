// A run of Tolvek killed for real (SIGKILL of the process) at each of its phases and in the
// middle of its act: at the next start of the program the act holds every line the run wrote
// before the kill, in its place, then a line that says what became of the run. The act of a
// report taken in keeps its header, findings and sums; a forming run is never said to have
// lost a report it does not take in.

#include "KilledRun.h"
#include "LoadFixture.h"
#include "IntakeAdapters.h"
#include "OmsIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/os/KillPoint.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/core/ActJournal.h"
#include "tolvek/core/IntakeRunMark.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

ZARED_CHILD_TASK(OmsButtonRun)
{
    return PressIntakeButton(ButtonRun::fromArgs(args), [] {
        InstallOmsIntake();
        auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
        static RecordingProgress progress;
        service->ShowAct = [](const QString&, bool) {};
        service->Progress = &progress;
        service->Beep = [] {};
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

    static int lastReport()
    {
        return db_->connection().scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt();
    }

    // The reports a run committed, taken out again so that the next run meets the database as
    // the first did (a stored report changes the cross-checks of the next).
    static QList<int> takeOutReportsAfter(int repn)
    {
        QList<int> taken;
        db::Connection& c = db_->connection();
        for (const SqlRow& r : DatabaseSource(c).select(QStringLiteral("select repn from reports where repn > :r"),
                                                        {{"r", repn}}))
            taken << r.value(QStringLiteral("REPN")).toInt();
        for (int r : taken)
            tolvek::RemoveReportRows(c, r);
        return taken;
    }

    struct Kill {
        QString at;
        KilledAct act;
        int reportsKept = 0; // report rows the killed run left, as the next start found them
    };

    // The run of `base` made once whole, then again in a fresh copy of the report (made by
    // `makeReport` into the folder it is given) killed at each act phase in turn, until a run
    // passes no further phase, and after each act line of `lineKills` (0 and below count back
    // from the whole act's last line). After each kill the
    // program starts again; every act it finished is checked against the whole one.
    QList<Kill> killEverywhere(ButtonRun base, const std::function<void(const QString&)>& makeReport,
                               const QList<int>& lineKills, QStringList* wholeAct = nullptr)
    {
        QList<Kill> kills;
        int n = 0;
        const auto freshRun = [&] {
            ButtonRun r = base;
            r.reportFolder = dir.file(QStringLiteral("run%1").arg(n++));
            makeReport(r.reportFolder);
            return r;
        };
        const int before = lastReport();
        const ButtonRun first = freshRun();
        const zared::testing::ChildEnd clean = zared::testing::runChildTask("OmsButtonRun", first.args());
        EXPECT_EQ(clean.exitCode, 0) << clean.output.constData();
        const QStringList acts = ActsIn(first.reportFolder);
        EXPECT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
        const QStringList whole = readActLines(acts.value(0));
        if (wholeAct)
            *wholeAct = whole;
        EXPECT_GT(whole.size(), 20);
        takeOutReportsAfter(before);
        if (::testing::Test::HasFailure())
            return kills;

        QStringList killAts;
        for (int line : lineKills)
            killAts << QStringLiteral("act.line:%1").arg(line > 0 ? line : int(whole.size()) + line);
        for (int phase = 1;; ++phase) {
            const QString at = phase <= killAts.size() ? killAts.at(phase - 1)
                                                       : QStringLiteral("act.phase:%1").arg(phase - killAts.size());
            SCOPED_TRACE(at.toStdString());
            const ButtonRun run = freshRun();
            const zared::testing::ChildEnd end = zared::testing::runChildTask("OmsButtonRun", run.args(), at);
            if (!end.killed) {
                // A phase the run no longer reaches: it ended whole.
                EXPECT_TRUE(at.startsWith(QStringLiteral("act.phase"))) << end.output.constData();
                EXPECT_EQ(end.exitCode, 0) << end.output.constData();
                takeOutReportsAfter(before);
                break;
            }
            Kill k;
            k.at = at;
            k.act.told = StartTolvekAgain(base.startFolder, base.database, base.ini);
            EXPECT_TRUE(FinishedActOf(run.reportFolder, whole, k.act));
            EXPECT_TRUE(k.act.told.join(u'\n').contains(k.act.path)) << k.act.told.join(u'\n').toStdString();
            k.reportsKept = takeOutReportsAfter(before).size();
            kills << k;
            if (phase > 60) {
                ADD_FAILURE() << "the run never ends";
                break;
            }
        }
        return kills;
    }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

std::unique_ptr<zared::testing::TestDatabase> KilledRunActTest::db_;

void generate(const QString& folder, int cases)
{
    reportgen::GeneratorOptions o;
    o.cases = cases;
    o.inogEvery = 3;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 3};
    reportgen::GenerateReport(folder, o);
}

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
    ButtonRun base;
    base.startFolder = dir.path();
    base.database = db_->path();
    base.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    QStringList whole;
    // Killed after the act's first line, and after its last line but one (in the summary).
    const QList<Kill> kills = killEverywhere(base, [](const QString& f) { generate(f, 6); }, {1, -1}, &whole);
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
    ButtonRun base;
    base.startFolder = dir.path();
    base.database = db_->path();
    base.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    base.forming = true;
    QStringList whole;
    const QList<Kill> kills = killEverywhere(base, [](const QString& f) { generate(f, 6); }, {}, &whole);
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

// An insurer forms the packages of an accepted report: killed while its act is written the act
// says the report was not formed; killed while the packages are built (the act already whole,
// in the packages' work folder) the act says the forming did not end, and the next start says
// where the act lies.
TEST_F(KilledRunActTest, PayerFormingKilledWhileItsPackagesAreBuiltSaysSo)
{
    ButtonRun intake;
    intake.startFolder = dir.path();
    intake.database = db_->path();
    intake.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
    intake.reportFolder = dir.file(QStringLiteral("hospital"));
    generate(intake.reportFolder, 6);
    const int before = lastReport();
    const zared::testing::ChildEnd taken = zared::testing::runChildTask("OmsButtonRun", intake.args());
    ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
    ASSERT_EQ(db_->connection().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn > :r"),
                                        {{"r", before}}),
              2);

    ButtonRun base;
    base.startFolder = dir.path();
    base.database = db_->path();
    base.ini = "Who_Detail=2778\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\nSenderCode2778=34001\r\n";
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
            EXPECT_TRUE(k.act.path.contains(QStringLiteral("/temp/"))) << k.act.path.toStdString();
        } else {
            EXPECT_EQ(k.act.mark, tolvek::kActOfFormingInterrupted);
        }
    }
    EXPECT_TRUE(whileThePackagesWereBuilt);
}
