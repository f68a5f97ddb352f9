// Prices of single stages and whole cases against the small grouper fixture; every expected
// figure is worked out by hand from the tariffs of the fixture.

#include "PricingFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

// Builds the stay the tests start from: 1 to 11 March 2018, ten days, diagnosis J18.9, which the
// first case below prices at 20000 in group 10. A test changes just the fields its rule depends
// on. outStac copies finish at this point and does not follow it later, so a test that moves the
// end of the stay assigns both.
StageRow baseRow()
{
    StageRow r;
    r.id = 1001;
    r.idIll = 1;
    r.nomMtl = 1;
    r.kodMes = QStringLiteral("20001");
    r.profile = 5;
    r.tipStac = 1;
    r.oms = 5;
    r.prOms = 5;
    r.stacDiag = QStringLiteral("J18.9");
    r.lpu = 10;
    r.mtlOplat = 1;
    r.startd = QDate(2018, 3, 1);
    r.finish = QDate(2018, 3, 11);
    r.outStac = r.finish;
    r.family = QStringLiteral("Иванов");
    r.pol = 1;
    r.dr = QDate(1978, 1, 1);
    r.vozrast = 40;
    r.stanObsl = 1;
    r.stanLecen = 1;
    r.urKsg = QStringLiteral("RR");
    return r;
}

// One calculator with its own tables and store. Members are initialised in declaration order, so
// tables and store must stay above calc, which is built from them. The settings are filled in
// before startRun, and startRun comes before the first price call.
struct PricingRun {
    GrouperTables tables = makeFixtureTables();
    MemoryStore store;
    CaseCostCalculator calc{tables, store};

    explicit PricingRun(const QString& year = QStringLiteral("2018"), int month = 3)
    {
        calc.settings.year = year;
        calc.settings.month = month;
        calc.settings.xmlRepKind = 2;
        // The month start is built from the same year and month as the settings, so a run for
        // "2016" and 5 gets 1 May 2016 and the two cannot disagree.
        calc.settings.reportMonthStart = QDate(year.toInt(), month, 1);
        calc.startRun();
    }
    void price(const std::vector<StageRow>& rows) { calc.runRows(rows, false); }
};

// A row of the table below: setup alters the base stage and the store before pricing, and the
// remaining fields are the values expected in the written stage. An empty codes also matches a
// stage whose kfCodes was not set, because the check reads it through value_or.
struct StageCase {
    const char* name;
    QString year;
    int month;
    std::function<void(StageRow&, MemoryStore&)> setup;
    double cost;
    int ksg;
    int kdOms;
    QString comment;
    QString codes;
};

// Makes a service row for a stage. nomMtl ties it to the stage with the same nomMtl inside the
// case, and its default of 1 matches baseRow. The caller files the row in store.opers under the
// case's idIll, not under the stage id.
OperRow oper(int id, const char* uslug, const QDate& date, int nomMtl = 1)
{
    OperRow o;
    o.id = id;
    o.nomMtl = nomMtl;
    o.uslug = QString::fromLatin1(uslug);
    o.dateOper = date;
    return o;
}

} // namespace

TEST(GroupStageKsg, PricesEachKindOfStageByTheRules)
{
    // The second day of the base stay, so a service dated d also falls inside the stays shortened
    // to 3 March.
    const QDate d(2018, 3, 2);
    const std::vector<StageCase> cases = {
        {"diagnosis group, 10 days", "2018", 3, [](StageRow&, MemoryStore&) {}, 20000, 10, 10,
         "MKBG_1||20000", ""},
        {"short stay without operation", "2018", 3, [](StageRow& r, MemoryStore&) { r.finish = r.outStac = QDate(2018, 3, 3); },
         10000, 10, 2, "MKBG_1||interrupted; KD <= 3; no_operation(0.5); 20000*0.5(prv)", "t=2,k=0.5;"},
        {"short stay with an operation", "2018", 3,
         [d](StageRow& r, MemoryStore& s) {
             // Two days count as a short stay, but the operation changes two things: it moves the
             // stage to group 20 with tariff 50000, and it raises the share from 0.5 to 0.8,
             // giving 40000.
             r.finish = r.outStac = QDate(2018, 3, 3);
             s.opers[1] = {oper(501, "A16.20.001", d)};
         },
         40000, 20, 2, "MKBG_1||interrupted; KD <= 3; operational(0.8); 50000*0.8(prv)", "t=5,k=0.8;"},
        {"interrupted by the stage result", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // Five days is above the limit of three, so here the result 102 alone makes the stay
             // interrupted. The share is 0.9 and not 0.5: 20000 × 0.9 = 18000.
             r.finish = r.outStac = QDate(2018, 3, 6);
             r.rsltMtl = 102;
         },
         18000, 10, 5, "MKBG_1||interrupted; rslt=102; no_operation(0.9); 20000*0.9(prv)", "t=17,k=0.9;"},
        {"a short-stay rule takes the stay alone", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // With J15.9 a two-day stay goes to group 80, and its 5000 is halved to 2500. The
             // next case keeps the diagnosis but stays ten days and lands in group 10 instead.
             r.stacDiag = QStringLiteral("J15.9");
             r.finish = r.outStac = QDate(2018, 3, 3);
         },
         2500, 80, 2, "MKBG_1||interrupted; KD <= 3; no_operation(0.5); 5000*0.5(prv)", "t=2,k=0.5;"},
        {"a longer stay of the same diagnosis", "2018", 3,
         [](StageRow& r, MemoryStore&) { r.stacDiag = QStringLiteral("J15.9"); }, 20000, 10, 10, "MKBG_1||20000", ""},
        {"death after three days", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // Result 105 after five days is paid with factor 1.0. The stay is still noted as
             // interrupted, but a factor of one leaves no entry in the codes.
             r.finish = r.outStac = QDate(2018, 3, 6);
             r.rsltMtl = 105;
         },
         20000, 10, 5, "MKBG_1||interrupted; KD > 3; Death (1.0); 20000", ""},
        {"short stay of a group paid in full", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // Two days would normally cut the payment; group 70 is exempt, so the whole 25000 is
             // due and no code is written.
             r.stacDiag = QStringLiteral("K80.0");
             r.finish = r.outStac = QDate(2018, 3, 3);
         },
         25000, 70, 2, "MKBG_1||ex_oversh; 25000", ""},
        {"over-long stay with intensive care", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // From 20 January to 11 March is 11 + 28 + 11 = 50 days. With intensiv set the added
             // part is 0.2666667, against 0.1666667 for the same 50 days without it further down,
             // and the code changes from t=6 to t=7. 30000 × 1.2666667 rounds to 38000.00.
             r.stacDiag = QStringLiteral("K35.8");
             r.startd = QDate(2018, 1, 20);
             r.intensiv = 2;
         },
         38000, 30, 50, "MKBG_1||overlong; 30000*(1+0.2666667(time))", "t=7,k=1.2666667;"},
        {"oncology", "2018", 3,
         [d](StageRow& r, MemoryStore& s) {
             // The institution and the two services together bring the 0.8 supplement: 20000 × 1.8
             // = 36000. The services do not move the stage out of group 10.
             r.lpu = 25;
             s.opers[1] = {oper(502, "A07.01.001", d), oper(503, "A16.99.999", d)};
         },
         36000, 10, 10, "MKBG_1||20000*(1+0.8 (onko))", "t=12,k=1.8;"},
        {"Barthel scale", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // Diagnosis, age and criterion are set together to reach group 339 with its 0.1
             // supplement: 80000 × 1.1 = 88000. This supplement shows in the comment but leaves
             // the codes empty.
             r.stacDiag = QStringLiteral("I63.9");
             r.vozrast = 70;
             r.criteries = QStringLiteral("bartel");
         },
         88000, 339, 10, "MKBG_1||80000*(1+0.1 (bartel))", ""},
        {"over-long stay", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // The same 50 days as the intensive care case, without intensiv: 30000 × 1.1666667
             // rounds to 35000.00.
             r.stacDiag = QStringLiteral("K35.8");
             r.startd = QDate(2018, 1, 20);
         },
         35000, 30, 50, "MKBG_1||overlong; 30000*(1+0.1666667(time))", "t=6,k=1.1666667;"},
        // The time coefficient written as every number of the comment: no trailing zeros.
        {"over-long stay of a round coefficient", "2018", 3,
         [](StageRow& r, MemoryStore&) {
             // 28 January to 11 March is 3 + 28 + 11 = 42 days. The added part falls from
             // 0.1666667 at 50 days to 0.1, so it follows the length of the stay and is not a
             // fixed step.
             r.stacDiag = QStringLiteral("K35.8");
             r.startd = QDate(2018, 1, 28);
         },
         33000, 30, 42, "MKBG_1||overlong; 30000*(1+0.1(time))", "t=6,k=1.1;"},
        {"accompanying illness", "2018", 3,
         [](StageRow&, MemoryStore& s) { s.diags[1001] = {{QStringLiteral("E11.9"), 23}}; }, 30000, 10, 10,
         "MKBG_1||20000*(1+0.5(cop))", "t=14,k=1.5;"},
        {"accompanying illness before March", "2018", 2,
         [](StageRow& r, MemoryStore& s) {
             // The same ten days and the same 0.5 supplement as the March case; in a February run
             // the amount stays 30000 but the code is t=13 instead of t=14.
             r.finish = r.outStac = QDate(2018, 2, 11);
             r.startd = QDate(2018, 2, 1);
             s.diags[1001] = {{QStringLiteral("E11.9"), 23}};
         },
         30000, 10, 10, "MKBG_1||20000*(1+0.5(cop))", "t=13,k=1.5;"},
        {"parent's stay", "2018", 3, [](StageRow& r, MemoryStore&) { r.appKd = 5; }, 21000, 10, 10,
         "MKBG_1||20000*(1+0.05(app))", "t=1,k=1.05;"},
        {"coefficient cap", "2018", 3,
         [d](StageRow& r, MemoryStore& s) {
             // Three supplements meet: 0.5, 0.05 and 0.8 would make 2.35, and the cap holds the
             // sum at 1.8, so 20000 becomes 36000. The codes still list all three with their own
             // values, uncapped.
             r.lpu = 25;
             r.appKd = 3;
             s.diags[1001] = {{QStringLiteral("E11.9"), 23}};
             s.opers[1] = {oper(502, "A07.01.001", d), oper(503, "A16.99.999", d)};
         },
         36000, 10, 10, "MKBG_1||20000*(MAX_KF_1.8)", "t=14,k=1.5;t=1,k=1.05;t=12,k=1.8;"},
        {"politrauma", "2018", 3,
         [](StageRow& r, MemoryStore& s) {
             // The head injury needs both accompanying diagnoses to reach group 233. The next case
             // leaves out T79.4 and falls back to group 40 with 40000. Accompanying diagnoses are
             // filed under the stage id, unlike services.
             r.stacDiag = QStringLiteral("S06.5");
             s.diags[1001] = {{QStringLiteral("S32.0"), 23}, {QStringLiteral("T79.4"), 22}};
         },
         150000, 233, 10, "MKBG_1||150000", ""},
        {"head injury alone is no politrauma", "2018", 3,
         [](StageRow& r, MemoryStore& s) {
             r.stacDiag = QStringLiteral("S06.5");
             s.diags[1001] = {{QStringLiteral("S32.0"), 23}};
         },
         40000, 40, 10, "MKBG_1||40000", ""},
        {"fertilisation, all five stages", "2018", 3,
         [](StageRow& r, MemoryStore& s) {
             // With tipStac 2 both end days count, so 1 to 5 March gives 5 days, where tipStac 1
             // counts 10 for 1 to 11 March. The amount is 104858.19 × 1.1 = 115344.009, written to
             // the kopeck as 115344.01.
             r.tipStac = 2;
             r.stacDiag = QStringLiteral("N97.9");
             r.finish = r.outStac = QDate(2018, 3, 5);
             s.eco[1] = QStringLiteral("12345");
         },
         115344.01, 5, 5, QStringLiteral("MKBG_1||ECO; 115344.009*(11.1(ЭКО))"), "t=312,k=1.1;"},
        {"fertilisation, first stages only", "2018", 3,
         [](StageRow& r, MemoryStore& s) {
             // Two stages instead of five lower the factor to 0.6: 104858.19 × 0.6 = 62914.914,
             // which is written as 62914.91. The comment keeps the unrounded figure.
             r.tipStac = 2;
             r.stacDiag = QStringLiteral("N97.9");
             r.finish = r.outStac = QDate(2018, 3, 5);
             s.eco[1] = QStringLiteral("12");
         },
         62914.91, 5, 5, QStringLiteral("MKBG_1||ECO; 62914.914*(10.6(ЭКО))"), "t=314,k=0.6;"},
        // Regression: the service stood on a row per group and counted twice, which made the
        // short stay "operational" (0.8) and its note say so twice.
        {"short stay with one service that stands in two groups", "2018", 3,
         [d](StageRow& r, MemoryStore& s) {
             // 20000 × 0.5 = 10000 for the shortened stay, plus the service's own 500 once. The
             // 500 is added after the reduction, so it is not halved and does not appear in the
             // comment.
             r.finish = r.outStac = QDate(2018, 3, 3);
             s.opers[1] = {oper(602, "B03.016.002", d)};
         },
         10500, 10, 2, "MKBG_1||interrupted; KD <= 3; no_operation(0.5); 20000*0.5(prv)", "t=2,k=0.5;"},
        {"separately paid service on top of the group", "2018", 3,
         [d](StageRow&, MemoryStore& s) { s.opers[1] = {oper(601, "B01.001", d)}; }, 20500, 10, 10,
         "MKBG_1||20000", ""},
        {"no group fits: NULL_COST with the service tariff", "2018", 3,
         [d](StageRow& r, MemoryStore& s) {
             // Even without a group the stage is written: group 0, 0 days and the service's 500 as
             // its whole cost.
             r.stacDiag = QStringLiteral("Z00.0");
             s.opers[1] = {oper(601, "B01.001", d)};
         },
         500, 0, 0, "NULL_COST", ""},
        {"stated cost within a kopeck and a half", "2018", 3,
         [](StageRow& r, MemoryStore&) { r.costSf = 20000.01; }, 20000.01, 10, 10, "MKBG_1||20000", ""},
        {"2016: short stay without service", "2016", 5,
         [](StageRow& r, MemoryStore&) {
             // 13 to 15 May is two days. Under the 2016 rules the share is 0.2, so 20000 gives
             // 4000; the same length in 2018 pays 0.5.
             r.startd = QDate(2016, 5, 13);
             r.finish = r.outStac = QDate(2016, 5, 15);
         },
         4000, 10, 2, "MKBG_1||oversh; 20000*0.2(prv)", "t=17,k=0.2;"},
        {"2016: short stay of group 69", "2016", 5,
         [](StageRow& r, MemoryStore&) {
             // Group 69 has a share of its own in 2016: 10000 × 0.8 = 8000, although the stage has
             // no service.
             r.stacDiag = QStringLiteral("O21.0");
             r.startd = QDate(2016, 5, 13);
             r.finish = r.outStac = QDate(2016, 5, 15);
         },
         8000, 69, 2, "MKBG_1||oversh+KSG69; 10000*0.8(prv)", "t=5,k=0.8;"},
        {"2017: Rankin scale 4", "2017", 9,
         [](StageRow& r, MemoryStore&) {
             // The scale value picks a variant of the group: the comment names 307.2 while the
             // written group id stays the whole number 307.
             r.stacDiag = QStringLiteral("I69.3");
             r.lpu = 8;
             r.rankin = 4;
             r.startd = QDate(2017, 9, 1);
             r.finish = r.outStac = QDate(2017, 9, 11);
         },
         47107.25, 307, 10, "MKBG_1||Rankin=4 -> KSG=307.2; 47107.25", ""},
        {"2017: standard not fulfilled", "2017", 4,
         [](StageRow& r, MemoryStore&) {
             // The stay is a full ten days, so the reduction to half comes from stanLecen alone:
             // 20000 × 0.5 = 10000.
             r.stanLecen = 2;
             r.startd = QDate(2017, 4, 1);
             r.finish = r.outStac = QDate(2017, 4, 11);
         },
         10000, 10, 10, "MKBG_1||not_full; oversh; 20000*0.5(prv)", "t=2,k=0.5;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case, so that neither services and diagnoses in the store nor the
        // running total carry over from the case before.
        PricingRun run(c.year, c.month);
        StageRow row = baseRow();
        // The store has to be filled before pricing, which reads services and diagnoses from it.
        c.setup(row, run.store);
        run.price({row});
        // This check must come before the lookup: operator[] would insert an empty stage for an
        // absent key, and the comparisons below would then fail without showing that nothing was
        // written.
        ASSERT_TRUE(run.store.stages.contains(row.id));
        const StageWrite& w = run.store.stages[row.id];
        EXPECT_EQ(w.ocnCost, rub(c.cost));
        EXPECT_EQ(w.ksgId, c.ksg);
        EXPECT_EQ(w.kdOms, c.kdOms);
        EXPECT_EQ(w.comment, c.comment);
        EXPECT_EQ(w.kfCodes.value_or(QString()), c.codes);
        EXPECT_EQ(run.store.stageWrites[row.id], 1);
        // The run holds a single stage, so the report total has to equal that stage's cost,
        // service tariffs included.
        EXPECT_EQ(run.calc.ReportCostSum, rub(c.cost));
    }
}

// Two stages with the same diagnosis each carry one operation of service group 5. Both candidates
// get the pair factor, 40000 × 1.25 = 50000 and 30000 × 1.25 = 37500, and then only the dearer one
// is paid because they share a diagnosis letter. The comparison uses the amounts after the factor.
TEST(GroupStageKsg, PairsTwoOperationsOfOneServiceGroup)
{
    PricingRun run;
    StageRow s1 = baseRow();
    s1.stacDiag = QStringLiteral("K40.9");
    StageRow s2 = s1;
    s2.id = 1002;
    s2.nomMtl = 2;
    // The last argument places each operation in its stage; both are filed under the one case,
    // which is how the pair is found across stages.
    run.store.opers[1] = {oper(701, "A16.30.001", QDate(2018, 3, 2), 1), oper(702, "A16.30.002", QDate(2018, 3, 5), 2)};
    run.price({s1, s2});
    const auto& w1 = run.store.stages[1001];
    const auto& w2 = run.store.stages[1002];
    EXPECT_EQ(w1.ocnCost, rub(50000));
    EXPECT_EQ(w1.ksgId, 50);
    EXPECT_EQ(w1.comment, QStringLiteral("MKBG_1||40000*1.25(G5.1)"));
    EXPECT_EQ(w1.kfCodes.value_or(QString()), QStringLiteral("t=15,k=1.25;"));
    EXPECT_EQ(w2.ocnCost, 0);
    EXPECT_EQ(w2.ksgId, 51);
    EXPECT_EQ(w2.comment, QStringLiteral("MKBG_1||30000*1.25(G5.2); ZERO(37500<50000)"));
    // A service that only defines a group has no tariff: its cost stays empty, not 0.
    EXPECT_EQ(run.store.serviceCosts.value(701), std::nullopt);
    // value() gives an empty cost for an absent key as well, so the check above would also pass if
    // nothing had been written. This one proves that the service did get its entry.
    EXPECT_TRUE(run.store.serviceCosts.contains(701));
    // The case's days are the sum of its stages, 10 + 10, including the stage that is paid
    // nothing.
    EXPECT_EQ(run.store.caseKd[1], 20);
}

// The first visited service row cannot group (its date is missing): the mark of the first row
// passes to the next row, a tariffed service that groups by the stage's diagnosis.
TEST(GroupStageKsg, RowThatCannotGroupLeavesTheFirstRowMark)
{
    PricingRun run;
    StageRow s1 = baseRow();
    // With a date, A16.20.001 leads to group 20, as the short stay with an operation shows.
    // Without one the stage has to end in group 10 by its diagnosis, and service 901 still has to
    // receive its own 500.
    run.store.opers[1] = {oper(901, "B01.001", QDate(2018, 3, 2)), oper(902, "A16.20.001", QDate())};
    run.price({s1});
    const auto& w = run.store.stages[1001];
    EXPECT_EQ(w.ksgId, 10) << w.comment.toStdString();
    EXPECT_TRUE(w.comment.startsWith(QStringLiteral("MKBG_1||20000"))) << w.comment.toStdString();
    EXPECT_EQ(run.store.serviceCosts.value(901), rub(500));
}

TEST(GroupStageKsg, PaysOnlyTheDearerStageOfOneLetterAndEveryLetterOnItsOwn)
{
    // In the first row the operation lifts the second stage to 50000 in group 20; both stages are
    // of letter J, so the first gets 0. In the second row the letters J and K differ and both are
    // paid.
    struct Row { const char* diag2; bool operation; double cost1, cost2; const char* comment1; };
    const Row rows[] = {
        {"J18.9", true, 0, 50000, "MKBG_1||20000; ZERO(20000<50000)"},
        {"K35.8", false, 20000, 30000, "MKBG_1||20000"},
    };
    for (const auto& t : rows) {
        SCOPED_TRACE(t.diag2);
        PricingRun run;
        StageRow s1 = baseRow();
        StageRow s2 = s1;
        s2.id = 1002;
        s2.nomMtl = 2;
        s2.stacDiag = QString::fromLatin1(t.diag2);
        if (t.operation)
            run.store.opers[1] = {oper(801, "A16.20.001", QDate(2018, 3, 5), 2)};
        run.price({s1, s2});
        EXPECT_EQ(run.store.stages[1001].ocnCost, rub(t.cost1));
        EXPECT_EQ(run.store.stages[1001].comment, QString::fromUtf8(t.comment1));
        EXPECT_EQ(run.store.stages[1002].ocnCost, rub(t.cost2));
        // Both rows total 50000, as 0 + 50000 and as 20000 + 30000, so the total cannot tell the
        // two rules apart. The checks per stage above do that.
        EXPECT_EQ(run.calc.ReportCostSum, rub(t.cost1 + t.cost2));
    }
}

namespace {

// Groups, tariffs and services beside the fixture's for the cases of several stages.
void addMultiStageRows(GrouperTables& t)
{
    // Adds a group, the rule that leads to it by a diagnosis or by a service, and its tariff. gr
    // and sgr make the group one half of a linked pair. The rule id is 1000 plus the group id, so
    // different groups get different rules.
    const auto ksg = [&t](int id, std::optional<QString> mkb, std::optional<QString> uslug, std::optional<double> tariff,
                          std::optional<int> gr = std::nullopt, std::optional<int> sgr = std::nullopt) {
        KsgRow k;
        k.ksgId = id;
        k.ts = 1;
        k.oplat = 1;
        k.gr = gr;
        k.sgr = sgr;
        k.valid = from(2016);
        t.ksgs.push_back(k);
        KsgGroupRule g;
        g.id = 1000 + id;
        g.ksgId = id;
        g.ts = 1;
        g.mkb = mkb;
        g.uslug = uslug;
        g.valid = from(2016);
        t.groups.push_back(g);
        // Without a tariff no cost row is added at all. That differs from a tariff of 0 and is
        // what the NULL_COST cases rely on.
        if (tariff) {
            KsgCostRow c;
            c.ksg = id;
            c.ts = 1;
            c.cost[0] = rub(*tariff);
            c.valid = from(2016);
            t.costs.push_back(c);
        }
    };
    // The three prices differ so that a stage's cost shows which service was added to it: 20300
    // can only be 20000 with B01.300.
    for (const auto& [code, cost] : {std::pair{"B01.100", 100}, {"B01.300", 300}, {"B01.700", 700}})
        t.uslCost.push_back({QString::fromLatin1(code), 1, rub(cost), std::nullopt, from(2016)});
    ksg(81, QStringLiteral("J20.0"), std::nullopt, 5000);
    ksg(82, QStringLiteral("J21.0"), std::nullopt, 6000);
    // A pair of one group and two subgroups, and a plain group of the same letter.
    ksg(60, QStringLiteral("M16.0"), std::nullopt, 30000, 7, 1);
    ksg(61, QStringLiteral("M17.0"), std::nullopt, 30000, 7, 2);
    // The factor of the pair 60 and 61: each half is paid 30000 × 1.2 = 36000 before its services.
    t.groupKf.push_back({7, 1.2, from(2016)});
    ksg(62, QStringLiteral("M54.5"), std::nullopt, 20000);
    // A group whose tariff has no row for the month.
    ksg(63, QStringLiteral("M19.0"), std::nullopt, std::nullopt, 9, 1);
    // The operation A16.30.001 of group 5 is also in group 8, beside A16.30.003.
    ksg(52, std::nullopt, QStringLiteral("A16.30.003"), 30000);
    // Group 5 pairs with factor 1.25 and group 8 with 1.3, so the written factor shows which of
    // the two groups was used.
    t.uslGroup.push_back({QStringLiteral("A16.30.001"), 1, 8, 1, from(2016)});
    t.uslGroup.push_back({QStringLiteral("A16.30.003"), 1, 8, 2, from(2016)});
    t.groupKf.push_back({8, 1.3, from(2016)});
    // A tariff of 2016 left open beside the one of 2018.
    ksg(83, QStringLiteral("I20.0"), std::nullopt, 20000);
    // Both rows are valid in March 2018, the helper's 20000 from 2016 and this 25000 from 2018.
    // The later start has to win.
    KsgCostRow newer;
    newer.ksg = 83;
    newer.ts = 1;
    newer.cost[0] = rub(25000);
    newer.valid = from(2018);
    t.costs.push_back(newer);
    // Called last, when all rows are in; a new row belongs above this line.
    t.index();
}

} // namespace

// Cases of several stages through the grouper and the case writer. Within a diagnosis letter
// the dearest candidate is paid its group; every stage is paid its own services, the others of
// the letter note their own cost beside the dearest. Figures worked out from the tariffs above.
TEST(WriteCaseKsgCosts, PaysEveryStageItsOwnServicesAndTheDearestGroupOnce)
{
    // What one stage brings in and what is expected back. cost includes the stage's own services,
    // while comment shows the group's part only. codes has a default so that rows without a
    // coefficient can leave it out.
    struct Stage {
        const char* diag;
        QStringList services;   // codes of the stage's services
        double cost;
        int ksg;
        QString comment;
        QString codes = {};
    };
    struct MultiStageCase {
        const char* name;
        std::vector<Stage> stages;
        double total;
    };
    // A linked pair of groups is paid for both stages, unlike the pair of operations tested above.
    // The third stage of letter M is compared with 60000, the two tariffs of 30000 before the
    // factor 1.2, and not with 72000. A group without a tariff does not compete: beside it M54.5
    // is paid in full.
    const std::vector<MultiStageCase> cases = {
        {"three stages of a letter, the first dearest",
         {{"J18.9", {"B01.100"}, 20100, 10, "MKBG_1||20000"},
          {"J20.0", {"B01.300"}, 300, 81, "MKBG_1||5000; ZERO(5000<20000)"},
          {"J21.0", {"B01.700"}, 700, 82, "MKBG_1||6000; ZERO(6000<20000)"}},
         21100},
        {"three stages of a letter, the middle one dearest",
         {{"J20.0", {"B01.100"}, 100, 81, "MKBG_1||5000; ZERO(5000<20000)"},
          {"J18.9", {"B01.300"}, 20300, 10, "MKBG_1||20000"},
          {"J21.0", {"B01.700"}, 700, 82, "MKBG_1||6000; ZERO(6000<20000)"}},
         21100},
        // 1.2 × 30000 each, with the stage's own services.
        {"a linked pair of one group",
         {{"M16.0", {"B01.001"}, 36500, 60, "MKBG_1||30000*1.2(G7.1)", "t=11,k=1.2;"},
          {"M17.0", {"B01.300"}, 36300, 61, "MKBG_1||30000*1.2(G7.2)", "t=11,k=1.2;"}},
         72800},
        {"a linked pair and a cheaper stage of the letter",
         {{"M16.0", {"B01.001"}, 36500, 60, "MKBG_1||30000*1.2(G7.1)", "t=11,k=1.2;"},
          {"M17.0", {"B01.300"}, 36300, 61, "MKBG_1||30000*1.2(G7.2)", "t=11,k=1.2;"},
          {"M54.5", {"B01.700"}, 700, 62, "MKBG_1||20000; ZERO(20000<60000)"}},
         73500},
        {"a group without a tariff", {{"M19.0", {"B01.001"}, 500, 0, "NULL_COST"}}, 500},
        {"a group without a tariff before a priced stage of its letter",
         {{"M19.0", {"B01.001"}, 500, 0, "NULL_COST"}, {"M54.5", {"B01.300"}, 20300, 62, "MKBG_1||20000"}},
         20800},
        // Its second group pairs it with A16.30.003: 1.3 × 40000.
        {"a service in two groups",
         {{"K40.9", {"A16.30.001", "A16.30.003"}, 52000, 50, "MKBG_1||40000*1.3(G8.1)", "t=15,k=1.3;"}},
         52000},
        {"two tariff rows valid for the month", {{"I20.0", {}, 25000, 83, "MKBG_1||25000"}}, 25000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PricingRun run;
        // The extra rows go in after startRun but before pricing.
        addMultiStageRows(run.tables);
        std::vector<StageRow> rows;
        // Counts on across the stages of a case, so no two services share an id; the first one is
        // 701.
        int operId = 700;
        for (int i = 0; i < static_cast<int>(c.stages.size()); ++i) {
            StageRow r = baseRow();
            // Id and number change from stage to stage while idIll stays 1 from baseRow, which
            // keeps all of them in one case.
            r.id = 1001 + i;
            r.nomMtl = 1 + i;
            r.stacDiag = QString::fromLatin1(c.stages[i].diag);
            for (const QString& code : c.stages[i].services)
                run.store.opers[1].push_back(oper(++operId, code.toLatin1().constData(), QDate(2018, 3, 2), r.nomMtl));
            rows.push_back(r);
        }
        run.price(rows);
        for (int i = 0; i < static_cast<int>(c.stages.size()); ++i) {
            SCOPED_TRACE(c.stages[i].diag);
            const Stage& e = c.stages[i];
            ASSERT_TRUE(run.store.stages.contains(1001 + i));
            const StageWrite& w = run.store.stages[1001 + i];
            EXPECT_EQ(w.ocnCost, rub(e.cost));
            EXPECT_EQ(w.ksgId, e.ksg);
            EXPECT_EQ(w.comment, e.comment);
            EXPECT_EQ(w.kfCodes.value_or(QString()), e.codes);
            EXPECT_EQ(run.store.stageWrites[1001 + i], 1) << "each stage is written once";
        }
        EXPECT_EQ(run.calc.ReportCostSum, rub(c.total));
    }
}

// With isMek set the stage itself is not written, so its stored cost and comment are left alone.
// The ten days still reach two places: sanctionedKd under the stage id and caseKd under the case
// id.
TEST(CalcCaseCost, SanctionedCaseRewritesOnlyItsDays)
{
    PricingRun run;
    StageRow r = baseRow();
    r.isMek = 1;
    run.price({r});
    EXPECT_FALSE(run.store.stages.contains(r.id));
    EXPECT_EQ(run.store.sanctionedKd.value(r.id), 10);
    EXPECT_EQ(run.store.caseKd.value(r.idIll), 10);
}

TEST(CalcCaseCost, StagesWithoutLevelOfCareAreListedWithTheirReason)
{
    PricingRun run;
    StageRow bad = baseRow();
    bad.kodMes = QStringLiteral("X0001");
    StageRow day = baseRow();
    // A second case of its own, so the two stages are refused independently, each for its own
    // reason.
    day.id = 2001;
    day.idIll = 2;
    day.tipStac = 2;
    day.prOms = 99;
    run.price({bad, day});
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(run.calc.NullList.size(), 2u);
    EXPECT_EQ(run.calc.NullList[0].id, 1001);
    EXPECT_EQ(run.calc.NullList[0].reason, QStringLiteral("Не указан код МЭС Иванов  \nX0001"));
    EXPECT_EQ(run.calc.NullList[1].reason, QStringLiteral("Не найдена лицензия"));
    // From 2018 a stage the grouper cannot take keeps what the intake loaded.
    EXPECT_TRUE(run.store.stages.isEmpty());
}

// In 2015 a stage with an empty urKsg is still written, with cost 0 and 0 days although the stay
// lasted ten. This is the opposite of the 2018 behaviour in the test above, where nothing is
// written.
TEST(CalcCaseCost, OldCasesWithoutGroupAreWrittenWithZeroCost)
{
    PricingRun run(QStringLiteral("2015"), 6);
    StageRow r = baseRow();
    r.urKsg.clear();
    r.startd = QDate(2015, 6, 1);
    r.finish = r.outStac = QDate(2015, 6, 11);
    run.price({r});
    ASSERT_TRUE(run.store.stages.contains(r.id));
    EXPECT_EQ(run.store.stages[r.id].ocnCost, 0);
    EXPECT_EQ(run.store.stages[r.id].kd, 0);
}

// The reason names the column looked for, made of the letter without its semicolon and the ending
// _UR. The stage is listed and not written, so no zero cost is stored for it.
TEST(CalcCaseCost, TariffLetterOutsideTheKnownColumnsIsListed)
{
    PricingRun run(QStringLiteral("2017"), 4);
    StageRow r = baseRow();
    r.urKsg = QStringLiteral("Z;");
    r.startd = QDate(2017, 4, 1);
    r.finish = r.outStac = QDate(2017, 4, 11);
    run.price({r});
    ASSERT_EQ(run.calc.NullList.size(), 1u);
    EXPECT_EQ(run.calc.NullList[0].reason, QStringLiteral("Нет столбца тарифа Z_UR"));
    EXPECT_TRUE(run.store.stages.isEmpty());
}

TEST(CalcCaseCost, RecalculatingTwiceLeavesTheSameValues)
{
    PricingRun run;
    std::vector<StageRow> rows;
    for (int i = 0; i < 6; ++i) {
        StageRow r = baseRow();
        r.id = 3000 + i;
        // Six stages make three cases: 30 with letters K and J, 31 with J and K, and 32 with J
        // twice. The last one makes the second run repeat the choice of the dearer stage too.
        r.idIll = 30 + i / 2;
        r.nomMtl = 1 + i % 2;
        r.stacDiag = i % 3 == 0 ? QStringLiteral("K35.8") : QStringLiteral("J18.9");
        rows.push_back(r);
    }
    run.store.opers[31] = {oper(901, "A16.20.001", QDate(2018, 3, 3), 1), oper(902, "B01.001", QDate(2018, 3, 3), 2)};
    run.calc.runRows(rows, true);
    // A copy by value, so the second run cannot change the values it is compared with.
    const auto first = run.store.stages;
    const Money firstSum = run.calc.ReportCostSum;
    // The total has to start again here; otherwise the second run would add to the first and the
    // last check would fail.
    run.calc.startRun();
    run.calc.runRows(rows, true);
    ASSERT_EQ(first.size(), run.store.stages.size());
    for (auto it = first.begin(); it != first.end(); ++it) {
        const auto& b = run.store.stages[it.key()];
        EXPECT_EQ(it->ocnCost, b.ocnCost) << it.key();
        EXPECT_EQ(it->comment, b.comment) << it.key();
        EXPECT_EQ(it->kdOms, b.kdOms) << it.key();
    }
    EXPECT_EQ(firstSum, run.calc.ReportCostSum);
}

TEST(GroupStageKsg2016, CycleBegunUnderTheOldRulesIsPaidOnItsOwn)
{
    // Two day-hospital stages of letter N: without a cycle begun by the end of February 2017
    // only the dearer one is paid; with one, the cycle's stage opens its own entry.
    for (const bool oldCycle : {false, true}) {
        SCOPED_TRACE(oldCycle);
        PricingRun run(QStringLiteral("2017"), 3);
        StageRow s1 = baseRow();
        s1.tipStac = 2;
        s1.stacDiag = QStringLiteral("N97.9");
        s1.startd = QDate(2017, 3, 1);
        s1.finish = s1.outStac = QDate(2017, 3, 5);
        StageRow s2 = s1;
        s2.id = 1002;
        s2.nomMtl = 2;
        s2.stacDiag = QStringLiteral("N97.0");
        // The cycle start is filed under the stage id, so it concerns the second stage alone. Its
        // separate entry shows as MKBG_2, and the first stage, no longer compared with 100000,
        // keeps its 12000.
        if (oldCycle)
            run.store.ecoStart[1002] = QDate(2017, 1, 31);
        run.price({s1, s2});
        EXPECT_EQ(run.store.stages[1002].ocnCost, rub(100000));
        EXPECT_EQ(run.store.stages[1001].ocnCost, oldCycle ? rub(12000) : 0);
        EXPECT_EQ(run.store.stages[1001].comment,
                  oldCycle ? QStringLiteral("MKBG_1||12000") : QStringLiteral("MKBG_1||12000; ZERO(12000<100000)"));
        EXPECT_EQ(run.store.stages[1002].comment,
                  oldCycle ? QStringLiteral("MKBG_2||100000") : QStringLiteral("MKBG_1||100000"));
    }
}

// Calls the case writer directly, without the grouper, by filling the state it works on: the
// current case, the pending mark and one entry of letter J with a single candidate.
TEST(WriteCaseKsgCosts, CapsTheCoefficientsAndCutsLongComments)
{
    GrouperTables tables = makeFixtureTables();
    MemoryStore store;
    CaseCostCalculator calc(tables, store);
    calc.settings.year = QStringLiteral("2018");
    calc.startRun();
    calc.CurCaseId = 7;
    calc.PendingCase = true;
    Candidate c;
    c.stageId = 70;
    c.ksg = 10;
    c.baseCost = rub(20000);
    c.cost = rub(20000);
    c.appliedKf = 1.25;
    c.kslp = 1.7;      // 1.25 + 1.7 − 1 = 1.95 is above the cap
    // The time coefficient stays outside the cap: its 0.1 is added to the capped 1.8.
    c.time = 1.1;
    c.kd = 12;
    c.comment = QString(200, QLatin1Char('x'));
    calc.LmkbList.push_back(LmkbEntry{QStringLiteral("J"), 70, {c}});
    calc.WriteCaseKsgCosts();
    ASSERT_TRUE(store.stages.contains(70));
    // (time − 1 + 1.8) × tariff = 1.9 × 20000
    EXPECT_EQ(store.stages[70].ocnCost, rub(38000));
    EXPECT_EQ(store.stages[70].comment.size(), 150);
    EXPECT_EQ(store.stages[70].kdOms, 12);
    // Writing the case clears the mark, and the days are stored under CurCaseId, here 7.
    EXPECT_FALSE(calc.PendingCase);
    EXPECT_EQ(store.caseKd.value(7), 12);
}

// The same row, with its 2014 dates, is priced in a 2014 run and in a 2015 run. Only the settings
// differ, so extended follows the report year and not the dates of the stay.
TEST(CalcCaseCost, PeriodYear2014WritesNoCommentOrLevel)
{
    PricingRun run(QStringLiteral("2014"), 6);
    StageRow r = baseRow();
    r.mtlOplat = 6;
    r.kodMes = QStringLiteral("NONE");
    r.startd = QDate(2014, 6, 1);
    r.finish = r.outStac = QDate(2014, 6, 5);
    run.price({r});
    ASSERT_TRUE(run.store.stages.contains(r.id));
    EXPECT_FALSE(run.store.stages[r.id].extended);
    PricingRun later(QStringLiteral("2015"), 6);
    later.price({r});
    EXPECT_TRUE(later.store.stages[r.id].extended);
}
