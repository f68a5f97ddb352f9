// The check procedure of the build against the one it replaced (kept in tests/data under names
// of its own): every column of every row, in the same order, on a report of cases that sets
// every flag (beside cases that share and change the keys the procedure keeps between rows), on
// the same report with the books emptied, and on generated reports with faults, repeats and
// overlaps.

#include "IntakeAdapters.h"
#include "LoadFixture.h"
#include "LocalChecks.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Transaction.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// Pairs the rows of SP_PROVERKI and SP_PROVERKI_REF by position and collects each differing value
// as readable text. The fixture builds one database for its two tests: it fills the books, loads a
// folder of valid two-stay cases, then applies the SQL of kCases to them by position, so the order
// of that list decides which case gets which change. The tests hand report numbers to
// compareProcedures and judge the Comparison it returns; checksNeverSet then reads the reference
// rows to show that the flags were really exercised. The test with emptied books works inside a
// transaction it rolls back, since the database is shared. The generated reports go one after
// another into a database of their own.
const QString kReference = zared::sourceDir() + QStringLiteral("/tolvek/intake/tests/data/proverki-reference.sql");

// Has to run on a database before compareProcedures is called on it, because that function selects
// from SP_PROVERKI_REF. The fixture and the generated-report test each call it once on the
// database they create.
void loadReference(db::Connection& c)
{
    db::ScriptRunner(c).runFile(kReference);
}

// Gives null a text of its own, so that a difference between null and an empty string can be read
// in the failure message instead of showing as two blanks.
QString shown(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// The rows of both procedures for the report numbers; every difference as "case/stay column:
// value against reference", at most `limit` of them.
struct Comparison {
    // Counts the rows of SP_PROVERKI, not of the reference; the two differ only when a row-count
    // message stands in the differences.
    qsizetype rows = 0;
    // Counts the column values compared, equal ones included, so a test can tell a real match from
    // a comparison that had next to nothing to compare.
    qsizetype values = 0;
    // Empty when both procedures gave the same rows, columns and values in the same order.
    QStringList differences;
    // Kept after the comparison so that checksNeverSet can look through the same rows without
    // running the procedure again.
    QList<SqlRow> reference;
};

// Rows are matched by position and not by case number, so a mere change of order shows up as
// differences. Columns are matched by name.
Comparison compareProcedures(SqlSource& db, const QList<int>& repns, int limit = 20)
{
    // Both procedures take four report numbers, and places without one are filled with 0. A list
    // holding just 12 gives r1 = 12 and r2 = r3 = r4 = 0; numbers beyond the fourth are not passed
    // on.
    QVariantMap p;
    for (int i = 0; i < 4; ++i)
        p.insert(QStringLiteral("r") + QString::number(i + 1), i < repns.size() ? repns.at(i) : 0);
    // Neither select has an "order by", and adding one would hide a change in the order in which
    // the procedure itself returns its rows. Both selects get the same parameter map.
    const QList<SqlRow> now = db.select(QStringLiteral("select * from SP_PROVERKI(:r1, :r2, :r3, :r4)"), p);
    Comparison cmp;
    cmp.reference = db.select(QStringLiteral("select * from SP_PROVERKI_REF(:r1, :r2, :r3, :r4)"), p);
    cmp.rows = now.size();
    // A different number of rows is noted but does not end the comparison: the rows both sides
    // have are still compared, which helps to find where they part.
    if (now.size() != cmp.reference.size())
        cmp.differences << QStringLiteral("%1 rows against %2").arg(now.size()).arg(cmp.reference.size());
    // The shorter of the two results bounds the loop, so neither list is read past its end.
    for (qsizetype r = 0; r < std::min(now.size(), cmp.reference.size()); ++r) {
        const SqlRow& a = now.at(r);
        const SqlRow& b = cmp.reference.at(r);
        const QStringList names = b.keys();
        // The loop below walks the reference's column names, so a column that only SP_PROVERKI
        // returns is noticed by this comparison of the names alone.
        if (a.keys() != names)
            cmp.differences << QStringLiteral("row %1: other columns").arg(r);
        for (const QString& name : names) {
            // Counted before the values are compared, so the total does not depend on how many of
            // them differ.
            ++cmp.values;
            const QVariant x = a.value(name);
            const QVariant y = b.value(name);
            // The null state is compared separately because a typed null QVariant can compare
            // equal to the default value of its type: a null integer would pass for a 0, and here
            // they mean different things. Past the limit the loop still runs to the end and only
            // the messages stop, so the count of values stays complete.
            if (x.isNull() != y.isNull() || x != y)
                if (cmp.differences.size() < limit)
                    cmp.differences << QStringLiteral("case %1 stay %2 %3: %4 against %5")
                                           .arg(b.value("ID_ILL").toInt())
                                           .arg(b.value("NOMMTL").toInt())
                                           .arg(name, shown(x), shown(y));
        }
    }
    return cmp;
}

// The flags the checks read, each with the value it has when nothing was found; a report that
// covers every check sets each of them on some row.
const QList<std::pair<const char*, const char*>> kChecks = {
    {"OSH1", "0"}, {"OSH2", "0"}, {"OSH3", "0"}, {"OSH4", "0"}, {"OSH5", "0"}, {"OSH6", "0"}, {"OSH7", "0"},
    {"OSH8", "0"}, {"OSH10", "0"}, {"OSH11", "0"}, {"OSH12", "0"}, {"OSH14", "0"}, {"OSH15", "0"}, {"OSH16", "0"},
    {"OSH17", "0"}, {"OSH18", "0"}, {"OSH19", "0"}, {"OSH20", "0"}, {"OSH27", "0"}, {"OSH32", "0"}, {"OSH33", "0"},
    {"OSH34", "0"}, {"OSH35", "0"}, {"OSH36", "0"}, {"OSH37", "0"}, {"OSH38", "0"}, {"OSH39", "0"}, {"OSH40", "0"},
    {"OSH41", "0"}, {"OSH42", "0"}, {"OSH43", "0"}, {"OSH45", "0"}, {"OSH48", "0"}, {"OSH49", "0"}, {"OSH_VOV", "0"},
    {"OSH21_1", "0"}, {"OSH21_2", "0"}, {"OSH21_3", "0"}, {"OSH21_4", "0"}, {"OSH22_1", "0"}, {"OSH22_2", "0"},
    {"OSH22_3", "0"}, {"OSH22_4", "0"}, {"OSH23_1", "0"}, {"OSH23_2", "0"}, {"OSH23_3", "0"}, {"OSH23_4", "0"},
    {"OSH24_1", "0"}, {"OSH24_2", "0"}, {"OSH24_3", "0"}, {"OSH24_4", "0"}, {"OSH_PAR0", "0"}, {"OSH_PAR1", "0"},
    {"OSH_PAR2", "0"}, {"OSH_PAR3", "0"}, {"OSH_PAR4", "0"}, {"OSH_PAR5", "0"}, {"OSH_PAR6", "0"}, {"OSH_PAR7", "0"},
    {"TALON_ERR", "0"}, {"CNT_USL_ERR", "0"}, {"CONVOY_AGE_ERR", "0"}, {"OSH_POVTOR", "0"}, {"ECO_ERR", "0"},
    {"PLAN_ERR", "0"}, {"PLAN_ERR2", "0"}, {"PRVS_ERR", "0"}, {"PROF_ERR", "0"}, {"DIAGGRP_ERR", "0"}, {"MES_ERR", ""},
    {"NOZOLOG", ""}, {"MES_ACC", ""}, {"OSH25", "0"}, {"MTRERR4", "0"}, {"MTRERR5", "0"}, {"MTRERR7", "0"},
    {"MTRERR10", "0"}};

// Returns the columns of kChecks that no row sets, in the order of that list. With no rows at all
// it returns every column.
QStringList checksNeverSet(const QList<SqlRow>& rows)
{
    QStringList never;
    for (const auto& [column, clear] : kChecks) {
        const QString name = QString::fromLatin1(column);
        // A column counts as set when one row has a value that is not null and, once trimmed,
        // differs from its clear value. OSH1 with 1 is set and with 0 or null is not; MES_ERR
        // holding only blanks trims to an empty string and stays clear.
        const bool set = std::any_of(rows.cbegin(), rows.cend(), [&](const SqlRow& r) {
            const QVariant v = r.value(name);
            return !v.isNull() && v.toString().trimmed() != QLatin1String(clear);
        });
        if (!set)
            never << name;
    }
    return never;
}

// A day-hospital report over working days only: admission Thursday 01.03.2018, discharge
// Wednesday 07.03.2018 (":b" is the day-hospital report).
const QStringList kDayHospital = {
    "update stacion set repn=:b, out_stac='2018-03-07' where id_ill=:id",
    "update mtl set repn=:b where id_ill=:id",
    "update mtl set finish='2018-03-07' where id_ill=:id and nom_mtl=2",
};

// The common changes come first so that a case can override them. The Saturday case relies on
// this: out_stac is first set to 2018-03-07 and then to 2018-03-10; in the other order the 7th
// would win and the case would lose its point.
QStringList dayHospital(const QStringList& more)
{
    return kDayHospital + more;
}

// Empties the number of the card and sets a birth date one month before the first day of the
// report month. Cases put it first and may add a row of parents after it.
const QString kBaby = QStringLiteral("update stacion set number='', dr='2018-02-01' where id_ill=:id");
// The placeholder %1 takes seven SQL literals in the order of the columns from family to obl, so
// texts bring their own quotes and null goes without them. QString::arg returns a new string,
// which leaves this template usable for several cases, and :id stays in the text to be bound when
// the statement runs.
const QString kParentOf = QStringLiteral(
    "insert into parents (id_ill, repn, family, name, father, dr, seria, number, obl) values (:id, 1, %1)");

// One case of the report each: the changes that make it what it is (":id" the case, ":b" the
// day-hospital report of another hospital, ":c" the home-hospital report of the same one). Cases without changes stand between them, so that the keys the
// procedure keeps from row to row are met again after another one.
const QList<std::pair<const char*, QStringList>> kCases = {
    {"valid", {}},
    {"valid, same insurer and attachment", {}},
    {"stay numbers: below 1", {"update mtl set nom_mtl=0 where id_ill=:id and nom_mtl=1"}},
    {"stay numbers: not from 1", {"update mtl set nom_mtl=3 where id_ill=:id and nom_mtl=2"}},
    // Each value of a stay out of its range or missing, alone.
    {"observation standard out of range", {"update mtl set stan_obsl=7 where id_ill=:id and nom_mtl=1"}},
    {"treatment standard out of range", {"update mtl set stan_lecen=9 where id_ill=:id and nom_mtl=1"}},
    {"quality of the standard out of range", {"update mtl set kash_mes=5 where id_ill=:id and nom_mtl=1"}},
    {"result out of range", {"update mtl set res_lechen=9 where id_ill=:id and nom_mtl=1"}},
    {"outcome out of range", {"update mtl set ishod_lece=0 where id_ill=:id and nom_mtl=2"}},
    {"cure out of range", {"update mtl set kuracia=9 where id_ill=:id and nom_mtl=1"}},
    {"emergency mark out of range", {"update mtl set extren=5 where id_ill=:id and nom_mtl=2"}},
    {"interruption mark out of range", {"update mtl set interrupt=5 where id_ill=:id and nom_mtl=1"}},
    {"no bed profile", {"update mtl set profile=null where id_ill=:id and nom_mtl=1"}},
    {"no interruption mark", {"update mtl set interrupt=null where id_ill=:id and nom_mtl=2"}},
    {"no result", {"update mtl set res_lechen=null where id_ill=:id and nom_mtl=1"}},
    {"no outcome", {"update mtl set ishod_lece=null where id_ill=:id and nom_mtl=2"}},
    {"service-kind stay", {"update mtl set stan_obsl=7, vidmtl=1, kod_mes='7012345' where id_ill=:id and nom_mtl=2"}},
    {"outcome 8 on an ordinary bed", {"update mtl set ishod_lece=8 where id_ill=:id"}},
    {"outcome 8 on a phthisiatric bed", {"update mtl set ishod_lece=8, profile=99 where id_ill=:id"}},
    {"stay without its values",
     {"update mtl set profile=null, stac_diag='', interrupt=null, res_lechen=null, ishod_lece=null where id_ill=:id and "
      "nom_mtl=2"}},
    {"card out of range", {"update stacion set dokument=20, pol=3, dr=null where id_ill=:id"}},
    {"zero birth date", {"update stacion set dr='1899-12-30' where id_ill=:id"}},
    {"no document", {"update stacion set number='', d_nomber='' where id_ill=:id"}},
    {"insurer of another territory", {"update stacion set polis='9999' where id_ill=:id"}},
    {"uninsured", {"update stacion set polis='0' where id_ill=:id"}},
    {"unknown insurer", {"update stacion set polis='1234' where id_ill=:id"}},
    {"insurer given twice in the book", {"update stacion set polis='2779' where id_ill=:id"}},
    {"same insurer as before, other territory", {"update stacion set polis='2779', pol_obl='77' where id_ill=:id"}},
    {"insurer code with blanks", {"update stacion set polis=' 27 ' where id_ill=:id"}},
    {"card without its main diagnosis", {"update stacion set stac_diags='' where id_ill=:id"}},
    {"case against its stays",
     {"update stacion set sres_lechen=2, sishod_lece=3, in_stac='2018-02-28' where id_ill=:id"}},
    {"stays not joined", {"update mtl set startd='2018-03-06' where id_ill=:id and nom_mtl=2"}},
    {"one stay only", {"delete from mtl where id_ill=:id and nom_mtl=2"}},
    {"claim of the stages",
     {"update mtl set cost_sf=100 where id_ill=:id and nom_mtl=1", "update mtl set cost_sf=50.5 where id_ill=:id and nom_mtl=2",
      "update stacion set sum_mek=150 where id_ill=:id"}},
    {"intensive care without its standard", {"update mtl set intensiv=2, kod_mes_it='' where id_ill=:id"}},
    {"intensive care beyond the first standard's term", {"update mtl set intensiv=5, kod_mes_it='42' where id_ill=:id"}},
    {"intensive care within the term", {"update mtl set intensiv=3, kod_mes_it=' 42' where id_ill=:id"}},
    {"child on an adults' bed", {"update stacion set vozrast=10 where id_ill=:id", "update mtl set profile=98 where id_ill=:id"}},
    {"joint stay without its days", {"update mtl set append=1, app_kd=null where id_ill=:id"}},
    {"joint stay with a patient of four or more", {"update mtl set append=1, app_kd=3 where id_ill=:id"}},
    {"baby without a parent", {kBaby}},
    {"baby's parent without names", {kBaby, kParentOf.arg("'', '', '', null, '', '', ''")}},
    {"baby's parent of another region", {kBaby, kParentOf.arg("'ИВАНОВА', 'АННА', 'ИВАНОВНА', '1990-01-01', '', '123', '77'")}},
    {"parent of an adult", {kParentOf.arg("'ИВАНОВА', 'МАРИЯ', 'ПЕТРОВНА', '1899-12-30', '', '', '34'")}},
    {"standard given in two rows of the book", {"update mtl set kod_mes='3012345' where id_ill=:id"}},
    {"standard and diagnosis of another list", {"update mtl set kod_mes='3054321', stac_diag='E11' where id_ill=:id"}},
    {"unknown standard", {"update mtl set kod_mes='3999999' where id_ill=:id"}},
    {"standard of a day hospital on a round-the-clock stay", {"update mtl set kod_mes='7012345' where id_ill=:id"}},
    {"standard of a level without plan", {"update mtl set kod_mes='4012345' where id_ill=:id"}},
    {"long standard code", {"update mtl set kod_mes='00000000000212' where id_ill=:id"}},
    {"accompanying standards",
     {"update mtl set accomp1='E11', mes_acc1='3054321', accomp2='J00', mes_acc2='3999999' where id_ill=:id"}},
    {"third accompanying disease at its level", {"update mtl set accomp3='E11', mes_acc3='3054321' where id_ill=:id"}},
    {"accompanying standard of a service-kind stay", {"update mtl set mes_acc1='3054321', vidmtl=1 where id_ill=:id and nom_mtl=2"}},
    // Each diagnosis of a woman of 40 against the directory: unknown, not paid, not for her sex,
    // not for her age.
    {"diagnoses: unknown, for men, not paid, for children",
     {"update mtl set stac_diag='X99.9', accomp1='N40', accomp2='Z00.0', accomp3='P07' where id_ill=:id",
      "update stacion set pol=2 where id_ill=:id"}},
    {"diagnoses: not paid, for children, for men, unknown",
     {"update mtl set stac_diag='Z00.0', accomp1='P07', accomp2='N40', accomp3='X99.9' where id_ill=:id",
      "update stacion set pol=2 where id_ill=:id"}},
    {"diagnoses: for men, unknown, for children, not paid",
     {"update mtl set stac_diag='N40', accomp1='X99.9', accomp2='P07', accomp3='Z00.0' where id_ill=:id",
      "update stacion set pol=2 where id_ill=:id"}},
    {"diagnoses: for children, not paid, unknown, for men",
     {"update mtl set stac_diag='P07', accomp1='Z00.0', accomp2='X99.9', accomp3='N40' where id_ill=:id",
      "update stacion set pol=2 where id_ill=:id"}},
    {"diagnoses with signs", {"update mtl set stac_diag='I10*', accomp1='E11+', accomp2='*' where id_ill=:id"}},
    {"heading with subheadings", {"update mtl set stac_diag='J45' where id_ill=:id"}},
    {"child's diagnoses", {"update mtl set stac_diag='P07', accomp1='X99.9' where id_ill=:id", "update stacion set vozrast=0 where id_ill=:id"}},
    {"bed profile the fund does not know", {"update mtl set profile=97 where id_ill=:id"}},
    {"profile of care of another bed profile", {"update mtl set pr_fed=7 where id_ill=:id"}},
    {"profile of care of the bed profile", {"update mtl set pr_fed=5 where id_ill=:id"}},
    {"bed profile without federal profiles", {"update mtl set profile=21, pr_oms=2, pr_fed=7 where id_ill=:id"}},
    {"voucher after admission", {"update stacion set tal_d='2018-03-03' where id_ill=:id"}},
    {"method without its service", {"update mtl set vmp_met=501 where id_ill=:id"}},
    {"method with its service",
     {"update mtl set vmp_met=501 where id_ill=:id",
      "insert into mtlusl (id_ill, nom_mtl, uslug, kolvo) values (:id, 1, 'A16.12.004.009', 1)"}},
    {"day hospital on working days", kDayHospital},
    {"day hospital discharging on a Saturday",
     dayHospital({"update stacion set out_stac='2018-03-10' where id_ill=:id",
                  "update mtl set finish='2018-03-10' where id_ill=:id and nom_mtl=2"})},
    {"day hospital with a service on a Sunday",
     dayHospital({"insert into mtlusl (id_ill, nom_mtl, uslug, kolvo, dokaz) values (:id, 1, 'A16.01.001', 1, '2018-03-04')"})},
    {"day hospital on a day it closed",
     dayHospital({"insert into holiday_except (id, lpu_code, except_day, day_type) values (9002, 2, '2018-03-07', 2)"})},
    {"profile without a plan", {"update mtl set profile=21, pr_oms=2 where id_ill=:id"}},
    {"hospital at home, whose hospital has no plan of its kind",
     {"update stacion set repn=:c where id_ill=:id", "update mtl set repn=:c, profile=21, pr_oms=2 where id_ill=:id"}},
    {"veteran missing from the register", {"update stacion set vov=1 where id_ill=:id"}},
    {"veteran in the register",
     {"update stacion set vov=1, family='Петров', name='Пётр', father='Иванович', dr='1925-01-01' where id_ill=:id"}},
    {"attached to no organisation of the fund", {"update stacion set mcod='999999' where id_ill=:id"}},
    {"attached after a blank", {"update stacion set mcod=' 34000' where id_ill=:id"}},
    {"no attachment", {"update stacion set mcod='' where id_ill=:id"}},
    {"speciality missing from the directory", {"update mtl set prvs=27 where id_ill=:id"}},
    {"same speciality again", {"update mtl set prvs=27 where id_ill=:id"}},
    {"speciality of the directory", {"update mtl set prvs=112233 where id_ill=:id"}},
    {"speciality of another directory", {"update mtl set prvs=27, tip_vrspr='V015' where id_ill=:id"}},
    {"fertilisation cycle with a stage left out",
     {"insert into maked_eco (id_ill, stage) values (:id, 1)", "insert into maked_eco (id_ill, stage) values (:id, 3)"}},
    {"paid fertilisation scheme",
     {"insert into maked_eco (id_ill, stage) values (:id, 1)", "insert into maked_eco (id_ill, stage) values (:id, 2)",
      "insert into maked_eco (id_ill, stage) values (:id, null)"}},
    {"presented again, absent last month", {"update stacion set pr_nov=1 where id_ill=:id"}},
    {"presented again, last month without sanction",
     {"update stacion set pr_nov=1, family='Сидоров' where id_ill=:id",
      "insert into stacion (id_ill, repn, family, name, father, dr) select 9001, 9001, family, name, father, dr from stacion "
      "where id_ill=:id"}},
    {"identity documents of the out-of-territory checks",
     {"update stacion set vpolis=1, d_seria='', d_nomber='', dokument=1, vozrast=9, date_n='2018-12-31', date_e='2018-01-01' "
      "where id_ill=:id",
      "update mtl set vr_spec='' where id_ill=:id"}},
    {"newborn", {"update stacion set novor='2150318' where id_ill=:id"}},
    {"valid, last", {}},
};

// Both tests of this fixture read one database, built once for the suite. A test that changes it
// has to undo its changes, or the result of the other would depend on the order in which they run.
class ProverkiEquivalenceTest : public ::testing::Test {
protected:
    // The order of the steps matters: books first, then the load of valid cases, then the report
    // rows that :b and :c stand for, and last the changes that refer to all of them.
    static void SetUpTestSuite()
    {
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        skipSeededNumbers(c);
        loadReference(c);
        const char* books[] = {
            // The report's hospital of the district level, where a third accompanying disease is
            // flagged; the ICD-10 book the cases are checked against, in place of the seed's.
            "update lpu set urov = 'Р' where id = 1",
            "delete from nozolog",
            // A licence of the stored bed profile for adults only.
            "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, vozrast, mz, date_beg, date_end) "
            "values (9001, 1, 1, 1, 'В', 1, '2000-01-01', '2100-12-31')",
            "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, date_beg, date_end) values (9002, 2, 2, 1, '2000-01-01', '2100-12-31')",
            "insert into lst_koiki (tip, oms, new_bed, profil) values (99, 35, 0, 'фтизиатрические')",
            "insert into lst_koiki (tip, oms, new_bed, profil) values (98, 10, 0, 'взрослые')",
            // An insurer of another territory, and a code the book gives twice (the first row counts).
            "insert into company (id, comp_code, comp_name, terr_code) values (99, '9999', 'СМО другой области', '77000')",
            "insert into company (id, comp_code, comp_name, terr_code) values (98, '2779', 'СМО дубль', '77000')",
            "insert into company (id, comp_code, comp_name, terr_code) values (97, ' 27', 'СМО с пробелами', '3400')",
            "insert into usl_cost (uslug, ts, cost, dbeg) values ('A16.01.001', 1, 100, '2000-01-01')",
            // Standards, one of them valid in two rows at once (the first row counts).
            "insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) values ('3012345', '2018-01-01', 'I10,I11', '2', '-', '', '')",
            "insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) values ('3012345', '2017-06-01', 'E10', '1', '', '-', '')",
            "insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) values ('3054321', '2018-01-01', 'E10-E14', '2', '', '-', '')",
            "insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) values ('7012345', '2018-01-01', 'I10', '2', '', '', '')",
            "insert into mes (kod, datefrom, nozolog, voz, ur_r, ur_g, ur_k) values ('4012345', '2018-01-01', 'I10', '2', '', '', '-')",
            // Terms of intensive care, one valid in two rows at once (the first row counts).
            "insert into mes_it (kod, datefrom, srok) values (42, '2018-01-01', 3)",
            "insert into mes_it (kod, datefrom, srok) values (42, '2017-01-01', 10)",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (901, 'I10', '1', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (902, 'E11', 'T', 'T', 'T', 'T', 'T')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (903, 'N40', '1', '1', '1', '1', '0')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (904, 'P07', '1', '0', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (905, 'Z00.0', '0', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (906, 'J45', '1', '1', '1', '1', '1')",
            "insert into nozolog (id, code, oms, oms_vz, oms_d, m, f) values (907, 'J45.0', '1', '1', '1', '1', '1')",
            "insert into vmp (id, vmp_mes, met_kod, uslug, datefrom) values (1, '1', '501', 'A16.12.004.009,A16.12.004.010', '2018-01-01')",
            "insert into planindex (id, lpu, oplat, ts, profile, nsz) values (9001, 1, 1, 1, 1, 0)",
            "insert into plan2month (plan_idx, n_month, ry_m, gy_m, ky_m) values (9001, 3, 100, 0, 0)",
            "insert into veteran (family, name, father, dr) values ('ПЕТРОВ', 'ПЁТР', 'ИВАНОВИЧ', '1925-01-01')",
            "insert into v004 (idmsp, mspname) values ('1122', 'Терапия')",
            "delete from fed_to_zared",
            "insert into fed_to_zared (kod_old, kod_new) values (1, 5)",
            "insert into fed_to_zared (kod_old, kod_new) values (1, 6)",
            "update lpu_mcod set mcod=' 34000' where mcod='340003'",
            "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) values (9001, 1, 1, 1, '0', '2018-02-01', '2018-02-28')",
        };
        // The statements run in list order, which the books depend on: nozolog and fed_to_zared
        // are emptied before their own rows go in, and would end up empty the other way round. The
        // texts contain Cyrillic letters, hence fromUtf8. The February report 9001 added here is
        // the one that a later case copies its patient into.
        for (const char* sql : books)
            c.execute(QString::fromUtf8(sql));

        zared::testing::TempDir dir;
        FolderTables t;
        // One card with two stays is made for each entry of kCases, so card i belongs to entry i -
        // 1.
        for (int i = 1; i <= int(kCases.size()); ++i) {
            t.stacion << validStacion(i);
            t.mtl << validMtl(i, 1) << validMtl(i, 2);
            // The first stay ends on the day the second begins, March 5, which joins the two. The
            // case of stays not joined breaks exactly this by moving the second start to March 6.
            setField(t.mtl[t.mtl.size() - 2], "END", QDate(2018, 3, 5));
            setField(t.mtl.last(), "START", QDate(2018, 3, 5));
        }
        // The folder is written with valid cases only. Their changes are made later in the
        // database itself, so the values out of range do not have to pass through the load.
        writeFolder(dir.path(), t);
        DatabaseSource db(c);
        loadFolder(dir.path(), db, loadInput(0));
        // Taken from stacion because the books have already put a report 9001 into reports, which
        // has no case at this point. It also has to be read before the changes are applied, as one
        // of them adds a card under 9001.
        repnA_ = c.scalar(QStringLiteral("select max(repn) from stacion")).toInt();
        // A report of another hospital and another type of stay, matching the licence row of
        // hospital 2 in the books. It starts without cases; the statements that name :b move
        // theirs into it.
        ReportRowInput day;
        day.lpu = 2;
        day.oplat = 1;
        day.tipStac = 2;
        day.dateBeg = QDate(2018, 3, 1);
        day.dateEnd = QDate(2018, 3, 31);
        day.now = QDateTime(QDate(2018, 4, 5), QTime(9, 0));
        day.actFileName = QStringLiteral("Дн0504_0900.txt");
        day.computerName = QStringLiteral("ws-12");
        repnB_ = InsertReportRow(db, day);
        // Only the hospital and the type of stay change; the payment kind, the dates and the other
        // values carry over from the day-hospital row. Hospital 1 is also the one whose only added
        // plan row is for type of stay 1.
        day.lpu = 1;
        day.tipStac = 3;
        repnC_ = InsertReportRow(db, day);
        // Sorting by id_ill is what ties a loaded card to its entry in kCases: the lowest number
        // gets the first entry. This holds as long as the load numbers the cards in the order of
        // the folder.
        const QList<SqlRow> ids = db.select(QStringLiteral("select id_ill from stacion where repn=:r order by id_ill"),
                                            {{"r", repnA_}});
        // Stops the setup on a wrong number of cards; otherwise the loop below would change the
        // wrong cases or read past the end of the list.
        ASSERT_EQ(ids.size(), kCases.size());
        // The statements of a case run in the order written, and some build on the one before. The
        // patient presented again is first renamed to Сидоров and then copied into report 9001, so
        // both cards carry the same name. Each statement is given all three values, whichever of
        // them it names.
        for (qsizetype i = 0; i < kCases.size(); ++i)
            for (const QString& sql : kCases.at(i).second)
                db.execute(sql, QVariantMap{{"id", ids.at(i).value("ID_ILL")}, {"b", repnB_}, {"c", repnC_}});
    }
    // Releases the database when the suite ends; being static, it would otherwise live until the
    // program exits.
    static void TearDownTestSuite() { db_.reset(); }

    // Static because googletest makes a new fixture object for each test, while the setup of the
    // suite runs once and without an object.
    static std::unique_ptr<zared::testing::TestDatabase> db_;
    // The report loaded from the folder. It keeps the cases that no statement moves to one of the
    // other two.
    static int repnA_;
    // The report of hospital 2 with type of stay 2, bound to :b.
    static int repnB_;
    // The report of hospital 1 with type of stay 3, bound to :c.
    static int repnC_;
};

// Stays empty until SetUpTestSuite fills it, so the tests may use it only through the fixture.
std::unique_ptr<zared::testing::TestDatabase> ProverkiEquivalenceTest::db_;
int ProverkiEquivalenceTest::repnA_ = 0;
int ProverkiEquivalenceTest::repnB_ = 0;
int ProverkiEquivalenceTest::repnC_ = 0;

TEST_F(ProverkiEquivalenceTest, EveryValueOfEveryRowAsBeforeOnCasesThatSetEveryFlag)
{
    DatabaseSource db(db_->connection());
    // The three reports go into one call, so the procedures also cross from one report to another
    // while they keep keys between rows.
    const Comparison cmp = compareProcedures(db, {repnA_, repnB_, repnC_});
    EXPECT_TRUE(cmp.differences.isEmpty()) << cmp.differences.join('\n').toStdString();
    // Each case has two stays and a single one loses its second by a delete, hence the minus one:
    // 10 cases would give 19 rows. A new case that adds or removes a stay changes this formula.
    // The card copied into report 9001 does not count, as that report is not asked for.
    EXPECT_EQ(cmp.rows, 2 * kCases.size() - 1) << "every stay of the payment kind, the removed one not";
    // Holds only if the rows have more than 100 columns on average, so a result cut down to a few
    // columns cannot pass as equal.
    EXPECT_GT(cmp.values, 100 * cmp.rows);
    // Equal results say little about a flag that no case raises. The names of such flags are
    // joined into the text compared here, so a failure lists what the cases no longer cover.
    EXPECT_EQ(checksNeverSet(cmp.reference).join(' ').toStdString(), "") << "the cases set every flag";
    // Both reports' rows, by case.
    EXPECT_EQ(compareProcedures(db, {repnC_, repnB_, 0, repnA_}).differences.join('\n').toStdString(), "");
    // Finds the day-hospital cases by the parameter :b in their statements, so a further case of
    // that kind is counted without a change here.
    const auto dayCases = std::count_if(kCases.cbegin(), kCases.cend(), [](const auto& k) {
        return k.second.join(' ').contains(QStringLiteral(":b"));
    });
    // Four cases name :b and each keeps both stays, so the day-hospital report alone has to give 8
    // rows.
    EXPECT_EQ(compareProcedures(db, {repnB_}).rows, 2 * dayCases);
}

// With the books gone the lookups of the procedures find nothing, which tests how both treat
// missing rows and the nulls that come of them.
TEST_F(ProverkiEquivalenceTest, EveryValueAsBeforeWithTheBooksEmpty)
{
    db::Connection& c = db_->connection();
    // Opened before the first change and on the same connection the procedures run on, so they see
    // the emptied books although nothing is committed.
    db::Transaction tr(c);
    DatabaseSource db(c);
    // The rows of nozolog stay and only lose their codes, while the other books listed lose their
    // rows.
    for (const char* sql : {"update nozolog set code=null", "delete from veteran", "delete from v004", "delete from lpu_mcod",
                            "delete from mes", "delete from mes_it", "delete from fed_to_zared", "delete from pass_lpu",
                            "delete from planindex", "delete from company", "delete from holiday"})
        db.execute(QString::fromLatin1(sql), {});
    const Comparison cmp = compareProcedures(db, {repnA_, repnB_, repnC_});
    EXPECT_TRUE(cmp.differences.isEmpty()) << cmp.differences.join('\n').toStdString();
    // The same number of rows as with full books: a missing book entry may change the flags of a
    // stay but must not drop the stay from the result.
    EXPECT_EQ(cmp.rows, 2 * kCases.size() - 1);
    // Gives the books back to the other test of the fixture. The checks above are EXPECT and not
    // ASSERT, so a failed one does not leave the test before this line.
    tr.rollback();
}

// Generated reports as hospitals send them, faults, repeats and overlaps among them, of each
// type of stay the checks tell apart and of high-tech care.
TEST(ProverkiEquivalence, EveryValueAsBeforeOnGeneratedReports)
{
    // The options in which the reports differ; all other settings are the same or derived from
    // these in the loop.
    struct Report {
        const char* what;
        int cases;
        int tipStac;
        int oplat;
    };
    // The first three rows vary the type of stay under payment kind 1; the last returns to type 1
    // with payment kind 6.
    const Report reports[] = {
        {"round-the-clock", 10000, 1, 1},
        {"day hospital", 600, 2, 1},
        {"hospital at home", 300, 3, 1},
        {"high-tech care", 300, 1, 6},
    };
    // A database apart from the fixture's, without its books and changed cases. The reports of all
    // passes gather in it, so every pass has to ask for its own report by number.
    auto dbHolder = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
    db::Connection& c = dbHolder->connection();
    skipSeededNumbers(c);
    loadReference(c);
    DatabaseSource db(c);
    for (const Report& r : reports) {
        SCOPED_TRACE(r.what);
        zared::testing::TempDir dir;
        reportgen::GeneratorOptions o;
        o.cases = r.cases;
        o.tipStac = r.tipStac;
        o.oplat = r.oplat;
        o.faults = reportgen::FaultNames();
        // One fault count for each 200 cases and at least 1: 10000 cases give 50, 600 give 3 and
        // 300 give 1. Without the lower bound a report of fewer than 200 cases would get 0.
        o.faultCount = std::max(1, r.cases / 200);
        o.repeatEvery = 40;
        o.overlapEvery = 55;
        // Derived from the row alone, so each run uses the same seeds, and they differ from report
        // to report: 10001, 602, 303 and 301.
        o.seed = quint32(r.cases + r.tipStac);
        reportgen::GenerateReport(dir.path(), o);
        {
            // The block commits the reference rows and ends the transaction before loadFolder goes
            // to work on the same connection.
            db::Transaction t(c);
            reportgen::FillSampleReferences(c, o);
            t.commit();
        }
        // The type of stay and the payment kind have to repeat those given to the generator, or
        // the folder would be loaded as a report of another kind than it was made for.
        CaseLoadInput in = loadInput(0);
        in.tipStac = r.tipStac;
        in.oplat = r.oplat;
        // The hospital is passed from the generator's options, so the report is loaded for the
        // hospital it was generated for.
        loadFolder(dir.path(), db, in, o.lpuId);
        // The highest number is the report just loaded. Asking reports directly works here because
        // this test adds no row like the fixture's 9001.
        const int repn = c.scalar(QStringLiteral("select max(repn) from reports")).toInt();
        const Comparison cmp = compareProcedures(db, {repn});
        EXPECT_TRUE(cmp.differences.isEmpty()) << cmp.differences.join('\n').toStdString();
        // Two empty results would show no difference, so a lower bound is needed: 7000 rows for
        // 10000 cases, 420 for 600, 210 for 300. It is a bound and not an exact number because
        // cases that are not local drop out while further stages add rows. Multiplying before
        // dividing keeps the integer arithmetic exact.
        EXPECT_GE(cmp.rows, r.cases * 7 / 10) << "the local cases of the report, with their stages";
    }
}

} // namespace
