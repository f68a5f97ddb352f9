// Figures for the intake of a hospital's report:
//   bench_intake [--driver] [--repeat-every n] [--overlap-every n] [--keep file.fdb] [cases ...]
// (default 1000 4000 10000 20000). The run and the floor go through the client library as
// Tolvek's own connection does; --driver runs both through Qt's driver instead, for comparison.
// For each size: a report database made from db/report with its seed, a generated report folder
// whose cases are people of their own (with --repeat-every/--overlap-every, that share of
// stays sent twice or overlapping the case before), one whole intake run (phase by phase), the
// cases generated, stored and refused, and the floor: the time the database alone needs to
// insert the rows the intake stored, full width, in one transaction; then how the cost per case
// of each phase grows from the smallest size to the largest. --keep copies the report database
// after the run, to study its statements with isql-fb. Run with FIREBIRD pointing at a
// private configuration folder, as scripts/test does.

#include "AcceptOmsReport.h"
#include "PricingPhases.h"
#include "ReportPhases.h"

#include "common/ProgramLocale.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::intake;

namespace {

db::StatementPath statementPath = db::StatementPath::Direct;
int repeatEvery = 0;
int overlapEvery = 0;
// Where the report database of each size is copied after its run (the last size's stays).
QString keepAs;

const char* const kPhases[] = {"reading", "loading", "control checks (local)", "control checks (out-of-territory)",
                               "pricing", "act"};

// Processor time of the whole process so far, user and system, in seconds: the embedded engine
// works in this process, so its share counts; other programs on the machine do not.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall and processor seconds of a step.
struct Spent {
    double wall = 0;
    double cpu = 0;
};

// Measures from construction on.
class Stopwatch {
public:
    Stopwatch() : cpu_(cpuSeconds()) { wall_.start(); }
    Spent spent() const { return {wall_.nsecsElapsed() / 1e9, cpuSeconds() - cpu_}; }

private:
    QElapsedTimer wall_;
    double cpu_;
};

// One size's figures: the time of each phase ("checks before loading" and "whole intake" among them).
struct Figures {
    int cases = 0;
    QMap<QString, Spent> spent;
};

// Forwards every phase and adds up the time spent in each.
class TimedPhases : public IntakePhases {
public:
    explicit TimedPhases(IntakePhases& inner) : inner_(inner) {}
    QMap<QString, Spent> spent;
    // Until the first phase: the checks before loading.
    std::optional<Spent> beforeFirstCall;
    std::optional<Stopwatch> clock;

    template <typename F>
    auto timed(const char* name, F f)
    {
        if (!beforeFirstCall)
            beforeFirstCall = clock->spent();
        struct Add {
            Spent& sum;
            Stopwatch t;
            ~Add()
            {
                const Spent s = t.spent();
                sum.wall += s.wall;
                sum.cpu += s.cpu;
            }
        } add{spent[QString::fromLatin1(name)], {}};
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
    db::createDatabaseFromFolder(p, (zared::sourceDir() + QStringLiteral("/db/report")), seed, false);
    return p;
}

// The tables an intake fills, in the order it fills them.
const QStringList kIntakeTables = {QStringLiteral("STACION"), QStringLiteral("MTL"), QStringLiteral("DIAGS"),
                                   QStringLiteral("OPERAT"), QStringLiteral("PARENTS"), QStringLiteral("MTLUSL")};

// The floor: the rows the intake left in its tables, every column of them, inserted into a fresh
// database with one prepared statement a table in one transaction: the best the database can do
// with this data.
Spent floorSpent(const QString& folder, db::Connection& source, qint64* rowCount)
{
    QList<std::pair<QString, std::shared_ptr<const db::ResultSet>>> tables;
    for (const QString& table : kIntakeTables) {
        // Every stored column; computed ones are the database's own.
        db::Query cols(source, QStringLiteral("select trim(rf.rdb$field_name) from rdb$relation_fields rf "
                                              "join rdb$fields f on f.rdb$field_name=rf.rdb$field_source "
                                              "where rf.rdb$relation_name=:t and f.rdb$computed_blr is null "
                                              "order by rf.rdb$field_position"));
        cols.setParam(QStringLiteral("t"), table);
        QStringList names;
        for (cols.open(); !cols.eof(); cols.next())
            names << cols.field(0).asString();
        db::Query q(source, QStringLiteral("select ") + names.join(u',') + QStringLiteral(" from ") + table);
        q.open();
        tables.append({table, q.resultSet()});
    }
    const db::ConnectionParams p = freshDatabase(folder, QStringLiteral("floor.fdb"), false);
    db::Connection c(statementPath);
    c.open(p);
    const Stopwatch t;
    db::Transaction tr(c);
    *rowCount = 0;
    for (const auto& [table, rs] : tables) {
        QStringList params;
        for (int i = 0; i < rs->names.size(); ++i)
            params << QStringLiteral(":p%1").arg(i);
        db::Query ins(c, QStringLiteral("insert into %1 (%2) values (%3)").arg(table, rs->names.join(u','), params.join(u',')));
        // Bound by position, as the load binds its rows.
        for (const auto& row : rs->rows) {
            ins.setParamsInOrder(row);
            ins.exec();
            ++*rowCount;
        }
    }
    tr.commit();
    return t.spent();
}

// The figures of the whole intake of `cases` generated cases; none when the run failed.
std::optional<Figures> runOnce(int cases)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("report"));
    reportgen::GeneratorOptions o;
    o.cases = cases;
    o.repeatEvery = repeatEvery;
    o.overlapEvery = overlapEvery;
    QElapsedTimer gen;
    gen.start();
    const reportgen::GeneratedReport report = reportgen::GenerateReport(folder, o);
    const double genSeconds = gen.nsecsElapsed() / 1e9;

    const db::ConnectionParams params = freshDatabase(dir.path(), QStringLiteral("stac2018.fdb"), true);
    db::Connection c(statementPath);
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
    timed.clock.emplace();
    const RunOutcome outcome = run.AcceptOmsReport();
    const Spent total = timed.clock->spent();
    if (outcome != RunOutcome::Finished) {
        std::fprintf(stderr, "the run did not finish: %s\n", qPrintable(run.AbortReason));
        return std::nullopt;
    }
    const int stages = report.stagesLocal + report.stagesInog;
    // The seed holds cases of its own: the run's are those of its reports.
    const int stored = c.scalar(QStringLiteral("select count(*) from stacion where repn in (:l, :i)"),
                                {{"l", state.RepnLocal}, {"i", state.RepnInog}})
                           .toInt();
    if (!keepAs.isEmpty()) {
        // Closed first, so that the copy holds every page the run wrote.
        c.close();
        QFile::remove(keepAs);
        if (!QFile::copy(params.database, keepAs)) {
            std::fprintf(stderr, "could not keep the database as %s\n", qPrintable(keepAs));
            return std::nullopt;
        }
        c.open(params);
    }
    qint64 floorRows = 0;
    const Spent floor = floorSpent(dir.path(), c, &floorRows);

    Figures f;
    f.cases = cases;
    f.spent.insert(QStringLiteral("whole intake"), total);
    f.spent.insert(QStringLiteral("checks before loading"), timed.beforeFirstCall.value_or(total));
    for (const char* phase : kPhases)
        f.spent.insert(QString::fromLatin1(phase), timed.spent.value(QString::fromLatin1(phase)));
    f.spent.insert(QStringLiteral("database floor (insert)"), floor);

    std::printf("\n%d cases, %d stages (report written in %.2f s)\n", cases, stages, genSeconds);
    std::printf("  cases generated %d (%d stays sent twice, %d overlapping), stored %d, refused %d\n", cases,
                report.repeatCount(), report.overlapCount(), stored, cases - stored);
    std::printf("  %-34s  %8s  %10s\n", "", "wall", "processor");
    std::printf("  %-34s  %8.2f s  %8.2f s\n", "checks before loading", f.spent["checks before loading"].wall,
                f.spent["checks before loading"].cpu);
    for (const char* phase : kPhases) {
        const Spent p = f.spent.value(QString::fromLatin1(phase));
        std::printf("  %-34s  %8.2f s  %8.2f s\n", phase, p.wall, p.cpu);
    }
    std::printf("  %-34s  %8.2f s  %8.2f s   %.0f cases/s\n", "whole intake", total.wall, total.cpu, cases / total.wall);
    std::printf("  %-34s  %8.2f s  %8.2f s   %lld rows of %s stored\n", "database floor (insert)", floor.wall, floor.cpu,
                floorRows, qPrintable(kIntakeTables.join(QStringLiteral(", "))));
    std::printf("  %-34s  %8.1f    %8.1f\n", "intake / floor", total.wall / floor.wall, total.cpu / floor.cpu);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory of the process so far %ld MB\n", usage.ru_maxrss / 1024);
    std::fflush(stdout);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    zared::ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--driver")
            statementPath = db::StatementPath::Driver;
        else if (args[i] == u"--repeat-every" && i + 1 < args.size())
            repeatEvery = args[++i].toInt();
        else if (args[i] == u"--overlap-every" && i + 1 < args.size())
            overlapEvery = args[++i].toInt();
        else if (args[i] == u"--keep" && i + 1 < args.size())
            keepAs = QFileInfo(args[++i]).absoluteFilePath();
        else {
            // Anything else is a number of cases; what is none (a misspelt option, an option
            // without its value, --help) gets the usage instead of a run of no cases.
            bool number = false;
            const int cases = args[i].toInt(&number);
            if (!number || cases <= 0) {
                std::fprintf(stderr, "bench_intake [--driver] [--repeat-every n] [--overlap-every n] [--keep file.fdb] "
                                     "[cases ...]\n");
                return 2;
            }
            sizes << cases;
        }
    }
    std::printf("statements through %s\n", statementPath == db::StatementPath::Direct ? "the client library" : "Qt's driver");
    if (sizes.isEmpty())
        sizes = {1000, 4000, 10000, 20000};
    try {
        QList<Figures> runs;
        for (int n : sizes) {
            const std::optional<Figures> f = runOnce(n);
            if (!f)
                return 1;
            runs.append(*f);
        }
        if (runs.size() > 1) {
            // Each phase's seconds per case at every size, against the smallest: 1.0 is linear.
            // Processor time moves less than wall time with what else the machine runs.
            QStringList rows{QStringLiteral("whole intake"), QStringLiteral("checks before loading")};
            for (const char* phase : kPhases)
                rows << QString::fromLatin1(phase);
            rows << QStringLiteral("database floor (insert)");
            const Figures& first = runs.first();
            for (const auto& [title, of] : {std::pair{"wall", &Spent::wall}, std::pair{"processor", &Spent::cpu}}) {
                std::printf("\n%s seconds per 1,000 cases (and against %d cases)\n  %-34s", title, first.cases, "");
                for (const Figures& f : runs)
                    std::printf("  %14d", f.cases);
                std::printf("\n");
                for (const QString& row : rows) {
                    std::printf("  %-34s", qPrintable(row));
                    const double base = first.spent.value(row).*of / first.cases;
                    for (const Figures& f : runs) {
                        const double perCase = f.spent.value(row).*of / f.cases;
                        std::printf("  %7.3f (%4.2f)", perCase * 1000, base > 0 ? perCase / base : 0.0);
                    }
                    std::printf("\n");
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_intake: %s\n", e.what());
        return 1;
    }
    return 0;
}
