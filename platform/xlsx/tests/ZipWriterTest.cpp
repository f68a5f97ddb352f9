#include "CellRef.h"
#include "ZipPackage.h"

#include "platform/os/FolderHandle.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zared::xlsx;

TEST(ZipWriter, KeepsTheCallersOrderAndDeflatesAtTheChosenLevel)
{
    zared::testing::TempDir dir;
    QByteArray text;
    for (int i = 0; i < 4000; ++i)
        text += "<ZAP><N_ZAP>" + QByteArray::number(i % 97) + "</N_ZAP></ZAP>\n";
    const QStringList order{"LS1.xml", "HS1.xml", "EMP_LIST_1.XML", "Sreestr1(ОМС)_Альфа.xlsx"};
    qint64 sizes[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        ZipWriter z;
        z.setCompressionLevel(pass == 0 ? 1 : 9);
        for (const QString& name : order)
            z.add(name, text);
        const QString path = dir.file(QStringLiteral("p%1.zip").arg(pass));
        z.save(path);
        sizes[pass] = QFileInfo(path).size();

        ZipReader r(path);
        EXPECT_EQ(r.names(), order);
        EXPECT_EQ(r.read(order.last()), text);
        int err = 0;
        zip_t* raw = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        ASSERT_NE(raw, nullptr);
        zip_stat_t st;
        zip_stat_init(&st);
        ASSERT_EQ(zip_stat_index(raw, 0, 0, &st), 0);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        EXPECT_LT(st.comp_size, st.size / 10);
        zip_close(raw);
    }
    EXPECT_LE(sizes[1], sizes[0]);
}

// Regression: every entry was stored with libzip's default mode 0666, so that a recipient's
// unzip made registers and workbooks anyone on the machine could change. Each entry reads back
// as a regular file of mode 0644 written on Unix, whatever this process's umask.
TEST(ZipWriter, StoresEachEntryAsAFileItsOwnerWritesAndOthersRead)
{
    zared::testing::TempDir dir;
    ZipWriter z;
    z.setCompressionLevel(9);
    const QStringList names{"LS1.xml", "HS1.xml", "Sreestr1(ОМС)_Альфа.xlsx"};
    for (const QString& name : names)
        z.add(name, QByteArray("<x/>"));
    const QString path = dir.file(QStringLiteral("p.zip"));
    const mode_t old = ::umask(0);
    z.save(path);
    ::umask(old);
    int err = 0;
    zip_t* raw = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(zip_get_num_entries(raw, 0), names.size());
    for (zip_int64_t i = 0; i < zip_get_num_entries(raw, 0); ++i) {
        SCOPED_TRACE(zip_get_name(raw, zip_uint64_t(i), 0));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        ASSERT_EQ(zip_file_get_external_attributes(raw, zip_uint64_t(i), 0, &opsys, &attributes), 0);
        EXPECT_EQ(opsys, ZIP_OPSYS_UNIX);
        EXPECT_EQ((attributes >> 16) & 0170000u, 0100000u); // a regular file
        EXPECT_EQ((attributes >> 16) & 07777u, 0644u);
    }
    zip_close(raw);
}

// Regression: a save removed what stood under the name and then renamed its working file there
// by path, so a dangling link planted in between was written through: the package went into the
// folder the link led to. Saved again and again while a loop keeps planting such a link, the
// package always takes the name itself, and the other folder stays as it was.
TEST(ZipWriter, ASaveNeverWritesThroughALinkPlantedAtItsNameMeanwhile)
{
    zared::testing::TempDir dir;
    const QString folder = dir.file(QStringLiteral("report"));
    const QString outside = dir.file(QStringLiteral("other hospital"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
    const zared::os::FolderHandle handle = zared::os::FolderHandle::open(folder);
    ZipWriter z;
    z.add(QStringLiteral("xl/workbook.xml"), QByteArray("<workbook/>"));
    const QString name = QStringLiteral("Sreestr1.xlsx");
    for (const bool byHandle : {false, true}) {
        SCOPED_TRACE(byHandle ? "at the folder's handle" : "by path");
        QFile::remove(QDir(folder).filePath(name));
        zared::testing::LinkSpinner spinner(QDir(folder).filePath(name), QDir(outside).filePath(name), 30);
        for (int wait = 0; spinner.planted() == 0 && wait < 5000; ++wait)
            ::usleep(1000);
        ASSERT_GT(spinner.planted(), 0) << "the link stands before the first save";
        for (int i = 0; i < 100; ++i) {
            if (byHandle)
                z.save(handle, name);
            else
                z.save(QDir(folder).filePath(name));
        }
        spinner.stop();
        EXPECT_EQ(zared::testing::treeSnapshot(outside), before);
        EXPECT_FALSE(QFileInfo(QDir(folder).filePath(name)).isSymLink());
        EXPECT_EQ(ZipReader(QDir(folder).filePath(name)).read(QStringLiteral("xl/workbook.xml")), "<workbook/>");
    }
}

// A package saved into a folder that is swapped for a link to another folder while it is written
// ends in the folder the save was given, wherever that went; a folder under the package's name is
// named as one.
TEST(ZipWriter, APackageEndsInItsOwnFolderWhateverIsSwappedInMeanwhile)
{
    zared::testing::TempDir dir;
    const QString outside = dir.file(QStringLiteral("other hospital"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
    ZipWriter z;
    z.add(QStringLiteral("LS1.xml"), QByteArray(1 << 20, 'x'));
    for (const bool byHandle : {false, true}) {
        SCOPED_TRACE(byHandle ? "at the folder's handle" : "by path");
        const QString folder = dir.file(byHandle ? QStringLiteral("h") : QStringLiteral("p"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const zared::os::FolderHandle handle = zared::os::FolderHandle::open(folder);
        zared::testing::SwapWatcher watcher(folder, QStringLiteral(".part"), outside);
        if (byHandle)
            z.save(handle, QStringLiteral("HM.zip"));
        else
            z.save(QDir(folder).filePath(QStringLiteral("HM.zip")));
        ASSERT_TRUE(watcher.waitSwapped()) << watcher.report();
        EXPECT_EQ(zared::testing::treeSnapshot(outside), before) << watcher.report();
        EXPECT_EQ(ZipReader(folder + QStringLiteral(".moved/HM.zip")).read(QStringLiteral("LS1.xml")), QByteArray(1 << 20, 'x'));
    }

    const QString taken = dir.file(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/HM.zip")));
    try {
        z.save(taken + QStringLiteral("/HM.zip"));
        ADD_FAILURE() << "saved over a folder";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), taken + QStringLiteral("/HM.zip является папкой, а не файлом."));
    }
    EXPECT_TRUE(QFileInfo(taken + QStringLiteral("/HM.zip")).isDir());
    EXPECT_EQ(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"HM.zip"});
}
