/*
 * Checks a hospital's licence book from the rules on a single row up to posting, journal lines,
 * dbf load and unload, budget removal and printed lists. The fixture keeps one test database for
 * its suite; before each test it empties the two licence tables and sets the global editing right,
 * journal folder and computer name afresh. A book test puts rows in by plain SQL or a generated
 * dbf file, runs a LicenceBook command while scripted dialogs are in place, then compares the
 * table, the files and the texts shown. Where an account's file rights decide the outcome, the
 * work runs in a child task that gives up root and prints "told: " lines, which the parent filters
 * and compares.
 */
#include "LicenceBook.h"

#include "CommonU.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/print/BandPrinter.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <unistd.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// The account an ordinary workplace runs under, when the tests run as root (whom no folder
// refuses).
constexpr uid_t kNobody = 65534;

// What the child task told, without the other lines of its output.
std::string told(const QByteArray& output)
{
    QStringList lines;
    // The prefix "told: " is six characters long, hence mid(6): "told: exported" becomes
    // "exported". Several told lines are joined by newlines, so one message too many makes the
    // parent's exact comparison fail.
    for (const QString& line : QString::fromUtf8(output).split('\n'))
        if (line.startsWith(QLatin1String("told: ")))
            lines << line.mid(6);
    return lines.join('\n').toStdString();
}

// Exports hospital 101's licences into args[0] and prints the errors the user is told. With
// args[1] "unprivileged" a child of root runs as nobody first. The file is refused before the
// database is read: no database is opened.
ZARED_CHILD_TASK(ExportLicences)
{
    // The groups go first, then the group id, and the user id last: once the user id is nobody's,
    // the process has no right to change the other two. A process that is not root skips all this
    // and keeps its own account.
    if (args.value(1) == QLatin1String("unprivileged") && ::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::printf("cannot become nobody\n");
        // A code other than 0 makes the parent's check of the exit code fail and show the output,
        // so a failed change of account is not taken for a wrong message.
        return 3;
    }
    dialogs::ScriptedDialogs dlg;
    // Declared after dlg, so it ends before dlg does and the dialogs in place do not outlive the
    // object that records them.
    dialogs::ScopedDialogs scoped(dlg);
    db::Connection none;
    if (LicenceBook(none, 101).unloadHospital(args.value(0), true, QDate()))
        std::printf("told: exported\n");
    // Each error gets the prefix told() looks for. A refused export prints only its errors, while
    // a finished one also prints "exported", which no expected text contains.
    for (const QString& text : dlg.texts(DialogKind::Error))
        std::printf("told: %s\n", text.toUtf8().constData());
    return 0;
}

// Appends a line to the licence journal in args[0] as nobody and prints what the user is told.
ZARED_CHILD_TASK(AppendJournalUnprivileged)
{
    // Unlike the export task this one needs no argument to give up root: a root child does so on
    // every run, in the same order of groups, group and user.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        std::printf("cannot become nobody\n");
        return 1;
    }
    QString error;
    // The journal function is called directly, without a book or a database, so the text it
    // returns in error is what gets compared. The line's content does not matter here, because the
    // parent expects the append to fail.
    if (AppendLicenceJournal(args.value(0), QStringLiteral("|строка|"), &error))
        std::printf("told: appended\n");
    else
        std::printf("told: %s\n", error.toUtf8().constData());
    return 0;
}

// Shares one database among its tests, since only the suite's set-up creates it. A test may rely
// on hospitals 101 and 102 and on empty licence tables, but rows it writes to other tables, such
// as PROFIL, stay for the tests after it.
class LicenceBookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The pointer is static and owned by hand: release() takes it out of the smart pointer and
        // TearDownTestSuite deletes it. c() may be used only between those two.
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        // The registration number is built from the code, so hospital 101 gets "10234101" and 102
        // gets "10234102". The polyclinic test depends on these exact values to tell its own
        // hospital from another one.
        for (int id : {101, 102})
            c().execute(QStringLiteral("insert into LPU (ID, NAME, OGPH) values (:id, :n, :o)"),
                        {{"id", id}, {"n", QStringLiteral("Больница %1").arg(id)}, {"o", QStringLiteral("10234%1").arg(id)}});
    }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override
    {
        c().execute(QStringLiteral("delete from PASS_LPU"));
        c().execute(QStringLiteral("delete from PASS_POL"));
        // Grants the right to edit licences, without which post, remove, the loads and the budget
        // removal are refused. A test of the refusal turns it off itself.
        LicenseEditor = true;
        LicenseJournalDir.clear();
        ComputerName = QStringLiteral("WORKSTATION01");
    }
    void TearDown() override
    {
        // These are globals of the whole program, so they are put back for tests outside the
        // fixture. The journal folder usually was a TempDir local to the test body, which is
        // already gone by now.
        LicenseEditor = false;
        LicenseJournalDir.clear();
    }
    static db::Connection& c() { return db->connection(); }

    // Inserts a hospital licence by plain SQL, past the editing right, the row checks and the
    // journal. It can therefore set up rows that post() would refuse, such as one ending before
    // its fixed start of 2024-01-01. Without vozB the budget age group is stored as null.
    static void licence(int lpu, int prof, int ts, int mz, const QDate& end, const QVariant& vozB = QVariant())
    {
        c().execute(QStringLiteral("insert into PASS_LPU (ID, LPU_CODE, PROF_CODE, TIP_STAC, MZ, VOZRAST, UR_B, VOZ_B, "
                                   "DATE_BEG, DATE_END, OPLAT) values (next value for GEN_PASS_LPU_ID, :l, :p, :t, :mz, "
                                   "'В', 'Г', :vb, date '2024-01-01', :e, 1)"),
                    {{"l", lpu}, {"p", prof}, {"t", ts}, {"mz", mz}, {"vb", vozB}, {"e", end}});
    }
    // Describes a hospital's licences as "profile/stay/mz kind/budget age", for example
    // "6/3/mz3/В"; a null budget age leaves the end empty, as in "5/1/mz1/". The order by profile
    // and stay makes the list comparable whatever the order of insertion.
    static QStringList licences(int lpu)
    {
        db::Query q(c(), QStringLiteral("select PROF_CODE, TIP_STAC, MZ, VOZ_B from PASS_LPU where LPU_CODE = :l "
                                        "order by PROF_CODE, TIP_STAC"));
        q.setParam("l", lpu);
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1/%2/mz%3/%4")
                       .arg(q.fieldByName("PROF_CODE").asInt())
                       .arg(q.fieldByName("TIP_STAC").asInt())
                       .arg(q.fieldByName("MZ").asInt())
                       .arg(q.fieldByName("VOZ_B").asString());
        return out;
    }
    // A "license.dbf" with records (lpu, prof).
    static QString licenceFile(const TempDir& dir, const QList<std::pair<qint64, qint64>>& records)
    {
        // The fixed name means that a second call with the same folder writes to the same path, so
        // a test must be done with the first file before asking for another.
        const QString path = dir.file(QStringLiteral("license.dbf"));
        auto t = dbf::DbfTable::create(path,
                                       {dbf::FieldDef::numeric("LPU_CODE", 11), dbf::FieldDef::numeric("PROF_CODE", 11),
                                        dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                        dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("TIP_STAC", 11),
                                        dbf::FieldDef::numeric("MZ", 11), dbf::FieldDef::character("UR_B", 1),
                                        dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::numeric("OPLAT", 11)},
                                       {dbf::CodePage::Cp866, true});
        // The records have type of stay 2 and order kind 1, so a loaded profile 7 shows up as
        // "7/2/mz1/" and is easy to tell from rows that licence() put in with stay 1 or 3. The
        // numbers are 64-bit so that a test can pass a profile too large for the database.
        for (const auto& [lpu, prof] : records)
            t.append({{"LPU_CODE", lpu}, {"PROF_CODE", prof}, {"VOZRAST", QStringLiteral("Д")},
                      {"DATE_BEG", QDate(2024, 1, 1)}, {"DATE_END", QDate(2026, 1, 1)}, {"TIP_STAC", 2}, {"MZ", 1},
                      {"OPLAT", 1}});
        return path;
    }
    static TestDatabase* db;
};
TestDatabase* LicenceBookTest::db = nullptr;

// A row that passes the hospital checks as it stands: order kind 1 with its age group and a period
// in the right order. The id is left unset, as for a new licence, and so are the budget fields,
// the level and the speciality; tests change one thing at a time from here.
LicenceRow fullRow()
{
    LicenceRow r;
    r.lpuCode = 101;
    r.profCode = 15;
    r.tipStac = 1;
    r.dateBeg = QDate(2024, 1, 1);
    r.dateEnd = QDate(2024, 12, 31);
    r.mz = 1;
    r.vozrast = QStringLiteral("В");
    return r;
}

} // namespace

TEST(LicenceChecks, BeforePostTable)
{
    const QString all = QStringLiteral("Необходимо заполнить все поля перед записью лицензии");
    const QString period = QStringLiteral("Задан не корректный период в лицензиях");
    const QString oms = QStringLiteral("Не заполнены поля \"Уровень ОМС\" или \"Возраст ОМС\"");
    const QString bud = QStringLiteral("Не заполнены поля \"Уровень Бюд\" или \"Возраст Бюд\"");
    // Each case changes a complete row and names the message expected, an empty one meaning that
    // the row is accepted. Kind 2 lacking a budget field gives the budget message, but kind 3
    // lacking both gives the general one. For a polyclinic the profile and type of stay may be
    // empty, while the level must be filled.
    struct Case {
        const char* name;
        std::function<void(LicenceRow&)> change;
        bool polyclinic;
        QString message;
    } cases[] = {
        {"complete ОМС row", [](LicenceRow&) {}, false, QString()},
        {"no profile", [](LicenceRow& r) { r.profCode = QVariant(); }, false, all},
        {"no type of stay", [](LicenceRow& r) { r.tipStac = QVariant(); }, false, all},
        {"no order kind", [](LicenceRow& r) { r.mz = QVariant(); }, false, all},
        {"end before start", [](LicenceRow& r) { r.dateEnd = QDate(2023, 12, 31); }, false, period},
        {"ОМС without age group", [](LicenceRow& r) { r.vozrast = QVariant(); }, false, oms},
        {"budget without its level", [](LicenceRow& r) { r.mz = 2; r.vozB = QStringLiteral("В"); }, false, bud},
        {"budget complete", [](LicenceRow& r) { r.mz = 2; r.vozB = QStringLiteral("В"); r.urB = QStringLiteral("Г"); },
         false, QString()},
        {"both without budget", [](LicenceRow& r) { r.mz = 3; }, false, all},
        {"polyclinic needs the level too",
         [](LicenceRow& r) { r.profCode = QVariant(); r.tipStac = QVariant(); r.spezCode = QStringLiteral("012"); },
         true, oms},
        {"polyclinic complete",
         [](LicenceRow& r) { r.profCode = QVariant(); r.tipStac = QVariant(); r.spezCode = QStringLiteral("012");
                             r.urov = QStringLiteral("Г"); },
         true, QString()},
    };
    for (const Case& k : cases) {
        // The row is built anew in each round, so a change made by one case does not reach the
        // next.
        LicenceRow r = fullRow();
        k.change(r);
        EXPECT_EQ(CheckLicenceRow(r, k.polyclinic), k.message) << k.name;
    }
}

TEST(LicenceJournal, LinesOfInsertUpdateDeleteExactly)
{
    // A fixed moment makes the whole line predictable, including the padding of one-digit parts: 5
    // March 2024 at 14:07:09 becomes "05.03.2024,14:07:09".
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
    LicenceRow before = fullRow();
    LicenceRow after = fullRow();
    after.dateEnd = QDate(2025, 6, 30);
    const JournalValues b = JournalValues::of(before), a = JournalValues::of(after);
    // The line holds the values before and then after the change; a null pointer fills its half
    // with dashes padded to the same widths, so the columns stay aligned. The computer name takes
    // eight places: the 13 letters of "WORKSTATION01" are cut to six and two dots, and "PC7" gets
    // five spaces in front.
    EXPECT_EQ(LicenceJournalLine("INSERT", nullptr, &a, "WORKSTATION01", now),
              QStringLiteral("|WORKST..|05.03.2024,14:07:09|INSERT|  -|   -|   -|   -|         -|         -| -|"
                             "101|  15|   В|01.01.2024|30.06.2025| 1|"));
    EXPECT_EQ(LicenceJournalLine("UPDATE", &b, &a, "PC7", now),
              QStringLiteral("|     PC7|05.03.2024,14:07:09|UPDATE|101|  15|   В|01.01.2024|31.12.2024| 1|"
                             "101|  15|   В|01.01.2024|30.06.2025| 1|"));
    EXPECT_EQ(LicenceJournalLine("DELETE", &b, nullptr, "PC7", now),
              QStringLiteral("|     PC7|05.03.2024,14:07:09|DELETE|101|  15|   В|01.01.2024|31.12.2024| 1|"
                             "  -|   -|   -|   -|         -|         -| -|"));
}

TEST_F(LicenceBookTest, PostAndDeleteWriteTheJournalOnlyWhenItExists)
{
    TempDir dir;
    LicenseJournalDir = dir.path();
    LicenceBook book(c(), 101);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    LicenceRow r = fullRow();
    // Posting a new row without previous values succeeds with no journal in the folder. It also
    // fills r.id, which the read, the update and the removal below use.
    ASSERT_TRUE(book.post(false, r, std::nullopt, QDateTime(QDate(2024, 3, 5), QTime(9, 0))));
    EXPECT_FALSE(QFile::exists(dir.file("LicenseGJ.txt"))) << "the program never makes the journal";

    QFile j(dir.file("LicenseGJ.txt"));
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    // An empty file is enough to switch the journal on. It must be closed here because the book
    // appends to it by its path, and the same QFile is opened again later for reading.
    j.close();
    // Read before the update is posted, since the old end date 31.12.2024 is needed for the first
    // half of the journal line and the row will no longer hold it afterwards.
    const auto before = book.read(false, r.id.toInt());
    r.dateEnd = QDate(2025, 1, 31);
    ASSERT_TRUE(book.post(false, r, before, QDateTime(QDate(2024, 3, 5), QTime(9, 1))));
    ASSERT_TRUE(book.remove(false, r.id.toInt(), QDateTime(QDate(2024, 3, 5), QTime(9, 2))));
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    // The journal is written in windows-1251 with CRLF line ends. The file is opened without text
    // mode, so the line ends arrive unchanged and the split can rely on them.
    const QString text = QStringDecoder("windows-1251")(j.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Two lines and not three: the insert was posted before the journal existed and is not added
    // later.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("|UPDATE|101|  15|   В|01.01.2024|31.12.2024| 1|101|  15|   В|01.01.2024|31.01.2025| 1|")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("|DELETE|101|")));
    EXPECT_TRUE(licences(101).isEmpty());
}

TEST_F(LicenceBookTest, UnwritableJournalKeepsTheRowUnpostedAndSaysWhy)
{
    TempDir dir;
    LicenseJournalDir = dir.path();
    // A journal that exists but cannot be appended to (here a folder of that name, which no
    // account can append to).
    ASSERT_TRUE(QDir(dir.path()).mkdir("LicenseGJ.txt"));
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    LicenceRow r = fullRow();
    // The journal and the row stand or fall together: when the line cannot be appended, the insert
    // does not remain in the table, and the caller's row is left without an id, so it still counts
    // as new.
    EXPECT_FALSE(LicenceBook(c(), 101).post(false, r, std::nullopt, QDateTime::currentDateTime()));
    EXPECT_TRUE(licences(101).isEmpty());
    EXPECT_TRUE(r.id.isNull());
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].contains(QStringLiteral("LicenseGJ.txt")));
}

// A journal the account may not write is told in the user's words with what to do, the
// engine's English never; the journal keeps what it held.
TEST(LicenceJournal, AJournalTheAccountMayNotWriteIsToldInRussian)
{
    TempDir dir;
    const QString journal = dir.file("LicenseGJ.txt");
    {
        // The inner block closes the file, so its content is on disk before the rights are taken
        // away and the child starts.
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    // Written by no account but root: the child of an ordinary suite is the file's owner, and a
    // child of root becomes nobody.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(journal, readable));
    // The folder must let other accounts pass through it, or nobody would fail to reach the
    // journal at all and the refusal would not be about writing the file. The owner keeps the
    // right to write in the folder.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readable | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ExeOther));
    const zared::testing::ChildEnd end =
        zared::testing::runChildTask(QStringLiteral("AppendJournalUnprivileged"), {dir.path()});
    ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
    EXPECT_EQ(told(end.output),
              QStringLiteral("Не удалось записать журнал лицензий %1: нет прав на запись в файл. Проверьте права на "
                             "файл журнала и место на диске или обратитесь к администратору.")
                  .arg(journal)
                  .toStdString());
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old\r\n"));
}

TEST_F(LicenceBookTest, LoadRefusesAnotherHospitalsFileWithNothingChanged)
{
    licence(101, 5, 1, 1, QDate(2024, 12, 31));
    TempDir dir;
    // One record belongs to hospital 101 and one to 102. A single foreign record is enough to
    // refuse the file: profile 7 is not loaded either, and the old licence 5 stays.
    const QString path = licenceFile(dir, {{101, 7}, {102, 8}});
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(LicenceBook(c(), 101).loadHospital(path), -1);
    EXPECT_EQ(licences(101), QStringList{"5/1/mz1/"});
    EXPECT_EQ(dlg.texts(DialogKind::Error),
              QStringList{QStringLiteral("Внимание! В файле лицензий были обнаружены лицензии других ЛПУ.Операция загрузки отменена!")});
}

TEST_F(LicenceBookTest, LoadReplacesEveryTypeOfStayAndAFailedInsertChangesNothing)
{
    // The old licences have types of stay 1 and 3 while the file brings only type 2. If the load
    // cleared just the types found in the file, both old rows would survive it.
    licence(101, 5, 1, 1, QDate(2024, 12, 31));
    licence(101, 6, 3, 1, QDate(2024, 12, 31));
    licence(102, 5, 1, 1, QDate(2024, 12, 31));
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // The second record's profile does not fit the column: the whole load is undone.
    EXPECT_EQ(LicenceBook(c(), 101).loadHospital(licenceFile(dir, {{101, 7}, {101, 99999999999LL}})), -1);
    EXPECT_EQ(licences(101), (QStringList{"5/1/mz1/", "6/3/mz1/"}));
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].contains(QStringLiteral("запись 2")));

    // Forgets the error of the first load, so that what is recorded from here on belongs to the
    // second one.
    dlg.clear();
    EXPECT_EQ(LicenceBook(c(), 101).loadHospital(licenceFile(dir, {{101, 7}, {101, 8}})), 2);
    EXPECT_EQ(licences(101), (QStringList{"7/2/mz1/", "8/2/mz1/"}));
    // Hospital 102 has a licence with the same profile and stay as one that was replaced, and it
    // must survive.
    EXPECT_EQ(licences(102), QStringList{"5/1/mz1/"});
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(),
              QStringLiteral("В базу было успешно добавленно лицензий(по всем типам стационаров): 2"));
}

TEST_F(LicenceBookTest, UnloadRoundTripPassportAndDateFilter)
{
    licence(101, 5, 1, 1, QDate(2024, 12, 31));
    // Stay 3 keeps this licence out of the passport table, kind 3 with a budget age tests those
    // columns, and the early end date is what the filter at the end of the test drops.
    licence(101, 6, 3, 3, QDate(2023, 6, 30), QStringLiteral("В"));
    // PROFIL is not emptied between tests, so the profile is updated if it is already there rather
    // than inserted twice.
    c().execute(QStringLiteral("update or insert into PROFIL (TIP_PROF, NAME) values (5, 'Хирургия') matching (TIP_PROF)"));
    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    const QString path = dir.file("license.dbf");
    // With true the passport table pasp_lpu.dbf is written beside license.dbf, and a null date
    // means no filter, so the licence that ended in 2023 goes out as well.
    ASSERT_TRUE(LicenceBook(c(), 101).unloadHospital(path, true, QDate()));
    {
        auto t = dbf::DbfTable::open(path);
        EXPECT_EQ(t.liveRecordCount(), 2);
        // Records count from 0, so this is the second licence, profile 6.
        const auto r = t.record(1);
        EXPECT_EQ(r.toInt("PROF_CODE"), 6);
        EXPECT_EQ(r.toInt("TIP_STAC"), 3);
        EXPECT_EQ(r.toInt("MZ"), 3);
        EXPECT_EQ(r.text("VOZ_B"), QStringLiteral("В"));
        EXPECT_EQ(r.toDate("DATE_END"), QDate(2023, 6, 30));
        EXPECT_EQ(t.fields()[0].type, 'N');
        auto p = dbf::DbfTable::open(dir.file("pasp_lpu.dbf"));
        EXPECT_EQ(p.versionByte(), 0x30) << "a FoxPro table";
        QStringList types;
        for (const auto& f : p.fields())
            types << f.name + QChar(f.type) + QString::number(f.length);
        // Each entry is the field's name, type letter and length run together: "KOD_LPUC3" is
        // KOD_LPU, character, 3. DATA_L is text of ten characters and not a date field, which is
        // why it is compared as "31.12.2024" below.
        EXPECT_EQ(types, (QStringList{"KOD_LPUC3", "PROFILC30", "VOZRC1", "TIPC2", "DATA_LC10", "OPLATC2"}));
        ASSERT_EQ(p.liveRecordCount(), 1) << "round-the-clock licences only";
        EXPECT_EQ(p.record(0).text("PROFIL"), QStringLiteral("Хирургия"));
        EXPECT_EQ(p.record(0).text("DATA_L"), QStringLiteral("31.12.2024"));
    }
    // Loading the unloaded file gives the same licences back.
    c().execute(QStringLiteral("delete from PASS_LPU"));
    ASSERT_EQ(LicenceBook(c(), 101).loadHospital(path), 2);
    EXPECT_EQ(licences(101), (QStringList{"5/1/mz1/", "6/3/mz3/В"}));

    // Written over the same path: the two records of the first export must be gone. Of the end
    // dates 2024-12-31 and 2023-06-30 only the first is not before 2024-01-01, which leaves
    // profile 5.
    ASSERT_TRUE(LicenceBook(c(), 101).unloadHospital(path, false, QDate(2024, 1, 1)));
    auto t = dbf::DbfTable::open(path);
    ASSERT_EQ(t.liveRecordCount(), 1) << "licences that ended before the date stay out";
    EXPECT_EQ(t.record(0).toInt("PROF_CODE"), 5);
}

// An export into a folder it cannot write names the file, the folder and why, and what to do.
// The account's rights are an ordinary account's: a child of root becomes nobody first.
TEST(LicenceExport, AFolderThatCannotTakeTheFileIsNamedWithTheReason)
{
    TempDir dir;
    {
        QFile f(dir.file("протокол.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("закрытая")));
    // Written by no account but root (an ordinary suite's child owns it; a child of root becomes
    // nobody).
    ASSERT_TRUE(QFile::setPermissions(dir.file("закрытая"), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                                 | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Reachable by nobody, as the folder of a user's choosing is.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Only the closed folder needs the child to give up root, because root may write there in
    // spite of the folder's rights. A missing folder and a file in the place of a folder are
    // refused to any account.
    const struct {
        const char* folder;
        const char* reason;
        bool unprivileged;
    } cases[] = {
        {"нет такой", "папка не найдена", false},
        {"протокол.txt", "путь не является папкой", false},
        {"закрытая", "нет прав на запись в папку", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir.file(QString::fromUtf8(c.folder));
        const QString expected = QStringLiteral("Не возможно создать файл license.dbf в папке %1: %2. Выберите папку, в "
                                                "которую можно записывать.")
                                     .arg(folder, QString::fromUtf8(c.reason));
        // The child gets the full path of the file, while the expected message names the folder
        // and the file apart.
        const QStringList args{QDir(folder).filePath(QStringLiteral("license.dbf"))};
        const zared::testing::ChildEnd end = zared::testing::runChildTask(
            QStringLiteral("ExportLicences"), c.unprivileged ? args + QStringList{QStringLiteral("unprivileged")} : args);
        ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
        EXPECT_EQ(told(end.output), expected.toStdString()) << end.output.toStdString();
        // A refused export must not leave an empty or partial file behind.
        EXPECT_FALSE(QFileInfo::exists(args[0]));
    }
}

TEST_F(LicenceBookTest, BudgetRemovalTouchesOnlyThisHospital)
{
    // The three rows cover the possible outcomes: kind 2 is budget only and is deleted, kind 3 is
    // both and stays as kind 1 with its budget age cleared, and the other hospital's kind 2 is
    // left alone.
    licence(101, 5, 1, 2, QDate(2024, 12, 31));
    licence(101, 6, 1, 3, QDate(2024, 12, 31), QStringLiteral("В"));
    licence(102, 5, 1, 2, QDate(2024, 12, 31));
    dialogs::ScriptedDialogs dlg;
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    ASSERT_TRUE(LicenceBook(c(), 101).removeBudget(false));
    EXPECT_EQ(licences(101), QStringList{"6/1/mz1/"});
    EXPECT_EQ(licences(102), QStringList{"5/1/mz2/"});
}

TEST_F(LicenceBookTest, EveryGuardedCommandIsRefusedWithoutTheRight)
{
    licence(101, 5, 1, 2, QDate(2024, 12, 31));
    // Taken away only after the licence is in place, though licence() would work either way, as
    // plain SQL does not ask for the right.
    LicenseEditor = false;
    TempDir dir;
    const QString path = licenceFile(dir, {{101, 7}});
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    LicenceBook book(c(), 101);
    LicenceRow r = fullRow();
    // The table holds just the one licence put in above, so the query needs no condition.
    const int id = c().scalar("select ID from PASS_LPU").toInt();
    EXPECT_FALSE(book.post(false, r, std::nullopt, QDateTime::currentDateTime()));
    EXPECT_FALSE(book.remove(false, id, QDateTime::currentDateTime()));
    EXPECT_EQ(book.loadHospital(path), -1);
    // The file has the layout of hospital licences, yet the answer is the one about rights: the
    // right is checked before the file's fields can matter.
    EXPECT_EQ(book.loadPolyclinic(path), -1);
    EXPECT_FALSE(book.removeBudget(false));
    EXPECT_FALSE(book.removeBudget(true));
    // One identical message for each of the six calls, and no other error. The licence is of kind
    // 2, so a budget removal that went through would show in the table.
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList(6, QStringLiteral("Недостаточно прав для выполнения операции")));
    EXPECT_EQ(licences(101), QStringList{"5/1/mz2/"});
}

TEST_F(LicenceBookTest, LicenceListPrintsToPdfWithPages)
{
    for (int p = 1; p <= 120; ++p)
        licence(101, p, 1, 1, QDate(2024, 12, 31));
    print::BandPrinter printer;
    FillLicenceList(c(), printer, 101, 1, 0);
    EXPECT_EQ(printer.title(), QStringLiteral("Список лицензий"));
    // One band for each licence, with the hospital's name in the first cell.
    EXPECT_EQ(printer.bands().size(), 120);
    EXPECT_EQ(printer.bands()[0].cells[0], QStringLiteral("Больница 101"));
    TempDir dir;
    QString error;
    ASSERT_TRUE(printer.printToPdf(dir.file("list.pdf"), &error)) << error.toStdString();
    QFile f(dir.file("list.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Latin-1 turns every byte into one character, so the binary parts of the PDF cannot upset the
    // search.
    const QString pdf = QString::fromLatin1(f.readAll());
    // The lookahead leaves out "/Type /Pages", the node of the page tree, which would otherwise be
    // counted as a page.
    EXPECT_GE(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))), 2) << "120 lines take two pages";
    print::BandPrinter none;
    // Hospital 102 is in the book but has no licences, so the list has no bands at all.
    FillLicenceList(c(), none, 102, 0, 0);
    EXPECT_TRUE(none.isEmpty());
}

// The lists of every hospital's licences name a licence a hospital no longer in the book left
// behind by its code, after the book's hospitals, as the licence pages do.
TEST_F(LicenceBookTest, LicenceListsNameALicenceLeftByADeletedHospitalByItsCode)
{
    // Inserted in the reverse of the expected order, so a list that merely kept the order of
    // insertion would fail. Code 909 has no row in LPU and stands for the deleted hospital; each
    // code gets one licence in each of the two tables.
    for (int lpu : {909, 102, 101}) {
        licence(lpu, 1, 1, 1, QDate(2024, 12, 31));
        c().execute(QStringLiteral("insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE, UROV, VOZRAST, DATE_BEG, DATE_END, MZ) "
                                   "values (next value for GEN_PASS_POL_ID, :l, '001', 'Г', 'В', '2024-01-01', '2024-12-31', 1)"),
                    {{"l", lpu}});
    }
    const struct {
        const char* list;
        std::function<void(print::BandPrinter&)> fill;
    } lists[] = {
        {"hospitals", [](print::BandPrinter& p) { FillLicenceList(c(), p, 0, 0, 0); }},
        {"polyclinics", [](print::BandPrinter& p) { FillPolLicenceList(c(), p, 0, QString()); }},
    };
    for (const auto& k : lists) {
        SCOPED_TRACE(k.list);
        print::BandPrinter printer;
        k.fill(printer);
        QStringList names;
        for (const auto& band : printer.bands())
            names << band.cells.value(0);
        EXPECT_EQ(names, (QStringList{QStringLiteral("Больница 101"), QStringLiteral("Больница 102"),
                                      QStringLiteral("ЛПУ 909 (нет в справочнике)")}));
    }
}

TEST_F(LicenceBookTest, PolyclinicLicencesAreMatchedByRegistrationNumber)
{
    TempDir dir;
    // Makes a file with one licence under the given registration number. Polyclinic files have no
    // LPU_CODE field, so OGPH is the only link to a hospital. Each call writes the same path
    // again, which works because each load is finished before the next file is made.
    auto file = [&](const QString& ogrn) {
        const QString path = dir.file("license.dbf");
        auto t = dbf::DbfTable::create(path,
                                       {dbf::FieldDef::character("OGPH", 15), dbf::FieldDef::character("SPEZ_CODE", 3),
                                        dbf::FieldDef::character("KATEGOR", 1), dbf::FieldDef::character("UROV", 1),
                                        dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                        dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("MZ", 11),
                                        dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::character("UR_B", 1)},
                                       {dbf::CodePage::Cp866, true});
        t.append({{"OGPH", ogrn}, {"SPEZ_CODE", "012"}, {"UROV", "Г"}, {"VOZRAST", "В"}, {"MZ", 1},
                  {"DATE_BEG", QDate(2024, 1, 1)}, {"DATE_END", QDate(2025, 1, 1)}});
        return path;
    };
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    LicenceBook book(c(), 101);
    // The number exists but belongs to hospital 102, while the book is open for 101. The same book
    // goes on to load the right file, so a refusal must leave it usable.
    EXPECT_EQ(book.loadPolyclinic(file("10234102")), -1) << "another hospital's number";
    EXPECT_EQ(book.loadPolyclinic(file("99999")), -1) << "a number of no hospital";
    EXPECT_EQ(book.loadPolyclinic(file("10234101")), 1);
    // Speciality, level and age group joined into one text: "012", "Г" and "В" give "012ГВ". A
    // leftover row from the refused files would also count against the test, since they carry the
    // same speciality.
    EXPECT_EQ(c().scalar("select SPEZ_CODE || UROV || VOZRAST from PASS_POL where LPU_CODE = 101").toString(),
              QStringLiteral("012ГВ"));
    ASSERT_TRUE(book.unloadPolyclinic(dir.file("out.dbf"), QDate()));
    auto t = dbf::DbfTable::open(dir.file("out.dbf"));
    ASSERT_EQ(t.liveRecordCount(), 1);
    // The table keeps the hospital's code and the file its registration number, so the export has
    // to turn 101 back into "10234101".
    EXPECT_EQ(t.record(0).text("OGPH"), QStringLiteral("10234101"));
}

// "Муниц.заказ" of a licence offers the kinds of order (1 compulsory insurance, 2 budget,
// 3 both). A database made by an earlier version had outcome names there ("выписан",
// "переведён", "умер"): the upkeep names each kind where its row still holds that name, and
// leaves a row named otherwise as it is; run again it changes nothing.
TEST(OrderKinds, TheBookHoldsTheKindsOfOrderAndTheUpkeepMendsOnlyTheEarlierNames)
{
    // A database of its own, since the test alters M_ZAK and the version stamp, which the fixture
    // does not restore for the other tests.
    const std::unique_ptr<TestDatabase> fresh = TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = fresh->connection();
    const auto names = [&] {
        QStringList out;
        db::Query q(c, QStringLiteral("select KOD, NAME from M_ZAK order by KOD"));
        for (q.open(); !q.eof(); q.next())
            out << q.fieldByName("KOD").asString() + ' ' + q.fieldByName("NAME").asString();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"1 ОМС", "2 бюджет", "3 ОМС и бюджет"}));

    c.execute(QStringLiteral("update M_ZAK set NAME = 'выписан' where KOD = 1"));
    c.execute(QStringLiteral("update M_ZAK set NAME = 'бюджет ТФОМС' where KOD = 2")); // the user's own
    c.execute(QStringLiteral("update M_ZAK set NAME = 'умер' where KOD = 3"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The stamp is set back before each round, since a database stamped as current would not
        // be due for upkeep. The second round therefore really runs again, over names already
        // mended, and must leave them the same.
        db::recordStamp(c, QStringLiteral("an earlier version"));
        ASSERT_TRUE(db::syncReportDatabase(c).due);
        EXPECT_EQ(names(), (QStringList{"1 ОМС", "2 бюджет ТФОМС", "3 ОМС и бюджет"}));
    }
}

// Regression: the licence export created "license.dbf" and "pasp_lpu.dbf" with overwrite through a
// link standing under their names, replacing the file the link led to, and the licence journal
// "LicenseGJ.txt" was appended to through a link. The tables now take the link's place, never
// following it; a journal that is a link is not written and the change is refused naming it. What
// the links led to stays as it was.
TEST_F(LicenceBookTest, TheExportAndTheJournalNeverWriteThroughALink)
{
    // Type of stay 1 puts the licence into both tables, so the same count of one record holds for
    // license.dbf and for pasp_lpu.dbf.
    licence(101, 5, 1, 1, QDate(2024, 12, 31));
    c().execute(QStringLiteral("update or insert into PROFIL (TIP_PROF, NAME) values (5, 'Хирургия') matching (TIP_PROF)"));
    for (const char* name : {"license.dbf", "pasp_lpu.dbf", "LicenseGJ.txt"}) {
        SCOPED_TRACE(name);
        // The link's target lies in a separate folder, so nothing the export does in its own
        // folder can touch it except by following the link.
        TempDir folder, outside;
        const QString theirs = outside.file(QStringLiteral("theirs"));
        {
            QFile f(theirs);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("another program's file");
        }
        const QString at = folder.file(QString::fromLatin1(name));
        // Only one name is a link in each round. When it is pasp_lpu.dbf, the export is still
        // asked for license.dbf and meets the link while writing its second table.
        ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(at).constData()), 0);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);

        if (QByteArray(name) == "LicenseGJ.txt") {
            LicenseJournalDir = folder.path();
            LicenceRow r = fullRow();
            EXPECT_FALSE(LicenceBook(c(), 101).post(false, r, std::nullopt, QDateTime::currentDateTime()));
            ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
            EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].contains(at + QStringLiteral(" является ссылкой")))
                << dlg.texts(DialogKind::Error)[0].toStdString();
            // The refused journal leaves the link itself standing, whereas the export below
            // replaces it with an ordinary file.
            EXPECT_TRUE(QFileInfo(at).isSymLink());
        } else {
            ASSERT_TRUE(LicenceBook(c(), 101).unloadHospital(folder.file(QStringLiteral("license.dbf")), true, QDate()))
                << dlg.texts(DialogKind::Error).join("|").toStdString();
            EXPECT_FALSE(QFileInfo(at).isSymLink());
            // Opening the path as a table shows that the export finished in the link's place and
            // did not merely remove the link.
            EXPECT_EQ(dbf::DbfTable::open(at).liveRecordCount(), 1);
        }
        // Checked for all three names: whichever way the link was treated, the bytes it led to are
        // the same.
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "another program's file");
    }
}
