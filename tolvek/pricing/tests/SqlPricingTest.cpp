// The pricing against a real report database: key procedures, the recalculation of stored
// day-hospital cases and the statements that write stages and cases.

#include "SqlPricing.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zared::pricing;
using zared::testing::TestDatabase;

namespace {

int nextKey(zared::db::Connection& c, const char* proc, const char* out)
{
    zared::db::Query q(c, QStringLiteral("select %1 from %2").arg(QLatin1String(out), QLatin1String(proc)));
    q.open();
    return q.fieldByName(QLatin1String(out)).asInt();
}

void run(zared::db::Connection& c, const char* sql) { c.execute(QString::fromUtf8(sql)); }

} // namespace

class SqlPricing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(QStringLiteral("report"), false); }
    static void TearDownTestSuite() { db.reset(); }
    static inline std::unique_ptr<TestDatabase> db;
};

TEST_F(SqlPricing, KeyProceduresGrowStrictlyAcrossTwoConnections)
{
    auto other = db->connect();
    const struct { const char* proc; const char* out; } procs[] = {
        {"GETREPN", "RREPN"}, {"GETID_ILL", "RID_ILL"}, {"GETMTL_ID", "MTL_ID"}};
    for (const auto& p : procs) {
        SCOPED_TRACE(p.proc);
        // Both connections inside open transactions, asking in turn: a key handed out by one
        // is never handed out again by the other, and every key is above the ones before.
        zared::db::Transaction t1(db->connection());
        zared::db::Transaction t2(*other);
        int last = 0;
        for (int i = 0; i < 6; ++i) {
            const int key = nextKey(i % 2 ? *other : db->connection(), p.proc, p.out);
            EXPECT_GT(key, last);
            last = key;
        }
        t2.rollback();
        t1.rollback();
        // A rolled-back transaction does not give its keys back.
        EXPECT_GT(nextKey(db->connection(), p.proc, p.out), last);
    }
}

TEST_F(SqlPricing, EcoInfoListsTheStagesOfTheCycle)
{
    auto& c = db->connection();
    run(c, "insert into maked_eco (id_ill, stage) values (9001, 3)");
    run(c, "insert into maked_eco (id_ill, stage) values (9001, 1)");
    run(c, "insert into maked_eco (id_ill, stage) values (9001, 2)");
    SqlPricingStore store(c);
    EXPECT_EQ(store.ecoStages(9001), QStringLiteral("123"));
    EXPECT_EQ(store.ecoStages(9002), QString());
}

TEST_F(SqlPricing, RecalculationPricesStoredDayHospitalCasesTheSameTwice)
{
    auto& c = db->connection();
    const char* setup[] = {
        "insert into lpu (id, name, ur_ksg) values (10, 'Hospital', 'RR')",
        "insert into lst_koiki (tip, oms) values (5, 5)",
        "insert into planindex (id, lpu, oplat, ts, profile) values (1, 10, 1, 2, 5)",
        "insert into plan2month (plan_idx, n_month, ry_m) values (1, 3, 4)",
        "insert into spr_ksg (ksg_id, ts, oplat, ovshort, ovlong, dbeg) values (2, 5, 1, 0, 0, date '2016-01-01')",
        "insert into spr_ksg_group (ksg_id, mkb, ts, dbeg) values (2, 'N97.9', 5, date '2016-01-01')",
        "insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, dbeg) values (2, 5, 12000.00, 13200.00, date '2016-01-01')",
        "insert into usl_cost (uslug, ts, cost, type_uslug, dbeg) values ('B01.001', 5, 300.00, 1, date '2016-01-01')",
        "insert into mes_it (kod, datefrom, srok) values (20001, date '2016-01-01', 10)",
        "insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, see1, see2) values"
        " (100, 10, 2, 1, timestamp '2018-03-01 00:00', timestamp '2018-03-31 00:00', 1, 1)",
        // The first case: the group with one day-making service; the second: no group fits.
        "insert into stacion (id_ill, repn, family, pol, dr, vozrast, out_stac) values"
        " (200, 100, 'A', 2, date '1985-01-01', 33, timestamp '2018-03-05 00:00')",
        "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, kod_mes, startd, finish, stan_obsl, stan_lecen)"
        " values (300, 200, 1, 100, 1, 5, 5, 'N97.9', '20001', date '2018-03-01', date '2018-03-05', 1, 1)",
        "insert into operat (id_ill, repn, nom_mtl, uslug, date_oper, npl) values (200, 100, 1, 'B01.001', date '2018-03-02', 0)",
        "insert into stacion (id_ill, repn, family, pol, dr, vozrast, out_stac) values"
        " (201, 100, 'B', 2, date '1985-01-01', 33, timestamp '2018-03-06 00:00')",
        "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, kod_mes, startd, finish, stan_obsl, stan_lecen)"
        " values (301, 201, 1, 100, 1, 5, 5, 'Z00.0', '20001', date '2018-03-01', date '2018-03-06', 1, 1)",
        // A report not yet accepted is left alone.
        "insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, see1, see2) values"
        " (101, 10, 2, 1, timestamp '2018-03-01 00:00', timestamp '2018-03-31 00:00', 1, 0)",
        "insert into stacion (id_ill, repn, family, out_stac) values (202, 101, 'C', timestamp '2018-03-05 00:00')",
        "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, kod_mes, startd, finish, ocncost)"
        " values (302, 202, 1, 101, 1, 5, 5, 'N97.9', '20001', date '2018-03-01', date '2018-03-05', 777.00)",
    };
    for (const char* s : setup)
        run(c, s);

    RunSettings settings;
    settings.year = QStringLiteral("2018");
    settings.month = 3;
    settings.reportMonthStart = QDate(2018, 3, 1);

    auto snapshot = [&]() {
        zared::db::Query q(c, QStringLiteral("select m.id, m.ocncost, m.kd, m.kdoms, m.ksg_id, m.ur_cost, m.calc_comment,"
                                             " m.calc_kf, s.kdmtl, s.ocncostmtl from mtl m join stacion s on s.id_ill = m.id_ill"
                                             " order by m.id"));
        QStringList rows;
        for (q.open(); !q.eof(); q.next()) {
            QStringList cols;
            for (int i = 0; i < q.fieldCount(); ++i)
                cols << q.field(i).asString();
            rows << cols.join(QLatin1Char('|'));
        }
        return rows;
    };

    const RecalculationResult first = RecalculateStoredCases(c, settings);
    EXPECT_EQ(first.rows, 2);
    EXPECT_EQ(first.calls, 3); // two rows and the closing call
    EXPECT_EQ(first.message, QStringLiteral("Done!!! 3 Records changed"));
    const QStringList once = snapshot();
    ASSERT_EQ(once.size(), 3);
    // Group tariff plus the service; the stage is paid the one day its service made.
    EXPECT_EQ(once[0], QStringLiteral("300|12300|1|1|2|1|MKBG_1||12000||1|12300"));
    EXPECT_EQ(once[1], QStringLiteral("301|0|6|0|0|1|NULL_COST||0|0"));
    EXPECT_EQ(once[2], QStringLiteral("302|777||||||||"));

    zared::db::Query cost(c, QStringLiteral("select cost from operat where id_ill = 200"));
    cost.open();
    EXPECT_EQ(cost.fieldByName(QStringLiteral("COST")).asKopecks(), 30000);

    RecalculateStoredCases(c, settings);
    EXPECT_EQ(snapshot(), once);

    // The intake's pricing of the report gives the same stored values; a stage that no group
    // fits carries its comment and is no stage without licence.
    const ReportPricingResult report = PriceReport(c, 100, settings);
    EXPECT_EQ(report.reportCostSum, moneyFromRoubles(12300));
    EXPECT_TRUE(report.nullList.empty());
    EXPECT_EQ(snapshot(), once);
}

// Which stages of a March 2018 report the pricing takes under each payment kind (the recalculation
// of accepted reports takes them all): of the ordinary kind only; of kinds 1 and 7 those
// without a standard code or whose standard holds from March 1 to March 31 (MES for codes of
// seven characters and more, MES_IT for shorter ones), each once; of kind 6 those with a code.
TEST_F(SqlPricing, PricingTakesTheStagesWhoseStandardHoldsTheWholeMonth)
{
    auto& c = db->connection();
    zared::db::Transaction tr(c);
    const char* books[] = {
        "insert into mes (kod, datefrom) values ('3111001', date '2016-01-01')",
        "insert into mes (kod, datefrom, dateto) values ('3111009', date '2016-01-01', date '2018-03-30')",
        "insert into mes (kod, datefrom) values ('3111008', date '2018-03-02')",
        // Two rows valid over the month: the stage is still priced once.
        "insert into mes (kod, datefrom, dateto) values ('3111007', date '2016-01-01', date '2018-12-31')",
        "insert into mes (kod, datefrom) values ('3111007', date '2017-01-01')",
        "insert into mes_it (kod, datefrom) values (3111006, date '2016-01-01')",
        "insert into mes (kod, datefrom) values ('31105', date '2016-01-01')",
        "insert into mes_it (kod, datefrom) values (31105, date '2016-01-01')",
        "insert into mes (kod, datefrom) values ('31104', date '2016-01-01')",
        "insert into mes_it (kod, datefrom, dateto) values (31104, date '2016-01-01', date '2018-03-30')",
        "insert into mes (kod, datefrom) values ('31103', date '2016-01-01')",
        "insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, see1, see2) values"
        " (600, 10, 2, 1, timestamp '2018-03-01 00:00', timestamp '2018-03-31 00:00', 1, 1)",
    };
    for (const char* b : books)
        run(c, b);
    struct Stage {
        int id;
        int oplat;
        int vidmtl;
        const char* kod;
        const char* what;
    };
    const Stage stages[] = {
        {6001, 1, 0, "", "no code"},
        {6002, 1, 0, "3111001", "a long code valid all month"},
        {6003, 1, 0, "3111009", "a long code that ends on the 30th"},
        {6004, 1, 0, "3111008", "a long code that begins on the 2nd"},
        {6005, 1, 0, "3111007", "a long code of two rows valid all month"},
        {6006, 1, 0, "3111006", "a long code only in the intensive-care book"},
        {6007, 1, 0, "31105", "a short code valid all month in the intensive-care book"},
        {6008, 1, 0, "31104", "a short code that ends there on the 30th"},
        {6009, 1, 0, "31103", "a short code only among the standards"},
        {6010, 1, 1, "3111001", "a stay of the service kind with a valid code"},
        {6011, 1, 1, "", "a stay of the service kind without a code"},
        {6012, 7, 0, "3111001", "rehabilitation, valid code"},
        {6013, 7, 0, "3111009", "rehabilitation, code that ends on the 30th"},
        {6014, 6, 0, "3111004", "high-tech care with a code"},
        {6015, 6, 0, "", "high-tech care without a code"},
        {6016, 6, 1, "3111004", "high-tech care of the service kind"},
    };
    for (const Stage& st : stages) {
        c.execute(QStringLiteral("insert into stacion (id_ill, repn, family, out_stac) values"
                                 " (:id, 600, 'X', timestamp '2018-03-20 00:00')"),
                  {{QStringLiteral("id"), st.id}});
        c.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, vidmtl, kod_mes, profile)"
                                 " values (:id, :id, 1, 600, :oplat, :vidmtl, :kod, 5)"),
                  {{QStringLiteral("id"), st.id}, {QStringLiteral("oplat"), st.oplat},
                   {QStringLiteral("vidmtl"), st.vidmtl}, {QStringLiteral("kod"), QString::fromLatin1(st.kod)}});
    }
    const auto ids = [](const std::vector<StageRow>& rows) {
        std::vector<int> out;
        for (const StageRow& r : rows)
            if (r.repn == 600)
                out.push_back(r.id);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<int> kind1{6001, 6002, 6005, 6007}, kind7{6012}, kind6{6014};
    EXPECT_EQ(ids(loadReportStages(c, 600, 1, QDate(2018, 3, 1))), kind1);
    EXPECT_EQ(ids(loadReportStages(c, 600, 7, QDate(2018, 3, 1))), kind7);
    EXPECT_EQ(ids(loadReportStages(c, 600, 6, QDate(2018, 3, 1))), kind6);
    // A month the ending standard holds all of: it is taken then.
    EXPECT_EQ(ids(loadReportStages(c, 600, 7, QDate(2018, 2, 1))), (std::vector<int>{6012, 6013}));
    // The recalculation of the accepted day-hospital report takes every stage, whatever its kind
    // and standard.
    std::vector<int> every;
    for (const Stage& st : stages)
        every.push_back(st.id);
    EXPECT_EQ(ids(loadRecalculationStages(c)), every);
    tr.rollback();
}

TEST_F(SqlPricing, PeriodYear2014LeavesCommentAndLevelAlone)
{
    auto& c = db->connection();
    run(c, "insert into mtl (id, id_ill, nom_mtl, calc_comment, ur_cost) values (400, 400, 1, 'kept', 3)");
    SqlPricingStore store(c);
    StageWrite w;
    w.id = 400;
    w.kd = 4;
    w.ocnCost = moneyFromRoubles(10, 50);
    w.extended = false;
    w.comment = QStringLiteral("new");
    store.writeStage(w);
    store.flush();
    zared::db::Query q(c, QStringLiteral("select kd, ocncost, calc_comment, ur_cost from mtl where id = 400"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("KD")).asInt(), 4);
    EXPECT_EQ(q.fieldByName(QStringLiteral("OCNCOST")).asKopecks(), 1050);
    EXPECT_EQ(q.fieldByName(QStringLiteral("CALC_COMMENT")).asString(), QStringLiteral("kept"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("UR_COST")).asInt(), 3);
}

// The store keeps writes back and sends several rows to a call. What lands must be what the
// same writes give one at a time: a case's totals sum its stages as they stood when the
// totals were written, whatever came after them, over more rows than one call carries.
TEST_F(SqlPricing, KeptBackWritesLandAsTheSameWritesOneAtATime)
{
    auto& c = db->connection();
    enum Kind { Stage, Case, Service, SanctionedStage, SanctionedCase };
    struct Op {
        Kind kind;
        int id;     // stage, case or service
        int idIll;  // the stage's case
        int value;  // roubles or days
        bool extended = true;
    };
    std::vector<Op> ops;
    // Forty cases of two stages, totals after each stage, a service each: more rows than one
    // call of stages, cases or services carries.
    for (int k = 1; k <= 40; ++k) {
        const int ill = 5000 + k;
        ops.push_back({Stage, 10 * ill + 1, ill, k});
        ops.push_back({Case, ill, ill, 1});
        ops.push_back({Service, 10 * ill + 1, ill, k + 1});
        ops.push_back({Stage, 10 * ill + 2, ill, 2 * k});
        ops.push_back({Case, ill, ill, 2});
    }
    // Totals written between a case's two stages and never again: they hold the first stage only.
    ops.push_back({Stage, 50411, 5041, 100});
    ops.push_back({Case, 5041, 5041, 1});
    ops.push_back({Stage, 50412, 5041, 200});
    // A sanction after waiting stages and totals of its own case, and a service written twice.
    ops.push_back({Stage, 50421, 5042, 300});
    ops.push_back({Case, 5042, 5042, 1});
    ops.push_back({SanctionedStage, 50421, 5042, 9});
    ops.push_back({SanctionedCase, 5042, 5042, 9});
    ops.push_back({Service, 50011, 5001, 7});
    // A period year of 2014 writes fewer columns through another statement.
    ops.push_back({Stage, 50422, 5042, 400, false});
    ops.push_back({Case, 5042, 5042, 2});

    zared::db::Transaction setup(c);
    for (int k = 1; k <= 42; ++k) {
        const int ill = 5000 + k;
        c.execute(QStringLiteral("insert into stacion (id_ill, repn, family, pol, dr, vozrast, out_stac) values"
                                 " (%1, 500, 'X', 1, date '1970-01-01', 48, date '2018-03-10')").arg(ill));
        for (int n = 1; n <= 2; ++n)
            c.execute(QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, calc_comment) values"
                                     " (%1, %2, %3, 500, 1, 'old')").arg(10 * ill + n).arg(ill).arg(n));
        c.execute(QStringLiteral("insert into operat (id, id_ill, repn, nom_mtl, uslug, date_oper, npl) values"
                                 " (%1, %2, 500, 1, 'B01.001', date '2018-03-02', 0)").arg(10 * ill + 1).arg(ill));
    }
    setup.commit();

    const auto apply = [&](bool oneAtATime) {
        SqlPricingStore store(c);
        for (const Op& op : ops) {
            switch (op.kind) {
            case Stage: {
                StageWrite w;
                w.id = op.id;
                w.idIll = op.idIll;
                w.kd = op.value % 30;
                w.ocnCost = moneyFromRoubles(op.value, 25);
                w.extended = op.extended;
                w.comment = QStringLiteral("stage %1").arg(op.value);
                store.writeStage(w);
                break;
            }
            case Case: store.writeCase(op.id, op.value, moneyFromRoubles(op.value), 1); break;
            case Service: store.writeServiceCost(op.id, moneyFromRoubles(op.value)); break;
            case SanctionedStage: store.writeSanctionedStage(op.id, op.value); break;
            case SanctionedCase: store.writeSanctionedCase(op.id, op.value); break;
            }
            if (oneAtATime)
                store.flush();
        }
        store.flush();
        QStringList rows;
        for (const char* sql : {"select id, kd, kdmes, ocncost, calc_comment from mtl where repn = 500 order by id",
                                "select id_ill, kdmtl, copallcostmtl, ocncostmtl, mtlcostmtl from stacion"
                                " where repn = 500 order by id_ill",
                                "select id, cost from operat where repn = 500 order by id"}) {
            zared::db::Query q(c, QString::fromLatin1(sql));
            for (q.open(); !q.eof(); q.next()) {
                QStringList f;
                for (int i = 0; i < q.fieldCount(); ++i)
                    f << q.field(i).asString();
                rows << f.join(QLatin1Char('|'));
            }
        }
        return rows;
    };
    QStringList kept, single;
    {
        zared::db::Transaction t(c);
        kept = apply(false);
    }
    {
        zared::db::Transaction t(c);
        single = apply(true);
    }
    EXPECT_EQ(kept, single);
    // And the figures themselves: the first case sums both stages; the case whose last totals
    // came between its stages holds the first stage only; the sanction set the days.
    EXPECT_TRUE(kept.contains(QStringLiteral("5001|2|2|3.5|3.5"))) << kept.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(kept.contains(QStringLiteral("5041|1|1|100.25|100.25")));
    EXPECT_TRUE(kept.contains(QStringLiteral("50421|9|9|300.25|stage 300")));
    EXPECT_TRUE(kept.contains(QStringLiteral("50011|7")));
}
