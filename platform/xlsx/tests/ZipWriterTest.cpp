#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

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
