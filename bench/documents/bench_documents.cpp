// Figures for the outgoing documents of a report: bench_documents [cases ...] (default 10000)
// For each size: a generated report folder (every case a person of its own) taken in and priced
// by a whole intake run, the cases generated, stored and refused, then the insurer's patient
// register (with the bed-profile register and the bill) and its XML register package built
// from the report database. Run with FIREBIRD pointing at a private configuration
// folder, as scripts/test does.

#include "AcceptOmsReport.h"
#include "PricingPhases.h"
#include "ReportDocuments.h"
#include "ReportPhases.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/Transaction.h"
#include "platform/os/FolderHandle.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/xlsx/TemplateNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;

namespace {

// Takes one size through the generator, the intake and two document runs on a single connection
// and a single run state, so each step works on what the one before it left. Returns 0 when the
// figures are printed and 1 when the intake or the documents did not finish; exceptions go on to
// main.
int runOnce(int cases)
{
    // Declared first and so destroyed last: the connection to the database file inside it is gone
    // before the folder and its contents are removed.
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("report"));
    reportgen::GeneratorOptions o;
    o.cases = cases;
    reportgen::GenerateReport(folder, o);

    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("stac2018.fdb"));
    db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), true, false);
    db::Connection c;
    c.open(params);
    {
        // The block ends this transaction before the intake starts on the same connection.
        db::Transaction t(c);
        c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
        reportgen::FillSampleReferences(c, o);
        t.commit();
    }

    // This state outlives the intake: both document runs take it, and the counts at the end read
    // the run's report numbers from it.
    tolvek::TolvekRunState state;
    state.CurLpuId = o.lpuId;
    state.CurOplat = 1;
    state.PeriodBeg = QDate(2018, 3, 1);
    state.PeriodEnd = QDate(2018, 3, 31);
    state.VersionTag = QStringLiteral("Tolvek bench");
    state.VersionLine = o.registerVersion;
    intake::IntakeSelection s;
    s.Rgps = 0;
    s.TipStac = o.tipStac;
    s.IntakeDateText = QStringLiteral("05.04.2018");
    s.ReportFolder = folder;
    s.WhoDetail = 1;
    s.YearText = QStringLiteral("2018");
    s.DatabaseName = params.database;
    s.HomeRegionCode = o.homeRegionCode;
    intake::ReportPhases front;
    front.ComputerName = QStringLiteral("bench");
    // The result is kept in a local to live through the run; discarded, it would be destroyed at
    // the end of this statement.
    auto pricing = intake::PricingPhases::Attach(front);
    intake::IntakeEnvironment env;
    // The environment holds bare pointers, so the connection and the phases must outlive the run.
    env.reportDb = &c;
    env.phases = &front;
    // A fixed clock, the same day as the intake date text above and the documents' today below,
    // keeps the run independent of the real date.
    env.now = [] { return QDateTime(QDate(2018, 4, 5), QTime(9, 0)); };
    dialogs::ScriptedDialogs dialogs;
    dialogs::ScopedDialogs scoped(dialogs);
    intake::IntakeRun run(state, s, env);
    if (run.AcceptOmsReport() != intake::RunOutcome::Finished) {
        std::fprintf(stderr, "the intake did not finish: %s\n", qPrintable(run.AbortReason));
        return 1;
    }

    pricing::DocumentsSetup setup;
    setup.reportDb = &c;
    setup.lpuId = o.lpuId;
    // Turns a number counted from 1 into an index counted from 0: 1 becomes 0.
    setup.stacIndex = o.tipStac - 1;
    const QString documents = QDir(dir.path()).filePath(QStringLiteral("documents"));
    QDir().mkpath(documents);
    setup.outputFolder = os::FolderHandle::open(documents);
    setup.year = 2018;
    // Months count from 0 here, so 2 is March, in step with the month end on the next line.
    setup.monthIndex = 2;
    setup.reportMonthEnd = QDate(2018, 3, 31);
    setup.today = QDate(2018, 4, 5);
    // The slash is added by hand because filePath returns the path without one.
    state.RepDir = QDir(dir.path()).filePath(QStringLiteral("rep")) + u'/';
    state.TemplateDir = xlsx::sourceTemplateDir();
    state.OplatTag = QStringLiteral("ОМС");

    // Started only now, so the intake and the setup stay out of the register figure.
    QElapsedTimer t;
    t.start();
    const auto docs = pricing::MakeReportDocuments(state, setup, pricing::PopulationFilter::insurer("2778"), false);
    const double registerSeconds = t.nsecsElapsed() / 1e9;

    // The package alone: upload mode, no templates.
    tolvek::rSender sender;
    // Built from the inside out: each list takes a copy, so a file must be filled before it goes
    // into its recipient, and the recipient before it goes into the sender.
    sender.Number = 340001;
    tolvek::rAdresat recipient;
    recipient.Kind = 2;
    recipient.Number = 1;
    tolvek::rFile file;
    file.PersFile = QStringLiteral("LS34001M340001_18031");
    file.RegFile = QStringLiteral("HS34001M340001_18031");
    recipient.Packages = {file};
    sender.Recipients = {recipient};
    state.SenderList = {sender};
    state.UploadMode = true;
    state.TemplateDir = QDir(dir.path()).filePath(QStringLiteral("none"));
    t.restart();
    // Same setup and filter as the first call; only the state differs.
    const auto package = pricing::MakeReportDocuments(state, setup, pricing::PopulationFilter::insurer("2778"), false);
    const double packageSeconds = t.nsecsElapsed() / 1e9;
    // Checked after both runs, so neither timing includes it. An empty package path counts as a
    // failure too.
    if (docs.stopped || package.stopped || package.package.isEmpty()) {
        std::fprintf(stderr, "the documents did not finish: %s\n", qPrintable(dialogs.texts(dialogs::DialogKind::Information).join(u' ')));
        return 1;
    }
    // The seed holds cases of its own: the run's are those of its reports.
    const QVariantMap reports{{"l", state.RepnLocal}, {"i", state.RepnInog}};
    const int stored = c.scalar(QStringLiteral("select count(*) from stacion where repn in (:l, :i)"), reports).toInt();
    // The code must match the filter given to both document runs, or this count would describe
    // another insurer.
    const int insured =
        c.scalar(QStringLiteral("select count(*) from stacion where repn in (:l, :i) and polis = '2778'"), reports).toInt();
    std::printf("\n%d cases\n", cases);
    // Refused is a difference, not a count: 10000 generated and 9950 stored print 50.
    std::printf("  cases generated %d, stored %d, refused %d; %d of the insurer 2778 in its documents\n", cases, stored,
                cases - stored, insured);
    std::printf("  patient and bed-profile registers, bill  %8.2f s   (%lld files)\n", registerSeconds,
                static_cast<long long>(docs.saved.size()));
    std::printf("  XML register package                     %8.2f s   %s\n", packageSeconds,
                qPrintable(QFileInfo(package.package).fileName()));
    return 0;
}

} // namespace

// Sizes run in the order given, each with a folder and database of its own, and the first failure
// ends the program with 1, leaving later sizes unrun.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000};
    try {
        for (int n : sizes)
            if (runOnce(n) != 0)
                return 1;
    } catch (const std::exception& e) {
        // By now unwinding has left runOnce, so its temporary folder is already gone and only the
        // message remains.
        std::fprintf(stderr, "bench_documents: %s\n", e.what());
        return 1;
    }
    return 0;
}
