// A report folder is ground others write: links, named pipes and devices planted there by
// whoever has the folder's rights (a folder of another hospital, a file the fund's account may
// read) are never followed, never waited on and never read without bound. Every button that starts
// a run in the folder, at the hospital, the fund and the insurers, pressed in a real Tolvek process
// as the user presses it, leaves the folder the links lead to byte for byte as it was, copies
// nothing of it in, and ends or refuses, naming what it refused (in a message or in its act).

#include "BudgetIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/FolderTree.h"
#include "tolvek/intake/tests/KilledRun.h"
#include "tolvek/intake/tests/LoadFixture.h"
#include "tolvek/intake/tests/RecordingProgress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using namespace zared::budget;
using intake::testing::ButtonRun;

namespace {

// Tolvek with both intakes installed, their act viewers quiet; what it told the user goes into
// the file named after the run's arguments.
ZARED_CHILD_TASK(PressAmidPlants)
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
    return intake::testing::WriteTold(args.value(10), told);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void link(const QString& target, const QString& at)
{
    QDir().mkpath(QFileInfo(at).path());
    QFile::remove(at);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

// The digests of the regular files below `folder`, nothing followed and nothing but a regular
// file opened.
QSet<QByteArray> fileDigestsUnder(const QString& folder)
{
    QSet<QByteArray> digests;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            digests << QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Md5);
    }
    return digests;
}

// A button of a role: who presses it (Who_Detail), what report kind, forming or intake, or the
// fund's combined report over the insurers' parts.
struct Button {
    const char* what;
    const char* who;
    int vidOp; // 0 ОМС, 1 бюджет
    bool forming;
    bool combined;
    bool budget() const { return vidOp == 1; }
    // The fund and the insurers form the packages of the reports taken in (those of February).
    bool payers() const { return forming && QByteArray(who) != "1"; }
};

const Button kRuns[] = {
    {"the hospital forms its report", "1", 0, true, false},
    {"the hospital forms its budget report", "1", 1, true, false},
    {"the fund forms its packages", "2", 0, true, false},
    {"an insurer forms its packages", "2778", 0, true, false},
    {"the hospital takes its report in", "1", 0, false, false},
    {"the hospital takes its budget report in", "1", 1, false, false},
    {"the fund combines the insurers' parts", "1", 0, false, true},
};

// What is planted in the report folder `report` (for the combined report, `hospital` is the part
// the hospital's files lie in), leading to `outside`. Returns the name the run must name when it
// meets the plant (empty: the run may go on without it and say nothing of it).
struct Plant {
    const char* what;
    std::function<void(const QString& report, const QString& hospital, const QString& outside, const Button& run)> plant;
    // The text the run's messages hold when it meets the plant; empty where it may pass it by.
    std::function<QString(const Button& run)> named;
};

// The hospital's OMS forming, which archives into "ОМС" and works in "Отчет по стационару".
bool omsForming(const Button& r) { return r.forming && !r.budget() && !r.combined && !r.payers(); }

const Plant kPlants[] = {
    {"a link as the archive folder ОМС",
     [](const QString& report, const QString&, const QString& outside, const Button&) { link(outside, report + "/ОМС"); },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("/ОМС является ссылкой") : QString(); }},
    {"a link as the budget archive folder",
     [](const QString& report, const QString&, const QString& outside, const Button&) { link(outside, report + "/Бюджет"); },
     [](const Button& r) {
         return r.forming && r.budget() ? QStringLiteral("/Бюджет является ссылкой") : QString();
     }},
    {"a link as the forming folder",
     [](const QString& report, const QString&, const QString& outside, const Button&) {
         link(outside, report + "/Отчет по стационару");
     },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("/Отчет по стационару является ссылкой") : QString(); }},
    {"a link as an insurer's forming folder",
     [](const QString& report, const QString&, const QString& outside, const Button&) {
         link(outside, report + "/Отчет по стационару/Стационар/2778");
     },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("/Стационар/2778 является ссылкой") : QString(); }},
    {"a link as the archive's insurer folder",
     [](const QString& report, const QString&, const QString& outside, const Button&) {
         link(outside, report + "/ОМС/Стационар/2778");
     },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("/ОМС/Стационар/2778 является ссылкой") : QString(); }},
    {"an optional table the report lacks, linked in the insurer's folder to another hospital's",
     [](const QString& report, const QString& hospital, const QString& outside, const Button&) {
         QFile::remove(hospital + "/mtlusl.dbf");
         link(outside + "/mtlusl.dbf", report + "/Отчет по стационару/Стационар/2778/mtlusl.dbf");
     },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("2778/mtlusl.dbf является ссылкой") : QString(); }},
    {"an archived workbook's name linked to another file",
     [](const QString& report, const QString&, const QString& outside, const Button&) {
         link(outside + "/secret.xls", report + "/sfakt1_TR.xls");
     },
     [](const Button& r) { return omsForming(r) ? QStringLiteral("sfakt1_TR.xls является ссылкой") : QString(); }},
    {"a named pipe under a table's name in upper case",
     [](const QString&, const QString& hospital, const QString&, const Button&) {
         QFile::remove(hospital + "/parents.dbf");
         ASSERT_EQ(::mkfifo(QFile::encodeName(hospital + "/PARENTS.DBF").constData(), 0644), 0);
     },
     [](const Button& r) { return r.combined ? QStringLiteral("PARENTS.DBF не является обычным файлом") : QString(); }},
    {"the register a link to /dev/zero",
     [](const QString&, const QString& hospital, const QString&, const Button& run) {
         const QString name = run.budget() ? QStringLiteral("sfakt1.xls") : QStringLiteral("sreestr1.xls");
         QFile::remove(hospital + u'/' + name);
         link(QStringLiteral("/dev/zero"), hospital + u'/' + name);
     },
     [](const Button& r) {
         // Told as the link it is, not as a workbook missing. Regression: the intake said
         // "Отсутствует файл sreestr1.xls или sreestr1.xlsx".
         return r.combined || !r.forming
             ? (r.budget() && !r.combined ? QStringLiteral("sfakt1.xls") : QStringLiteral("sreestr1.xls"))
                 + QStringLiteral(" является ссылкой на другой файл или папку")
             : QString();
     }},
    {"a folder under the register's name",
     [](const QString&, const QString& hospital, const QString&, const Button& run) {
         const QString name = run.budget() ? QStringLiteral("sfakt1.xls") : QStringLiteral("sreestr1.xls");
         QFile::remove(hospital + u'/' + name);
         ASSERT_TRUE(QDir().mkpath(hospital + u'/' + name.toUpper() + QStringLiteral("/inside")));
     },
     [](const Button& r) {
         return r.combined || !r.forming
             ? (r.budget() && !r.combined ? QStringLiteral("SFAKT1.XLS") : QStringLiteral("SREESTR1.XLS"))
                 + QStringLiteral(" является папкой, а не файлом")
             : QString();
     }},
    {"another hospital's tables under the report's names",
     [](const QString&, const QString& hospital, const QString& outside, const Button&) {
         for (const char* t : {"stacion.dbf", "mtl.dbf", "operat.dbf"})
             link(outside + u'/' + QString::fromLatin1(t), hospital + u'/' + QString::fromLatin1(t));
     },
     [](const Button& r) {
         return r.combined ? QStringLiteral("stacion.dbf является ссылкой") : r.payers() ? QString() : QStringLiteral("stacion.dbf");
     }},
    {"a link as an insurer's part of the combined report",
     [](const QString& report, const QString&, const QString& outside, const Button&) { link(outside, report + "/2779"); },
     [](const Button& r) { return r.combined ? QStringLiteral("/2779 является ссылкой") : QString(); }},
};

class PlantedLinksTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        intake::testing::skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
        // The hospital's February report taken in and seen, for the fund and the insurers to form.
        seed_ = std::make_unique<zared::testing::TempDir>();
        ButtonRun february;
        february.startFolder = seed_->path();
        february.database = db_->path();
        february.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8() + "\r\n";
        february.monthIndex = 1;
        february.reportFolder = seed_->file(QStringLiteral("february"));
        reportgen::GeneratorOptions o;
        o.cases = 4;
        o.inogEvery = 3;
        o.month = QDate(2018, 2, 1);
        reportgen::GenerateReport(february.reportFolder, o);
        const int before = intake::testing::LastReport(db_->connection());
        const zared::testing::ChildEnd taken = zared::testing::runChildTask(
            QStringLiteral("PressAmidPlants"), february.args() << seed_->file(QStringLiteral("told")), {}, {}, 180000);
        ASSERT_EQ(taken.exitCode, 0) << taken.output.constData();
        ASSERT_EQ(db_->connection().execute(QStringLiteral("update reports set see1 = 1, see2 = 1 where repn > :r"),
                                            {{"r", before}}),
                  2);
    }
    static void TearDownTestSuite()
    {
        db_.reset();
        seed_.reset();
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    inline static std::unique_ptr<zared::testing::TempDir> seed_;
    zared::testing::TempDir dir;
};

} // namespace

TEST_P(PlantedLinksTest, EveryRunLeavesTheFolderALinkLeadsToAsItWasAndNamesWhatItRefused)
{
    const Plant& plant = kPlants[GetParam()];
    SCOPED_TRACE(plant.what);
    const QByteArray region = "[Region]\r\nHomeRegionCode=" + intake::testing::kHome.toUtf8() + "\r\nRegionCode=34\r\n";
    int n = 0;
    for (const Button& r : kRuns) {
        SCOPED_TRACE(r.what);
        ++n;
        // Another hospital's folder, readable by the account the program runs under: its report
        // (another seed, so that no file of it is one of this report's) and a file of its own.
        const QString outside = dir.file(QStringLiteral("outside%1").arg(n));
        reportgen::GeneratorOptions other;
        other.cases = 3;
        other.seed = 77;
        if (r.budget())
            other.oplat = 2;
        reportgen::GenerateReport(outside, other);
        put(outside + "/secret.xls", "another hospital's workbook");
        put(outside + "/onechcost.dat", "another hospital's cost file");

        ButtonRun run;
        run.startFolder = dir.path();
        run.database = db_->path();
        run.ini = "Who_Detail=" + QByteArray(r.who) + "\r\n" + (r.combined ? "WHO=fund\r\n" : "") + region;
        run.vidOp = r.vidOp;
        run.forming = r.forming;
        run.combined = r.combined;
        run.answerOk = r.payers();
        if (r.payers())
            run.monthIndex = 1;
        run.reportFolder = dir.file(QStringLiteral("report%1").arg(n));
        const QString hospital = r.combined ? run.reportFolder + "/2778" : run.reportFolder;
        reportgen::GeneratorOptions o;
        o.cases = 4;
        o.inogEvery = 3;
        if (r.budget())
            o.oplat = 2;
        reportgen::GenerateReport(hospital, o);
        plant.plant(run.reportFolder, hospital, outside, r);
        if (::testing::Test::HasFatalFailure())
            return;
        const QStringList before = intake::testing::ContentsUnder(outside);
        // What only the outside folder holds (an empty table may be byte for byte the report's own).
        const QSet<QByteArray> theirs = fileDigestsUnder(outside) - fileDigestsUnder(run.reportFolder);
        const QString toldFile = dir.file(QStringLiteral("told%1").arg(n));

        const int reportsBefore = intake::testing::LastReport(db_->connection());
        // Bounded: a run that waits on a pipe or reads a device without end is killed after three
        // minutes and fails here.
        const zared::testing::ChildEnd end =
            zared::testing::runChildTask(QStringLiteral("PressAmidPlants"), run.args() << toldFile, {}, {}, 180000);

        ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        // What the run stored goes again: each run meets the database as the first did.
        intake::testing::TakeOutReportsAfter(db_->connection(), reportsBefore);
        EXPECT_EQ(intake::testing::ContentsUnder(outside), before);
        const QSet<QByteArray> copiedIn = fileDigestsUnder(run.reportFolder) & theirs;
        EXPECT_TRUE(copiedIn.isEmpty()) << "a file of the outside folder was copied into the report folder";
        // What the run told: its messages, and its act.
        QString told = QString::fromUtf8(bytesOf(toldFile));
        for (const QString& act : intake::testing::ActsIn(run.reportFolder))
            told += u'\n' + intake::testing::readActLines(act).join(u'\n');
        if (const QString name = plant.named(r); !name.isEmpty())
            EXPECT_TRUE(told.contains(name)) << "not named: " << name.toStdString() << "\ntold:\n"
                                             << told.toStdString() << "\n" << end.output.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedLinksTest, ::testing::Range(0, int(std::size(kPlants))));
