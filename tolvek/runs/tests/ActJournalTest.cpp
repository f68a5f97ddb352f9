// The journal of the acts being written: at the start only this workstation's acts of runs
// that are gone are ended and take their names; the others are left as they are.

#include "tolvek/runs/ActJournal.h"
#include "tolvek/runs/FolderLock.h"

#include "platform/log/Log.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zared;

namespace {

// The dead run's process whole, as its writer notes it in the entry ("<boot>.<start>").
const QString kRunProcess = QStringLiteral("0123456789abcdef0123456789abcdef.4242");

QByteArray cp1251(const QString& text)
{
    return QStringEncoder("windows-1251").encode(text);
}

QString read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<none>");
    return QStringDecoder("windows-1251").decode(f.readAll());
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The start's finisher over the journal of args[0], every run of WS-12 dead; what it set aside
// goes into the file args[1].
ZARED_CHILD_TASK(FinishTheJournal)
{
    QStringList aside;
    for (const tolvek::InterruptedAct& a : tolvek::FinishInterruptedActs(
             args.value(0), QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("!"); },
             [](const os::ProcessIdentity&, const QDateTime&) { return false; }))
        aside << a.outside;
    QFile out(args.value(1));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(aside.join(u'\n').toUtf8());
    return 0;
}

} // namespace

TEST(ActJournal, OnlyActsOfThisWorkstationsDeadRunsAreFinished)
{
    const QString placeholder = tolvek::kActNotFinishedLine + QStringLiteral("\r\n");
    const QString written = QStringLiteral("Акт первичного технологического контроля\r\nЛПУ: Больница.\r\n");
    const struct {
        const char* what;
        const char* host;
        qint64 pid;
        bool workingThere;
        bool actClosed; // the entry says the run went on after its act
        bool finished;
    } cases[] = {
        {"a dead run of this workstation", "WS-12", 101, true, false, true},
        {"host names compare without case", "ws-12", 101, true, false, true},
        {"a run still alive", "WS-12", 202, true, false, false},
        {"another workstation's run", "WS-77", 101, true, false, false},
        {"an act closed before the entry went", "WS-12", 101, false, false, false},
        {"a run killed after its act was whole", "WS-12", 101, false, true, true},
        {"killed as its act took its name, the run going on", "WS-12", 101, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, reports;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString act = reports.file(QStringLiteral("Кр0503_0907.txt"));
        write(act, cp1251(c.workingThere ? placeholder : written));
        if (c.workingThere)
            write(act + QStringLiteral(".part"), cp1251(written));
        tolvek::ActEntry e{QString::fromLatin1(c.host), c.pid, act + QStringLiteral(".part"), act,
                           tolvek::ActRun::Forming, false};
        e.reportFolder = reports.path();
        const QString entry = tolvek::OpenActEntry(journal, e);
        ASSERT_TRUE(QFile::exists(entry));
        if (c.actClosed) {
            e.actClosed = true;
            tolvek::RewriteActEntry(entry, e);
            EXPECT_EQ(QDir(journal).entryList(QDir::Files | QDir::Hidden).size(), 1) << "replaced, not added";
        }

        // The line tells the act as it was found.
        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [](const tolvek::InterruptedAct& a) {
                return a.actClosed ? QStringLiteral("Работа прервана после акта.") : QStringLiteral("Акт не завершен.");
            },
            [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; });

        EXPECT_EQ(done.size(), c.finished ? 1 : 0);
        if (c.finished) {
            const bool afterTheAct = !c.workingThere;
            EXPECT_EQ(read(act), written
                          + (afterTheAct ? QStringLiteral("\r\nРабота прервана после акта.\r\n")
                                         : QStringLiteral("\r\nАкт не завершен.\r\n")));
            EXPECT_FALSE(QFile::exists(act + QStringLiteral(".part")));
            EXPECT_EQ(done.first().finalPath, act);
            EXPECT_EQ(done.first().run, tolvek::ActRun::Forming);
            EXPECT_EQ(done.first().actClosed, afterTheAct);
        } else {
            EXPECT_EQ(read(act), c.workingThere ? placeholder : written);
        }
        // The entry stays only for a run that may still end its act itself.
        EXPECT_EQ(QFile::exists(entry), c.workingThere && !c.finished);
    }
}

// An entry naming anything but an act beside its working file is not one a run writes, and
// nothing is appended to or renamed over what it names. Regression: it was deleted untold, and so
// was an entry of junk bytes; each is set aside (no longer read as an entry) and returned for the
// start to tell.
TEST(ActJournal, AnEntryThatIsNoRunsIsSetAsideUntouched)
{
    zared::testing::TempDir start, other;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString victim = other.file(QStringLiteral("tolvek.ini"));
    write(victim, "[Main]\r\n");
    write(other.file(QStringLiteral("x.part")), "x");
    const QString naming = tolvek::OpenActEntry(
        journal, {QStringLiteral("WS-12"), 101, other.file(QStringLiteral("x.part")), victim, tolvek::ActRun::Intake, true});
    const QString junk = QDir(journal).filePath(QStringLiteral("WS-12-102-1700000000000-0.act"));
    static constexpr char junkBytes[] = "\x00\xff\xfe junk\n\x01";
    write(junk, QByteArray(junkBytes, sizeof junkBytes - 1));
    const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
        journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("!"); },
        [](const os::ProcessIdentity&, const QDateTime&) { return false; });
    QStringList setAside;
    for (const tolvek::InterruptedAct& a : done) {
        EXPECT_TRUE(a.unreadable);
        setAside << a.setAside;
    }
    setAside.sort();
    QStringList expected{naming + QStringLiteral(".aside"), junk + QStringLiteral(".aside")};
    expected.sort();
    EXPECT_EQ(setAside, expected);
    for (const QString& entry : {naming, junk}) {
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_TRUE(QFileInfo(entry + QStringLiteral(".aside")).isFile());
    }
    EXPECT_EQ(read(victim), QStringLiteral("[Main]\r\n"));
    EXPECT_EQ(read(other.file(QStringLiteral("x.part"))), QStringLiteral("x"));
}

// Regression: a named pipe under an act's name hung the start, which opened it to end the act. An
// act that is no regular file is never opened: its entry is set aside and named. The finisher runs
// in a child process with a time limit: the test cannot hang.
TEST(ActJournal, AnActThatIsNoFileIsSetAsideWithoutWaiting)
{
    for (const char* pipe : {"working", "final"}) {
        SCOPED_TRACE(pipe);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
        const QString piped = QLatin1String(pipe) == QLatin1String("working") ? act + QStringLiteral(".part") : act;
        ASSERT_EQ(::mkfifo(QFile::encodeName(piped).constData(), 0644), 0);
        if (piped == act)
            write(act + QStringLiteral(".part"), "Акт");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Intake, false};
        e.reportFolder = r.path();
        tolvek::OpenActEntry(journal, e);
        const QString out = start.file(QStringLiteral("aside"));

        const zared::testing::ChildEnd end = zared::testing::runChildTask("FinishTheJournal", {journal, out}, {}, {}, 60000);

        ASSERT_EQ(end.exitCode, 0) << end.output.constData();
        QFile told(out);
        ASSERT_TRUE(told.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(told.readAll()), piped);
        EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.act")}, QDir::Files).isEmpty());
        EXPECT_EQ(QDir(journal).entryList({QStringLiteral("*.aside")}, QDir::Files).size(), 1);
    }
}

// A dead run's act lying in the packages' work folder goes where the run would have put it (the
// report folder, for a forming too), never over another act; of the work folder only what the run
// noted as made goes, and the folder once empty, while the report folder is still the run's. A
// file it did not note keeps the folder, which is named; a folder another run has had since keeps
// all it holds; what is not a run's working folder keeps the act; an act whose run's reports must
// wait already lies where it goes.
TEST(ActJournal, ADeadRunsActLeavesItsWorkFolderWhichThenGoes)
{
    using Kind = tolvek::UndoStep::Kind;
    const QString written = QStringLiteral("Акт первичного технологического контроля\r\n");
    const struct {
        const char* what;
        tolvek::ActRun run;
        bool homeTaken;            // an act of that name is already in the report folder
        bool lockGone;             // the run's lock of the folder is gone: another run may have worked there
        const char* userFile;      // a file nobody noted in the work folder (empty: none)
        const char* workName;      // the working folder's name
        bool later;                // the start cannot finish the run now
        const char* expectedHome;  // where the act ends, relative to the report folder; empty: not moved
        bool workFolderGoes;
    } cases[] = {
        {"an intake's act", tolvek::ActRun::Intake, false, false, "", "temp", false, "ОМС_1004_0907.txt", true},
        {"beside an act of the same name", tolvek::ActRun::Intake, true, false, "", "temp", false,
         "ОМС_1004_0907_2.txt", true},
        {"a forming act", tolvek::ActRun::Forming, false, false, "", "temp", false, "ОМС_1004_0907.txt", true},
        {"a file the run did not make", tolvek::ActRun::Forming, false, false, "мой.doc", "temp", false,
         "ОМС_1004_0907.txt", false},
        {"the folder was another run's since", tolvek::ActRun::Forming, false, true, "", "temp", false,
         "ОМС_1004_0907.txt", false},
        {"not a run's working folder", tolvek::ActRun::Intake, false, false, "", "archive", false, "", false},
        {"removal of its reports must wait", tolvek::ActRun::Forming, false, false, "", "temp", true,
         "ОМС_1004_0907.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, report;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString work = report.file(QString::fromUtf8(c.workName));
        QDir().mkpath(QDir(work).filePath(QStringLiteral("2778")));
        const QString package = QDir(work).filePath(QStringLiteral("2778/HM340001.xml"));
        write(package, "<ZL_LIST/>");
        if (*c.userFile)
            write(QDir(work).filePath(QString::fromUtf8(c.userFile)), "the user's");
        const QString act = QDir(work).filePath(QStringLiteral("ОМС_1004_0907.txt"));
        write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
        write(act + QStringLiteral(".part"), cp1251(written));
        if (c.homeTaken)
            write(report.file(QStringLiteral("ОМС_1004_0907.txt")), "other");
        if (!c.lockGone)
            write(report.file(QStringLiteral(".tolvek-intake.lock")), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, c.run, false};
        e.reports = {1001, 1002};
        e.actHome = report.path();
        e.reportFolder = report.path();
        e.workFolders = {work};
        e.process = kRunProcess;
        e.undo = {{Kind::Remove, work, {}},
                  {Kind::Remove, QDir(work).filePath(QStringLiteral("2778")), {}},
                  {Kind::Remove, package, {}}};
        const QString entry = tolvek::OpenActEntry(journal, e);

        QList<QList<int>> asked;
        const auto finish = [&](bool later) {
            return tolvek::FinishInterruptedActs(
                journal, QStringLiteral("WS-12"),
                [&](const tolvek::InterruptedAct& a) -> std::optional<QString> {
                    asked << a.reports;
                    if (later)
                        return std::nullopt;
                    return QStringLiteral("Акт не завершен.");
                },
                [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; });
        };
        const QString home = QString::fromUtf8(c.expectedHome);
        const QString finalPath = home.isEmpty() ? act : report.file(home);
        if (c.later) {
            EXPECT_TRUE(finish(true).isEmpty());
            EXPECT_TRUE(QFile::exists(entry));
            EXPECT_EQ(read(finalPath + QStringLiteral(".part")), written) << "out of the work folder, not yet ended";
            EXPECT_TRUE(QFile::exists(report.file(QStringLiteral(".tolvek-intake.lock")))) << "the lock waits with it";
        }
        const QList<tolvek::InterruptedAct> done = finish(false);

        EXPECT_EQ(asked.size(), c.later ? 2 : 1);
        EXPECT_EQ(asked.value(0), (QList<int>{1001, 1002})) << "the entry's reports, for the dead run only";
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done.first().finalPath, finalPath);
        EXPECT_EQ(done.first().movedFrom, home.isEmpty() ? QString() : act);
        EXPECT_EQ(done.first().notReturned, c.lockGone);
        EXPECT_EQ(read(finalPath), written + QStringLiteral("\r\nАкт не завершен.\r\n"));
        EXPECT_FALSE(QFile::exists(finalPath + QStringLiteral(".part")));
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(QFileInfo(work).exists(), !c.workFolderGoes);
        EXPECT_EQ(QFileInfo::exists(package), c.lockGone);
        if (*c.userFile) {
            EXPECT_EQ(read(QDir(work).filePath(QString::fromUtf8(c.userFile))), QStringLiteral("the user's"));
            ASSERT_EQ(done.first().leftFolders.size(), 1);
            EXPECT_TRUE(done.first().leftFolders.first().contains(QString::fromUtf8(c.userFile)))
                << done.first().leftFolders.first().toStdString();
        } else {
            EXPECT_EQ(done.first().leftFolders, QStringList());
        }
        if (c.homeTaken)
            EXPECT_EQ(read(report.file(QStringLiteral("ОМС_1004_0907.txt"))), QStringLiteral("other"));
        EXPECT_EQ(QFileInfo::exists(report.file(QStringLiteral(".tolvek-intake.lock"))), false);
    }
}

// Regression: a run notes a file before it makes it; killed in between, the name stayed noted as
// its own, and a file the user put there afterwards was deleted by the start. A noted file now goes
// only while it is the one the run recorded once it had made it; any other stays and is named, the
// file first. An entry of the version before (no record of what was made) removes what it noted, as
// that version's start did.
TEST(ActJournal, ANotedFileGoesOnlyWhileItIsTheOneTheRunRecordedMaking)
{
    using Kind = tolvek::UndoStep::Kind;
    const struct {
        const char* what;
        bool recordsMade; // the entry is of this version's form
        bool made;        // the run made the file
        bool recorded;    // and recorded it
        bool replaced;    // the user put his own file under the name since
        bool goes;
    } cases[] = {
        {"made and recorded, untouched since", true, true, true, false, true},
        {"noted, the run killed before making it, the user's file there since", true, false, false, true, false},
        {"made and recorded, then replaced by the user's", true, true, true, true, false},
        {"made, the run killed before recording it", true, true, false, false, false},
        {"an entry of the version before", false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, report;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString work = report.file(QStringLiteral("temp"));
        const QString package = QDir(work).filePath(QStringLiteral("2778/HM340001.xml"));
        QDir().mkpath(QFileInfo(package).path());
        const QString act = report.file(QStringLiteral("ОМС_1004_0907.txt"));
        write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
        write(act + QStringLiteral(".part"), cp1251(QStringLiteral("Акт\r\n")));
        write(report.file(QStringLiteral(".tolvek-intake.lock")), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
        e.reportFolder = report.path();
        e.workFolders = {work};
        e.process = kRunProcess;
        e.recordsMade = c.recordsMade;
        e.undo = {{Kind::Remove, work, {}},
                  {Kind::Remove, QFileInfo(package).path(), {}},
                  {Kind::Remove, package, {}}};
        if (c.made)
            write(package, "<ZL_LIST/>");
        if (c.recorded) {
            EXPECT_TRUE(tolvek::RecordMade(e.undo, package));
            EXPECT_FALSE(tolvek::RecordMade(e.undo, package)) << "recorded once";
        }
        EXPECT_FALSE(tolvek::RecordMade(e.undo, report.file(QStringLiteral("stacion.dbf")))) << "never noted";
        const QString entry = tolvek::OpenActEntry(journal, e);
        if (c.replaced) {
            // A new file under the name: another inode, born later, whatever number it gets.
            QFile::remove(package);
            write(package, "the user's");
        }

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(QFileInfo::exists(package), !c.goes);
        EXPECT_EQ(QFileInfo::exists(work), !c.goes);
        if (c.goes) {
            EXPECT_EQ(done.first().leftFolders, QStringList());
        } else {
            QFile kept(package);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.replaced ? QByteArray("the user's") : QByteArray("<ZL_LIST/>"));
            ASSERT_EQ(done.first().leftFolders.size(), 1);
            EXPECT_EQ(done.first().leftFolders.first(),
                      QDir::toNativeSeparators(work) + QStringLiteral(" (2778/HM340001.xml, 2778)"));
        }
    }
}

// Regression: the earlier version noted as made by its forming whatever it found in its working
// folders at every phase end, the user's own files too, and the first start of this version
// deleted them for a forming killed under it. An entry of that form (no process line) keeps every
// file it names as made; of what it noted only the empty folders go; the folder kept is named, and
// the act is ended as for any dead run.
TEST(ActJournal, AnEntryOfTheEarlierFormKeepsEveryFileItNamesAsMade)
{
    zared::testing::TempDir start, r;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const auto at = [&](const char* name) { return r.file(QString::fromUtf8(name)); };
    const QByteArray notes = cp1251(QStringLiteral("сверить с бухгалтерией\r\n"));
    QDir().mkpath(at("Отчет по стационару/Стационар"));
    QDir().mkpath(at("temp/2778"));
    write(at("Отчет по стационару/заметки.txt"), notes);
    write(at("Отчет по стационару/Стационар/stacion.dbf"), "the run's package");
    const QString written = QStringLiteral("Акт первичного технологического контроля\r\n");
    write(at("Кр0503_0907.txt"), cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
    write(at("Кр0503_0907.txt.part"), cp1251(written));
    const QString mark = QStringLiteral("0123456789abcdef0123456789abcdef");
    write(at(".tolvek-intake.lock"), "WS-12\n101\nivanov\n09:00:00 05.03.2014\n" + mark.toUtf8() + "\n");
    QDir().mkpath(journal);
    const QString entry = QDir(journal).filePath(QStringLiteral("WS-12-101-1700000000000-0.act"));
    write(entry, QStringList{QStringLiteral("WS-12"), QStringLiteral("101"), at("Кр0503_0907.txt.part"),
                             at("Кр0503_0907.txt"), QStringLiteral("forming"), QStringLiteral("writing"),
                             QStringLiteral("report 1001"), QStringLiteral("report 1002"),
                             QStringLiteral("database /data/2018/report.fdb"),
                             QStringLiteral("work ") + at("Отчет по стационару"), QStringLiteral("work ") + at("temp"),
                             QStringLiteral("report-folder ") + r.path(), QStringLiteral("lock ") + mark,
                             QStringLiteral("undo-remove ") + at("Отчет по стационару"),
                             QStringLiteral("undo-remove ") + at("Отчет по стационару/Стационар"),
                             QStringLiteral("undo-remove ") + at("Отчет по стационару/Стационар/stacion.dbf"),
                             QStringLiteral("undo-remove ") + at("Отчет по стационару/заметки.txt"),
                             QStringLiteral("undo-remove ") + at("temp"),
                             QStringLiteral("undo-remove ") + at("temp/2778"), QString()}
                     .join(u'\n')
                     .toUtf8());

    QList<QList<int>> asked;
    const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
        journal, QStringLiteral("WS-12"),
        [&](const tolvek::InterruptedAct& a) -> std::optional<QString> {
            asked << a.reports;
            return QStringLiteral("Прервано.");
        },
        [](const os::ProcessIdentity&, const QDateTime&) { return false; });

    QFile kept(at("Отчет по стационару/заметки.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), notes);
    EXPECT_EQ(read(at("Отчет по стационару/Стационар/stacion.dbf")), QStringLiteral("the run's package"));
    EXPECT_FALSE(QFileInfo::exists(at("temp"))) << "an empty folder it noted goes";
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().takenBack);
    EXPECT_EQ(asked, (QList<QList<int>>{{1001, 1002}}));
    EXPECT_EQ(read(at("Кр0503_0907.txt")), written + QStringLiteral("\r\nПрервано.\r\n"));
    EXPECT_FALSE(QFileInfo::exists(at("Кр0503_0907.txt.part")));
    ASSERT_EQ(done.first().leftFolders.size(), 1);
    EXPECT_TRUE(done.first().leftFolders.first().startsWith(QDir::toNativeSeparators(at("Отчет по стационару")))
                && done.first().leftFolders.first().contains(QStringLiteral("заметки.txt")))
        << done.first().leftFolders.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(at(".tolvek-intake.lock")));
    EXPECT_FALSE(QFileInfo::exists(entry));
}

// An entry of a working folder is acted on only for this workstation's dead runs and only when
// it names a combined report's working folder; anything else it names is left as it is.
TEST(ActJournal, WorkEntriesTouchOnlyDeadRunsInstallFolders)
{
    zared::testing::TempDir start, report;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString live = report.file(QStringLiteral(".combined-live01"));
    const QString other = report.file(QStringLiteral("important"));
    for (const QString& f : {live, other}) {
        QDir().mkpath(f);
        write(QDir(f).filePath(QStringLiteral("stacion.dbf")), "x");
    }
    const QString liveEntry = tolvek::OpenWorkEntry(journal, QStringLiteral("WS-12"), 202, live);
    const QString otherEntry = tolvek::OpenWorkEntry(journal, QStringLiteral("WS-12"), 101, other);
    const QString foreignEntry = tolvek::OpenWorkEntry(journal, QStringLiteral("WS-77"), 101, live);

    const QList<tolvek::InterruptedWork> done =
        tolvek::FinishInterruptedWork(journal, QStringLiteral("WS-12"), [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; });

    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(QFile::exists(liveEntry));
    EXPECT_TRUE(QFile::exists(foreignEntry));
    EXPECT_FALSE(QFile::exists(otherEntry));
    EXPECT_EQ(read(QDir(live).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("x"));
    EXPECT_EQ(read(QDir(other).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("x"));
}

// Regression: an entry of a working folder named any ".combined-" folder, wherever it lay, and the
// start emptied and removed it. Only a working folder right in the report folder its entry names,
// which must still be reached as when it was noted, is finished, and never through a link within
// it; an entry of the earlier form (naming no report folder: its folder's is the one it lies
// in) reached through a link, or one a link now leads elsewhere, is set aside, nothing of it done.
TEST(ActJournal, AWorkEntryLeadingOutsideItsReportFolderIsSetAside)
{
    zared::testing::TempDir start, report, decoy;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString outside = decoy.file(QStringLiteral(".combined-x1"));
    QDir().mkpath(QDir(outside).filePath(QStringLiteral("old")));
    write(QDir(outside).filePath(QStringLiteral("stacion.dbf")), "decoy");
    write(decoy.file(QStringLiteral("stacion.dbf")), "decoy's own");
    // Of the earlier form: host, process, folder, the folder reached through a link.
    QDir().mkpath(journal);
    const QString linked = report.file(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(decoy.path(), linked));
    write(QDir(journal).filePath(QStringLiteral("WS-12-101-1700000000000-0.work")),
          (QStringLiteral("WS-12\n101\n") + QDir(linked).filePath(QStringLiteral(".combined-x1"))
           + QStringLiteral("\n"))
              .toUtf8());
    // Noted in a folder of the report folder that a link outside has replaced since.
    const QString sub = report.file(QStringLiteral("sub"));
    QDir().mkpath(QDir(sub).filePath(QStringLiteral(".combined-x1")));
    tolvek::OpenWorkEntry(journal, QStringLiteral("WS-12"), 101, QDir(sub).filePath(QStringLiteral(".combined-x1")));
    ASSERT_TRUE(QDir(sub).removeRecursively());
    ASSERT_TRUE(QFile::link(decoy.path(), sub));
    // Its own, in the report folder, the folder of what it set aside replaced by a link outside.
    const QString own = report.file(QStringLiteral(".combined-y2"));
    QDir().mkpath(own);
    ASSERT_TRUE(QFile::link(decoy.path(), QDir(own).filePath(QStringLiteral("old"))));
    tolvek::OpenWorkEntry(journal, QStringLiteral("WS-12"), 101, own);

    const QList<tolvek::InterruptedWork> done = tolvek::FinishInterruptedWork(
        journal, QStringLiteral("WS-12"), [](const os::ProcessIdentity&, const QDateTime&) { return false; });

    ASSERT_EQ(done.size(), 3);
    for (const tolvek::InterruptedWork& w : done)
        EXPECT_EQ(w.setAside.isEmpty(), w.folder == own) << w.folder.toStdString();
    ASSERT_TRUE(QFile::remove(linked));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_FALSE(QFileInfo::exists(report.file(QStringLiteral("stacion.dbf"))));
    EXPECT_EQ(read(QDir(outside).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("decoy"));
    EXPECT_EQ(read(decoy.file(QStringLiteral("stacion.dbf"))), QStringLiteral("decoy's own"));
    EXPECT_TRUE(QFileInfo(QDir(outside).filePath(QStringLiteral("old"))).isDir());
    EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.work")}, QDir::Files).isEmpty());
}

// Regression: a combined report's install killed after it set the hospital's table aside was set
// aside for good, the hospital's table left in the working folder's "old", when the report folder
// (or the month's folder it lies in) had been moved meanwhile and a link left under the old name.
// The link leads to the very folder noted: the install is finished there. A link to another
// folder of the same name still sets the entry aside.
TEST(ActJournal, AnInstallWhoseReportFolderWasMovedBehindALinkIsFinishedWhereItIsNow)
{
    const struct {
        const char* what;
        const char* moved; // the folder moved, below the root
        bool sameFolder;   // the link leads to the folder moved, else to a copy of it
    } cases[] = {
        {"the report folder moved", "month/2778", true},
        {"the month's folder moved", "month", true},
        {"a link to a copy", "month/2778", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, root;
        const QString journal = tolvek::ActJournalFolder(start.path());
        // The hospital's folder as the install left it.
        const auto makeReport = [](const QString& report) {
            const QString staging = QDir(report).filePath(QStringLiteral(".combined-AbC123"));
            QDir().mkpath(QDir(staging).filePath(QStringLiteral("old")));
            write(QDir(staging).filePath(QStringLiteral("old/mtl.dbf")), "the hospital's mtl");
            write(QDir(staging).filePath(QStringLiteral("mtl.dbf")), "combined mtl");
            write(QDir(report).filePath(QStringLiteral("stacion.dbf")), "the hospital's stacion");
            return staging;
        };
        const QString staging = makeReport(root.file(QStringLiteral("month/2778")));
        ASSERT_FALSE(tolvek::OpenWorkEntry(journal, QStringLiteral("WS-12"), 101, staging).isEmpty());

        const QString from = root.file(QString::fromLatin1(c.moved));
        const QString to = from + QStringLiteral("-moved");
        ASSERT_TRUE(QDir().rename(from, to));
        if (!c.sameFolder) {
            // Another folder holding the same files, the one moved gone.
            makeReport(to + QStringLiteral("-copy"));
            ASSERT_TRUE(QDir(to).removeRecursively());
        }
        ASSERT_TRUE(QFile::link(c.sameFolder ? to : to + QStringLiteral("-copy"), from));

        const QList<tolvek::InterruptedWork> done = tolvek::FinishInterruptedWork(
            journal, QStringLiteral("WS-12"), [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done.first().setAside.isEmpty(), c.sameFolder) << done.first().setAside.toStdString();
        const QString now = QDir(root.file(QStringLiteral("month/2778"))).canonicalPath();
        if (c.sameFolder) {
            EXPECT_EQ(read(QDir(now).filePath(QStringLiteral("mtl.dbf"))), QStringLiteral("the hospital's mtl"));
            EXPECT_FALSE(QFileInfo::exists(QDir(now).filePath(QStringLiteral(".combined-AbC123"))));
            EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.work*")}, QDir::Files | QDir::Hidden).isEmpty());
        } else {
            EXPECT_FALSE(QFileInfo::exists(QDir(now).filePath(QStringLiteral("mtl.dbf"))));
            EXPECT_EQ(read(QDir(now).filePath(QStringLiteral(".combined-AbC123/old/mtl.dbf"))),
                      QStringLiteral("the hospital's mtl"));
        }
        EXPECT_EQ(read(QDir(now).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("the hospital's stacion"));
    }
}

// A combined report's install killed by the earlier version, after it set the hospital's table
// aside and before its own went in, noted only its host, process and working folder: the start
// puts the hospital's table back in the report folder the working folder lies in.
TEST(ActJournal, AnInstallKilledByTheEarlierVersionIsFinishedInItsFolder)
{
    zared::testing::TempDir start, report;
    const QString journal = tolvek::ActJournalFolder(start.path());
    QDir().mkpath(journal);
    const QString staging = report.file(QStringLiteral(".combined-AbC123"));
    QDir().mkpath(QDir(staging).filePath(QStringLiteral("old")));
    write(QDir(staging).filePath(QStringLiteral("old/mtl.dbf")), "the hospital's mtl");
    write(QDir(staging).filePath(QStringLiteral("mtl.dbf")), "combined mtl");
    write(report.file(QStringLiteral("stacion.dbf")), "the hospital's stacion");
    write(QDir(journal).filePath(QStringLiteral("WS-12-101-1700000000000-0.work")),
          (QStringLiteral("WS-12\n101\n") + staging + QStringLiteral("\n")).toUtf8());

    const QList<tolvek::InterruptedWork> done = tolvek::FinishInterruptedWork(
        journal, QStringLiteral("WS-12"), [](const os::ProcessIdentity&, const QDateTime&) { return false; });

    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().setAside.isEmpty()) << done.first().setAside.toStdString();
    EXPECT_EQ(read(report.file(QStringLiteral("mtl.dbf"))), QStringLiteral("the hospital's mtl"));
    EXPECT_EQ(read(report.file(QStringLiteral("stacion.dbf"))), QStringLiteral("the hospital's stacion"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.work*")}, QDir::Files).isEmpty());
}

// A forming killed half way through its archive and packages: at the start what it noted goes
// back in its report folder, last first. A file moved into the archive returns (the act with it,
// then ended there), one it replaced there comes back as a copy, a copy it made goes; its
// packages' folder goes back to its working name and what it made there goes, and the archive
// folder it made once empty; so does its lock of the folder. No file that stands where one would
// return is replaced or lost, and a report folder a live run holds waits.
TEST(ActJournal, WhatADeadRunChangedInItsReportFolderGoesBack)
{
    using Kind = tolvek::UndoStep::Kind;
    const QString written = QStringLiteral("Акт первичного технологического контроля\r\n");
    const struct {
        const char* what;
        bool liveLock;  // a live run holds the report folder
        bool mustWait;  // the run's reports can go only at a later start
    } cases[] = {
        {"the folder is the dead run's", false, false},
        {"a live run holds the folder", true, false},
        {"its reports wait for a later start", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool liveLock = c.liveLock;
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const char* name) { return r.file(QString::fromUtf8(name)); };
        QDir().mkpath(at("ОМС"));
        QDir().mkpath(at("temp"));
        write(at("stacion.dbf"), "table");
        write(at("ОМС/stacion.dbf"), "table");            // copied in
        write(at("ОМС/sfakt1.xls"), "invoice");           // moved in
        write(at("ОМС/sreestr1.xls"), "register");        // moved in over an older one
        write(at("profils1.xls"), "profiles");            // copied in, not yet gone here
        write(at("ОМС/profils1.xls"), "profiles");
        write(at("sfakti1.xls"), "the hospital's new one"); // put here since the move
        write(at("ОМС/sfakti1.xls"), "out-of-territory invoice");
        write(at("ОМС/Кр0503_0907.txt"), cp1251(written)); // the act moved in
        QDir().mkpath(at("ОМС_март2018/2778"));           // the packages named
        write(at("ОМС_март2018/2778/HM.zip"), "zip");
        write(at(".tolvek-intake.lock"), QByteArray(liveLock ? "WS-12\n202\n" : "WS-12\n101\n"));
        QFile lock(at(".tolvek-intake.lock"));
        if (liveLock) {
            ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
            ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        }
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, at("ОМС/Кр0503_0907.txt.part"), at("ОМС/Кр0503_0907.txt"),
                           tolvek::ActRun::Forming, true};
        e.reportFolder = r.path();
        e.workFolders = {at("temp")};
        e.process = kRunProcess;
        e.undo = {{Kind::Remove, at("ОМС"), {}},
                  {Kind::Remove, at("ОМС/stacion.dbf"), {}},
                  {Kind::MoveBack, at("ОМС/sfakt1.xls"), at("sfakt1.xls")},
                  {Kind::CopyBack, at("ОМС/sreestr1.xls"), at("sreestr1.xls")},
                  {Kind::MoveBack, at("ОМС/profils1.xls"), at("profils1.xls")},
                  {Kind::MoveBack, at("ОМС/sfakti1.xls"), at("sfakti1.xls")},
                  {Kind::MoveBack, at("ОМС/Кр0503_0907.txt"), at("Кр0503_0907.txt")},
                  // the packages it made, then named
                  {Kind::Remove, at("temp"), {}},
                  {Kind::Remove, at("temp/2778"), {}},
                  {Kind::Remove, at("temp/2778/HM.zip"), {}},
                  {Kind::MoveBack, at("ОМС_март2018"), at("temp")}};
        QDir().rmdir(at("temp")); // renamed into the packages' folder
        const QString entry = tolvek::OpenActEntry(journal, e);

        const auto finish = [&](bool wait) {
            return tolvek::FinishInterruptedActs(
                journal, QStringLiteral("WS-12"),
                [wait](const tolvek::InterruptedAct&) -> std::optional<QString> {
                    if (wait)
                        return std::nullopt;
                    return QStringLiteral("Прервано.");
                },
                [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; });
        };
        if (c.mustWait) {
            EXPECT_TRUE(finish(true).isEmpty());
            EXPECT_EQ(read(at("Кр0503_0907.txt")), written) << "taken back, the act waiting with its reports";
            EXPECT_TRUE(QFile::exists(entry));
        }
        const QList<tolvek::InterruptedAct> done = finish(false);

        if (liveLock) {
            EXPECT_TRUE(done.isEmpty());
            EXPECT_TRUE(QFile::exists(entry));
            EXPECT_EQ(read(at("ОМС/sfakt1.xls")), QStringLiteral("invoice"));
            EXPECT_TRUE(QFile::exists(at(".tolvek-intake.lock")));
            continue;
        }
        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_EQ(done.first().finalPath, at("Кр0503_0907.txt"));
        EXPECT_EQ(done.first().formerPaths, QStringList{at("ОМС/Кр0503_0907.txt")});
        EXPECT_EQ(read(at("Кр0503_0907.txt")), written + QStringLiteral("\r\nПрервано.\r\n"));
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(read(at("stacion.dbf")), QStringLiteral("table"));
        EXPECT_EQ(read(at("sfakt1.xls")), QStringLiteral("invoice"));
        EXPECT_EQ(read(at("sreestr1.xls")), QStringLiteral("register"));
        EXPECT_EQ(read(at("profils1.xls")), QStringLiteral("profiles"));
        EXPECT_EQ(read(at("sfakti1.xls")), QStringLiteral("the hospital's new one"));
        // Left in the archive: what replaced a file there, and what did not go back.
        QStringList archive = QDir(at("ОМС")).entryList(QDir::Files);
        archive.sort();
        EXPECT_EQ(archive, (QStringList{"sfakti1.xls", "sreestr1.xls"}));
        EXPECT_EQ(read(at("ОМС/sfakti1.xls")), QStringLiteral("out-of-territory invoice"));
        EXPECT_FALSE(QFileInfo::exists(at("ОМС_март2018")));
        EXPECT_FALSE(QFileInfo::exists(at("temp")));
        EXPECT_FALSE(QFileInfo::exists(at(".tolvek-intake.lock")));
    }
}

// Regression: every dead forming taken back was told as having moved files into the archive,
// one that had changed nothing in its folder too. The start says what it found the run had done,
// judged before it takes anything back: files moved away returned, files it made removed, or
// nothing (what it noted it never made).
TEST(ActJournal, ATakeBackSaysWhatTheDeadRunHadDone)
{
    using Kind = tolvek::UndoStep::Kind;
    const struct {
        const char* what;
        bool made;  // the run made the folder it noted
        bool moved; // the run moved the hospital's invoice into it
        bool returned;
        bool removed;
    } cases[] = {
        {"noted, nothing made", false, false, false, false},
        {"a folder made", true, false, false, true},
        {"a file moved into the archive", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const char* name) { return r.file(QString::fromUtf8(name)); };
        write(at("sfakt1.xls"), "invoice");
        if (c.made)
            QDir().mkpath(at("ОМС"));
        if (c.moved)
            ASSERT_TRUE(QFile::rename(at("sfakt1.xls"), at("ОМС/sfakt1.xls")));
        write(at("Кр0503_0907.txt.part"), "act");
        write(at(".tolvek-intake.lock"), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, at("Кр0503_0907.txt.part"), at("Кр0503_0907.txt"),
                           tolvek::ActRun::Forming, false};
        e.reportFolder = r.path();
        e.process = kRunProcess;
        e.undo = {{Kind::Remove, at("ОМС"), {}}, {Kind::MoveBack, at("ОМС/sfakt1.xls"), at("sfakt1.xls")}};
        tolvek::OpenActEntry(journal, e);

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_EQ(done.first().returned, c.returned);
        EXPECT_EQ(done.first().removedMade, c.removed);
        EXPECT_EQ(read(at("sfakt1.xls")), QStringLiteral("invoice"));
        EXPECT_FALSE(QFileInfo::exists(at("ОМС")));
    }
}

// Regression: the start took back an entry's steps wherever its text began with the report folder
// and followed links on the way, moved an act lying in any folder named "temp", and removed an
// ended run's files anywhere. Every path an entry names is now resolved through every link; an
// entry with any path outside its report folder (named outright, through a folder of the report
// folder that is a link, or with no report folder at all) is set aside whole and named: nothing
// outside changes, nor anything inside, its lock included.
// A report folder out of reach at the start (a network drive not mounted yet, the folder renamed):
// the dead forming's reports go at once, as they would with the folder there, and the entry waits
// for the folder, whose act gets its line once it is back. Regression: the entry was set aside as
// one naming paths outside its folder, for good, and the forming's reports stayed.
TEST(ActJournal, AReportFolderOutOfReachKeepsItsEntryAndItsReportsGo)
{
    zared::testing::TempDir start, place;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString folder = place.file(QStringLiteral("Отчет"));
    const QString away = place.file(QStringLiteral("Отчет-нет"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString act = QDir(folder).filePath(QStringLiteral("Кр0503_0907.txt"));
    write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
    write(act + QStringLiteral(".part"), cp1251(QStringLiteral("Акт первичного технологического контроля\r\n")));
    tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
    e.reportFolder = folder;
    e.reports = {1001, 1002};
    const QString entry = tolvek::OpenActEntry(journal, e);
    ASSERT_TRUE(QDir().rename(folder, away));

    QList<tolvek::InterruptedAct> told;
    const auto lastLine = [&](const tolvek::InterruptedAct& a) -> std::optional<QString> {
        told << a;
        return QStringLiteral("Прервано.");
    };
    const auto dead = [](const os::ProcessIdentity&, const QDateTime&) { return false; };
    EXPECT_TRUE(tolvek::FinishInterruptedActs(journal, QStringLiteral("WS-12"), lastLine, dead).isEmpty());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().reports, (QList<int>{1001, 1002}));
    EXPECT_FALSE(told.first().found);
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_FALSE(QFile::exists(entry + QStringLiteral(".aside")));

    ASSERT_TRUE(QDir().rename(away, folder));
    const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(journal, QStringLiteral("WS-12"), lastLine, dead);
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().found);
    EXPECT_TRUE(done.first().setAside.isEmpty());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_TRUE(read(act).endsWith(QStringLiteral("Прервано.\r\n"))) << read(act).toStdString();
}

TEST(ActJournal, AnEntryReachingOutsideItsReportFolderIsSetAsideWhole)
{
    using Kind = tolvek::UndoStep::Kind;
    const QByteArray written = cp1251(QStringLiteral("Акт первичного технологического контроля\r\n"));
    const struct {
        const char* what;
        std::function<void(tolvek::ActEntry&, const QString& report, const QString& decoy)> reach;
    } cases[] = {
        {"a file made outside", [](tolvek::ActEntry& e, const QString&, const QString& decoy) {
             e.undo << tolvek::UndoStep{Kind::Remove, QDir(decoy).filePath(QStringLiteral("stacion.dbf")), {}};
         }},
        {"a file moved back from outside", [](tolvek::ActEntry& e, const QString& report, const QString& decoy) {
             e.undo << tolvek::UndoStep{Kind::MoveBack, QDir(decoy).filePath(QStringLiteral("stacion.dbf")),
                                        QDir(report).filePath(QStringLiteral("stacion.dbf"))};
         }},
        {"a file made through a folder that is a link", [](tolvek::ActEntry& e, const QString& report, const QString& decoy) {
             ASSERT_TRUE(QFile::link(decoy, QDir(report).filePath(QStringLiteral("temp"))));
             e.undo << tolvek::UndoStep{Kind::Remove, QDir(report).filePath(QStringLiteral("temp/stacion.dbf")), {}};
         }},
        {"the act outside", [](tolvek::ActEntry& e, const QString&, const QString& decoy) {
             e.finalPath = QDir(decoy).filePath(QStringLiteral("Кр0504_0907.txt"));
             e.workingPath = e.finalPath + QStringLiteral(".part");
         }},
        {"the act in a folder named temp outside", [](tolvek::ActEntry& e, const QString& report, const QString& decoy) {
             e.finalPath = QDir(decoy).filePath(QStringLiteral("temp/Кр0504_0907.txt"));
             e.workingPath = e.finalPath + QStringLiteral(".part");
             e.workFolders = {QDir(decoy).filePath(QStringLiteral("temp"))};
             e.actHome = report;
         }},
        {"an ended run's file outside", [](tolvek::ActEntry& e, const QString&, const QString& decoy) {
             e.ended = e.actClosed = true;
             e.onEndRemove = {QDir(decoy).filePath(QStringLiteral("stacion.dbf"))};
         }},
        {"no report folder", [](tolvek::ActEntry& e, const QString&, const QString&) { e.reportFolder.clear(); }},
        {"the act through a link and up again", [](tolvek::ActEntry& e, const QString& report, const QString& decoy) {
             ASSERT_TRUE(QDir(decoy).mkdir(QStringLiteral("a")));
             ASSERT_TRUE(QFile::link(QDir(decoy).filePath(QStringLiteral("a")), QDir(report).filePath(QStringLiteral("lnk"))));
             e.finalPath = QDir(report).filePath(QStringLiteral("lnk/../Кр0504_0907.txt"));
             e.workingPath = e.finalPath + QStringLiteral(".part");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r, decoy;
        const QString journal = tolvek::ActJournalFolder(start.path());
        for (const char* name : {"stacion.dbf", "Кр0504_0907.txt", "Кр0504_0907.txt.part", "temp/Кр0504_0907.txt",
                                 "temp/Кр0504_0907.txt.part"}) {
            QDir().mkpath(QFileInfo(decoy.file(QString::fromUtf8(name))).path());
            write(decoy.file(QString::fromUtf8(name)), QByteArray("decoy ") + name);
        }
        const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
        write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
        write(act + QStringLiteral(".part"), written);
        write(r.file(QStringLiteral(".tolvek-intake.lock")), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
        e.reportFolder = r.path();
        c.reach(e, r.path(), decoy.path());
        const QString entry = tolvek::OpenActEntry(journal, e);
        const QStringList decoyBefore = QDir(decoy.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QStringList contents;
        for (const QString& n : decoyBefore)
            contents << read(decoy.file(n));

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done.first().setAside, entry + QStringLiteral(".aside"));
        EXPECT_FALSE(done.first().outside.isEmpty());
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_TRUE(QFile::exists(entry + QStringLiteral(".aside")));
        QStringList contentsAfter;
        for (const QString& n : QDir(decoy.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            contentsAfter << read(decoy.file(n));
        EXPECT_EQ(contentsAfter, contents);
        QFile inTemp(decoy.file(QStringLiteral("temp/Кр0504_0907.txt")));
        ASSERT_TRUE(inTemp.open(QIODevice::ReadOnly));
        EXPECT_EQ(inTemp.readAll(), QByteArray("decoy temp/Кр0504_0907.txt"));
        EXPECT_EQ(read(act + QStringLiteral(".part")), QString::fromUtf8("Акт первичного технологического контроля\r\n"));
        EXPECT_TRUE(QFile::exists(r.file(QStringLiteral(".tolvek-intake.lock"))));
    }
}

// A report folder whose lock names a run of another workstation, or a live run of this one,
// is that run's while it works, even when no advisory lock shows it here (such locks do not
// reach across machines, and a run holds its lock only a moment after it made the file): a
// dead run's changes there wait, and the lock stays. Only the dead run's own lock (its process,
// and its mark where the entry names one) lets its changes go back, and goes. A lock another run
// of this workstation left since, or one left unwritten long ago, or none, says another run may
// have worked there: the act is ended, nothing is taken back, and that lock stays for its taker.
TEST(ActJournal, AReportFolderAnotherRunHoldsWaits)
{
    using Kind = tolvek::UndoStep::Kind;
    enum Outcome { Waits, TakenBack, NotReturned };
    const QString mark = QStringLiteral("0123456789abcdef0123456789abcdef");
    const struct {
        const char* what;
        QByteArray lock; // "-": no lock file
        bool old;        // the lock file was last written long ago
        bool entryMark;  // the entry names the mark of its run's lock
        Outcome outcome;
    } cases[] = {
        {"another workstation, the same process number", "WS-7\n101\n", false, false, Waits},
        {"another workstation", "WS-7\n555\n", false, false, Waits},
        {"a live run here, its advisory lock not yet taken", "WS-12\n202\n", false, false, Waits},
        {"made a moment ago, not yet written", "", false, false, Waits},
        {"left unwritten by a writer that died", "", true, false, NotReturned},
        {"another dead run here, which took the folder since", "WS-12\n303\n", false, false, NotReturned},
        {"no lock: removed by hand, the folder taken since", "-", false, false, NotReturned},
        {"the dead run itself", "ws-12\n101\n", false, false, TakenBack},
        {"the dead run itself, its mark", "WS-12\n101\nivanov\n09:00:00 05.03.2014\n" + mark.toUtf8() + "\n", false,
         true, TakenBack},
        {"its process number, another run's mark", "WS-12\n101\nivanov\n09:00:00 05.03.2014\nfedcba9876543210fedcba9876543210\n",
         false, true, NotReturned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const char* name) { return r.file(QString::fromUtf8(name)); };
        QDir().mkpath(at("ОМС"));
        write(at("ОМС/sfakt1.xls"), "invoice");
        write(at("ОМС/Кр0503_0907.txt"), cp1251(QStringLiteral("Акт\r\n")));
        if (c.lock != "-") {
            write(at(".tolvek-intake.lock"), c.lock);
            if (c.old) {
                const QDateTime long_ago = QDateTime::currentDateTime().addSecs(-10 * tolvek::kUnwrittenLockSeconds);
                QFile f(at(".tolvek-intake.lock"));
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(long_ago, QFileDevice::FileModificationTime));
            }
        }
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, at("ОМС/Кр0503_0907.txt.part"), at("ОМС/Кр0503_0907.txt"),
                           tolvek::ActRun::Forming, true};
        e.reportFolder = r.path();
        if (c.entryMark)
            e.lockToken = mark;
        e.undo = {{Kind::Remove, at("ОМС"), {}},
                  {Kind::MoveBack, at("ОМС/sfakt1.xls"), at("sfakt1.xls")},
                  {Kind::MoveBack, at("ОМС/Кр0503_0907.txt"), at("Кр0503_0907.txt")}};
        const QString entry = tolvek::OpenActEntry(journal, e);
        QStringList notes;
        tolvek::FinishScope scope;
        scope.note = [&](const QString& line) { notes << line; };

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [](const tolvek::InterruptedAct&) -> std::optional<QString> { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; }, scope);

        if (c.outcome == Waits) {
            EXPECT_TRUE(done.isEmpty());
            EXPECT_TRUE(QFile::exists(entry));
            EXPECT_EQ(read(at("ОМС/sfakt1.xls")), QStringLiteral("invoice"));
            EXPECT_FALSE(QFileInfo::exists(at("sfakt1.xls")));
            EXPECT_TRUE(QFileInfo::exists(at(".tolvek-intake.lock")));
            // Said in the log, naming the folder.
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.first().contains(QDir::toNativeSeparators(r.path()))) << notes.first().toStdString();
            continue;
        }
        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(done.first().takenBack, c.outcome == TakenBack);
        EXPECT_EQ(done.first().notReturned, c.outcome == NotReturned);
        if (c.outcome == TakenBack) {
            EXPECT_EQ(read(at("sfakt1.xls")), QStringLiteral("invoice"));
            EXPECT_EQ(read(at("Кр0503_0907.txt")), QStringLiteral("Акт\r\n\r\nПрервано.\r\n"));
            EXPECT_FALSE(QFileInfo::exists(at("ОМС")));
            EXPECT_FALSE(QFileInfo::exists(at(".tolvek-intake.lock")));
        } else {
            // The folder as the later run left it; the act ended where it lies.
            EXPECT_EQ(read(at("ОМС/sfakt1.xls")), QStringLiteral("invoice"));
            EXPECT_FALSE(QFileInfo::exists(at("sfakt1.xls")));
            EXPECT_EQ(read(at("ОМС/Кр0503_0907.txt")), QStringLiteral("Акт\r\n\r\nПрервано.\r\n"));
            EXPECT_EQ(QFileInfo::exists(at(".tolvek-intake.lock")), c.lock != "-");
        }
    }
}

// A start cut short while it ended an act (after writing the line, after giving the act its name)
// leaves the entry saying where the line goes: the next start writes it there again, so the act
// ends with it once.
TEST(ActJournal, TheLastLineIsWrittenOnceHoweverOftenTheStartIsCut)
{
    const QByteArray written = cp1251(QStringLiteral("Акт первичного технологического контроля\r\n"));
    const QByteArray line = cp1251(QStringLiteral("\r\nПрервано.\r\n"));
    const struct {
        const char* what;
        bool actClosed;   // the run had closed its act
        bool lineWritten; // the cut start had written the line (whole, or its first bytes)
        int lineBytes;
        bool named;       // ... and given the act its final name
    } cases[] = {
        {"cut after the line, before the name", false, true, int(line.size()), false},
        {"cut half way through the line", false, true, 3, false},
        {"cut after the name, before the entry went", false, true, int(line.size()), true},
        {"the run's act was whole, cut after the line", true, true, int(line.size()), true},
        {"cut before the line", false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
        const QByteArray now = written + (c.lineWritten ? line.left(c.lineBytes) : QByteArray());
        if (c.actClosed || c.named) {
            write(act, now);
        } else {
            write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
            write(act + QStringLiteral(".part"), now);
        }
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming,
                           c.actClosed};
        e.reportFolder = r.path();
        e.endAt = written.size();
        const QString entry = tolvek::OpenActEntry(journal, e);

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        QFile f(act);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), written + line);
        EXPECT_FALSE(QFile::exists(act + QStringLiteral(".part")));
        EXPECT_FALSE(QFile::exists(entry));
    }
}

// Two starts at once: whoever finishes the journal first has it; the other leaves every dead run
// to it, writes nothing and says so in the log only.
TEST(ActJournal, ASecondFinisherLeavesTheDeadRunsToTheFirst)
{
    zared::testing::TempDir start, r;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
    write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
    write(act + QStringLiteral(".part"), "act\r\n");
    tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
    e.reportFolder = r.path();
    const QString entry = tolvek::OpenActEntry(journal, e);
    const auto finish = [&](QStringList& notes, QStringList& unfinished) {
        tolvek::FinishScope scope;
        scope.note = [&](const QString& l) { notes << l; };
        scope.unfinished = &unfinished;
        return tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; }, scope);
    };

    {
        // The first finisher is at work.
        QFile first(QDir(journal).filePath(QStringLiteral(".finishing")));
        ASSERT_TRUE(first.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(first.handle(), LOCK_EX | LOCK_NB), 0);
        QStringList notes, unfinished;
        EXPECT_TRUE(finish(notes, unfinished).isEmpty());
        EXPECT_TRUE(QFile::exists(entry));
        EXPECT_EQ(read(act + QStringLiteral(".part")), QStringLiteral("act\r\n"));
        EXPECT_EQ(unfinished, QStringList{QStringLiteral("WS-12:101")});
        EXPECT_EQ(notes.size(), 1);
    }
    QStringList notes, unfinished;
    EXPECT_EQ(finish(notes, unfinished).size(), 1);
    EXPECT_EQ(read(act), QStringLiteral("act\r\n\r\nПрервано.\r\n"));
    EXPECT_TRUE(unfinished.isEmpty());
}

// A run that had reached its end and died before its lock went: nothing is taken back and no
// line written; in its own folder the lock and what it left for its end go. A folder that is no
// longer its own keeps the files.
TEST(ActJournal, ARunDeadAfterItsEndLeavesNoLockAndIsNotTakenBack)
{
    using Kind = tolvek::UndoStep::Kind;
    for (const bool ownLock : {true, false}) {
        SCOPED_TRACE(ownLock ? "its own lock" : "another run's lock since");
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString act = r.file(QStringLiteral("ОМС/Кр0503_0907.txt"));
        QDir().mkpath(r.file(QStringLiteral("ОМС")));
        write(act, "act\r\n");
        write(r.file(QStringLiteral("onechcost.dat")), "cost");
        write(r.file(QStringLiteral(".tolvek-intake.lock")), ownLock ? "WS-12\n101\n" : "WS-12\n303\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, true};
        e.reportFolder = r.path();
        e.ended = true;
        e.onEndRemove = {r.file(QStringLiteral("onechcost.dat"))};
        e.reports = {1001};
        e.undo = {{Kind::MoveBack, act, r.file(QStringLiteral("Кр0503_0907.txt"))}}; // never taken back once ended
        const QString entry = tolvek::OpenActEntry(journal, e);
        bool asked = false;

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [&](const tolvek::InterruptedAct&) {
                asked = true;
                return QStringLiteral("Прервано.");
            },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        EXPECT_FALSE(asked) << "its reports stand: nothing asks for them";
        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().ended);
        EXPECT_EQ(read(act), QStringLiteral("act\r\n"));
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(QFile::exists(r.file(QStringLiteral("onechcost.dat"))), !ownLock);
        EXPECT_EQ(QFile::exists(r.file(QStringLiteral(".tolvek-intake.lock"))), !ownLock);
    }
}

// A run killed before its act had a line (its entry written, its lock taken, perhaps the act's
// final name taken): its lock goes and so does the placeholder it made, nothing else.
TEST(ActJournal, ARunKilledBeforeItsActLeavesNothingBehind)
{
    const QString placeholder = tolvek::kActNotFinishedLine + QStringLiteral("\r\n");
    const struct {
        const char* what;
        bool namesAct;
        const char* finalContent; // empty: no file
    } cases[] = {
        {"killed after its lock", false, ""},
        {"killed after its act's name was taken", true, "placeholder"},
        {"another file stands under the name it meant", true, "somebody's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
        const QString content = QString::fromUtf8(c.finalContent);
        if (!content.isEmpty())
            write(act, cp1251(content == QLatin1String("placeholder") ? placeholder : content));
        write(r.file(QStringLiteral(".tolvek-intake.lock")), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, c.namesAct ? act + QStringLiteral(".part") : QString(),
                           c.namesAct ? act : QString(), tolvek::ActRun::Intake, false};
        e.reportFolder = r.path();
        const QString entry = tolvek::OpenActEntry(journal, e);

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        EXPECT_TRUE(done.isEmpty()) << "nothing to tell";
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_FALSE(QFile::exists(r.file(QStringLiteral(".tolvek-intake.lock"))));
        EXPECT_EQ(QFile::exists(act), content == QLatin1String("somebody's"));
    }
}

// An entry a dead run was writing when it died (under its working name, never read) goes; one a
// live run is writing stays.
TEST(ActJournal, HalfWrittenEntriesOfDeadRunsGo)
{
    zared::testing::TempDir start;
    const QString journal = tolvek::ActJournalFolder(start.path());
    QDir().mkpath(journal);
    const QString dead = QDir(journal).filePath(QStringLiteral("ws-12.corp-101-1700000000000-0.act.new"));
    const QString live = QDir(journal).filePath(QStringLiteral("ws-12.corp-202-1700000000000-1.act.new"));
    const QString other = QDir(journal).filePath(QStringLiteral("ws-7-101-1700000000000-2.act.new"));
    for (const QString& f : {dead, live, other})
        write(f, "WS-12\n");

    tolvek::FinishInterruptedActs(
        journal, QStringLiteral("ws-12.corp"), [](const tolvek::InterruptedAct&) { return QStringLiteral("!"); },
        [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; });

    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other));
}

// A package detection killed while it unpacked: the folders it noted go at the next start while
// they are empty ("temp" last); one a file came into stays. An entry naming any folder outside the
// report folder's "temp", every link resolved (named outright, or through a folder of "temp"
// replaced by a link), is set aside whole and named: nothing of it is removed.
TEST(ActJournal, EmptyFoldersOfADeadUnpackingGo)
{
    zared::testing::TempDir start, r, other;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString temp = r.file(QStringLiteral("temp"));
    const QString empty = QDir(temp).filePath(QStringLiteral("HM340001S34001_18031.ZIP"));
    const QString filled = QDir(temp).filePath(QStringLiteral("HM340001S34002_18031.ZIP"));
    const QString outside = other.file(QStringLiteral("empty"));
    const QString linked = QDir(temp).filePath(QStringLiteral("HM340001S34003_18031.ZIP"));
    for (const QString& f : {empty, filled, outside})
        QDir().mkpath(f);
    write(QDir(filled).filePath(QStringLiteral("HM.xml")), "<x/>");
    const auto alive = [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; };
    const auto deadEntry = [&](int n, const QStringList& folders) {
        write(QDir(journal).filePath(QStringLiteral("WS-12-101-1700000000000-%1.unpack").arg(n)),
              ((QStringList{QStringLiteral("WS-12"), QStringLiteral("101"), r.path()} + folders).join(u'\n') + u'\n')
                  .toUtf8());
    };
    {
        tolvek::UnpackEntry live(journal, QStringLiteral("WS-12"), 202);
        ASSERT_TRUE(live.note(r.path(), empty));
        // Detections killed after noting their folders: their entries as they left them.
        deadEntry(0, {temp, empty, filled});
        deadEntry(1, {temp, outside});
        ASSERT_TRUE(QFile::link(other.path(), linked));
        deadEntry(2, {temp, QDir(linked).filePath(QStringLiteral("empty"))});
        QStringList notes;

        const QStringList removed =
            tolvek::FinishInterruptedUnpacks(journal, QStringLiteral("WS-12"), alive, [&](const QString& l) { notes << l; });

        EXPECT_EQ(removed, QStringList{empty});
        EXPECT_TRUE(QFileInfo(filled).isDir());
        EXPECT_TRUE(QFileInfo(outside).isDir());
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        // The folder nobody held was held while its folders went, and is free again.
        EXPECT_FALSE(QFileInfo::exists(QDir(r.path()).filePath(tolvek::ReportFolderLock::kFileName)));
        EXPECT_EQ(QDir(journal).entryList({QStringLiteral("*.unpack")}, QDir::Files).size(), 1) << "the live one's";
        EXPECT_EQ(QDir(journal).entryList({QStringLiteral("*.aside")}, QDir::Files).size(), 2);
        ASSERT_EQ(notes.size(), 2);
        EXPECT_TRUE(notes.at(0).contains(QStringLiteral("отложена и не выполнена"))) << notes.at(0).toStdString();
        EXPECT_TRUE(notes.join(u'\n').contains(QDir::toNativeSeparators(outside)));
    }
    EXPECT_TRUE(QDir(journal).entryList({QStringLiteral("*.unpack")}, QDir::Files).isEmpty());
}

// Regression: the start removed a dead detection's empty unpack folders without looking at the
// report folder's lock, so an empty "temp" or package folder of a run another workstation had
// begun in the folder since could go under it. They go only while the folder is still the dead
// detection's (no lock, or its own dead run's); else they wait, said in the log, and go once the
// folder is free.
TEST(ActJournal, EmptyFoldersOfADeadUnpackingWaitWhileAnotherRunHoldsTheFolder)
{
    const struct {
        const char* what;
        QByteArray lock; // "-": no lock file
        bool waits;
        const char* named; // who holds the folder, as the log says
    } cases[] = {
        {"another workstation's run", "WS-7\n4711\npetrov\n09:00:00 05.04.2018\n", true,
         "папку занимает WS-7 (процесс 4711, petrov, с 09:00:00 05.04.2018)"},
        {"a live run here", "WS-12\n202\n", true, "папку занимает WS-12 (процесс 202)"},
        {"another dead run here, which took the folder since", "WS-12\n303\n", true, "папку занимает WS-12 (процесс 303)"},
        {"made a moment ago, not yet written", "", true, "папку занимает другая работа"},
        {"no lock: the dead run's own was taken away with its act", "-", false, ""},
        {"the dead run's own lock", "ws-12\n101\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString temp = r.file(QStringLiteral("temp"));
        const QString package = QDir(temp).filePath(QStringLiteral("HM340001S34001_18031.ZIP"));
        QDir().mkpath(package);
        const QString lock = r.file(QStringLiteral(".tolvek-intake.lock"));
        if (c.lock != "-")
            write(lock, c.lock);
        QDir().mkpath(journal);
        write(QDir(journal).filePath(QStringLiteral("WS-12-101-1700000000000-0.unpack")),
              (QStringList{QStringLiteral("WS-12"), QStringLiteral("101"), r.path(), temp, package}.join(u'\n') + u'\n')
                  .toUtf8());
        const auto unpackEntries = [&] {
            return QDir(journal).entryList({QStringLiteral("*.unpack")}, QDir::Files).size();
        };
        const auto alive = [](const os::ProcessIdentity& p, const QDateTime&) { return p.pid == 202; };
        QStringList notes;

        const QStringList removed = tolvek::FinishInterruptedUnpacks(journal, QStringLiteral("WS-12"), alive,
                                                                     [&](const QString& line) { notes << line; });

        if (!c.waits) {
            EXPECT_EQ(removed, (QStringList{package, temp}));
            EXPECT_FALSE(QFileInfo::exists(temp));
            EXPECT_EQ(unpackEntries(), 0);
            EXPECT_TRUE(notes.isEmpty());
            // The lock is its act entry's to take away.
            EXPECT_EQ(QFileInfo::exists(lock), c.lock != "-");
            continue;
        }
        EXPECT_TRUE(removed.isEmpty());
        EXPECT_TRUE(QFileInfo(package).isDir());
        EXPECT_EQ(unpackEntries(), 1);
        EXPECT_EQ(read(lock), QString::fromUtf8(c.lock));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QDir::toNativeSeparators(r.path()))) << notes.first().toStdString();
        EXPECT_TRUE(notes.first().contains(QStringLiteral("будут удалены позже"))) << notes.first().toStdString();
        EXPECT_TRUE(notes.first().endsWith(QString::fromUtf8(c.named))) << notes.first().toStdString();

        // That run has ended: its lock is gone, and the next start removes them.
        ASSERT_TRUE(QFile::remove(lock));
        notes.clear();
        EXPECT_EQ(tolvek::FinishInterruptedUnpacks(journal, QStringLiteral("WS-12"), alive,
                                                   [&](const QString& line) { notes << line; }),
                  (QStringList{package, temp}));
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(unpackEntries(), 0);
        EXPECT_TRUE(notes.isEmpty());
    }
}

// Regression: an entry was read up to some 64 KB, which a forming of 500 to 600 files reaches: its
// process line, written last, was cut off, so the entry read as one of the earlier form and none
// of the files the run noted as made went; a step cut inside its path moved a file back under the
// cut name. An entry is read whole, whatever its length, in this version's form and in the form
// the last version wrote (its process last); one that is not whole (its end mark missing) is set
// aside, nothing it names done, and told as such, while its reports that carry its mark go.
TEST(ActJournal, AnEntryOfAnyLengthIsReadWholeAndACutOneIsSetAside)
{
    using Kind = tolvek::UndoStep::Kind;
    const QString mark = QStringLiteral("0123456789abcdef0123456789abcdef");
    const struct {
        const char* what;
        bool lastVersionsForm; // written as the last version wrote it: the process line last
        bool cut;              // the entry lacks its end
    } cases[] = {
        {"this version's entry", false, false},
        {"the last version's entry", true, false},
        {"an entry cut short", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const QString& name) { return r.file(name); };
        QDir().mkpath(at(QStringLiteral("temp/2778")));
        write(at(QStringLiteral(".tolvek-intake.lock")), "WS-12\n101\nivanov\n09:00:00 05.03.2014\n" + mark.toUtf8() + "\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, {}, {}, tolvek::ActRun::Forming, false};
        e.reportFolder = r.path();
        e.workFolders = {at(QStringLiteral("temp"))};
        e.lockToken = mark;
        e.process = kRunProcess;
        e.reports = {1001};
        e.mark = QStringLiteral("WS-12:101 1");
        e.undo = {{Kind::Remove, at(QStringLiteral("temp")), {}}, {Kind::Remove, at(QStringLiteral("temp/2778")), {}}};
        QStringList made;
        for (int i = 0; i < 600; ++i) {
            const QString file = at(QStringLiteral("temp/2778/Реестр_счетов_страховой_медицинской_организации_%1.xlsx").arg(i));
            write(file, "package");
            e.undo.append({Kind::Remove, file, {}});
            made << file;
        }
        const QString entry = tolvek::OpenActEntry(journal, e);
        QStringList lines;
        {
            QFile f(entry);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            ASSERT_GT(f.size(), 64 * 1024);
            lines = QString::fromUtf8(f.readAll()).split(u'\n');
        }
        if (c.lastVersionsForm) {
            // The header, then every line but the form, the process and the end; the process last.
            lines.removeIf([](const QString& l) {
                return l == QStringLiteral("form sealed") || l == QStringLiteral("end") || l.startsWith(QStringLiteral("process "));
            });
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            lines << QStringLiteral("process ") + kRunProcess << QString();
            write(entry, lines.join(u'\n').toUtf8());
        }
        if (c.cut)
            write(entry, lines.mid(0, lines.size() / 2).join(u'\n').toUtf8() + "\n");

        QList<QList<int>> asked;
        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [&](const tolvek::InterruptedAct& a) -> std::optional<QString> {
                asked << a.reports;
                return QStringLiteral("Прервано.");
            },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(asked, (QList<QList<int>>{{1001}})) << "its marked reports go, whole or cut";
        EXPECT_FALSE(QFileInfo::exists(entry));
        if (c.cut) {
            EXPECT_TRUE(done.first().cut);
            EXPECT_EQ(done.first().setAside, entry + QStringLiteral(".aside"));
            EXPECT_TRUE(QFileInfo::exists(entry + QStringLiteral(".aside")));
            for (const QString& f : made)
                ASSERT_TRUE(QFileInfo::exists(f)) << f.toStdString();
            EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral(".tolvek-intake.lock"))));
            continue;
        }
        EXPECT_FALSE(done.first().cut);
        EXPECT_TRUE(done.first().setAside.isEmpty());
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_TRUE(done.first().leftFolders.isEmpty()) << done.first().leftFolders.join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("temp")))) << "every file it noted as made went";
        EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral(".tolvek-intake.lock"))));
    }
}

// A journal the account's settings cannot note as kept is not followed from another start folder;
// that is told in the log, never passed over in silence. The settings file is made a folder, which
// no write can replace, whoever the account is.
TEST(ActJournal, AJournalTheSettingsCannotKeepIsNamedInTheLog)
{
    zared::testing::TempDir start, logs;
    const QString journal = tolvek::ActJournalFolder(start.path());
    ASSERT_TRUE(QDir().mkpath(journal));
    const QString settings = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ZARED"),
                                       QStringLiteral("Tolvek"))
                                 .fileName();
    QFile::remove(settings); // the test process's own settings folder
    ASSERT_TRUE(QDir().mkpath(settings)) << settings.toStdString();
    const QString logFile = logs.file(QStringLiteral("tolvek.log"));
    {
        zared::log::ScopedFile scoped(logFile);
        tolvek::KeepJournal(journal);
    }
    EXPECT_FALSE(tolvek::IsKeptJournal(journal));
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "nothing was logged";
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Не удалось записать в настройки"))
                && text.contains(QDir::toNativeSeparators(QFileInfo(journal).canonicalFilePath())))
        << text.toStdString();
    QDir(settings).removeRecursively();
}

// Regression: the paths of an entry were written as they stand, so a name a hospital gave a file
// of its report folder (a line break in it, and after it "lock ..." or "end") wrote lines of its
// own into the entry of a forming that archived the file: killed there, the start took nothing
// back, or said so while leaving the payers' copies. Every path of an entry is now escaped once
// and read back as it was, a name that is not UTF-8 with its bytes; an entry of the last version,
// whose paths are not escaped, still reads them as they stand.
TEST(ActJournal, AnEntrysPathsAreEscapedOnceAndReadBackAsTheyWere)
{
    using Kind = tolvek::UndoStep::Kind;
    const struct {
        const char* what;
        QString name;
        bool lastVersion; // the entry as the version before wrote it
        bool nothingToEscape = false;
    } cases[] = {
        {"a line break and an end mark", QStringLiteral("a\nend"), false},
        {"a forged lock and a step", QStringLiteral("b\nlock 0123456789abcdef0123456789abcdef\nundo-remove x"), false},
        {"a tab and a backslash", QStringLiteral("c\td\\e"), false},
        {"a name that is not UTF-8", os::nameFromBytes(cp1251(QStringLiteral("Счет.xls"))), false},
        {"a backslash in an entry of the last version", QStringLiteral("f\\nend"), true},
        // Written as they are: the second half of 📄 is no byte kept apart, and a byte-order mark
        // stays where it stands.
        {"a character outside the basic plane", QStringLiteral("📄 Счет.xls"), false, true},
        {"a byte-order mark first", QString(QChar(0xFEFF)) + QStringLiteral("a.txt"), false, true},
    };
    // The entry of a run whose paths hold nothing to escape: every other is as long, line for line.
    int plainLines = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const QString& name) { return r.file(name); };
        const auto put = [](const QString& path, const QByteArray& bytes) {
            const int fd = ::open(os::nameBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0) << os::shownPath(path).toStdString();
            ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
            ::close(fd);
        };
        const auto there = [](const QString& path) {
            struct stat st {};
            return ::lstat(os::nameBytes(path).constData(), &st) == 0;
        };
        QDir().mkpath(at("ОМС"));
        put(at("ОМС/") + c.name, "moved into the archive");
        put(at("ОМС/copy ") + c.name, "copied into the archive");
        const QString act = at(QStringLiteral("Кр0503_0907.txt"));
        write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
        write(act + QStringLiteral(".part"), cp1251(QStringLiteral("Акт\r\n")));
        write(at(".tolvek-intake.lock"), "WS-12\n101\n");
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
        e.reportFolder = r.path();
        e.process = kRunProcess;
        e.undo = {{Kind::Remove, at("ОМС"), {}},
                  {Kind::MoveBack, at("ОМС/") + c.name, at(c.name)},
                  {Kind::Remove, at("ОМС/copy ") + c.name, {}}};
        const QString entry = tolvek::OpenActEntry(journal, e);
        QFile written(entry);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        QByteArray text = written.readAll();
        written.close();
        if (c.lastVersion) {
            // As the version before wrote it: no word that its paths are escaped, and none escaped.
            text.replace("paths escaped\n", "").replace("\\\\", "\\");
            write(entry, text);
        } else {
            const int lines = int(text.count('\n'));
            if (plainLines < 0)
                plainLines = lines;
            EXPECT_EQ(lines, plainLines) << text.constData();
            if (!c.nothingToEscape)
                EXPECT_FALSE(text.contains(os::nameBytes(c.name))) << "the name stands in the entry as it is";
        }

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });

        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_EQ(done.first().setAside, QString());
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_TRUE(there(at(c.name))) << "moved back under its own name";
        EXPECT_FALSE(there(at("ОМС/copy ") + c.name)) << "the copy goes";
        EXPECT_FALSE(there(at("ОМС")));
        EXPECT_FALSE(QFileInfo::exists(at(".tolvek-intake.lock")));
        // A name Qt cannot list is removed by its bytes, or the folder would outlive the test.
        ::unlink(os::nameBytes(at(c.name)).constData());
    }
}

namespace {

// In a mount namespace of its own (the mount goes with the child): the folder args[0] mounted
// again at args[1] (a bind mount, as a share mounted under two names), then the start's finisher
// over the journal args[2] for the dead runs of the folder as named by args[1]. Writes how many it
// finished into args[3]; exit 77 when no mount can be made here.
ZARED_CHILD_TASK(FinishThroughABindMount)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount(QFile::encodeName(args.value(0)).constData(), QFile::encodeName(args.value(1)).constData(), nullptr,
                   MS_BIND, nullptr)
            != 0)
        return 77;
    tolvek::FinishScope scope;
    scope.reportFolder = args.value(1);
    const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
        args.value(2), QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
        [](const os::ProcessIdentity&, const QDateTime&) { return false; }, scope);
    QFile out(args.value(3));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QByteArray::number(done.size()) + QByteArray(!done.isEmpty() && done.first().takenBack ? " taken back" : ""));
    return 0;
}

} // namespace

// Regression: a folder was known by its path with every link resolved, and one folder mounted
// twice (a share under two names, a bind mount) resolves to two paths: a run started from another
// start folder, on the folder under its other name, found no dead run of "its" folder in the
// journal the dead run's lock names, took the lock over and worked there while the dead run's
// changes stood untaken. The folder is now one folder by its device and inode: the dead run is
// finished first, its changes taken back.
TEST(ActJournal, OneFolderMountedUnderTwoNamesIsOneFolder)
{
    using Kind = tolvek::UndoStep::Kind;
    zared::testing::TempDir start, base;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString r = base.file(QStringLiteral("report"));
    const QString mounted = base.file(QStringLiteral("mounted"));
    QDir().mkpath(r + "/ОМС");
    QDir().mkpath(mounted);
    write(r + "/ОМС/sfakt1.xls", "invoice moved into the archive");
    const QString act = r + "/Кр0503_0907.txt";
    write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
    write(act + QStringLiteral(".part"), cp1251(QStringLiteral("Акт\r\n")));
    write(r + "/.tolvek-intake.lock", "WS-12\n101\n");
    tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, tolvek::ActRun::Forming, false};
    e.reportFolder = r;
    e.process = kRunProcess;
    e.undo = {{Kind::Remove, r + "/ОМС", {}}, {Kind::MoveBack, r + "/ОМС/sfakt1.xls", r + "/sfakt1.xls"}};
    const QString entry = tolvek::OpenActEntry(journal, e);
    const QString result = start.file(QStringLiteral("finished"));

    const zared::testing::ChildEnd end =
        zared::testing::runChildTask(QStringLiteral("FinishThroughABindMount"), {r, mounted, journal, result}, {}, {}, 60000);
    if (end.exitCode == 77)
        GTEST_SKIP() << "a bind mount cannot be made here (no mount namespace or no right to mount)";

    ASSERT_EQ(end.exitCode, 0) << end.output.constData();
    QFile out(result);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "1 taken back");
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(read(r + "/sfakt1.xls"), QStringLiteral("invoice moved into the archive"));
    EXPECT_FALSE(QFileInfo::exists(r + "/ОМС"));
    EXPECT_FALSE(QFileInfo::exists(r + "/.tolvek-intake.lock"));
    EXPECT_TRUE(QDir(mounted).isEmpty()) << "the mount went with the child";
}

namespace {

// Regression: a start folder whose journal folder could not be made (a file or a named pipe under
// its name) let every run go on without an entry, untold: killed, nothing it changed was ever
// taken back. The run is refused before it takes the folder, naming what lies there.
TEST(ActJournal, ARunIsRefusedWhenItsJournalFolderCannotBeMade)
{
    const struct {
        const char* what;
        bool pipe;
    } cases[] = {{"a file", false}, {"a named pipe", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, report;
        const QString journal = tolvek::ActJournalFolder(start.path());
        if (c.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0644), 0);
        else
            write(journal, "x");
        tolvek::FolderClaim claim;
        tolvek::FolderClaim::Request r;
        r.folder = report.path();
        r.journalFolder = journal;
        r.host = QStringLiteral("WS-12");
        r.pid = 101;
        r.user = QStringLiteral("ivanov");
        r.run = tolvek::ActRun::Forming;
        const QString refusal = claim.take(r);
        EXPECT_TRUE(refusal.contains(QDir::toNativeSeparators(journal) + QStringLiteral(": на ее месте лежит не папка")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Работа с отчетом из папки %1 не начата").arg(report.path())))
            << refusal.toStdString();
        EXPECT_FALSE(QFileInfo::exists(report.file(tolvek::ReportFolderLock::kFileName)));
        EXPECT_EQ(QDir(report.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

} // namespace
