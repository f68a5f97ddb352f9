// A date of a reference file that is written but does not read (31 February, letters) ends
// the load before anything changes, named by file, record, field and value: stored as NULL it
// would turn into another meaning (a licence that never licenses, an open period, a row
// valid for ever).

#include "CommonU.h"
#include "DbfLoad.h"
#include "LicenceBook.h"
#include "OrgBooks.h"
#include "SmallBooks.h"
#include "uNewRef.h"
#include "FirstColumn.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// The date the second record is written with before it is spoiled; no other field holds it.
const QDate kMarker(1901, 1, 1);

// Writes `fields` with two records (the second gets kMarker in `dateField`), then overwrites
// the marker's bytes with `written`, as a hospital's program with a broken date field does.
void spoiledFile(const QString& path, const QList<dbf::FieldDef>& fields, const dbf::FieldValues& first,
                 dbf::FieldValues second, const char* dateField, const QByteArray& written)
{
    {
        auto t = dbf::DbfTable::create(path, fields);
        t.append(first);
        second.append({QString::fromLatin1(dateField), kMarker});
        t.append(second);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.count("19010101"), 1);
    bytes.replace("19010101", written.leftJustified(8, ' '));
    f.seek(0);
    f.write(bytes);
}

const QList<dbf::FieldDef> kLicence{dbf::FieldDef::numeric("LPU_CODE", 11), dbf::FieldDef::numeric("PROF_CODE", 11),
                                    dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                    dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("TIP_STAC", 11),
                                    dbf::FieldDef::numeric("MZ", 11), dbf::FieldDef::character("UR_B", 1),
                                    dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::numeric("OPLAT", 11)};
const dbf::FieldValues kLicenceRow{{"LPU_CODE", 101}, {"PROF_CODE", 7}, {"VOZRAST", "В"}, {"DATE_BEG", QDate(2018, 1, 1)},
                                   {"DATE_END", QDate(2018, 12, 31)}, {"TIP_STAC", 1}, {"MZ", 1}, {"OPLAT", 1}};
dbf::FieldValues without(dbf::FieldValues row, const char* field)
{
    row.removeIf([&](const auto& p) { return p.first == QLatin1String(field); });
    return row;
}

const QList<dbf::FieldDef> kPolLicence{dbf::FieldDef::character("OGPH", 15), dbf::FieldDef::character("SPEZ_CODE", 3),
                                       dbf::FieldDef::character("KATEGOR", 1), dbf::FieldDef::character("UROV", 1),
                                       dbf::FieldDef::character("VOZRAST", 1), dbf::FieldDef::date("DATE_BEG"),
                                       dbf::FieldDef::date("DATE_END"), dbf::FieldDef::numeric("MZ", 11),
                                       dbf::FieldDef::character("VOZ_B", 1), dbf::FieldDef::character("UR_B", 1)};
const dbf::FieldValues kPolRow{{"OGPH", "1023456"}, {"SPEZ_CODE", "027"}, {"UROV", "Г"}, {"VOZRAST", "В"},
                               {"DATE_BEG", QDate(2018, 1, 1)}, {"DATE_END", QDate(2018, 12, 31)}, {"MZ", 1}};

const QList<dbf::FieldDef> kDopKsg{dbf::FieldDef::numeric("ID", 8), dbf::FieldDef::numeric("KOD_MESS", 8),
                                   dbf::FieldDef::character("STAC_DIAGS", 20), dbf::FieldDef::numeric("COST", 12, 2),
                                   dbf::FieldDef::date("START_DATE"), dbf::FieldDef::date("END_DATE")};
const dbf::FieldValues kDopKsgRow{{"ID", 1}, {"KOD_MESS", 1001}, {"STAC_DIAGS", "ds1"}, {"COST", 100},
                                  {"START_DATE", QDate(2018, 1, 1)}, {"END_DATE", QDate(2018, 12, 31)}};

const QList<dbf::FieldDef> kVeteran{dbf::FieldDef::character("FAM", 30), dbf::FieldDef::character("IM", 20),
                                    dbf::FieldDef::character("OT", 20), dbf::FieldDef::character("W", 1),
                                    dbf::FieldDef::date("DR"), dbf::FieldDef::character("SERIA", 10),
                                    dbf::FieldDef::character("NUMBER", 10), dbf::FieldDef::character("ADRES", 60),
                                    dbf::FieldDef::character("SS", 14), dbf::FieldDef::date("DS")};
const dbf::FieldValues kVeteranRow{{"FAM", "ИВАНОВ"}, {"IM", "ИВАН"}, {"OT", "ИВАНОВИЧ"}, {"DR", QDate(1925, 5, 9)}};

const QList<dbf::FieldDef> kTraining{dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::character("LPU_NAME", 50),
                                     dbf::FieldDef::numeric("COST", 12, 2), dbf::FieldDef::date("DATEFROM"),
                                     dbf::FieldDef::date("DATETO")};
const dbf::FieldValues kTrainingRow{{"LPU", 101}, {"COST", 500}, {"DATEFROM", QDate(2018, 1, 1)}, {"DATETO", QDate(2018, 12, 31)}};

const QList<dbf::FieldDef> kFeddop{dbf::FieldDef::numeric("PROFIL", 4), dbf::FieldDef::character("NAME", 30),
                                   dbf::FieldDef::numeric("ADULT", 12, 2), dbf::FieldDef::numeric("CHILD", 12, 2),
                                   dbf::FieldDef::date("DATEFROM"), dbf::FieldDef::date("DATETO")};
const dbf::FieldValues kFeddopRow{{"PROFIL", 7}, {"ADULT", 10}, {"CHILD", 12}, {"DATEFROM", QDate(2018, 1, 1)},
                                  {"DATETO", QDate(2018, 12, 31)}};

const QList<dbf::FieldDef> kPensioner{dbf::FieldDef::character("SNILS", 14), dbf::FieldDef::character("FAMILY", 30),
                                      dbf::FieldDef::character("NAME", 20), dbf::FieldDef::character("FATHER", 20),
                                      dbf::FieldDef::date("BIRTHDAY")};
const dbf::FieldValues kPensionerRow{{"SNILS", "11223344595"}, {"FAMILY", "ПЕТРОВ"}, {"NAME", "ПЁТР"}, {"BIRTHDAY", QDate(1950, 2, 3)}};

const QList<dbf::FieldDef> kHoliday{dbf::FieldDef::date("HOLIDAY"), dbf::FieldDef::character("HOLINAME", 40)};

class UnreadableDateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = TestDatabase::create(QStringLiteral("report"), true).release();
        c().execute(QStringLiteral("update or insert into LPU (ID, NAME, OGPH) values (101, 'Больница', '1023456') matching (ID)"));
    }
    static void TearDownTestSuite() { delete db; }
    static db::Connection& c() { return db->connection(); }
    static TestDatabase* db;
};
TestDatabase* UnreadableDateTest::db = nullptr;

} // namespace

TEST_F(UnreadableDateTest, ABookLoadRefusesAWrittenDateThatDoesNotReadAndKeepsItsRows)
{
    struct Case {
        const char* name;
        const char* file;
        const char* field;
        QByteArray written;
        std::function<void(const QString&)> write; // the file with its second record spoiled
        const char* before;                          // a row the book holds before the load
        const char* rows;                            // what the book holds, one text per row
        std::function<int(const QString&)> load;
    };
    const auto licence = [](const char* field, const QByteArray& written) {
        return [=](const QString& path) {
            spoiledFile(path, kLicence, kLicenceRow, without(kLicenceRow, field), field, written);
        };
    };
    const auto loadLicence = [](const QString& path) { return LicenceBook(c(), 101).loadHospital(path); };
    const auto dopksg = [](const char* field, const QByteArray& written) {
        return [=](const QString& path) {
            dbf::FieldValues second = without(kDopKsgRow, field);
            second[0].second = 2;
            spoiledFile(path, kDopKsg, kDopKsgRow, second, field, written);
        };
    };
    const auto loadDopksg = [](const QString& path) { return SmallBooks(c()).loadKsgExtras(path); };
    const auto veteran = [](const char* field, const QByteArray& written) {
        return [=](const QString& path) { spoiledFile(path, kVeteran, kVeteranRow, without(kVeteranRow, field), field, written); };
    };
    const auto loadVeterans = [](const QString& path) { return SmallBooks(c()).loadVeterans(path, QDate(2010, 3, 1)); };
    const Case cases[] = {
        {"licence start of 31 February", "license.dbf", "DATE_BEG", "20180231", licence("DATE_BEG", "20180231"),
         "insert into PASS_LPU (ID, LPU_CODE, PROF_CODE, TIP_STAC, MZ, VOZRAST, DATE_BEG, DATE_END) values "
         "(next value for GEN_PASS_LPU_ID, 101, 5, 1, 1, 'В', '2017-01-01', '2017-12-31')",
         "select PROF_CODE || ' ' || DATE_END from PASS_LPU", loadLicence},
        {"licence end in letters", "license.dbf", "DATE_END", "2018AB31", licence("DATE_END", "2018AB31"),
         "insert into PASS_LPU (ID, LPU_CODE, PROF_CODE, TIP_STAC, MZ, VOZRAST, DATE_BEG, DATE_END) values "
         "(next value for GEN_PASS_LPU_ID, 101, 5, 1, 1, 'В', '2017-01-01', '2017-12-31')",
         "select PROF_CODE || ' ' || DATE_END from PASS_LPU", loadLicence},
        {"polyclinic licence end of month 13", "license.dbf", "DATE_END", "20181301",
         [](const QString& path) { spoiledFile(path, kPolLicence, kPolRow, without(kPolRow, "DATE_END"), "DATE_END", "20181301"); },
         "insert into PASS_POL (ID, LPU_CODE, SPEZ_CODE, MZ, DATE_BEG, DATE_END) values "
         "(next value for GEN_PASS_POL_ID, 101, '001', 1, '2017-01-01', '2017-12-31')",
         "select SPEZ_CODE || ' ' || DATE_END from PASS_POL",
         [](const QString& path) { return LicenceBook(c(), 101).loadPolyclinic(path); }},
        {"dopksg end of 30 February", "dopksg.dbf", "END_DATE", "20180230", dopksg("END_DATE", "20180230"),
         "insert into KSG_COST_2 (ID, KOD_MESS, START_DATE, END_DATE) values (9, 900, '2017-01-01', '1899-12-30')",
         "select ID || ' ' || END_DATE from KSG_COST_2", loadDopksg},
        {"dopksg start of day 00", "dopksg.dbf", "START_DATE", "20180100", dopksg("START_DATE", "20180100"),
         "insert into KSG_COST_2 (ID, KOD_MESS, START_DATE, END_DATE) values (9, 900, '2017-01-01', '1899-12-30')",
         "select ID || ' ' || END_DATE from KSG_COST_2", loadDopksg},
        {"veteran's death date of 31 April", "vov.dbf", "DS", "20100431", veteran("DS", "20100431"),
         "insert into VETERAN (FAMILY, NAME, M_3) values ('СИДОРОВ', 'СИДОР', '+')",
         "select FAMILY || ' ' || coalesce(DS, '-') from VETERAN", loadVeterans},
        {"veteran's birth date in letters", "vov.dbf", "DR", "19ab0101", veteran("DR", "19ab0101"),
         "insert into VETERAN (FAMILY, NAME, M_3) values ('СИДОРОВ', 'СИДОР', '+')",
         "select FAMILY || ' ' || coalesce(DS, '-') from VETERAN", loadVeterans},
        {"retraining end of 31 June", "training.dbf", "DATETO", "20180631",
         [](const QString& path) { spoiledFile(path, kTraining, kTrainingRow, without(kTrainingRow, "DATETO"), "DATETO", "20180631"); },
         "insert into TRAINING_COST (ID, LPU, DATEFROM, DATETO, COST) values (1, 102, '2017-01-01', '2017-12-31', 1)",
         "select LPU || ' ' || coalesce(DATETO, 'open') from TRAINING_COST",
         [](const QString& path) { return ModernBooks(c()).loadTraining(path); }},
        {"day-hospital tariff end of 29 February 2018", "feddop.dbf", "DATETO", "20180229",
         [](const QString& path) { spoiledFile(path, kFeddop, kFeddopRow, without(kFeddopRow, "DATETO"), "DATETO", "20180229"); },
         "insert into FEDDOP (PROFIL, DATEFROM, DATETO, ADULT, CHILD) values (3, '2017-01-01', '2017-12-31', 1, 1)",
         "select PROFIL || ' ' || coalesce(DATETO, 'open') from FEDDOP",
         [](const QString& path) { return ModernBooks(c()).loadFeddop(path); }},
        {"pensioner's birthday of 32 March", "reestrsv.dbf", "BIRTHDAY", "19500332",
         [](const QString& path) {
             spoiledFile(path, kPensioner, kPensionerRow, without(kPensionerRow, "BIRTHDAY"), "BIRTHDAY", "19500332");
         },
         "insert into NR_PENSION (SNILS, FAMILY) values ('00000000000', 'СТАРЫЙ')", "select FAMILY from NR_PENSION",
         [](const QString& path) { return OrgBooks(c()).loadPensioners(path); }},
        {"holiday of 31 November", "holiday.dbf", "HOLIDAY", "20181131",
         [](const QString& path) {
             spoiledFile(path, kHoliday, {{"HOLIDAY", QDate(2018, 1, 1)}, {"HOLINAME", "Новый год"}},
                         {{"HOLINAME", "Ноябрьский"}}, "HOLIDAY", "20181131");
         },
         "insert into HOLIDAY (ID, HOLIDAY, HOLINAME) values (next value for GEN_HOLIDAY_ID, '2017-05-09', 'День Победы')",
         "select HOLIDAY || ' ' || trim(HOLINAME) from HOLIDAY", [](const QString& path) { return SmallBooks(c()).loadHolidays(path); }},
    };
    LicenseEditor = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString table = QString::fromLatin1(k.rows).section(QStringLiteral(" from "), 1).section(u' ', 0, 0);
        c().execute(QStringLiteral("delete from ") + table);
        c().execute(QString::fromUtf8(k.before));
        const QStringList before = FirstColumn(c(), QString::fromLatin1(k.rows));
        ASSERT_EQ(before.size(), 1);
        TempDir dir;
        const QString path = dir.file(QString::fromLatin1(k.file));
        k.write(path);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        EXPECT_EQ(k.load(path), -1);
        EXPECT_EQ(FirstColumn(c(), QString::fromLatin1(k.rows)), before);
        EXPECT_TRUE(dlg.texts(DialogKind::Information).isEmpty()) << dlg.texts(DialogKind::Information).join("|").toStdString();
        const QString error = dlg.texts(DialogKind::Error).join(QStringLiteral("|"));
        for (const QString& part : {QString::fromLatin1(k.file) + QStringLiteral(", запись 2"),
                                    QStringLiteral("поле ") + QString::fromLatin1(k.field),
                                    QStringLiteral("значение \"") + QString::fromLatin1(k.written) + u'"'})
            EXPECT_TRUE(error.contains(part)) << part.toStdString() << " in " << error.toStdString();
    }
    LicenseEditor = false;
}

TEST(UnreadableDate, BlankDatesStayEmptyAndOnlyWrittenOnesAreJudged)
{
    TempDir dir;
    const QString path = dir.file("t.dbf");
    spoiledFile(path, {dbf::FieldDef::numeric("ID", 4), dbf::FieldDef::date("D")}, {{"ID", 1}}, {{"ID", 2}}, "D", "20240229");
    const auto t = dbf::DbfTable::open(path);
    // A leap day reads; a blank date is no fault.
    EXPECT_EQ(DbfSource::validate(t, {{"ID", 'N', true}, {"D", 'D', false}}), QString());
    EXPECT_EQ(UnreadableValue(t, t.record(0), "D"), QString());
    EXPECT_EQ(DbfDate(t.record(1), "D").toDate(), QDate(2024, 2, 29));
    const QString cut = dir.file("u.dbf");
    spoiledFile(cut, {dbf::FieldDef::numeric("ID", 4), dbf::FieldDef::date("D")}, {{"ID", 1}}, {{"ID", 2}}, "D", "2023022");
    const auto u = dbf::DbfTable::open(cut);
    EXPECT_EQ(DbfSource::validate(u, {{"ID", 'N', true}, {"D", 'D', false}}),
              QStringLiteral("u.dbf, запись 2: поле D, значение \"2023022\" не является датой"));
}
