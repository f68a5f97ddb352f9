// Every analysis and report of `zared-report --list` on a report database of a region's year:
// 60 hospitals, 12 months of accepted ОМС reports, about 300,000 cases with their stages,
// plans for every hospital and profile, МЭК/МЭЭ/ЭКМП sums on some of the cases, with the acts
// database, the dispensarisation database and the insured-persons register the cross-checks
// read, made from the year's cases (YearLinks.h). Each job runs
// through the driver's own code (RunReportDriver, in-process) with the whole year as its period;
// prints its time and whether it kept within the goal of 5 seconds, with the processor time of
// the process and the machine's load average beside it (the engine runs in the process; on a
// machine that other work loads the wall time grows while the processor time stays near its
// own), then the slowest, then the jobs that failed with their errors: a failed job counts as
// over the goal, and the run then exits 1.
//
//   bench_year [cases] [--keep file.fdb] [--job name[,name...]] [--goal seconds] [--runs n]
//              [--cache pages]
//
// --runs: each job that many times, its best time counted (the first run also reads the
// database's pages from the disk). --cache: the page cache of the jobs' connection, as the
// setting CachePages gives it (0: the engine's; by default the program's own).
//
// cases: 300,000 by default. After the fill the index statistics are recounted as the program
// does it at its start. --keep: the database file to fill and keep; when it exists already
// the fill is skipped (study its plans with isql-fb, "set plan on"); the acts and dispensarisation
// databases and the register are kept beside it ("year-acts.fdb", "year-disp.fdb", "year-polis"
// for "year.fdb") and made once, when missing. --job: only these jobs.

#include "AnalysisJobs.h"
#include "AnalysisSeeder.h"
#include "ReportDriver.h"
#include "ReportJob.h"
#include "YearLinks.h"

#include "common/ProgramLocale.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/ini/IniFile.h"
#include "platform/sourcedir/SourceDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <utility>
#include <vector>

using namespace zared;
using namespace zared::vorlask;

namespace {

struct Timing {
    QString job;
    double seconds = 0;
    double cpu = 0;
    double load = 0; // the machine's load average over the last minute when the job ended
    int code = 0;
    QString note;
};

// Processor seconds the process has used, user and system.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The machine's load average over the last minute: the other work the job's wall time shared
// the processors with.
double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Why a job failed: the driver's error, else its last message (a job that ended with an error
// of its own says it on its output).
QString failureText(const QString& out, const QString& err)
{
    const QStringList errors = err.split(u'\n', Qt::SkipEmptyParts);
    if (!errors.isEmpty())
        return errors.first().trimmed().left(200);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QStringLiteral("no message") : lines.last().trimmed().left(200);
}

} // namespace

int main(int argc, char** argv)
{
    db::ensureFirebirdEnvironment();
    zared::ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    bench::SeedSize size;
    size.stays = 300000;
    QString keep;
    QStringList only;
    double goal = 5.0;
    int runs = 1;
    QString cache;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == u"--job" && i + 1 < args.size())
            only = args[++i].split(u',', Qt::SkipEmptyParts);
        else if (args[i] == u"--goal" && i + 1 < args.size())
            goal = args[++i].toDouble();
        else if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--cache" && i + 1 < args.size())
            cache = args[++i];
        else {
            // Anything else is the number of cases; what is none (--help among them) gets the usage.
            bool number = false;
            size.stays = args[i].toInt(&number);
            if (!number || size.stays <= 0) {
                std::fprintf(stderr, "bench_year [cases] [--keep file.fdb] [--job name[,name...]] [--goal seconds] "
                                     "[--runs n] [--cache pages]\n");
                return 2;
            }
        }
    }
    QTemporaryDir dir;
    bench::YearLinks links;
    const QString database = keep.isEmpty() ? QDir(dir.path()).filePath(QStringLiteral("year.fdb"))
                                            : QFileInfo(keep).absoluteFilePath();
    try {
        if (keep.isEmpty() || !QFile::exists(database)) {
            db::ConnectionParams params;
            params.database = database;
            db::createDatabaseFromFolder(params, zared::sourceDir() + QStringLiteral("/db/report"), true);
            db::Connection c;
            c.open(params);
            QElapsedTimer t;
            t.start();
            const int stages = bench::SeedAnalysisYear(c, size);
            bench::EnrichAnalysisYear(c);
            // The indexes were made on empty tables; the program recounts their selectivities at
            // its start once a day, and the plans depend on them.
            c.scalar(QStringLiteral("select RECOUNTED from RECOUNT_INDEX_STATISTICS(0)"));
            // The fill updated every case and stage once: their old versions are collected by
            // the first statement that reads them, which would charge the first job with the
            // fill's clean-up (an-diag took 70 s instead of 5). A year the hospitals loaded month
            // by month has none; a read of the whole tables collects them here.
            for (const char* table : {"STACION", "MTL"})
                c.scalar(QStringLiteral("select count(*) from ") + QLatin1String(table));
            std::printf("filled %d hospitals, %d cases, %d stages in %.1f s: %s\n", size.hospitals, size.stays,
                        stages, t.elapsed() / 1000.0, qPrintable(database));
        } else {
            std::printf("using the filled database %s\n", qPrintable(database));
        }
        std::fflush(stdout);
        db::Connection c;
        c.open(db::ConnectionParams{database, {}, {}, {}});
        QString stem = database;
        if (stem.endsWith(QStringLiteral(".fdb")))
            stem.chop(4);
        links = bench::MakeYearLinks(c, stem, size.year);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fflush(stdout);

    ini::IniFile ini(QDir(dir.path()).filePath(QStringLiteral("vorlask.ini")));
    for (const auto& [key, value] : {std::pair{"Who_Detail", QStringLiteral("3")}, std::pair{"AKTConStr", links.acts},
                                     std::pair{"MainDisp", links.disp}, std::pair{"PolPath", links.polis}})
        if (!ini.writeString(QStringLiteral("Params"), QString::fromLatin1(key), value))
            return 1;
    if (!cache.isEmpty() && !ini.writeString(QStringLiteral("Params"), QStringLiteral("CachePages"), cache))
        return 1;

    JobRegistry& registry = reportJobs();
    registerAnalysisJobs(registry);
    for (const QString& name : only)
        if (!registry.names().contains(name)) {
            std::fprintf(stderr, "bench_year: no job \"%s\" (zared-report --list names them)\n", qPrintable(name));
            return 2;
        }
    std::vector<Timing> timings;
    for (const QString& name : registry.names()) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        QStringList a{QStringLiteral("--database"), database, QStringLiteral("--year"), QString::number(size.year),
                      QStringLiteral("--job"), name, QStringLiteral("--output"),
                      QDir(dir.path()).filePath(QStringLiteral("out")), QStringLiteral("--templates"),
                      zared::sourceDir() + QStringLiteral("/templates"), QStringLiteral("--settings"), ini.fileName()};
        for (const QString& key : registry.create(name)->inputKeys())
            a << QStringLiteral("--") + key << bench::YearJobInput(name, key, size.year);
        Timing r{name};
        for (int k = 0; k < runs; ++k) {
            QString o, e;
            QTextStream os(&o), es(&e);
            const double cpu0 = cpuSeconds();
            QElapsedTimer t;
            t.start();
            const int code = RunReportDriver(a, registry, dir.path(), os, es, nullptr);
            const double seconds = t.elapsed() / 1000.0, cpu = cpuSeconds() - cpu0;
            os.flush();
            es.flush();
            if (k == 0 || seconds < r.seconds) {
                r.seconds = seconds;
                r.cpu = cpu;
                r.load = loadAverage();
            }
            r.code = code;
            if (code != 0) {
                r.note = failureText(o, e);
                break;
            }
        }
        std::printf("%-12s %7.2f s  %7.2f s cpu  load %5.2f  %s%s%s\n", qPrintable(name), r.seconds, r.cpu, r.load,
                    r.code != 0 ? "FAILED" : (r.seconds <= goal ? "ok" : "OVER GOAL"), r.note.isEmpty() ? "" : ": ",
                    qPrintable(r.note));
        std::fflush(stdout);
        timings.push_back(r);
    }
    std::sort(timings.begin(), timings.end(), [](const Timing& x, const Timing& y) { return x.seconds > y.seconds; });
    double total = 0, totalCpu = 0;
    int over = 0;
    for (const Timing& r : timings) {
        total += r.seconds;
        totalCpu += r.cpu;
        // A job that failed did not keep within the goal, however soon it stopped.
        over += r.code != 0 || r.seconds > goal;
    }
    std::printf("\n%zu jobs in %.1f s (%.1f s cpu); %d over %.0f s. Slowest:\n", timings.size(), total, totalCpu, over,
                goal);
    for (size_t i = 0; i < timings.size() && i < 10; ++i)
        std::printf("  %-12s %7.2f s  %7.2f s cpu  load %5.2f\n", qPrintable(timings[i].job), timings[i].seconds,
                    timings[i].cpu, timings[i].load);
    bool failed = false;
    for (const Timing& r : timings)
        if (r.code != 0) {
            if (!failed)
                std::printf("Failed:\n");
            failed = true;
            std::printf("  %-12s exit code %d: %s\n", qPrintable(r.job), r.code, qPrintable(r.note));
        }
    // A job that failed fails the run, so a script that runs the benchmark sees it; a job over
    // the goal is a figure, not a failure.
    return failed ? 1 : 0;
}
