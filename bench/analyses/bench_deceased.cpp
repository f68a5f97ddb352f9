// The deceased patients search (report 54) over a generated insured-persons register: 200,000
// archive records, 5,000 of them of the two death causes, and a seeded year's report database;
// prints the time. Aim: under a minute, one prepared statement run again per person.
//
//   bench_deceased [stays]        (100,000 by default)

#include "AnalysisSeeder.h"
#include "DeceasedSearch.h"
#include "ReportJob.h"
#include "YearLinks.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include "platform/sourcedir/SourceDir.h"

using namespace zared;
using namespace zared::vorlask;
using zared::bench::ArchivedRecord;

// Builds its test data in a temporary folder, then times a single run of the search job over it.
// The steps depend on each other: the cases are seeded and given distinct identities, some of
// those people are read back, and an archive is made in which they are the dead among invented
// living persons. The settings then point the job at that register, and the context at the seeded
// database. Errors thrown on the way are printed to stderr and give exit code 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::SeedSize size;
    if (argc > 1)
        size.stays = QString::fromLocal8Bit(argv[1]).toInt();
    constexpr int archiveRecords = 200000;
    constexpr int deathRecords = 5000;
    // Declared outside the try block so that it outlives the connection: the database is closed
    // before the folder holding it is removed.
    QTemporaryDir dir;
    db::ConnectionParams params;
    params.database = QDir(dir.path()).filePath(QStringLiteral("bench.fdb"));
    try {
        db::createDatabaseFromFolder(params, (zared::sourceDir() + QStringLiteral("/db/report")), true);
        db::Connection c;
        c.open(params);
        QElapsedTimer t;
        t.start();
        bench::SeedAnalysisYear(c, size);
        std::printf("seeded %d cases in %.1f s\n", size.stays, t.elapsed() / 1000.0);
        // Shows the seeding line before the long search starts, even when the output goes to a
        // pipe.
        std::fflush(stdout);

        // Every seeded case gets a person of its own, as a real year's cases have.
        c.execute(QStringLiteral("update STACION set FAMILY = 'ПАЦИЕНТ' || ID_ILL, NAME = 'ИВАН', FATHER = 'ИВАНОВИЧ',"
                                 " DR = dateadd(mod(ID_ILL, 20000) day to date '1940-01-01'),"
                                 " SERIA = '', NUMBER = lpad(ID_ILL, 16, '0')"));
        // The dead are people of the seeded cases, struck off in the middle of the year.
        QList<ArchivedRecord> people;
        // The literal 5000 has to follow deathRecords. Ordering by ID_ILL picks the same people on
        // every run of the same seed.
        db::Query q(c, QStringLiteral("select first 5000 FAMILY, NAME, FATHER, DR from STACION order by ID_ILL"));
        for (q.open(); !q.eof(); q.next())
            people << ArchivedRecord{QString(), q.fieldByName(QStringLiteral("FAMILY")).asString(),
                                     q.fieldByName(QStringLiteral("NAME")).asString(),
                                     q.fieldByName(QStringLiteral("FATHER")).asString(), q.fieldByName(QStringLiteral("DR")).asDate()};
        QStringList insured;
        for (int i = 0; i < 1000; ++i)
            insured << QStringLiteral("L%1").arg(i);
        QList<ArchivedRecord> archive;
        for (int i = 0; i < archiveRecords; ++i) {
            // 200000 / 5000 = 40, so records 0, 40, 80 up to 199960 are the dead, 5,000 in all.
            // The count is exact only while archiveRecords divides evenly by deathRecords.
            const bool dead = i % (archiveRecords / deathRecords) == 0;
            // Record 80 takes person 80 / 40 = 2. With fewer than 5,000 people the index wraps, so
            // 1,000 people are each used five times; the max keeps the modulus from being zero
            // when there are none.
            ArchivedRecord r = dead ? people.value((i / (archiveRecords / deathRecords)) % std::max<int>(1, int(people.size())))
                                    : ArchivedRecord{QString(), QStringLiteral("ЖИВОЙ%1").arg(i), QStringLiteral("ИМЯ"),
                                                     QStringLiteral("ОТЧЕСТВО"), QDate(1970, 1, 1)};
            r.personal = QStringLiteral("P%1").arg(i);
            r.policy = QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0'));
            // The living get this date too, so only the cause tells the two groups apart. It lies
            // within the months 1 to 12 asked for below.
            r.struckOff = QDate(size.year, 6, 1);
            r.cause = dead ? (i % 2 ? QStringLiteral("Умерший") : QStringLiteral("Смерть")) : QStringLiteral("Выезд");
            archive << r;
        }
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("polis"));
        bench::WritePolicyRegister(folder, insured, archive);
        ini::IniFile settings(QDir(dir.path()).filePath(QStringLiteral("vorlask.ini")));
        settings.writeString(QStringLiteral("Params"), QStringLiteral("PolPath"), folder);
        settings.writeString(QStringLiteral("Params"), QStringLiteral("Who_Detail"), QStringLiteral("3"));

        DeceasedSearchJob job;
        ReportInputs in;
        in.monthFrom = 1;
        in.monthTo = 12;
        ReportContext ctx;
        ctx.workYear = quint16(size.year);
        // The context keeps plain pointers, so the connection and the settings must stay alive
        // until the job has run.
        ctx.report = &c;
        ctx.settings = &settings;
        ctx.templateDir = (zared::sourceDir() + QStringLiteral("/templates"));
        ctx.outputFolder = dir.path();
        ReportOutput out;
        // Leaves the making of the register out of the measured time.
        t.restart();
        RunReportJob(job, in, ctx, out);
        std::printf("deceased search, %d archive records (%d of the death causes): %.1f s; %s; %s\n", archiveRecords,
                    deathRecords, t.elapsed() / 1000.0, qPrintable(out.messages.join(QStringLiteral("; "))),
                    qPrintable(out.memo.join(QStringLiteral("; "))));
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
