// The journal of the acts being written: at the start only this workstation's acts of runs
// that are gone are ended and take their names; the others are left as they are.

#include "tolvek/core/ActJournal.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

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
