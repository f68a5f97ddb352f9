// Opens the register of treated patients of one report of N cases (1 to 3 stages each) and
// computes its totals and stage count, as the register window does on entry; prints the times.
//
//   bench_register [cases]        (20,000 by default)

#include "RegisterModel.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;

namespace {

// Writes the report row first, then its cases and their stages in one transaction. The report's
// keys (9000, hospital 1, stay type 1, payment 1, '0', March 2018) are repeated in main's scope,
// so change both together.
void fillReport(db::Connection& c, int cases)
{
    c.execute(QStringLiteral("insert into reports (repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, see1, see2) "
                             "values (9000, 1, 1, 1, '0', '2018-03-01', '2018-03-31', 1, 1)"));
    db::Transaction t(c);
    db::Query s(c, QStringLiteral("insert into stacion (id_ill, repn, family, name, father, pol, dr, polis, seria, number, "
                                  "nomib, kdmtl, mtlcostmtl, mtlcnt, out_stac, stac_diags, vozrast) values (:id, 9000, :f, "
                                  ":n, 'ИВАНОВИЧ', 1, '1960-01-01', :polis, 'АБ', :num, :ib, :kd, :cost, :cnt, "
                                  "'2018-03-20 10:00:00', 'I20.0', 58)"));
    db::Query m(c, QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, pr_oms, stac_diag, kd, kdoms, ocncost, "
                                  "mod_ffoms_cost) values (:id, :ill, :n, 9000, 1, 1, 'I20.0', 5, 5, 1000.25, 0)"));
    static const char* const polis[] = {"2778", "2779", "2989"};
    // Runs on across cases, so that stage IDs stay unique; n restarts at 1 in each case.
    int stageId = 1;
    for (int i = 1; i <= cases; ++i) {
        // Cases 1, 2, 3 get 2, 3 and 1 stages, six for every three cases; the default 20,000 cases
        // have 40,001 stages.
        const int stages = 1 + i % 3;
        s.setParam("id", 100000 + i);
        // 997 and 31 are both prime, so a surname and name pair returns only after 30,907 cases,
        // while a surname alone repeats and gives the sort equal keys.
        s.setParam("f", QStringLiteral("ФАМИЛИЯ%1").arg(i % 997));
        s.setParam("n", QStringLiteral("ИМЯ%1").arg(i % 31));
        // The index is the same i % 3 that sets the stage count, so each insurer code always goes
        // with one count: 2778 with one stage, 2779 with two, 2989 with three.
        s.setParam("polis", QString::fromLatin1(polis[i % 3]));
        s.setParam("num", QString::number(1000000 + i));
        s.setParam("ib", QString::number(i));
        s.setParam("kd", 5 * stages);
        // Kept in whole kopecks and equal to the sum of the stage rows: three stages give 300075,
        // or 3000.75, against 1000.25 in each mtl row. The bed days follow the same rule, 5 per
        // stage.
        s.setKopecks("cost", 100025 * stages);
        s.setParam("cnt", stages);
        s.exec();
        for (int n = 1; n <= stages; ++n) {
            m.setParam("id", 100000 + stageId++);
            m.setParam("ill", 100000 + i);
            m.setParam("n", n);
            m.exec();
        }
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cases = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    QTemporaryDir dir;
    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    try {
        db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), true);
        db::Connection c;
        c.open(params);
        QElapsedTimer fill;
        fill.start();
        fillReport(c, cases);
        std::printf("generated %d cases in %.1f s\n", cases, fill.elapsed() / 1000.0);

        // Has to match the values fillReport wrote, or the register would not open on the
        // generated cases.
        RegisterScope scope;
        scope.repn = 9000;
        scope.tipStac = 1;
        scope.lpu = 1;
        scope.period = QDate(2018, 3, 1);
        scope.inogor = QStringLiteral("0");
        scope.curOplat = 1;
        scope.reportEndDate = QDate(2018, 3, 31);

        QElapsedTimer open;
        // Covers building the statement as well as reading the rows.
        open.start();
        ReestrStatement st(c);
        const RegisterRows rows(st.open(scope, RegisterQueryFilters(), SortState()));
        const qint64 openMs = open.elapsed();

        QElapsedTimer calc;
        calc.start();
        std::vector<int> listed;
        RecordFilters none;
        // Collects row positions, not case IDs; calcTotals gets them together with the same rows.
        // The filter is left at its defaults, but its cost per row is still measured.
        for (int i = 0; i < rows.size(); ++i) {
            if (acceptsRow(none, rows, i))
                listed.push_back(i);
        }
        const ReestrTotals t = calcTotals(rows, listed, {}, false);
        // Report number and payment kind repeat the scope's. The call falls inside the calc
        // timing, so the printed time covers the filter pass, the totals and the stage count.
        const int stages = colMtl(c, 9000, 1, false);
        const qint64 calcMs = calc.elapsed();

        SortState byName;
        byName.choose(SortKey::Family);
        QElapsedTimer sorted;
        sorted.start();
        // Same scope and filters through the same statement object, so the sort order is the only
        // input that differs from the first opening.
        const RegisterRows again(st.open(scope, RegisterQueryFilters(), byName));
        const qint64 sortMs = sorted.elapsed();

        std::printf("register opened: %d cases in %lld ms\n", rows.size(), static_cast<long long>(openMs));
        std::printf("totals: %d cases, %lld bed days, %s roubles, %d stages in %lld ms\n", t.cases,
                    static_cast<long long>(t.kd), qPrintable(moneyText(t.cost)), stages, static_cast<long long>(calcMs));
        std::printf("reopened sorted by surname: %d cases in %lld ms\n", again.size(), static_cast<long long>(sortMs));
        // Succeeds only if the totals counted as many cases as were requested, so a register that
        // loses or doubles rows ends with 1; a database error ends with 2.
        return t.cases == cases ? 0 : 1;
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 2;
    }
}
