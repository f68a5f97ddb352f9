// A report folder is ground others write, also while a forming goes on: a user with write access
// to it may put a folder of the forming away and a link to another hospital's folder in its place
// the moment it appears, or keep planting a link under a name the forming is about to use. The
// hospital's forming, started in a real Tolvek process as the user starts it, never writes, reads
// or removes anything through such a link: the folder it leads to stays byte for byte as it was.
// The forming either goes on in the folders it made or found (held by their descriptors), or stops
// naming what it met; a report is marked uploaded only by a package that stands under the month's
// name.

#include "KilledRun.h"
#include "LoadFixture.h"
#include "OmsIntakeService.h"

#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TestDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <variant>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;
using zared::testing::LinkSpinner;
using zared::testing::SwapWatcher;

namespace {

// The hospital's forming in Tolvek, its act viewer quiet; what it told the user goes into the file
// the run's arguments name.
ZARED_CHILD_TASK(FormAmidSwaps)
{
    return PressQuietOmsButtonTelling(args);
}

// What differs between two snapshots of a folder: each name added, removed or changed.
QStringList differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList out;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            out << QStringLiteral("added ") + it.key();
        else if (before.value(it.key()) != it.value())
            out << QStringLiteral("changed ") + it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            out << QStringLiteral("removed ") + it.key();
    return out;
}

// The packages (".zip") below `folder`, found without following a link.
QStringList packagesUnder(const QString& folder)
{
    QStringList found;
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".zip")) && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            found << QDir(folder).relativeFilePath(path);
    }
    return found;
}

// What races the forming: a watcher that swaps a folder or a new entry for a link the moment it
// appears, or a loop that keeps planting a link under a name.
using Attacker = std::variant<std::unique_ptr<SwapWatcher>, std::unique_ptr<LinkSpinner>>;

struct Swap {
    const char* what;
    // Starts racing the forming of the report folder `report`, the link leading to `outside`.
    std::function<Attacker(const QString& report, const QString& outside)> start;
    // What the forming names when it stops over what it met.
    const char* named;
};

const QString kPayer = QStringLiteral("/Отчет по стационару/Стационар/2778");

const Swap kSwaps[] = {
    {"the payer's folder swapped for a link at the split's first write of its table",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<SwapWatcher>(report + kPayer, QStringLiteral("mtl.dbf"), outside,
                                              SwapWatcher::Options{SwapWatcher::Swap::Folder, SwapWatcher::Event::WrittenInPlace});
     },
     "/Стационар/2778"},
    {"the payer's register swapped for a link the moment it appears",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<SwapWatcher>(report + kPayer, QStringLiteral("Sreestr1.xlsx"), outside + "/Sreestr1.xlsx",
                                              SwapWatcher::Options{SwapWatcher::Swap::Entry, SwapWatcher::Event::Appears});
     },
     "Sreestr1.xlsx"},
    {"a link planted again and again as the payer's register",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<LinkSpinner>(report + kPayer + "/Sreestr1.xlsx", outside + "/Sreestr1.xlsx");
     },
     "Sreestr1.xlsx"},
    {"a link planted again and again as the report's register",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<LinkSpinner>(report + "/Sreestr1.xlsx", outside + "/Sreestr1.xlsx");
     },
     "Sreestr1.xlsx"},
    {"the work folder swapped for a link the moment a payer's folder appears in it",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<SwapWatcher>(report + "/temp", QStringLiteral("2778"), outside,
                                              SwapWatcher::Options{SwapWatcher::Swap::Folder, SwapWatcher::Event::Appears});
     },
     "/temp"},
    {"a payer's folder of the work folder swapped for a link the moment it appears",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<SwapWatcher>(report + "/temp", QStringLiteral("2778"), outside,
                                              SwapWatcher::Options{SwapWatcher::Swap::Entry, SwapWatcher::Event::Appears});
     },
     "/temp/2778"},
    {"a payer's folder of the work folder swapped for a link the moment its first document appears",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<SwapWatcher>(report + "/temp/2778", QStringLiteral("Sfakt"), outside,
                                              SwapWatcher::Options{SwapWatcher::Swap::Folder, SwapWatcher::Event::Appears});
     },
     "/temp/2778"},
    {"a link planted again and again as the work folder",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<LinkSpinner>(report + "/temp", outside);
     },
     "/temp"},
    {"a link planted again and again as a payer's folder of the work folder",
     [](const QString& report, const QString& outside) -> Attacker {
         return std::make_unique<LinkSpinner>(report + "/temp/2778", outside);
     },
     "/temp/2778"},
};

class FormingSwapsTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
        reportgen::FillSampleReferences(db_->connection(), reportgen::GeneratorOptions{});
    }
    static void TearDownTestSuite() { db_.reset(); }

    ButtonRun hospitalForming(const QString& folder) const
    {
        ButtonRun r;
        r.startFolder = dir.path();
        r.database = db_->path();
        r.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        r.forming = true;
        r.reportFolder = dir.file(folder);
        return r;
    }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
};

} // namespace

TEST_P(FormingSwapsTest, NothingGoesThroughALinkSwappedInWhileTheFormingGoesOn)
{
    const Swap& swap = kSwaps[GetParam()];
    SCOPED_TRACE(swap.what);
    db::Connection& c = db_->connection();
    // Another hospital's folder the link leads to: its report and workbooks under the names the
    // forming writes.
    const QString outside = dir.file(QStringLiteral("outside"));
    GenerateSmallReport(outside, 3);
    for (const char* name : {"Sreestr1.xlsx", "Sfakt1.xlsx", "Profils1.xlsx"})
        put(QDir(outside).filePath(QString::fromLatin1(name)), "another hospital's workbook");
    put(outside + "/2778/HS34001M340001_18031.zip", "another hospital's package");
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);

    const ButtonRun run = hospitalForming(QStringLiteral("report"));
    GenerateSmallReport(run.reportFolder, 6);
    const int reportsBefore = LastReport(c);
    const QString toldFile = dir.file(QStringLiteral("told"));
    zared::testing::ChildEnd end;
    std::string attack;
    bool attacked = false;
    {
        Attacker attacker = swap.start(run.reportFolder, outside);
        // Bounded: a forming that waits without end is killed and fails here.
        end = zared::testing::runChildTask(QStringLiteral("FormAmidSwaps"), run.args() << toldFile, {}, {}, 240000);
        if (auto* w = std::get_if<std::unique_ptr<SwapWatcher>>(&attacker)) {
            (*w)->stop();
            attacked = (*w)->swapped();
            attack = (*w)->report();
        } else {
            auto& s = std::get<std::unique_ptr<LinkSpinner>>(attacker);
            s->stop();
            attacked = s->planted() > 0;
            attack = "planted " + std::to_string(s->planted()) + " times";
        }
    }

    ASSERT_EQ(end.exitCode, 0) << end.output.constData();
    EXPECT_TRUE(attacked) << "the race never came: " << attack;
    EXPECT_EQ(differences(before, zared::testing::treeSnapshot(outside)), QStringList()) << attack;
    // A report is marked uploaded only by a package that stands under the month's name, in a
    // folder of the report folder's own.
    const QStringList formed = packagesUnder(QDir(run.reportFolder).filePath(QStringLiteral("ОМС_март2018")));
    const int uploaded = c.scalar(QStringLiteral("select count(*) from reports where repn > :r and uploaded = 1"),
                                  {{"r", reportsBefore}})
                             .toInt();
    if (uploaded > 0)
        EXPECT_FALSE(formed.isEmpty()) << "reports marked uploaded by no package that went out; " << attack;
    // A forming that did not go on to its packages says why, naming what it met.
    QString told = QString::fromUtf8(bytesOf(toldFile));
    for (const QString& act : ActsIn(run.reportFolder))
        told += u'\n' + readActLines(act).join(u'\n');
    if (uploaded == 0 || formed.isEmpty())
        EXPECT_TRUE(told.contains(QString::fromUtf8(swap.named))) << "not named: " << swap.named << "\ntold:\n"
                                                                   << told.toStdString() << "\n" << attack;
    TakeOutReportsAfter(c, reportsBefore);
}

INSTANTIATE_TEST_SUITE_P(Swaps, FormingSwapsTest, ::testing::Range(0, int(std::size(kSwaps))));

namespace {

class FormingWorkFolderTest : public FormingSwapsTest {};

} // namespace

// A named pipe where the work folder of the packages goes is never opened or waited on: the
// forming stops, naming it as the named pipe it is, and marks no report uploaded.
TEST_F(FormingWorkFolderTest, ANamedPipeAsTheWorkFolderIsNamedAsOne)
{
    db::Connection& c = db_->connection();
    const ButtonRun run = hospitalForming(QStringLiteral("report"));
    GenerateSmallReport(run.reportFolder, 6);
    ASSERT_EQ(::mkfifo(QFile::encodeName(run.reportFolder + "/temp").constData(), 0644), 0);
    const int reportsBefore = LastReport(c);
    const QString toldFile = dir.file(QStringLiteral("told"));

    const zared::testing::ChildEnd end =
        zared::testing::runChildTask(QStringLiteral("FormAmidSwaps"), run.args() << toldFile, {}, {}, 240000);

    ASSERT_EQ(end.exitCode, 0) << end.output.constData();
    const QString told = QString::fromUtf8(bytesOf(toldFile));
    EXPECT_TRUE(told.contains(run.reportFolder + "/temp не является папкой: это именованный канал")) << told.toStdString();
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from reports where repn > :r and uploaded = 1"), {{"r", reportsBefore}})
                  .toInt(),
              0);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(run.reportFolder + "/temp").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    TakeOutReportsAfter(c, reportsBefore);
}
