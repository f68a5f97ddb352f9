// A workbook of a folder others write, read through the folder's handle: the workbook found there
// is the one read (.xlsx in this process, a legacy .xls by the reader's child process), what is no
// workbook file of the folder is refused by name, and a message names the file as the user knows it.
#include "WorkbookAt.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/HeldFile.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zared;
using namespace zared::xlsx;

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QString refusalOf(const os::FolderHandle& folder, const QString& name, qint64 limit = -1)
{
    try {
        openWorkbookAt(folder, name, limit);
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<read>");
}

} // namespace

TEST(WorkbookAt, TheWorkbookOfTheFolderIsReadInEitherFormat)
{
    zared::testing::TempDir dir;
    {
        Workbook b;
        b.activeSheet().setText(4, 1, QStringLiteral("Страховая 2778"));
        b.saveAs(dir.file(QStringLiteral("sreestr1.xlsx")));
    }
    ASSERT_TRUE(QFile::copy(zared::sourceDir() + QStringLiteral("/platform/xlsx/tests/data/legacy.xls"),
                            dir.file(QStringLiteral("sfakt1.xls"))));
    const os::FolderHandle folder = os::FolderHandle::open(dir.path());

    EXPECT_EQ(openWorkbookAt(folder, QStringLiteral("sreestr1.xlsx"))->activeSheet().text(4, 1),
              QStringLiteral("Страховая 2778"));
    // The legacy reader is a child process: it reads the file this process holds.
    EXPECT_DOUBLE_EQ(openWorkbookAt(folder, QStringLiteral("sfakt1.xls"))->sheet(QStringLiteral("Счет")).number(17, 8),
                     98765.43);
}

TEST(WorkbookAt, WhatIsNoWorkbookFileOfTheFolderIsRefusedByItsName)
{
    zared::testing::TempDir dir;
    const QString outside = dir.file(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    {
        Workbook b;
        b.saveAs(outside + QStringLiteral("/other.xlsx"));
    }
    const QString report = dir.file(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(report));
    ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/other.xlsx")).constData(),
                        QFile::encodeName(report + QStringLiteral("/sreestr1.xlsx")).constData()),
              0);
    put(report + QStringLiteral("/junk.xlsx"), "no workbook at all");
    put(report + QStringLiteral("/big.xlsx"), QByteArray(2048, 'x'));
    const os::FolderHandle folder = os::FolderHandle::open(report);

    const struct {
        const char* name;
        qint64 limit;
        QString said; // what the refusal starts with
    } cases[] = {
        {"sreestr1.xlsx", -1, QStringLiteral("Файл %1/sreestr1.xlsx является ссылкой").arg(report)},
        {"big.xlsx", 1024, QStringLiteral("Файл %1/big.xlsx длиннее 1024 байт").arg(report)},
        // The reader's own words, the file named by its path in the folder.
        {"junk.xlsx", -1, QStringLiteral("Файл \"%1/junk.xlsx\" не является книгой Excel").arg(report)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString said = refusalOf(folder, QString::fromLatin1(c.name), c.limit);
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("/proc/"))) << said.toStdString();
    }
}
