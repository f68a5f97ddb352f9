#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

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
