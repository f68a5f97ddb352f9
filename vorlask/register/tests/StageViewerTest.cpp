/*
 * Checks the viewer of a case's treatment stages, from its bare rules up to its windows and
 * printed sheets. Two tests need no database and pin how standard codes, version strings and field
 * codes are decoded. The others share a seeded case, 9401, with an ordinary stage paid by
 * compulsory insurance, a budget stage and a service stage. The seed gives competing price rows
 * different amounts, so an expected figure tells which row and column was read. A window receives
 * its case through Prepare, after which its fields, stepping and PrintForm are examined. The
 * globals CurOplat, WorkYear and AuthMode steer the result and are set before the calls that
 * depend on them.
 */
#include "RegisterFixture.h"

#include "FormMTLU.h"
#include "StatCardFormU.h"
#include "WholeText.h"

#include "platform/print/FormPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <initializer_list>

using namespace zared;
using namespace zared::vorlask;

namespace {

// Runs `step` from the event loop once `w` is shown (the modal loop of the window under test).
void WhenShown(QWidget& w, std::function<void()> step)
{
    // The timer has `w` as its context object, so a pending step is dropped if the window is
    // destroyed first. The lambda is mutable because `step` is moved on into the next attempt; a
    // const capture would be copied instead. There is no limit on attempts: a window that stays
    // hidden is polled every 10 ms for as long as it lives.
    QTimer::singleShot(10, &w, [&w, step = std::move(step)]() mutable {
        if (w.isVisible())
            step();
        else
            WhenShown(w, std::move(step));
    });
}

// In a digit code the first digit gives the type of stay, the next two the profile and the fourth
// the age group. For 5071234 that is 5 -> ts 1, 07 -> tip 7 and 1 -> "В". For 6150 it is 6 -> ts
// 3, 15 -> tip 15 and 0 -> "Д".
TEST(StageViewerRules, BedDayKeyFromStandardCodes)
{
    // In the long codes positions count from 1 and include the two letters: КС00500001000000 has
    // 050 in places 4-6, so tip is 50, and 1 in place 10, so voz is "В". The letters choose ts: КС
    // 1, ДП 2, ДД 3, ДС 4. A part that cannot be read becomes 0 and leaves the other parts
    // decoded, as the ХХ and 7XY1 rows show.
    struct Row {
        const char* code;
        int tip;
        const char* voz;
        int ts;
    } rows[] = {
        {"700", 0, "", 0},                 // too short: no price
        {"5071234", 7, "В", 1},            // digits up to 5: round-the-clock
        {"6150", 15, "Д", 3},
        {"7011", 1, "В", 2},
        {"8201", 20, "В", 4},
        {"9201", 20, "В", 9},
        {"КС00500001000000", 50, "В", 1},  // long codes: profile in 4-6, age in 10
        {"ДС00500003000000", 50, "В", 4},
        {"ДП00500002000000", 50, "Д", 2},
        {"ДД01200001000000", 120, "В", 3},
        {"ХХ00500001000000", 50, "В", 0},  // unknown prefix: no type of stay
        {"7XY1", 0, "В", 2},               // profile that is no number
    };
    for (const Row& r : rows) {
        // The codes go through fromUtf8 because positions are counted in characters; a Cyrillic
        // letter takes two bytes in UTF-8, which would shift a byte count.
        const BedDayKey k = BedDayKeyOf(QString::fromUtf8(r.code));
        EXPECT_EQ(k.tip, r.tip) << r.code;
        EXPECT_EQ(k.voz, QString::fromUtf8(r.voz)) << r.code;
        EXPECT_EQ(k.ts, r.ts) << r.code;
    }
    // The arguments are the hospital's level, its rural flag and its state-list flag. The rural
    // flag turns "Р" into S_UR but leaves "Г" alone, and the state-list flag wins over it, so
    // ("Р", 1, 1) gives R_UR_G. The trailing blank in "Р " must not matter, and an empty level has
    // no column at all.
    EXPECT_EQ(BedDayColumn("Р", 0, 0), "R_UR");
    EXPECT_EQ(BedDayColumn("Р ", 1, 0), "S_UR");
    EXPECT_EQ(BedDayColumn("Г", 1, 0), "G_UR");
    EXPECT_EQ(BedDayColumn("К", 0, 0), "K_UR");
    EXPECT_EQ(BedDayColumn("Г", 0, 1), "G_UR_G");
    EXPECT_EQ(BedDayColumn("Р", 1, 1), "R_UR_G");
    EXPECT_EQ(BedDayColumn("", 0, 0), "");
}

TEST(StageViewerRules, SchemeByVersionTailAndDecodings)
{
    // The number after the last underscore decides, not the date in the middle. The rows sit on
    // both sides of the borders: 500 is still Ksg and 499 is Ksg15, 400 is still Ksg15 and 399 is
    // Ksg14. Text without such a number falls back to Ksg.
    EXPECT_EQ(MtlSchemeOf("WxUpd!_2018.05.04_0000652"), MtlScheme::Ksg);
    EXPECT_EQ(MtlSchemeOf("WxUpd!_2018.05.04_0000500"), MtlScheme::Ksg);
    EXPECT_EQ(MtlSchemeOf("WxUpd!_2015.01.01_0000499"), MtlScheme::Ksg15);
    EXPECT_EQ(MtlSchemeOf("WxUpd!_2015.01.01_0000400"), MtlScheme::Ksg15);
    EXPECT_EQ(MtlSchemeOf("WxUpd!_2014.01.01_0000399"), MtlScheme::Ksg14);
    EXPECT_EQ(MtlSchemeOf("<не установлена>"), MtlScheme::Ksg);
    const QDate now(2018, 10, 31), old(2004, 7, 31);
    // The same code reads differently by field and date, so both are passed in. A code outside the
    // field's list, such as kvd3 = 8, and a null value give an empty text, while inten = 3 in 2018
    // comes back as the bare number.
    EXPECT_EQ(MtlDecoding("kvd1", 5, now), "к+д");
    EXPECT_EQ(MtlDecoding("kvd2", 5, old), "диаг+леч");
    EXPECT_EQ(MtlDecoding("kvd3", 8, now), "");
    EXPECT_EQ(MtlDecoding("KACH", 2, now), "не достигнуты");
    EXPECT_EQ(MtlDecoding("kur", 3, now), "тяжелая");
    EXPECT_EQ(MtlDecoding("extr", 0, now), "нет");
    EXPECT_EQ(MtlDecoding("inten", 3, now), "3");
    EXPECT_EQ(MtlDecoding("inten", 1, old), "да");
    EXPECT_EQ(MtlDecoding("inter", QVariant(), now), "");
    EXPECT_EQ(KopecksText(123450), "1234.50");
    // An amount under one rouble must keep its sign: -5 / 100 is 0 in whole numbers, so a minus
    // taken from the rouble part would be lost.
    EXPECT_EQ(KopecksText(-5), "-0.05");
}

// Holds the data for the database tests below. Hospitals, prices and case 9401 are written once
// for the suite, while the version string and the report's end date are set again before each
// test.
class StageViewerTest : public test::RegisterFixture {
protected:
    static void SetUpTestSuite()
    {
        // This static method hides the one of the base class, so the base has to be called by
        // name, and first: `report`, whose connection the inserts use, is taken on the next line.
        RegisterFixture::SetUpTestSuite();
        auto& c = report->connection();
        // Four hospitals that differ in level, rural flag and state-list flag, one for each way
        // the price column can be chosen; 74 has no level, so it has no column.
        c.execute("insert into lpu (id, name, urov, lpu_selo, gosp_lpu) values (71, 'ЦРБ', 'Р', 0, 0)");
        c.execute("insert into lpu (id, name, urov, lpu_selo, gosp_lpu) values (72, 'Сельская', 'Р', 1, 0)");
        c.execute("insert into lpu (id, name, urov, lpu_selo, gosp_lpu) values (73, 'Госпиталь', 'Г', 0, 1)");
        c.execute("insert into lpu (id, name, urov, lpu_selo, gosp_lpu) values (74, 'Без уровня', null, 0, 0)");
        // prof_mes '07' equals the profile digits of the code 5071001 given to stage 1 below, and
        // tip_prof 701 equals tip_koiki of the price rows that follow.
        c.execute("insert into profil (tip_prof, name, prof_mes) values (701, 'Кардиология', '07')");
        // The seven amounts are all different, so a result names its column: 1000.10 can come from
        // r_ur alone and 1400.60 from g_ur_g alone.
        c.execute("insert into koiki14 (tip_koiki, vozr, ts, datefrom, dateto, r_ur, s_ur, g_ur, k_ur, r_ur_g, g_ur_g, k_ur_g) "
                  "values (701, 'В', 1, '2018-01-01', null, 1000.10, 900.20, 1100.30, 1200.40, 1300.50, 1400.60, 1500.70)");
        // A closed row of the year before with the same key. A discharge in 2017 has to find 5.00
        // here, and one in 2018 must pass it by because dateto is over.
        c.execute("insert into koiki14 (tip_koiki, vozr, ts, datefrom, dateto, r_ur) "
                  "values (701, 'В', 1, '2017-01-01', '2017-12-31', 5.00)");
        // A case of three stages: compulsory insurance, budget, and a service-kind one.
        insertReport(940, 71, 1, 1, "0", QDate(2018, 10, 1), 1, 1);
        // The last value, 3, is the number of stages. Their mtl rows are addressed below as the
        // case number followed by the stage number: 94011, 94012 and 94013.
        insertCase({9401, 940, "ПЕТРОВ", "ИВАН", "АБ", "1", "91", QDate(1950, 5, 1), 12, "500.00", 3});
        // ur_cost = 3 goes with the city column g_ur in the two newer price tables. mod_ffoms_cost
        // is the part of the stage's cost that is not territorial: the cost of 100.25 less 20.25
        // leaves the 80.00 that the tests expect in TER_PR. kdfmtl = 5 supplies the bed days shown
        // under the budget.
        c.execute("update mtl set kod_mes = '5071001', ksg_id = 17, ur_cost = 3, accomp1 = 'I10', accomp_l1 = 5, "
                  "mod_ffoms_cost = 20.25, comp1 = 'I50.0', kdfmtl = 5, dreanim = 'I46.0' where id = 94011");
        c.execute("insert into nozolog (id, code, naim) values (940, 'I50.0', 'Сердечная недостаточность')");
        c.execute("update mtl set oplat = 2 where id = 94012");
        c.execute("update mtl set vidmtl = 1 where id = 94013");
        c.execute("insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (9401, 940, 1, '2018-03-05', '2018-03-06')");
        c.execute("insert into otpusk (id_ill, repn, nom_mtl, nach, kon) values (9401, 940, 1, '2018-03-10', '2018-03-11')");
        // Statuses 22, 23 and 21 stand for complication, concomitant and main diagnosis. The main
        // one is stored here too, so the list in the viewer has to leave it out and show two rows.
        c.execute("insert into diags (mtl_id, diag, status, num) values (94011, 'I50.0', 22, 1)");
        c.execute("insert into diags (mtl_id, diag, status, num) values (94011, 'E11.9', 23, 1)");
        c.execute("insert into diags (mtl_id, diag, status, num) values (94011, 'I20.0', 21, 1)");
        c.execute("insert into spr_lekar_trn (id, name_rus) values (5, 'Аспирин')");
        // The full name is longer than 50 characters on purpose, which makes the drug table fall
        // back to the short name "Табл.".
        c.execute("insert into spr_lekar_form (id, name_full, name_short) values ('T', 'Таблетки, покрытые оболочкой, "
                  "кишечнорастворимые, пролонгированного действия', 'Табл.')");
        c.execute("insert into spr_lekar_measure (id, name) values ('MG', 'мг')");
        c.execute("insert into lekar (mtl_id, tnn, forma, doz_val, doz_ed, kol_val, kol_ed, dbeg, dend) "
                  "values (94013, '5', 'T', 100, 'MG', 3000, 'MG', '2018-03-02', '2018-03-12')");
        c.execute("insert into diags (mtl_id, diag, status, num) values (94013, 'I50.0', 22, 1)");
        // The stage's cost is stored, not worked out: two services at 150.50 would make 301.00, so
        // a displayed 300.00 can only come from this field.
        c.execute("update mtl set ocncost = 300.00, kdoms = 1 where id = 94013");
        // Three rows share the code U1. For a service given on 15 March 2018 in stage 3 the first
        // has expired and the third belongs to stage 2, which leaves "Диализ", whose null stage
        // binds it to none. A join on the code alone would list the service three times.
        c.execute("insert into lst_usl (kod, name, cost, date_beg, date_end, stage) values ('U1', 'Старая', 1, '2017-01-01', '2017-12-31', null)");
        c.execute("insert into lst_usl (kod, name, cost, date_beg, stage) values ('U1', 'Диализ', 150.50, '2018-01-01', null)");
        c.execute("insert into lst_usl (kod, name, cost, date_beg, stage) values ('U1', 'Диализ, этап 2', 99, '2018-01-01', 2)");
        c.execute("insert into mtlusl (id_ill, repn, nom_mtl, dokaz, uslug, kolvo) values (9401, 940, 3, '2018-03-15', 'U1', 2)");
        // Type of stay 1 is the stage's own and 6 is the common row. Both are valid, so the g_ur
        // amounts 20.50 and 99 show which one won.
        c.execute("insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, f_ur, dbeg) values (17, 1, 10, 20.50, 30, 40, '2018-01-01')");
        c.execute("insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, f_ur, dbeg) values (17, 6, 11, 99, 31, 41, '2018-01-01')");
        // Here the competing row has ts 5, which must not be used for a round-the-clock stage; the
        // common row with ts 6 has to supply 2.25.
        c.execute("insert into ksg15_cost (ksg_id, ts, r_ur, g_ur, k_ur, f_ur, datebeg) values (17, 5, 1, 9, 3, 4, '2018-01-01')");
        c.execute("insert into ksg15_cost (ksg_id, ts, r_ur, g_ur, k_ur, f_ur, datebeg) values (17, 6, 1, 2.25, 3, 4, '2018-01-01')");
        // ksg 117 differs from ksg_id 17 so that the label shows which of the two numbers was
        // printed, and the level columns hold 1, 2, 3.75 and 4 to tell them apart.
        c.execute("insert into ksg_cost14 (ksg_id, ksg, ts, r_ur, s_ur, g_ur, k_ur, datefrom) "
                  "values (17, 117, 1, 1, 2, 3.75, 4, '2018-01-01')");
    }
    void SetUp() override
    {
        RegisterFixture::SetUp();
        // The tail 652 selects MtlScheme::Ksg, so a viewer opened in these tests is expected to
        // price its group from spr_ksg_cost.
        SetDBVersion(QStringLiteral("WxUpd!_2018.05.04_0000652"));
        ReportEndDate = QDate(2018, 10, 31);
    }
};

// Prices are in kopecks, so 1000.10 is 100010. Every later row differs from the first one in a
// single value, which makes a failing row point at one rule. Whatever is missing, be it a price
// row, a level or a full code, the answer is 0 and not an error.
TEST_F(StageViewerTest, OneBedDayPriceByLevelDateAndStage)
{
    struct Row {
        int year, vid;
        const char* code;
        QDate out;
        int lpu;
        qint64 terPr, expected;
    } rows[] = {
        {2018, 0, "5071001", QDate(2018, 3, 20), 71, 100, 100010},   // district: R_UR
        {2018, 0, "5071001", QDate(2018, 3, 20), 72, 100, 90020},    // rural district: S_UR
        {2018, 0, "5071001", QDate(2018, 3, 20), 73, 100, 140060},   // state-list city hospital: G_UR_G
        {2018, 0, "5071001", QDate(2017, 6, 1), 71, 100, 500},       // the row valid on the discharge date
        {2018, 0, "5071001", QDate(2016, 6, 1), 71, 100, 0},         // no price row
        {2018, 0, "5071001", QDate(2018, 3, 20), 74, 100, 0},        // hospital without a level
        {2018, 0, "5072001", QDate(2018, 3, 20), 71, 100, 0},        // children: no row
        {2018, 0, "701", QDate(2018, 3, 20), 71, 100, 0},            // short code
        {2010, 0, "5071001", QDate(2018, 3, 20), 71, 100, 0},        // before 2011
        {2018, 1, "5071001", QDate(2018, 3, 20), 71, 100, 0},        // service kind
        {2018, 0, "5071001", QDate(2018, 3, 20), 71, 0, 0},          // nothing from the territorial programme
    };
    for (const Row& r : rows)
        EXPECT_EQ(CostOneKd(main(), r.year, r.vid, r.code, r.out, r.lpu, r.terPr), r.expected) << r.code << " " << r.lpu;
}

TEST_F(StageViewerTest, ThreeStageQueriesPriceTheGroup)
{
    struct Row {
        MtlScheme scheme;
        const char* ksgUr;
        qint64 cost;
    } rows[] = {
        {MtlScheme::Ksg, "17(Гур)", 2050},     // own type of stay before the common row
        {MtlScheme::Ksg15, "17(Гур)", 225},    // ts 5 is for day hospitals only: the common row
        {MtlScheme::Ksg14, "117(КУ)", 400},    // level by the code's leading digit 5: regional
    };
    for (const Row& r : rows) {
        db::Query q(main(), MtlSqlText(r.scheme));
        // The query text contains a macro for the payment filter. Its default is an empty
        // fragment, which means no filter; the next line narrows this run to compulsory insurance
        // and so drops stage 2.
        q.defineMacro("oplat", db::SqlFragment());
        q.setMacro("oplat", db::SqlFragment(" and mtl.oplat = 1"));
        q.setParam("p_ID_ILL", 9401);
        q.open();
        // The count also guards the price joins: group 17 has two rows in spr_ksg_cost and in
        // ksg15_cost, and either stage would be doubled if both of them matched. An empty or short
        // result ends the test before fields are read from it.
        ASSERT_EQ(q.recordCount(), 2) << int(r.scheme); // stages 1 and 3, one row each
        // The query stands on its first record after opening, which is stage 1, the one that was
        // given a group.
        EXPECT_EQ(q.fieldByName("KSGUR").asString(), r.ksgUr) << int(r.scheme);
        EXPECT_EQ(q.fieldByName("COST_KSG").asKopecks(), r.cost) << int(r.scheme);
    }
    // The oldest scheme's level of a rural hospital for a code of digit 3.
    main().execute("update reports set lpu = 72 where repn = 940");
    // Hospital 72 is rural, and with a leading digit 3 the oldest scheme takes s_ur, so the 2
    // seeded there becomes 200 kopecks. With the digit 5 the same row gave k_ur, 400.
    main().execute("update mtl set kod_mes = '3071001' where id = 94011");
    db::Query q(main(), MtlSqlText(MtlScheme::Ksg14));
    q.defineMacro("oplat", db::SqlFragment());
    q.setParam("p_ID_ILL", 9401);
    q.open();
    // No macro value is set this time, so the empty default applies and the budget stage is
    // counted as well. EXPECT lets the test go on to the two updates at its end, which put the
    // seeded hospital and code back.
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.fieldByName("KSGUR").asString(), "117(РСУ)");
    EXPECT_EQ(q.fieldByName("COST_KSG").asKopecks(), 200);
    main().execute("update reports set lpu = 71 where repn = 940");
    main().execute("update mtl set kod_mes = '5071001' where id = 94011");
}

// Follows one viewer through its two listed stages by keyboard, looks at what changes between an
// ordinary and a service stage, and then prepares it again for the budget.
TEST_F(StageViewerTest, ViewerWalksTheStagesOfThePaymentKind)
{
    TFormMTL v(*data);
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    ASSERT_EQ(v.StageCount(), 2); // the budget stage is not listed for compulsory insurance
    EXPECT_EQ(v.lb_VidOp->text(), "ОМС");
    EXPECT_EQ(v.Field("NOM_MTL"), "1");
    EXPECT_EQ(v.Field("FAMILY"), "ПЕТРОВ");
    EXPECT_EQ(v.Field("KVD1"), "к+д");
    // The territorial part is above zero, which the one-bed-day price depends on; with 0 here the
    // next field would show 0.00 instead of 1000.10.
    EXPECT_EQ(v.Field("TER_PR"), "80.00");
    EXPECT_EQ(v.Field("COST_ONEKD"), "1000.10");
    EXPECT_EQ(v.Field("KSGUR"), "17(Гур)");
    EXPECT_EQ(v.LeaveCount(), 2);
    EXPECT_EQ(v.OtpGrid->rowCount(), 2);
    // isHidden is asked and not isVisible because the viewer itself is never shown in this test,
    // and a child of an unshown window is not visible whatever its own state.
    EXPECT_FALSE(v.OtpGrid->isHidden());
    ASSERT_EQ(v.DiagCount(), 2); // status 21 is the main diagnosis
    EXPECT_EQ(v.dgrid_Diags->item(0, 0)->text(), "ослож.");
    EXPECT_EQ(v.dgrid_Diags->item(1, 0)->text(), "сопут.");
    EXPECT_TRUE(v.Button2->isEnabled());
    // A digit key means the place in the list, not the stage's number. The budget stage is left
    // out, so key 2 opens the stage whose NOM_MTL is 3.
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
    QApplication::sendEvent(&v, &two);
    EXPECT_EQ(v.Field("NOM_MTL"), "3");
    EXPECT_EQ(v.CurrentKind(), 1);
    EXPECT_FALSE(v.Button2->isEnabled()); // printed by its own window
    EXPECT_EQ(v.LeaveCount(), 0);
    EXPECT_TRUE(v.OtpGrid->isHidden());
    EXPECT_EQ(v.Field("COST_ONEKD"), "0.00");
    EXPECT_FALSE(v.Next());
    ASSERT_TRUE(v.btnLekarClick(false));
    EXPECT_EQ(v.Lekar().lb2->text(), "1");
    EXPECT_EQ(v.Lekar().drugs->item(0, 0)->text(), "Аспирин");
    EXPECT_EQ(v.Lekar().drugs->item(0, 1)->text(), "Табл."); // the full name is longer than 50
    EXPECT_EQ(v.Lekar().drugs->item(0, 2)->text(), "100.0000 мг");
    EXPECT_EQ(v.Lekar().drugs->item(0, 4)->text(), "02.03.2018 - 12.03.2018");
    EXPECT_EQ(v.Lekar().diags->rowCount(), 1);
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    QApplication::sendEvent(&v, &one);
    EXPECT_EQ(v.Field("NOM_MTL"), "1");
    // Stage 1 has no drugs, so the call returns false and leaves one message in the dialog stub.
    // The count of one also proves that the successful call for stage 3 gave no message.
    EXPECT_FALSE(v.btnLekarClick(false));
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages().first().text, "Для данного МТЛ лекарства не указаны");

    // The payment kind is taken up when the case is prepared, hence the second Prepare. The list
    // is not simply reversed: under the budget all three stages appear, the insured ones too.
    CurOplat = 2;
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    EXPECT_EQ(v.StageCount(), 3);
}

// Opens the real window at its fixed size with unusually long texts and checks that nothing is cut
// off, that captions appear together with their boxes, and that the heading and buttons stay in
// reach.
TEST_F(StageViewerTest, ReadsWholeAtItsOwnSizeWithItsButtonsInView)
{
    // A stage with long names and no leave.
    auto& c = main();
    insertCase({9402, 940, "КОНСТАНТИНОПОЛЬСКИЙ", "ВЛАДИМИР", "АБ", "7700000000000001", "1234567", QDate(1950, 5, 1), 12,
                "500.00", 1});
    c.execute("update stacion set father = 'АЛЕКСАНДРОВИЧ' where id_ill = 9402");
    // The book's long names of the diagnoses, in place of the seed's.
    c.execute("delete from nozolog where code in ('I25.1', 'R57.0')");
    c.execute("insert into nozolog (id, code, naim) values (941, 'I25.1', 'Атеросклеротическая болезнь сердца с поражением "
              "коронарных артерий и хронической сердечной недостаточностью, стабильное течение')");
    c.execute("insert into nozolog (id, code, naim) values (942, 'R57.0', 'Кардиогенный шок при остром инфаркте миокарда "
              "с развитием полиорганной недостаточности')");
    c.execute("update mtl set stac_diag = 'I25.1', dreanim = 'R57.0', kod_mes = '5071001', pr_oms = 701, "
              "startd = '2018-03-01', finish = '2018-03-20' where id_ill = 9402");
    struct Year {
        int year;
        bool bedDayPrice;
    };
    for (const Year y : {Year{2018, true}, Year{2010, false}}) {
        SCOPED_TRACE(y.year);
        // The year has to be set before the viewer is built and prepared, since it decides whether
        // the one-bed-day price is on the sheet: yes for 2018, no for 2010.
        WorkYear = y.year;
        TFormMTL v(*data);
        ASSERT_EQ(v.size(), QSize(860, 700));
        v.Prepare(9402, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
        ASSERT_EQ(v.StageCount(), 1);
        v.show();
        QApplication::processEvents();
        // The size is compared again after showing, because long texts could make the layout
        // enlarge the window, and then every text would fit for the wrong reason.
        ASSERT_EQ(v.size(), QSize(860, 700));
        QStringList values, captions;
        for (const QLabel* l : v.findChildren<QLabel*>()) {
            // Hidden and empty labels are passed over, so a caption that was taken off the sheet
            // does not get into `captions`. Labels with a frame are value boxes and those without
            // one are captions.
            if (!l->isVisible() || l->text().isEmpty())
                continue;
            EXPECT_TRUE(test::ShowsWholeText(l));
            (l->frameShape() != QFrame::NoFrame ? values : captions) << l->text();
        }
        if (!qEnvironmentVariableIsEmpty("ZARED_SHOT_DIR"))
            v.grab().save(qEnvironmentVariable("ZARED_SHOT_DIR") + QStringLiteral("/stage-%1.png").arg(y.year));
        // The long values are among those read whole.
        for (const char* name : {"FAMILY", "P_NAME", "FATHER", "NUMBER", "NAIM", "NAIM_REANIM", "STARTD", "FINISH"}) {
            EXPECT_FALSE(v.Field(name).isEmpty()) << name;
            EXPECT_TRUE(values.contains(v.Field(name))) << name;
        }
        // No caption without its box or table.
        EXPECT_EQ(captions.contains("Стоимость \nодного к/д:"), y.bedDayPrice);
        // Case 9402 has no leave, so the caption has to vanish along with the table; the end of
        // the test checks the opposite with case 9401.
        EXPECT_FALSE(captions.contains("Лечебный отпуск"));
        EXPECT_TRUE(captions.contains("Шифр заболевания или синдрома по МКБ-10 при реанимации и интенсивной терапии"));
        // The heading and the buttons stand outside the scrolled items, in the window.
        for (QWidget* w : std::initializer_list<QWidget*>{v.lbHead, v.btnPrior, v.btnNext, v.btnLekar, v.Button2, v.Button1}) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(v.StageScroll->isAncestorOf(w));
            // A widget's position is relative to its parent, so it is mapped to the window before
            // its rectangle is compared with the window's own.
            EXPECT_TRUE(v.rect().contains(QRect(w->mapTo(&v, QPoint()), w->size())));
        }
        v.close();
    }
    // A stage with leave shows its caption with the table.
    WorkYear = 2018;
    TFormMTL v(*data);
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    v.show();
    QApplication::processEvents();
    ASSERT_EQ(v.LeaveCount(), 2);
    bool leaveCaption = false;
    for (const QLabel* l : v.findChildren<QLabel*>())
        leaveCaption = leaveCaption || (l->isVisible() && l->text() == "Лечебный отпуск");
    EXPECT_TRUE(leaveCaption);
}

TEST_F(StageViewerTest, CardOpensTheViewerAndThePrintWritesOneAuditRowOfKind3)
{
    TStatCardForm card(*data);
    // The last argument is the permission to open the stages. With true the button works and
    // PrepareStages loads stage 1; with false the same case gives a disabled button and a refusal.
    card.Prepare(9401, 940, 71, "круглосуточный", true);
    EXPECT_TRUE(card.ButtonMTL->isEnabled());
    ASSERT_TRUE(card.PrepareStages());
    EXPECT_EQ(card.StageViewer().Field("NOM_MTL"), "1");
    card.Prepare(9401, 940, 71, "круглосуточный", false);
    EXPECT_FALSE(card.ButtonMTL->isEnabled());
    EXPECT_FALSE(card.PrepareStages());

    AuthMode = true;
    // The table is emptied first so that the count below sees this print alone. The row is
    // expected to carry the case number as its comment and type_p 3; the service window writes 4.
    main().execute("delete from audit");
    TFormMTL v(*data);
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    print::FormPage page;
    // The form is delivered into `page`, which lets the test look at it without a printer.
    v.Button2Click(&page);
    ASSERT_TRUE(page.find("item:1"));
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 1);
    EXPECT_EQ(main().scalar("select comment from audit").toString(), "9401");
    EXPECT_EQ(main().scalar("select type_p from audit").toInt(), 3);
    AuthMode = false;
}

// Every item of a printed stage lies inside the margins of its A4 page; the items follow
// each other down the page.
void expectItemsInOrder(const print::FormPage& f, const QStringList& items)
{
    EXPECT_EQ(f.pageCount(), 1);
    // An A4 sheet is 210 x 297 mm, so an area of 190 x 277 leaves 20 mm for the margins in each
    // direction.
    EXPECT_NEAR(f.area().width(), 190.0, 0.5);
    EXPECT_NEAR(f.area().height(), 277.0, 0.5);
    const QRectF area(QPointF(0, 0), f.area());
    for (const print::FormItem& i : f.items()) {
        // Normalizing turns a rectangle with negative width or height the right way round, without
        // which left and right could change places in the comparison. The 0.01 absorbs rounding.
        const QRectF r = i.rect.normalized();
        EXPECT_TRUE(r.left() >= -0.01 && r.top() >= -0.01 && r.right() <= area.right() + 0.01 && r.bottom() <= area.bottom() + 0.01)
            << i.style.key.toStdString() << " " << i.text.toStdString();
    }
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(f.find("title"));
    double last = f.find("title")->rect.bottom();
    for (const QString& n : items) {
        const print::FormItem* item = f.find("item:" + n);
        ASSERT_TRUE(item) << n.toStdString();
        // The dot belongs to the comparison: without it the text "10." would pass for item 1.
        EXPECT_TRUE(item->text.startsWith(n + ".")) << item->text.toStdString();
        // `last` is the bottom of the item before, beginning with the title. Items may touch but
        // not overlap.
        EXPECT_GT(item->rect.top(), last - 0.01) << n.toStdString();
        last = item->rect.bottom();
    }
}

struct Value {
    const char* key;
    const char* text;
};

void expectValues(const print::FormPage& f, std::initializer_list<Value> values)
{
    // A missing key ends the helper at once, as there is nothing to read a text from, while a
    // wrong text is noted and the rest are still compared.
    for (const Value& v : values) {
        const print::FormItem* i = f.find(v.key);
        ASSERT_TRUE(i) << v.key;
        EXPECT_EQ(i->text, QString::fromUtf8(v.text)) << v.key;
    }
}

TEST_F(StageViewerTest, PrintedStageHoldsItsBoxesInPlace)
{
    TFormMTL v(*data);
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    const print::FormPage f = v.PrintForm();
    expectItemsInOrder(f, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"});
    EXPECT_EQ(f.find("title")->text, "МЕДИКО-ТЕХНОЛОГИЧЕСКИЙ ЛИСТ");
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    expectValues(f, {{"NameLPU", "ЦРБ"}, {"QRLStacName", "круглосуточный"}, {"NOM_MTL", "1"}, {"NOMIB", "91"},
                     {"FIO", "ПЕТРОВ ИВАН"}, {"KOD_MES", "5071001"}, {"STAC_DIAG", "I20.0"}, {"COMP1", "I50.0"},
                     {"COMP1_NAME", "Сердечная недостаточность"}, {"ACCOMP1", "I10"}, {"KVD1", "к+д"}, {"DREANIM", "I46.0"},
                     {"OPLAT", "1"}, {"KD", "3"}, {"OCNCOST", "100.25"}, {"COST_ONEKD", "1000.10"}, {"TER_PR", "80.00"},
                     {"KSGUR", "17(Гур)"}, {"leave:1:from", "05.03.2018"}, {"leave:2:to", "11.03.2018"}});
    EXPECT_EQ(f.find("TekDate")->text, today);
    // The concomitant diagnoses with their codes of actions, under item 7.
    EXPECT_GT(f.find("ACCOMP1")->rect.top(), f.find("item:7")->rect.top());
    // The diagnosis has to lie between the head of item 7 and its note 7.1, and in one row with
    // its KVD1 code, which is why the two tops are equal.
    EXPECT_LT(f.find("ACCOMP1")->rect.bottom(), f.find("note:7.1")->rect.top() + 0.01);
    EXPECT_DOUBLE_EQ(f.find("KVD1")->rect.top(), f.find("ACCOMP1")->rect.top());
    EXPECT_TRUE(f.findText("(ОМС - 1; бюджет - 2; платные услуги - 3; в т.ч. ДМС - 4; другое - 5)"));
    // The leave, the doctor and the head of the department close the sheet.
    const print::FormItem* doctor = f.find("doctor");
    ASSERT_TRUE(doctor && f.find("head") && f.find("leave"));
    EXPECT_EQ(doctor->text, "ФИО лечащего врача (разборчиво):");
    EXPECT_GT(f.find("leave")->rect.top(), f.find("item:17")->rect.top());
    EXPECT_GT(doctor->rect.top(), f.find("leave:2:to")->rect.bottom() - 0.01);
    EXPECT_GT(f.find("head")->rect.top(), doctor->rect.top());
    EXPECT_EQ(f.find("head")->text, "Зав. отделением:");

    // The budget: its bed days, and the stage without leave prints no leave lines; before
    // 2011 the one-bed-day price is left out.
    const int year = WorkYear;
    CurOplat = 2;
    WorkYear = 2010;
    // Both globals are changed before this second Prepare. KD now shows kdfmtl, 5, in place of the
    // 3 printed under insurance, and the price box is absent from the page, not merely empty.
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    const print::FormPage budget = v.PrintForm();
    expectValues(budget, {{"KD", "5"}});
    EXPECT_FALSE(budget.find("COST_ONEKD"));
    ASSERT_TRUE(v.Next());
    EXPECT_EQ(v.Field("NOM_MTL"), "2");
    const print::FormPage second = v.PrintForm();
    EXPECT_FALSE(second.find("leave"));
    EXPECT_FALSE(second.find("leave:1:from"));
    // The seed sets kdfmtl for stage 1 alone. Stage 2 keeps its KD box, but with an empty text.
    expectValues(second, {{"OPLAT", "2"}, {"KD", ""}});
    // Puts the payment kind and the year back for the tests that follow.
    CurOplat = 1;
    WorkYear = year;
}

TEST_F(StageViewerTest, ServiceStageWindowListsItsServicesAndTheWindowsHandOver)
{
    TFormMTL v(*data);
    v.Prepare(9401, 71, QDate(2018, 3, 20), "круглосуточный", "ЦРБ", "Врач");
    ASSERT_TRUE(v.Next());
    // The service window belongs to the viewer and works on its current stage, so the step to
    // stage 3 has to come before Refresh.
    TfmMTLUSL& u = v.ServiceViewer();
    u.Refresh();
    ASSERT_EQ(u.grid->rowCount(), 1); // the service valid on its date and of its stage, once
    EXPECT_EQ(u.grid->item(0, 2)->text(), "Диализ");
    EXPECT_EQ(u.grid->item(0, 3)->text(), "150.50");
    EXPECT_EQ(u.Label11->text(), "Стоимость МТЛ: 300.00   Оплаченные пациенто-дни: 1");

    // Services are printed as cells named service:row:column, so service:1:5 is the quantity of
    // the first one, and a missing service:2:1 proves that there is no second row.
    const print::FormPage f = u.PrintForm();
    expectItemsInOrder(f, {"1", "2", "3", "4", "5"});
    EXPECT_EQ(f.find("title")->text, "МЕДИКО-ТЕХНОЛОГИЧЕСКИЙ ЛИСТ НА УСЛУГУ");
    EXPECT_EQ(f.find("item:5")->text, "5.Шифр основного\nзаболевания\nМКБ-10");
    expectValues(f, {{"NameLPU", "ЦРБ"}, {"QRLStacName", "круглосуточный"}, {"NOM_MTL", "3"}, {"NOMIB", "91"},
                     {"STAC_DIAG", "I20.0"}, {"services:head:1", "6.Дата оказания\nуслуги"},
                     {"services:head:3", "7.Наименование\nуслуги"}, {"services:head:5", "9.Кол-во"},
                     {"service:1:1", "15.03.2018"}, {"service:1:2", "U1"}, {"service:1:3", "Диализ"},
                     {"service:1:4", "150.50"}, {"service:1:5", "2"}, {"OCNCOST", "300.00"}, {"KDOMS", "1"}});
    EXPECT_FALSE(f.find("service:2:1"));
    EXPECT_GT(f.find("service:1:1")->rect.top(), f.find("item:5")->rect.top());
    EXPECT_DOUBLE_EQ(f.find("service:1:5")->rect.top(), f.find("service:1:1")->rect.top());
    EXPECT_GT(f.find("OCNCOST")->rect.top(), f.find("service:1:1")->rect.bottom() - 0.01);

    AuthMode = true;
    main().execute("delete from audit");
    print::FormPage page;
    u.Button2Click(&page);
    EXPECT_TRUE(page.find("service:1:3"));
    EXPECT_EQ(main().scalar("select count(*) from audit").toInt(), 1);
    EXPECT_EQ(main().scalar("select type_p from audit").toInt(), 4);
    EXPECT_EQ(main().scalar("select comment from audit").toString(), "9401");
    AuthMode = false;

    // Stage 1 (ordinary) -> stage 3 (services) -> back to stage 1, then closed. Each step
    // waits until its window is shown, so a slow machine cannot run a step before the
    // previous window's exec has handed over.
    ASSERT_TRUE(v.Prior());
    QStringList seen;
    // The steps are queued before ShowStages, which does not return until the viewing is over.
    // They capture by reference, which works because they run while this function is still waiting
    // inside that call.
    WhenShown(v, [&] {
        seen << QStringLiteral("mtl:") + v.Field("NOM_MTL");
        v.btnNext->click();
        WhenShown(u, [&] {
            // The entry joins the visible flag and the last character of the heading: 1 and stage
            // 3 make "usl:13". In the same way the return to stage 1 gives "mtl:11".
            seen << QStringLiteral("usl:%1").arg(u.isVisible()) + u.lbHead->text().right(1);
            u.btnPrior->click();
            WhenShown(v, [&] {
                seen << QStringLiteral("mtl:%1").arg(v.isVisible()) + v.Field("NOM_MTL");
                v.Button1->click();
            });
        });
    });
    v.ShowStages();
    EXPECT_EQ(seen, QStringList({"mtl:1", "usl:13", "mtl:11"}));
    EXPECT_EQ(v.StageCount(), 0); // closing the ordinary window ends the viewing
}

} // namespace
