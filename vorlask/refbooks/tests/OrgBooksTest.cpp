/*
 * Loads reference books from DBF files into a test database through OrgBooks and compares the
 * stored rows, the returned counts and the messages shown to the user. A test writes a small table
 * into a temporary folder, installs scripted dialogs, calls a loader and then reads the book back
 * with plain SQL. A refused load is expected to return -1 and to leave the book as it was. The
 * remaining tests cover deletion of a hospital with its dependent rows and the check on table
 * names. The database is created once and shared by the tests, so rows written by one are still
 * there for the next.
 */
#include "OrgBooks.h"
#include "FirstColumn.h"

#include "CommonU.h"
#include "ReportEvents.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// Nothing is cleaned between tests. They stay apart by using different hospitals (301, 302, 401)
// or by emptying the book they count, as with TERR and ANEST, so a new test needs its own keys or
// its own delete.
class OrgBooksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands ownership to the raw static pointer, and TearDownTestSuite deletes it.
        // The pointer must be set before the loop below, because c() dereferences it.
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        // The hospitals whose departments load: they are loaded only for a hospital in the book.
        for (int lpu : {301, 302})
            c().execute("update or insert into LPU (ID, NAME) values (:l, 'Больница ' || :l) matching (ID)", {{"l", lpu}});
    }
    static void TearDownTestSuite() { delete db; }
    static db::Connection& c() { return db->connection(); }
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    static TestDatabase* db;
};
TestDatabase* OrgBooksTest::db = nullptr;

// Writes the department list the loader looks for under this fixed file name. The table object
// goes out of scope on return, before a test calls the loader on the folder.
void otdel(const QString& folder, const QList<std::pair<int, QString>>& rows)
{
    auto t = dbf::DbfTable::create(folder + "/otdel.dbf",
                                   {dbf::FieldDef::numeric("TIP", 5), dbf::FieldDef::character("NAME", 60)});
    for (const auto& [tip, name] : rows)
        t.append({{"TIP", tip}, {"NAME", name}});
}

// Each row ties a department code from otdel.dbf to a bed code that is looked up in LST_KOIKI.TIP.
// Either side may be unmatched, which the profile test uses on purpose.
void nastr(const QString& folder, const QList<std::pair<int, int>>& rows)
{
    auto t = dbf::DbfTable::create(folder + "/nastr.dbf",
                                   {dbf::FieldDef::numeric("ID_OTDEL", 5), dbf::FieldDef::numeric("ID_KOIKI", 5)});
    for (const auto& [o, k] : rows)
        t.append({{"ID_OTDEL", o}, {"ID_KOIKI", k}});
}

} // namespace

TEST_F(OrgBooksTest, DepartmentFolderMissingOneFileIsRefusedBeforeAnythingIsDeleted)
{
    // This row is the witness: a load that cleared the hospital's departments before checking the
    // files would lose it.
    c().execute("insert into BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) values (next value for GEN_BRANCH_ID, 1, 'Старое', 301)");
    TempDir dir;
    otdel(dir.path(), {{1, "Хирургическое"}});
    dialogs::ScriptedDialogs dlg;
    // With Yes already queued, a confirmation question could not be what stops the load; the
    // refusal has to come from the absent nastr.dbf.
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(OrgBooks(c()).loadBranches(301, dir.path(), QDate(2024, 5, 1)), -1);
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList{"Не найдены файлы nastr.dbf или otdel.dbf"});
    EXPECT_EQ(column("select BR_NAME from BRANCH where ID_LPU = 301"), QStringList{"Старое"});
}

TEST_F(OrgBooksTest, DepartmentsLoadWithTheirProfilesAndOneWithoutAny)
{
    c().execute("update or insert into LST_KOIKI (TIP, OMS, PROFIL) values (71, 15, 'Хирургия взрослая') matching (TIP)");
    c().execute("update or insert into LST_KOIKI (TIP, OMS, PROFIL) values (72, 16, 'Хирургия детская') matching (TIP)");
    TempDir dir;
    otdel(dir.path(), {{1, "Хирургическое"}, {2, "Приёмное"}});
    // The first two rows give department 1 the beds 71 and 72. Row (9, 71) names a department that
    // otdel.dbf does not have and must leave no trace, while department 2 has no row here and must
    // still load.
    nastr(dir.path(), {{1, 71}, {1, 72}, {9, 71}});
    dialogs::ScriptedDialogs dlg;
    dlg.answer(Answer::Yes);
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(OrgBooks(c()).loadBranches(302, dir.path(),
                                         QDate(2024, 5, 1)),
              2) << dlg.texts(DialogKind::Error).join("|").toStdString();
    // ACTVDATE is the date passed to loadBranches, not something read from the files.
    EXPECT_EQ(column("select BR_NAME || ':' || ACTVDATE from BRANCH where ID_LPU = 302 order by ID_TIP"),
              (QStringList{"Хирургическое:2024-05-01", "Приёмное:2024-05-01"}));
    // ID_PRF keeps the bed code of nastr.dbf and ID_PROFILE takes the OMS value of that bed in
    // LST_KOIKI: row (1, 71) finds OMS 15 and becomes 1/71/15. The join is needed because BRANCHPR
    // refers to the department by its database key, while the file's own code is in ID_TIP.
    EXPECT_EQ(column("select b.ID_TIP || '/' || p.ID_PRF || '/' || p.ID_PROFILE from BRANCHPR p join BRANCH b on "
                     "b.ID = p.ID_BRANCH where p.ID_LPU = 302 order by p.ID_PRF"),
              (QStringList{"1/71/15", "1/72/16"}));
}

TEST_F(OrgBooksTest, InsurersLoadedTwiceAddNothingTheSecondTime)
{
    TempDir dir;
    const QString path = dir.file("company.dbf");
    {
        // The inner block ends the life of the table object, so the file is complete before
        // loadCompanies reads it.
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::character("SHCOMPANY", 4), dbf::FieldDef::character("COMPANY", 60),
                                              dbf::FieldDef::character("TERR", 5)});
        t.append({{"SHCOMPANY", "2778"}, {"COMPANY", "СМО Первая"}, {"TERR", "34"}});
        t.append({{"SHCOMPANY", "2779"}, {"COMPANY", "СМО Вторая"}, {"TERR", "34"}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    OrgBooks books(c());
    EXPECT_EQ(books.loadCompanies(path, false, false), 2) << dlg.texts(DialogKind::Error).join("|").toStdString();
    // Both codes are in the book by now, so the same file counts as 0 additions. That is a success
    // with a closing message, unlike the -1 of a refused load.
    EXPECT_EQ(books.loadCompanies(path, false, false), 0);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция завершена. Добавлено новых компаний: 0");
    EXPECT_EQ(column("select COMP_CODE || ' ' || COMP_NAME from COMPANY where TERR_CODE = '34' order by 1"),
              (QStringList{"2778 СМО Первая", "2779 СМО Вторая"}));
}

TEST_F(OrgBooksTest, TerritoriesMergeNewCodesAndACodeTooLongIsRefusedByName)
{
    c().execute("delete from TERR");
    c().execute("insert into TERR (TERR_CODE, TERR_NAME) values ('34', 'Велигорская')");
    TempDir dir;
    // Builds a territory file and returns its path. KOD_T is 8 characters wide here, so the
    // seven-character code fits the file whole and it is the loader that has to refuse it.
    auto terrFile = [&](const QString& name, const QList<std::pair<QString, QString>>& rows) {
        const QString path = dir.file(name);
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::character("KOD_T", 8), dbf::FieldDef::character("NAIM", 60)});
        for (const auto& [code, naim] : rows)
            t.append({{"KOD_T", code}, {"NAIM", naim}});
        return path;
    };
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    OrgBooks books(c());
    // Record 1 is good and record 2 is not. The whole file is refused, so code 45 must not stay
    // behind either, and the book still holds only 34.
    EXPECT_EQ(books.loadTerritories(terrFile("terr.dbf", {{"45", "Соседняя"}, {"1234567", "Слишком длинная"}})), -1);
    EXPECT_EQ(column("select TERR_CODE from TERR"), QStringList{"34"});
    const QString error = dlg.texts(DialogKind::Error).join("|");
    for (const char* part : {"Невозможно добавить территорию", "terr.dbf, запись 2", "поле KOD_T", "значение \"1234567\""})
        EXPECT_TRUE(error.contains(QString::fromUtf8(part))) << part << " in " << error.toStdString();
    // The user is to see the file, record, field and value, not the general database error.
    EXPECT_FALSE(error.contains("Ошибка при работе с базой данных")) << error.toStdString();

    // A good file adds only the codes the book lacks, each once.
    dlg.clear();
    // Code 34 is already in the book and keeps its old name; 45 comes twice and the first record
    // wins, so 1 is counted and "Повтор" is dropped.
    EXPECT_EQ(books.loadTerritories(terrFile("terr2.dbf", {{"34", "Другая"}, {"45", "Соседняя"}, {"45", "Повтор"}})), 1);
    EXPECT_EQ(column("select TERR_CODE || ' ' || TERR_NAME from TERR order by 1"),
              (QStringList{"34 Велигорская", "45 Соседняя"}));
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция завершена. Добавлено новых территорий: 1");
}

TEST_F(OrgBooksTest, PensionerNumbersAreStrippedOfHyphensAndBlanks)
{
    // Three hyphens or blanks go from the 14 characters, leaving the 11 digits that are stored.
    EXPECT_EQ(OrgBooks::CleanSnils("123-456-789 01"), "12345678901");
    TempDir dir;
    const QString path = dir.file("reestrsv.dbf");
    {
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::character("SNILS", 14), dbf::FieldDef::character("FAMILY", 40),
                                              dbf::FieldDef::character("NAME", 40), dbf::FieldDef::character("FATHER", 40),
                                              dbf::FieldDef::date("BIRTHDAY")});
        for (int i = 0; i < 2; ++i) // the same person twice: one row
            t.append({{"SNILS", "123-456-789 01"}, {"FAMILY", "Иванов"}, {"NAME", "Иван"}, {"FATHER", "Иванович"},
                      {"BIRTHDAY", QDate(1950, 2, 3)}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // Both records reduce to the same person, so one row is added and counted. The cast below
    // drops any time part of DR, which keeps the compared text a bare date.
    EXPECT_EQ(OrgBooks(c()).loadPensioners(path), 1);
    EXPECT_EQ(column("select SNILS || ' ' || FAMILY || ' ' || cast(DR as date) from NR_PENSION"),
              QStringList{"12345678901 Иванов 1950-02-03"});
}

TEST_F(OrgBooksTest, BadRecordIsNamedAndTheBookStaysAsItWas)
{
    c().execute("delete from ANEST");
    c().execute("insert into ANEST (ID, NAME) values (1, 'Общая')");
    TempDir dir;
    const QString path = dir.file("anest.dbf");
    {
        auto t = dbf::DbfTable::create(path, {dbf::FieldDef::numeric("ID", 5), dbf::FieldDef::character("NAME", 60)});
        t.append({{"ID", 2}, {"NAME", "Местная"}});
        // ID is left out, so the record carries a blank there. It stands second so that a valid
        // record precedes the failure and would show up in ANEST if the load were not undone.
        t.append({{"NAME", "без кода"}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    EXPECT_EQ(OrgBooks(c()).loadSimpleBook("ANEST", path, false), -1);
    // This has to be ASSERT: the next line indexes the first message and must not run on an empty
    // list.
    ASSERT_EQ(dlg.texts(DialogKind::Error).size(), 1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error)[0].contains("Запись 2: не заполнено поле ID"));
    EXPECT_EQ(column("select NAME from ANEST"), QStringList{"Общая"});
}

// The dependent rows hang on the hospital by different routes: PASS_LPU, BRANCH and REPORTS name
// it directly, while STACION reaches it only through the report number 4010. Deletion must follow
// both routes.
TEST_F(OrgBooksTest, HospitalDeletionNeedsTheRightAndRemovesWhatItNames)
{
    c().execute("insert into LPU (ID, NAME) values (401, 'Удаляемая')");
    c().execute("insert into PASS_LPU (ID, LPU_CODE, TIP_STAC, PROF_CODE) values (next value for GEN_PASS_LPU_ID, 401, 1, 5)");
    c().execute("insert into BRANCH (ID, ID_TIP, ID_LPU) values (next value for GEN_BRANCH_ID, 1, 401)");
    c().execute("insert into REPORTS (REPN, LPU, TIP_STAC, OPLAT) values (4010, 401, 1, 1)");
    c().execute("insert into STACION (ID_ILL, REPN) values (40100, 4010)");
    ReportEvents events(c(), nullptr, false);
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    // LicenseEditor is a global that outlives the test. It is set explicitly for each attempt and
    // put back to false afterwards, so that later tests do not inherit the right.
    LicenseEditor = false;
    EXPECT_FALSE(OrgBooks(c()).deleteHospital(401, events));
    EXPECT_EQ(dlg.texts(DialogKind::Error), QStringList{"Недостаточно прав для выполнения операции"});
    EXPECT_EQ(column("select NAME from LPU where ID = 401"), QStringList{"Удаляемая"});

    LicenseEditor = true;
    dlg.answer(Answer::Yes);
    EXPECT_TRUE(OrgBooks(c()).deleteHospital(401, events));
    LicenseEditor = false;
    // Each query uses the key known beforehand, so leftovers are found even though the LPU and
    // REPORTS rows they belonged to are gone.
    for (const char* sql : {"select ID from LPU where ID = 401", "select ID from PASS_LPU where LPU_CODE = 401",
                            "select ID from BRANCH where ID_LPU = 401", "select REPN from REPORTS where LPU = 401",
                            "select ID_ILL from STACION where REPN = 4010"})
        EXPECT_TRUE(column(sql).isEmpty()) << sql;
}

TEST_F(OrgBooksTest, AllTablesPageAcceptsOnlyTheDatabasesTables)
{
    OrgBooks books(c());
    EXPECT_TRUE(books.tableNames().contains("NR_PENSION"));
    // A known name comes back in upper case whatever the case typed. An empty result means
    // refusal: text with a second statement is not a table name, and RDB$RELATIONS exists but
    // belongs to the Firebird system catalogue.
    EXPECT_EQ(books.checkedTableName("spez"), "SPEZ");
    EXPECT_EQ(books.checkedTableName("SPEZ; drop table LPU"), QString());
    EXPECT_EQ(books.checkedTableName("RDB$RELATIONS"), QString());
}
