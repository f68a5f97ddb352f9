// The control checks of a budget report on the real schema: a stored budget stage valid in
// every respect, changed in one value per row, read back through SP_PROVERKI_B and judged by
// the rules; the procedures the flags come from; the register the lists take their sums from.

#include "BudgetControlChecks.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"
#include "tolvek/intake/IntakeAdapters.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::budget;
using intake::CheckHit;
using intake::CheckKind;

namespace {

// The setup statements spell both numbers as literals (5001, 7001), and so do several rows of the
// tables below. A change here has to be made in that SQL too, or the queries will look for a
// report and a case that nobody stored.
constexpr int kRepn = 5001;
constexpr int kIdIll = 7001;

// One database serves the whole suite, because it is built once and the tests only borrow its
// connection. Each test that changes data does so inside a transaction and rolls it back, so the
// stored case stays valid and the tests can run in any order.
class BudgetControlChecksTest : public ::testing::Test {
protected:
    // Stores one report with one case of one stage, consistent in every field the rules compare:
    // the card and the stage share their dates, result 1 and outcome 1. Standard 3111001 lists
    // X99, Z00 and P07 among its diagnoses although X99 is absent from nozolog. That lets the B9,
    // B10 and B11 rows set these codes without also raising the diagnosis mismatch of A28.
    static void SetUpTestSuite()
    {
        // The statements below update hospital 1 and delete from nozolog, so they count on the
        // created database already holding rows of its own.
        db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        db::Connection& c = db_->connection();
        const char* setup[] = {
            // Hospital 1 of the district level ("Р"); its bed profile 11 is the fund's profile 1.
            "update lpu set urov = 'Р' where id = 1",
            "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end) "
            "values (5001, 1, 1, 2, '0', '2018-03-01', '2018-03-31')",
            "insert into stacion (id_ill, repn, family, name, father, pol, dr, raion, dokument, d_nomber, number, polis, "
            "nomib, num_karta, in_stac, out_stac, sres_lechen, sishod_lece, vozrast) values (7001, 5001, 'ИВАНОВ', "
            "'ИВАН', 'ИВАНОВИЧ', 1, '1970-05-01', 'ЗАРЕЧНЫЙ', 14, '123456', '3400000000000001', '2778', '101', '5', "
            "'2018-03-01', '2018-03-11', 1, 1, 47)",
            "insert into mtl (id, id_ill, repn, nom_mtl, oplat, profile, kod_mes, stac_diag, mes_acc1, mes_acc2, "
            "mes_acc3, accomp_l1, accomp_l2, accomp_l3, stan_obsl, stan_lecen, kash_mes, res_lechen, ishod_lece, "
            "kuracia, extren, interrupt, intensiv, kod_mes_it, startd, finish, vidmtl) values (9001, 7001, 5001, 1, 2, "
            "11, '3111001', 'I10', '0', '0', '0', 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, '0', '2018-03-01', '2018-03-11', 0)",
            // Standards of the district level with their budget price; 6111001 is one of home care.
            "insert into mes (kod, datefrom, name, srok, nozolog, voz, costrayongb, costtowngb) values "
            "('3111001', '1990-01-01', 'Гипертония', 10, 'I10,E11,N40,X99,Z00,P07', '1', 9000, 9000)",
            "insert into mes (kod, datefrom, name, srok, nozolog, voz, costrayongb) values "
            "('3111002', '1990-01-01', 'Диабет', 10, 'E11,N40', '1', 8000)",
            "insert into mes (kod, datefrom, name, srok, nozolog, voz, costrayongb) values "
            "('6111001', '1990-01-01', 'На дому', 10, 'I10', '1', 7000)",
            "insert into mes_it (kod, datefrom, name, srok) values (501, '1990-01-01', 'Реанимация', 3)",
            // ICD-10, in place of the seed's: code, budget, budget adults, budget children, men, women.
            "delete from nozolog",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9901, 'I10', '1', '1', '1', '1', '1')",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9902, 'E11', 'T', 'T', 'T', 'T', 'T')",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9903, 'N40', '1', '1', '1', '1', '0')",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9904, 'Z00', '0', '1', '1', '1', '1')",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9905, 'P07', '1', '0', '1', '1', '1')",
            "insert into nozolog (id, code, bud, b_vz, b_d, m, f) values (9906, 'J45', '1', '1', '1', '1', '1')",
            // Budget licences of hospital 1 for the profile, round-the-clock and at home.
            "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
            "values (9001, 1, 1, 1, 2, '1990-01-01', '2100-12-31')",
            "insert into pass_lpu (id, lpu_code, tip_stac, prof_code, mz, date_beg, date_end) "
            "values (9002, 1, 3, 1, 2, '1990-01-01', '2100-12-31')",
        };
        // The order of the list matters: the report comes before its case and the case before its
        // stage, and nozolog is emptied before the test's own codes go in. The literals hold
        // Cyrillic text, hence the UTF-8 conversion.
        for (const char* sql : setup)
            c.execute(QString::fromUtf8(sql));
    }
    // Releases the database when the suite ends. Left to the static pointer, it would live on
    // until the static objects are destroyed at process exit.
    static void TearDownTestSuite() { db_.reset(); }

    // Static because SetUpTestSuite runs before any fixture object exists, while gtest makes a new
    // fixture object for each test.
    static std::unique_ptr<zared::testing::TestDatabase> db_;
};

// The out-of-class definition that a non-inline static member needs; without it the test does not
// link.
std::unique_ptr<zared::testing::TestDatabase> BudgetControlChecksTest::db_;

// One expected hit of a table row: its kind, its exact message and the passes that must report it.
// A pass whose bit is not set must not report it.
struct Expect {
    CheckKind kind;
    // UTF-8 bytes, turned into a QString only when the expected hits of a pass are built.
    const char* text;
    unsigned passes; // bit 1 << pass
};

// The shift equals the pass number, so bit 0 stays unused: P1 is 2, P2 is 4, P3 is 8 and P12 is 6.
constexpr unsigned P1 = 1u << 1, P2 = 1u << 2, P3 = 1u << 3, P12 = P1 | P2;
// Short names that keep a table row readable; they stand for the kind at the head of each expected
// hit.
constexpr CheckKind B = CheckKind::Blocking, P = CheckKind::Permissible, H = CheckKind::HospProg;

// Runs the statements in list order, so a later one sees what an earlier one did. The caller must
// have a transaction open, since nothing here undoes the changes.
void apply(intake::SqlSource& db, const QStringList& changes)
{
    // Only a statement that mentions :id gets the case's key bound. Others, such as "delete from
    // pass_lpu", run with an empty map. The test is a plain substring search, so a placeholder
    // that merely begins with :id would be taken for it too.
    for (const QString& sql : changes)
        db.execute(sql, sql.contains(QStringLiteral(":id")) ? QVariantMap{{"id", kIdIll}} : QVariantMap{});
}

// Flattens hits into one string so that a failed comparison prints both lists in full. Each hit
// becomes the number of its kind, a space and its message, joined by " | ". The order of hits
// therefore counts, while the middle value of a hit (the 0 in the expected ones) is left out of
// the comparison.
std::string hitsText(const QList<CheckHit>& hits)
{
    QStringList t;
    for (const CheckHit& h : hits)
        t << QString::number(int(h.kind)) + QLatin1Char(' ') + h.message;
    return t.join(QLatin1String(" | ")).toStdString();
}

// For each table row the stored case is changed, read back and judged on passes 1, 2 and 3, and
// the hits must match exactly. A rule that fires without being expected fails the row just as a
// silent one does.
TEST_F(BudgetControlChecksTest, EachRuleFiresOnItsOwnFieldWithItsTextMarkAndPasses)
{
    // The members are filled by position. A row that sets dupLicences therefore has to spell out
    // tipStac before it, as in "{}, 1, true".
    struct Row {
        // Serves only as the label in failure output; nothing is looked up by it.
        const char* rule;
        QStringList change; // on the stored case (:id), rolled back afterwards
        // Listed in the order the evaluator returns them. An empty list means that no pass may
        // report anything.
        QList<Expect> expected;
        int tipStac = 1;
        bool dupLicences = false;
    };
    // QString::arg replaces every occurrence of the lowest marker, so one arg(1) fills the number
    // in all three column names. For example, arg(1).arg("3111002", "N40").arg(1) gives
    // mes_acc1='3111002', accomp1='N40', accomp_l1=1. The order of the calls must follow the order
    // of the markers.
    const QString mes1 = QStringLiteral("update mtl set mes_acc%1='%2', accomp%1='%3', accomp_l%1=%4 where id_ill=:id");
    // Where two rules compare the same value, a row changes both sides to isolate one. A7 sets
    // result 7 on the stage and on the card, so the card-against-stage rule of A41 stays quiet. B2
    // moves the admission to 2018-03-12 along with the stage start, so that only the end before
    // the start is left. Limits are tried from both sides: standard 501 has a term of 3 days, so
    // intensiv=4 is reported and intensiv=3 is not.
    const QList<Row> table = {
        {"valid stage", {}, {}},
        {"A1", {"update mtl set stan_obsl=5 where id_ill=:id"}, {{B, "Невозм.зн.поля STAN_OBSL.", P12}}},
        {"A1 without a standard code", {"update mtl set stan_obsl=5, kod_mes='0' where id_ill=:id"}, {}},
        {"A2", {"update mtl set stan_lecen=0 where id_ill=:id"}, {{B, "Невозм.зн.поля STAN_LECEN.", P12}}},
        {"A3", {"update mtl set kash_mes=3 where id_ill=:id"}, {{B, "Невозм.зн.поля KASH_MES.", P12}}},
        {"A4", {"update mtl set kuracia=4 where id_ill=:id"}, {{B, "Невозм.зн.поля KURACIA.", P12}}},
        {"A5", {"update mtl set extren=2 where id_ill=:id"}, {{B, "Невозм.зн.поля EXTREN.", P12}}},
        {"A6", {"update mtl set interrupt=2 where id_ill=:id"}, {{B, "Невозм.зн.поля INTERRUPT.", P12}}},
        {"A7", {"update mtl set res_lechen=7 where id_ill=:id", "update stacion set sres_lechen=7 where id_ill=:id"},
         {{B, "Невозм.зн.поля RES_LECHEN.", P12}}},
        {"A8", {"update mtl set ishod_lece=9 where id_ill=:id", "update stacion set sishod_lece=9 where id_ill=:id"},
         {{B, "Невозм.зн.поля ISHOD_LECE.", P12}}},
        {"A9 (and no licence for no profile)", {"update mtl set profile=null where id_ill=:id"},
         {{B, "Отс.проф.в МТЛ.", P12}, {B, "Отс.лиц.", P12}}},
        {"A10 (and the diagnosis outside the standard)", {"update mtl set stac_diag='' where id_ill=:id"},
         {{B, "Отс.диаг.в МТЛ.", P12}, {B, "Несоот.диаг.МЭСу по осн.заб.(3111001, ).", P12}}},
        {"A11", {"update mtl set intensiv=null where id_ill=:id"}, {{B, "Отс.интен.тер.в МТЛ.", P12}}},
        {"A12 (an empty value is not 0 or 1 either)", {"update mtl set interrupt=null where id_ill=:id"},
         {{B, "Невозм.зн.поля INTERRUPT.", P12}, {B, "Отс.зак.сл.в МТЛ.", P12}}},
        {"A13", {"update mtl set res_lechen=null where id_ill=:id", "update stacion set sres_lechen=null where id_ill=:id"},
         {{B, "Отс.рез.леч.в МТЛ.", P12}}},
        {"A14", {"update mtl set ishod_lece=null where id_ill=:id", "update stacion set sishod_lece=null where id_ill=:id"},
         {{B, "Отс.исх.леч.в МТЛ.", P12}}},
        {"A15", {"update stacion set dokument=15 where id_ill=:id"}, {{B, "Невозм.зн.поля DOKUMENT.", P12}}},
        {"A16", {"update stacion set pol=3 where id_ill=:id"}, {{B, "Невозм.зн.поля POL.", P12}}},
        {"A17 (with the birth-date rules)", {"update stacion set dr=null where id_ill=:id"},
         {{B, "Отс.дата рожд.", P12},
          {B, "Не введена или не корректная дата рождения.", P12},
          {B, "Год рожд.долж.нач.на 19 или 20.", P12}}},
        {"A18: permissible list only", {"update stacion set number='', d_nomber='' where id_ill=:id"},
         {{P, "Не зап.ни один док.", P2}}},
        {"A19", {mes1.arg(1).arg("3111002", "N40").arg(1), "update stacion set pol=2 where id_ill=:id"},
         {{B, "Несоот.нозол. и пола по соп.заб.№1.", P12}}},
        {"A19 without the disease's level", {mes1.arg(1).arg("3111002", "N40").arg(0), "update stacion set pol=2 where id_ill=:id"},
         {}},
        {"A20", {mes1.arg(2).arg("3111002", "N40").arg(1), "update stacion set pol=2 where id_ill=:id"},
         {{B, "Несоот.нозол. и пола по соп.заб.№2.", P12}}},
        {"A21 (a third disease at a district hospital)",
         {mes1.arg(3).arg("3111002", "N40").arg(1), "update stacion set pol=2 where id_ill=:id"},
         {{B, "Несоот.нозол. и пола по соп.заб.№3.", P12}, {B, "Кол-во соп.заб.прев.допуст.кол-во.", P12}}},
        {"A22", {"update mtl set kod_mes='6111001' where id_ill=:id"}, {{B, "Несоот.кода МЭСа типу стац.(6111001)", P12}}},
        {"A22: a home-care code at home", {"update reports set tip_stac=3 where repn=5001", "update mtl set kod_mes='6111001' where id_ill=:id"},
         {}, 3},
        {"A23", {"delete from pass_lpu"}, {{B, "Отс.лиц.", P12}}},
        {"A23 with a profile licenced twice", {"delete from pass_lpu"}, {}, 1, true},
        {"A24", {mes1.arg(3).arg("3111002", "E11").arg(1)}, {{B, "Кол-во соп.заб.прев.допуст.кол-во.", P12}}},
        {"A24 at a regional hospital", {mes1.arg(3).arg("3111002", "E11").arg(1), "update lpu set urov='К' where id=1"}, {}},
        {"A25", {"update mtl set kod_mes='3999999' where id_ill=:id"}, {{B, "Несущ.МЭС.по осн.заб.(3999999).", P12}}},
        {"A26", {"update mes set costrayongb=null where kod='3111001'"},
         {{P, "Несоот.ур.проф.койки МЭСу по осн.заб.(3111001).", P12}}},
        {"A26 for a town standard", {"update mtl set kod_mes='4111001' where id_ill=:id",
                                     "update mes set kod='4111001', costtowngb=0 where kod='3111001'"},
         {{P, "Несоот.ур.проф.койки МЭСу по осн.заб.(4111001).", P12}}},
        {"A26 needs the licence", {"update mes set costrayongb=null where kod='3111001'", "delete from pass_lpu"},
         {{B, "Отс.лиц.", P12}}},
        {"A26 needs the licence, judged or not", {"update mes set costrayongb=null where kod='3111001'", "delete from pass_lpu"},
         {}, 1, true},
        {"A27", {"update mes set voz='2' where kod='3111001'"}, {{P, "Несоот.возр.МЭСу по осн.заб.(3111001, I10).", P12}}},
        {"A28", {"update mtl set stac_diag='J45' where id_ill=:id"}, {{B, "Несоот.диаг.МЭСу по осн.заб.(3111001, J45).", P12}}},
        {"A29", {mes1.arg(1).arg("3999999", "E11").arg(0)}, {{B, "Несущ.МЭС.по соп.заб.№1(3999999).", P12}}},
        {"A29 without the diagnosis", {mes1.arg(1).arg("3999999", "").arg(0)}, {}},
        {"A30", {mes1.arg(1).arg("3111002", "E11").arg(0), "update mes set costrayongb=0 where kod='3111002'"},
         {{P, "Несоот.ур.проф.койки МЭСу по соп.заб.№1(3111002).", P12}}},
        {"A31", {mes1.arg(1).arg("3111002", "E11").arg(0), "update mes set voz='2' where kod='3111002'"},
         {{P, "Несоот.возр.МЭСу по соп.заб.№1(3111002, E11).", P12}}},
        {"A32", {mes1.arg(1).arg("3111002", "I10").arg(0)}, {{B, "Несоот.диаг.МЭСу по соп.заб.№1(3111002, I10).", P12}}},
        {"A33", {mes1.arg(2).arg("3999999", "E11").arg(0)}, {{B, "Несущ.МЭС.по соп.заб.№2(3999999).", P12}}},
        {"A34", {mes1.arg(2).arg("3111002", "E11").arg(0), "update mes set costrayongb=0 where kod='3111002'"},
         {{P, "Несоот.ур.проф.койки МЭСу по соп.заб.№2(3111002).", P12}}},
        {"A35", {mes1.arg(2).arg("3111002", "E11").arg(0), "update mes set voz='2' where kod='3111002'"},
         {{P, "Несоот.возр.МЭСу по соп.заб.№2(3111002, E11).", P12}}},
        {"A36", {mes1.arg(2).arg("3111002", "I10").arg(0)}, {{B, "Несоот.диаг.МЭСу по соп.заб.№2(3111002, I10).", P12}}},
        {"A37", {mes1.arg(3).arg("3999999", "E11").arg(0)}, {{B, "Несущ.МЭС.по соп.заб.№3(3999999).", P12}}},
        {"A38", {mes1.arg(3).arg("3111002", "E11").arg(0), "update mes set costrayongb=0 where kod='3111002'"},
         {{P, "Несоот.ур.проф.койки МЭСу по соп.заб.№3(3111002).", P12}}},
        {"A39", {mes1.arg(3).arg("3111002", "E11").arg(0), "update mes set voz='2' where kod='3111002'"},
         {{P, "Несоот.возр.МЭСу по соп.заб.№3(3111002, E11).", P12}}},
        {"A40", {mes1.arg(3).arg("3111002", "I10").arg(0)}, {{B, "Несоот.диаг.МЭСу по соп.заб.№3(3111002, I10).", P12}}},
        {"A41", {"update stacion set sres_lechen=2 where id_ill=:id"}, {{B, "Несоот.рез.леч.по стац.карте и посл.МТЛ.", P12}}},
        {"A42", {"update stacion set sishod_lece=2 where id_ill=:id"}, {{B, "Несоот.исх.леч.по стац.карте и посл.МТЛ.", P12}}},
        {"A43", {"update mtl set intensiv=2 where id_ill=:id"}, {{P, "Нет кода МЭС по реанимации", P12}}},
        {"A44", {"update mtl set intensiv=4, kod_mes_it='501' where id_ill=:id"},
         {{P, "Срок интенсивной терапии > срока по МЭС интенсивной терапии", P12}}},
        {"A44 within the term", {"update mtl set intensiv=3, kod_mes_it='501' where id_ill=:id"}, {}},
        {"A45", {"update stacion set raion=' ' where id_ill=:id"}, {{B, "Не зап.поле RAION.", P12}}},
        {"A46 and A47: born in 1899", {"update stacion set dr='1899-05-01' where id_ill=:id"},
         {{B, "Не введена или не корректная дата рождения.", P12}, {B, "Год рожд.долж.нач.на 19 или 20.", P12}}},
        {"A47", {"update stacion set dr='2101-05-01' where id_ill=:id"}, {{B, "Год рожд.долж.нач.на 19 или 20.", P12}}},
        {"A48", {"update stacion set in_stac='1999-12-20', out_stac='1999-12-31' where id_ill=:id",
                 "update mtl set startd='1999-12-20', finish='1999-12-31' where id_ill=:id"},
         {{B, "Год даты вып.из стац.дол.быть текущ.или предыд.", P12}}},
        {"A49", {"update stacion set family='ИВАНОВ.' where id_ill=:id"}, {{P, "В фамилии бол.есть недоп.символы(.).", P12}}},
        {"A50", {"update stacion set name='ИВ,АН' where id_ill=:id"}, {{P, "В имени бол.есть недоп.символы(,).", P12}}},
        {"A51", {"update stacion set father='ИВАН_ОВИЧ' where id_ill=:id"}, {{P, "В отчестве бол.есть недоп.символы(_).", P12}}},
        {"A52", {"update stacion set family='И' where id_ill=:id"}, {{P, "Фамилия не может состоять из одного символа(И).", P12}}},
        {"A53", {"update stacion set name=' И ' where id_ill=:id"}, {{P, "Имя не может состоять из одного символа(И).", P12}}},
        {"A54", {"update stacion set father='И' where id_ill=:id"}, {{P, "Отчество не может состоять из одного символа(И).", P12}}},
        {"B1", {"update stacion set in_stac='2018-02-28' where id_ill=:id"}, {{B, "Несоот.дат по стац.карте и МТЛ.", P12}}},
        {"B2", {"update mtl set startd='2018-03-12' where id_ill=:id", "update stacion set in_stac='2018-03-12' where id_ill=:id"},
         {{B, "Дата окончания лечения по МТЛ меньше даты начала лечения.", P12}}},
        {"B3", {"insert into mtl (id, id_ill, repn, nom_mtl, oplat, profile, kod_mes, stac_diag, mes_acc1, mes_acc2, mes_acc3, "
                "stan_obsl, stan_lecen, kash_mes, res_lechen, ishod_lece, kuracia, extren, interrupt, intensiv, kod_mes_it, "
                "startd, finish, vidmtl) values (9002, 7001, 5001, 2, 2, 11, '3111001', 'I10', '0', '0', '0', 1, 1, 1, 1, 1, "
                "1, 0, 0, 0, '0', '2018-03-12', '2018-03-15', 0)",
                "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         {{B, "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ.", P12}}},
        {"B4", {"update stacion set num_karta='' where id_ill=:id"}, {{B, "Невозм.зн.поля NUM_KARTA", P1}}},
        {"B4: a negative number", {"update stacion set num_karta='-3' where id_ill=:id"}, {{B, "Невозм.зн.поля NUM_KARTA", P1}}},
        {"B5", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 0, '2018-03-02', '2018-03-04')"},
         {{B, "Невозм.зн.поля NOM_MTL", P1}}},
        {"B6 (a leave without its start is outside the stage)",
         {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, null, '2018-03-04')"},
         {{B, "Отсут.дата нач.леч.отпуска", P1}, {B, "Несоот.дат по МТЛ и леч.отпуску", P1}}},
        {"B7", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-02', null)"},
         {{B, "Отсут.дата оконч.леч.отпуска", P1}, {B, "Несоот.дат по МТЛ и леч.отпуску", P1}}},
        {"B8", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-02-25', '2018-03-02')"},
         {{B, "Несоот.дат по МТЛ и леч.отпуску", P1}}},
        {"B8: a leave within the stage", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-01', '2018-03-11')"},
         {}},
        {"B9", {"update mtl set stac_diag='X99' where id_ill=:id"}, {{B, "Несущ.шифр МКБ по осн.забол.", P1}}},
        {"B10", {"update mtl set stac_diag='Z00' where id_ill=:id"}, {{B, "Не оплач.по бюдж.диаг по осн. забол.", P1}}},
        {"B11", {"update mtl set stac_diag='P07' where id_ill=:id"}, {{B, "Несоот.нозол. и возр.по осн.заб.по бюд.", P1}}},
        {"B11 for a child", {"update mtl set stac_diag='P07' where id_ill=:id", "update stacion set vozrast=5 where id_ill=:id"}, {}},
        {"B12", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-02', '2018-03-05')",
                 "insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-04', '2018-03-06')"},
         {{B, "Перекрытие сроков леч.отпуска.", P1}}},
        {"B12: leave periods that only meet", {"insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-02', '2018-03-04')",
                                               "insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (7001, 5001, 1, '2018-03-04', '2018-03-06')"},
         {}},
        {"H1", {"update mtl set nom_mtl=0 where id_ill=:id"}, {{H, "Невозм.ном.МТЛ.", P3}}},
        {"H2", {"update mtl set nom_mtl=3 where id_ill=:id"}, {{H, "Наруш.нумер.МТЛов.", P3}}},
    };
    db::Connection& c = db_->connection();
    // The cases share nothing but the stored data, so a row can be added or moved freely. A failed
    // ASSERT, however, leaves the whole test and the rows after it are not run.
    for (const Row& r : table) {
        // Adds the rule's name to any failure inside this turn of the loop; without it a failure
        // would show only the pass and the texts.
        SCOPED_TRACE(r.rule);
        // Opened anew for each row, because some changes reach far beyond the case. A23 deletes
        // all licences and a row of A26 renames standard 3111001, either of which would spoil the
        // rows that follow.
        db::Transaction tr(c);
        // Built on the same connection as the transaction, so that the query below sees the
        // changes before they are committed.
        intake::DatabaseSource db(c);
        apply(db, r.change);
        // The type of stay goes in here and again into the context below. The row for home care
        // also sets tip_stac=3 in the stored report, so that all three agree.
        const QList<SqlRow> rows = QueryProverkiB(db, kRepn, r.tipStac, 1);
        // Has to be an ASSERT, since rows.first() below may not be called on an empty list.
        ASSERT_FALSE(rows.isEmpty());
        // A new context for each row, so the duplicate-licence flag of one row cannot carry over
        // to the next.
        BudgetRowContext ctx;
        ctx.tipStac = r.tipStac;
        ctx.dupLicenceProfiles = r.dupLicences;
        // All three passes run even when a row expects hits on only one of them. This is what
        // proves that a P1 hit is absent from passes 2 and 3.
        for (int pass = 1; pass <= 3; ++pass) {
            QList<CheckHit> expected;
            // Picks the hits meant for this pass. With P12 = 6, pass 1 tests 6 & 2 and pass 2
            // tests 6 & 4, both non-zero, while pass 3 tests 6 & 8, which is 0, so the hit is not
            // expected there.
            for (const Expect& e : r.expected)
                if (e.passes & (1u << pass))
                    expected.append({e.kind, 0, QString::fromUtf8(e.text)});
            // Only the first row returned is judged. In B3, which adds a second stage, the broken
            // chain is therefore expected on the first row.
            const QList<CheckHit> got = EvaluateBudgetRow(rows.first(), pass, ctx);
            EXPECT_EQ(hitsText(got), hitsText(expected)) << "pass " << pass;
        }
        // Brings back the valid case for the next row of the table.
        tr.rollback();
    }
}

// Adds a service stage (vidmtl 1) after the bed stage and checks three things in turn: the flags
// the query returns for both rows, the silence of the rules when the context says the case has a
// service row, and the hits on the same bed stage without that context.
TEST_F(BudgetControlChecksTest, ServiceStagesAreNotHeldToTheBedStageRules)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    intake::DatabaseSource db(c);
    // A stage of services after the bed stage, the card ending later and disagreeing on the result.
    apply(db, {"insert into mtl (id, id_ill, repn, nom_mtl, oplat, profile, kod_mes, stac_diag, startd, finish, vidmtl) "
               "values (9003, 7001, 5001, 2, 2, 11, '0', 'I10', '2018-03-14', '2018-03-14', 1)",
               "update stacion set sres_lechen=2 where id_ill=:id"});
    const QList<SqlRow> rows = QueryProverkiB(db, kRepn, 1, 1);
    // Guards the at(0) and at(1) below; the case now has its stored stage and the added one.
    ASSERT_EQ(rows.size(), 2);
    // The rows are taken by position: the bed stage first, the service stage second.
    const SqlRow& service = rows.at(1);
    EXPECT_EQ(service.value("VMTL").toInt(), 1);
    // toInt turns a null into 0 as well, so this check and the next accept either a zero or an
    // empty value. The OSH32 check compares text instead, and there a null would fail.
    EXPECT_EQ(service.value("KOL").toInt(), 0);
    EXPECT_EQ(service.value("KOD_MES").toInt(), 0);
    EXPECT_EQ(service.value("OSH32").toString(), QStringLiteral("0"));
    // The bed row counts both stages of the case, the service one included, while the service row
    // itself reports 0.
    EXPECT_EQ(rows.at(0).value("KOL").toInt(), 2);
    // The bed stage's flags hold (the service stage, last, has no result or outcome), but a case
    // with a service row is not judged on them.
    EXPECT_EQ(rows.at(0).value("OSH34").toString(), QStringLiteral("1"));
    // The last stage ends on 2018-03-14 but the card's discharge is 2018-03-11.
    EXPECT_EQ(rows.at(0).value("OSH36").toString(), QStringLiteral("1"));
    // The second stage starts on 2018-03-14, three days after the first one ended on 2018-03-11.
    EXPECT_EQ(rows.at(0).value("OSH38").toString(), QStringLiteral("1"));
    BudgetRowContext ctx;
    // Both flags are set before either row is judged, because the excuse belongs to the case as a
    // whole and has to cover the bed row too.
    ctx.caseHasServiceRow = true;
    ctx.serviceKindCase = true;
    for (const SqlRow& row : rows)
        EXPECT_EQ(hitsText(EvaluateBudgetRow(row, 1, ctx)), "");
    // Without the service row to excuse it the same bed stage is blocked on all four.
    ctx = {};
    // The context was just reset, which clears both flags. The four messages are expected in this
    // order: result, outcome, dates, chain of stages.
    EXPECT_EQ(hitsText(EvaluateBudgetRow(rows.at(0), 1, ctx)),
              hitsText({{B, 0, "Несоот.рез.леч.по стац.карте и посл.МТЛ."},
                        {B, 0, "Несоот.исх.леч.по стац.карте и посл.МТЛ."},
                        {B, 0, "Несоот.дат по стац.карте и МТЛ."},
                        {B, 0, "Послед.день предыдущ.МТЛ не явл.перв.днем следующ.МТЛ."}}));
    tr.rollback();
}

// Calls SP_KOL_MTL directly, without the rules, to pin down which flag stands for which finding.
// Each faulty row of the table breaks one thing only, so exactly one flag may turn to 1.
TEST_F(BudgetControlChecksTest, StageChainProcedureFindsEachOfItsFiveFindings)
{
    struct Row {
        const char* what;
        QStringList change;
        // Compared as one text, so its six values must keep the order in which the loop below
        // reads the fields.
        const char* expected; // KOL OSH34 OSH35 OSH36 OSH37 OSH38
    };
    // The second stage always ends on 2018-03-15; the markers are its number, start, result and
    // outcome. For example, arg(2).arg("2018-03-11").arg(2).arg(1) makes stage 2 with result 2 and
    // outcome 1. The card has result 1, so only OSH34 is raised: "2 1 0 0 0 0".
    const QString second = QStringLiteral(
        "insert into mtl (id, id_ill, repn, nom_mtl, oplat, startd, finish, res_lechen, ishod_lece) "
        "values (9004, 7001, 5001, %1, 2, '%2', '2018-03-15', %3, %4)");
    // Most two-stage rows also move the discharge to 2018-03-15, the end of the second stage; the
    // row for OSH36 leaves it at 2018-03-11 on purpose. Stages chain when the next starts on the
    // very day the previous one ended, so a start on 2018-03-12 after an end on 2018-03-11 already
    // counts as a gap.
    const QList<Row> table = {
        {"one stage as its card", {}, "1 0 0 0 0 0"},
        {"two chained stages, the last as the card",
         {second.arg(2).arg("2018-03-11").arg(1).arg(1), "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         "2 0 0 0 0 0"},
        {"last result differs", {second.arg(2).arg("2018-03-11").arg(2).arg(1), "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         "2 1 0 0 0 0"},
        {"last outcome differs", {second.arg(2).arg("2018-03-11").arg(1).arg(3), "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         "2 0 1 0 0 0"},
        {"last end is not the discharge", {second.arg(2).arg("2018-03-11").arg(1).arg(1)}, "2 0 0 1 0 0"},
        {"stages numbered 1, 3", {second.arg(3).arg("2018-03-11").arg(1).arg(1), "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         "2 0 0 0 1 0"},
        {"a gap between the stages", {second.arg(2).arg("2018-03-12").arg(1).arg(1), "update stacion set out_stac='2018-03-15' where id_ill=:id"},
         "2 0 0 0 0 1"},
    };
    db::Connection& c = db_->connection();
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // Undone at the end of each turn, so the second stage of one row, always stored under id
        // 9004, does not meet that of the next.
        db::Transaction tr(c);
        intake::DatabaseSource db(c);
        apply(db, r.change);
        const QList<SqlRow> rows =
            db.select(QStringLiteral("select * from SP_KOL_MTL(:repn, :id)"), {{"repn", kRepn}, {"id", kIdIll}});
        // The procedure must answer with a single row for the case; first() below relies on there
        // being one.
        ASSERT_EQ(rows.size(), 1);
        const SqlRow& k = rows.first();
        // The values are taken as text, so a null flag would leave an empty place in the joined
        // string and could not pass for 0.
        QStringList got{k.value("KOL").toString()};
        for (const char* f : {"OSH34", "OSH35", "OSH36", "OSH37", "OSH38"})
            got << k.value(QLatin1String(f)).toString();
        EXPECT_EQ(got.join(' '), QString::fromLatin1(r.expected));
        tr.rollback();
    }
}

// Puts single questions to the reference procedures, with codes that setup stored and codes it did
// not, and compares the answers as text.
TEST_F(BudgetControlChecksTest, ReferenceProceduresAnswerFromTheirBooks)
{
    db::Connection& c = db_->connection();
    // Trims the answer so that the padding of fixed-length columns does not matter. A null comes
    // out as empty text, so an expected "" covers both.
    const auto value = [&](const QString& sql, const QVariantMap& p = {}) {
        return c.scalar(sql, p).toString().trimmed();
    };
    // N40 is stored with m = 1 and f = 0, so sex 2 gives the error and sex 1, on the next line,
    // does not.
    EXPECT_EQ(value("select ERR from SP_NOZOLOG_3('N40', 2)"), "1");
    EXPECT_EQ(value("select ERR from SP_NOZOLOG_3('N40', 1)"), "0");
    EXPECT_EQ(value("select SROK from SP_PROV_MES_IT(501)"), "3");
    // Standard 502 is not stored. The coalesce turns a null term into -1, so the answer shows that
    // the procedure still returns a row, with no term in it.
    EXPECT_EQ(value("select coalesce(SROK, -1) from SP_PROV_MES_IT(502)"), "-1");
    EXPECT_EQ(value("select NOZOLOG from SP_PROVERKI_MES_B(3999999, 'I10', 40, '2018-03-11', 1, 1, 11)"), "");
    // Standard 3111002 has only its costrayongb price filled, so UR_R alone is "+". Concatenating
    // a null in SQL gives null, so the check also proves that all four fields have a value.
    EXPECT_EQ(value("select VOZ || UR_G || UR_R || UR_K from SP_PROVERKI_MES_B(3111002, 'E11', 40, '2018-03-11', 1, 1, 11)"),
              "1-+-");
    // A standard not yet valid on the day is no standard.
    EXPECT_EQ(value("select NOZOLOG from SP_PROVERKI_MES_B(3111002, 'E11', 40, '1989-12-31', 1, 1, 11)"), "");
    {
        // An empty ICD-10 directory finds nothing.
        db::Transaction tr(c);
        // Removes every code, not just X99, since the answers below depend on the directory as a
        // whole being empty.
        c.execute(QStringLiteral("delete from nozolog"));
        EXPECT_EQ(value("select ERR from NOZOLOG_BUD_1('X99')"), "0");
        // BUDGET_OFF_CHECKS holds one row while the directory is empty and none once it is filled,
        // as the last check of this test shows.
        EXPECT_EQ(value("select count(*) from BUDGET_OFF_CHECKS"), "1");
        // Must come before the two checks below, which ask the same questions of the filled
        // directory and expect the opposite answers.
        tr.rollback();
    }
    EXPECT_EQ(value("select ERR from NOZOLOG_BUD_1('X99')"), "1");
    EXPECT_EQ(value("select count(*) from BUDGET_OFF_CHECKS"), "0");
}

// --- The register ---------------------------------------------------------------------------

struct RegisterLine {
    // The row number on the sheet, given explicitly so that a test can leave gaps between the
    // lines.
    int row;
    QString number, name;
    // Its type decides the cell: a double becomes a number, any other valid value a text, and an
    // invalid QVariant leaves the cell unwritten.
    QVariant sum;
};

// Writes the number to column 2, the name to column 3 and the sum to column 14, and returns the
// path. The file name is fixed, so a second register in the same folder takes the place of the
// first; each one has to be read before the next is written.
QString writeRegister(const QString& folder, const QList<RegisterLine>& lines)
{
    xlsx::Workbook book;
    auto& sheet = book.activeSheet();
    for (const RegisterLine& l : lines) {
        sheet.setText(l.row, 2, l.number);
        sheet.setText(l.row, 3, l.name);
        // Only a double passes this test, so the tables write 10.0 and not 10: an int would land
        // in the sheet as text.
        if (l.sum.typeId() == QMetaType::Double)
            sheet.setNumber(l.row, 14, l.sum.toDouble());
        else if (l.sum.isValid())
            sheet.setText(l.row, 14, l.sum.toString());
    }
    const QString path = QDir(folder).filePath(QStringLiteral("sreestr1.xls"));
    book.saveAs(path);
    return path;
}

// Reads one register and asks it for sums by pass, number of stages, case number and surname. It
// needs no database, hence a plain TEST.
TEST(BudgetRegisterLookup, SumsByPassAndNumberOfStages)
{
    zared::testing::TempDir dir;
    // A patient's total has "ИТОГО" in the number column and the name beside it, while the
    // register's own total has it in the name column. Only the latter ends the register: 6620.5 is
    // 1520.5 + 1500 + 3600, and row 17 below it must not be found.
    const QString path = writeRegister(dir.path(), {
        {7, "101", "Иванов Иван Иванович", 1520.5},
        {8, "102", "Петров Петр Петрович", 800.0},
        {9, "102", "Петров Петр Петрович", 700.0},
        {10, "ИТОГО", "Петров", 1500.0},
        {11, "", "", QVariant()},
        {12, "103", "Сидоров Сидор", QVariant()},
        // A namesake of 102, whose total above holds his surname too.
        {13, "105", "Петров Иван Иванович", 1800.0},
        {14, "105", "Петров Иван Иванович", 1800.0},
        {15, "ИТОГО", "Петров И.И.", 3600.0},
        {16, "", "ИТОГО:", 6620.5},
        {17, "104", "После итога", 99.0},
    });
    const BudgetRegister reg = BudgetRegister::read(path);
    ASSERT_TRUE(reg.hasTotalRow());
    struct Row {
        const char* what;
        int pass, kol;
        const char* nomib;
        const char* family;
        const char* expected;
    };
    // For case 105 with two stages, two total rows hold the surname Петров, rows 10 and 15. The
    // answer is 3600 from row 15, the one that closes rows 13 and 14, and not 1500. For case 102
    // pass 1 takes the total of 1500, but pass 2 takes the first row of the number, 800.
    const Row table[] = {
        {"one stage", 1, 1, "101", "ИВАНОВ", "1520.5"},
        {"one stage, the name in another case", 1, 1, "101", "иванов", "1520.5"},
        {"another patient's number", 1, 1, "101", "ПЕТРОВ", ""},
        {"several stages: the patient's total row", 1, 2, "102", "ПЕТРОВ", "1500"},
        {"several stages: the total closing the patient's rows, not a namesake's above", 1, 2, "105", "ПЕТРОВ", "3600"},
        {"several stages listed on one row, no total of their own: that row", 1, 2, "101", "ИВАНОВ", "1520.5"},
        {"a service-kind stage has no sum", 1, 0, "101", "ИВАНОВ", ""},
        {"permissible pass: the first row of the number", 2, 2, "102", "ПЕТРОВ", "800"},
        {"a row without its sum", 2, 1, "103", "СИДОРОВ", ""},
        {"rows after the total are not the register's", 2, 1, "104", "ПОСЛЕ", ""},
        {"not in the register", 3, 1, "999", "НИКТО", ""},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        // Sums come back as text without trailing zeros, so 1500.0 is expected as "1500".
        EXPECT_EQ(reg.sumFor(r.pass, r.kol, QString::fromUtf8(r.nomib), QString::fromUtf8(r.family)),
                  QString::fromUtf8(r.expected));
    }
}

// Three registers of unusual layout, each written to the same folder and read at once: one without
// a total row, one that begins with it, and one with captions and sums typed as text.
TEST(BudgetRegisterLookup, ARegisterWithoutItsTotalRowOrWithSumsTypedByHand)
{
    zared::testing::TempDir dir;
    {
        // Without its total row the register keeps the sums of the cases it holds, down to the
        // last used row; a case it does not hold still has none.
        const BudgetRegister reg = BudgetRegister::read(
            writeRegister(dir.path(), {{7, "101", "Иванов", 10.0}, {9, "102", "Петров", 20.0}, {30, "103", "Сидоров", 5.5}}));
        EXPECT_FALSE(reg.hasTotalRow());
        EXPECT_EQ(reg.sumFor(1, 1, "101", "ИВАНОВ"), QStringLiteral("10"));
        // Case 103 stands on row 30 after twenty empty rows, so an empty row must not end the
        // reading.
        EXPECT_EQ(reg.sumFor(2, 1, "103", "СИДОРОВ"), QStringLiteral("5.5"));
        EXPECT_EQ(reg.sumFor(2, 1, "999", "НИКТО"), QString());
        // Rows 7 to 30 hold only three filled lines, and the empty ones between them are not
        // counted.
        EXPECT_EQ(reg.lines().size(), 3);
    }
    {
        // The first data row is the total: nothing is found.
        const BudgetRegister reg = BudgetRegister::read(
            writeRegister(dir.path(), {{7, "", "ИТОГО", 10.0}, {8, "101", "Иванов", 10.0}}));
        EXPECT_TRUE(reg.hasTotalRow());
        // Row 8 does hold case 101, but it lies below the total on row 7 and so is outside the
        // register.
        EXPECT_EQ(reg.sumFor(1, 1, "101", "ИВАНОВ"), QString());
    }
    // A hospital's register: captions on row 7, sums typed as texts, one that is no number.
    const BudgetRegister reg = BudgetRegister::read(writeRegister(
        dir.path(), {{7, "№ ист.бол.", "Ф.И.О.", QStringLiteral("Стоимость")},
                     {8, "101", "Иванов", QStringLiteral("12,50 руб")},
                     {9, "102", "Петров", QStringLiteral("1\u00a0234,50")},
                     {10, "", "", QStringLiteral("см. выше")},
                     {11, "", "ИТОГО", 10.0}}));
    ASSERT_TRUE(reg.hasTotalRow());
    // The sum is shown as the register has it and claims what it spells, nothing when it spells
    // no number; no cell stops the intake.
    EXPECT_EQ(reg.sumFor(1, 1, "101", "ИВАНОВ"), QStringLiteral("12,50 руб"));
    // The text comes back unchanged, with its no-break space and comma, even though it can be read
    // as a number.
    EXPECT_EQ(reg.sumFor(1, 1, "102", "ПЕТРОВ"), QStringLiteral("1\u00a0234,50"));
    // The captions are the heading's, no patient's line.
    ASSERT_EQ(reg.lines().size(), 2); // Иванов, Петров
    EXPECT_EQ(reg.lines().at(0).number, QStringLiteral("101"));
    // The trailing "руб" keeps the text from being read as a number, so the amount equals a
    // default Currency although sumFor still returns the text.
    EXPECT_EQ(reg.amount(reg.lines().at(0)), tolvek::Currency{});
    // The no-break space is taken as a thousands separator and the comma as the decimal mark: 1
    // 234,50 is 1234.50, or 123450 kopecks.
    EXPECT_EQ(reg.amount(reg.lines().at(1)), tolvek::Currency::fromKopecks(123450));
}

} // namespace
