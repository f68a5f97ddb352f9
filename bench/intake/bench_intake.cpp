// Figures for the intake of a hospital's report: bench_intake [cases ...] (default 1000 10000)
// For each size: a report database made from db/report with its seed, a generated report folder,
// one whole intake run (phase by phase), and the floor: the time the database alone needs to
// insert the same stays and stages in one transaction. Run with FIREBIRD pointing at a private
// configuration folder, as scripts/test does.

#include "AcceptOmsReport.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

using namespace zared;
using namespace zared::intake;

namespace {

// Forwards every phase and adds up the time spent in each.
class TimedPhases : public IntakePhases {
public:
    explicit TimedPhases(IntakePhases& inner) : inner_(inner) {}
    QMap<QString, qint64> ns;
    qint64 firstCallNs = -1;
    QElapsedTimer clock;

    template <typename F>
    auto timed(const char* name, F f)
    {
        if (firstCallNs < 0)
            firstCallNs = clock.nsecsElapsed();
        QElapsedTimer t;
        t.start();
        struct Add {
            QMap<QString, qint64>& m;
            const char* n;
            QElapsedTimer& t;
            ~Add() { m[QString::fromLatin1(n)] += t.nsecsElapsed(); }
        } add{ns, name, t};
        return f();
    }

    bool SelectHalf(IntakeRun& r, int p) override { return timed("reading", [&] { return inner_.SelectHalf(r, p); }); }
    bool LoadXmlHalf(IntakeRun& r, int p) override { return timed("reading", [&] { return inner_.LoadXmlHalf(r, p); }); }
    bool CheckHospitalDocuments(IntakeRun& r, int p) override
    {
        return timed("reading", [&] { return inner_.CheckHospitalDocuments(r, p); });
    }
    void LoadHalf(IntakeRun& r, int p) override { timed("loading", [&] { inner_.LoadHalf(r, p); }); }
    void PrepareStoredHalf(IntakeRun& r, int p) override { timed("loading", [&] { inner_.PrepareStoredHalf(r, p); }); }
    void CheckHalf(IntakeRun& r, int p) override
    {
        timed(p == 0 ? "control checks (local)" : "control checks (out-of-territory)", [&] { inner_.CheckHalf(r, p); });
    }
    void CostHalf(IntakeRun& r, int p, bool present) override
    {
        timed("pricing", [&] { inner_.CostHalf(r, p, present); });
    }
    void HalfDocuments(IntakeRun& r, int p, int c) override { timed("act", [&] { inner_.HalfDocuments(r, p, c); }); }
    void Summary(IntakeRun& r) override { timed("act", [&] { inner_.Summary(r); }); }
    void FormingSplit(IntakeRun& r) override { timed("act", [&] { inner_.FormingSplit(r); }); }

private:
    IntakePhases& inner_;
};

db::ConnectionParams freshDatabase(const QString& folder, const QString& name, bool seed)
{
    db::ConnectionParams p;
    p.database = QDir(folder).filePath(name);
    db::createDatabaseFromFolder(p, QStringLiteral(ZARED_SOURCE_DIR "/db/report"), seed, false);
    return p;
}

// The floor: the same numbers of stays and stages inserted in one transaction.
double floorSeconds(const QString& folder, int stays, int stages)
{
    const db::ConnectionParams p = freshDatabase(folder, QStringLiteral("floor.fdb"), false);
    db::Connection c;
    c.open(p);
    QElapsedTimer t;
    t.start();
    db::Transaction tr(c);
    db::Query st(c, QStringLiteral("insert into stacion (id_ill, repn, family, name, father, pol, dr, nomib, in_stac, out_stac,"
                                   " polis, mcod, hash) values (:id, 1, 'Иванов', 'Иван', 'Петрович', 1, date '1970-05-01',"
                                   " :nomib, timestamp '2018-03-01 00:00', timestamp '2018-03-10 00:00', '2778', '340001', :hash)"));
    db::Query m(c, QStringLiteral("insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, stac_diag, kod_mes, startd, finish,"
                                  " ocncost, kdoms) values (:id, :ill, :nom, 1, 1, 11, 'I10', '20001', date '2018-03-01',"
                                  " date '2018-03-10', 15000, 9)"));
    int stage = 0;
    for (int i = 1; i <= stays; ++i) {
        st.setParam(QStringLiteral("id"), i);
        st.setParam(QStringLiteral("nomib"), QString::number(5000 + i));
        st.setParam(QStringLiteral("hash"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        st.exec();
        const int own = stages / stays + (i <= stages % stays ? 1 : 0);
        for (int n = 1; n <= own; ++n) {
            m.setParam(QStringLiteral("id"), ++stage);
            m.setParam(QStringLiteral("ill"), i);
            m.setParam(QStringLiteral("nom"), n);
            m.exec();
        }
    }
    tr.commit();
    return t.nsecsElapsed() / 1e9;
}

int runOnce(int cases)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("report"));
    reportgen::GeneratorOptions o;
    o.cases = cases;
    QElapsedTimer gen;
    gen.start();
    const reportgen::GeneratedReport report = reportgen::GenerateReport(folder, o);
    const double genSeconds = gen.nsecsElapsed() / 1e9;

    const db::ConnectionParams params = freshDatabase(dir.path(), QStringLiteral("stac2018.fdb"), true);
    db::Connection c;
    c.open(params);
    {
        db::Transaction t(c);
        c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
        reportgen::FillSampleReferences(c, o);
        t.commit();
    }

    tolvek::TolvekRunState state;
    state.CurLpuId = o.lpuId;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek bench");
    state.VersionLine = o.registerVersion;
    IntakeSelection s;
    s.Rgps = 0;
    s.TipStac = o.tipStac;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = folder;
    s.LpuFullName = QStringLiteral("Областная клиническая больница");
    s.WhoDetail = 1;
    s.YearText = QStringLiteral("2018");
    s.DatabaseName = params.database;
    s.HomeRegionCode = o.homeRegionCode;

    ReportPhases front;
    front.ComputerName = QStringLiteral("bench");
    auto pricing = PricingPhases::Attach(front);
    TimedPhases timed(front);
    IntakeEnvironment env;
    env.reportDb = &c;
    env.phases = &timed;
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 0)); };
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    IntakeRun run(state, s, env);
    timed.clock.start();
    const RunOutcome outcome = run.AcceptOmsReport();
    const double total = timed.clock.nsecsElapsed() / 1e9;
    if (outcome != RunOutcome::Finished) {
        std::fprintf(stderr, "the run did not finish: %s\n", qPrintable(run.AbortReason));
        return 1;
    }
    const int stages = report.stagesLocal + report.stagesInog;
    const double floor = floorSeconds(dir.path(), cases, stages);

    std::printf("\n%d cases, %d stages (report written in %.2f s)\n", cases, stages, genSeconds);
    std::printf("  whole intake            %8.2f s   %8.0f cases/s\n", total, cases / total);
    std::printf("  %-34s  %8.2f s\n", "checks before loading", timed.firstCallNs / 1e9);
    for (const char* phase : {"reading", "loading", "control checks (local)", "control checks (out-of-territory)",
                              "pricing", "act"})
        std::printf("  %-34s  %8.2f s\n", phase, timed.ns.value(QString::fromLatin1(phase)) / 1e9);
    std::printf("  database floor (insert) %8.2f s   intake = %.1f x floor\n", floor, total / floor);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    try {
        for (int n : sizes)
            if (runOnce(n) != 0)
                return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_intake: %s\n", e.what());
        return 1;
    }
    return 0;
}
