// Every analysis and report of `zared-report --list` on a report database of a region's year:
// 60 hospitals, 12 months of accepted ОМС reports, about 300,000 cases with their stages,
// plans for every hospital and profile, МЭК/МЭЭ sums on some of the cases. Each job runs once
// through the driver's own code (RunReportDriver, in-process) with the whole year as its period;
// prints its time and whether it kept within the goal of 5 seconds.
//
//   bench_year [cases] [--keep file.fdb] [--job name[,name...]] [--goal seconds]
//
// cases: 300,000 by default. After the fill the index statistics are recounted as the program
// does it at its start. --keep: the database file to fill and keep; when it exists already
// the fill is skipped (study its plans with isql-fb, "set plan on"). --job: only these jobs.

#include "AnalysisJobs.h"
#include "AnalysisSeeder.h"
#include "ReportDriver.h"
#include "ReportJob.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"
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
#include <vector>

using namespace zared;
using namespace zared::vorlask;

namespace {

// What the seeder leaves out and the reports read: sex, age and birth date, diagnoses, dates of
// admission, the insurer, МЭК sums, outcomes. One statement per table keeps the fill quick.
// Every case is a person of its own except every 20th, a readmission of the person of the case
// before (the month before, same diagnosis); every 200th of those overlaps the earlier stay.
// (Persons shared by dozens of cases would make the readmission and overlap lists hundreds of
// thousands of rows long, which no region's year has.)
void enrichYear(db::Connection& c)
{
    c.execute(QStringLiteral(
        "update STACION set POL = 1 + mod(ID_ILL, 2), VOZRAST = mod(ID_ILL, 90), VOZRASTM = 0,"
        " DR = dateadd(-mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 90) year"
        "   to cast(extract(year from OUT_STAC) || '-07-01' as date)),"
        " IN_STAC = dateadd(iif(mod(ID_ILL, 4000) = 0, -35, -6) day to OUT_STAC),"
        " STAC_DIAGS = case mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 7) when 0 then 'I21.0' when 1 then 'I63.5' when 2 then 'J18.9'"
        "   when 3 then 'K35.8' when 4 then 'O80.0' when 5 then 'C50.9' else 'N18.5' end,"
        " NAPR_DIAG = 'Z00.0', POLIS = case mod(ID_ILL, 3) when 0 then '2779' else '2778' end,"
        " SUM_MEK = case when mod(ID_ILL, 33) = 0 then 250.25 end,"
        " RSLT = case when mod(ID_ILL, 97) = 0 then 105 else 101 end,"
        " ISHOD = case when mod(ID_ILL, 97) = 0 then 104 else 101 end,"
        " EMERGENCY = mod(ID_ILL, 2), RAION = 'Р' || mod(ID_ILL, 12), OBL = 1,"
        " NAME = 'ИМЯ' || (ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0)), FATHER = 'ОТЧ', NUMBER = lpad(ID_ILL, 16, '0'),"
        " IDCASE = ID_ILL"));
    c.execute(QStringLiteral(
        "update MTL set STAC_DIAG = case mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 7) when 0 then 'I21.0' when 1 then 'I63.5' when 2 then 'J18.9'"
        "   when 3 then 'K35.8' when 4 then 'O80.0' when 5 then 'C50.9' else 'N18.5' end,"
        " STARTD = dateadd(-6 day to FINISH), OTDELENIE = PR_OMS, PROFILE = PR_OMS, PROFIL_BED = PR_OMS,"
        " KOD_MES = 'st' || lpad(mod(ID, 300), 2, '0') || '.001', VID_POM = 31, URMES = 1 + mod(ID, 3),"
        " RSLT = 101, ISHOD = 101, VR_SPEC = '27', PRVS = 27, IDDOKT = 'В' || mod(ID, 200)"));
    // The seeder's staged service is a paid one too.
    c.execute(QStringLiteral("insert into USL_COST (USLUG, TS, COST, TYPE_USLUG, DBEG) values ('A16.1', 1, 1500, 1, '2000-01-01')"));
}

QString inputValue(const QString& job, const QString& key, int year)
{
    if (key == u"groups" && job == u"an-diag")
        return QStringLiteral("1,2,3,4,6"); // its window has no fifth group
    if (key == u"ident")
        return QStringLiteral("F,N");
    if (key == u"oplat" && job == u"report-80")
        return QStringLiteral("6"); // the high-tech care summary takes that kind only
    if (key == u"from")
        return QStringLiteral("1");
    if (key == u"to")
        return QStringLiteral("12");
    if (key == u"ts" || key == u"ts-set" || key == u"oplat" || key == u"lpu" || key == u"nsz-oms" || key == u"mee"
        || key == u"all-lpu" || key == u"excel")
        return QStringLiteral("1");
    if (key == u"lpus")
        return QStringLiteral("1,2,3,4,5");
    if (key == u"groups")
        return QStringLiteral("1,2,3,4,5,6");
    if (key == u"date")
        return QStringLiteral("31.12.%1").arg(year);
    if (key == u"mkb")
        return QStringLiteral("I21");
    if (key == u"min-count")
        return QStringLiteral("2");
    return QStringLiteral("0"); // nsz-vmp, residence, sample, ekmp, smo-sort, exp-filter, variant
}

struct Timing {
    QString job;
    double seconds = 0;
    int code = 0;
    QString note;
};

} // namespace

int main(int argc, char** argv)
{
    db::ensureFirebirdEnvironment();
    QCoreApplication app(argc, argv);
    bench::SeedSize size;
    size.stays = 300000;
    QString keep;
    QStringList only;
    double goal = 5.0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--keep" && i + 1 < args.size())
            keep = args[++i];
        else if (args[i] == u"--job" && i + 1 < args.size())
            only = args[++i].split(u',', Qt::SkipEmptyParts);
        else if (args[i] == u"--goal" && i + 1 < args.size())
            goal = args[++i].toDouble();
        else
            size.stays = args[i].toInt();
    }
    QTemporaryDir dir;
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
            enrichYear(c);
            // The indexes were made on empty tables; the program recounts their selectivities at
            // its start once a day, and the plans depend on them.
            c.scalar(QStringLiteral("select RECOUNTED from RECOUNT_INDEX_STATISTICS(0)"));
            std::printf("filled %d hospitals, %d cases, %d stages in %.1f s: %s\n", size.hospitals, size.stays,
                        stages, t.elapsed() / 1000.0, qPrintable(database));
        } else {
            std::printf("using the filled database %s\n", qPrintable(database));
        }
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::fflush(stdout);

    QFile ini(QDir(dir.path()).filePath(QStringLiteral("vorlask.ini")));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[Params]\nWho_Detail=3\n") < 0)
        return 1;
    ini.close();

    JobRegistry& registry = reportJobs();
    registerAnalysisJobs(registry);
    std::vector<Timing> timings;
    for (const QString& name : registry.names()) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        QStringList a{QStringLiteral("--database"), database, QStringLiteral("--year"), QString::number(size.year),
                      QStringLiteral("--job"), name, QStringLiteral("--output"),
                      QDir(dir.path()).filePath(QStringLiteral("out")), QStringLiteral("--templates"),
                      zared::sourceDir() + QStringLiteral("/templates"), QStringLiteral("--settings"), ini.fileName()};
        for (const QString& key : registry.create(name)->inputKeys())
            a << QStringLiteral("--") + key << inputValue(name, key, size.year);
        QString o, e;
        QTextStream os(&o), es(&e);
        QElapsedTimer t;
        t.start();
        const int code = RunReportDriver(a, registry, dir.path(), os, es, nullptr);
        Timing r{name, t.elapsed() / 1000.0, code, QString()};
        os.flush();
        es.flush();
        if (code != 0)
            r.note = e.section(u'\n', 0, 0).left(100);
        std::printf("%-12s %7.2f s  %s%s%s\n", qPrintable(name), r.seconds,
                    code != 0 ? "FAILED" : (r.seconds <= goal ? "ok" : "OVER GOAL"), r.note.isEmpty() ? "" : ": ",
                    qPrintable(r.note));
        std::fflush(stdout);
        timings.push_back(r);
    }
    std::sort(timings.begin(), timings.end(), [](const Timing& x, const Timing& y) { return x.seconds > y.seconds; });
    double total = 0;
    int over = 0;
    for (const Timing& r : timings) {
        total += r.seconds;
        over += r.code == 0 && r.seconds > goal;
    }
    std::printf("\n%zu jobs in %.1f s; %d over %.0f s. Slowest:\n", timings.size(), total, over, goal);
    for (size_t i = 0; i < timings.size() && i < 10; ++i)
        std::printf("  %-12s %7.2f s\n", qPrintable(timings[i].job), timings[i].seconds);
    return 0;
}
