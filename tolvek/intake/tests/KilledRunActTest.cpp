// A run of Tolvek killed for real (SIGKILL of the process) at each of its phases and in the
// middle of its act: at the next start of the program the act holds every line the run wrote
// before the kill, in its place, then a line that says what became of the run. The act of a
// report taken in keeps its header, findings and sums; a forming run is never said to have
// lost a report it does not take in.

#include "KilledRun.h"
#include "LoadFixture.h"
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

    static int lastReport() { return LastReport(db_->connection()); }

    QList<Kill> killEverywhere(const ButtonRun& base, const std::function<void(const QString&)>& makeReport,
                               const QList<int>& lineKills, QStringList* wholeAct = nullptr)
    {
        return KillAtEveryPhase("OmsButtonRun", base, dir.path(), makeReport, db_->connection(), lineKills, wholeAct);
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
            EXPECT_TRUE(k.act.path.contains(QStringLiteral("/temp/"))) << k.act.path.toStdString();
        } else {
            EXPECT_EQ(k.act.mark, tolvek::kActOfFormingInterrupted);
        }
    }
    EXPECT_TRUE(whileThePackagesWereBuilt);
}
