// A value of a reference file that does not fit its column ends the load by name: nothing
// is stored, nothing is closed.

#include "MesPages.h"
#include "uNewRef.h"
#include "FirstColumn.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::Answer;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// kJul starts the period of the dated loads below. It is later than 2024-01-01, the start of the
// row each case puts in, so there is an earlier open row for the load to close.
const QDate kJan(2024, 1, 1), kJul(2024, 7, 1);

// A city standards file of two records; the second gets `field` = `value` (its field type
// replaced by `def` when given).
void mesFile(const QString& path, const char* field, const QVariant& value, const std::optional<dbf::FieldDef>& def)
{
    // KURACIA is six digits wide here so that 40000 can be written to the file. The value must
    // fail at the table's SMALLINT, whose largest value is 32767, and not while the file is being
    // made.
    QList<dbf::FieldDef> fields{dbf::FieldDef::numeric("KOD", 8), dbf::FieldDef::character("NOZOLOG", 100),
                                dbf::FieldDef::numeric("SROK", 3), dbf::FieldDef::numeric("KURACIA", 6)};
    for (const char* c : {"COSTG", "COSTS", "COSTH", "COSTGI", "COSTSI", "COSTHI", "COSTGB", "COSTSB", "COSTHB"})
        fields << dbf::FieldDef::numeric(c, 12, 2);
    // The new definition takes the place of the field of the same name, so the order of the fields
    // stays. It is needed where the value would not fit the file either: a code of 17 digits in
    // eight places, or 12.345 in a field with two decimals. A name found in no field changes
    // nothing.
    if (def)
        for (auto& f : fields)
            if (f.name == def->name)
                f = *def;
    auto t = dbf::DbfTable::create(path, fields);
    // A valid first record: it gives the load something it could have stored before it fails, and
    // makes the record number in the message 2.
    t.append({{"KOD", 1001}, {"NOZOLOG", "A00"}, {"SROK", 10}, {"KURACIA", 2}, {"COSTG", 100}});
    QList<std::pair<QString, QVariant>> second{{"KOD", 1002}, {"NOZOLOG", "K35"}, {"SROK", 10}, {"KURACIA", 2}, {"COSTG", 200}};
    // Only a field already listed in `second` can be given the bad value. For another one, such as
    // COSTS, the loop finds nothing and the record stays valid, so a new case may need its field
    // added to the list first.
    for (auto& p : second)
        if (p.first == QLatin1String(field))
            p.second = value;
    t.append(second);
}

// The federal standards' pair of files; the second standard gets `field` = `value`.
void fmesFiles(const TempDir& dir, const char* field, const QVariant& value)
{
    // The one group, ID 1, to which both standards below belong by their ID. Its file lies beside
    // fmes.dbf, whose path is the only one the tests pass on.
    auto g = dbf::DbfTable::create(dir.file("group.dbf"), {dbf::FieldDef::numeric("ID", 4)});
    g.append({{"ID", 1}});
    // The widths leave room for the bad values: 11 digits in KOD, 18 digits in FFOMS_COST, 33
    // characters in DIAG. So the file takes each of them and the refusal has to come from the
    // load.
    auto f = dbf::DbfTable::create(dir.file("fmes.dbf"),
                                   {dbf::FieldDef::numeric("ID", 4), dbf::FieldDef::numeric("KOD", 12),
                                    dbf::FieldDef::numeric("FFOMS_COST", 20, 0), dbf::FieldDef::numeric("ZARED_COST", 12, 2),
                                    dbf::FieldDef::character("DIAG", 40), dbf::FieldDef::numeric("KOEFF", 8, 4)});
    f.append({{"ID", 1}, {"KOD", 11}, {"FFOMS_COST", 3}, {"ZARED_COST", 4}, {"DIAG", "K35"}, {"KOEFF", 1}});
    // As in the city file, `field` has to be one of the names listed here; KOEFF is not, so it
    // could not be replaced.
    QList<std::pair<QString, QVariant>> second{{"ID", 1}, {"KOD", 12}, {"FFOMS_COST", 5}, {"ZARED_COST", 6}, {"DIAG", "I20"}};
    for (auto& p : second)
        if (p.first == QLatin1String(field))
            p.second = value;
    f.append(second);
}

// Both tests share one database, and nothing is emptied between them automatically: each case
// deletes from its own table before it starts. c() is static so that the lambdas of the case
// tables can call it without capturing the fixture.
class LoadValueFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // release() hands the ownership to the raw static pointer, so TearDownTestSuite has to
        // delete it.
        db = TestDatabase::create(QStringLiteral("report")).release();
        // The hospital of the retraining costs: its costs load only while it is in the book.
        c().execute("insert into LPU (ID, NAME) values (1, 'Больница 1')");
    }
    static void TearDownTestSuite() { delete db; }
    static db::Connection& c() { return db->connection(); }
    static QStringList column(const QString& sql) { return FirstColumn(c(), sql); }
    static TestDatabase* db;
};
TestDatabase* LoadValueFitTest::db = nullptr;

} // namespace

// Each case puts in an open row, writes a file whose second record is bad, answers the dialogs as
// a willing user would, and then checks the outcome, the parts of the message and the table.
TEST_F(LoadValueFitTest, AValueTooLargeForItsColumnEndsTheLoadNamingFileRecordFieldAndValue)
{
    struct Case {
        const char* name;
        const char* table;
        const char* file;                  // the file named in the message
        const char* field;                 // the file's field named in it
        const char* shown;                 // the value as named
        // `write` fills the case's directory and `load` runs on it. The MES and MES_IT loads take
        // their path from the scripted file choice, while loadFmes is given it as an argument,
        // which is why `load` receives the directory too.
        std::function<void(const TempDir&)> write;
        std::function<DatedBook::Outcome(const TempDir&)> load;
    };
    // Only the first level is ticked, so one file, st_mesg.dbf, is enough. The empty QDate()
    // leaves the end of the period open.
    const auto loadMes = [](const TempDir&) { return MesBooks(c()).loadMes(kJul, QDate(), true, false, false); };
    const auto loadFmes = [](const TempDir& dir) { return ModernBooks(c()).loadFmes(kJul, QDate(), dir.file("fmes.dbf")); };
    const Case cases[] = {
        {"intensive-care code beyond INTEGER", "MES_IT", "reanim.dbf", "KOD", "99999999999",
         [](const TempDir& dir) {
             // KOD has 12 places, enough for the 11 digits of 99999999999, while the largest
             // INTEGER is 2147483647.
             auto t = dbf::DbfTable::create(dir.file("reanim.dbf"), {dbf::FieldDef::numeric("KOD", 12), dbf::FieldDef::numeric("SROK", 3),
                                                                     dbf::FieldDef::numeric("KURACIA", 3)});
             t.append({{"KOD", 7}, {"SROK", 3}, {"KURACIA", 1}});
             t.append({{"KOD", qlonglong(99999999999LL)}, {"SROK", 3}, {"KURACIA", 1}});
         },
         [](const TempDir&) { return MesBooks(c()).loadMesIt(kJul, QDate()); }},
        {"standards' course beyond SMALLINT", "MES", "st_mesg.dbf", "KURACIA", "40000",
         [](const TempDir& dir) { mesFile(dir.file("st_mesg.dbf"), "KURACIA", 40000, std::nullopt); }, loadMes},
        {"standards' code longer than its text column", "MES", "st_mesg.dbf", "KOD", "12345678901234567",
         [](const TempDir& dir) {
             // The value is odd and above 2^53 (9007199254740992), so a double cannot hold it and
             // would turn the last digit 7 into 6 or 8. The message must show the 7, so the code
             // may not pass through a double on its way.
             mesFile(dir.file("st_mesg.dbf"), "KOD", qlonglong(12345678901234567LL), dbf::FieldDef::numeric("KOD", 19));
         },
         loadMes},
        {"standards' cost with more decimals than money keeps", "MES", "st_mesg.dbf", "COSTG", "12.345",
         [](const TempDir& dir) { mesFile(dir.file("st_mesg.dbf"), "COSTG", 12.345, dbf::FieldDef::numeric("COSTG", 12, 3)); },
         loadMes},
        {"federal code beyond INTEGER", "FMES", "fmes.dbf", "KOD", "99999999999",
         [](const TempDir& dir) { fmesFiles(dir, "KOD", qlonglong(99999999999LL)); }, loadFmes},
        {"federal diagnoses longer than their column", "FMES", "fmes.dbf", "DIAG", "I20.0, I20.1, I20.8, I20.9, I21.0",
         [](const TempDir& dir) { fmesFiles(dir, "DIAG", QStringLiteral("I20.0, I20.1, I20.8, I20.9, I21.0")); }, loadFmes},
        {"federal cost beyond money's range", "FMES", "fmes.dbf", "FFOMS_COST", "100000000000000000",
         [](const TempDir& dir) { fmesFiles(dir, "FFOMS_COST", qlonglong(100000000000000000LL)); }, loadFmes},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString table = QString::fromLatin1(k.table);
        // Several cases use the same table, so rows of the case before are removed first.
        c().execute(QStringLiteral("delete from ") + table);
        // An open row the load offers to close: it must stay open.
        c().execute(QStringLiteral("insert into ") + table + QStringLiteral(" (KOD, DATEFROM) values (900, '2024-01-01')"));
        TempDir dir;
        k.write(dir);
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        // Yes agrees to close the open row, and the file choice returns the case's file. A No
        // would end the load before the file is read.
        dlg.answer(Answer::Yes).fileAnswer(dir.file(QString::fromLatin1(k.file)));
        // Failed, and not Refused, Declined or Cancelled, shows that the load went past the
        // questions and stopped at the data.
        EXPECT_EQ(k.load(dir), DatedBook::Outcome::Failed);
        const QString error = dlg.texts(DialogKind::Error).join(QStringLiteral("|"));
        // For the first case the parts are "reanim.dbf, запись 2", "поле KOD", "значение
        // "99999999999"" and "MES_IT.". The point after the table's name keeps MES from being
        // found in MES_IT.
        for (const QString& part : {QString::fromLatin1(k.file) + QStringLiteral(", запись 2"),
                                    QStringLiteral("поле ") + QString::fromLatin1(k.field),
                                    QStringLiteral("значение \"") + QString::fromUtf8(k.shown) + u'"', table + u'.'})
            EXPECT_TRUE(error.contains(part)) << part.toStdString() << " in " << error.toStdString();
        EXPECT_FALSE(dlg.texts(DialogKind::Information).contains(QStringLiteral("МЭСы были успешно добавлены в базу")));
        // One row, still open, proves two things at once: the valid first record was not kept, and
        // the closing agreed to above was taken back.
        EXPECT_EQ(column(QStringLiteral("select KOD || ':' || coalesce(DATETO, 'open') from ") + table),
                  QStringList{"900:open"});
    }
}

// A book replaced whole by its file, whose cost is too large for money: the refusal names the
// value as the file holds it, not as a double reads it ("9.3e+17"), and the book stays as it was.
TEST_F(LoadValueFitTest, AReplacedBookNamesATooLargeCostAsTheFileHoldsIt)
{
    // The 18 digits, the point and one decimal fill the 20 places of the file's field exactly. The
    // number is also exact as a double, so the text in `written` is what the file holds.
    const QVariant tooLarge = 930000000000000000.0;
    const char* const written = "930000000000000000.0";
    struct Case {
        const char* file;
        const char* table;
        const char* field;
        QList<dbf::FieldDef> fields;
        dbf::FieldValues row;
        // These loads return a number instead of an Outcome; -1 stands for a failed load.
        std::function<int(const QString&)> load;
    };
    // LPU 1 of the first row is the hospital put in by SetUpTestSuite. Fields left out of a row,
    // such as DATETO, are simply not given to the file.
    const Case cases[] = {
        {"training.dbf", "TRAINING_COST", "COST",
         {dbf::FieldDef::numeric("LPU", 4), dbf::FieldDef::character("LPU_NAME", 50), dbf::FieldDef::numeric("COST", 20, 1),
          dbf::FieldDef::date("DATEFROM"), dbf::FieldDef::date("DATETO")},
         {{"LPU", 1}, {"COST", tooLarge}, {"DATEFROM", QDate(2024, 1, 1)}},
         [](const QString& path) { return ModernBooks(c()).loadTraining(path); }},
        {"feddop.dbf", "FEDDOP", "ADULT",
         {dbf::FieldDef::numeric("PROFIL", 4), dbf::FieldDef::character("NAME", 30), dbf::FieldDef::numeric("ADULT", 20, 1),
          dbf::FieldDef::numeric("CHILD", 12, 2), dbf::FieldDef::date("DATEFROM"), dbf::FieldDef::date("DATETO")},
         {{"PROFIL", 1}, {"ADULT", tooLarge}, {"CHILD", 1}, {"DATEFROM", QDate(2024, 1, 1)}},
         [](const QString& path) { return ModernBooks(c()).loadFeddop(path); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        const QString table = QString::fromLatin1(k.table);
        c().execute(QStringLiteral("delete from ") + table);
        TempDir dir;
        {
            // The block ends the life of `t` before the load opens the same file.
            auto t = dbf::DbfTable::create(dir.file(QString::fromLatin1(k.file)), k.fields);
            t.append(k.row);
        }
        dialogs::ScriptedDialogs dlg;
        dialogs::ScopedDialogs scoped(dlg);
        EXPECT_EQ(k.load(dir.file(QString::fromLatin1(k.file))), -1);
        const QString error = dlg.texts(DialogKind::Error).join(QStringLiteral("|"));
        for (const QString& part : {QString::fromLatin1(k.file) + QStringLiteral(", запись 1"),
                                    QStringLiteral("поле ") + QString::fromLatin1(k.field),
                                    QStringLiteral("значение \"") + QString::fromLatin1(written) + u'"'})
            EXPECT_TRUE(error.contains(part)) << part.toStdString() << " in " << error.toStdString();
        // The table was emptied above, so 0 means that the refused record left nothing behind.
        EXPECT_EQ(column(QStringLiteral("select count(*) from ") + table), QStringList{"0"});
    }
}
