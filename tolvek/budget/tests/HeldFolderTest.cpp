// A report folder another workstation's live run holds, with that run's working files in it:
// every button that starts a run there ("Принять", "Сформировать", "Объединённый отчёт"), at the
// hospital, the fund and the insurers, pressed in a real Tolvek process as the user presses it,
// is refused naming that run, and leaves every file of the folder as it was.

#include "BudgetIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/FolderLock.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/FolderTree.h"
#include "tolvek/intake/tests/KilledRun.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/RecordingProgress.h"
#include "tolvek/intake/tests/XmlPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::budget;
using intake::testing::ButtonRun;

namespace {

// Tolvek with both intakes installed, their act viewers quiet; what it told the user goes into
// the file named after the run's arguments.
ZARED_CHILD_TASK(PressOnFolder)
{
    QStringList told;
    intake::testing::PressIntakeButton(
        ButtonRun::fromArgs(args),
        [] {
            intake::InstallOmsIntake();
            InstallBudgetIntake();
            static intake::testing::RecordingProgress progress;
            auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake());
            oms->ShowAct = [](const QString&, bool) {};
            oms->Progress = &progress;
            oms->Beep = [] {};
            auto* budget = dynamic_cast<BudgetIntakeService*>(&tolvek::budgetIntake());
            budget->ShowAct = [](const QString&, bool) {};
            budget->Progress = &progress;
            budget->Beep = [] {};
        },
        &told);
    QFile out(args.value(10));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(told.join(QStringLiteral("\n\n")).toUtf8());
    return 0;
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class HeldFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    static int reports() { return db_->connection().scalar(QStringLiteral("select count(*) from reports")).toInt(); }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

} // namespace

// Regression: the intake button emptied the packages' "temp" and prepared "Отчет по стационару"
// before the engine took the folder's lock, and the combined report merged its parts into the
// folder before the intake took it: a run then refused, on a folder another workstation's live
// run held, deleted or rewrote that run's working files. Now the folder is taken before anything
// in it is touched: the refusal names the run that holds it, and the folder stays byte for byte.
TEST_F(HeldFolderTest, EveryButtonIsRefusedAFolderAnotherWorkstationsRunHoldsAndTouchesNothing)
{
    // Slow by need (about 20 s): a Tolvek process per button and role.
    const QByteArray region = "[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8() + "\r\nRegionCode=34\r\n";
    const struct {
        const char* what;
        const char* who; // Who_Detail
        int vidOp;       // 0 ОМС, 1 бюджет, 5 ВМП
        bool forming;
        bool packages; // the hospital's packages lie in the folder, else its dBase report
        bool combined; // the fund's "Объединённый отчёт", the report's parts in subfolders
    } cases[] = {
        {"the hospital takes its report in", "1", 0, false, false, false},
        {"the hospital forms its report", "1", 0, true, false, false},
        {"the hospital forms its high-tech report", "1", 5, true, false, false},
        {"the hospital takes its budget report in", "1", 1, false, false, false},
        {"the hospital forms its budget report", "1", 1, true, false, false},
        {"the fund takes packages in", "2", 0, false, true, false},
        {"the fund forms its packages", "2", 0, true, false, false},
        {"an insurer takes packages in", "2778", 0, false, true, false},
        {"an insurer forms its packages", "2778", 0, true, false, false},
        {"the fund combines the insurers' parts", "1", 0, false, false, true},
    };
    const QByteArray othersLock =
        "ws-7\n4711\npetrov\n09:00:00 05.04.2018\n" + tolvek::ReportFolderLock::NewToken().toUtf8() + "\n";
    const QString holder = QStringLiteral("ws-7 (процесс 4711, petrov, с 09:00:00 05.04.2018)");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonRun run;
        run.startFolder = dir.path();
        run.database = db_->path();
        run.ini = "Who_Detail=" + QByteArray(c.who) + "\r\n" + (c.combined ? "WHO=fund\r\n" : "") + region;
        run.vidOp = c.vidOp;
        run.forming = c.forming;
        run.answerOk = c.packages;
        run.combined = c.combined;
        run.reportFolder = dir.file(QStringLiteral("held%1").arg(++n));
        const QDir folder(run.reportFolder);
        // What the hospital sent.
        if (c.packages) {
            QDir().mkpath(run.reportFolder);
            const QList<intake::testing::Patient> patients = {{QStringLiteral("1"), QStringLiteral("Иванов"), QStringLiteral("101")}};
            intake::testing::writePackage(run.reportFolder, QStringLiteral("HM340001S34001_18031.zip"), patients);
            intake::testing::writePackage(run.reportFolder, QStringLiteral("HM340001T34_18031.zip"), patients);
        } else {
            const QString report = c.combined ? folder.filePath(QStringLiteral("2778")) : run.reportFolder;
            reportgen::GeneratorOptions o;
            o.cases = 4;
            o.inogEvery = 3;
            if (c.vidOp == 1)
                o.oplat = 2;
            reportgen::GenerateReport(report, o);
        }
        // The live run of the other workstation: its lock, its files in the packages' work folder,
        // the forming folders and the archive.
        put(folder.filePath(tolvek::IntakeLockFileName), othersLock);
        put(folder.filePath(QStringLiteral("temp/2778/HM340001S34001_18031.xml")), "<ZL_LIST/>");
        put(folder.filePath(QStringLiteral("temp/HM340001S34001_18031.ZIP/LM340001S34001_18031.XML")), "<PERS_LIST/>");
        put(folder.filePath(QStringLiteral("Отчет по стационару/Стационар/2778/stacion.dbf")), "its copy");
        put(folder.filePath(QStringLiteral("ОМС/onechcost.dat")), "its cost file");
        const QStringList before = intake::testing::ContentsUnder(run.reportFolder);
        const int reportsBefore = reports();
        const QString toldFile = dir.file(QStringLiteral("told%1").arg(n));

        const zared::testing::ChildEnd end =
            zared::testing::runChildTask(QStringLiteral("PressOnFolder"), run.args() << toldFile);

        ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        const QString told = QString::fromUtf8(bytesOf(toldFile));
        EXPECT_EQ(told.toStdString(), tolvek::ReportFolderLock::BusyMessage(run.reportFolder, holder).toStdString());
        EXPECT_EQ(intake::testing::ContentsUnder(run.reportFolder), before);
        EXPECT_EQ(reports(), reportsBefore);
        EXPECT_EQ(QDir(tolvek::ActJournalFolder(dir.path())).entryList({QStringLiteral("*.act")}, QDir::Files),
                  QStringList())
            << "no entry of the refused run";
    }
}
