// A file of a folder others write held open through the folder's handle: a library or a child
// process that opens it by the path it is given reads that very file, whatever is put under its
// name meanwhile.
#include "platform/os/HeldFile.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using zared::os::FolderHandle;
using zared::os::HeldFile;

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Regression: a workbook or a table checked through the folder's handle was then opened again by
// its path, so a link swapped in between was read as the hospital's own file.
TEST(HeldFile, ItsPathReadsTheFileHeldWhateverTakesItsNameMeanwhile)
{
    zared::testing::TempDir tmp;
    const QString report = tmp.file("report");
    const QString outside = tmp.file("other hospital");
    put(report + "/sreestr1.xls", "own register");
    put(outside + "/sreestr1.xls", "another hospital's register");
    const FolderHandle h = FolderHandle::open(report);
    const HeldFile held = HeldFile::open(h, "sreestr1.xls", 1024);
    ASSERT_TRUE(held.isOpen()) << held.error().toStdString();
    EXPECT_EQ(held.size(), 12);

    // The name now leads to another hospital's file.
    ASSERT_TRUE(QFile::rename(report + "/sreestr1.xls", report + "/moved.xls"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/sreestr1.xls").constData(),
                        QFile::encodeName(report + "/sreestr1.xls").constData()),
              0);

    EXPECT_EQ(contents(held.path()), "own register");
    // A child process of the program (the legacy workbook reader is one) reads it too.
    QProcess cat;
    cat.start(QStringLiteral("cat"), {held.path()});
    ASSERT_TRUE(cat.waitForFinished(30000));
    EXPECT_EQ(cat.readAllStandardOutput(), "own register");
    EXPECT_EQ(contents(outside + "/sreestr1.xls"), "another hospital's register");
}

TEST(HeldFile, WhatIsNoRegularFileOrTooLongIsNotHeldAndIsNamed)
{
    zared::testing::TempDir tmp;
    put(tmp.file("big.xls"), QByteArray(100, 'x'));
    put(tmp.file("other/file.xls"), "x");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.file("other/file.xls")).constData(), QFile::encodeName(tmp.file("link.xls")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.file("pipe.xls")).constData(), 0600), 0);
    const FolderHandle h = FolderHandle::open(tmp.path());
    const struct {
        const char* name;
        qint64 limit;
        QString error; // the start of what it says
    } cases[] = {
        {"big.xls", 99, "Файл " + tmp.file("big.xls") + " длиннее 99 байт: он не читается."},
        {"link.xls", -1, "Файл " + tmp.file("link.xls") + " является ссылкой"},
        {"pipe.xls", -1, tmp.file("pipe.xls") + " не является обычным файлом"},
        {"other", -1, tmp.file("other") + " является папкой"},
        {"missing.xls", -1, "Не удалось открыть файл " + tmp.file("missing.xls") + ": не найден."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeldFile f = HeldFile::open(h, QString::fromLatin1(c.name), c.limit);
        EXPECT_FALSE(f.isOpen());
        EXPECT_TRUE(f.path().isEmpty());
        EXPECT_TRUE(f.error().startsWith(c.error)) << f.error().toStdString();
    }
    EXPECT_TRUE(HeldFile::open(h, "big.xls", 100).isOpen());
    EXPECT_TRUE(HeldFile::open(h, "other/file.xls").isOpen());
}

TEST(HeldFile, AMessageNamesTheFileAsTheUserKnowsIt)
{
    zared::testing::TempDir tmp;
    put(tmp.file("sfakt1.xls"), "x");
    const HeldFile f = HeldFile::open(FolderHandle::open(tmp.path()), "sfakt1.xls");
    ASSERT_TRUE(f.isOpen());
    const QString other = f.path() + "1"; // another descriptor's path: not this file's
    EXPECT_EQ(f.told("Файл \"" + f.path() + "\" не является книгой Excel; " + other),
              "Файл \"" + tmp.file("sfakt1.xls") + "\" не является книгой Excel; " + other);
}
