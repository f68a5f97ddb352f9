// The folder handle: names below it reached one level at a time, nothing followed, nothing
// waited on, nothing read past its stated size, names kept as their bytes.
#include "platform/os/FileCopy.h"
#include "platform/os/FolderHandle.h"
#include "platform/os/MadeFiles.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TempDir.h"

#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zared;
using zared::os::EntryKind;
using zared::os::FolderHandle;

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

void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

// Everything below `folder` (links named, not followed) with what each file holds.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> all;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (fi.isSymLink())
            all.insert(fi.fileName(), "-> " + fi.symLinkTarget().toUtf8());
        else if (fi.isDir())
            for (auto [k, v] : tree(fi.filePath()).asKeyValueRange())
                all.insert(fi.fileName() + "/" + k, v);
        else
            all.insert(fi.fileName(), contents(fi.filePath()));
    }
    return all;
}

} // namespace

TEST(FolderHandleNames, NamesKeepTheirBytesAndAreShownAsTheirSenderWroteThem)
{
    const QString cyrillic = QStringLiteral("Счет.xls");
    const struct {
        const char* what;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"UTF-8", cyrillic.toUtf8(), cyrillic},
        {"CP1251", QStringEncoder("windows-1251").encode(cyrillic), cyrillic},
        {"CP866", QStringEncoder("IBM866").encode(cyrillic), cyrillic},
        {"a line break", QByteArray("a\nend"), QStringLiteral("a\\nend")},
        {"a lone byte and a tab", QByteArray("x\xff\ty"), QStringLiteral("x\u044f\\ty")},
        {"characters outside the basic plane", QStringLiteral("📁📄💊 Счет.xls").toUtf8(), QStringLiteral("📁📄💊 Счет.xls")},
        {"byte-order marks first and within", QByteArray("\xEF\xBB\xBF" "a\xEF\xBB\xBF.txt"),
         QChar(0xFEFF) + QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral(".txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = os::nameFromBytes(c.bytes);
        EXPECT_EQ(os::nameBytes(name), c.bytes);
        EXPECT_EQ(os::shownName(name), c.shown);
    }
    EXPECT_EQ(os::shownPath(QStringLiteral("/r/") + os::nameFromBytes("a\nb")), QStringLiteral("/r/a\\nb"));
}

TEST(FolderHandleNames, ANameThatCannotStandForOneEntryIsRefusedSayingWhy)
{
    const struct {
        QString name;
        const char* why; // empty: taken
    } cases[] = {
        {QStringLiteral("stacion.dbf"), ""},
        {os::nameFromBytes("\xd1\xf7\xe5\xf2.xls"), ""},
        {QString(), "имя пустое"},
        {QStringLiteral(".."), "не называет файл"},
        {QStringLiteral("a/b"), "разделитель"},
        {QStringLiteral("a\nend"), "управляющий символ"},
        {QStringLiteral("tab\there"), "управляющий символ"},
        {QString(256, QLatin1Char('x')), "длиннее 255 байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::shownName(c.name).toStdString());
        const QString fault = os::nameFault(c.name);
        if (*c.why == 0)
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        else
            EXPECT_TRUE(fault.contains(QString::fromUtf8(c.why))) << fault.toStdString();
    }
}

// A file's working name is its name and ".part" while that fits in a name; a longer name is cut at
// a whole character and told apart by its digest, so that every file a name may hold is written.
TEST(FolderHandleNames, AWorkingNameFitsWhereverTheFileNameFits)
{
    const QString file = QString::fromUtf8("\xF0\x9F\x93\x84"); // 📄, four bytes
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        {"latin, 250 bytes", QString(246, QLatin1Char('x')) + QStringLiteral(".dbf")},
        {"latin, 251 bytes", QString(247, QLatin1Char('x')) + QStringLiteral(".dbf")},
        {"latin, 255 bytes", QString(251, QLatin1Char('x')) + QStringLiteral(".dbf")},
        {"cyrillic, 254 bytes", QString(125, QChar(0x0416)) + QStringLiteral(".xls")},
        {"outside the basic plane, 252 bytes", file.repeated(62) + QStringLiteral(".xls")},
        {"undecodable bytes", os::nameFromBytes(QByteArray(251, '\xd1')) + QStringLiteral(".xls")},
    };
    QSet<QString> seen;
    zared::testing::TempDir tmp;
    const FolderHandle h = FolderHandle::open(tmp.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(os::nameFault(c.name).isEmpty());
        const QString working = os::workingName(c.name);
        EXPECT_TRUE(os::nameFault(working).isEmpty()) << os::nameFault(working).toStdString();
        EXPECT_TRUE(working.endsWith(QStringLiteral(".part")));
        EXPECT_EQ(os::workingName(c.name), working) << "the next start finds it by the same rule";
        // Cut at a whole character: read back from its bytes, the working name is itself.
        EXPECT_EQ(os::nameFromBytes(os::nameBytes(working)), working);
        if (os::nameBytes(c.name).size() <= 250)
            EXPECT_EQ(working, c.name + QStringLiteral(".part"));
        EXPECT_FALSE(seen.contains(working)) << "two names that begin alike work under two names";
        seen.insert(working);
        QString why;
        EXPECT_TRUE(h.writeFile(c.name, "whole", true, &why)) << why.toStdString();
        EXPECT_EQ(h.readFile(c.name, 100).value_or("<missing>"), "whole");
        EXPECT_FALSE(h.entry(working).exists());
        EXPECT_TRUE(h.remove(c.name));
    }
}

TEST(FolderHandleNames, FoldersCompareByWholeNames)
{
    EXPECT_TRUE(os::isAtOrBelow("/a/b", "/a/b"));
    EXPECT_TRUE(os::isAtOrBelow("/a/b/c", "/a/b/"));
    EXPECT_TRUE(os::isBelow("/a/b/./c", "/a/b"));
    EXPECT_FALSE(os::isBelow("/a/b", "/a/b"));
    EXPECT_FALSE(os::isAtOrBelow("/a/bc", "/a/b"));
    EXPECT_FALSE(os::isAtOrBelow("/a/b/../c", "/a/b"));
}

// The handle is taken through a link to the folder itself (a share, a link the user made), and
// the folder's identity is its own: two names of one folder are one folder.
TEST(FolderHandle, TheFolderItselfIsReachedThroughALinkAndKnownByItsIdentity)
{
    zared::testing::TempDir tmp;
    QDir().mkpath(tmp.file("real"));
    link(tmp.file("real"), tmp.file("named"));
    const FolderHandle real = FolderHandle::open(tmp.file("real"));
    const FolderHandle named = FolderHandle::open(tmp.file("named"));
    ASSERT_TRUE(real.isOpen()) << real.error().toStdString();
    ASSERT_TRUE(named.isOpen()) << named.error().toStdString();
    EXPECT_TRUE(real.isSameFolder(named));
    EXPECT_EQ(named.path(), tmp.file("named"));
    EXPECT_FALSE(real.isSameFolder(FolderHandle::open(tmp.path())));
    const FolderHandle missing = FolderHandle::open(tmp.file("none"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), "Папка " + tmp.file("none") + " не найдена.");
}

// A link below the folder leads nowhere: whatever is done through the handle, the folder the
// link points at stays byte for byte as it was, and the link itself is told as a link.
TEST(FolderHandle, NothingIsReadOrWrittenThroughALinkBelowTheFolder)
{
    zared::testing::TempDir tmp;
    const QString outside = tmp.file("other hospital");
    put(outside + "/stacion.dbf", "other hospital's table");
    put(outside + "/sub/kept.txt", "theirs");
    const QString report = tmp.file("report");
    put(report + "/own.txt", "own");
    link(outside + "/stacion.dbf", report + "/stacion.dbf");
    link(outside + "/sub", report + "/ОМС");
    link(outside + "/sub", report + "/dangling-later");
    const QMap<QString, QByteArray> before = tree(outside);
    const FolderHandle h = FolderHandle::open(report);
    ASSERT_TRUE(h.isOpen());

    EXPECT_EQ(h.entry("stacion.dbf").kind, EntryKind::Link);
    EXPECT_EQ(h.entry("ОМС").kind, EntryKind::Link);
    EXPECT_EQ(h.entry("ОМС/kept.txt").kind, EntryKind::None);
    EXPECT_EQ(h.find("STACION.DBF").kind, EntryKind::Link);
    EXPECT_EQ(h.filePathOf("STACION.DBF"), QString());
    EXPECT_LT(h.openFile("stacion.dbf", O_RDONLY), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_LT(h.openFile("ОМС/kept.txt", O_RDONLY), 0);
    QString why;
    EXPECT_FALSE(h.readFile("stacion.dbf", 1024, &why));
    EXPECT_TRUE(why.startsWith("Файл " + report + "/stacion.dbf является ссылкой")) << why.toStdString();

    const FolderHandle through = h.folder("ОМС");
    EXPECT_FALSE(through.isOpen());
    EXPECT_TRUE(through.error().startsWith("Папка " + report + "/ОМС является ссылкой")) << through.error().toStdString();
    EXPECT_FALSE(h.makeFolder("ОМС/Стационар").isOpen());
    EXPECT_FALSE(h.makeFolder("ОМС").copyFile(h, "own.txt", "own.txt")) << "a link is no folder to write into";
    EXPECT_FALSE(h.folder("ОМС").writeFile("new.txt", "x"));

    // Written under the link's name, the file takes the link's place.
    EXPECT_TRUE(h.copyFile(h, "own.txt", "stacion.dbf"));
    EXPECT_EQ(h.entry("stacion.dbf").kind, EntryKind::File);
    EXPECT_EQ(contents(report + "/stacion.dbf"), "own");
    EXPECT_FALSE(QFileInfo::exists(report + "/stacion.dbf.part"));
    // Removed, the link goes and what it led to stays.
    EXPECT_TRUE(h.remove("dangling-later"));
    EXPECT_FALSE(h.remove("ОМС/kept.txt"));
    EXPECT_FALSE(h.sameContents("own.txt", FolderHandle::open(outside), "sub/kept.txt"));

    EXPECT_EQ(tree(outside), before);
}

// What is no regular file is never opened: a named pipe under a table's name (any letter case)
// and a link to a device answer at once, and a file is read no further than the size it states.
ZARED_CHILD_TASK(ReadThroughTheHandle)
{
    const FolderHandle h = FolderHandle::open(args.value(0));
    QString why;
    const bool pipe = !h.readFile("PARENTS.DBF", 1 << 20, &why) && why.contains("не является обычным файлом");
    const bool zero = !h.readFile("sreestr1.xls", 1 << 20) && h.openFile("sreestr1.xls", O_RDONLY) < 0;
    const bool found = h.find("parents.dbf").kind == EntryKind::Other && h.filePathOf("parents.dbf").isEmpty();
    const bool copy = !h.copyFile(h, "PARENTS.DBF", "copy.dbf") && !h.sameContents("PARENTS.DBF", h, "PARENTS.DBF");
    return pipe && zero && found && copy ? 0 : 1;
}

TEST(FolderHandle, APipeOrADeviceIsRefusedAtOnceAndAFileReadWithinItsBound)
{
    zared::testing::TempDir tmp;
    ASSERT_EQ(::mkfifo(QFile::encodeName(tmp.file("PARENTS.DBF")).constData(), 0600), 0);
    link("/dev/zero", tmp.file("sreestr1.xls"));
    const zared::testing::ChildEnd end = zared::testing::runChildTask("ReadThroughTheHandle", {tmp.path()}, {}, {}, 60000);
    EXPECT_EQ(end.exitCode, 0) << end.output.constData();
    EXPECT_FALSE(QFileInfo::exists(tmp.file("copy.dbf")));

    put(tmp.file("register.xls"), QByteArray(100, 'r'));
    const FolderHandle h = FolderHandle::open(tmp.path());
    EXPECT_EQ(h.readFile("register.xls", 100).value_or("<refused>"), QByteArray(100, 'r'));
    QString why;
    EXPECT_FALSE(h.readFile("register.xls", 99, &why));
    EXPECT_EQ(why, "Файл " + tmp.file("register.xls") + " длиннее 99 байт: он не читается.");
}

// A name a Windows program wrote in its own code page is listed, copied, moved and removed as any
// other: nothing of the folder is skipped for its name.
TEST(FolderHandle, ANameThatIsNotUtf8IsListedMovedAndRemovedByItsBytes)
{
    zared::testing::TempDir tmp;
    const QByteArray raw = QStringEncoder("windows-1251").encode(QStringLiteral("Счет.xls"));
    const QByteArray folder = QFile::encodeName(tmp.path());
    const int fd = ::open((folder + '/' + raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "invoice", 7), 7);
    ::close(fd);
    ASSERT_TRUE(QDir().mkpath(tmp.file("archive")));

    const FolderHandle h = FolderHandle::open(tmp.path());
    const FolderHandle archive = h.folder("archive");
    QString name;
    for (const os::FolderEntry& e : h.entries())
        if (e.isFile())
            name = e.name;
    ASSERT_EQ(os::nameBytes(name), raw);
    EXPECT_EQ(os::shownName(name), QStringLiteral("Счет.xls"));
    EXPECT_TRUE(archive.copyFile(h, name, name));
    EXPECT_TRUE(archive.sameContents(name, h, name));
    EXPECT_TRUE(h.remove(name));
    EXPECT_TRUE(archive.rename(name, h, name));
    EXPECT_EQ(h.readFile(name, 100).value_or("<missing>"), "invoice");
    EXPECT_TRUE(h.remove(name));
    EXPECT_TRUE(h.entries().size() == 1) << "only the archive folder is left";
}

// Every name listed reaches its own file: one with a character outside the basic plane (whose
// second half looks like a byte kept apart), one with a byte-order mark beside its plain twin, and
// one mixing such a character with a byte that is not UTF-8 are read, copied, compared and removed
// each as itself, the others staying.
TEST(FolderHandle, ANameOfAnyPlaneOrWithAByteOrderMarkReachesItsOwnFile)
{
    zared::testing::TempDir tmp;
    const QByteArray folder = QFile::encodeName(tmp.path());
    const QList<QByteArray> names{"a.txt", "\xEF\xBB\xBF" "a.txt", QStringLiteral("📄 Счет.xls").toUtf8(),
                                  "\xF0\x9F\x93\x84\xC4.xls", "\xF0\x9F\x92\x8A"};
    for (const QByteArray& n : names) {
        const int fd = ::open((folder + '/' + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << n.toHex().constData();
        ASSERT_EQ(::write(fd, n.constData(), size_t(n.size())), n.size());
        ::close(fd);
    }
    ASSERT_TRUE(QDir().mkpath(tmp.file("archive")));
    const FolderHandle h = FolderHandle::open(tmp.path());
    const FolderHandle archive = h.folder("archive");
    QList<QByteArray> listed;
    for (const os::FolderEntry& e : h.entries()) {
        if (!e.isFile())
            continue;
        const QByteArray bytes = os::nameBytes(e.name);
        SCOPED_TRACE(bytes.toHex().constData());
        listed << bytes;
        EXPECT_EQ(h.readFile(e.name, 100).value_or("<unread>"), bytes) << "its own file";
        EXPECT_EQ(h.entry(e.name).inode, e.inode);
        EXPECT_TRUE(archive.copyFile(h, e.name, e.name));
        EXPECT_TRUE(archive.sameContents(e.name, h, e.name));
        EXPECT_EQ(h.find(e.name).inode, e.inode);
    }
    std::sort(listed.begin(), listed.end());
    QList<QByteArray> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const QByteArray& n : names) {
        SCOPED_TRACE(n.toHex().constData());
        const QString name = os::nameFromBytes(n);
        EXPECT_EQ(os::nameBytes(name), n);
        EXPECT_EQ(archive.readFile(name, 100).value_or("<unread>"), n);
        EXPECT_TRUE(h.remove(name));
        EXPECT_TRUE(archive.remove(name));
        EXPECT_FALSE(h.entry(name).exists());
    }
    EXPECT_EQ(h.entries().size(), 1) << "only the archive folder is left";
}

// A look-up in any letter case answers what the folder holds when it is asked, however many names
// the folder has and whoever changed it since the last look-up: a file another process added
// after the names were last listed is found, also one added in the same instant as that listing;
// one removed meanwhile is not; a regular file is preferred to a link or a folder of that name.
ZARED_CHILD_TASK(AddAFile)
{
    QFile f(args.value(0));
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write("added") == 5 ? 0 : 1;
}

TEST(FolderHandle, ALookUpInAnyLetterCaseSeesWhatTheFolderHoldsNow)
{
    zared::testing::TempDir tmp;
    for (int i = 0; i < 3000; ++i)
        put(tmp.file(QStringLiteral("case%1.xml").arg(i)), "x");
    put(tmp.file("Sreestr1.XLS"), "register");
    QDir().mkpath(tmp.file("SFAKT1.xls"));
    put(tmp.file("sfakt1.XLS"), "invoice");
    link(tmp.file("nowhere"), tmp.file("PROFILS1.xls"));
    const FolderHandle h = FolderHandle::open(tmp.path());

    EXPECT_EQ(h.find("sreestr1.xls").name, "Sreestr1.XLS");
    EXPECT_EQ(h.find("sfakt1.xls").name, "sfakt1.XLS") << "the file, not the folder";
    EXPECT_EQ(h.find("profils1.xls").kind, EntryKind::Link);
    EXPECT_EQ(h.find("CASE2999.XML").name, "case2999.xml");

    // Added by another process after the names were listed.
    EXPECT_FALSE(h.find("STACION.DBF").exists());
    const zared::testing::ChildEnd end = zared::testing::runChildTask("AddAFile", {tmp.file("stacion.dbf")}, {}, {}, 60000);
    ASSERT_EQ(end.exitCode, 0) << end.output.constData();
    EXPECT_EQ(h.find("STACION.DBF").name, "stacion.dbf");
    // Removed by another: no longer found, whatever was listed.
    ASSERT_EQ(::unlink(QFile::encodeName(tmp.file("stacion.dbf")).constData()), 0);
    EXPECT_FALSE(h.find("STACION.DBF").exists());
    // Renamed in another letter case.
    ASSERT_EQ(::rename(QFile::encodeName(tmp.file("Sreestr1.XLS")).constData(), QFile::encodeName(tmp.file("SREESTR1.xls")).constData()), 0);
    EXPECT_EQ(h.find("sreestr1.xls").name, "SREESTR1.xls");

    // Made right after a look-up listed the names, in the same tick of the clock the folder's time
    // stamps follow: found every time.
    int missed = 0;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("added%1.txt").arg(i);
        EXPECT_FALSE(h.find(name.toUpper()).exists());
        const int fd = ::open(QFile::encodeName(tmp.file(name)).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        missed += h.find(name.toUpper()).name != name;
    }
    EXPECT_EQ(missed, 0);
    // Another handle of the same folder sees the same.
    EXPECT_EQ(FolderHandle::open(tmp.path()).find("ADDED299.TXT").name, "added299.txt");
}

// A file is written whole under a working name and takes its name only then; what a folder holds
// under that name stays, and every folder made is noted as made before it is.
TEST(FolderHandle, FilesAreWrittenWholeAndFoldersNotedBeforeTheyAreMade)
{
    zared::testing::TempDir tmp;
    const FolderHandle h = FolderHandle::open(tmp.path());
    QStringList noted;
    {
        const os::MakingListener listening([&](const QString& path) { noted << path; });
        const FolderHandle made = h.makeFolder("Отчет по стационару/Стационар/2778");
        ASSERT_TRUE(made.isOpen()) << made.error().toStdString();
        EXPECT_TRUE(made.writeFile("stacion.dbf", "table"));
    }
    const QString f = tmp.file("Отчет по стационару");
    EXPECT_EQ(noted, (QStringList{f, f + "/Стационар", f + "/Стационар/2778", f + "/Стационар/2778/stacion.dbf.part",
                                  f + "/Стационар/2778/stacion.dbf"}));
    EXPECT_EQ(contents(f + "/Стационар/2778/stacion.dbf"), "table");

    QDir().mkpath(tmp.file("taken/inner"));
    EXPECT_FALSE(h.writeFile("taken", "x"));
    EXPECT_TRUE(QFileInfo(tmp.file("taken/inner")).isDir());
    EXPECT_FALSE(QFileInfo::exists(tmp.file("taken.part")));
    EXPECT_LT(h.createFile("taken"), 0);
    EXPECT_EQ(errno, EEXIST);
}

// A tree goes by its descriptors: a link met anywhere in it, the tree's own name included, goes as
// the link it is and what it leads to stays byte for byte; a name in another code page goes as any.
TEST(FolderHandle, ATreeIsRemovedWithoutEnteringALinkAnywhereInIt)
{
    zared::testing::TempDir tmp;
    const QString outside = tmp.file("other hospital");
    put(outside + "/stacion.dbf", "theirs");
    put(outside + "/sub/kept.txt", "theirs too");
    const QMap<QString, QByteArray> before = tree(outside);
    const QString report = tmp.file("report");
    const QByteArray cp1251 = QStringEncoder("windows-1251").encode(QStringLiteral("Счет.xls"));

    const struct {
        const char* what;
        std::function<void(const QString& at)> make;
    } cases[] = {
        {"the tree itself a link", [&](const QString& at) { link(outside, at); }},
        {"a link to a folder inside",
         [&](const QString& at) {
             put(at + "/a/b/c.txt", "ours");
             link(outside, at + "/a/b/outside");
             link(outside + "/sub", at + "/sub");
         }},
        {"a link to a file and a dangling one",
         [&](const QString& at) {
             put(at + "/x/own.dbf", "ours");
             link(outside + "/stacion.dbf", at + "/x/stacion.dbf");
             link(outside + "/none", at + "/x/none");
         }},
        {"a name in a Windows code page, deep",
         [&](const QString& at) {
             QString deep = at;
             for (int i = 0; i < 20; ++i)
                 deep += "/d";
             put(deep + "/f", "ours");
             const QByteArray folder = QFile::encodeName(deep);
             const int fd = ::open((folder + '/' + cp1251).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             ::close(fd);
         }},
        {"a lone file", [&](const QString& at) { put(at, "ours"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(report);
        c.make(report + "/tree");
        const FolderHandle h = FolderHandle::open(report);
        QString why;
        EXPECT_TRUE(h.removeTree("tree", &why)) << why.toStdString();
        EXPECT_TRUE(why.isEmpty());
        EXPECT_EQ(h.entry("tree").kind, EntryKind::None);
        EXPECT_EQ(tree(outside), before);
        EXPECT_TRUE(h.removeTree("tree")) << "nothing there is nothing left";
    }
}

// A folder made under a unique name is the run's alone: two are two, and one swapped for a link
// to another hospital's folder the moment it appears is refused or written into where it went,
// never through the link.
TEST(FolderHandle, AUniqueFolderIsItsMakersEvenWhenALinkIsSwappedInAsItIsMade)
{
    zared::testing::TempDir tmp;
    const QString report = tmp.file("report");
    const QString outside = tmp.file("other hospital");
    put(outside + "/Sreestr1.xlsx", "theirs");
    QDir().mkpath(report);
    const QMap<QString, QByteArray> before = tree(outside);
    const FolderHandle h = FolderHandle::open(report);

    QStringList noted;
    {
        const os::MakingListener listening([&](const QString& path) { noted << path; });
        const FolderHandle a = h.makeUniqueFolder(".combined-");
        const FolderHandle b = h.makeUniqueFolder(".combined-");
        ASSERT_TRUE(a.isOpen() && b.isOpen()) << a.error().toStdString() << b.error().toStdString();
        EXPECT_NE(a.name(), b.name());
        EXPECT_FALSE(a.isSameFolder(b));
        EXPECT_TRUE(a.name().startsWith(".combined-") && a.name().size() == 16) << a.name().toStdString();
        EXPECT_TRUE(h.entry(a.name()).isFolder());
        EXPECT_EQ(noted, (QStringList{a.path(), b.path()}));
    }

    int refused = 0, keptApart = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        zared::testing::SwapWatcher watcher(report, ".staged-", outside, {zared::testing::SwapWatcher::Swap::Entry});
        const FolderHandle made = h.makeUniqueFolder(".staged-");
        ASSERT_TRUE(watcher.waitSwapped()) << watcher.report();
        if (!made.isOpen()) {
            EXPECT_TRUE(made.error().contains("является ссылкой")) << made.error().toStdString();
            ++refused;
        } else {
            EXPECT_TRUE(made.writeFile("Sreestr1.xlsx", "ours"));
            EXPECT_EQ(contents(made.path() + ".moved/Sreestr1.xlsx"), "ours") << watcher.report();
            ++keptApart;
        }
        EXPECT_EQ(tree(outside), before);
        EXPECT_TRUE(h.removeTree(made.name()));
        EXPECT_TRUE(h.removeTree(made.name() + ".moved"));
    }
    EXPECT_EQ(refused + keptApart, 20);
    EXPECT_EQ(tree(outside), before);
}

// Regression: a file was put in place without replacing anything only by the rename flag that says
// so, which NFS and FUSE file systems without rename2 refuse: nothing was ever put in place there.
// On a share that refuses the flag, and on one that refuses hard links as well (FAT, exFAT), a
// file and a folder are now put where nothing stands, and nothing standing under the name is
// replaced.
TEST(FolderHandle, PutInPlaceWithoutReplacingOnASharesTerms)
{
    const auto plainDisk = qScopeGuard([] { ::unsetenv("ZARED_SHARE_REFUSES"); });
    for (const char* refuses : {"", "rename-flags", "rename-flags,hard-links"}) {
        SCOPED_TRACE(refuses);
        ASSERT_EQ(::setenv("ZARED_SHARE_REFUSES", refuses, 1), 0);
        zared::testing::TempDir tmp;
        put(tmp.file("a.upload"), "package");
        put(tmp.file("b.upload"), "second");
        put(tmp.file("taken.zip"), "theirs");
        QDir().mkpath(tmp.file("staged/inner"));
        link(tmp.file("nowhere"), tmp.file("linked.zip"));
        const FolderHandle h = FolderHandle::open(tmp.path());
        const FolderHandle sub = h.makeFolder("sub");

        EXPECT_TRUE(h.renameNoReplace("a.upload", sub, "a.zip"));
        EXPECT_EQ(contents(tmp.file("sub/a.zip")), "package");
        EXPECT_FALSE(h.entry("a.upload").exists()) << "the working name goes";
        EXPECT_TRUE(h.renameNoReplace("staged", h, "folder"));
        EXPECT_TRUE(h.entry("folder/inner").isFolder());
        for (const char* target : {"taken.zip", "linked.zip", "folder"}) {
            SCOPED_TRACE(target);
            EXPECT_FALSE(h.renameNoReplace("b.upload", h, target));
            EXPECT_EQ(errno, EEXIST);
            EXPECT_EQ(contents(tmp.file("b.upload")), "second");
        }
        EXPECT_EQ(contents(tmp.file("taken.zip")), "theirs");
        EXPECT_EQ(h.entry("linked.zip").kind, EntryKind::Link);
        EXPECT_FALSE(QFileInfo::exists(tmp.file("nowhere")));
    }
    ::unsetenv("ZARED_SHARE_REFUSES");
}

// The copy and the comparison the runs use on report folders (and a dead run's taking back):
// a link or a pipe under the source's or the target's name is never read or written through.
TEST(FileCopy, NoCopyIsMadeFromOrWrittenThroughALinkAndAPipeIsNoFile)
{
    zared::testing::TempDir dir;
    const QString r = dir.file(QStringLiteral("report"));
    const QString outside = dir.file(QStringLiteral("outside"));
    put(r + "/sfakt1.xls", "the hospital's invoice");
    put(outside + "/secret.xls", "another hospital's workbook");
    // Read-only, as a file of another account's folder is to a run that could change its rights.
    ASSERT_TRUE(QFile::setPermissions(outside + "/secret.xls", QFileDevice::ReadOwner));
    link(outside + "/secret.xls", r + "/linked.xls");
    link(outside + "/secret.xls", r + "/target.xls");
    ASSERT_EQ(::mkfifo(QFile::encodeName(r + "/pipe.xls").constData(), 0644), 0);
    const QMap<QString, QByteArray> theirs = tree(outside);

    // A link or a pipe is no file to copy from or compare: refused at once, nothing made.
    EXPECT_FALSE(os::ShellCopyFiles(r + "/linked.xls", r + "/copy.xls"));
    EXPECT_FALSE(os::ShellCopyFiles(r + "/pipe.xls", r + "/copy.xls"));
    EXPECT_FALSE(QFileInfo::exists(r + "/copy.xls"));
    EXPECT_FALSE(QFileInfo::exists(r + "/copy.xls.part"));
    EXPECT_FALSE(os::SameFileContents(r + "/linked.xls", outside + "/secret.xls"));
    EXPECT_FALSE(os::SameFileContents(r + "/pipe.xls", r + "/pipe.xls"));

    // A link under the target's name gives way to the copy; what it led to stays as it was, its
    // rights included.
    EXPECT_TRUE(os::ShellCopyFiles(r + "/sfakt1.xls", r + "/target.xls"));
    EXPECT_FALSE(QFileInfo(r + "/target.xls").isSymLink());
    EXPECT_EQ(contents(r + "/target.xls"), "the hospital's invoice");
    EXPECT_TRUE(os::SameFileContents(r + "/sfakt1.xls", r + "/target.xls"));
    EXPECT_EQ(tree(outside), theirs);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(outside + "/secret.xls").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}
