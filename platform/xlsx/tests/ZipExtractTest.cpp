// Extracting a package entry to a file: hostile archives write nothing outside the folder.

#include "CellRef.h"
#include "ZipPackage.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

using namespace zared::xlsx;

namespace {

// An archive with the entries as given; `link` marks an entry as a Unix symbolic link.
void writeRaw(const QString& path, const QList<std::tuple<QByteArray, QByteArray, bool>>& entries)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    QList<QByteArray> keep;
    for (const auto& [name, data, link] : entries) {
        keep << data;
        zip_source_t* src = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        const zip_int64_t i = zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0);
        if (link)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

QStringList everything(const QString& root)
{
    QStringList out;
    QDir dir(root);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        out << fi.fileName();
        if (fi.isDir() && !fi.isSymLink())
            for (const QString& sub : everything(fi.filePath()))
                out << fi.fileName() + u'/' + sub;
    }
    return out;
}

} // namespace

TEST(ZipExtract, HostileEntriesWriteNothingOutside)
{
    struct Row {
        const char* what;
        QByteArray entry;
        bool link;
        ZipLimits limits;
        int count; // entries in the archive
    };
    ZipLimits small;
    small.entry = 10;
    ZipLimits few;
    few.entries = 3;
    const QList<Row> table = {
        {"climbing out", "../../evil.xml", false, {}, 1},
        {"climbing out with backslashes", "..\\evil.xml", false, {}, 1},
        {"absolute name", "/tmp/zared-evil.xml", false, {}, 1},
        {"a symbolic link", "evil.xml", true, {}, 1},
        {"an entry over the size bound", "big.xml", false, small, 1},
        {"too many entries", "e0.xml", false, few, 5},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        zared::testing::TempDir dir;
        const QString pkg = dir.file(QStringLiteral("p.zip"));
        QList<std::tuple<QByteArray, QByteArray, bool>> entries;
        for (int i = 0; i < r.count; ++i)
            entries.append({i == 0 ? r.entry : "e" + QByteArray::number(i) + ".xml",
                            r.link ? QByteArray("/etc/passwd") : QByteArray("<A>0123456789abcdef</A>"), r.link});
        writeRaw(pkg, entries);
        const QString folder = dir.file(QStringLiteral("a/b"));
        QDir().mkpath(folder);
        const QStringList before = everything(dir.path());
        EXPECT_THROW(
            {
                const ZipReader z(pkg, r.limits);
                z.extract(QString::fromUtf8(r.entry), folder, QStringLiteral("out.xml"));
            },
            Error);
        EXPECT_EQ(everything(dir.path()), before);
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/zared-evil.xml")));
    }
}

TEST(ZipExtract, WritesUnderTheGivenNameOverAPlantedLink)
{
    zared::testing::TempDir dir;
    const QString pkg = dir.file(QStringLiteral("p.zip"));
    writeRaw(pkg, {{"sub/Reg.XML", "<A/>", false}});
    const QString victim = dir.file(QStringLiteral("victim.txt"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    const QString folder = dir.file(QStringLiteral("pkg"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(victim, QDir(folder).filePath(QStringLiteral("reg.xml"))));

    const ZipReader z(pkg);
    z.extract(QStringLiteral("sub/Reg.XML"), folder, QStringLiteral("reg.xml"));
    QFile out(QDir(folder).filePath(QStringLiteral("reg.xml")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "<A/>");
    EXPECT_FALSE(QFileInfo(out.fileName()).isSymLink());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    EXPECT_THROW(z.extract(QStringLiteral("sub/Reg.XML"), folder, QStringLiteral("../x.xml")), Error);
}
