// Report folder paths and the folder routines.
#include "FolderRoutines.h"
#include "ReportFolders.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `root`, as paths relative to it, sorted.
QStringList Tree(const QString& root)
{
    QStringList files;
    const QDir base(root);
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                files << base.relativeFilePath(fi.filePath());
        }
    };
    walk(root);
    files.sort();
    return files;
}

} // namespace

TEST(ReportFolderPath, BuiltFromRepPathYearMonthAndHospitalFolder)
{
    const struct {
        const char* repPath;
        int year;
        int month;
        const char* dir;
        const char* expected;
    } cases[] = {
        {"/srv/reports/", 2024, 3, "GB1 ", "/srv/reports/2024/03_2024/GB1"},
        {"/srv/reports", 2024, 3, "GB1", "/srv/reports/2024/03_2024/GB1"},
        {"  /srv/reports//  ", 2024, 11, "  ЦРБ  ", "/srv/reports/2024/11_2024/ЦРБ"},
        {"/srv/reports", 2023, 11, "GB 2", "/srv/reports/2023/11_2023/GB 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const ReportFolderPath p = MakeReportFolder(QString::fromUtf8(c.repPath), c.year, c.month, QString::fromUtf8(c.dir));
        EXPECT_TRUE(p.ok()) << p.error.toStdString();
        EXPECT_EQ(p.path, QString::fromUtf8(c.expected));
    }
}

TEST(ReportFolderPath, UnsafeHospitalFolderNamesAreRefused)
{
    for (const char* dir : {"..", ".", "../GB1", "GB1/../../etc", "/etc", "sub/GB1", "..\\GB1", "C:\\Reports", "C:",
                            "", "   ", "GB\n1"}) {
        SCOPED_TRACE(dir);
        const ReportFolderPath p = MakeReportFolder(QStringLiteral("/srv/reports"), 2024, 3, QString::fromUtf8(dir));
        EXPECT_FALSE(p.ok());
        EXPECT_TRUE(p.path.isEmpty());
        EXPECT_FALSE(p.error.isEmpty());
    }
    EXPECT_FALSE(MakeReportFolder(QStringLiteral("   "), 2024, 3, QStringLiteral("GB1")).ok());
}

TEST(ReportFolderPath, InsideFolderCheck)
{
    EXPECT_TRUE(IsInsideFolder(QStringLiteral("/a/b"), QStringLiteral("/a/b/c")));
    EXPECT_TRUE(IsInsideFolder(QStringLiteral("/a/b/"), QStringLiteral("/a/b")));
    EXPECT_FALSE(IsInsideFolder(QStringLiteral("/a/b"), QStringLiteral("/a/bc")));
    EXPECT_FALSE(IsInsideFolder(QStringLiteral("/a/b"), QStringLiteral("/a/b/../c")));
}

TEST(ReportFolderNames, StayTypePaymentKindAndLpuColumns)
{
    const QStringList stac{StayTypeFolder(1), StayTypeFolder(2), StayTypeFolder(3), StayTypeFolder(4)};
    EXPECT_EQ(stac, (QStringList{"Стационар", "СтДнПол", "СтДом", "СтДнСт"}));
    EXPECT_TRUE(StayTypeFolder(5).isEmpty());
    EXPECT_EQ(OplatFolderFor(1), "ОМС");
    EXPECT_EQ(OplatFolderFor(6), "ВМП");
    EXPECT_EQ(OplatFolderFor(7), "Реабилитация");
    EXPECT_TRUE(OplatFolderFor(2).isEmpty());
    EXPECT_EQ(LpuFolderField(3), "DIRDOM");
    EXPECT_EQ(LpuFolderField(4), "DIRDNST");
    // The insurer folders differ from each other and from the out-of-territory one.
    const QStringList insurers{InsurerFolder(2778), InsurerFolder(2779), InsurerFolder(2989), OutOfTerritoryFolderName};
    EXPECT_EQ(QSet<QString>(insurers.begin(), insurers.end()).size(), 4);
}

TEST(FolderRoutines, ShellCopyFilesIntoFolderOrFileReplacingTheTarget)
{
    zared::testing::TempDir tmp;
    WriteFile(tmp.file("a.txt"), "new");
    WriteFile(tmp.file("out/a.txt"), "old");
    QFile::setPermissions(tmp.file("out/a.txt"), QFileDevice::ReadOwner);
    EXPECT_TRUE(ShellCopyFiles(tmp.file("a.txt"), tmp.file("out")));
    EXPECT_EQ(ReadFile(tmp.file("out/a.txt")), "new");
    EXPECT_TRUE(ShellCopyFiles(tmp.file("a.txt"), tmp.file("out/b.txt")));
    EXPECT_EQ(ReadFile(tmp.file("out/b.txt")), "new");
    EXPECT_FALSE(ShellCopyFiles(tmp.file("missing.txt"), tmp.file("out")));
    EXPECT_FALSE(ShellCopyFiles(tmp.file("a.txt"), tmp.file("no/such/folder/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("out/a.txt.part")));
}

TEST(FolderRoutines, CopyFolderTreeMergesAndHonoursOverwrite)
{
    zared::testing::TempDir tmp;
    WriteFile(tmp.file("src/x.dbf"), "x-new");
    WriteFile(tmp.file("src/sub/y.dbf"), "y-new");
    QDir().mkpath(tmp.file("src/sub/empty"));
    WriteFile(tmp.file("dst/x.dbf"), "x-old");
    WriteFile(tmp.file("dst/keep.txt"), "keep");

    EXPECT_TRUE(CopyFolderTree(tmp.file("src"), tmp.file("dst"), true, false));
    EXPECT_EQ(ReadFile(tmp.file("dst/x.dbf")), "x-old");
    EXPECT_EQ(ReadFile(tmp.file("dst/sub/y.dbf")), "y-new");
    EXPECT_TRUE(QFileInfo(tmp.file("dst/sub/empty")).isDir());

    EXPECT_TRUE(CopyFolderTree(tmp.file("src"), tmp.file("dst"), true, true));
    EXPECT_EQ(ReadFile(tmp.file("dst/x.dbf")), "x-new");
    EXPECT_EQ(ReadFile(tmp.file("dst/keep.txt")), "keep");

    EXPECT_FALSE(CopyFolderTree(tmp.file("missing"), tmp.file("dst2"), true, true));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("dst2")));
}

TEST(FolderRoutines, DeleteFolderTreeRemovesReadOnlyFiles)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    WriteFile(tmp.file("t/a.txt"), "a");
    WriteFile(tmp.file("t/s/b.txt"), "b");
    QFile::setPermissions(tmp.file("t/s/b.txt"), QFileDevice::ReadOwner);
    EXPECT_TRUE(DeleteFolderTree(tmp.file("t")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("t")));
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST(FolderRoutines, EmptyFolderLeavesTheFolderEmptyAndReportsWhatStays)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString temp = tmp.file("temp");
    WriteFile(temp + "/a.xml", "a");
    WriteFile(temp + "/pack/b.xml", "b");
    WriteFile(temp + "/pack/deeper/c.xml", "c");
    WriteFile(temp + "/.hidden", "h");
    QStringList left;
    EXPECT_TRUE(EmptyFolder(temp, &left));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_TRUE(Tree(temp).isEmpty());
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(dlg.messages().isEmpty());
}

// Names a Windows or DOS program wrote (CP1251, CP866 bytes) go as any other; a link below the
// folder goes as the link it is, and what it leads to stays whole.
TEST(FolderRoutines, EmptyFolderRemovesNamesOfAnyCodePageAndNeverFollowsALink)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString temp = tmp.file("temp");
    WriteFile(tmp.file("outside/keep.xml"), "keep");
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray base = QFile::encodeName(temp) + '/';
    const QByteArray cp1251 = "\xce\xf2\xf7\xe5\xf2.xml", cp866 = "\x8e\xe2\xe7\xa5\xe2";
    for (const QByteArray& name : {cp1251, cp866 + "/" + cp1251}) {
        if (name.contains('/'))
            ASSERT_EQ(::mkdir((base + cp866).constData(), 0755), 0);
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
    ASSERT_TRUE(QFile::link(tmp.file("outside"), temp + "/linked"));
    QStringList left;
    EXPECT_TRUE(EmptyFolder(temp, &left));
    EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
    EXPECT_TRUE(dlg.messages().isEmpty());
    EXPECT_EQ(::rmdir(QFile::encodeName(temp).constData()), 0) << "the folder is left empty";
    EXPECT_EQ(ReadFile(tmp.file("outside/keep.xml")), "keep");
}

// Makes a file that this account cannot delete, whoever runs the test: a read-only folder stops
// an ordinary account; for root, which a read-only folder does not stop, the file is made
// immutable where the file system keeps that flag; where neither holds, the deletion is made to
// fail at `EmptyFolder`'s own removal. Undone when it goes.
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path) : path_(path), folder_(QFileInfo(path).path())
    {
        const QString probe = path + QStringLiteral(".probe");
        QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!QFile(probe).open(QIODevice::WriteOnly)) {
            way_ = "read-only folder"; // the folder takes no new entry and loses none
            return;
        }
        QFile::remove(probe);
        writable();
        // The flag is tried on a probe first: it holds when the probe cannot be deleted then.
        WriteFile(probe, "p");
        const bool holds = setImmutable(probe, true) && !QFile::remove(probe);
        setImmutable(probe, false);
        QFile::remove(probe);
        if (holds && setImmutable(path_, true)) {
            way_ = "immutable file";
            return;
        }
        previous_ = SetFileRemover([](const os::FolderHandle& folder, const QString& name) {
            return !folder.filePath(name).endsWith(QStringLiteral("/locked/x.xml")) && folder.remove(name);
        });
        way_ = "failed removal";
    }
    ~UndeletableFile()
    {
        if (previous_)
            SetFileRemover(previous_);
        setImmutable(path_, false);
        writable();
    }
    const char* way() const { return way_; }

private:
    void writable() { QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); }
    static bool setImmutable(const QString& path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString path_, folder_;
    const char* way_ = "";
    FileRemover previous_ = nullptr;
};

TEST(FolderRoutines, EmptyFolderEndsOnAnUndeletableEntryAndNamesIt)
{
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scope(dlg);
    zared::testing::TempDir tmp;
    const QString temp = tmp.file("temp");
    QStringList left;
    // A subfolder whose file cannot be deleted stays; the pass ends and names it.
    WriteFile(temp + "/locked/x.xml", "x");
    WriteFile(temp + "/free.xml", "f");
    {
        UndeletableFile locked(temp + "/locked/x.xml");
        SCOPED_TRACE(locked.way());
        EXPECT_TRUE(EmptyFolder(temp, &left));
    }
    EXPECT_EQ(left, (QStringList{temp + "/locked/x.xml", temp + "/locked"}));
    EXPECT_EQ(ReadFile(temp + "/locked/x.xml"), "x");
    EXPECT_FALSE(QFileInfo::exists(temp + "/free.xml"));
    ASSERT_EQ(dlg.messages(dialogs::DialogKind::Warning).size(), 1);
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Warning).first(),
              "Не удалось удалить:\n" + temp + "/locked/x.xml\n" + temp + "/locked");
}

TEST(FolderRoutines, PackedCopyWithTheArchiverOrAsZip)
{
    zared::testing::TempDir tmp;
    const QString protocol = tmp.file("Инг_0324.txt");
    WriteFile(protocol, "protocol");

    // Without an archiver: a zip of the same name holding the file.
    const QString zip = PackFileCopy(protocol, QString());
    EXPECT_EQ(zip, tmp.file("Инг_0324.zip"));
    zared::xlsx::ZipReader reader(zip);
    EXPECT_EQ(reader.names(), QStringList{"Инг_0324.txt"});
    EXPECT_EQ(reader.read("Инг_0324.txt"), "protocol");

    // The configured archiver gets its arguments one by one, blanks and all; it packs a copy of
    // the file in a folder of our own, and its archive is put beside the file.
    const QString script = tmp.file("fake archiver.sh");
    WriteFile(script,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
              "cat \"$4\" > \"$(dirname \"$0\")/packed.txt\"\nprintf packed > \"$3\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(PackFileCopy(protocol, script), tmp.file("Инг_0324.rar"));
    EXPECT_EQ(ReadFile(tmp.file("Инг_0324.rar")), "packed");
    EXPECT_EQ(ReadFile(tmp.file("packed.txt")), "protocol");
    const QStringList args = QString::fromUtf8(ReadFile(tmp.file("args.txt"))).split(u'\n');
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"a", "-ep"}));
    EXPECT_EQ(QFileInfo(args[2]).fileName(), "Инг_0324.rar");
    EXPECT_EQ(QFileInfo(args[3]).fileName(), "Инг_0324.txt");
    EXPECT_EQ(QFileInfo(args[2]).path(), QFileInfo(args[3]).path());
    EXPECT_NE(QFileInfo(args[3]).path(), tmp.path());

    // A failing archiver packs nothing, and says why in the user's words: the archiver named
    // with its exit code, one that cannot be started named as such, a file that is not there too.
    WriteFile(script, "#!/bin/sh\nexit 3\n");
    QString why;
    EXPECT_TRUE(PackFileCopy(protocol, script, &why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("fake archiver.sh")) && why.contains(QStringLiteral("кодом ошибки 3")))
        << why.toStdString();
    why.clear();
    EXPECT_TRUE(PackFileCopy(protocol, tmp.file("no archiver here"), &why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("не запустился")) && why.contains(QStringLiteral("no archiver here")))
        << why.toStdString();
    why.clear();
    EXPECT_TRUE(PackFileCopy(tmp.file("missing.txt"), QString(), &why).isEmpty());
    EXPECT_TRUE(why.contains(QStringLiteral("missing.txt"))) << why.toStdString();
}

// Regression: the file to pack was looked at and then read by its path, and the archive written
// by its path: a link in the report folder under either name (to a file of another folder the
// program's account may read) had that file packed into the report folder, or the archiver write
// through the link into it. The file packed is the one found, and the archive is put in place of
// a link, never through it.
TEST(FolderRoutines, PackedCopyNeverReadsOrWritesThroughALink)
{
    zared::testing::TempDir tmp, outside;
    const QString secret = outside.file("secret.txt");
    WriteFile(secret, "another folder's own");
    const QString script = tmp.file("archiver.sh");
    WriteFile(script, "#!/bin/sh\ncat \"$4\" > \"$3\"\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString& archiver : {QString(), script}) {
        SCOPED_TRACE(archiver.toStdString());
        const QString packed = tmp.file(archiver.isEmpty() ? "Инг_1.zip" : "Инг_1.rar");
        // A link under the protocol's name: nothing is packed.
        ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(tmp.file("Инг_1.txt")).constData()), 0);
        EXPECT_TRUE(PackFileCopy(tmp.file("Инг_1.txt"), archiver).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(packed));
        ASSERT_TRUE(QFile::remove(tmp.file("Инг_1.txt")));
        // A link under the archive's name: it is replaced by the archive, the file it led to kept.
        WriteFile(tmp.file("Инг_1.txt"), "protocol");
        ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(packed).constData()), 0);
        EXPECT_EQ(PackFileCopy(tmp.file("Инг_1.txt"), archiver), packed);
        EXPECT_FALSE(QFileInfo(packed).isSymLink());
        EXPECT_EQ(ReadFile(secret), "another folder's own");
        if (archiver.isEmpty())
            EXPECT_EQ(zared::xlsx::ZipReader(packed).read("Инг_1.txt"), "protocol");
        else
            EXPECT_EQ(ReadFile(packed), "protocol");
        QFile::remove(packed);
        QFile::remove(tmp.file("Инг_1.txt"));
    }
}
