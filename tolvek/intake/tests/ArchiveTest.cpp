// Archiving of a formed report on a temporary report folder and a report database.
#include "ArchiveU.h"
#include "tolvek/core/RunState.h"

#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/FolderHandle.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/runs/ActJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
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

// The file at the path given as its bytes (a name that is not UTF-8 kept as it is).
void WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

QByteArray ReadRaw(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return "<missing>";
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n < 0 ? QByteArray("<unread>") : QByteArray(buf, int(n));
}

// What stands at `path`, the name not followed: 'f' a file, 'd' a folder, 'l' a link, 'p' a pipe,
// '-' nothing.
char KindAt(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return '-';
    return S_ISLNK(st.st_mode) ? 'l' : S_ISFIFO(st.st_mode) ? 'p' : S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : '?';
}

class ArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { database = zared::testing::TestDatabase::create(QStringLiteral("report")); }
    static void TearDownTestSuite() { database.reset(); }

    void SetUp() override
    {
        scope = std::make_unique<dialogs::ScopedDialogs>(dlg);
        r = tmp.path();
        state = TolvekRunState{};
        conn().execute(QStringLiteral("delete from REPORTS"));
    }

    static db::Connection& conn() { return database->connection(); }

    void AddReport(int repn, const QString& fileOsh)
    {
        conn().execute(QStringLiteral("insert into REPORTS (REPN, LPU, FILE_OSH) values (:r, 1, :f)"),
                       {{QStringLiteral("r"), repn}, {QStringLiteral("f"), fileOsh}});
    }
    QString FileOsh(int repn)
    {
        return conn()
            .scalar(QStringLiteral("select FILE_OSH from REPORTS where REPN = :r"), {{QStringLiteral("r"), repn}})
            .toString();
    }

    static std::unique_ptr<zared::testing::TestDatabase> database;
    zared::testing::TempDir tmp;
    dialogs::ScriptedDialogs dlg;
    std::unique_ptr<dialogs::ScopedDialogs> scope;
    QString r;
    TolvekRunState state;
};

std::unique_ptr<zared::testing::TestDatabase> ArchiveTest::database;

} // namespace

TEST_F(ArchiveTest, OmsArchivingCopiesTablesMovesDocumentsAndTheActWithItsReportRows)
{
    for (const char* t : {"stacion.dbf", "MTL.DBF", "operat.dbf", "otpusk.dbf"})
        WriteFile(r + "/" + t, t);
    WriteFile(r + "/sreestr1.xlsx", "register");
    WriteFile(r + "/sfakt1.xlsx", "invoice");
    WriteFile(r + "/sfakti1_TF.xls", "old-style invoice");
    WriteFile(r + "/sfakt2.xlsx", "other stay type");
    WriteFile(r + "/ОМС/sfakt1.xlsx", "archived before");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf", "2778 copy");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/sfakt1.xlsx", "2778 invoice");
    QDir().mkpath(r + "/Отчет по стационару/Стационар/Иногородние");
    WriteFile(r + "/Отчет по стационару/Стационар/2779/stacion.dbf", "2779 copy");
    WriteFile(r + "/ОМС/Стационар/2779/stacion.dbf", "older 2779 copy");
    const QString act = r + "/Акт_GB1.txt";
    WriteFile(act, "act");
    AddReport(11, act);
    AddReport(12, act);
    AddReport(13, act);   // not a report of this run
    AddReport(14, r + "/other.txt");
    state.OplatFolder = QStringLiteral("ОМС");
    state.ActFileName = act;
    state.RepnList[0] = {rRepn{11}};
    state.RepnList[1] = {rRepn{12}};
    state.RepnLocal = 11;
    state.RepnInog = 12;
    state.CurRepN = 14;

    const ArchiveResult res = ArchiveOmsReport(r, 1, state, &conn());

    EXPECT_TRUE(res.failed.isEmpty());
    EXPECT_TRUE(dlg.messages().isEmpty());
    // Tables copied and kept.
    for (const char* t : {"stacion.dbf", "MTL.DBF", "operat.dbf"}) {
        EXPECT_EQ(ReadFile(r + "/" + t), t);
        EXPECT_EQ(ReadFile(r + "/ОМС/" + t), t);
    }
    EXPECT_FALSE(QFileInfo::exists(r + "/ОМС/otpusk.dbf"));
    // Documents of the stay type moved, replacing older archived ones.
    EXPECT_FALSE(QFileInfo::exists(r + "/sreestr1.xlsx"));
    EXPECT_FALSE(QFileInfo::exists(r + "/sfakti1_TF.xls"));
    EXPECT_EQ(ReadFile(r + "/ОМС/sreestr1.xlsx"), "register");
    EXPECT_EQ(ReadFile(r + "/ОМС/sfakt1.xlsx"), "invoice");
    EXPECT_EQ(ReadFile(r + "/ОМС/sfakti1_TF.xls"), "old-style invoice");
    EXPECT_EQ(ReadFile(r + "/sfakt2.xlsx"), "other stay type");
    // The act moved; the run's rows that named it follow it.
    const QString newAct = r + "/ОМС/Акт_GB1.txt";
    EXPECT_FALSE(QFileInfo::exists(act));
    EXPECT_EQ(ReadFile(newAct), "act");
    EXPECT_EQ(state.ActFileName, newAct);
    EXPECT_EQ(FileOsh(11), newAct);
    EXPECT_EQ(FileOsh(12), newAct);
    EXPECT_EQ(FileOsh(13), act);
    EXPECT_EQ(FileOsh(14), r + "/other.txt");
    // The forming folder merged into the archive and removed.
    EXPECT_FALSE(QFileInfo::exists(r + "/Отчет по стационару"));
    EXPECT_EQ(ReadFile(r + "/ОМС/Стационар/2778/stacion.dbf"), "2778 copy");
    EXPECT_EQ(ReadFile(r + "/ОМС/Стационар/2778/sfakt1.xlsx"), "2778 invoice");
    EXPECT_EQ(ReadFile(r + "/ОМС/Стационар/2779/stacion.dbf"), "2779 copy");
    EXPECT_TRUE(QFileInfo(r + "/ОМС/Стационар/Иногородние").isDir());
}

TEST_F(ArchiveTest, MissingFilesAreSkippedQuietly)
{
    WriteFile(r + "/sfakt3.xlsx", "invoice");
    state.OplatFolder = QStringLiteral("ВМП");
    state.ActFileName = r + "/gone.txt";

    const ArchiveResult res = ArchiveOmsReport(r, 3, state, &conn());

    EXPECT_TRUE(res.failed.isEmpty());
    EXPECT_EQ(res.copied, QStringList{r + "/ВМП/sfakt3.xlsx"});
    EXPECT_EQ(state.ActFileName, r + "/gone.txt");
    EXPECT_TRUE(dlg.messages().isEmpty());
}

TEST_F(ArchiveTest, FailedCopyKeepsTheSourceAndIsReported)
{
    // The archive folder cannot be made: a file holds its name.
    WriteFile(r + "/Реабилитация", "in the way");
    WriteFile(r + "/stacion.dbf", "table");
    WriteFile(r + "/sreestr2.xlsx", "register");
    WriteFile(r + "/Отчет по стационару/СтДнПол/2778/stacion.dbf", "copy");
    const QString act = r + "/act.txt";
    WriteFile(act, "act");
    AddReport(21, act);
    state.OplatFolder = QStringLiteral("Реабилитация");
    state.ActFileName = act;
    state.RepnLocal = 21;

    const ArchiveResult res = ArchiveOmsReport(r, 2, state, &conn());

    EXPECT_EQ(res.failed, (QStringList{r + "/stacion.dbf", r + "/sreestr2.xlsx", act, r + "/Отчет по стационару"}));
    EXPECT_TRUE(res.moved.isEmpty());
    EXPECT_EQ(ReadFile(r + "/sreestr2.xlsx"), "register");
    EXPECT_EQ(ReadFile(act), "act");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/СтДнПол/2778/stacion.dbf"), "copy");
    EXPECT_EQ(state.ActFileName, act);
    EXPECT_EQ(FileOsh(21), act);
    // Every file stays, each told with why: the report is not archived.
    EXPECT_EQ(res.notArchived, res.failed);
    const QStringList errors = dlg.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 4);
    EXPECT_EQ(errors[1], "Не удалось скопировать файл " + r + "/sreestr2.xlsx в папку " + r + "/Реабилитация: " + r
                             + "/Реабилитация не является папкой.\nФайл оставлен на месте.");
    EXPECT_EQ(errors[3], "Папка " + r + "/Отчет по стационару не перенесена в папку " + r + "/Реабилитация: " + r
                             + "/Реабилитация не является папкой.\nОна оставлена на месте.");
}

// Regression: a file of the forming folder that could not be merged into the archive was told as
// "Не удалось скопировать файл …/Отчет по стационару … Файл оставлен на месте": the folder called a
// file, the file and the cause unsaid. The file is named with why, the folder stays, and the
// report counts as not archived.
TEST_F(ArchiveTest, AFileTheTreeCannotMergeIsNamedWithItsCause)
{
    WriteFile(r + "/sfakt1.xlsx", "invoice");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf", "2778 copy");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/Sfakt1.xlsx", "2778 invoice");
    // An earlier archive holds a folder under the invoice's name.
    ASSERT_TRUE(QDir().mkpath(r + "/ОМС/Стационар/2778/Sfakt1.xlsx"));
    state.OplatFolder = QStringLiteral("ОМС");

    const ArchiveResult res = ArchiveOmsReport(r, 1, state, &conn());

    EXPECT_EQ(ReadFile(r + "/ОМС/sfakt1.xlsx"), "invoice");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/Стационар/2778/Sfakt1.xlsx"), "2778 invoice");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf"), "2778 copy");
    EXPECT_EQ(res.notArchived, QStringList{r + "/Отчет по стационару"});
    const QString file = r + "/Отчет по стационару/Стационар/2778/Sfakt1.xlsx";
    const QString folder = r + "/ОМС/Стационар/2778";
    EXPECT_EQ(dlg.texts(dialogs::DialogKind::Error),
              QStringList{"Не удалось скопировать файл " + file + " в папку " + folder + ": в папке " + folder
                          + " на его месте стоит папка Sfakt1.xlsx.\nПапка " + r + "/Отчет по стационару оставлена на месте."});
}

TEST_F(ArchiveTest, BudgetArchivingOfTheHomeStayMovesItsDocumentsAndStoresTheActPath)
{
    for (const char* t : {"stacion.dbf", "mtl.dbf", "otpusk.dbf", "operat.dbf", "mtlusl.dbf", "parents.dbf"})
        WriteFile(r + "/" + t, t);
    for (const char* d : {"sreestr3.xlsx", "sfakt3.xlsx", "profils3.xlsx", "sfakt3_FF.xlsx", "sreestr1.xlsx"})
        WriteFile(r + "/" + d, d);
    const QString act = r + "/budget act.txt";
    WriteFile(act, "act");
    AddReport(31, act);
    AddReport(32, act);
    state.ActFileName = act;
    state.CurRepN = 31;

    const ArchiveResult res = ArchiveBudgetReport(r, 3, state, &conn());

    EXPECT_TRUE(res.failed.isEmpty());
    for (const char* t : {"stacion.dbf", "mtl.dbf", "otpusk.dbf", "operat.dbf", "mtlusl.dbf"}) {
        EXPECT_TRUE(QFileInfo::exists(r + "/" + t)) << t;
        EXPECT_EQ(ReadFile(r + "/Бюджет/" + t), t);
    }
    EXPECT_FALSE(QFileInfo::exists(r + "/Бюджет/parents.dbf"));
    for (const char* d : {"sreestr3.xlsx", "sfakt3.xlsx", "profils3.xlsx"}) {
        EXPECT_FALSE(QFileInfo::exists(r + "/" + d)) << d;
        EXPECT_EQ(ReadFile(r + "/Бюджет/" + d), d);
    }
    EXPECT_TRUE(QFileInfo::exists(r + "/sfakt3_FF.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(r + "/sreestr1.xlsx"));
    EXPECT_EQ(state.ActFileName, r + "/Бюджет/budget act.txt");
    EXPECT_EQ(FileOsh(31), r + "/Бюджет/budget act.txt");
    EXPECT_EQ(FileOsh(32), act);
}

TEST_F(ArchiveTest, WithoutAnArchiveFolderNothingIsArchived)
{
    WriteFile(r + "/sfakt1.xlsx", "invoice");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf", "copy");
    for (const char* folder : {"", "..", "a/b"}) {
        state.OplatFolder = QString::fromUtf8(folder);
        const ArchiveResult res = ArchiveOmsReport(r, 1, state, &conn());
        EXPECT_TRUE(res.copied.isEmpty());
    }
    EXPECT_EQ(ReadFile(r + "/sfakt1.xlsx"), "invoice");
    EXPECT_EQ(ReadFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf"), "copy");
    EXPECT_EQ(dlg.messages(dialogs::DialogKind::Error).size(), 3);
}

TEST_F(ArchiveTest, WhatIsNoFileOfTheFoldersOwnStaysWhereItIsNamedAndTheRestIsArchived)
{
    // Another hospital's folder, which links planted in the report folder lead to.
    const QString outside = tmp.file(QStringLiteral("outside"));
    WriteFile(outside + "/secret.xls", "another hospital's workbook");
    WriteFile(outside + "/stacion.dbf", "another hospital's table");
    const QByteArray o = QFile::encodeName(outside);
    const QByteArray rb = QFile::encodeName(r);
    const QByteArray part = QFile::encodeName(r + "/Отчет по стационару/Стационар/2778");

    WriteFile(r + "/mtl.dbf", "table");
    WriteFile(r + "/sfakt1.xlsx", "invoice");
    WriteFile(r + "/Отчет по стационару/Стационар/2778/stacion.dbf", "2778 copy");
    // A name a Windows program gave in its code page ("Отчет.txt" in CP1251): the hospital's file
    // like any other.
    const QByteArray cp1251 = "\xCE\xF2\xF7\xE5\xF2.txt";
    WriteRaw(part + '/' + cp1251, "hospital's note");
    // The plants, each a path that must stay as it is and be named.
    const QList<QByteArray> planted{rb + "/stacion.dbf", rb + "/sfakt1_TR.xls", rb + "/sreestr1.xls",
                                    part + "/notes.xls", part + "/a\nend"};
    ASSERT_EQ(::symlink((o + "/stacion.dbf").constData(), planted[0].constData()), 0);
    ASSERT_EQ(::symlink((o + "/secret.xls").constData(), planted[1].constData()), 0);
    ASSERT_EQ(::mkfifo(planted[2].constData(), 0644), 0);
    ASSERT_EQ(::symlink((o + "/secret.xls").constData(), planted[3].constData()), 0);
    WriteFile(QFile::decodeName(planted[4]), "a file named with a line break");
    state.OplatFolder = QStringLiteral("ОМС");

    const ArchiveResult res = ArchiveOmsReport(r, 1, state, &conn());

    // Every plant stays as it was, in its place, and nothing of the outside folder came in.
    EXPECT_EQ(KindAt(planted[0]), 'l');
    EXPECT_EQ(KindAt(planted[1]), 'l');
    EXPECT_EQ(KindAt(planted[2]), 'p');
    EXPECT_EQ(KindAt(planted[3]), 'l');
    EXPECT_EQ(KindAt(planted[4]), 'f');
    EXPECT_EQ(ReadFile(outside + "/secret.xls"), "another hospital's workbook");
    EXPECT_EQ(ReadFile(outside + "/stacion.dbf"), "another hospital's table");
    for (const char* name : {"/ОМС/stacion.dbf", "/ОМС/sfakt1_TR.xls", "/ОМС/sreestr1.xls",
                             "/ОМС/Стационар/2778/notes.xls"})
        EXPECT_EQ(KindAt(QFile::encodeName(r + QString::fromUtf8(name))), '-') << name;
    // The hospital's own files are archived, the one named in its code page by its bytes.
    EXPECT_EQ(ReadFile(r + "/ОМС/mtl.dbf"), "table");
    EXPECT_EQ(ReadFile(r + "/ОМС/sfakt1.xlsx"), "invoice");
    EXPECT_EQ(ReadFile(r + "/ОМС/Стационар/2778/stacion.dbf"), "2778 copy");
    EXPECT_EQ(ReadRaw(rb + "/ОМС/Стационар/2778/" + cp1251), "hospital's note");
    EXPECT_EQ(KindAt(part + '/' + cp1251), '-');
    EXPECT_EQ(KindAt(part + "/stacion.dbf"), '-');

    // Each plant is told once as what it is, left in its place; no copy is told as failed.
    QStringList failed = res.failed;
    QStringList expected;
    for (const QByteArray& p : planted)
        expected << QFile::decodeName(p);
    failed.sort();
    expected.sort();
    EXPECT_EQ(failed.join(u'|').toStdString(), expected.join(u'|').toStdString());
    const QStringList errors = dlg.texts(dialogs::DialogKind::Error);
    EXPECT_EQ(errors.size(), planted.size()) << errors.join(u'|').toStdString();
    const QStringList whats{QStringLiteral("stacion.dbf является ссылкой"), QStringLiteral("sfakt1_TR.xls является ссылкой"),
                            QStringLiteral("sreestr1.xls не является обычным файлом"),
                            QStringLiteral("notes.xls является ссылкой"), QStringLiteral("a\\nend")};
    for (const QString& what : whats)
        EXPECT_EQ(errors.filter(what).size(), 1) << what.toStdString() << "\n" << errors.join(u'|').toStdString();
    for (const QString& e : errors) {
        EXPECT_TRUE(e.contains(QStringLiteral("оставлен на месте"))) << e.toStdString();
        EXPECT_FALSE(e.contains(QStringLiteral("Не удалось скопировать"))) << e.toStdString();
    }
    // What stays as the hospital's leaves the report archived.
    EXPECT_TRUE(res.notArchived.isEmpty()) << res.notArchived.join(u'|').toStdString();
}

// Regression: a name of 251 to 255 bytes passed the name check, but its working name
// ("<name>.part") did not fit, and the archive stopped calling the folder a file; a character
// outside the basic plane (📄) was taken for a byte kept apart, so a folder holding one could not
// be opened; and U+FEFF was dropped, so "\uFEFFa.txt" was archived as "a.txt", twice. Report
// folders whose path holds such names, with such names in the forming tree, are archived and,
// should the run die, taken back, every file as itself, and a twin folder beside stays untouched.
TEST_F(ArchiveTest, NamesOfEveryShapeAreArchivedAndTakenBackAsThemselves)
{
    const QString longName = QString(125, QChar(0x0416)) + QStringLiteral("x.xls"); // 255 bytes
    const QString longFolder = QString(127, QChar(0x0416)) + QStringLiteral("x");   // 255 bytes
    const QString bom = QString(QChar(0xFEFF));
    ASSERT_EQ(os::nameBytes(longName).size(), 255);
    ASSERT_EQ(os::nameBytes(longFolder).size(), 255);
    const QString tree = QStringLiteral("Отчет по стационару/Стационар/2778/");
    const QStringList files{tree + longName, tree + QStringLiteral("📄 Счет.xls"), tree + bom + QStringLiteral("a.txt"),
                            tree + QStringLiteral("a.txt"), tree + longFolder + QStringLiteral("/💊.dbf"),
                            QStringLiteral("Отчет по стационару/") + bom + QStringLiteral("a.txt")};
    const auto raw = [](const QString& path) { return os::nameBytes(path); };
    const auto put = [&](const QString& folder, const QString& relative, const QByteArray& bytes) {
        QString made = folder;
        for (const QString& part : relative.section(u'/', 0, -2).split(u'/', Qt::SkipEmptyParts)) {
            made += u'/' + part;
            ::mkdir(raw(made).constData(), 0755);
        }
        WriteRaw(raw(folder + u'/' + relative), bytes);
    };
    for (const QString& parent : {QStringLiteral("ОКБ"), QStringLiteral("📄 ОКБ"), bom + QStringLiteral("ОКБ")}) {
        SCOPED_TRACE(os::nameBytes(parent).toHex().toStdString());
        zared::testing::TempDir start, base;
        const QString report = base.path() + u'/' + parent;
        const QString twin = base.path() + QStringLiteral("/ОКБ");
        ASSERT_EQ(::mkdir(raw(report).constData(), 0755), 0);
        for (const QString& f : files)
            put(report, f, os::nameBytes(f));
        if (report != twin) {
            ::mkdir(raw(twin).constData(), 0755);
            for (const QString& f : files)
                put(twin, f, "twin " + os::nameBytes(f));
        }
        const auto everything = [&](const QString& folder) {
            QStringList all;
            const std::function<void(const os::FolderHandle&, const QString&)> walk = [&](const os::FolderHandle& h,
                                                                                           const QString& at) {
                for (const os::FolderEntry& e : h.entries()) {
                    const QString rel = at + e.name;
                    if (e.isFolder())
                        walk(h.folder(e.name), rel + u'/');
                    else
                        all << rel + u'=' + QString::fromUtf8(h.readFile(e.name, 1000).value_or("<unread>").toHex());
                }
            };
            walk(os::FolderHandle::open(folder), QString());
            all.sort();
            return all;
        };
        const QStringList before = everything(report);
        const QStringList twinBefore = everything(twin);

        ActEntry e{QStringLiteral("WS-12"), 101, {}, {}, ActRun::Forming, false};
        e.reportFolder = report;
        e.process = QStringLiteral("0123456789abcdef0123456789abcdef.4242");
        state.OplatFolder = QStringLiteral("ОМС");
        const ArchiveResult res =
            ArchiveOmsReport(report, 1, state, &conn(), [&](const QList<UndoStep>& steps) { e.undo << steps; });
        EXPECT_TRUE(res.failed.isEmpty()) << res.failed.join(u'|').toStdString();
        EXPECT_TRUE(dlg.messages().isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join(u'|').toStdString();
        for (const QString& f : files) {
            SCOPED_TRACE(os::nameBytes(f).toHex().toStdString());
            const QString archived = QString(f).replace(QStringLiteral("Отчет по стационару"), QStringLiteral("ОМС"));
            EXPECT_EQ(ReadRaw(raw(report + u'/' + archived)), os::nameBytes(f)) << "archived as itself";
            EXPECT_EQ(KindAt(raw(report + u'/' + f)), '-');
        }

        // The run dies: the start takes the archive back, each file to its own name.
        WriteFile(report + QStringLiteral("/.tolvek-intake.lock"), "WS-12\n101\n");
        const QString journal = ActJournalFolder(start.path());
        OpenActEntry(journal, e);
        const QList<InterruptedAct> done = FinishInterruptedActs(
            journal, QStringLiteral("WS-12"), [](const InterruptedAct&) { return QStringLiteral("Прервано."); },
            [](const os::ProcessIdentity&, const QDateTime&) { return false; });
        ASSERT_EQ(done.size(), 1);
        EXPECT_TRUE(done.first().takenBack);
        EXPECT_EQ(done.first().setAside, QString());
        EXPECT_EQ(everything(report), before);
        EXPECT_EQ(everything(twin), twinBefore);
        // What Qt cannot list is removed by its bytes, or the folder would outlive the test.
        os::FolderHandle::open(base.path()).removeTree(parent);
        os::FolderHandle::open(base.path()).removeTree(QStringLiteral("ОКБ"));
    }
}
