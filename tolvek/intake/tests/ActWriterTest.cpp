#include "ActFile.h"
#include "ActWriter.h"

#include "QtPrinters.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TempDir.h"
#include "tolvek/runs/ActJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <memory>

using zared::intake::ActHeader;
using zared::intake::ActWriter;
using zared::intake::testing::readActLines;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(ActWriterName, PrefixDateAndTimeTag)
{
    struct Case {
        int tipStac;
        QTime time;
        const char* expected;
    } cases[] = {
        {1, QTime(9, 7, 12), "Кр0503_0907.txt"},
        {1, QTime(14, 30, 0), "Кр0503_1430.txt"},
        {2, QTime(0, 5, 0), "ДнПол0503_0005.txt"},
        {3, QTime(23, 59, 59), "Дом0503_2359.txt"},
        {4, QTime(10, 0, 0), "ДнСт0503_1000.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActWriter::reportActName(c.tipStac, "05.03.2014", ActWriter::timeTag(c.time)),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(ActWriter::uploadActName("ВМП", "05.03.2014", "0907"), QStringLiteral("ВМП_0503_0907.txt"));
    EXPECT_EQ(ActWriter::bedDayUnit(1), QStringLiteral("к/дн."));
    EXPECT_EQ(ActWriter::bedDayUnit(4), QStringLiteral("п/дн."));
}

// Regression: a second run within the same minute used to overwrite the first run's act.
TEST(ActWriterName, SecondRunInSameMinuteKeepsFirstAct)
{
    zared::testing::TempDir dir;
    const QString first = ActWriter::freshPath(dir.path(), "Кр0503_0907.txt");
    EXPECT_EQ(first, dir.file("Кр0503_0907.txt"));
    ActWriter a;
    a.open(first);
    a.line("first");
    a.close();
    const QString second = ActWriter::freshPath(dir.path(), "Кр0503_0907.txt");
    EXPECT_EQ(second, dir.file("Кр0503_0907_2.txt"));
    ActWriter b;
    b.open(second);
    b.line("second");
    b.close();
    EXPECT_EQ(ActWriter::freshPath(dir.path(), "Кр0503_0907.txt"), dir.file("Кр0503_0907_3.txt"));
    EXPECT_EQ(readActLines(first), QStringList{"first"});
}

TEST(ActWriterFile, HeaderInCp1251WithCrLfAndStopEnding)
{
    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file("act.txt"));
    ActHeader h;
    h.versionTag = "Tolvek v.2.1.0 от 01.02.2014";
    h.lpuFullName = "\t ГБУЗ Городская больница №1 \r\n";
    h.periodBeg = QDate(2014, 2, 1);
    h.periodEnd = QDate(2014, 2, 28);
    h.tipStac = 2;
    h.intakeDateText = "05.03.2014";
    h.startTime = QTime(9, 7, 5);
    h.databaseName = "/data/rep2014.fdb";
    act.writeHeader(h);
    act.stopEndingWithRule();
    act.close();

    const QStringList expected = {
        "Акт первичного технологического контроля",
        "версия программы: Tolvek v.2.1.0 от 01.02.2014",
        "",
        "ЛПУ: ГБУЗ Городская больница №1.",
        "Вид оплаты: ",
        "Отчет за период с 01.02.2014 по 28.02.2014.",
        "Тип стационара: дневной при поликлинике.",
        "Дата приема: 05.03.2014. Время приема: 09:07:05",
        "",
        "База данных: /data/rep2014.fdb",
        "",
        "",
        QString(65, '='),
        "",
        "Подпись экономиста:",
    };
    EXPECT_LINES(readActLines(dir.file("act.txt")), expected);
    const QByteArray bytes = readBytes(dir.file("act.txt"));
    // Windows-1251: "А" is 0xC0; every line ends with CR LF, no byte-order mark.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0xC0);
    EXPECT_TRUE(bytes.endsWith("\xCF\xEE\xE4\xEF\xE8\xF1\xFC \xFD\xEA\xEE\xED\xEE\xEC\xE8\xF1\xF2\xE0:\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), expected.size());
    EXPECT_EQ(bytes.count('\n'), expected.size());
}

TEST(ActWriterTable, CellsRightAlignedLongTextPushesRow)
{
    EXPECT_EQ(ActWriter::row({{"12", 5}, {"Иванов", 8}}), QStringLiteral("|   12|  Иванов|"));
    EXPECT_EQ(ActWriter::row({{"Длинноефамилие", 5}, {"x", 2}}), QStringLiteral("|Длинноефамилие| x|"));
    EXPECT_EQ(ActWriter::rowLength({15, 20, 15, 20}), 75);
    EXPECT_EQ(ActWriter::rowLength({10, 20, 15, 15, 10, 3, 10, 10}), 102);
}

TEST(ActWriterFile, WriteToClosedActOrUncreatableFileThrows)
{
    ActWriter act;
    EXPECT_THROW(act.line("x"), zared::intake::ActWriteError);
    EXPECT_THROW(act.open("/nonexistent-folder/act.txt"), zared::intake::ActWriteError);
}

// Regression: a link planted in the report folder at the act's name received the act, with
// the patients' names, wherever it pointed; an existing act of the same name was overwritten.
TEST(ActWriterFile, PlantedLinkOrExistingFileAtTheActsNameStaysUntouched)
{
    zared::testing::TempDir elsewhere;
    const QString target = elsewhere.file("target.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const struct {
        const char* what;
        QString linkTo; // empty: a plain file of the same name
    } cases[] = {{"link to a file", target}, {"dangling link", elsewhere.file("new.txt")}, {"earlier act", QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        const QString name = dir.file("Кр0503_0907.txt");
        if (c.linkTo.isEmpty()) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        } else {
            ASSERT_TRUE(QFile::link(c.linkTo, name));
        }
        ActWriter act;
        act.open(name);
        act.line("Иванов Иван Петрович");
        act.close();
        EXPECT_EQ(act.fileName(), dir.file("Кр0503_0907_2.txt"));
        EXPECT_EQ(readActLines(act.fileName()), QStringList{"Иванов Иван Петрович"});
        EXPECT_EQ(readBytes(target), "keep");
        EXPECT_FALSE(QFile::exists(elsewhere.file("new.txt")));
        if (c.linkTo.isEmpty())
            EXPECT_EQ(readBytes(name), "earlier");
    }
}

// While the act is written its name holds only the line that it is not finished; the act
// takes its name whole when closed. A link or a file at the working name is not written
// through: the act takes the next name.
TEST(ActWriterFile, ActTakesItsNameOnlyWhenWhole)
{
    zared::testing::TempDir elsewhere;
    const QString target = elsewhere.file("target.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    zared::testing::TempDir dir;
    ActWriter act;
    act.open(dir.file("Кр0503_0907.txt"));
    EXPECT_EQ(act.fileName(), dir.file("Кр0503_0907.txt"));
    act.line("Иванов Иван Петрович");
    act.line("Подпись экономиста:");
    EXPECT_EQ(readActLines(act.fileName()), QStringList{zared::tolvek::kActNotFinishedLine});
    act.close();
    EXPECT_EQ(readActLines(act.fileName()), (QStringList{"Иванов Иван Петрович", "Подпись экономиста:"}));
    EXPECT_FALSE(QFileInfo::exists(ActWriter::workingPath(act.fileName())));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Кр0503_0907.txt"});

    // A working file left at the next name (a link here) makes that name taken too.
    ASSERT_TRUE(QFile::link(target, ActWriter::workingPath(dir.file("Кр0503_0907_2.txt"))));
    EXPECT_EQ(ActWriter::freshPath(dir.path(), "Кр0503_0907.txt"), dir.file("Кр0503_0907_3.txt"));
    ActWriter next;
    next.open(dir.file("Кр0503_0907.txt"));
    next.line("второй");
    next.close();
    EXPECT_EQ(next.fileName(), dir.file("Кр0503_0907_3.txt"));
    EXPECT_EQ(readBytes(target), "keep");
}

// A user with write access to the report folder puts the work folder the act is written in away
// and a link to another hospital's folder in its place: after the run checked the work folder and
// before the act is made, or while the act is written (the moment its name appears, the watcher
// racing the run as another program would). The act is made, written and takes its name in the
// folder the run checked; the folder the link leads to stays byte for byte as it was.
TEST(ActWriterFile, WorkFolderSwappedForALinkLeadsTheActNowhereElse)
{
    const QString name = QStringLiteral("ВМП_0503_0907.txt");
    enum class When { BeforeMade, AsItAppears, BeforeRename };
    const struct {
        const char* what;
        When when;
    } cases[] = {{"swapped between the check and the act's creation", When::BeforeMade},
                 {"swapped by a watcher the moment the act's name appears", When::AsItAppears},
                 {"swapped while the act is written, before its rename", When::BeforeRename}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        const QString outside = dir.file("other-hospital");
        const QString temp = dir.file("report/temp");
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(QDir().mkpath(temp));
        {
            QFile f(QDir(outside).filePath(name + ".part"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("another hospital's file");
        }
        const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
        const zared::os::FolderHandle checked = zared::os::FolderHandle::open(temp);
        ASSERT_TRUE(checked.isOpen()) << checked.error().toStdString();
        const auto swap = [&] { return QDir().rename(temp, temp + ".moved") && QFile::link(outside, temp); };
        std::unique_ptr<zared::testing::SwapWatcher> watcher;
        if (c.when == When::AsItAppears)
            watcher = std::make_unique<zared::testing::SwapWatcher>(temp, name, outside);
        if (c.when == When::BeforeMade)
            ASSERT_TRUE(swap());
        ActWriter act;
        act.open(checked, name);
        if (watcher)
            ASSERT_TRUE(watcher->waitSwapped()) << watcher->report();
        act.line("Иванов Иван Петрович");
        if (c.when == When::BeforeRename)
            ASSERT_TRUE(swap());
        act.line("Подпись экономиста:");
        EXPECT_NO_THROW(act.close());
        EXPECT_EQ(zared::testing::treeSnapshot(outside), before);
        EXPECT_EQ(readActLines(QDir(temp + ".moved").filePath(name)), (QStringList{"Иванов Иван Петрович", "Подпись экономиста:"}));
        EXPECT_EQ(QDir(temp + ".moved").entryList(QDir::Files | QDir::Hidden), QStringList{name});
        EXPECT_TRUE(QFileInfo(temp).isSymLink());
    }
}

// What a run noted as its own before its engine opened the act (the forming folders' preparation,
// noted by whoever took the report folder) stays noted once the act is opened: a run that dies
// with its act unfinished has it taken back, though its engine names no working folder. The run
// is this process, which the writer names whole in the entry, as a real run does.
TEST(ActWriterJournal, WhatTheRunNotedBeforeItsActStaysItsOwn)
{
    using Kind = zared::tolvek::UndoStep::Kind;
    zared::testing::TempDir start, r;
    const QString journal = zared::tolvek::ActJournalFolder(start.path());
    const QString forming = r.file(QStringLiteral("Отчет по стационару"));
    const QString copy = forming + QStringLiteral("/2778/stacion.dbf");
    const QString mark = QStringLiteral("0123456789abcdef0123456789abcdef");
    zared::tolvek::ActEntry noted;
    noted.host = QStringLiteral("WS-12");
    noted.pid = QCoreApplication::applicationPid();
    noted.process = zared::os::identityOfRun(noted.pid).text();
    noted.run = zared::tolvek::ActRun::Forming;
    noted.reportFolder = r.path();
    noted.lockToken = mark;
    noted.workFolders = {forming};
    noted.undo = {{Kind::Remove, forming, {}}, {Kind::Remove, forming + QStringLiteral("/2778"), {}}, {Kind::Remove, copy, {}}};
    const QString entry = zared::tolvek::OpenActEntry(journal, noted);
    ASSERT_TRUE(QDir().mkpath(forming + QStringLiteral("/2778")));
    QFile made(copy);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    // Recorded as made, as the run's claim records it while it prepares.
    noted.recordsMade = true;
    ASSERT_TRUE(zared::tolvek::RecordMade(noted.undo, copy));
    const QString act = r.file(QStringLiteral("Кр0503_0907.txt"));
    {
        ActWriter w;
        w.setJournal(journal, noted.host, noted.pid, noted.run, noted.reportFolder);
        w.adoptRunEntry(entry, noted);
        w.setRunPlaces(QString(), {});
        w.open(act);
        w.line(QStringLiteral("Акт"));
        // The run dies here: its act stays unfinished, with its entry and its folder's lock.
    }
    QFile lock(r.file(QStringLiteral(".tolvek-intake.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("WS-12\n" + QByteArray::number(noted.pid) + "\nivanov\n09:00:00 05.03.2014\n" + mark.toUtf8() + "\n");
    lock.close();

    const QList<zared::tolvek::InterruptedAct> done = zared::tolvek::FinishInterruptedActs(
        journal, QStringLiteral("WS-12"), [](const zared::tolvek::InterruptedAct&) { return QStringLiteral("Прервано."); },
        [](const zared::os::ProcessIdentity&, const QDateTime&) { return false; });

    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().takenBack);
    EXPECT_FALSE(QFileInfo::exists(forming));
    EXPECT_EQ(readActLines(act), (QStringList{QStringLiteral("Акт"), QString(), QStringLiteral("Прервано.")}));
}
