// The flags of SP_PROVERKI that read the reference books (ICD-10 directory, standards,
// bed profiles, high-tech methods, holiday calendar, plans, veterans' register): a stored
// valid case gives no finding, the same case changed in one value gives the flag.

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

// Runs the flag query and the list of checks that could not be made against one test database that
// both tests share. The setup fills the reference books, loads a single stay from a folder and
// keeps its stay and report numbers in static members. The first test walks a table of SQL changes
// and compares one column of QueryProverki after each of them; the second empties and fills books
// step by step and reads CheckWarnings in between. Both work on the same stored data, so changes
// are made inside a transaction and rolled back, and a change that outlived its transaction would
// alter the results of whatever runs next.
class ProverkiFlagsTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite. The books are filled first,
    // then the stay is loaded, and its numbers are read back last because they exist only after
    // the load. The tests depend on the contents left here: for instance the plan has 100 in ry_m
    // for month 3 and 0 in gy_m and ky_m, and against it standard 3012345 gives PLAN_ERR2 0 while
    // 4012345 gives 1.
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        // The codes differ in the one respect their table rows need: N40 has 0 for women, P07 has
        // 0 for adults, Z00.0 has 0 for paid, and J45 stands beside J45.0 so that a heading with a
        // subheading exists. E11 carries 'T' where the others carry '1'. The veteran is someone
        // other than the stored patient: the register must hold a row, since an empty one gives no
        // finding, yet the patient must be missing from it.
        const char* books[] = {
            // code, paid, adults, children, men, women
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (901, 'I10', '1', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', 'T', 'T', 'T', 'T', 'T')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (903, 'N40', '1', '1', '1', '1', '0')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (904, 'P07', '1', '0', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (905, 'Z00.0', '0', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (906, 'J45', '1', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (907, 'J45.0', '1', '1', '1', '1', '1')",
            "insert into vmp (id, vmp_mes, met_kod, uslug, datefrom) values (1, '1', '501', 'A16.12.004.009,A16.12.004.010', '2018-01-01')",
            "insert into vmp (id, vmp_mes, met_kod, uslug, datefrom) values (2, '1', '502', 'A16.12.004.010', '2018-01-01')",
            "insert into planindex (id, lpu, oplat, ts, profile, nsz) values (9001, 1, 1, 1, 1, 0)",
            "insert into plan2month (plan_idx, n_month, ry_m, gy_m, ky_m) values (9001, 3, 100, 0, 0)",
            "insert into veteran (family, name, father, dr) values ('ПЕТРОВ', 'ПЁТР', 'ИВАНОВИЧ', '1925-01-01')",
            "insert into v004 (idmsp, mspname) values ('1122', 'Терапия')",
        };
        // The statements hold Cyrillic text in UTF-8, so they are converted as such before they
        // reach the database.
        for (const char* sql : books)
            c.execute(QString::fromUtf8(sql));
        zared::testing::TempDir dir;
        FolderTables t;
        // One stay with one movement is enough: the KOL row of the table expects 1, and the test
        // asserts that the query returns a single row.
        t.stacion = {validStacion(1)};
        t.mtl = {validMtl(1, 1)};
        // The folder has to be complete before loadFolder reads it. After the load neither the
        // folder nor the tables are needed, since the tests work on the database alone.
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0));
        // The number is read back from the database instead of being assumed. Taking the maximum
        // relies on the loaded stay having the highest id_ill in the table; with an empty table
        // the maximum would be null and the number 0. The tests insert stay 9001 later, which does
        // not disturb the value kept here.
        idIll_ = c.scalar(QStringLiteral("select max(id_ill) from stacion")).toInt();
        // The report number is what QueryProverki is asked for, so it must belong to the same stay
        // that the table's statements change through :id.
        repn_ = c.scalar(QStringLiteral("select repn from stacion where id_ill=:id"), {{"id", idIll_}}).toInt();
    }
    // Releases the database after the last test of the suite; being static, the pointer would
    // otherwise hold it until the program ends.
    static void TearDownTestSuite() { db_.reset(); }

    // Static because SetUpTestSuite is static and GoogleTest makes a new fixture object for each
    // test, while the database is built only once.
    static std::unique_ptr<zared::testing::TestDatabase> db_;
    // Stay number bound to :id in the statements of the table. Set once in the setup and only read
    // afterwards.
    static int idIll_;
    // Report number of that stay, passed to QueryProverki. Set once in the setup and only read
    // afterwards.
    static int repn_;
};

std::unique_ptr<zared::testing::TestDatabase> ProverkiFlagsTest::db_;
int ProverkiFlagsTest::idIll_ = 0;
int ProverkiFlagsTest::repn_ = 0;

// Turns a database value into the text form used by the expected column, so that numbers, dates,
// strings and nulls can stand in one table.
QString text(const QVariant& v)
{
    // Null gets a mark of its own to keep it apart from an empty string: PR_FAM without a
    // representative is expected as "<null>", while MES_ERR without a finding is expected as "".
    if (v.isNull())
        return QStringLiteral("<null>");
    // Only a pure date takes this branch and comes out as year-month-day, as in the expected
    // 1990-02-03 of PR_DR.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    // Blanks at either end are dropped, so a padded column compares equal to the plain text. A
    // difference in outer blanks alone therefore goes unnoticed by the table.
    return v.toString().trimmed();
}

// A day-hospital report over working days only: admission Thursday 01.03.2018, discharge
// Wednesday 07.03.2018.
const QStringList kDayHospital = {
    "update reports set tip_stac=2 where repn=(select repn from stacion where id_ill=:id)",
    "update stacion set out_stac='2018-03-07' where id_ill=:id",
    "update mtl set finish='2018-03-07' where id_ill=:id",
};

QStringList dayHospital(const QStringList& more)
{
    // The order matters: the statements in more run last and can override the base, as the
    // Saturday rows do when they replace the discharge date 2018-03-07 with 2018-03-10.
    return kDayHospital + more;
}

// A licence of hospital 1 for the bed profile of the stored stay: age group, kind, end.
const QString kLicence = QStringLiteral("insert into pass_lpu (id, lpu_code, tip_stac, prof_code, vozrast, mz, date_beg, date_end) "
                                        "values (9001, 1, 1, 1, %1, %2, '2018-01-01', %3)");
// The federal profiles of the bed profiles taken out (the seed holds some), and federal profile 5
// of the fund's profile 1 (bed profile 11).
const QString kNoFederal = QStringLiteral("delete from fed_to_zared");
// Has to follow kNoFederal, which would otherwise delete this row as well. With it as the only
// link, pr_fed=5 gives PROF_ERR 0 and pr_fed=7 gives 2; a stay without pr_fed shows 5 in PR_FED
// and gives no finding.
const QString kFederal = QStringLiteral("insert into fed_to_zared (kod_old, kod_new) values (1, 5)");
// Marks the stored stay as presented again. Without this mark a matching case in the month before
// gives OSH_POVTOR 0; with the mark alone the flag is 1, and with a matching case that carries no
// sanction it is 2.
const QString kRepeat = QStringLiteral("update stacion set pr_nov=1 where id_ill=:id");
// The report covers February 2018, the month before the stored stay, and names hospital 1. The
// hospital counts: once a row changes lpu to 2, the case counts as absent last month and the flag
// goes from 2 to 1.
const QString kPreviousReport = QStringLiteral(
    "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (9001, 1, 1, 1, '0', '2018-02-01', '2018-02-28')");
// Copies only the names and the birth date of the stored stay, so a match cannot rest on any other
// patient data. The fixed number 9001 lets later statements of a row address the copy, for example
// to set sum_mek=150 or expert='1', either of which brings the flag back to 0.
const QString kPreviousCase = QStringLiteral(
    "insert into stacion (id_ill, repn, family, name, father, dr) select 9001, 9001, family, name, father, dr from stacion "
    "where id_ill=:id");
// Gives the stored stay a representative. The four PR_ columns come from this row and are read one
// at a time; without it PR_FAM is null.
const QString kParent = QStringLiteral(
    "insert into parents (id_ill, family, name, father, dr) values (:id, 'ИВАНОВА', 'МАРИЯ', 'ПЕТРОВНА', '1990-02-03')");

// Each row is independent of the others, so rows can be added or moved freely. The gaps of
// kLicence take SQL text with its quotes included, which lets a row pass null as well as 'В'. For
// the stored adult, kind 1 or 3 with the end 2018-12-31 gives OSH32 0, while kind 2, the
// children's group or the end 2018-03-05 gives 1.
TEST_F(ProverkiFlagsTest, FlagsFromTheReferenceBooks)
{
    // One check: the statements to apply, the column to read and the text it must give.
    struct Row {
        // Shown with a failure through SCOPED_TRACE, and the only thing that tells apart rows with
        // the same column.
        const char* what;
        // The statements run in the order given. An empty list checks the stored case as it was
        // loaded.
        QStringList change; // on the stored case (:id), rolled back afterwards
        // Must match a column name of the QueryProverki result exactly; a name that is not there
        // stops the test.
        const char* column;
        // Compared with the output of text(), so it is written without outer blanks, with "<null>"
        // for null. Some columns carry a message instead of a number: after kDayHospital has set
        // tip_stac to 2, standard 6012345 gives "2 6012345" in MES_ERR.
        const char* expected;
    };
    // Most flags come in pairs, a value just inside the rule and one just outside it. Admission is
    // 01.03.2018, so a voucher of 02.03 gives TALON_ERR 0 and one of 03.03 gives 1. Speciality
    // 112233 is 1122 with two more digits and passes; 1122334 has three more and gives -1. In the
    // standard 00000000000212 eleven zeros precede the 2, which is therefore the twelfth
    // character. Rows that empty a book expect no finding even for a value that would otherwise be
    // flagged.
    const QList<Row> table = {
        // The main diagnosis against the ICD-10 directory.
        {"known paid diagnosis", {}, "OSH21_1", "0"},
        {"known paid diagnosis: paid", {}, "OSH21_2", "0"},
        {"unknown code", {"update mtl set stac_diag='X99.9' where id_ill=:id"}, "OSH21_1", "1"},
        {"dagger and asterisk signs are no part of the code", {"update mtl set stac_diag='I10*' where id_ill=:id"}, "OSH21_1", "0"},
        {"empty directory: no finding",
         {"update mtl set stac_diag='X99.9' where id_ill=:id", "update nozolog set code=null"}, "OSH21_1", "0"},
        {"not paid by compulsory insurance", {"update mtl set stac_diag='Z00.0' where id_ill=:id"}, "OSH21_2", "1"},
        {"men's diagnosis of a woman", {"update mtl set stac_diag='N40' where id_ill=:id", "update stacion set pol=2 where id_ill=:id"},
         "OSH21_3", "1"},
        {"men's diagnosis of a man", {"update mtl set stac_diag='N40' where id_ill=:id"}, "OSH21_3", "0"},
        {"children's diagnosis of an adult", {"update mtl set stac_diag='P07' where id_ill=:id"}, "OSH21_4", "1"},
        {"children's diagnosis of a child",
         {"update mtl set stac_diag='P07' where id_ill=:id", "update stacion set vozrast=0 where id_ill=:id"}, "OSH21_4", "0"},
        {"unknown code only sets the first flag", {"update mtl set stac_diag='X99.9' where id_ill=:id"}, "OSH21_2", "0"},
        // The accompanying diagnoses, each on its own flags.
        {"accompanying 1 unknown", {"update mtl set accomp1='X99.9' where id_ill=:id"}, "OSH22_1", "1"},
        {"accompanying 1 known", {"update mtl set accomp1='E11' where id_ill=:id"}, "OSH22_1", "0"},
        {"accompanying 1 of the other sex",
         {"update mtl set accomp1='N40' where id_ill=:id", "update stacion set pol=2 where id_ill=:id"}, "OSH22_3", "1"},
        {"accompanying 2 not paid", {"update mtl set accomp2='Z00.0' where id_ill=:id"}, "OSH23_2", "1"},
        {"accompanying 2 does not touch the main flags", {"update mtl set accomp2='Z00.0' where id_ill=:id"}, "OSH21_2", "0"},
        {"accompanying 3 of the other age", {"update mtl set accomp3='P07' where id_ill=:id"}, "OSH24_4", "1"},
        {"accompanying 3 unknown", {"update mtl set accomp3='X99.9' where id_ill=:id"}, "OSH24_1", "1"},
        // A heading whose subheadings the directory lists.
        {"full code", {}, "DIAGGRP_ERR", "0"},
        {"heading with subheadings", {"update mtl set stac_diag='J45' where id_ill=:id"}, "DIAGGRP_ERR", "1"},
        {"subheading", {"update mtl set stac_diag='J45.0' where id_ill=:id"}, "DIAGGRP_ERR", "0"},
        // The standard's code range against the type of stay.
        {"round-the-clock standard", {"update mtl set kod_mes='3012345' where id_ill=:id"}, "MES_ERR", ""},
        {"day-hospital standard on a round-the-clock stay", {"update mtl set kod_mes='7012345' where id_ill=:id"}, "MES_ERR",
         "1 7012345"},
        {"day-hospital standard on a day-hospital stay", dayHospital({"update mtl set kod_mes='7012345' where id_ill=:id"}),
         "MES_ERR", ""},
        {"home-hospital standard on a day-hospital stay", dayHospital({"update mtl set kod_mes='6012345' where id_ill=:id"}),
         "MES_ERR", "2 6012345"},
        {"service-kind stay is not held to it", {"update mtl set kod_mes='7012345', vidmtl=1 where id_ill=:id"}, "MES_ERR", ""},
        // The bed profile.
        {"paid bed profile", {}, "PROF_ERR", "0"},
        {"no bed profile", {"update mtl set profile=null where id_ill=:id"}, "PROF_ERR", "1"},
        {"bed profile the fund does not know", {"update mtl set profile=97 where id_ill=:id"}, "PROF_ERR", "1"},
        {"bed profile shown", {"update mtl set profile=97 where id_ill=:id"}, "P_BED", "97"},
        // The high-tech voucher and its method's services.
        {"no voucher", {}, "TALON_ERR", "0"},
        {"voucher a day after admission", {"update stacion set tal_d='2018-03-02' where id_ill=:id"}, "TALON_ERR", "0"},
        {"voucher two days after admission", {"update stacion set tal_d='2018-03-03' where id_ill=:id"}, "TALON_ERR", "1"},
        {"method without its service", {"update mtl set vmp_met=501 where id_ill=:id"}, "CNT_USL_ERR", "1"},
        {"method with its service",
         {"update mtl set vmp_met=501 where id_ill=:id",
          "insert into mtlusl (id_ill, nom_mtl, uslug, kolvo) values (:id, 1, 'A16.12.004.009', 1)"},
         "CNT_USL_ERR", "0"},
        {"method that does not need it", {"update mtl set vmp_met=502 where id_ill=:id"}, "CNT_USL_ERR", "0"},
        // Days off of a day hospital.
        {"day hospital on working days", kDayHospital, "OSH49", "0"},
        {"day hospital discharging on a Saturday",
         dayHospital({"update stacion set out_stac='2018-03-10' where id_ill=:id", "update mtl set finish='2018-03-10' where id_ill=:id"}),
         "OSH49", "1"},
        {"Saturday the hospital works",
         dayHospital({"update stacion set out_stac='2018-03-10' where id_ill=:id", "update mtl set finish='2018-03-10' where id_ill=:id",
                      "insert into holiday_except (id, lpu_code, except_day, day_type) values (9001, 1, '2018-03-10', 1)"}),
         "OSH49", "0"},
        {"working day the hospital is closed",
         dayHospital({"insert into holiday_except (id, lpu_code, except_day, day_type) values (9001, 1, '2018-03-07', 2)"}), "OSH49",
         "1"},
        {"day hospital with a service on a Sunday",
         dayHospital({"insert into mtlusl (id_ill, nom_mtl, uslug, kolvo, dokaz) values (:id, 1, 'A16.01.001', 1, '2018-03-04')"}),
         "OSH49", "2"},
        {"round-the-clock stay discharged on a Saturday", {}, "OSH49", "0"},
        // The hospital's plan.
        {"profile with a plan", {}, "PLAN_ERR", "0"},
        {"profile without a plan", {"update mtl set profile=21, pr_oms=2 where id_ill=:id"}, "PLAN_ERR", "хирургические"},
        {"hospital without any plan", {"update mtl set profile=21, pr_oms=2 where id_ill=:id", "delete from planindex"}, "PLAN_ERR", "0"},
        {"standard of a planned level", {"update mtl set kod_mes='3012345' where id_ill=:id"}, "PLAN_ERR2", "0"},
        {"standard of a level without plan", {"update mtl set kod_mes='4012345' where id_ill=:id"}, "PLAN_ERR2", "1"},
        {"long standard code names its level in the twelfth place", {"update mtl set kod_mes='00000000000212' where id_ill=:id"},
         "PLAN_ERR2", "1"},
        // The veterans' register and the attachment.
        {"not a veteran", {}, "OSH_VOV", "0"},
        {"veteran missing from the register", {"update stacion set vov=1 where id_ill=:id"}, "OSH_VOV", "1"},
        {"veteran in the register",
         {"update stacion set vov=1 where id_ill=:id",
          "insert into veteran (family, name, father, dr) select upper(family), upper(name), upper(father), dr from stacion where "
          "id_ill=:id"},
         "OSH_VOV", "0"},
        {"empty register: no finding", {"update stacion set vov=1 where id_ill=:id", "delete from veteran"}, "OSH_VOV", "0"},
        // The stages of a fertilisation cycle.
        {"no cycle", {}, "ECO_ERR", "0"},
        {"paid scheme",
         {"insert into maked_eco (id_ill, stage) values (:id, 1)", "insert into maked_eco (id_ill, stage) values (:id, 2)"},
         "ECO_ERR", "0"},
        {"scheme with a stage left out",
         {"insert into maked_eco (id_ill, stage) values (:id, 1)", "insert into maked_eco (id_ill, stage) values (:id, 3)"},
         "ECO_ERR", "1"},
        // The doctor's speciality.
        {"speciality not given", {}, "PRVS_ERR", "0"},
        {"speciality of the directory", {"update mtl set prvs=1122 where id_ill=:id"}, "PRVS_ERR", "0"},
        {"speciality missing from the directory", {"update mtl set prvs=27 where id_ill=:id"}, "PRVS_ERR", "-1"},
        {"speciality shown", {"update mtl set prvs=27 where id_ill=:id"}, "PRVS", "27"},
        {"speciality of another directory", {"update mtl set prvs=27, tip_vrspr='V015' where id_ill=:id"}, "PRVS_ERR", "0"},
        {"speciality named as of V004", {"update mtl set prvs=27, tip_vrspr='V004' where id_ill=:id"}, "PRVS_ERR", "-1"},
        {"speciality extending its directory code by two digits", {"update mtl set prvs=112233 where id_ill=:id"}, "PRVS_ERR", "0"},
        {"speciality extending it by three digits", {"update mtl set prvs=1122334 where id_ill=:id"}, "PRVS_ERR", "-1"},
        {"empty directory: no finding", {"update mtl set prvs=27 where id_ill=:id", "delete from v004"}, "PRVS_ERR", "0"},
        // The attached organisation: an empty code is the attachment check's, an unknown one this.
        {"attached to an organisation of the fund", {}, "OSH45", "0"},
        {"attached to no organisation of the fund", {"update stacion set mcod='999999' where id_ill=:id"}, "OSH45", "1"},
        {"no attachment code", {"update stacion set mcod='' where id_ill=:id"}, "OSH45", "0"},
        // Codes are compared without their blanks, on either side.
        {"organisation's code stored after a blank",
         {"update lpu_mcod set mcod=' 34000' where mcod='340001'", "update stacion set mcod='34000' where id_ill=:id"}, "OSH45",
         "0"},
        {"attachment code given after a blank",
         {"update lpu_mcod set mcod='34000' where mcod='340001'", "update stacion set mcod=' 34000' where id_ill=:id"}, "OSH45",
         "0"},
        {"another code after a blank",
         {"update lpu_mcod set mcod=' 34000' where mcod='340001'", "update stacion set mcod='34001' where id_ill=:id"}, "OSH45",
         "1"},
        {"empty list of organisations: no finding",
         {"update stacion set mcod='999999' where id_ill=:id", "delete from lpu_mcod where mcod<>'340001'",
          "delete from lpu_mcod"},
         "OSH45", "0"},
        // The licence of the bed profile: age group, kind and period.
        {"no licence", {}, "OSH32", "1"},
        {"adults' licence of compulsory insurance", {kLicence.arg("'В'", "1", "'2018-12-31'")}, "OSH32", "0"},
        {"children's licence for an adult", {kLicence.arg("'Д'", "1", "'2018-12-31'")}, "OSH32", "1"},
        {"children's licence for a child",
         {kLicence.arg("'Д'", "1", "'2018-12-31'"), "update stacion set vozrast=9 where id_ill=:id"}, "OSH32", "0"},
        {"licence of every age", {kLicence.arg("'О'", "1", "'2018-12-31'")}, "OSH32", "0"},
        {"budget licence only", {kLicence.arg("'В'", "2", "'2018-12-31'")}, "OSH32", "1"},
        {"licence of both kinds", {kLicence.arg("'В'", "3", "'2018-12-31'")}, "OSH32", "0"},
        {"licence ending before discharge", {kLicence.arg("'В'", "1", "'2018-03-05'")}, "OSH32", "1"},
        {"licence without age group and kind", {kLicence.arg("null", "null", "'2018-12-31'")}, "OSH32", "0"},
        // The profile of care the stay names against the federal profiles of its bed profile.
        {"profile of care of the bed profile", {kNoFederal, kFederal, "update mtl set pr_fed=5 where id_ill=:id"}, "PROF_ERR", "0"},
        {"profile of care of another bed profile", {kNoFederal, kFederal, "update mtl set pr_fed=7 where id_ill=:id"}, "PROF_ERR", "2"},
        {"its code in the message", {kNoFederal, kFederal, "update mtl set pr_fed=7 where id_ill=:id"}, "PR_FED", "7"},
        {"bed profile in the message", {kNoFederal, kFederal, "update mtl set pr_fed=7 where id_ill=:id"}, "P_BED", "11"},
        {"stay without a profile of care takes its bed profile's", {kNoFederal, kFederal}, "PR_FED", "5"},
        {"stay without a profile of care", {kNoFederal, kFederal}, "PROF_ERR", "0"},
        {"bed profile without federal profiles: no finding", {kNoFederal, "update mtl set pr_fed=7 where id_ill=:id"}, "PROF_ERR", "0"},
        // A case presented again, against the hospital's reports of the month before.
        {"not presented again", {kPreviousReport, kPreviousCase}, "OSH_POVTOR", "0"},
        {"presented again, absent last month", {kRepeat}, "OSH_POVTOR", "1"},
        {"presented again, last month without sanction", {kRepeat, kPreviousReport, kPreviousCase}, "OSH_POVTOR", "2"},
        {"presented again, last month with a sanction",
         {kRepeat, kPreviousReport, kPreviousCase, "update stacion set sum_mek=150 where id_ill=9001"}, "OSH_POVTOR", "0"},
        {"presented again, last month under expert review",
         {kRepeat, kPreviousReport, kPreviousCase, "update stacion set expert='1' where id_ill=9001"}, "OSH_POVTOR", "0"},
        {"presented again, another hospital's case last month",
         {kRepeat, kPreviousReport, kPreviousCase, "update reports set lpu=2 where repn=9001"}, "OSH_POVTOR", "1"},
        // What the out-of-territory checks read of the case.
        {"sex", {}, "POL", "1"},
        {"policy kind", {}, "H_VPOLIS", "3"},
        {"document series", {}, "H_DOCSER", "34 01"},
        {"document number", {}, "H_DOCNUM", "123456"},
        {"document type not given", {}, "H_FDOCS", "0"},
        {"document type", {"update stacion set f_docs=14 where id_ill=:id"}, "H_FDOCS", "14"},
        {"one stay", {}, "KOL", "1"},
        {"passport given", {}, "OSH25", "0"},
        {"policy of type 3 needs no passport", {"update stacion set d_seria='', d_nomber='' where id_ill=:id"}, "OSH25", "0"},
        {"no passport", {"update stacion set vpolis=1, d_seria='', d_nomber='' where id_ill=:id"}, "OSH25", "1"},
        {"adult without a status", {}, "MTRERR4", "0"},
        {"child without a status", {"update stacion set vozrast=9 where id_ill=:id"}, "MTRERR4", "1"},
        {"child with a status", {"update stacion set vozrast=9, f_status=2 where id_ill=:id"}, "MTRERR4", "0"},
        {"passport without its type", {"update stacion set vpolis=1, dokument=1 where id_ill=:id"}, "MTRERR5", "1"},
        {"passport with its type", {"update stacion set vpolis=1, dokument=1, f_docs=14 where id_ill=:id"}, "MTRERR5", "0"},
        {"doctor's speciality given", {}, "MTRERR7", "0"},
        {"no doctor's speciality", {"update mtl set vr_spec='' where id_ill=:id"}, "MTRERR7", "1"},
        {"policy period", {"update stacion set date_n='2018-01-01', date_e='2018-12-31' where id_ill=:id"}, "MTRERR10", "0"},
        {"policy ending before it starts", {"update stacion set date_n='2018-12-31', date_e='2018-01-01' where id_ill=:id"},
         "MTRERR10", "1"},
        {"not a newborn: identified by the patient's own names", {}, "NOVOR", "0"},
        {"newborn sign kept", {"update stacion set novor='2150318' where id_ill=:id"}, "NOVOR", "2150318"},
        {"no representative", {}, "PR_FAM", "<null>"},
        {"representative's surname", {kParent}, "PR_FAM", "ИВАНОВА"},
        {"representative's name", {kParent}, "PR_IM", "МАРИЯ"},
        {"representative's patronymic", {kParent}, "PR_OT", "ПЕТРОВНА"},
        {"representative's birth date", {kParent}, "PR_DR", "1990-02-03"},
    };
    db::Connection& c = db_->connection();
    for (const Row& r : table) {
        // All rows fail at the same few source lines, so the row's description is added to the
        // message.
        SCOPED_TRACE(r.what);
        // Opened anew for each row, so that a row that deletes a whole book, such as planindex or
        // v004, does not affect the next one.
        db::Transaction tr(c);
        // Built on the connection that holds the open transaction, so the query sees the row's
        // changes although they are never committed.
        DatabaseSource db(c);
        // The number is bound only where the statement has :id; the licence, the federal profile
        // and the deletions have no such parameter and get an empty map.
        for (const QString& sql : r.change)
            db.execute(sql, sql.contains(QStringLiteral(":id")) ? QVariantMap{{"id", idIll_}} : QVariantMap{});
        // Asks for the stored report alone. Stay 9001 of the rows on repeated cases belongs to
        // report 9001, so it serves as data for the comparison and adds no row to the result.
        const QList<SqlRow> rows = QueryProverki(db, {repn_});
        // A failed ASSERT leaves the whole test, so the remaining rows are not tried; first()
        // below needs at least one row.
        ASSERT_EQ(rows.size(), 1);
        // Checked apart from the value, because an absent column must not be taken for the null
        // that the row without a representative expects.
        ASSERT_TRUE(rows.first().contains(QString::fromLatin1(r.column))) << r.column;
        // A mismatch is recorded and the loop goes on, so one run reports every wrong value. The
        // expected text is read as UTF-8 because some of it is Cyrillic; the column names are
        // plain Latin.
        EXPECT_EQ(text(rows.first().value(QString::fromLatin1(r.column))), QString::fromUtf8(r.expected));
        // Restores the stored case and the books before the next row.
        tr.rollback();
    }
}

} // namespace

namespace {

// The act names every check the database cannot make: an empty book by its name, data the
// database does not keep once each; a book with rows is not named.
TEST_F(ProverkiFlagsTest, ChecksThatCannotBeMadeAreNamed)
{
    db::Connection& c = db_->connection();
    // One transaction spans the whole test, so the changes below add up: each step starts from the
    // books as the step before left them.
    db::Transaction tr(c);
    DatabaseSource db(c);
    // The seed brings federal profiles of its own, so the book must be emptied before its warning
    // can be expected.
    db.execute(kNoFederal, {});
    QStringList lines = CheckWarnings(db);
    // The veterans' register still holds the row from the setup, so it must not be named. On a
    // QStringList contains compares whole lines, and this passes only as long as the wording here
    // equals the real warning.
    EXPECT_FALSE(lines.contains(QStringLiteral("Проверка по реестру ветеранов ВОВ не выполнялась: справочник VETERAN пуст")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Проверка профиля койки по профилю мед.помощи не выполнялась: справочник "
                                              "FED_TO_ZARED пуст")))
        << lines.join('\n').toStdString();
    // These lines do not depend on the contents of a book. Counting them, instead of only looking
    // for them, also catches a line that is given twice.
    for (const char* decided :
         {"Проверка данных о лекарственных препаратах не выполнялась: эти данные в базе не ведутся",
          "Проверка специальности, недопустимой в системе ОМС, не выполнялась: эти данные в базе не ведутся",
          "Проверка наличия МЭС по основному заболеванию не выполнялась: эти данные в базе не ведутся",
          "Проверка совместного нахождения с ребёнком старше 4 лет выполнялась только как санкция МЭК",
          "Проверка дат поступления, перевода и выписки в выходные дни выполнялась только для дневных стационаров"})
        EXPECT_EQ(lines.count(QString::fromUtf8(decided)), 1) << decided;
    // The two books change places: the register becomes empty and the federal profiles get a row.
    // This shows that a warning both appears and disappears with the contents of its book.
    db.execute(QStringLiteral("delete from veteran"), {});
    db.execute(kFederal, {});
    // The list holds the state at the time of the call, so it has to be fetched again after the
    // changes.
    lines = CheckWarnings(db);
    EXPECT_TRUE(lines.contains(QStringLiteral("Проверка по реестру ветеранов ВОВ не выполнялась: справочник VETERAN пуст")));
    // The lines are joined so that the book's name is searched for inside the text; contains on
    // the list itself would find only a line equal to the name.
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("FED_TO_ZARED")));
    db.execute(QStringLiteral("delete from vmp"), {});
    EXPECT_TRUE(CheckWarnings(db).contains(QStringLiteral("Проверка услуг метода ВМП не выполнялась: справочник VMP пуст")));
    // The intensive-care check is named as its finding words it, in the OMS act and in the
    // budget act alike.
    db.execute(QStringLiteral("delete from mes_it"), {});
    // Kept in one constant because both acts are compared with it, so a difference in wording
    // between them fails one of the two counts.
    const QString mesIt =
        QStringLiteral("Проверка срока интенсивной терапии по МЭС интенсивной терапии не выполнялась: справочник MES_IT пуст");
    EXPECT_EQ(CheckWarnings(db).count(mesIt), 1) << CheckWarnings(db).join('\n').toStdString();
    QStringList budget;
    // The budget act's lines come from BUDGET_OFF_CHECKS, read through the same source and
    // therefore with mes_it still empty in this transaction.
    for (const SqlRow& r : db.select(QStringLiteral("select LINE from BUDGET_OFF_CHECKS"), {}))
        budget << text(r.value(QStringLiteral("LINE")));
    // Exactly one line is expected here too; on failure the whole list is printed to show what
    // stood in its place.
    EXPECT_EQ(budget.count(mesIt), 1) << budget.join('\n').toStdString();
    // Brings back the emptied books, which the other test needs if it runs after this one.
    tr.rollback();
}

} // namespace
