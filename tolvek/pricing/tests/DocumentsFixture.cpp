/*
 * Prepares what the document tests run against: two databases shared by the whole suite, and a
 * separate folder, run state and document setup for each test. SetUpTestSuite fills the databases
 * once, and TearDownTestSuite drops them. SetUp then points state_ and setup_ at the local report,
 * its out-of-territory report and March 2018. uploadMode and clearOut change that state, so a test
 * calls them after SetUp. Rows a test adds to a shared database stay for the tests that follow
 * unless it deletes them itself.
 */
#include "DocumentsFixture.h"

#include "platform/db/Connection.h"
#include "platform/xlsx/TemplateNames.h"

#include <QDir>

namespace zared::pricing::testing {

// A const pointer at namespace scope has internal linkage by default; the extern declaration in
// the header is what lets the other test files link to it. The text is UTF-8, so compare it
// through QString::fromUtf8. The registers end with this line, and one test reads it back from a
// saved workbook.
const char* const kVersion = "Версия TOLVEK 7.8.34";

// Both pointers are null outside the span from SetUpTestSuite to TearDownTestSuite. ibdb() and
// acts() dereference them unchecked, so neither may be called earlier or later.
std::unique_ptr<zared::testing::TestDatabase> DocumentsTest::report_;
std::unique_ptr<zared::testing::TestDatabase> DocumentsTest::acts_;

namespace {

const char* const kReportRows[] = {
    "insert into lpu (id, name, fname, adr, phone_glv, p_c, bank, bikbank, inn, kpp, gl_vr, gl_bx, "
    "mod_rec_pay, mod_bank, mod_pc, mod_bikbank, mod_kbk, attach) values (1, 'ГБУЗ ОКБ', "
    "'Областная клиническая больница', 'г. Заречье, ул. Ленина, 1', '22-33-44', '40601810000000000001', "
    "'Отделение Заречье', '041806001', '3444000001', '344401001', 'Иванов Иван Иванович', 'Петрова А.С.', "
    "'УФК по области (ОКБ)', 'ГРКЦ Заречье', '40302810000000000002', '041806002', '39510202100080000160', 0)",
    "insert into lpu_mcod (lpu_id, mcod) values (1, '340001')",
    "insert into company (id, comp_code, comp_name, terr_code) values (1, '2778', 'СМО \"Альфа\"', '34000')",
    "insert into company (id, comp_code, comp_name, terr_code) values (2, '2779', 'СМО \"Бета\"', '34000')",
    "update or insert into zared (id, fname, indx, address, phone, inn, kpp, bank, p_c, bikbank) values "
    "(1, 'ТФОМС области', '400001', 'г. Заречье, ул. Мира, 5', '11-11-11', '3444111111', '344411111', "
    "'ГРКЦ', '40404810000000000001', '041806100') matching (id)",
    "update or insert into zared (id, fname, indx, address, phone, inn, kpp, bank, p_c, bikbank) values "
    "(2, 'СМО Бета', '400002', 'ул. Садовая, 2', '22-22-22', '3444222222', '344422222', 'Банк Бета', "
    "'40702810000000000002', '041806200') matching (id)",
    "update or insert into zared (id, fname, indx, address, phone, inn, kpp, bank, p_c, bikbank) values "
    "(3, 'СМО Альфа', '400003', 'ул. Речная, 3', '33-33-33', '3444333333', '344433333', 'Банк Альфа', "
    "'40702810000000000003', '041806300') matching (id)",
    "insert into profil (tip_prof, name) values (1, 'терапевтические')",
    "insert into profil (tip_prof, name) values (2, 'хирургические общие')",
    "insert into res_lecen (id, name) values (1, 'выздоровление')",
    "insert into lst_koiki (tip, oms, new_bed, profil) values (11, 1, 0, 'терапевтические')",
    "insert into fed_to_zared (kod_old, kod_new) values (1, 97)",
    "insert into smo (o_cod, o_terr, smocod, ogrn, terr_okato) values ('2778', '34', '34001', '1023400000001', '18000')",
    "insert into smo (o_cod, o_terr, smocod, ogrn, terr_okato) values ('2779', '34', '34002', '1023400000002', '18000')",
    "insert into smo (o_cod, o_terr, smocod, ogrn, terr_okato) values (null, '45', '45001', '1024500000001', '37000')",
    "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, xmlrep, uploaded) values "
    "(101, 1, 1, 1, '0', '2018-03-01', '2018-03-31', 0, 0)",
    "insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, xmlrep, uploaded) values "
    "(102, 1, 1, 1, '1', '2018-03-01', '2018-03-31', 0, 0)",
    // Cases.
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, vozrastm, polis, pol_obl, vpolis, "
    "seria, number, dopfond, idcase, mcod, nomib, in_stac, out_stac, stac_diags, socium, pr_nov, podr, rslt, ishod, "
    "okatog, kl_reg, kl_ray, kl_g, kl_punkt, kl_street, p_per, sum_mek, d_seria, d_nomber, f_docs, snils, novor) values "
    "(1001, 101, 'ИВАНОВ', 'ПЕТР', 'СЕРГЕЕВИЧ', 1, '2008-05-04', 9, 118, '2778', '34', 3, 'АБ', '1234567890123456', 0, "
    "1001, '340001', '15/1', '2018-03-01', '2018-03-16', 'J18.9', '05', 0, '101', 101, 101, "
    "'18401', '34', '000', '001', '000', '0001', 1, 500, 'II-РК', '123456', '3', '123-456-789 00', '')",
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, vozrastm, polis, pol_obl, vpolis, "
    "seria, number, dopfond, idcase, mcod, nomib, in_stac, out_stac, stac_diags, socium, pr_nov, podr, rslt, ishod, "
    "okatog, p_per, pr_fed) values "
    "(1002, 101, 'СИДОРОВА', 'АННА', 'ИВАНОВНА', 2, '1980-02-03', 38, 457, '2779', '34', 3, '', '3400000000000002', 0, "
    "1002, null, '16/1', '2018-03-02', '2018-03-09', 'K80.0', '01', 0, '102', 101, 101, '18401', 1, 5)",
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, polis, pol_obl, vpolis, number, "
    "dopfond, idcase, nomib, in_stac, out_stac, stac_diags, pr_nov, okatog, p_per) values "
    "(1003, 101, 'АБРАМОВ', 'АЛЕКСЕЙ', 'АНДРЕЕВИЧ', 1, '1950-01-01', 68, '2778', '34', 3, '3400000000000003', 1, "
    "1003, '17/1', '2018-03-05', '2018-03-09', 'I10', 0, '18401', 1)",
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, polis, pol_obl, number, dopfond, "
    "idcase, nomib, in_stac, out_stac) values "
    "(1004, 101, 'БОРИСОВ', 'БОРИС', 'БОРИСОВИЧ', 1, '1970-01-01', 48, '2778', '34', '3400000000000004', 0, 1004, "
    "'18/1', '2018-03-05', '2018-03-20')",
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, polis, pol_obl, number, dopfond, "
    "idcase, nomib, in_stac, out_stac) values "
    "(1005, 101, 'ГРИГОРЬЕВ', 'ГРИГОРИЙ', 'ГРИГОРЬЕВИЧ', 1, '1960-01-01', 58, null, '34', '3400000000000005', 0, "
    "1005, '19/1', '2018-03-05', '2018-03-20')",
    "insert into stacion (id_ill, repn, family, name, father, pol, dr, vozrast, polis, pol_obl, vpolis, number, "
    "dopfond, idcase, nomib, in_stac, out_stac, stac_diags, pr_nov, okatog, p_per) values "
    "(1006, 102, 'ДМИТРИЕВ', 'ДМИТРИЙ', 'ДМИТРИЕВИЧ', 1, '1975-01-01', 43, '45', '45', 3, '4500000000000006', 0, "
    "1006, '20/1', '2018-03-10', '2018-03-16', 'S06.5', 0, '37401', 1)",
    // Stays.
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kod_mes, kd, kdoms, kdmes, kdsvmes, kdnot, "
    "ocncost, dopcost, cop1cost, ocncostpomes, ocncostsvmes, mod_ffoms_cost, mod_zared_cost, mod_kd, onech_cost, "
    "res_lechen, vid_pom, extren, startd, finish, vidmtl, cost_sf, kash_mes, telemed, kuracia, prvs, iddokt, vr_spec, "
    "vr_fio, profil_bed, accomp1, mes_acc1, accomp_l1, criteries, podr) values "
    "(5001, 1001, 1, 101, 1, 1, 'J18.9', '1001', 10, 10, 10, 0, 0, 10000, 500, 500, 10000, 0, 1200, 300, 10, 0, "
    "1, 31, 1, '2018-03-01', '2018-03-11', 0, 10500, 1, 0, 1, 27, '111', '027', 'Петров П.П.', 5, 'I10', '2001', 3, "
    "'', '101')",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kod_mes, kd, kdoms, ocncost, dopcost, "
    "ocncostpomes, onech_cost, res_lechen, vid_pom, extren, startd, finish, vidmtl, cost_sf, podr) values "
    "(5002, 1001, 2, 101, 1, 2, 'K35.8', '1002', 5, 5, 20000.50, 0, 20000.50, 700, 1, 31, 0, '2018-03-11', "
    "'2018-03-16', 0, 20000.50, '102')",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kod_mes, kd, kdoms, ocncost, dopcost, "
    "ocncostpomes, vid_pom, extren, startd, finish, vidmtl, cost_sf, app_kd) values "
    "(5003, 1002, 1, 101, 1, 1, 'K80.0', '1003', 7, 7, 15000, 0, 15000, 31, 0, '2018-03-02', '2018-03-09', 0, "
    "15000, 2)",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, dopcost, "
    "ocncostpomes, vid_pom, extren, startd, finish, vidmtl, cost_sf) values "
    "(5004, 1003, 1, 101, 1, 1, 'I10', 4, 4, 8000, 0, 8000, 31, 0, '2018-03-05', '2018-03-09', 0, 8000)",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, kd, kdoms, ocncost, vidmtl) values "
    "(5005, 1004, 1, 101, 6, 2, 15, 15, 90000, 0)",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, kd, kdoms, ocncost, vidmtl) values "
    "(5006, 1005, 1, 101, 1, 1, 15, 15, 3000, 0)",
    "insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, vid_pom, extren, "
    "startd, finish, vidmtl, cost_sf) values "
    "(5007, 1006, 1, 102, 1, 1, 'S06.5', 6, 6, 6000, 31, 1, '2018-03-10', '2018-03-16', 0, 6000)",
    // Operations, services, diagnoses, drugs, a parent.
    "insert into operat (id, id_ill, repn, nom_mtl, uslug, multi, date_oper, cost, prvs, iddokt, npl) values "
    "(1, 1001, 101, 1, 'A16.20.001', 1, '2018-03-05', 2500, '27', '111', 0)",
    "insert into operat (id, id_ill, repn, nom_mtl, uslug, multi, date_oper, cost, prvs, iddokt, npl, anaesthes) values "
    "(2, 1001, 101, 1, 'A16.20.002', 2, '2018-03-06', 100, '27', '112', 1, 2)",
    "insert into operat (id, id_ill, repn, nom_mtl, uslug, multi, date_oper, cost, prvs, iddokt, npl) values "
    "(3, 1002, 101, 1, 'A16.14.009', 1, '2018-03-03', 4000, '28', '113', 0)",
    "insert into operat (id, id_ill, repn, nom_mtl, uslug, multi, date_oper, cost, prvs, iddokt, npl) values "
    "(4, 1003, 101, 1, 'A16.12.001', 1, '2018-03-06', 700, '29', '114', 0)",
    "insert into mtlusl (id_ill, repn, nom_mtl, dokaz, uslug, kolvo) values (1001, 101, 2, '2018-03-12', 'B01.001', 3)",
    "insert into diags (mtl_id, diag, mes, status, num) values (1001, 'E11.9', '', 13, 1)",
    "insert into diags (mtl_id, diag, mes, status, num) values (5001, 'I10', '2001', 23, 1)",
    "insert into lekar (mtl_id, mnn, tnn, forma, doz_ed, doz_val, kol_ed, kol_val, dbeg, dend) values "
    "(5001, 'Цефтриаксон', 'Роцефин', 'порошок', 'г', 1, 'фл', 10, '2018-03-01', '2018-03-10')",
    "insert into parents (id_ill, repn, family, name, father, dr, pol) values "
    "(1001, 101, 'ИВАНОВА', 'МАРИЯ', 'ПЕТРОВНА', '1985-01-01', 2)",
};

} // namespace

// Runs once before the first test of the suite, so the cost of creating and filling the databases
// is not paid per test. The price is that tests see each other's changes to the rows.
void DocumentsTest::SetUpTestSuite()
{
    report_ = zared::testing::TestDatabase::create(QStringLiteral("report"));
    // The statements run one at a time in array order, so a row that refers to another belongs
    // below it. Names and diagnoses are Cyrillic UTF-8 literals, hence fromUtf8.
    for (const char* sql : kReportRows)
        report_->connection().execute(QString::fromUtf8(sql));
    acts_ = zared::testing::TestDatabase::create(QStringLiteral("acts"));
    // The three sanctions all fall on case 1001 of report 101. The first two have s_tip 1 and add
    // up to 300 + 200.5 = 500.5. This one alone carries a comment text.
    acts_->connection().execute(QStringLiteral(
        "insert into sank (usl_ok, id_report, date_report, idcase, smo, s_sum, s_tip, s_osn, s_com, s_ist) values "
        "(1, 101, '2018-03-31', 1001, '2778', 300, 1, 51, 'неверный код', 1)"));
    // s_com is left out here, so the column is null and the documents also meet a sanction without
    // a comment.
    acts_->connection().execute(QStringLiteral(
        "insert into sank (usl_ok, id_report, date_report, idcase, smo, s_sum, s_tip, s_osn, s_ist) values "
        "(1, 101, '2018-03-31', 1001, '2778', 200.5, 1, 52, 1)"));
    // Differs from the row above in s_tip 2 and in its sum. A total taken without regard to s_tip
    // would come to 1499.5 instead of 500.5, which makes a lost filter easy to see.
    acts_->connection().execute(QStringLiteral(
        "insert into sank (usl_ok, id_report, date_report, idcase, smo, s_sum, s_tip, s_osn, s_ist) values "
        "(1, 101, '2018-03-31', 1001, '2778', 999, 2, 52, 1)"));
}

// Releases the databases while the test program is still running. Left to the destructors of
// static objects, they would go at exit, in an order not defined across source files.
void DocumentsTest::TearDownTestSuite()
{
    report_.reset();
    acts_.reset();
}

// GoogleTest builds a new fixture object for each test, so the members start afresh; what outlives
// a test is reset here by hand. When a test calls SetUp again, only the fields assigned below are
// overwritten: UploadMode and SenderList set by uploadMode() stay as they are.
void DocumentsTest::SetUp()
{
    // Without this line make_unique would construct the new scope first, and the assignment would
    // destroy the old one after it, so the two would overlap and end in the wrong order.
    scoped_.reset(); // SetUp may run again inside a test: the old scope goes first
    scoped_ = std::make_unique<dialogs::ScopedDialogs>(dialogs_);
    dialogs_.clear();
    // The totals are reached through a function and not through the fixture, so sums left by an
    // earlier test would otherwise carry over into this one.
    ProgramDocTotals() = DocTotals{};
    // The reports table is shared by the suite, so a flag set during one test would still be set
    // in the next.
    ibdb().execute(QStringLiteral("update reports set uploaded = 0"));
    QDir().mkpath(out());
    // repDir() already ends in a slash, unlike out(), so the name is appended without one. Upload
    // mode puts an insurer's documents below this folder, for example temp/2778.
    QDir().mkpath(repDir() + QStringLiteral("temp"));
    // Matches the oplat of both reports and of their stays, except stay 5005, which has 6 and so
    // stays out of the documents.
    state_.CurOplat = 1;
    state_.PeriodBeg = QDate(2018, 3, 1);
    state_.PeriodEnd = QDate(2018, 3, 31);
    state_.TemplateDir = xlsx::sourceTemplateDir();
    state_.RepDir = repDir();
    state_.OplatTag = QStringLiteral("ОМС");
    state_.VersionLine = QString::fromUtf8(kVersion);
    // Repeats the number inside kVersion; change the two together.
    state_.ProgVersion = QStringLiteral("7.8.34");
    tolvek::rRepn r;
    r.RepN = kRepn;
    r.TipStac = 1;
    // List 0 holds the local report and list 1 the out-of-territory one. r is copied into the
    // list, so changing RepN below leaves this entry alone while TipStac carries over to the
    // second.
    state_.RepnList[0] = {r};
    state_.RepnCount[0] = 1;
    r.RepN = kRepnInog;
    state_.RepnList[1] = {r};
    state_.RepnCount[1] = 1;
    // A plain pointer to a connection that report_ owns. It stays valid because the suite's
    // databases outlive each fixture object.
    setup_.reportDb = &ibdb();
    setup_.lpuId = 1;
    setup_.forming = true;
    setup_.stacIndex = 0;
    setup_.vidOpIndex = 0;
    // The folder has to exist by now, which is why out() is created above.
    setup_.outputFolder = os::FolderHandle::open(out());
    setup_.insurerShortNames = {{"2778", "Альфа"}, {"2779", "Бета"}};
    setup_.year = 2018;
    // Counted from zero: 2 is March. It has to agree with year, reportMonthEnd and the period in
    // state_.
    setup_.monthIndex = 2;
    setup_.reportMonthEnd = QDate(2018, 3, 31);
    // A fixed date keeps the documents independent of the day the tests run.
    setup_.today = QDate(2018, 4, 2);
}

void DocumentsTest::clearOut()
{
    QDir(out()).removeRecursively();
    QDir().mkpath(out());
    // The handle taken in SetUp refers to the directory just removed, not to its path, so the new
    // directory has to be opened again or the documents would not land in it.
    setup_.outputFolder = os::FolderHandle::open(out());
}

// Builds one sender with three recipients, each with a single package. Nothing here touches the
// databases or setup_, and the mode holds until the test ends.
void DocumentsTest::uploadMode()
{
    state_.UploadMode = true;
    tolvek::rSender s;
    s.Code = QStringLiteral("M340001");
    s.Kind = 1;
    s.Number = 340001;
    // Derives the three file names from one base: S34001M340001_18031 gives
    // HS34001M340001_18031.xml for FileName, and the same base with L and H in front, without an
    // extension, for PersFile and RegFile.
    auto recipient = [](std::uint8_t kind, int number, const QString& base) {
        tolvek::rAdresat a;
        a.Kind = kind;
        a.Number = number;
        tolvek::rFile f;
        f.FileName = QStringLiteral("H") + base + QStringLiteral(".xml");
        f.AccountNo = QStringLiteral("12");
        f.AccountCode = 77;
        f.AccountDate = QDate(2018, 4, 1);
        f.PersFile = QStringLiteral("L") + base;
        f.RegFile = QStringLiteral("H") + base;
        a.Packages = {f};
        return a;
    };
    // The codes in the names match the smo and lpu_mcod rows: 34001 is insurer 2778, 34002 is
    // insurer 2779, and 340001 is the hospital. The recipient of kind 3 is the fund.
    s.Recipients = {recipient(2, 1, "S34001M340001_18031"), recipient(2, 2, "S34002M340001_18031"),
                    recipient(3, 3, "T34M340001_18031")};
    state_.SenderList = {s};
}

} // namespace zared::pricing::testing
