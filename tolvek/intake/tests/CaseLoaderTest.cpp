// Loading a half's cases from the hospital's dBase tables into the report database: what each
// field becomes, the identity-document list, the newborn marks and the selection.

#include "CaseLoader.h"
#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "RegisterCaseSums.h"
#include "ReportFileChecks.h"

#include "tolvek/pricing/SqlPricing.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// Tests on this fixture mostly write a small hospital folder, load it and read back the stored
// rows. They share one report database, and nothing clears it between tests. A test therefore
// finds its own rows as the highest ID_ILL or REPN, or works in a transaction that it rolls back.
// A new test must do the same, because absolute counts over a table would include rows of earlier
// tests.
class CaseLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created once for the suite, not for each test, so a case loaded by one test can still be
        // there when the next one runs.
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db_->connection());
    }
    // Releases the database while the suite is being torn down, instead of leaving it to the
    // destruction of static objects at exit.
    static void TearDownTestSuite() { db_.reset(); }

    // Reads through the same connection the load writes through. A test can therefore check rows
    // inside a transaction it has not committed and later rolls back.
    QVariant value(const QString& sql, const QVariantMap& p = {}) { return db_->connection().scalar(sql, p); }

    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

// A static member declared without inline needs this one definition outside its class.
std::unique_ptr<zared::testing::TestDatabase> CaseLoaderTest::db_;

// One conversion to check: a single field is set in an otherwise valid case, the folder is loaded,
// and one stored value is compared with the expected one. To cover another conversion, add a row
// to the table; the test body needs no change.
struct Conversion {
    const char* what;
    const char* table;   // "stacion", "mtl", "parents", "operat"
    const char* field;   // the dBase field set
    QVariant input;
    // Two forms are accepted. A bare column name is read from stacion; text that opens with a
    // parenthesis is taken as a complete scalar subquery, which is how the rows on mtl, operat and
    // parents reach their tables.
    const char* stored;  // SQL giving the stored value of the case; :id is its ID_ILL
    // Compared as text, so dates are written here as dd.MM.yyyy and a null as <null>.
    QVariant expected;
    // 0 loads the local patients and 1 the out-of-territory ones. For 1 the test also gives the
    // case a POL_OBL of another region, since the selection would otherwise pass it over.
    int population = 0;
};

// Brings a stored value to the text form used in the expectations. Null gets a visible mark of its
// own, since toString() would give the same empty text for a null as for an empty string.
QString storedText(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    // A timestamp loses its time of day and prints like a plain date, so an expectation holds
    // whichever of the two types the column comes back as. QDate(2001, 2, 3) is compared as
    // 03.02.2001 either way.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return v.toString();
}

// Each row gets its own folder with one case, built from valid records with one field replaced. A
// failure thus points at that field's conversion, and SCOPED_TRACE names the row.
TEST_F(CaseLoaderTest, EachFieldIsStoredWithItsConversion)
{
    const QString stac = QStringLiteral("select %1 from stacion where id_ill=:id");
    // Blanks in the expectations count: "ab12" in a width of 9 becomes five blanks and AB12, and "
    // ab12cd " is trimmed to six characters and gets ten blanks in front. The rows ending in '|'
    // tell empty text from null: empty text gives "|", a null would give "<null>|". In the
    // operation codes some letters are Cyrillic and look the same as Latin ones; the
    // out-of-territory row expects them turned into Latin and the local row expects them kept, so
    // retyping these strings can change what is tested.
    const QList<Conversion> table = {
        {"names upper-cased", "stacion", "FAMILY", "иванов-Smith", "FAMILY", "ИВАНОВ-SMITH"},
        {"empty date is the zero date", "stacion", "BL1_START", QVariant(), "BL1_START", "30.12.1899"},
        {"date kept", "stacion", "DR", QDate(2001, 2, 3), "DR", "03.02.2001"},
        {"diagnosis with a trailing point", "stacion", "NAPR_DIAG", "a04.", "NAPR_DIAG", "A04"},
        {"diagnosis with a subheading", "stacion", "NAPR_DIAG", "a04.1", "NAPR_DIAG", "A04.1"},
        {"STAC_DIAG into STAC_DIAGS", "stacion", "STAC_DIAG", "j18.", "STAC_DIAGS", "J18"},
        {"policy series aligned right in 9", "stacion", "SERIA", "ab12", "SERIA", "     AB12"},
        {"policy number aligned right in 16", "stacion", "NUMBER", "123", "NUMBER", "             123"},
        {"policy number keeps the case of its letters", "stacion", "NUMBER", " ab12cd ", "NUMBER", "          ab12cd"},
        {"empty insurer is 0", "stacion", "POLIS", "", "POLIS", "0"},
        {"insurer 1775 of a local patient is 0", "stacion", "POLIS", "1775", "POLIS", "0"},
        {"insurer 1775 of an out-of-territory patient kept", "stacion", "POLIS", "1775", "POLIS", "1775", 1},
        {"insurer kept", "stacion", "POLIS", "2779", "POLIS", "2779"},
        {"region code kept", "stacion", "POL_OBL", "7700", "POL_OBL", "7700", 1},
        {"age in years at admission", "stacion", "DR", QDate(1970, 3, 2), "VOZRAST", "47"},
        {"age in months at admission", "stacion", "DR", QDate(2017, 12, 1), "VOZRASTM", "2"},
        {"case-history number as text", "stacion", "NOMIB", 555, "NOMIB", "555"},
        {"empty DATE_N stays null", "stacion", "DATE_N", QVariant(), "DATE_N", "<null>"},
        {"hospital code kept as text", "stacion", "KOD_LPU", "12А", "KOD_LPU", "12А"},
        {"blank hospital code is empty text, not null", "stacion", "KOD_LPU", QVariant(),
         "(select coalesce(kod_lpu, '<null>') || '|' from stacion where id_ill=:id)", "|"},
        {"repeated presentation marks PR_NOV", "stacion", "REPEAT_UPL", 1, "PR_NOV", "1"},
        {"deceased date kept", "stacion", "DZ", QDate(2018, 3, 9), "DZ", "09.03.2018"},
        {"MTL payment kind of rehabilitation care", "mtl", "VID_POM", 5, "(select oplat from mtl where id_ill=:id)", "7"},
        {"MTL empty VID_POM of a round-the-clock stay", "mtl", "VID_POM", QVariant(), "(select vid_pom from mtl where id_ill=:id)", "31"},
        {"MTL seven-digit code gives its level", "mtl", "KOD_MES", 3012345, "(select urmes from mtl where id_ill=:id)", "3"},
        {"MTL five-digit code gives no level", "mtl", "KOD_MES", 12345, "(select urmes from mtl where id_ill=:id)", "0"},
        {"MTL intensive-care code from REANIM", "mtl", "REANIM", 42, "(select kod_mes_it from mtl where id_ill=:id)", "42"},
        {"MTL no intensive care gives an empty code, not null", "mtl", "REANIM", 0,
         "(select coalesce(kod_mes_it, '<null>') || '|' from mtl where id_ill=:id)", "|"},
        {"MTL profile gives PR_OMS", "mtl", "PROFILE", 21, "(select pr_oms from mtl where id_ill=:id)", "2"},
        {"MTL bed days of a round-the-clock stay", "mtl", "END", QDate(2018, 3, 10), "(select kdguzo from mtl where id_ill=:id)", "9"},
        {"MTL accompanying diagnosis trimmed and upper-cased", "mtl", "ACCOMP2", " i10 ", "(select accomp2 from mtl where id_ill=:id)", "I10"},
        {"MTL no complication gives null", "mtl", "COMP1", QVariant(), "(select comp1 from mtl where id_ill=:id)", "<null>"},
        {"operation code of an out-of-territory case in Latin letters", "operat", "USLUG", "А16.12.Ос", "(select uslug from operat where id_ill=:id)", "A16.12.Oc", 1},
        {"operation code of a local case kept", "operat", "USLUG", "А16", "(select uslug from operat where id_ill=:id)", "А16"},
        {"parent's names upper-cased", "parents", "FAMILY", " петрова ", "(select family from parents where id_ill=:id)", "ПЕТРОВА"},
        {"parent's address of 250 characters kept whole", "parents", "ADR", QString(250, QChar(0x0416)),
         "(select char_length(adr) from parents where id_ill=:id)", "250"},
    };
    // The cases of earlier rows are not cleared from the database, so each row gets a key of its
    // own.
    int key = 1;
    for (const Conversion& c : table) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues s = validStacion(key);
        dbf::FieldValues m = validMtl(key);
        dbf::FieldValues o{{"ID", key}, {"OPERATION", 1}, {"USLUG", "A16"}};
        dbf::FieldValues p{{"ID", key}, {"FAMILY", "Иванова"}, {"NAME", "Анна"}, {"FATHER", "Ивановна"}};
        // Puts the patient in another region, without which a load of population 1 selects no case
        // and the count below fails. It comes before the row's own field, so a row that sets
        // POL_OBL itself has the last word.
        if (c.population == 1)
            setField(s, "POL_OBL", "7700");
        const QString table = QString::fromLatin1(c.table);
        // Picks the record to change by the row's table name. A name other than stacion, mtl or
        // operat means the parents record.
        setField(table == "stacion" ? s : table == "mtl" ? m : table == "operat" ? o : p, c.field, c.input);
        t.stacion = {s};
        t.mtl = {m};
        t.operat = {o};
        t.parents = {p};
        writeFolder(dir.path(), t);
        DatabaseSource db(db_->connection());
        const CaseLoadResult r = loadFolder(dir.path(), db, loadInput(0, c.population));
        ASSERT_EQ(r.cases, 1);
        // The newest case is the one just loaded: the check above has made sure this load stored
        // exactly one.
        const QVariant id = value(QStringLiteral("select max(id_ill) from stacion"));
        QString sql = QString::fromLatin1(c.stored);
        // A column name such as FAMILY becomes "select FAMILY from stacion where id_ill=:id". A
        // subquery is wrapped in a select from rdb$database, Firebird's system table of one row,
        // because Firebird's select needs a from clause and this one yields a single value.
        if (!sql.startsWith(QLatin1Char('(')))
            sql = stac.arg(sql);
        else
            sql = QStringLiteral("select ") + sql + QStringLiteral(" from rdb$database");
        EXPECT_EQ(storedText(value(sql, {{"id", id}})), c.expected.toString());
        ++key;
    }
}

// Gives only the first of two stages a complication and an accompanying diagnosis, then follows
// both into diags. Joining through mtl_id also shows that each row was tied to the right stage.
TEST_F(CaseLoaderTest, DiagnosesOfAStageGoToDiagsInTheirOrder)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues m = validMtl(1);
    setField(m, "ACCOMP2", " i10 ");
    setField(m, "MES_ACC2", 123);
    setField(m, "ACCOMP_L2", 2);
    setField(m, "COMP1", "t81");
    t.stacion = {validStacion(1)};
    t.mtl = {m, validMtl(1, 2)};
    writeFolder(dir.path(), t);
    DatabaseSource db(db_->connection());
    loadFolder(dir.path(), db, loadInput(0));
    const int idIll = value(QStringLiteral("select max(id_ill) from stacion")).toInt();
    // Sorting by status within a stage fixes the order the checks rely on: the complication T81 is
    // stored with status 22 and the accompanying I10 with 23, so T81 comes first although its
    // field was set last.
    const QList<SqlRow> rows = db.select(
        QStringLiteral("select d.diag, d.mes, d.vr_action, d.status, m.nom_mtl, m.mes_acc2 from diags d join mtl m on m.id=d.mtl_id "
                       "where m.id_ill=:id order by m.nom_mtl, d.status"),
        {{"id", idIll}});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("DIAG").toString(), "T81");
    EXPECT_EQ(rows[0].value("STATUS").toInt(), 22);
    // MES_ACC2 and ACCOMP_L2 describe the accompanying diagnosis, so the 123 and the 2 appear on
    // the I10 row and the complication has no MES.
    EXPECT_TRUE(rows[0].value("MES").isNull());
    EXPECT_EQ(rows[1].value("DIAG").toString(), "I10");
    EXPECT_EQ(rows[1].value("MES").toString(), "123");
    EXPECT_EQ(rows[1].value("VR_ACTION").toString(), "2");
    EXPECT_EQ(rows[1].value("STATUS").toInt(), 23);
    EXPECT_EQ(rows[1].value("MES_ACC2").toString(), "123");
    // The second stage had neither: no rows and empty columns, nothing left from the first.
    EXPECT_EQ(value(QStringLiteral("select count(*) from mtl where id_ill=:id and comp1 is null and nom_mtl=2"), {{"id", idIll}})
                  .toInt(),
              1);
    EXPECT_EQ(value(QStringLiteral("select mtlcnt from stacion where id_ill=:id"), {{"id", idIll}}).toInt(), 2);
}

// The load writes each stage's bed profile and each case's stage count with the rows, so the
// intake leaves out the update after it: the values must be the update's own.
TEST_F(CaseLoaderTest, BedProfileAndStageCountAreWhatTheUpdateAfterTheLoadSets)
{
    // One pair of stages with the values the load should derive for them. The expectations are in
    // the text form of storedText, so a column left null is written <null>.
    struct Row {
        const char* what;
        QVariant profile;              // PROFILE of both stages
        QVariant secondNom;            // NOM_MTL of the second stage (the first is 1)
        const char* profilBed;         // of both stages
        const char* mtlcnt;
    };
    // The expected count follows the highest NOM_MTL and not the number of records. Two stages
    // numbered 1 and 3 give 3, and a stage 1 beside one without a number gives 1, although both
    // pairs have two records in the table.
    const Row rows[] = {
        {"a bed type of the book", 21, 2, "76", "2"},
        {"a bed type the book lacks", 98, 2, "<null>", "2"},
        {"a blank bed type", QVariant(), 2, "<null>", "2"},
        {"a stage without its number", 21, QVariant(), "76", "1"},
        {"stage numbers out of order", 21, 3, "76", "3"},
    };
    int key = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues first = validMtl(key, 1), second = validMtl(key, 2);
        setField(first, "PROFILE", row.profile);
        setField(second, "PROFILE", row.profile);
        setField(second, "NOM_MTL", row.secondNom);
        t.stacion = {validStacion(key)};
        // The second stage is written before the first, so the derived values cannot depend on the
        // file holding the stages in the order of their numbers.
        t.mtl = {second, first};
        writeFolder(dir.path(), t);
        // Opened before the load and rolled back at the end of each row, so neither the loaded
        // case nor the later update stays in the shared database.
        db::Transaction tr(db_->connection());
        DatabaseSource db(db_->connection());
        const CaseLoadResult r = loadFolder(dir.path(), db, loadInput(0));
        ASSERT_EQ(r.cases, 1);
        // The flag by which the load says that it has filled these columns itself.
        EXPECT_TRUE(r.derivedColumnsFilled);
        const QVariant id = value(QStringLiteral("select max(id_ill) from stacion"));
        // Collects the bed profile of each stage and then the case's stage count, for example 76,
        // 76, 2. The same reading serves before and after the update, so the two lists can be
        // compared directly.
        const auto stored = [&] {
            QStringList values;
            for (const SqlRow& m : db.select(QStringLiteral("select profil_bed from mtl where id_ill=:id order by id"),
                                             {{"id", id}}))
                values << storedText(m.value(QStringLiteral("PROFIL_BED")));
            values << storedText(value(QStringLiteral("select mtlcnt from stacion where id_ill=:id"), {{"id", id}}));
            return values;
        };
        const QStringList atLoad = stored();
        // The values are checked twice: here against the literals of the row, and below against
        // what UpdateLoadedHalf leaves. If the rule changes in the load or in the update alone,
        // the second check shows that they have parted.
        EXPECT_EQ(atLoad, (QStringList{row.profilBed, row.profilBed, row.mtlcnt}));
        UpdateLoadedHalf(db, value(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", id}}).toInt());
        EXPECT_EQ(stored(), atLoad);
        tr.rollback();
        ++key;
    }
}

// Calls the rule directly on a row made by hand, without folder or database, so the columns given
// here are the ones to extend if the rule comes to read another.
TEST(CaseLoaderRules, IdentityDocumentRules)
{
    struct Row {
        const char* what;
        int dokument;
        QVariant seria;
        QVariant nomber;
        int population;
        int obl;
        bool faulty;
    };
    // The first rows vary the shape of series and number: "34 01" with 123456 passes, while a
    // missing blank, five digits or a letter among the digits is faulty. The last two rows differ
    // only in population: with no document kind and region 77 in both, the out-of-territory
    // patient is faulty and the local one is not.
    const Row rows[] = {
        {"passport well formed", 14, "34 01", "123456", 0, 34, false},
        {"kind 3, series without its blank", 3, "3401", "123456", 0, 34, true},
        {"kind 3, two digits, blank, two digits, six digits", 3, "34 01", "123456", 0, 34, false},
        {"kind 1, number too short", 1, "34 01", "12345", 0, 34, true},
        {"kind 1, number with letters", 1, "34 01", "12a456", 0, 34, true},
        {"kind 5 without a number", 5, "", QVariant(), 0, 34, true},
        {"kind 5 with a dash", 5, "", " - ", 0, 34, true},
        {"out-of-territory patient without a document kind", 0, "", "", 1, 77, true},
        {"local patient without a document kind", 0, "", "", 0, 77, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SqlRow s{{"DOKUMENT", r.dokument}, {"D_SERIA", r.seria}, {"D_NOMBER", r.nomber}, {"OBL", r.obl}};
        EXPECT_EQ(load::FaultyDocument(s, r.population, kHome.left(2)), r.faulty);
    }
}

// The load's small helper rules at their edges, each called directly: month ends, code lengths,
// text that is too long and the kind of care.
TEST(CaseLoaderRules, NewbornWindowAndLevels)
{
    EXPECT_EQ(load::NewbornLimit(QDate(2018, 3, 15)), QDate(2018, 4, 15));
    EXPECT_EQ(load::NewbornLimit(QDate(2018, 12, 20)), QDate(2019, 1, 20));
    // A month after 31 January is the last day of February and does not run over into March.
    EXPECT_EQ(load::NewbornLimit(QDate(2018, 1, 31)), QDate(2018, 2, 28));
    EXPECT_EQ(load::Urmes(QStringLiteral("5012345")), 5);
    // The longer code gives 5 although it begins with 1, so the level is not taken from the first
    // digit there as it is in the seven-digit code 5012345. A code of another length, or one with
    // a letter in it, gives 0.
    EXPECT_EQ(load::Urmes(QStringLiteral("12345678901312345")), 5);
    EXPECT_EQ(load::Urmes(QStringLiteral("12345")), 0);
    EXPECT_EQ(load::Urmes(QStringLiteral("12a4567")), 0);
    // Text longer than the width keeps its beginning: ten digits in a width of 9 lose the last
    // one. Shorter text is trimmed first and then padded, so " аб1 " in a width of 5 becomes two
    // blanks and three characters.
    EXPECT_EQ(load::AlignRight(QStringLiteral("1234567890"), 9), QStringLiteral("123456789"));
    EXPECT_EQ(load::AlignRight(QStringLiteral(" аб1 "), 5), QStringLiteral("  аб1"));
    // The last two arguments are variables, and the kind of care comes back in vid. The payment
    // kind is given again before the second call, where 6 leads to 32.
    int oplat = 1, vid = 0;
    load::KindOfCare(QVariant(), 2, oplat, vid);
    EXPECT_EQ(vid, 13);
    oplat = 6;
    load::KindOfCare(QVariant(1), 4, oplat, vid);
    EXPECT_EQ(vid, 32);
}

// Covers the last day that counts. The birth date is 15 March, whose limit by NewbornLimit is 15
// April: a child admitted on 10 April gets a mark, and one admitted on 15 April itself gets none,
// so the limit day is already outside.
TEST_F(CaseLoaderTest, NewbornOfACarerGetsItsMark)
{
    struct Row {
        const char* what;
        QDate in;
        QString novor;
    };
    // The mark is built from the sex, the birth date as ddMMyy and a number: sex 2, 15.03.18 and 1
    // give 21503181.
    const Row rows[] = {{"admitted within its first month", QDate(2018, 4, 10), "21503181"},
                        {"admitted on the day a month after birth", QDate(2018, 4, 15), "<null>"}};
    int key = 500;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        zared::testing::TempDir dir;
        FolderTables t;
        dbf::FieldValues s = validStacion(key);
        setField(s, "POL", 2);
        setField(s, "DR", QDate(2018, 3, 15));
        setField(s, "IN_STAC", r.in);
        setField(s, "OUT_STAC", QDate(2018, 4, 20));
        setField(s, "DZ", QDate(2018, 4, 20));
        dbf::FieldValues m = validMtl(key);
        setField(m, "START", r.in);
        setField(m, "END", QDate(2018, 4, 20));
        t.stacion = {s};
        t.mtl = {m};
        // The carer is a parents record with the same ID as the case, with a full name and a birth
        // date.
        t.parents = {{{"ID", key}, {"FAMILY", "Мать"}, {"NAME", "Анна"}, {"FATHER", "Ивановна"}, {"DR", QDate(1990, 1, 1)}}};
        writeFolder(dir.path(), t);
        DatabaseSource db(db_->connection());
        CaseLoadInput in = loadInput(0);
        // The stay ends on 20 April, so the period is moved to April; under the default March
        // input the case would not belong to the report.
        in.periodBeg = QDate(2018, 4, 1);
        in.periodEnd = QDate(2018, 4, 30);
        loadFolder(dir.path(), db, in, 2);
        EXPECT_EQ(storedText(value(QStringLiteral("select novor from stacion where id_ill=(select max(id_ill) from stacion)"))),
                  r.novor);
        ++key;
    }
}

// Three carers who each find three stays make nine finds, yet just three marks may come out. This
// guards against a stay being numbered again for each namesake that reaches it.
TEST_F(CaseLoaderTest, NewbornsOfNamesakeCarersAreNumberedOnceEach)
{
    // Three carers of one name and birth date, each with a newborn: every carer finds all three
    // stays through its namesakes, and the stays are numbered in the order of the cases.
    zared::testing::TempDir dir;
    FolderTables t;
    for (int key = 700; key < 703; ++key) {
        dbf::FieldValues s = validStacion(key);
        setField(s, "POL", 1);
        setField(s, "DR", QDate(2018, 3, 20));
        setField(s, "IN_STAC", QDate(2018, 4, 2));
        setField(s, "OUT_STAC", QDate(2018, 4, 20));
        setField(s, "DZ", QDate(2018, 4, 20));
        dbf::FieldValues m = validMtl(key);
        setField(m, "START", QDate(2018, 4, 2));
        setField(m, "END", QDate(2018, 4, 20));
        t.stacion.push_back(s);
        t.mtl.push_back(m);
        t.parents.push_back(
            {{"ID", key}, {"FAMILY", "Мать"}, {"NAME", "Анна"}, {"FATHER", "Ивановна"}, {"DR", QDate(1990, 1, 1)}});
    }
    writeFolder(dir.path(), t);
    DatabaseSource db(db_->connection());
    CaseLoadInput in = loadInput(0);
    in.periodBeg = QDate(2018, 4, 1);
    in.periodEnd = QDate(2018, 4, 30);
    loadFolder(dir.path(), db, in, 2);
    QStringList marks;
    // Takes the three newest cases, highest ID_ILL first; prepending each one turns the list back
    // into the order of loading, which the numbering follows.
    for (const SqlRow& r : db.select(QStringLiteral("select first 3 novor from stacion order by id_ill desc"), {}))
        marks.prepend(storedText(r.value(QStringLiteral("NOVOR"))));
    // Sex 1 and the birth date 20.03.18 give the common part 1200318, and the last digit counts
    // the newborns from 1 to 3.
    EXPECT_EQ(marks, (QStringList{"12003181", "12003182", "12003183"}));
}

// Case 1 is plainly in; each of the others changes what may keep a case out or bring it in. Case 2
// left in February, case 3 is from another region, case 4 has just a stage of another payment
// kind, case 5 has RES_LECEN 6, and case 6 has no SOCIUM. The local half is then 1 and 5, the
// out-of-territory half 3.
TEST_F(CaseLoaderTest, SelectionTakesThePopulationOfThePeriodWithAStayOfThePaymentKind)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues outOfPeriod = validStacion(2);
    setField(outOfPeriod, "OUT_STAC", QDate(2018, 2, 27));
    dbf::FieldValues inog = validStacion(3);
    setField(inog, "POL_OBL", "7700");
    dbf::FieldValues budgetOnly = validStacion(4);
    dbf::FieldValues deceased = validStacion(5);
    // Left on 27 February like case 2, but with RES_LECEN 6 and a DZ of 2 March it belongs to
    // March and is selected.
    setField(deceased, "RES_LECEN", 6);
    setField(deceased, "OUT_STAC", QDate(2018, 2, 27));
    setField(deceased, "DZ", QDate(2018, 3, 2));
    dbf::FieldValues noSocium = validStacion(6);
    setField(noSocium, "SOCIUM", QVariant());
    t.stacion = {validStacion(1), outOfPeriod, inog, budgetOnly, deceased, noSocium};
    dbf::FieldValues budget = validMtl(4);
    setField(budget, "OPLAT", 2);
    dbf::FieldValues second = validMtl(1, 2);
    setField(second, "OPLAT", 2);
    // Case 1 has a second stage of payment kind 2 beside its ordinary one. That stage must not
    // keep the case out, unlike case 4, which has no other.
    t.mtl = {validMtl(1), second, validMtl(2), validMtl(3), budget, validMtl(5), validMtl(6)};
    writeFolder(dir.path(), t);
    LocalReportFolder f(dir.path());
    // The same records, with the same values, whether the folder still keeps the tables' reading
    // (the first half) or has let it go (the half after it).
    const auto selected = [&](int population) {
        // Each record is written out with its record number as well as its values, so the
        // comparison after forgetTableRows() also catches a changed order or a row tied to another
        // record of the file.
        QStringList records;
        for (const SqlRow& r : SelectHalfCases(f, loadInput(0, population)))
            records << r.value("ID").toString() + u'/' + r.value(kRecordNumber).toString() + u'/'
                    + r.value("FAMILY").toString() + u'/' + r.value("OUT_STAC").toString();
        return records;
    };
    const QStringList local = selected(0);
    const QStringList outOfTerritory = selected(1);
    ASSERT_EQ(local.size(), 2);
    ASSERT_EQ(outOfTerritory.size(), 1);
    // Drops the reading the folder kept, so the next two selections have to work without it and
    // must still give the same records.
    f.forgetTableRows();
    EXPECT_EQ(selected(0), local);
    EXPECT_EQ(selected(1), outOfTerritory);
    QList<int> ids;
    for (const SqlRow& r : SelectHalfCases(f, loadInput(0)))
        ids << r.value("ID").toInt();
    EXPECT_EQ(ids, (QList<int>{1, 5}));
    // Counts stays of the half's payment kind: one of case 1 and one of case 5. The second stage
    // of case 1 is left out here, though the load below stores it.
    EXPECT_EQ(CountHalfStays(f, loadInput(0)), 2);
    EXPECT_EQ(CountHalfStays(f, loadInput(0, 1)), 1);
    // Both stays of a selected case are loaded, each with its own payment kind.
    DatabaseSource db(db_->connection());
    const CaseLoadResult r = loadFolder(dir.path(), db, loadInput(0));
    EXPECT_EQ(r.cases, 2);
    // Two stages of case 1 and one of case 5.
    EXPECT_EQ(r.stages, 3);
}

// Tables holding only the fields the load says it needs load whole: the load reads no field that
// the checks before it do not ask for. One of them missing stops the load naming its table and
// field.
TEST_F(CaseLoaderTest, TheLoadReadsNoFieldBeyondThoseItNeeds)
{
    // Creates a table holding just the named fields of its full structure, with the rows cut down
    // to match.
    const auto only = [](const hospital::HospitalTable& t, const QStringList& fields, const QList<dbf::FieldValues>& rows,
                         const QString& folder) {
        QList<dbf::FieldDef> structure;
        for (const dbf::FieldDef& f : t.dbfStructure())
            if (fields.contains(f.name))
                structure << f;
        // A listed field that the table's structure lacks would otherwise drop out unnoticed. A
        // failed ASSERT leaves just this lambda, so the test goes on without that table and later
        // checks may fail too; the first message is the one to read.
        ASSERT_EQ(structure.size(), fields.size()) << t.fileName.toStdString() << ": a needed field the table lacks";
        dbf::DbfTable table = dbf::DbfTable::create(QDir(folder).filePath(t.fileName), structure);
        for (dbf::FieldValues r : rows) {
            // Removes the values of fields this table was created without, so each appended record
            // names just the columns that exist. The loop works on copies, which leaves the
            // caller's rows whole.
            r.removeIf([&](const auto& v) { return !fields.contains(v.first); });
            table.append(r);
        }
    };
    // Only the field list of stacion varies between the two folders; the other three tables get
    // everything the load asks for. A refusal of the second folder can therefore come only from
    // stacion.
    const auto write = [&](const QString& folder, const QStringList& stacionFields) {
        only(hospital::stacionTable(), stacionFields, {validStacion(1)}, folder);
        only(hospital::mtlTable(), FieldsTheLoadNeeds(QStringLiteral("mtl.dbf")), {validMtl(1), validMtl(1, 2)}, folder);
        only(hospital::operatTable(), FieldsTheLoadNeeds(QStringLiteral("operat.dbf")),
             {{{"ID", 1}, {"OPERATION", 5}, {"DATA_OPER", QDate(2018, 3, 2)}, {"USLUG", "A16.01"}}}, folder);
        only(hospital::parentsTable(), FieldsTheLoadNeeds(QStringLiteral("parents.dbf")), {{{"ID", 1}, {"FAMILY", "Мать"}}},
             folder);
    };
    DatabaseSource db(db_->connection());
    zared::testing::TempDir whole;
    write(whole.path(), FieldsTheLoadNeeds(QStringLiteral("stacion.dbf")));
    const CaseLoadResult r = loadFolder(whole.path(), db, loadInput(0));
    EXPECT_EQ(r.cases, 1);
    EXPECT_EQ(r.stages, 2);
    // The report just loaded has the highest REPN, and the counts below are limited to it because
    // the database also holds other reports.
    const int repn = value(QStringLiteral("select max(repn) from reports")).toInt();
    EXPECT_EQ(value(QStringLiteral("select count(*) from operat where repn=:r"), {{"r", repn}}).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from parents where repn=:r"), {{"r", repn}}).toInt(), 1);

    zared::testing::TempDir lacking;
    QStringList withoutResp = FieldsTheLoadNeeds(QStringLiteral("stacion.dbf"));
    withoutResp.removeAll(QStringLiteral("RESP"));
    write(lacking.path(), withoutResp);
    // Caught by hand instead of with EXPECT_THROW, because the table, the field and the message of
    // the exception are checked as well. If nothing is thrown, ADD_FAILURE reports it.
    try {
        loadFolder(lacking.path(), db, loadInput(0));
        ADD_FAILURE() << "the load took a table without RESP";
    } catch (const MissingField& e) {
        EXPECT_EQ(e.file(), QStringLiteral("stacion.dbf"));
        EXPECT_EQ(e.field(), QStringLiteral("RESP"));
        EXPECT_STREQ(e.what(), "В таблице stacion.dbf нет поля RESP, без которого случаи не загружаются.");
    }
}

// One folder is loaded for three periods. In March 2018 the parent and the service are both
// stored; for 2010 the parent alone; for March 2009 neither.
TEST_F(CaseLoaderTest, FaultyDocumentsAreListedAndPeriodGatesTheParentsAndServices)
{
    zared::testing::TempDir dir;
    FolderTables t;
    dbf::FieldValues bad = validStacion(2);
    setField(bad, "DOKUMENT", 3);
    // Kind 3 wants its series as two digits, a blank and two digits, so 3401 makes case 2 the
    // faulty one.
    setField(bad, "D_SERIA", "3401");
    t.stacion = {validStacion(1), bad};
    t.mtl = {validMtl(1), validMtl(2)};
    t.parents = {{{"ID", 1}, {"FAMILY", "Мать"}}};
    t.mtlusl = {{{"ID", 1}, {"NOM_MTL", 1}, {"USLUG", "A16.01"}, {"KOLVO", 1}}};
    writeFolder(dir.path(), t);
    DatabaseSource db(db_->connection());
    CaseLoadInput in = loadInput(0);
    const CaseLoadResult r = loadFolder(dir.path(), db, in);
    ASSERT_EQ(r.FaultyDocCases.size(), 1);
    // The set holds the ID_ILL given at loading, not the ID of the hospital's table; the next
    // check goes back through IDCASE to reach the 2 written above.
    const int faulty = *r.FaultyDocCases.begin();
    EXPECT_EQ(value(QStringLiteral("select idcase from stacion where id_ill=:id"), {{"id", faulty}}).toInt(), 2);
    const int repn = value(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", faulty}}).toInt();
    EXPECT_EQ(value(QStringLiteral("select count(*) from parents where repn=:r"), {{"r", repn}}).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from mtlusl where repn=:r"), {{"r", repn}}).toInt(), 1);

    // A report of 2010: services are not yet loaded; of March 2009 parents neither.
    for (const QDate& beg : {QDate(2010, 3, 1), QDate(2009, 3, 1)}) {
        zared::testing::TempDir old;
        FolderTables o = t;
        // Moves the cases into the old period, as the selection would otherwise leave them out.
        // The copy o is changed, so t keeps its 2018 dates for the next round.
        for (auto& s : o.stacion) {
            setField(s, "IN_STAC", beg);
            setField(s, "OUT_STAC", beg.addDays(5));
            setField(s, "DZ", beg.addDays(5));
        }
        writeFolder(old.path(), o);
        CaseLoadInput oin = in;
        oin.periodBeg = beg;
        oin.periodEnd = beg.addDays(30);
        // The year is handed over a second time as text and has to agree with the period set just
        // above.
        oin.yearText = QString::number(beg.year());
        loadFolder(old.path(), db, oin);
        const int r2 = value(QStringLiteral("select max(repn) from reports")).toInt();
        EXPECT_EQ(value(QStringLiteral("select count(*) from mtlusl where repn=:r"), {{"r", r2}}).toInt(), 0);
        EXPECT_EQ(value(QStringLiteral("select count(*) from parents where repn=:r"), {{"r", r2}}).toInt(),
                  beg.year() == 2010 ? 1 : 0);
    }
}

} // namespace

namespace {

// Operations fall to the stays of their dates, as each stay's rule for its first and last day
// says: stays of one case (number, payment kind, start, end) and operations (date), each
// operation's expected stay number (0: none).
TEST_F(CaseLoaderTest, OperationsGoToTheStayOfTheirDate)
{
    // A stay as the assignment sees it. The number is optional because a stage may come without
    // one, and such a stay is stored with a null NOM_MTL.
    struct Stay {
        std::optional<int> nom;
        int oplat;
        QDate start, finish;
    };
    struct Op {
        QDate date;
        int expected;
    };
    struct Row {
        const char* what;
        QList<Stay> stays;
        QList<Op> ops;
    };
    const QDate d1(2018, 3, 1), d5(2018, 3, 5), d10(2018, 3, 10);
    // The stays meet on 5 March, and the payment kind of the earlier one decides that day: after
    // kind 1 the operation goes to stay 2, after kind 6 it remains with stay 1. Where a stay of
    // kind 6 that lasts just that day stands between, the operation goes on to stay 3, although
    // stay 1 is of kind 6 and ends that day too. In the last row 8 March lies within the stay
    // without a number, so the operation gets none.
    const QList<Row> table = {
        {"inside each stay", {{1, 1, d1, d5}, {2, 1, d5, d10}}, {{QDate(2018, 3, 3), 1}, {QDate(2018, 3, 7), 2}}},
        {"on the day between two stays: the later stay", {{1, 1, d1, d5}, {2, 1, d5, d10}}, {{d5, 2}}},
        {"on the day between, after a high-tech stay: the high-tech stay", {{1, 6, d1, d5}, {2, 1, d5, d10}}, {{d5, 1}}},
        {"on the last day of the last stay", {{1, 1, d1, d5}, {2, 1, d5, d10}}, {{d10, 2}}},
        {"on the first day of the case", {{1, 1, d1, d5}, {2, 1, d5, d10}}, {{d1, 1}}},
        {"outside every stay", {{1, 1, d1, d5}}, {{QDate(2018, 2, 20), 0}}},
        {"two on the day between, after a high-tech stay: both the high-tech stay's",
         {{1, 6, d1, d5}, {2, 1, d5, d10}}, {{d5, 1}, {d5, 1}}},
        {"several in each stay and on the day between",
         {{1, 1, d1, d5}, {2, 1, d5, d10}},
         {{QDate(2018, 3, 2), 1}, {QDate(2018, 3, 3), 1}, {d5, 2}, {QDate(2018, 3, 7), 2}, {d10, 2}}},
        {"overlapping stays: the later number where both hold it",
         {{1, 1, d1, d10}, {2, 1, QDate(2018, 3, 3), QDate(2018, 3, 7)}}, {{d5, 2}, {QDate(2018, 3, 9), 1}}},
        {"after a high-tech day stay that took none: the next stay",
         {{1, 6, d1, d5}, {2, 6, d5, d5}, {3, 1, d5, d10}}, {{d5, 3}}},
        {"a stay without a number takes none", {{std::nullopt, 1, d1, d10}, {1, 1, d1, d5}},
         {{QDate(2018, 3, 3), 1}, {QDate(2018, 3, 8), 0}}},
    };
    db::Connection& c = db_->connection();
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // Each row has its own transaction, rolled back at its end, which is what lets the fixed
        // number 7001 be inserted again for the next row.
        db::Transaction tr(c);
        DatabaseSource db(c);
        c.execute(QStringLiteral("insert into stacion (id_ill, repn) values (7001, 7001)"));
        // The case and its report share the number 7001; just the stages count on from it, since
        // each needs an ID of its own.
        int mtlId = 7001;
        for (const Stay& st : r.stays)
            c.execute(QStringLiteral("insert into mtl (id, id_ill, repn, nom_mtl, oplat, startd, finish) "
                                     "values (:id, 7001, 7001, :nom, :oplat, :s, :f)"),
                      {{"id", mtlId++},
                       {"nom", st.nom ? QVariant(*st.nom) : QVariant()},
                       {"oplat", st.oplat},
                       {"s", st.start},
                       {"f", st.finish}});
        for (const Op& o : r.ops)
            c.execute(QStringLiteral("insert into operat (id_ill, repn, uslug, date_oper) values (7001, 7001, 'A16', :d)"),
                      {{"d", o.date}});
        AssignOperationsToStays(db, 7001);
        // The operations were inserted without an ID, so this order relies on the database
        // numbering them as they come. That is what pairs the i-th result with the i-th operation
        // of the row.
        const QList<SqlRow> got = db.select(QStringLiteral("select nom_mtl from operat where id_ill=7001 order by id"), {});
        ASSERT_EQ(got.size(), r.ops.size());
        // An operation left without a stay has a null NOM_MTL, which toInt() turns into 0, the
        // value the table uses for none.
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].value(QStringLiteral("NOM_MTL")).toInt(), r.ops[i].expected) << "operation " << i;
        tr.rollback();
    }
}

// A dBase report whose case has operations in two stays: the load gives each operation its
// stay, and the stay whose operation defines a group is priced by that group.
TEST_F(CaseLoaderTest, DbaseOperationsReachTheirStaysAndTheirGroup)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    // Two price groups are set up: 3 is reached by the diagnosis I10 and 7 by the operation
    // A16.12.001. The other two operations of the case define no group here, so the stay that
    // holds them falls back to its diagnosis.
    for (const char* sql : {
             "insert into spr_ksg (ksg_id, ts, oplat, ovshort, ovlong, dbeg) values (3, 1, 1, 0, 0, '2016-01-01')",
             "insert into spr_ksg (ksg_id, ts, oplat, ovshort, ovlong, dbeg) values (7, 1, 1, 0, 0, '2016-01-01')",
             "insert into spr_ksg_group (ksg_id, mkb, ts, dbeg) values (3, 'I10', 1, '2016-01-01')",
             "insert into spr_ksg_group (ksg_id, uslug, ts, dbeg) values (7, 'A16.12.001', 1, '2016-01-01')",
             "insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, dbeg) values (3, 1, 10000, 10000, 10000, '2016-01-01')",
             "insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, dbeg) values (7, 1, 50000, 50000, 50000, '2016-01-01')",
             // The stays' standard holds the whole month: they are priced.
             "insert into mes (kod, datefrom) values ('3012345', '2016-01-01')",
         })
        c.execute(QString::fromUtf8(sql));
    zared::testing::TempDir dir;
    FolderTables t;
    t.stacion = {validStacion(1)};
    dbf::FieldValues first = validMtl(1, 1), second = validMtl(1, 2);
    // The first stay ends and the second begins on 5 March, so the operation of that day could
    // belong to either.
    setField(first, "END", QDate(2018, 3, 5));
    setField(second, "START", QDate(2018, 3, 5));
    for (dbf::FieldValues* m : {&first, &second})
        setField(*m, "KOD_MES", 3012345); // city level of care
    t.mtl = {first, second};
    // One operation falls inside the first stay, one on the shared day and one on 10 March. Their
    // dates differ, so sorting by date below returns them in this order.
    t.operat = {{{"ID", 1}, {"OPERATION", 1}, {"USLUG", "A16.12.001"}, {"DATA_OPER", QDate(2018, 3, 3)}},
                {{"ID", 1}, {"OPERATION", 2}, {"USLUG", "A16.01.001"}, {"DATA_OPER", QDate(2018, 3, 5)}},
                {{"ID", 1}, {"OPERATION", 3}, {"USLUG", "A16.01.002"}, {"DATA_OPER", QDate(2018, 3, 10)}}};
    writeFolder(dir.path(), t);
    DatabaseSource db(c);
    const CaseLoadResult r = loadFolder(dir.path(), db, loadInput(0));
    ASSERT_EQ(r.stages, 2);
    const int idIll = value(QStringLiteral("select max(id_ill) from stacion")).toInt();
    const int repn = value(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", idIll}}).toInt();
    const QList<SqlRow> ops =
        db.select(QStringLiteral("select uslug, nom_mtl from operat where id_ill=:id order by date_oper"), {{"id", idIll}});
    ASSERT_EQ(ops.size(), 3);
    EXPECT_EQ(ops[0].value(QStringLiteral("NOM_MTL")).toInt(), 1);
    EXPECT_EQ(ops[1].value(QStringLiteral("NOM_MTL")).toInt(), 2) << "the day between goes to the later stay";
    EXPECT_EQ(ops[2].value(QStringLiteral("NOM_MTL")).toInt(), 2);

    // The pricing comes last because it works on the stored stages, with their operations assigned
    // and the update after the load done.
    UpdateLoadedHalf(db, repn);
    pricing::RunSettings settings;
    settings.year = QStringLiteral("2018");
    settings.month = 3;
    settings.reportMonthStart = QDate(2018, 3, 1);
    pricing::PriceReport(c, repn, settings);
    const QList<SqlRow> groups =
        db.select(QStringLiteral("select nom_mtl, ksg_id from mtl where id_ill=:id order by nom_mtl"), {{"id", idIll}});
    ASSERT_EQ(groups.size(), 2);
    // The first stay holds A16.12.001 from 3 March and so gets group 7; the second holds just the
    // operations without a group and gets 3.
    EXPECT_EQ(groups[0].value(QStringLiteral("KSG_ID")).toInt(), 7) << "the operation's group";
    EXPECT_EQ(groups[1].value(QStringLiteral("KSG_ID")).toInt(), 3) << "the diagnosis's group";
    // Takes back the price groups and the standard along with the case, so that other tests on
    // this database are not priced by them.
    tr.rollback();
}

// Shared by the next two tests: one case whose stages 1 and 2 are records 1 and 2 of mtl.dbf, so a
// stage number and a record number can be told apart once one of them changes.
void writeOneCaseOfTwoStages(const QString& folder)
{
    FolderTables t;
    t.stacion = {validStacion(1)};
    t.mtl = {validMtl(1), validMtl(1, 2)};
    writeFolder(folder, t);
}

} // namespace

// The checks before loading and the load share one reading of a table: what a statement of the
// run changes is served as changed, not from the earlier reading; what another program changes
// in the file between them is not read (the load takes what the checks read) and the table is
// named as changed.
TEST_F(CaseLoaderTest, TableRowsFollowTheRunsChangesAndNotAnotherPrograms)
{
    zared::testing::TempDir dir;
    writeOneCaseOfTwoStages(dir.path());
    LocalReportFolder f(dir.path());
    // Packs the stage number and the record number into one figure: stage 2 in record 2 gives 202,
    // and after the update to stage 7 the same record gives 702.
    const auto stageNumbers = [&] {
        QList<int> numbers;
        for (const SqlRow& r : f.tableRows(QStringLiteral("mtl")))
            numbers << r.value("NOM_MTL").toInt() * 100 + r.value(kRecordNumber).toInt();
        return numbers;
    };
    ASSERT_EQ(stageNumbers(), (QList<int>{101, 202}));

    f.execute(QStringLiteral("update mtl set NOM_MTL = 7 where NOM_MTL = 2"), {});
    EXPECT_EQ(stageNumbers(), (QList<int>{101, 702}));
    // A change made through the folder itself is not reported as a change of the table.
    EXPECT_EQ(f.changedTables(), QStringList());

    {
        // A second handle on the same file plays the other program. The inner block closes it
        // before the folder is asked again, so the appended record is in the file by then.
        dbf::DbfTable other = dbf::DbfTable::open(f.filePath(QStringLiteral("mtl.dbf")), {dbf::OpenMode::ReadWrite});
        other.append(validMtl(1, 3));
    }
    // The appended stage would show up as 303; the list stays as it was, and the change is visible
    // just through changedTables().
    EXPECT_EQ(stageNumbers(), (QList<int>{101, 702}));
    EXPECT_EQ(f.changedTables(), QStringList{QStringLiteral("mtl.dbf")});
}

// A check that changes the rows it was given (as the out-of-territory pass marks a stage paid
// from the budget) changes its own copies: the load, served the same reading of the file, and
// the other rows of that reading keep the file's values.
TEST_F(CaseLoaderTest, RowsChangedByTheirReaderLeaveTheSharedReadingAsTheFileHasIt)
{
    zared::testing::TempDir dir;
    writeOneCaseOfTwoStages(dir.path());
    LocalReportFolder f(dir.path());

    // The rows are changed in two ways below: through a row copied out of the list, and in place
    // through the list itself.
    QList<SqlRow> read = f.tableRows(QStringLiteral("mtl"));
    ASSERT_EQ(read.size(), 2);
    SqlRow copy = read.at(0);
    copy.insert(QStringLiteral("NOM_MTL"), 9);
    copy[QStringLiteral("CHECKED")] = true;
    read[1][QStringLiteral("NOM_MTL")] = 8;

    const QList<SqlRow> again = f.tableRows(QStringLiteral("mtl"));
    ASSERT_EQ(again.size(), 2);
    // Row 0 is looked at both in the new reading and in the list the copy was taken from, because
    // the copy's changes must reach neither of them.
    for (const SqlRow& row : {again.at(0), read.at(0)}) {
        EXPECT_EQ(row.value(QStringLiteral("NOM_MTL")).toInt(), 1);
        EXPECT_FALSE(row.contains(QStringLiteral("CHECKED")));
    }
    EXPECT_EQ(again.at(1).value(QStringLiteral("NOM_MTL")).toInt(), 2);
    // The change made in place stays with the reader's own list, while the new reading above still
    // gives 2 for the same row.
    EXPECT_EQ(read.at(1).value(QStringLiteral("NOM_MTL")).toInt(), 8);
    EXPECT_EQ(copy.value(QStringLiteral("NOM_MTL")).toInt(), 9);
    // The changed copy keeps its record number and so can still be matched to its record in the
    // file.
    EXPECT_EQ(again.at(0).value(kRecordNumber), copy.value(kRecordNumber));
}

// The checks before loading read the hospital's register with its version line and the control
// checks read it again through the folder: what they get is the workbook as the file holds it
// when each asks, and the columns and rows each asks for.
TEST(ReportFolderRegister, RegisterColumnsFollowEveryChangeOfTheWorkbook)
{
    zared::testing::TempDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("SReestr1.xls"));
    // Writes two cases in rows 7 and 8, with the number in column 2, the name in column 3 and the
    // sum in column 14. A total without a number and a version line follow, and neither may be
    // taken for a case.
    const auto write = [&](const QString& sum) {
        xlsx::Workbook book;
        xlsx::Worksheet& sheet = book.activeSheet();
        sheet.setText(7, 2, QStringLiteral("5001"));
        sheet.setText(7, 3, QStringLiteral("Петрова Анна Сергеевна"));
        sheet.setText(7, 14, sum);
        sheet.setText(8, 2, QStringLiteral("5002"));
        sheet.setText(8, 3, QStringLiteral("Сидоров Алексей Иванович"));
        sheet.setText(8, 14, QStringLiteral("1500"));
        sheet.setText(9, 3, QStringLiteral("ИТОГО"));
        sheet.setText(10, 2, QStringLiteral("Версия Медикорт 5.1"));
        book.saveAs(path);
    };
    // Joins number and sum of each case into one line, so a single comparison also catches an
    // extra, missing or reordered case.
    const auto claims = [](const RegisterCaseSums& r) {
        QStringList texts;
        for (const RegisterRow& row : r.cases())
            texts << row.number + u'=' + row.sum;
        return texts.join(u' ');
    };
    write(QStringLiteral("4500"));
    LocalReportFolder f(dir.path());
    EXPECT_EQ(FindRegisterVersionLine(f, QStringLiteral("sreestr1.xls")), QStringLiteral("Версия Медикорт 5.1"));
    // Asks for the register's columns down to the largest row number there is, so the end of the
    // sheet sets the limit.
    const auto columns = [&] {
        return f.sheetColumns(QStringLiteral("sreestr1.xls"), kRegisterColumns, kRegisterFirstRow,
                              std::numeric_limits<int>::max());
    };
    EXPECT_EQ(claims(RegisterFromColumns(columns())), QStringLiteral("5001=4500 5002=1500"));

    // Overwrites the workbook while f is still in use. Unlike the dBase tables, which keep the
    // first reading, the register has to show the new sum.
    write(QStringLiteral("4600"));
    EXPECT_EQ(claims(RegisterFromColumns(columns())), QStringLiteral("5001=4600 5002=1500")) << "the file changed";
    EXPECT_EQ(f.sheetColumn(QStringLiteral("sreestr1.xls"), 14, 8, 8), QStringList{QStringLiteral("1500")})
        << "another column and rows than those read last";
    // The columns come back in the order asked for, here 3 before 2, and an empty cell keeps its
    // place as an empty string, so the entries of the two lists still belong to the same rows 9
    // and 10.
    EXPECT_EQ(f.sheetColumns(QStringLiteral("sreestr1.xls"), {3, 2}, 9, 10),
              (QList<QStringList>{{QStringLiteral("ИТОГО"), QString()}, {QString(), QStringLiteral("Версия Медикорт 5.1")}}));
}

// Regression: the register's bytes were read through the folder's handle, and the workbook was
// then opened again by its path: a link put under its name in between (another hospital's
// register, a file past the bound) was read as this hospital's register. The file whose bytes
// were read is the workbook read, whatever its name leads to meanwhile.
TEST(ReportFolderRegister, AWorkbookSwappedForALinkWhileItIsReadIsNeverReadThrough)
{
    zared::testing::TempDir dir, other;
    const auto write = [](const QString& path, const QString& number, int rows) {
        xlsx::Workbook book;
        xlsx::Worksheet& sheet = book.activeSheet();
        // Rows enough that reading the workbook takes a while.
        for (int r = 0; r < rows; ++r) {
            sheet.setText(7 + r, 2, number);
            sheet.setText(7 + r, 3, QStringLiteral("Пациент"));
            sheet.setText(7 + r, 14, QStringLiteral("100"));
        }
        book.saveAs(path);
    };
    const QString own = dir.file(QStringLiteral("sreestr1.xls"));
    write(own, QStringLiteral("5001"), 2000);
    write(other.file(QStringLiteral("sreestr1.xls")), QStringLiteral("9999"), 2000);
    LocalReportFolder f(dir.path());

    // Another program keeps putting a link to the other register in the register's place and
    // the register back.
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // The paths are encoded once before the loop, and the thread shares just the two atomics with
    // the reading side.
    std::thread swapper([&] {
        const QByteArray name = QFile::encodeName(own);
        const QByteArray aside = QFile::encodeName(own + QStringLiteral(".aside"));
        const QByteArray target = QFile::encodeName(other.file(QStringLiteral("sreestr1.xls")));
        // One turn moves the register aside, puts the link in its place, waits, and renames the
        // register back. As rename replaces the link itself and not the file it points to, the
        // other workbook stays untouched. The flag is looked at between turns, so a completed turn
        // leaves the register under its own name.
        while (!stop) {
            if (::rename(name.constData(), aside.constData()) != 0)
                continue;
            ::symlink(target.constData(), name.constData());
            ::usleep(200);
            ::rename(aside.constData(), name.constData()); // over the link
            ::usleep(200);
            ++swaps;
        }
    });
    // A pass may end in a proper reading or in a refusal, and both are acceptable. Just a reading
    // that contains 9999 is recorded in outside, and that ends the loop at once.
    int read = 0, refused = 0;
    QStringList outside;
    for (int i = 0; i < 300 && outside.isEmpty(); ++i) {
        try {
            // Another last row each time: nothing is answered from what was read before.
            const QList<QStringList> columns = f.sheetColumns(QStringLiteral("sreestr1.xls"), {2}, 7, 100000 - i);
            if (columns.value(0).contains(QStringLiteral("9999")))
                outside << QStringLiteral("pass %1").arg(i);
            else if (columns.value(0).value(0) == QStringLiteral("5001"))
                ++read;
        } catch (const std::exception&) {
            ++refused; // the name stood for a link, or for nothing, as the register was looked at
        }
    }
    // The flag has to be set before join(), or the thread would never end. The catch in the loop
    // matters here too: an exception leaving the test with the thread still joinable would end the
    // whole program.
    stop = true;
    swapper.join();
    EXPECT_TRUE(outside.isEmpty()) << "read through the link: " << outside.join(u' ').toStdString();
    // This check and the next keep the test from passing on nothing: the link must really have
    // been swapped in, and at least one reading of the register must have succeeded in the
    // meantime.
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(read, 0) << refused << " refused";
}
