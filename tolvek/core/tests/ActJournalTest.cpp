// The journal of the acts being written: at the start only this workstation's acts of runs
// that are gone are ended and take their names; the others are left as they are.

#include "tolvek/core/ActJournal.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <sys/file.h>

using namespace zared;

namespace {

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
            [](qint64 pid) { return pid == 202; });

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

// An entry naming anything but an act beside its working file is dropped, and nothing is
// appended to or renamed over what it names.
TEST(ActJournal, EntryThatNamesOtherFilesIsDropped)
{
    zared::testing::TempDir start, other;
    const QString journal = tolvek::ActJournalFolder(start.path());
    const QString victim = other.file(QStringLiteral("tolvek.ini"));
    write(victim, "[Main]\r\n");
    write(other.file(QStringLiteral("x.part")), "x");
    const QString entry = tolvek::OpenActEntry(
        journal, {QStringLiteral("WS-12"), 101, other.file(QStringLiteral("x.part")), victim, tolvek::ActRun::Intake, true});
    const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
        journal, QStringLiteral("WS-12"), [](const tolvek::InterruptedAct&) { return QStringLiteral("!"); },
        [](qint64) { return false; });
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(read(victim), QStringLiteral("[Main]\r\n"));
    EXPECT_EQ(read(other.file(QStringLiteral("x.part"))), QStringLiteral("x"));
}

// A dead run's act lying in the packages' work folder goes where the run would have put it,
// never over another act, and the run's working folders go; what a live run still works in,
// what is not a run's working folder and what the start cannot finish now stay.
TEST(ActJournal, ADeadRunsActLeavesItsWorkFolderWhichThenGoes)
{
    const QString written = QStringLiteral("Акт первичного технологического контроля\r\n");
    const struct {
        const char* what;
        tolvek::ActRun run;
        bool newFolder;            // the act's home is a new folder of the formed packages' name
        bool homeTaken;            // an act of that name (or that folder) is already there
        bool liveRunInTemp;        // a live run of the workstation notes the same work folder
        const char* workName;      // the working folder's name
        bool later;                // the start cannot finish the run now
        const char* expectedHome;  // where the act ends, relative to the report folder; empty: not moved
        bool workFolderGoes;
    } cases[] = {
        {"an intake's act", tolvek::ActRun::Intake, false, false, false, "temp", false, "ОМС_1004_0907.txt", true},
        {"beside an act of the same name", tolvek::ActRun::Intake, false, true, false, "temp", false,
         "ОМС_1004_0907_2.txt", true},
        {"a forming act, its folder's name taken", tolvek::ActRun::Forming, true, true, false, "temp", false,
         "ОМС_март2018_1/ОМС_1004_0907.txt", true},
        {"a live run works in the folder", tolvek::ActRun::Intake, false, false, true, "temp", false,
         "ОМС_1004_0907.txt", false},
        {"not a run's working folder", tolvek::ActRun::Intake, false, false, false, "archive", false, "", false},
        {"removal of its reports must wait", tolvek::ActRun::Forming, false, false, false, "temp", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir start, report;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const QString work = report.file(QString::fromUtf8(c.workName));
        QDir().mkpath(work);
        write(QDir(work).filePath(QStringLiteral("HM340001.xml")), "<ZL_LIST/>");
        const QString act = QDir(work).filePath(QStringLiteral("ОМС_1004_0907.txt"));
        write(act, cp1251(tolvek::kActNotFinishedLine + QStringLiteral("\r\n")));
        write(act + QStringLiteral(".part"), cp1251(written));
        if (c.homeTaken) {
            write(report.file(QStringLiteral("ОМС_1004_0907.txt")), "other");
            QDir().mkpath(report.file(QStringLiteral("ОМС_март2018")));
        }
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, act + QStringLiteral(".part"), act, c.run, false};
        e.reports = {1001, 1002};
        e.actHome = c.newFolder ? report.file(QStringLiteral("ОМС_март2018")) : report.path();
        e.actHomeIsNewFolder = c.newFolder;
        e.workFolders = {work};
        const QString entry = tolvek::OpenActEntry(journal, e);
        if (c.liveRunInTemp) {
            tolvek::ActEntry live{QStringLiteral("WS-12"), 202, report.file("x.txt.part"), report.file("x.txt"),
                                  tolvek::ActRun::Intake, false};
            live.workFolders = {work};
            tolvek::OpenActEntry(journal, live);
        }

        QList<QList<int>> asked;
        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [&](const tolvek::InterruptedAct& a) -> std::optional<QString> {
                asked << a.reports;
                if (c.later)
                    return std::nullopt;
                return QStringLiteral("Акт не завершен.");
            },
            [](qint64 pid) { return pid == 202; });

        EXPECT_EQ(asked, (QList<QList<int>>{{1001, 1002}})) << "the entry's reports, for the dead run only";
        if (c.later) {
            EXPECT_TRUE(done.isEmpty());
            EXPECT_TRUE(QFile::exists(entry));
            EXPECT_EQ(read(act + QStringLiteral(".part")), written);
            EXPECT_TRUE(QFileInfo(work).isDir());
            continue;
        }
        ASSERT_EQ(done.size(), 1);
        const QString home = QString::fromUtf8(c.expectedHome);
        const QString finalPath = home.isEmpty() ? act : report.file(home);
        EXPECT_EQ(done.first().finalPath, finalPath);
        EXPECT_EQ(done.first().movedFrom, home.isEmpty() ? QString() : act);
        EXPECT_EQ(read(finalPath), written + QStringLiteral("\r\nАкт не завершен.\r\n"));
        EXPECT_FALSE(QFile::exists(entry));
        EXPECT_EQ(QFileInfo(work).exists(), !c.workFolderGoes);
        if (c.homeTaken)
            EXPECT_EQ(read(report.file(QStringLiteral("ОМС_1004_0907.txt"))), QStringLiteral("other"));
    }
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
        tolvek::FinishInterruptedWork(journal, QStringLiteral("WS-12"), [](qint64 pid) { return pid == 202; });

    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(QFile::exists(liveEntry));
    EXPECT_TRUE(QFile::exists(foreignEntry));
    EXPECT_FALSE(QFile::exists(otherEntry));
    EXPECT_EQ(read(QDir(live).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("x"));
    EXPECT_EQ(read(QDir(other).filePath(QStringLiteral("stacion.dbf"))), QStringLiteral("x"));
}

// A forming killed half way through its archive and packages: at the start what it noted goes
// back in its report folder, last first. A file moved into the archive returns (the act with it,
// then ended there), one it replaced there comes back as a copy, a copy it made goes; its
// packages' folder and working folders go, and the archive folder it made once empty; so does its
// lock of the folder. Nothing outside the report folder is touched, no file that stands where
// one would return is replaced or lost, and a report folder a live run holds waits.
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
        zared::testing::TempDir start, r, other;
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
        write(other.file(QStringLiteral("victim.dbf")), "not the run's");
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
        e.undo = {{Kind::Remove, at("ОМС"), {}},
                  {Kind::Remove, at("ОМС/stacion.dbf"), {}},
                  {Kind::MoveBack, at("ОМС/sfakt1.xls"), at("sfakt1.xls")},
                  {Kind::CopyBack, at("ОМС/sreestr1.xls"), at("sreestr1.xls")},
                  {Kind::MoveBack, at("ОМС/profils1.xls"), at("profils1.xls")},
                  {Kind::MoveBack, at("ОМС/sfakti1.xls"), at("sfakti1.xls")},
                  {Kind::MoveBack, at("ОМС/Кр0503_0907.txt"), at("Кр0503_0907.txt")},
                  {Kind::Remove, other.file(QStringLiteral("victim.dbf")), {}},
                  {Kind::MoveBack, other.file(QStringLiteral("victim.dbf")), at("victim.dbf")},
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
                [](qint64 pid) { return pid == 202; });
        };
        if (c.mustWait) {
            EXPECT_TRUE(finish(true).isEmpty());
            EXPECT_EQ(read(at("Кр0503_0907.txt")), written) << "taken back, the act waiting with its reports";
            EXPECT_TRUE(QFile::exists(entry));
        }
        const QList<tolvek::InterruptedAct> done = finish(false);

        EXPECT_EQ(read(other.file(QStringLiteral("victim.dbf"))), QStringLiteral("not the run's"));
        EXPECT_FALSE(QFile::exists(at("victim.dbf")));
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

// A report folder whose lock names a run of another workstation, or a live run of this one,
// is that run's while it works, even when no advisory lock shows it here (such locks do not
// reach across machines, and a run holds its lock only a moment after it made the file): a
// dead run's changes there wait, and the lock stays. One naming a dead run of this workstation
// goes.
TEST(ActJournal, AReportFolderAnotherRunHoldsWaits)
{
    using Kind = tolvek::UndoStep::Kind;
    const struct {
        const char* lock;
        bool takenBack;
    } cases[] = {
        {"WS-7\n101\n", false},  // another workstation, the same process number
        {"WS-7\n555\n", false},  // another workstation
        {"WS-12\n202\n", false}, // a live run here, its advisory lock not yet taken
        {"", false},             // made a moment ago, not yet written
        {"WS-12\n303\n", true},  // another dead run here
        {"ws-12\n101\n", true},  // the dead run itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        zared::testing::TempDir start, r;
        const QString journal = tolvek::ActJournalFolder(start.path());
        const auto at = [&](const char* name) { return r.file(QString::fromUtf8(name)); };
        QDir().mkpath(at("ОМС"));
        write(at("ОМС/sfakt1.xls"), "invoice");
        write(at("ОМС/Кр0503_0907.txt"), cp1251(QStringLiteral("Акт\r\n")));
        write(at(".tolvek-intake.lock"), QByteArray(c.lock));
        tolvek::ActEntry e{QStringLiteral("WS-12"), 101, at("ОМС/Кр0503_0907.txt.part"), at("ОМС/Кр0503_0907.txt"),
                           tolvek::ActRun::Forming, true};
        e.reportFolder = r.path();
        e.undo = {{Kind::Remove, at("ОМС"), {}},
                  {Kind::MoveBack, at("ОМС/sfakt1.xls"), at("sfakt1.xls")},
                  {Kind::MoveBack, at("ОМС/Кр0503_0907.txt"), at("Кр0503_0907.txt")}};
        const QString entry = tolvek::OpenActEntry(journal, e);

        const QList<tolvek::InterruptedAct> done = tolvek::FinishInterruptedActs(
            journal, QStringLiteral("WS-12"),
            [](const tolvek::InterruptedAct&) -> std::optional<QString> { return QStringLiteral("Прервано."); },
            [](qint64 pid) { return pid == 202; });

        if (!c.takenBack) {
            EXPECT_TRUE(done.isEmpty());
            EXPECT_TRUE(QFile::exists(entry));
            EXPECT_EQ(read(at("ОМС/sfakt1.xls")), QStringLiteral("invoice"));
            EXPECT_FALSE(QFileInfo::exists(at("sfakt1.xls")));
            EXPECT_TRUE(QFileInfo::exists(at(".tolvek-intake.lock")));
            continue;
        }
        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_EQ(read(at("sfakt1.xls")), QStringLiteral("invoice"));
        EXPECT_FALSE(QFileInfo::exists(at(".tolvek-intake.lock")));
    }
}
