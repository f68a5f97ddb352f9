// Figures for the treatment-cost calculation: bench_pricing [stages] [--driver]
// (through the client library as Tolvek's connection; --driver: through Qt's driver).
// Creates a report database in a temporary folder (run with FIREBIRD pointing at a private
// configuration folder, as scripts/test does), fills grouper tables of a realistic size and
// one report of round-the-clock cases with two stages each, then prices every stage as the
// intake does and prints stages per second, split into time in the database and in our code.
// The engine's page cache decides much of the database time once the report outgrows it:
// DefaultDbCachePages = 8192 in the configuration folder keeps a report of this size in memory.

#include "SqlPricing.h"

#include "platform/db/DatabaseCreator.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;

namespace {

// Counts processor time of the whole process, all its threads together, so only the difference of
// two calls means anything. An engine running inside the process is included; a separate server's
// work is not.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Fills the reference tables in one transaction through three prepared statements. The codes built
// here are built again by the same formulas in fillReport, so that stages meet rules; change both
// together.
void fillTables(db::Connection& c, int groups)
{
    db::Transaction t(c);
    db::Query ksg(c, QStringLiteral("insert into spr_ksg (ksg_id, ts, oplat, gr, sgr, ovshort, ovlong, dbeg)"
                                    " values (:k, 1, 1, :gr, :sgr, 0, :ovl, date '2016-01-01')"));
    db::Query cost(c, QStringLiteral("insert into spr_ksg_cost (ksg, ts, r_ur, g_ur, k_ur, n_ur, f_ur, dbeg)"
                                     " values (:k, 1, :c, :c, :c, :c, :c, date '2016-01-01')"));
    db::Query rule(c, QStringLiteral("insert into spr_ksg_group (ksg_id, mkb, uslug, ts, dbeg)"
                                     " values (:k, :mkb, :usl, 1, date '2016-01-01')"));
    for (int k = 1; k <= groups; ++k) {
        ksg.setParam(QStringLiteral("k"), k);
        // Every tenth group gets gr 7, the one grp that has a row in group_kf below (1.2); its sgr
        // runs over 0 to 2, for example 1 for group 10 and 2 for group 20. The others keep both
        // columns null.
        ksg.setParam(QStringLiteral("gr"), k % 10 == 0 ? QVariant(7) : QVariant());
        ksg.setParam(QStringLiteral("sgr"), k % 10 == 0 ? QVariant(k % 3) : QVariant());
        ksg.setParam(QStringLiteral("ovl"), k % 2);
        ksg.exec();
        cost.setParam(QStringLiteral("k"), k);
        // The amount is in kopecks and goes into all five cost columns: group 1 costs 15010.00 and
        // group 400 costs 19000.00. As each group has its own price, the report total depends on
        // which group a stage falls into.
        cost.setKopecks(QStringLiteral("c"), 1500000 + 1000LL * k);
        cost.exec();
        // Ten diagnosis rules and two service rules per group.
        for (int i = 0; i < 10; ++i) {
            rule.setParam(QStringLiteral("k"), k);
            // Group 1 gets B01.0 to B01.9, group 22 gets W22.0 to W22.9. Letter and number
            // together repeat only after 1300 groups (the least common multiple of 26 and 100), so
            // with fewer groups a diagnosis points to a single group.
            rule.setParam(QStringLiteral("mkb"), QStringLiteral("%1%2.%3").arg(QChar('A' + k % 26)).arg(k % 100, 2, 10, QLatin1Char('0')).arg(i));
            // Parameters keep their values between executions, so the service code left by the
            // previous group's service rules has to be cleared here, as the diagnosis is cleared
            // for the service rules below.
            rule.setParam(QStringLiteral("usl"), QVariant());
            rule.exec();
        }
        for (int i = 0; i < 2; ++i) {
            rule.setParam(QStringLiteral("k"), k);
            rule.setParam(QStringLiteral("mkb"), QVariant());
            // Unlike the diagnoses, these codes are shared: groups 1, 31, 61 and so on all have
            // A16.01.000 and A16.01.001, so with 400 groups one service leads to 13 or 14
            // candidates.
            rule.setParam(QStringLiteral("usl"), QStringLiteral("A16.%1.%2").arg(k % 30, 2, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0')));
            rule.exec();
        }
    }
    c.execute(QStringLiteral("insert into group_kf (grp, kf, dbeg) values (7, 1.2, date '2016-01-01')"));
    c.execute(QStringLiteral("insert into usl_cost (uslug, ts, cost, dbeg) values ('B01.001', 1, 500, date '2016-01-01')"));
    c.execute(QStringLiteral("insert into cop_kf (mkb, kf, dbeg) values ('E11.9', 1.5, date '2016-01-01')"));
    c.execute(QStringLiteral("insert into lpu (id, name, ur_ksg) values (10, 'Hospital', 'RR')"));
    c.execute(QStringLiteral("insert into lst_koiki (tip, oms) values (5, 5)"));
    // The stages' standard, valid over the month: every stage is priced.
    c.execute(QStringLiteral("insert into mes_it (kod, datefrom, srok) values (20001, date '2016-01-01', 10)"));
    t.commit();
}

// Writes report 1 with two consecutive stages per case; an odd count leaves the last case with
// one. Everything is derived from the stage number, with no randomness, so equal arguments give
// equal data.
void fillReport(db::Connection& c, int stages, int groups)
{
    db::Transaction t(c);
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, date_beg, date_end, see1, see2) values"
                             " (1, 10, 1, 1, timestamp '2018-03-01 00:00', timestamp '2018-03-31 00:00', 1, 1)"));
    db::Query st(c, QStringLiteral("insert into stacion (id_ill, repn, family, pol, dr, vozrast, out_stac)"
                                   " values (:id, 1, 'X', 1, date '1970-05-05', 47, :out)"));
    db::Query mtl(c, QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, kod_mes,"
                                    " startd, finish, stan_obsl, stan_lecen, app_kd)"
                                    " values (:id, :ill, :nom, 1, 1, 5, 5, :diag, '20001', :beg, :end, 1, 1, :app)"));
    db::Query op(c, QStringLiteral("insert into operat (id_ill, repn, nom_mtl, uslug, date_oper, npl)"
                                   " values (:ill, 1, :nom, :usl, :d, 0)"));
    db::Query dg(c, QStringLiteral("insert into diags (mtl_id, diag, status) values (:id, 'E11.9', 23)"));
    for (int s = 0; s < stages; ++s) {
        const int ill = 1 + s / 2;
        const int nom = 1 + s % 2;
        // As 7 and 400 have no common factor, any 400 stages in a row visit every group once:
        // stage 0 takes group 1, stage 1 group 8, stage 2 group 15.
        const int k = 1 + (s * 7) % groups;
        const QDate beg = QDate(2018, 3, 1).addDays(s % 10);
        // Starts fall on 1 to 10 March and stages last 1 to 17 days, so the latest end is 27
        // March, still inside the report's month.
        const QDate end = beg.addDays(1 + s % 17);
        // A case has one row however many stages it has, so it is written with the first of them.
        if (nom == 1) {
            st.setParam(QStringLiteral("id"), ill);
            st.setParam(QStringLiteral("out"), end.startOfDay());
            st.exec();
        }
        mtl.setParam(QStringLiteral("id"), s + 1);
        mtl.setParam(QStringLiteral("ill"), ill);
        mtl.setParam(QStringLiteral("nom"), nom);
        // The same formula as the diagnosis rules: stage 3 takes group 22 and gets W22.3, which
        // that group's rules contain.
        mtl.setParam(QStringLiteral("diag"), QStringLiteral("%1%2.%3").arg(QChar('A' + k % 26)).arg(k % 100, 2, 10, QLatin1Char('0')).arg(s % 10));
        mtl.setParam(QStringLiteral("beg"), beg);
        mtl.setParam(QStringLiteral("end"), end);
        mtl.setParam(QStringLiteral("app"), s % 9 == 0 ? 3 : 0);
        mtl.exec();
        // Every third stage has a service from its group's rules (stage 3: A16.22.001) and also
        // B01.001, the one service with a row in usl_cost. The second insert changes only the code
        // and reuses the other parameters.
        if (s % 3 == 0) {
            op.setParam(QStringLiteral("ill"), ill);
            op.setParam(QStringLiteral("nom"), nom);
            op.setParam(QStringLiteral("usl"), QStringLiteral("A16.%1.%2").arg(k % 30, 2, 10, QLatin1Char('0')).arg(s % 2, 3, 10, QLatin1Char('0')));
            op.setParam(QStringLiteral("d"), beg);
            op.exec();
            op.setParam(QStringLiteral("usl"), QStringLiteral("B01.001"));
            op.exec();
        }
        // Every fifth stage has the accompanying diagnosis E11.9, which has a coefficient in
        // cop_kf.
        if (s % 5 == 0) {
            dg.setParam(QStringLiteral("id"), s + 1);
            dg.exec();
        }
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int stages = 20000;
    db::StatementPath path = db::StatementPath::Direct;
    for (int i = 1; i < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--driver"))
            path = db::StatementPath::Driver;
        else
            stages = QString::fromLocal8Bit(argv[i]).toInt();
    }
    std::printf("statements through %s\n", path == db::StatementPath::Direct ? "the client library" : "Qt's driver");
    // Keep this below 1300 and free of the factor 7, or diagnoses stop being unique to a group and
    // the stages no longer reach all groups.
    const int groups = 400;
    QTemporaryDir dir;
    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    // ZARED_BENCH_SERVER=127.0.0.1/3099 (and ZARED_BENCH_PASSWORD for SYSDBA) measures through
    // a server, where every call of the server is a round trip, as in the fund's own set-up.
    const QString server = qEnvironmentVariable("ZARED_BENCH_SERVER");
    if (!server.isEmpty()) {
        // The server itself opens the path after the colon, so it must be able to reach this
        // temporary folder.
        params.database = server + QLatin1Char(':') + params.database;
        params.user = QStringLiteral("SYSDBA");
        params.password = qEnvironmentVariable("ZARED_BENCH_PASSWORD");
        std::printf("through the server %s\n", qPrintable(server));
    }
    try {
        db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), false);
        db::Connection c(path);
        c.open(params);
        QElapsedTimer fill;
        fill.start();
        fillTables(c, groups);
        fillReport(c, stages, groups);
        std::printf("generated %d stages, %d groups in %.1f s\n", stages, groups, fill.elapsed() / 1000.0);

        // The clock starts after the filling, so the figures cover loading, pricing and the commit
        // only.
        QElapsedTimer total;
        total.start();
        const double cpuStart = cpuSeconds();
        db::Transaction t(c);
        QElapsedTimer load;
        load.start();
        const pricing::GrouperTables tables = pricing::loadGrouperTables(c);
        const std::vector<pricing::StageRow> rows = pricing::loadReportStages(c, 1, 1, QDate(2018, 3, 1));
        const qint64 loadNs = load.nsecsElapsed();
        pricing::SqlPricingStore store(c);
        pricing::CaseCostCalculator calc(tables, store);
        calc.settings.year = QStringLiteral("2018");
        calc.settings.month = 3;
        calc.settings.xmlRepKind = 2;
        calc.settings.reportMonthStart = QDate(2018, 3, 1);
        calc.startRun();
        calc.runRows(rows, false);
        QElapsedTimer commit;
        commit.start();
        t.commit();
        const qint64 commitNs = commit.nsecsElapsed();
        const qint64 totalNs = total.nsecsElapsed();
        const double cpu = cpuSeconds() - cpuStart;
        // The three parts do not overlap: loading ends before the store exists, and the commit
        // follows the last statement. The rest counts as our code: 2.0 s in all with 0.3 s of
        // loading, 1.1 s of statements and 0.1 s of commit leaves 0.5 s.
        const qint64 dbNs = loadNs + store.elapsedNs() + commitNs;
        const qint64 codeNs = totalNs - dbNs;
        std::printf("priced %zu stages in %.3f s: %.0f stages/s\n", rows.size(), totalNs / 1e9, rows.size() / (totalNs / 1e9));
        // Processor time is what the machine's other work does not change much.
        std::printf("  processor time %.3f s\n", cpu);
        std::printf("  database %.3f s (load %.3f s, statements %.3f s, commit %.3f s), our code %.3f s\n", dbNs / 1e9,
                    loadNs / 1e9, store.elapsedNs() / 1e9, commitNs / 1e9, codeNs / 1e9);
        // The labels go by position in the store's statementNs(), so a new kind of statement needs
        // its label at the same place and a higher bound in the loop below.
        static const char* names[] = {"rows read ahead", "stage diagnoses", "fertilisation stages", "cycle start",
                                      "stage writes", "case writes", "service writes", "sanctioned stages",
                                      "sanctioned cases"};
        for (int i = 0; i < 9; ++i)
            if (store.statementNs()[i] > 0)
                std::printf("    %-22s %.3f s\n", names[i], store.statementNs()[i] / 1e9);
        // With the same stage count this total should not move between runs or between the two
        // statement paths; a change means the pricing itself changed.
        std::printf("  report total %.2f, stages without rule %zu\n", pricing::moneyToDouble(calc.ReportCostSum),
                    calc.NullList.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
