// Figures for the budget intake: bench_budget [cases ...] (default 1000 10000 16000). For each
// size: a report database made from db/report with its seed, a generated budget report (payment
// kind 2, with treatment leave and services) whose register carries the running program's
// version line after its last row and claims more than the fund computes, and one whole
// taking-in run; the time of each phase (as the progress window announces them) and the cases
// per second; the register's rows, whether its version line was found and how many patients the
// comparison listed (16,000 cases make a register of some 20,000 rows). The cost phase and the
// reconciliation must grow linearly with the report. Run with FIREBIRD pointing at a private
// configuration folder, as scripts/test does.

#include "AcceptBudgetReport.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;

namespace {

// The time from each announced phase to the next one.
class TimedProgress : public tolvek::ProgressSink {
public:
    QList<std::pair<QString, qint64>> phases;
    QElapsedTimer clock;

    void Phase(const QString& text) override { mark(text); }
    void Step(int, int) override {}
    void Close() override { mark(QString()); }

private:
    void mark(const QString& text)
    {
        const qint64 now = clock.nsecsElapsed();
        if (!phases.isEmpty() && phases.last().second < 0)
            phases.last().second = now - started_;
        if (!text.isEmpty() && (phases.isEmpty() || phases.last().first != text || phases.last().second >= 0)) {
            phases.append({text, -1});
            started_ = now;
        }
    }
    qint64 started_ = 0;
};

int runOnce(int cases)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("report"));
    reportgen::GeneratorOptions o;
    o.cases = cases;
    o.oplat = 2;
    o.leaveEvery = 3;
    o.kodMes = 3111001; // a round-the-clock budget standard: the cases pass the checks and are priced
    o.registerBirthDates = true;
    QElapsedTimer gen;
    gen.start();
    const reportgen::GeneratedReport report = reportgen::GenerateReport(folder, o);
    const double genSeconds = gen.nsecsElapsed() / 1e9;

    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("stac2018.fdb"));
    db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), true, false);
    db::Connection c;
    c.open(params);
    {
        db::Transaction t(c);
        c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
        reportgen::FillSampleReferences(c, o);
        t.commit();
    }

    tolvek::TolvekRunState state;
    // The register was formed by this program: the hospital's and the fund's sums are compared
    // patient by patient.
    state.VersionLine = o.registerVersion;
    state.VersionTag = QStringLiteral("Tolvek bench");
    state.CurLpuId = o.lpuId;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    budget::BudgetSelection s;
    s.Rgps = 0;
    s.TipStac = o.tipStac;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = folder;
    s.LpuFullName = QStringLiteral("Областная клиническая больница");
    s.LpuUrov = QStringLiteral("Р");
    s.DatabaseName = params.database;
    TimedProgress progress;
    budget::BudgetEnvironment env;
    env.reportDb = &c;
    env.progress = &progress;
    env.computerName = QStringLiteral("bench");
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 0)); };
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    budget::BudgetRun run(state, s, env);
    progress.clock.start();
    const budget::BudgetOutcome outcome = run.AcceptBudgetReport();
    const double total = progress.clock.nsecsElapsed() / 1e9;
    if (outcome != budget::BudgetOutcome::Finished) {
        std::fprintf(stderr, "the run did not finish: %s\n", qPrintable(run.AbortReason));
        return 1;
    }
    std::printf("\n%d cases, %d stages (report written in %.2f s)\n", cases, report.stagesLocal + report.stagesInog,
                genSeconds);
    std::printf("  whole intake                     %8.2f s   %8.0f cases/s\n", total, cases / total);
    int registerRows = 0;
    {
        const auto book = xlsx::Workbook::open(QDir(folder).filePath(QStringLiteral("sreestr1.xls")));
        registerRows = book->activeSheet().lastRow();
    }
    QFile actFile(state.ActFileName);
    const QString act = actFile.open(QIODevice::ReadOnly) ? QStringDecoder("windows-1251").decode(actFile.readAll()) : QString();
    const bool versionFound = !act.contains(QStringLiteral("Необходимо установить последнюю версию"));
    // The comparison's rows: after its heading, up to its total.
    qsizetype compared = 0;
    bool inList = false;
    for (const QString& line : act.split(QStringLiteral("\r\n"))) {
        if (line.contains(QStringLiteral("Разница в суммах")))
            inList = true;
        else if (inList && line.contains(QStringLiteral("ИТОГО")))
            break;
        else if (inList && line.startsWith(u'|'))
            ++compared;
    }
    std::printf("  register of %d rows: version line %s, %lld patients listed by the comparison\n", registerRows,
                versionFound ? "found" : "NOT FOUND", static_cast<long long>(compared));
    for (const auto& [text, ns] : progress.phases)
        std::printf("  %-32s %8.2f s   %8.0f cases/s\n", qPrintable(text), ns / 1e9, ns > 0 ? cases / (ns / 1e9) : 0.0);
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
        sizes = {1000, 10000, 16000};
    try {
        for (int n : sizes)
            if (runOnce(n) != 0)
                return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
