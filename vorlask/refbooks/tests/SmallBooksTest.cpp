/*
 * Checks the small reference books against a test database: DBF tables are written to a temporary
 * folder, loaded through SmallBooks, read back with SQL, and for holidays and drugs unloaded to
 * DBF again. Scripted dialogs stand in for the user, so what a method tells is asserted along with
 * what it returns, a record count or -1 for loads and unloads. The database is shared by the whole
 * suite and rows outlive a test, so a test that counts or lists a table has to clear it first or
 * rely on the load replacing its rows. The dialogs must be in scope before a book method is
 * called, since the messages are collected there.
 */
#include "SmallBooks.h"
#include "FirstColumn.h"

#include "tolvek/core/IntakeRoutines.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QScopeGuard>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// One database serves every test of the suite, created before the first and deleted after the
// last. Nothing is rolled back between tests, so a new test must not assume empty tables.
class SmallBooksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands the database over to the raw static pointer; TearDownTestSuite is then
        // its owner and must delete it.
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        // The hospital of the calendar exceptions: one is stored only for a hospital in the book.
        c().execute("update or insert into LPU (ID, NAME) values (5, 'Больница 5') matching (ID)");
    }
    static void TearDownTestSuite() { delete db; }
    static db::Connection& c() { return db->connection(); }
    // Gives the query's first column as text, one element per row, so comparing with a list checks
    // the values, their order and the number of rows at once.
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    static TestDatabase* db;
};
TestDatabase* SmallBooksTest::db = nullptr;

// Writes a holiday table in the order of the given pairs. Dates are not checked for repeats here,
// which lets a test build a file the load must refuse.
void holidayFile(const QString& path, const QList<std::pair<QDate, QString>>& rows)
{
    auto t = dbf::DbfTable::create(path, {dbf::FieldDef::date("HOLIDAY"), dbf::FieldDef::character("HOLINAME", 40)});
    for (const auto& [d, n] : rows)
        t.append({{"HOLIDAY", d}, {"HOLINAME", n}});
}

} // namespace

TEST_F(SmallBooksTest, HolidaysLoadUnloadRoundTripAndTheIntakeCalendarReadsThem)
{
    TempDir dir;
    // The rows go in oldest first, so the newest-first order expected of the unload further down
    // cannot come from the file's own order.
    holidayFile(dir.file("holiday.dbf"), {{QDate(2012, 1, 2), "Новогодние каникулы"}, {QDate(2012, 3, 8), "8 Марта"}});
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    SmallBooks books(c());
    ASSERT_EQ(books.loadHolidays(dir.file("holiday.dbf")), 2) << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция добавления праздничных и выходных дней закончена.");
    // An exception of hospital 5: it works on 8 March (picked by the day type's name).
    ASSERT_TRUE(books.addHolidayException(5, QDate(2012, 3, 8), "рабочий день").isValid());
    // The name given above is stored as its code: "рабочий день" becomes DAY_TYPE 1.
    EXPECT_EQ(column("select DAY_TYPE from HOLIDAY_EXCEPT where LPU_CODE = 5"), QStringList{"1"});
    // A day type name that is not known gives an invalid QVariant in place of the new row's key.
    EXPECT_FALSE(books.addHolidayException(5, QDate(2012, 3, 9), "нет такого").isValid());
    // A box with no hospital chosen names none, and is not taken for a hospital code 0.
    dlg.clear();
    EXPECT_FALSE(books.addHolidayException(0, QDate(2012, 3, 9), "рабочий день").isValid());
    // The key of the one exception stored so far, needed to try changing it to hospital 0 below.
    const QVariant exception = c().scalar("select ID from HOLIDAY_EXCEPT where LPU_CODE = 5");
    // The map holds the row as it was read, the arguments after it the new values; of these only
    // the hospital differs, 5 against 0, so the refusal can come from nothing else.
    EXPECT_FALSE(books.changeHolidayException(exception, {{"LPU_CODE", 5}, {"EXCEPT_DAY", QDate(2012, 3, 8)}, {"DAY_TYPE", 1}}, 0,
                                              QDate(2012, 3, 8), "рабочий день"));
    // Two equal texts, one from the refused addition and one from the refused change; the list was
    // cleared just before them.
    EXPECT_EQ(dlg.texts(DialogKind::Error),
              QStringList(2, QStringLiteral("Исключение не записано\nНе выбрано лечебное учреждение")));
    // Neither refusal left a trace: the single row still belongs to hospital 5 and 8 March, with
    // nothing for 9 March.
    EXPECT_EQ(column("select LPU_CODE || ' ' || EXCEPT_DAY from HOLIDAY_EXCEPT"), QStringList{"5 2012-03-08"});

    // The intake side reads the same tables for hospital 5: 2 January comes from the holiday file,
    // the working 8 March from the exception.
    const auto calendar = tolvek::LoadHolidayCalendar(c(), 5);
    EXPECT_TRUE(calendar.isHoliday(QDate(2012, 1, 2)));
    EXPECT_TRUE(calendar.hasWorkException(QDate(2012, 3, 8)));

    ASSERT_EQ(books.unloadHolidays(dir.file("out.dbf"), false), 2);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Выгрузка всех праздничных и выходных дней произошла успешно");
    const auto out = dbf::DbfTable::open(dir.file("out.dbf"));
    ASSERT_EQ(out.fieldCount(), 2);
    EXPECT_EQ(out.fields()[1].length, 40);
    EXPECT_EQ(out.record(0).toDate("HOLIDAY"), QDate(2012, 3, 8)) << "newest first";
    EXPECT_EQ(out.record(1).text("HOLINAME"), "Новогодние каникулы");
    // The unloaded file loads back to the same calendar.
    ASSERT_EQ(books.loadHolidays(dir.file("out.dbf")), 2);
    // Two rows and not four: loading dates that are already in the book replaces them rather than
    // adding to them or failing on the repeat.
    EXPECT_EQ(column("select HOLIDAY || ' ' || trim(HOLINAME) from HOLIDAY order by HOLIDAY"),
              (QStringList{"2012-01-02 Новогодние каникулы", "2012-03-08 8 Марта"}));
}

TEST_F(SmallBooksTest, AFailingHolidayOrDrugLoadKeepsTheOldRows)
{
    c().execute("delete from SPR_LEKAR_TRN");
    c().execute("insert into SPR_LEKAR_TRN (ID, NAME_RUS) values (1, 'Старый')");
    TempDir dir;
    {
        // The inner block ends the table object's life before loadDrugs opens the same file.
        auto t = dbf::DbfTable::create(dir.file("drugs.dbf"), {dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::character("NAME_RUS", 200),
                                                               dbf::FieldDef::character("NAME_LATIN", 200), dbf::FieldDef::numeric("INN_ID", 10)});
        t.append({{"ID", 10}, {"NAME_RUS", "Анальгин"}, {"NAME_LATIN", "Analginum"}, {"INN_ID", 5}});
        t.append({{"ID", 11}, {"NAME_RUS", "Аспирин"}});
        // Repeats the key of the first record, so the load fails on record 3 after two good ones.
        t.append({{"ID", 10}, {"NAME_RUS", "Повтор ключа"}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    SmallBooks books(c());
    EXPECT_EQ(books.loadDrugs(dir.file("drugs.dbf")), -1);
    // Only the start is compared: the record number, counted from 1, is fixed, while the reason
    // after it is left open.
    EXPECT_TRUE(dlg.texts(DialogKind::Error).last().startsWith("Невозможно загрузить лекарственные препараты\nЗапись 3: "));
    // Records 1 and 2 were good, yet neither is in the table and the old row is back: the load is
    // all or nothing.
    EXPECT_EQ(column("select NAME_RUS from SPR_LEKAR_TRN"), QStringList{"Старый"});

    // The unload writes dBase IV in the DOS code page and never replaces a file.
    c().execute("insert into SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID) values (2, 'Анальгин', 'Analginum', 7)");
    // Two rows: the old one that survived the failed load and the one just inserted.
    ASSERT_EQ(books.unloadDrugs(dir.file("out.dbf")), 2);
    const auto out = dbf::DbfTable::open(dir.file("out.dbf"));
    EXPECT_EQ(out.codePage(), dbf::CodePage::Cp866);
    EXPECT_EQ(out.fields()[0].type, 'N');
    EXPECT_EQ(out.fields()[0].length, 10);
    EXPECT_EQ(out.fields()[1].length, 200);
    EXPECT_EQ(out.record(1).text("NAME_RUS"), "Анальгин");
    // The same path a second time: the file made by the first unload is now in the way, so the
    // answer is -1.
    EXPECT_EQ(books.unloadDrugs(dir.file("out.dbf")), -1);

    // Both records carry 1 January 2013, so the second is the one refused and the message names
    // record 2.
    holidayFile(dir.file("holiday.dbf"), {{QDate(2013, 1, 1), "Новый год"}, {QDate(2013, 1, 1), "Тот же день"}});
    c().execute("delete from HOLIDAY");
    c().execute("insert into HOLIDAY (ID, HOLIDAY, HOLINAME) values (next value for GEN_HOLIDAY_ID, '2012-05-09', 'День Победы')");
    EXPECT_EQ(books.loadHolidays(dir.file("holiday.dbf")), -1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error).last().startsWith("Невозможно добавить праздник\nЗапись 2: "));
    EXPECT_EQ(column("select HOLINAME from HOLIDAY"), QStringList{"День Победы"});
    // A file that cannot be opened also gives -1, but under a different heading from a bad record.
    EXPECT_EQ(books.loadHolidays(dir.file("missing.dbf")), -1);
    EXPECT_TRUE(dlg.texts(DialogKind::Error).last().startsWith("Невозможно открыть файл праздников"));
}

// Regression: the holiday export to a new file and the drug export put their table in place only
// by the rename flag that keeps a file there, which NFS and FUSE file systems without rename2
// refuse: "Не удалось создать таблицу", nothing exported. On a share that refuses the flag, and on
// one without hard links too, both tables are made, and a file standing under the name is kept.
TEST_F(SmallBooksTest, HolidayAndDrugExportsAreMadeOnAShareThatRefusesRenameFlagsAndHardLinks)
{
    // Clears the variable even when an ASSERT leaves the test in the middle of the loop; otherwise
    // later tests in this process would still run with the refusals on.
    const auto plainDisk = qScopeGuard([] { ::unsetenv("ZARED_SHARE_REFUSES"); });
    c().execute("delete from SPR_LEKAR_TRN");
    c().execute("insert into SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID) values (2, 'Анальгин', 'Analginum', 7)");
    c().execute("delete from HOLIDAY_EXCEPT");
    c().execute("delete from HOLIDAY");
    // With one holiday and one drug in the tables, each export below must return 1.
    c().execute("insert into HOLIDAY (ID, HOLIDAY, HOLINAME) values (next value for GEN_HOLIDAY_ID, '2012-05-09', 'День Победы')");
    // The second pass takes hard links away as well, so an export that falls back on them has to
    // manage without.
    for (const char* refuses : {"rename-flags", "rename-flags,hard-links"}) {
        SCOPED_TRACE(refuses);
        ASSERT_EQ(::setenv("ZARED_SHARE_REFUSES", refuses, 1), 0);
        // A fresh folder for each pass: the drug export refuses a name already in use, so files of
        // the first pass would fail the second.
        TempDir dir;
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        SmallBooks books(c());
        EXPECT_EQ(books.unloadHolidays(dir.file("holiday.dbf"), false), 1) << dlg.texts(DialogKind::Error).join("|").toStdString();
        EXPECT_EQ(dbf::DbfTable::open(dir.file("holiday.dbf")).record(0).text("HOLINAME"), "День Победы");
        EXPECT_EQ(books.unloadDrugs(dir.file("drugs.dbf")), 1) << dlg.texts(DialogKind::Error).join("|").toStdString();
        EXPECT_EQ(dbf::DbfTable::open(dir.file("drugs.dbf")).record(0).text("NAME_RUS"), "Анальгин");
        // A file there is kept: the export to it refuses.
        QFile theirs(dir.file("theirs.dbf"));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
        // Closed so that the bytes are on disk before the export meets the file, and so that the
        // same object can be reopened for reading.
        theirs.close();
        EXPECT_EQ(books.unloadDrugs(dir.file("theirs.dbf")), -1);
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        // The -1 alone would not show that the file was spared; its contents do.
        EXPECT_EQ(theirs.readAll(), "theirs");
        ::unsetenv("ZARED_SHARE_REFUSES");
    }
}

TEST_F(SmallBooksTest, VeteranMonthsDatesLoadDeleteAndSearch)
{
    // The day does not matter, 15 March gives m_3, and the month number alone does not decide
    // either: May 2010 and February 2011 both fall to m_4.
    const std::pair<QDate, const char*> months[] = {
        {QDate(2010, 3, 15), "m_3"}, {QDate(2010, 1, 1), "m_1"}, {QDate(2010, 5, 1), "m_4"}, {QDate(2011, 2, 1), "m_4"}};
    for (const auto& [d, col] : months)
        EXPECT_EQ(SmallBooks::VeteranMonthColumn(d), col) << d.toString("dd.MM.yyyy").toStdString();
    const QString range = "Дата начала действия спраовчника должна лежать между 01.01.2010 и 01.05.2010";
    EXPECT_EQ(SmallBooks::VeteranDateRefusal(QDate()), "Дата начала действия справочника ВОВ должна быть указана");
    EXPECT_EQ(SmallBooks::VeteranDateRefusal(QDate(2010, 5, 2)), range);
    EXPECT_EQ(SmallBooks::VeteranDateRefusal(QDate(2009, 12, 31)), range);
    // An empty text means the date is accepted. The upper limit is inclusive: 1 May passes, 2 May
    // is refused.
    EXPECT_EQ(SmallBooks::VeteranDateRefusal(QDate(2010, 5, 1)), "");

    c().execute("delete from VETERAN");
    TempDir dir;
    {
        auto t = dbf::DbfTable::create(dir.file("vov.dbf"),
            {dbf::FieldDef::character("FAM", 40), dbf::FieldDef::character("IM", 40), dbf::FieldDef::character("OT", 40),
             dbf::FieldDef::character("W", 1), dbf::FieldDef::date("DR"), dbf::FieldDef::character("SERIA", 10),
             dbf::FieldDef::character("NUMBER", 20), dbf::FieldDef::character("ADRES", 100), dbf::FieldDef::character("SS", 14),
             dbf::FieldDef::date("DS")});
        t.append({{"FAM", "ПЕТРОВ"}, {"IM", "ИВАН"}, {"OT", "СЕМЕНОВИЧ"}, {"DR", QDate(1924, 2, 3)}});
        // Same family name as the first record but another first name and no patronymic, which
        // gives the search below two rows to tell apart.
        t.append({{"FAM", "ПЕТРОВ"}, {"IM", "ПЁТР"}, {"DR", QDate(1925, 4, 5)}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    SmallBooks books(c());
    // The date is checked against the range before anything is written: the refusal comes as an
    // information message, and the table stays empty.
    EXPECT_EQ(books.loadVeterans(dir.file("vov.dbf"), QDate(2010, 5, 2)), -1);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), range);
    EXPECT_EQ(column("select count(*) from VETERAN"), QStringList{"0"});
    ASSERT_EQ(books.loadVeterans(dir.file("vov.dbf"), QDate(2010, 3, 1)), 2) << dlg.texts(DialogKind::Error).join("|").toStdString();
    ASSERT_EQ(books.loadVeterans(dir.file("vov.dbf"), QDate(2010, 5, 1)), 2); // May shows as April
    // Still two rows after two loads of one file: the second load found the people already there
    // and marked M_4 beside M_3. A dot would stand for an unset month.
    EXPECT_EQ(column("select coalesce(M_3, '.') || coalesce(M_4, '.') from VETERAN order by NAME"), (QStringList{"++", "++"}));

    // FindVeteran answers with a row position in this query, so the order matters: ИВАН is row 0
    // and ПЁТР row 1.
    db::Query reg(c(), "select * from VETERAN where M_4 = '+' order by FAMILY, NAME, FATHER, DR");
    reg.open();
    // With both later names empty the family name is enough, and the first ПЕТРОВ is found. An
    // empty first name counts once a patronymic follows it, as the -1 below shows.
    EXPECT_EQ(SmallBooks::FindVeteran(reg, "петров", "", ""), 0) << "case ignored";
    EXPECT_EQ(SmallBooks::FindVeteran(reg, "Петров", "пётр", ""), 1);
    EXPECT_EQ(SmallBooks::FindVeteran(reg, "Петров", "", "Семенович"), -1) << "the empty first name is searched as given";
    EXPECT_EQ(SmallBooks::FindVeteran(reg, "Петров", "Иван", "семенович"), 0);

    // A missing date gets the range text here, not the "must be given" text that
    // VeteranDateRefusal has for it.
    EXPECT_FALSE(books.deleteVeterans(QDate(), true)) << "deleting all still needs a date in range";
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), range);
    ASSERT_TRUE(books.deleteVeterans(QDate(2010, 4, 1), false));
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Удаление успешно выполнено");
    // Deleting for April clears the M_4 mark and leaves the people and their March mark; passing
    // true, as below, removes the rows themselves.
    EXPECT_EQ(column("select coalesce(M_3, '.') || coalesce(M_4, '.') from VETERAN order by NAME"), (QStringList{"+.", "+."}));
    ASSERT_TRUE(books.deleteVeterans(QDate(2010, 4, 1), true));
    EXPECT_EQ(column("select count(*) from VETERAN"), QStringList{"0"});
}

TEST_F(SmallBooksTest, ServicesAndKsgExtrasLoad)
{
    TempDir dir;
    {
        auto t = dbf::DbfTable::create(dir.file("lst_usl.dbf"), {dbf::FieldDef::numeric("ID", 9), dbf::FieldDef::character("NAME", 100),
                                                                 dbf::FieldDef::numeric("COST", 12, 2)});
        // 350.5 is read back as 350.50, since the stored cost has two decimals.
        t.append({{"ID", 1005}, {"NAME", "Рентген"}, {"COST", 350.5}});
    }
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped(dlg);
    SmallBooks books(c());
    ASSERT_EQ(books.loadServices(dir.file("lst_usl.dbf")), 1) << dlg.texts(DialogKind::Error).join("|").toStdString();
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция добавления услуг завершена.");
    EXPECT_EQ(column("select KOD || ' ' || NAME || ' ' || COST from LST_USL"), QStringList{"1005 Рентген 350.50"});

    {
        auto t = dbf::DbfTable::create(dir.file("dopksg.dbf"),
            {dbf::FieldDef::numeric("ID", 10), dbf::FieldDef::numeric("KOD_MESS", 10), dbf::FieldDef::character("STAC_DIAGS", 10),
             dbf::FieldDef::numeric("COST", 12, 2), dbf::FieldDef::date("START_DATE"), dbf::FieldDef::date("END_DATE")});
        t.append({{"ID", 1}, {"KOD_MESS", 301}, {"STAC_DIAGS", "КСГ1"}, {"COST", 1000.1}, {"START_DATE", QDate(2012, 1, 1)}});
        // Repeats ID 1 with another KOD_MESS. Unlike the drug load, which fails on a repeated key,
        // this load passes over the record and goes on, so three records add two rows.
        t.append({{"ID", 1}, {"KOD_MESS", 302}, {"STAC_DIAGS", "КСГ1"}, {"COST", 5}, {"START_DATE", QDate(2012, 1, 1)}});
        t.append({{"ID", 2}, {"KOD_MESS", 303}, {"STAC_DIAGS", "КСГ2"}, {"COST", 7}, {"START_DATE", QDate(2011, 1, 1)},
                  {"END_DATE", QDate(2011, 12, 31)}});
    }
    ASSERT_EQ(books.loadKsgExtras(dir.file("dopksg.dbf")), 2);
    EXPECT_EQ(dlg.texts(DialogKind::Information).last(), "Операция завершена. Добавлено новых записей: 2");
    // A row without an end date is stored with kEmptyDate rather than null, so the query has to
    // accept that value as "still open".
    db::Query valid(c(), "select ID, KOD_MESS from KSG_COST_2 where START_DATE <= :pDB and (END_DATE >= :pDB or END_DATE = :empty)");
    valid.setParam("pDB", QDate(2012, 6, 1));
    valid.setParam("empty", kEmptyDate);
    valid.open();
    // On 1 June 2012 the row of ID 2 has ended, on 31 December 2011, and ID 1 is open. Had the
    // repeated record been added, 302 would be counted too; 301 shows that the first record was
    // kept.
    ASSERT_EQ(valid.recordCount(), 1);
    EXPECT_EQ(valid.fieldByName("KOD_MESS").asInt(), 301);
}
