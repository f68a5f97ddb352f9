/*
 * Checks how CaseCostCalculator prices a high-tech stage and how it finds a stage's care level.
 * Both tests walk a table of cases, each with its own tables, store and calculator, so nothing
 * carries over between cases. The pricing test starts from one acceptable stage, lets the case
 * spoil it, runs it and reads the result from the store and NullList. The care level test calls
 * StageCareLevel directly, without a run.
 */
#include "PricingFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

// A stage that is priced as it stands when paired with stent(1, 1); each case changes only what it
// tests. It lasts from 1 to 8 March, which gives the 7 days expected later in kdOms.
StageRow vmpRow()
{
    StageRow r;
    r.id = 5001;
    r.idIll = 50;
    r.nomMtl = 1;
    r.kodMes = QStringLiteral("VMP01");
    r.vmpMet = QStringLiteral("12");
    r.profile = 7;
    r.tipStac = 1;
    r.oms = 7;
    r.prOms = 7;
    r.stacDiag = QStringLiteral("I25.1");
    r.lpu = 10;
    r.mtlOplat = 6;
    r.startd = QDate(2018, 3, 1);
    r.finish = r.outStac = QDate(2018, 3, 8);
    return r;
}

// multi is the number of stents. nomMtl has to equal the stage's nomMtl, 1, for the operation to
// belong to it.
OperRow stent(int multi, int anaesthes, const char* uslug = "A16.12.004.009")
{
    OperRow o;
    o.id = 77;
    o.nomMtl = 1;
    o.uslug = QString::fromLatin1(uslug);
    o.multi = multi;
    o.anaesthes = anaesthes;
    o.dateOper = QDate(2018, 3, 2);
    return o;
}

} // namespace

// A refused stage is still stored, but with zero cost, group and days, and its reason goes to
// NullList.
TEST(PriceHighTechStage, GivesTheTariffOrOneOfTheFiveVerdicts)
{
    // setup may change both the stage and the operations of its case. An empty verdict means the
    // stage is accepted.
    struct Case {
        const char* name;
        QString year;
        std::function<void(StageRow&, std::vector<OperRow>&)> setup;
        double cost;
        QString verdict;
    };
    // Neighbouring cases differ in as little as possible. For instance, I20.8 is accepted where
    // J18.9 is refused, and stent(2, 1) is refused in 2018 but costs 180000 in 2017.
    const std::vector<Case> cases = {
        {"accepted", "2018", [](StageRow&, std::vector<OperRow>& o) { o = {stent(1, 1)}; }, 180000, QString()},
        {"no method", "2018", [](StageRow& r, std::vector<OperRow>& o) { r.vmpMet = QStringLiteral("99"); o = {stent(1, 1)}; },
         0, QStringLiteral("Код ВМП, либо метод ВМП не найден в справочнике")},
        {"diagnosis", "2018", [](StageRow& r, std::vector<OperRow>& o) { r.stacDiag = QStringLiteral("J18.9"); o = {stent(1, 1)}; },
         0, QStringLiteral("МКБ по осн.заболеванию не подходит для данного вида ВМП")},
        {"diagnosis by its heading", "2018", [](StageRow& r, std::vector<OperRow>& o) { r.stacDiag = QStringLiteral("I20.8"); o = {stent(1, 1)}; },
         180000, QString()},
        {"service", "2017", [](StageRow& r, std::vector<OperRow>& o) {
             r.startd = QDate(2017, 3, 1);
             r.finish = r.outStac = QDate(2017, 3, 8);
             o = {stent(1, 1, "A16.12.001")};
         },
         0, QStringLiteral("Услуга не подходит для данного вида ВМП")},
        {"no operations at all", "2017", [](StageRow& r, std::vector<OperRow>& o) {
             // With no operation at all the verdict is the one about anaesthesia, not the one
             // about the service.
             r.startd = QDate(2017, 3, 1);
             r.finish = r.outStac = QDate(2017, 3, 8);
             o.clear();
         },
         0, QStringLiteral("Значение анест.не соотв.требованию данного метода ВМП")},
        {"anaesthesia", "2017", [](StageRow& r, std::vector<OperRow>& o) {
             r.startd = QDate(2017, 3, 1);
             r.finish = r.outStac = QDate(2017, 3, 8);
             o = {stent(1, 0)};
         },
         0, QStringLiteral("Значение анест.не соотв.требованию данного метода ВМП")},
        {"two stents for a one-stent method", "2018", [](StageRow&, std::vector<OperRow>& o) { o = {stent(2, 1)}; },
         0, QStringLiteral("Несовпадение метода ВМП с кол-вом стентов")},
        {"two stents before 2018", "2017", [](StageRow& r, std::vector<OperRow>& o) {
             r.startd = QDate(2017, 3, 1);
             r.finish = r.outStac = QDate(2017, 3, 8);
             o = {stent(2, 1)};
         },
         180000, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GrouperTables tables = makeFixtureTables();
        MemoryStore store;
        CaseCostCalculator calc(tables, store);
        calc.settings.year = c.year;
        calc.settings.month = 3;
        calc.settings.xmlRepKind = 2;
        calc.settings.reportMonthStart = QDate(c.year.toInt(), 3, 1);
        calc.startRun();
        StageRow r = vmpRow();
        // 50 is the idIll of vmpRow, and the subscript creates the entry that setup fills. This
        // has to come before runRows, which is given a copy of r.
        c.setup(r, store.opers[50]);
        calc.runRows({r}, false);
        // Checked first because the subscript below would add a default row for a missing id and
        // hide that nothing was stored.
        ASSERT_TRUE(store.stages.contains(r.id));
        const auto& w = store.stages[r.id];
        EXPECT_EQ(w.ocnCost, rub(c.cost));
        EXPECT_EQ(w.careLevel, 4); // from the plan, not from the stage code
        if (c.verdict.isEmpty()) {
            EXPECT_TRUE(calc.NullList.empty());
            EXPECT_EQ(w.ksgId, 900);
            EXPECT_EQ(w.kdOms, 7);
        } else {
            // Stops the test here if the list is empty, before its first element is read.
            ASSERT_EQ(calc.NullList.size(), 1u);
            EXPECT_EQ(calc.NullList[0].id, r.id);
            EXPECT_EQ(calc.NullList[0].reason, c.verdict);
            EXPECT_EQ(w.ksgId, 0);
            EXPECT_EQ(w.kdOms, 0);
            EXPECT_EQ(w.kd, 0);
        }
    }
}

// For a round-the-clock stage the code decides: 40001 gives 4 − 1 = 3. For a day hospital or
// high-tech payment the plan does: 20001 alone would give 1, yet the plan row makes it 4 in the
// last case. A level that can't be found is 0 and the stage is listed.
TEST(StageCareLevel, ComesFromTheStageCodeOrThePlan)
{
    struct Case { const char* code; int tipStac; int oplat; int lpu; int prOms; int level; bool listed; };
    const Case cases[] = {
        {"20001", 1, 1, 10, 5, 1, false},
        {"30001", 1, 1, 10, 5, 1, false},      // 2 is paid as district level
        {"40001", 1, 1, 10, 5, 3, false},
        {"50001000003", 1, 1, 10, 5, 4, false},  // 11 characters: first character − 1
        {"500010000003", 1, 1, 10, 5, 4, false}, // 12th character 3: level 4
        {"500010000003", 1, 1, 11, 5, 5, false}, // federal hospital
        {"X0001", 1, 1, 10, 5, 0, true},
        {"X0001", 2, 1, 10, 5, 1, false},       // day hospital: the plan decides
        {"20001", 2, 1, 10, 6, 0, true},        // no plan row
        {"20001", 1, 6, 10, 7, 4, false},       // high-tech round-the-clock: the plan
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " ts=" + std::to_string(c.tipStac) + " lpu=" + std::to_string(c.lpu));
        GrouperTables tables = makeFixtureTables();
        MemoryStore store;
        CaseCostCalculator calc(tables, store);
        // The payment kind is taken from the calculator, not from the row, so it is set before the
        // call.
        calc.CurOplat = c.oplat;
        StageRow r;
        r.id = 1;
        r.kodMes = QString::fromLatin1(c.code);
        r.tipStac = c.tipStac;
        r.lpu = c.lpu;
        r.prOms = c.prOms;
        r.outStac = QDate(2018, 3, 15);
        // This call is also what fills NullList, so the size is checked after it and the call is
        // made once.
        EXPECT_EQ(calc.StageCareLevel(r), c.level);
        EXPECT_EQ(calc.NullList.size(), c.listed ? 1u : 0u);
    }
}
