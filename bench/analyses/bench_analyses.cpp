// Fills a report database with a year of 60 hospitals (about 100,000 cases, plans for every
// profile) and runs ЭКОН1 from 2010 through the report job, for every hospital and group;
// prints the times. Aim: under 30 seconds for the run.
//
//   bench_analyses [stays]        (100,000 by default)

#include "AnalysisJobs.h"
#include "AnalysisSeeder.h"
#include "ReportJob.h"
#include "ReportShared.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::SeedSize size;
    if (argc > 1)
        size.stays = QString::fromLocal8Bit(argv[1]).toInt();
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("ZARED_BENCH_KEEP")); // keep the database to study its plans
    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    try {
        db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), true);
        db::Connection c;
        c.open(params);
        QElapsedTimer t;
        t.start();
        const int stages = bench::SeedAnalysisYear(c, size);
        std::printf("seeded %d hospitals, %d cases, %d stages in %.1f s\n", size.hospitals, size.stays, stages,
                    t.elapsed() / 1000.0);

        JobRegistry registry;
        registerAnalysisJobs(registry);
        ReportInputs in;
        in.monthFrom = 1;
        in.monthTo = 12;
        in.tipStac = 1;
        in.payKinds = {1};
        in.nszOms = true;
        in.groups = {1, 2, 3, 4, 5, GroupAll};
        in.withMee = true;
        ReportContext ctx;
        ctx.workYear = quint16(size.year);
        ctx.report = &c;
        ctx.templateDir = (zared::sourceDir() + QStringLiteral("/templates"));
        ctx.outputFolder = dir.path();
        ReportOutput out;
        t.restart();
        RunReportJob(*registry.create(QStringLiteral("page-1")), in, ctx, out);
        std::printf("ЭКОН1 (page-1), %d hospitals and their groups: %.1f s, saved %s\n", size.hospitals,
                    t.elapsed() / 1000.0, qPrintable(out.savedPaths.value(0)));
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
