// The procedures of the control checks in the report database: what SP_PROVERKI gives for a
// stored case changed in one value, and the service lines of check_mtlusl.

#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "LocalChecks.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// The suite shares one database holding one loaded case with two stays. Building and loading it
// happens once, and the tests that write to it do so inside a transaction they roll back, so each
// test finds the case as it was loaded whatever the order they run in. A new test that writes has
// to do the same.
class ProverkiProcedureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        // The licence period is wide enough to cover the stays of March 2018. The unchanged case
        // therefore gives OSH32=0, and the row that empties pass_lpu gives 1.
        c.execute(QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) "
                                 "values (9001, 1, 1, 1, '2000-01-01', '2100-12-31')"));
        // Bed profiles 99 and 98 are here for single rows of the table: outcome 8 is accepted on
        // profile 99, and a patient of 10 on profile 98 raises OSH42.
        c.execute(QStringLiteral("insert into lst_koiki (tip, oms, new_bed, profil) values (99, 35, 0, 'фтизиатрические')"));
        c.execute(QStringLiteral("insert into lst_koiki (tip, oms, new_bed, profil) values (98, 10, 0, 'взрослые')"));
        // Insurer 9999 is known but lies in another territory, which is what OSH20 needs. Code
        // 1234 is deliberately left out of these inserts, for the row that expects an empty
        // H_SMOCOD.
        c.execute(QStringLiteral("insert into company (id, comp_code, comp_name, terr_code) values (99, '9999', 'СМО другой области', '77000')"));
        // A16.01.001 gets a cost here and X99 does not. The service-line test relies on that
        // difference.
        c.execute(QStringLiteral("insert into usl_cost (uslug, ts, cost, dbeg) values ('A16.01.001', 1, 100, '2000-01-01')"));
        // The two standards carry their '-' in different level columns, ur_r here and ur_g in the
        // next, so a procedure that mixed up the columns would fail the UR_R or ACC_URG rows. Code
        // 3999999 must stay absent, because rows use it as the unknown standard.
        c.execute(QStringLiteral("insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) "
                                 "values ('3012345', '2018-01-01', 'I10,I11', '2', '-', '', '')"));
        c.execute(QStringLiteral("insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) "
                                 "values ('3054321', '2018-01-01', 'E10-E14', '2', '', '-', '')"));
        // The term of 3 is the limit for OSH40: intensiv=5 raises the flag and intensiv=3 does
        // not, so the limit itself is still allowed.
        c.execute(QStringLiteral("insert into mes_it (kod, datefrom, srok) values (42, '2018-01-01', 3)"));
        zared::testing::TempDir dir;
        FolderTables t;
        t.stacion = {validStacion(1)};
        t.mtl = {validMtl(1, 1), validMtl(1, 2)};
        // The first stay ends on the day the second starts, 5 March, which counts as joined.
        // Moving the second start to 6 March is enough to raise OSH38.
        setField(t.mtl[0], "END", QDate(2018, 3, 5));
        setField(t.mtl[1], "START", QDate(2018, 3, 5));
        // Stay 1 has a good line followed by a bad one, and stay 2 has a line with quantity 0. The
        // good line comes first on purpose, so that the order check_mtlusl returns can be told
        // from the order of loading.
        t.mtlusl = {{{"ID", 1}, {"NOM_MTL", 1}, {"USLUG", "A16.01.001"}, {"KOLVO", 1}},
                    {{"ID", 1}, {"NOM_MTL", 1}, {"USLUG", "X99"}, {"KOLVO", 1}},
                    {{"ID", 1}, {"NOM_MTL", 2}, {"USLUG", "A16.01.001"}, {"KOLVO", 0}}};
        // The case goes through the folder files and the real loader instead of direct inserts, so
        // the procedure is tested on rows as a load stores them. The folder is needed only until
        // loadFolder returns.
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0));
        // The stored case number is read back instead of being taken as the 1 written in the
        // files. The report number is then looked up from it, and the tests use both.
        idIll_ = c.scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
        repn_ = c.scalar(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", idIll_}}).toInt();
    }
    // Releasing the database here keeps it from living on until static objects are destroyed at
    // program exit.
    static void TearDownTestSuite() { db_.reset(); }

    // These are static because SetUpTestSuite is static and GoogleTest builds a new fixture object
    // for each test.
    static std::unique_ptr<zared::testing::TestDatabase> db_;
    static int idIll_;
    static int repn_;
};

std::unique_ptr<zared::testing::TestDatabase> ProverkiProcedureTest::db_;
int ProverkiProcedureTest::idIll_ = 0;
int ProverkiProcedureTest::repn_ = 0;

// Turns a value into the text the table compares. A null becomes "<null>", so it can't pass for an
// expected empty string or "0".
QString text(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("<null>");
    // Fifteen significant digits in 'g' form drop trailing zeros and binary noise: 150.0 gives
    // "150" and 100 + 50.5 gives "150.5".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    // Trimming removes the padding that fixed-width character columns bring.
    return v.toString().trimmed();
}

TEST_F(ProverkiProcedureTest, FlagsFollowTheStoredCase)
{
    struct Row {
        const char* what;
        QStringList change; // on the stored case (:id), rolled back afterwards
        int stay;           // 1 or 2
        const char* column;
        // Written as text() renders the value, so a flag is "1" and a null would be "<null>".
        const char* expected;
    };
    // Rows with no change show the flag's quiet value, so a flag stuck at 1 can't pass unnoticed.
    // A change must leave both stays in the result. Even vidmtl=1, which lowers KOL to 1, still
    // returns two rows.
    const QList<Row> table = {
        {"valid stay: no finding", {}, 1, "OSH2", "0"},
        {"valid case: no sanction sum yet", {}, 1, "SUM_MEK", "-1"},
        {"recorded sanction sum", {"update stacion set sum_mek=150 where id_ill=:id"}, 1, "SUM_MEK", "150"},
        {"valid stay: licensed", {}, 1, "OSH32", "0"},
        {"insurer known", {}, 1, "H_SMOCOD", "2778"},
        {"stay number below 1", {"update mtl set nom_mtl=0 where id_ill=:id and nom_mtl=1"}, 1, "OSH1", "1"},
        {"stay numbers not from 1", {"update mtl set nom_mtl=3 where id_ill=:id and nom_mtl=2"}, 1, "OSH37", "1"},
        {"observation standard out of range", {"update mtl set stan_obsl=7 where id_ill=:id"}, 1, "OSH2", "1"},
        {"service-kind stay is not held to it", {"update mtl set stan_obsl=7, vidmtl=1 where id_ill=:id"}, 1, "OSH2", "0"},
        {"result out of range", {"update mtl set res_lechen=9 where id_ill=:id"}, 1, "OSH5", "1"},
        {"outcome 8 on an ordinary bed", {"update mtl set ishod_lece=8 where id_ill=:id"}, 1, "OSH6", "1"},
        {"outcome 8 on a phthisiatric bed", {"update mtl set ishod_lece=8, profile=99 where id_ill=:id"}, 1, "OSH6", "0"},
        {"no bed profile", {"update mtl set profile=null where id_ill=:id"}, 1, "OSH11", "1"},
        {"no main diagnosis", {"update mtl set stac_diag='' where id_ill=:id"}, 1, "OSH12", "1"},
        {"no interruption mark", {"update mtl set interrupt=null where id_ill=:id"}, 1, "OSH14", "1"},
        {"document kind out of range", {"update stacion set dokument=20 where id_ill=:id"}, 1, "OSH17", "1"},
        {"sex out of range", {"update stacion set pol=3 where id_ill=:id"}, 1, "OSH18", "1"},
        {"no birth date", {"update stacion set dr=null where id_ill=:id"}, 1, "OSH19", "1"},
        {"zero birth date counts as none", {"update stacion set dr='1899-12-30' where id_ill=:id"}, 1, "OSH19", "1"},
        {"neither policy nor document number", {"update stacion set number='', d_nomber='' where id_ill=:id"}, 1, "OSH27", "1"},
        {"insurer of another territory", {"update stacion set polis='9999' where id_ill=:id"}, 1, "OSH20", "1"},
        {"uninsured", {"update stacion set polis='0' where id_ill=:id"}, 1, "OSH41", "1"},
        {"uninsured insurer name", {"update stacion set polis='0' where id_ill=:id"}, 1, "COMP_NAME", "Не застрахованное население"},
        {"unknown insurer", {"update stacion set polis='1234' where id_ill=:id"}, 1, "H_SMOCOD", ""},
        {"no licence", {"delete from pass_lpu"}, 1, "OSH32", "1"},
        {"card without its main diagnosis", {"update stacion set stac_diags='' where id_ill=:id"}, 1, "OSH48", "1"},
        {"card with its main diagnosis", {}, 1, "OSH48", "0"},
        {"case result differs from the last stay's", {"update stacion set sres_lechen=2 where id_ill=:id"}, 1, "OSH34", "1"},
        {"case outcome differs", {"update stacion set sishod_lece=3 where id_ill=:id"}, 1, "OSH35", "1"},
        {"case admission differs from the first stay", {"update stacion set in_stac='2018-02-28' where id_ill=:id"}, 1, "OSH36", "1"},
        {"stays not joined", {"update mtl set startd='2018-03-06' where id_ill=:id and nom_mtl=2"}, 2, "OSH38", "1"},
        {"a service-kind stay is none of the case's stays", {"update mtl set vidmtl=1 where id_ill=:id and nom_mtl=2"}, 1, "KOL",
         "1"},
        // What belongs to the case stands on each of its stays.
        {"the claim of all the case's stages",
         {"update mtl set cost_sf=100 where id_ill=:id and nom_mtl=1", "update mtl set cost_sf=50.5 where id_ill=:id and nom_mtl=2"},
         2, "COST_SF", "150.5"},
        {"insurer of another territory, later stay", {"update stacion set polis='9999' where id_ill=:id"}, 2, "OSH20", "1"},
        {"baby without a policy and without a parent, later stay",
         {"update stacion set number='', dr='2018-02-01' where id_ill=:id", "delete from parents where id_ill=:id"}, 2, "OSH_PAR0",
         "1"},
        {"intensive care without its standard", {"update mtl set intensiv=2, kod_mes_it='' where id_ill=:id"}, 1, "OSH39", "1"},
        {"intensive care beyond its standard's term", {"update mtl set intensiv=5, kod_mes_it='42' where id_ill=:id"}, 1, "OSH40", "1"},
        {"intensive care within the term", {"update mtl set intensiv=3, kod_mes_it='42' where id_ill=:id"}, 1, "OSH40", "0"},
        {"child on an adults' bed", {"update stacion set vozrast=10 where id_ill=:id", "update mtl set profile=98 where id_ill=:id"}, 1,
         "OSH42", "1"},
        {"joint stay without its days", {"update mtl set append=1, app_kd=null where id_ill=:id"}, 1, "OSH43", "1"},
        {"joint stay with a patient of four or more", {"update mtl set append=1, app_kd=3 where id_ill=:id"}, 1, "CONVOY_AGE_ERR", "2"},
        {"baby without a policy and without a parent",
         {"update stacion set number='', dr='2018-02-01' where id_ill=:id", "delete from parents where id_ill=:id"}, 1, "OSH_PAR0",
         "1"},
        {"baby's parent without a surname",
         {"update stacion set number='', dr='2018-02-01' where id_ill=:id",
          "insert into parents (id_ill, repn, family, name, father, dr, seria, number, obl) "
          "values (:id, 1, '', 'АННА', 'ИВАНОВНА', '1990-01-01', '', '123', '34')"},
         1, "OSH_PAR1", "1"},
        {"baby's parent of another region",
         {"update stacion set number='', dr='2018-02-01' where id_ill=:id",
          "insert into parents (id_ill, repn, family, name, father, dr, seria, number, obl) "
          "values (:id, 1, 'ИВАНОВА', 'АННА', 'ИВАНОВНА', '1990-01-01', '', '123', '77')"},
         1, "OSH_PAR7", "1"},
        {"standard of the main disease", {"update mtl set kod_mes='3012345' where id_ill=:id"}, 1, "NOZOLOG", "I10,I11"},
        {"its level marks", {"update mtl set kod_mes='3012345' where id_ill=:id"}, 1, "UR_R", "-"},
        {"unknown standard", {"update mtl set kod_mes='3999999' where id_ill=:id"}, 1, "NOZOLOG", ""},
        {"accompanying standards as entries",
         {"update mtl set accomp1='E11', mes_acc1='3054321', accomp2='J00', mes_acc2='3999999' where id_ill=:id"}, 1, "MES_ACC",
         "_1=3054321;_2=3999999;"},
        {"accompanying diagnoses as entries",
         {"update mtl set accomp1='E11', mes_acc1='3054321', accomp2='J00', mes_acc2='3999999' where id_ill=:id"}, 1, "ACCOMP",
         "_1=E11;_2=J00;"},
        {"accompanying lists as entries",
         {"update mtl set accomp1='E11', mes_acc1='3054321', accomp2='J00', mes_acc2='3999999' where id_ill=:id"}, 1, "ACC_NOZ",
         "_1=E10-E14;_2=;"},
        {"accompanying level marks as entries", {"update mtl set accomp1='E11', mes_acc1='3054321' where id_ill=:id"}, 1, "ACC_URG",
         "_1=-;"},
        {"third accompanying disease at a district hospital",
         {"update lpu set urov='Р' where id=1", "update mtl set accomp3='E11', mes_acc3='3054321' where id_ill=:id"}, 1,
         "OSH33", "1"},
    };
    db::Connection& c = db_->connection();
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // One transaction per row keeps changes from piling up. Without it the deleted licences or
        // a polis of '9999' would carry over into the rows that follow.
        db::Transaction tr(c);
        DatabaseSource db(c);
        // The id is bound only where the statement names it; "delete from pass_lpu" has no such
        // parameter and gets an empty map.
        for (const QString& sql : r.change)
            db.execute(sql, sql.contains(QStringLiteral(":id")) ? QVariantMap{{"id", idIll_}} : QVariantMap{});
        const QList<SqlRow> rows = QueryProverki(db, {repn_});
        // This has to be an ASSERT, since the next step indexes the list. A failure ends the whole
        // test, and the remaining table rows are not tried.
        ASSERT_EQ(rows.size(), 2);
        // The stay is picked by position, not by its number, because some rows change nom_mtl to 0
        // or 3.
        const SqlRow& row = rows.at(r.stay - 1);
        // A misspelt column would otherwise read as an invalid value and show up as "<null>",
        // hiding the real cause.
        ASSERT_TRUE(row.contains(QString::fromLatin1(r.column))) << r.column;
        EXPECT_EQ(text(row.value(QString::fromLatin1(r.column))), QString::fromUtf8(r.expected));
        tr.rollback();
    }
}

TEST_F(ProverkiProcedureTest, RowsOfACaseFollowEachOtherAndOtherReportsStayOut)
{
    DatabaseSource db(db_->connection());
    const QList<SqlRow> rows = QueryProverki(db, {repn_, 0, 0, 0});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("ID_ILL").toInt(), idIll_);
    EXPECT_EQ(rows[0].value("NOMMTL").toInt(), 1);
    EXPECT_EQ(rows[1].value("NOMMTL").toInt(), 2);
    EXPECT_EQ(rows[0].value("LPU_MCOD").toInt(), 340001);
    EXPECT_EQ(rows[0].value("P_TS").toInt(), 1);
    // The next report number has no case, so an empty result shows that the procedure filters by
    // report.
    EXPECT_TRUE(QueryProverki(db, {repn_ + 1}).isEmpty());

    // Opened only now, because the checks above just read. The updates and queries below share its
    // connection, so the procedure sees the changes before any commit.
    db::Transaction tr(db_->connection());
    db.execute(QStringLiteral("update mtl set oplat=6 where id_ill=:id and nom_mtl=2"), {{"id", idIll_}});
    EXPECT_EQ(QueryProverki(db, {repn_}).size(), 1) << "a stay of another payment kind is not checked";
    // Overwrites the 6 within the same transaction. The second stay coming back shows that its
    // payment kind alone had kept it out.
    db.execute(QStringLiteral("update mtl set oplat=2 where id_ill=:id and nom_mtl=2"), {{"id", idIll_}});
    EXPECT_EQ(QueryProverki(db, {repn_}).size(), 2) << "a budget-paid stay is";
    tr.rollback();
}

// Each stay is asked for separately by its number. Nothing is written, so no transaction is
// needed.
TEST_F(ProverkiProcedureTest, ServiceLinesWithTheirErrorsFirst)
{
    DatabaseSource db(db_->connection());
    const QList<SqlRow> first = db.select(QStringLiteral("select err, uslug from check_mtlusl(:i, 1)"), {{"i", idIll_}});
    ASSERT_EQ(first.size(), 2);
    // X99 was loaded second but comes back first, so lines with an error are placed ahead of good
    // ones.
    EXPECT_EQ(first[0].value("ERR").toInt(), 1);
    EXPECT_EQ(first[0].value("USLUG").toString(), "X99");
    EXPECT_EQ(first[1].value("ERR").toInt(), 0);
    const QList<SqlRow> second = db.select(QStringLiteral("select err, uslug from check_mtlusl(:i, 2)"), {{"i", idIll_}});
    ASSERT_EQ(second.size(), 1);
    // A quantity of 0 gives error 2 even though the service itself has a cost, which sets it apart
    // from the error 1 of X99.
    EXPECT_EQ(second[0].value("ERR").toInt(), 2);
}

} // namespace
