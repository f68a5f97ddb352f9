// The analyses whose statements were rewritten for a region's year (one grouped statement in
// place of one per hospital, a statement read once instead of twice, sums taken before names
// are joined, the plans' indexes) give the workbooks they gave before, cell by cell: each job
// runs through the driver over a seeded year of six hospitals with readmissions, overlapping
// stays, both populations, every type of stay, high-tech reports, reports not yet reviewed,
// МЭК/МЭЭ/ЭКМП sums, staged services, carers and veterans, and its every sheet is compared with
// the copy recorded before the rewrite (today's date and the time of day, which some reports
// write, masked; a line break within a cell written as "\n"). The jobs that cross-check the
// year against the acts and the dispensarisation databases get both, made from the year's cases.
// A deliberate change of a report records new copies with ZARED_RECORD_YEAR_WORKBOOKS=1.

#include "AnalysisJobs.h"
#include "DriverRun.h"
#include "ReportDriver.h"
#include "ReportFixture.h"

#include "bench/analyses/AnalysisSeeder.h"
#include "bench/analyses/YearLinks.h"
#include "platform/db/Connection.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "platform/xlsx/Workbook.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::vorlask;

namespace {

constexpr int kYear = 2018;

// The jobs that read the acts database (the reviews' sanctions) or the dispensarisation
// database beside the report database; without them they stop at once.
bool readsLinkedDatabases(const QString& job)
{
    return job == u"oks-onmk" || job == u"report-129";
}

QString recordedPath(const QString& job)
{
    return zared::sourceDir() + QStringLiteral("/vorlask/analyses/tests/data/year-workbooks/") + job
        + QStringLiteral(".txt");
}

class YearWorkbooks : public ::testing::TestWithParam<const char*> {
protected:
    // A year of its own for every job: report 28 raises the sampling marks of the cases it
    // lists, which other reports read.
    void SetUp() override
    {
        fx = ReportFixture::create();
        db::Connection& c = fx->connection();
        bench::SeedSize size;
        size.hospitals = 6;
        size.stays = 2400;
        size.year = kYear;
        bench::SeedAnalysisYear(c, size);
        bench::EnrichAnalysisYear(c, 40);
        // What a year holds besides accepted round-the-clock ОМС reports of local patients.
        for (const char* sql : {
                 "update REPORTS set INOGOR = '1' where mod(REPN, 5) = 0",
                 "update REPORTS set TIP_STAC = 2 + mod(REPN, 3) where mod(REPN, 7) = 0",
                 "update REPORTS set OPLAT = 6 where mod(REPN, 11) = 0",
                 "update REPORTS set SEE2 = 0 where mod(REPN, 13) = 0",
                 "update MTL m set OPLAT = (select r.OPLAT from REPORTS r where r.REPN = m.REPN)",
                 "update STACION s set OPLAT = (select r.OPLAT from REPORTS r where r.REPN = s.REPN),"
                 " POL_OBL = (select iif(r.INOGOR = '1', '5000', '3400') from REPORTS r where r.REPN = s.REPN)",
                 "update STACION set SUM_EKMP = 300.10, VASEXP = 22 where mod(ID_ILL, 45) = 0",
                 "update STACION set SUM_MEE = 75.5 where mod(ID_ILL, 31) = 0",
                 "update MTL set MOD_FFOMS_COST = 100.25, ONECH_COST = 50.5 where mod(ID, 17) = 0",
                 "update MTL set KDOMS = 1 + mod(ID, 9), OCNCOST = 1000 + mod(ID, 400) * 10.5 where mod(ID, 3) = 0",
                 "insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG) values (5, 'A16.2', 1, '2000-01-01')",
                 "insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG) values (5, 'A16.2', 1, '2000-01-01')",
                 "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                 " select ID_ILL, REPN, 1, 'A16.2', OUT_STAC from STACION where mod(ID_ILL, 30) = 7",
                 "update MTL set APP_KD = 1 + mod(ID, 4), APP_COST = 300.50, UR_COST = mod(ID, 5) where mod(ID, 23) = 0",
                 "update STACION set VOV = 1 where mod(ID_ILL, 41) = 0",
                 "insert into VETERAN (FAMILY, NAME, FATHER, DR)"
                 " select FAMILY, NAME, FATHER, DR from STACION where mod(ID_ILL, 82) = 0",
                 "update STACION set SRES_LECHEN = 6, SISHOD_LECE = 9 where mod(ID_ILL, 53) = 0",
             })
            c.execute(QString::fromLatin1(sql));
        // Abortions, of every category and one outside them, on stages of both populations.
        if (QString::fromLatin1(GetParam()).startsWith(QStringLiteral("report-128")))
            c.execute(QStringLiteral("update MTL set STAC_DIAG = decode(mod(ID, 6), 0, 'O02.1', 1, 'O04', 2, 'O06.9',"
                                     " 3, 'O05', 4, 'O07.4', 'O03') where mod(ID, 7) = 0"));
        // Accompanying diseases with every action code, codes outside 1..7 or none, and fields of
        // blanks, for the doctor-action analysis of part of the year.
        if (QString::fromLatin1(GetParam()) == QStringLiteral("page-12 from=4 to=9"))
            for (const char* sql : {
                     "update MTL set ACCOMP1 = 'I10', ACCOMP_L1 = nullif(mod(ID, 9), 8) where mod(ID, 3) = 0",
                     "update MTL set ACCOMP2 = decode(mod(ID, 4), 0, 'E11', 1, '  ', 'J45'), ACCOMP_L2 = mod(ID, 8)"
                     " where mod(ID, 5) = 0",
                     "update MTL set ACCOMP3 = 'K29', ACCOMP_L3 = 7 - mod(ID, 11) where mod(ID, 10) = 0",
                 })
                c.execute(QString::fromLatin1(sql));
        // Standards for the stages' codes (some with two rows valid, some expired or without a
        // length), lengths of stay around them, codes of blanks or with a trailing blank, for the
        // experts' indicators of part of the year.
        if (QString::fromLatin1(GetParam()).endsWith(QStringLiteral(" from=2 to=11")))
            for (const char* sql : {
                     "insert into MES (KOD, DATEFROM, SROK) select KOD_MES, date '2018-01-01',"
                     " 4 + mod(cast(substring(KOD_MES from 3 for 2) as integer), 9) from MTL group by KOD_MES",
                     "insert into MES (KOD, DATEFROM, SROK) select KOD_MES, date '2017-06-01', 20 from MTL"
                     " where KOD_MES like 'st1%' group by KOD_MES",
                     "insert into MES (KOD, DATEFROM, DATETO, SROK) select KOD_MES, date '2016-01-01', date '2017-01-01', 3"
                     " from MTL where KOD_MES like 'st2%' group by KOD_MES",
                     "insert into MES (KOD, DATEFROM, SROK) select KOD_MES, date '2015-01-01', null from MTL"
                     " where KOD_MES like 'st3%' group by KOD_MES",
                     "update MTL set KD = 1 + mod(ID, 19) where mod(ID, 4) <> 0",
                     "update MTL set KD = null where mod(ID, 29) = 0",
                     "update MTL set KOD_MES = '  ' where mod(ID, 31) = 0",
                     "update MTL set KOD_MES = KOD_MES || ' ' where mod(ID, 37) = 0",
                 })
                c.execute(QString::fromLatin1(sql));
        // Staged treatments beyond the year's few: later stages by service, valid for part of
        // the year, of another group, of no stage number, two operations on one stage, cases all
        // of whose stages are later ones, stages without a group or a profile, and insurers
        // stored with trailing blanks or none, for the counts that take later stages off.
        if (QString::fromLatin1(GetParam()).startsWith(QStringLiteral("page-14 "))
            || QString::fromLatin1(GetParam()).startsWith(QStringLiteral("report-24 ")))
            for (const char* sql : {
                     "insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG, DATEEND) values (5, 'A16.3', 3, '2018-05-01',"
                     " '2018-08-31')",
                     "insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG) values (5, 'A16.4', null, '2000-01-01')",
                     "insert into STAGE_KSG (KSG, USLUG, STAGE, DATEBEG) values (7, 'A16.1', 2, '2000-01-01')",
                     "insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG) values (5, 'A16.3', 1, '2000-01-01')",
                     "insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG) values (5, 'A16.4', 1, '2000-01-01')",
                     "insert into SPR_KSG_GROUP (KSG_ID, USLUG, TS, DBEG, DEND) values (7, 'A16.1', 1, '2000-01-01',"
                     " '2018-06-30')",
                     "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                     " select ID_ILL, REPN, NOM_MTL, 'A16.3', FINISH from MTL where mod(ID, 7) = 2",
                     "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                     " select ID_ILL, REPN, NOM_MTL, 'A16.1', FINISH from MTL where mod(ID, 11) = 4",
                     "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                     " select ID_ILL, REPN, NOM_MTL, 'A16.1', FINISH from MTL where mod(ID, 22) = 4",
                     "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                     " select ID_ILL, REPN, NOM_MTL, 'A16.4', FINISH from MTL where mod(ID, 13) = 5",
                     "insert into OPERAT (ID_ILL, REPN, NOM_MTL, USLUG, DATE_OPER)"
                     " select m.ID_ILL, m.REPN, m.NOM_MTL, 'A16.1', m.FINISH from MTL m"
                     " where exists (select 1 from MTL x where x.ID_ILL = m.ID_ILL and mod(x.ID, 9) = 1)",
                     "update MTL set KSG_ID = null where mod(ID, 17) = 3",
                     "update MTL set KSG_ID = 7 where mod(ID, 19) = 6",
                     "update MTL set PR_OMS = null where mod(ID, 23) = 8",
                     "update STACION set POLIS = decode(mod(ID_ILL, 4), 0, '1001', 1, '1001  ', 2, null, '2002')",
                     "update STACION set SUM_MEK = 10 where mod(ID_ILL, 6) = 1",
                 })
                c.execute(QString::fromLatin1(sql));
        // Persons whose surnames share their first eight letters or more, differ in trailing
        // blanks, letter case or alphabet, or are missing, and long first names, for the order
        // of the overlap list (both stays of a pair keep one person).
        if (QString::fromLatin1(GetParam()).startsWith(QStringLiteral("page-16 ")))
            for (const char* sql : {
                     "update STACION set FAMILY = decode(mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 9),"
                     " 0, 'КОНСТАНТИНОПОЛЬСКИЙ', 1, 'КОНСТАНТИНОВ', 2, 'КОНСТАНТИНОПОЛЬСКАЯ', 3, null, 4, 'ИВАНОВ  ',"
                     " 5, 'иванов', 6, 'IVANOV', 7, 'КОНСТАНТИНОПОЛЬСКИЙ ', 'КОНСТАНТИН')",
                     "update STACION set NAME = 'АЛЕКСАНДРИНА' || mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 3)"
                     " where mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 4) = 1",
                     "update STACION set NAME = null where mod(ID_ILL - iif(mod(ID_ILL, 20) = 0, 1, 0), 11) = 2",
                 })
                c.execute(QString::fromUtf8(sql));
        // Diagnoses of every group of ОКС and ОНМК, codes just beside the groups' lists (one with a
        // trailing blank), and patients discharged cured, for the ОКС/ОНМК counts.
        if (QString::fromLatin1(GetParam()).startsWith(QStringLiteral("oks-onmk")))
            for (const char* sql : {
                     "update MTL set STAC_DIAG = decode(mod(ID, 12), 0, 'I60.1', 1, 'G45', 2, 'I66.9', 3, 'I20.0',"
                     " 4, 'I24.1', 5, 'I22', 6, 'I67', 7, 'G44.9', 8, 'I20.1', 9, 'I62.9', 10, 'I65 ', 'I64')"
                     " where mod(ID, 5) = 0",
                     "update STACION set SISHOD_LECE = 1 where mod(ID_ILL, 7) = 3",
                 })
                c.execute(QString::fromLatin1(sql));
        if (readsLinkedDatabases(QString::fromLatin1(GetParam()).section(u' ', 0, 0)))
            links = bench::MakeYearLinks(c, linksDir.file("year"), kYear);
    }
    void TearDown() override { fx.reset(); }

    // The job's workbooks as text: the driver's lines without the saved paths, then every
    // non-empty cell of every sheet of every workbook it saved, in order.
    QStringList runJob(const QString& job, const QMap<QString, QString>& inputs)
    {
        zared::testing::TempDir dir;
        QString settings = QStringLiteral("[Params]\nWho_Detail=3\n");
        if (!links.acts.isEmpty())
            settings += QStringLiteral("AKTConStr=%1\nMainDisp=%2\n").arg(links.acts, links.disp);
        EXPECT_TRUE(WriteSettings(dir, settings));
        JobRegistry& registry = reportJobs();
        registerAnalysisJobs(registry);
        QStringList args{QStringLiteral("--database"), fx->database().path(), QStringLiteral("--year"),
                         QString::number(kYear),       QStringLiteral("--job"),   job,
                         QStringLiteral("--output"),   dir.file("out"),          QStringLiteral("--templates"),
                         xlsx::sourceTemplateDir(),    QStringLiteral("--settings"), dir.file("vorlask.ini")};
        for (const QString& key : registry.create(job)->inputKeys())
            args << QStringLiteral("--") + key << inputs.value(key, bench::YearJobInput(job, key, kYear));
        QString o, e;
        QTextStream os(&o), es(&e);
        const int code = RunReportDriver(args, registry, dir.path(), os, es, nullptr);
        os.flush();
        es.flush();
        const QDate date = QDate::currentDate();
        static const QRegularExpression clock(QStringLiteral("\\b\\d\\d:\\d\\d:\\d\\d\\b"));
        const auto masked = [&](QString t) {
            for (const QString& today : {date.toString(QStringLiteral("dd.MM.yyyy")), date.toString(QStringLiteral("d.M.yyyy"))})
                t.replace(today, QStringLiteral("<сегодня>"));
            return t.replace(clock, QStringLiteral("<время>")).replace(u'\n', QStringLiteral("\\n"));
        };
        QStringList out{QStringLiteral("exit code %1").arg(code)};
        QStringList saved;
        for (const QString& line : (o + e).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("Сохранено: "))) {
                saved << line.mid(11).trimmed();
                out << QStringLiteral("Сохранено: ") + QFileInfo(saved.last()).fileName();
            } else {
                out << masked(line);
            }
        }
        for (const QString& path : saved) {
            const std::unique_ptr<xlsx::Workbook> book = xlsx::Workbook::open(path);
            for (int s = 1; s <= book->sheetCount(); ++s) {
                const xlsx::Worksheet& sheet = book->sheet(s);
                out << QStringLiteral("== %1, лист %2").arg(QFileInfo(path).fileName(), sheet.name());
                for (int r = 1; r <= sheet.lastRow(); ++r)
                    for (int col = 1; col <= sheet.lastColumn(); ++col) {
                        const QString v = sheet.valueText(r, col);
                        if (!v.isEmpty())
                            out << QStringLiteral("R%1C%2 %3").arg(r).arg(col).arg(masked(v));
                    }
            }
        }
        return out;
    }

    std::unique_ptr<ReportFixture> fx;
    zared::testing::TempDir linksDir;
    bench::YearLinks links;
};

} // namespace

TEST_P(YearWorkbooks, StayAsRecordedBeforeTheirStatementsWereRewritten)
{
    // "job key=value ...": the job, and inputs other than the year's defaults.
    const QStringList words = QString::fromLatin1(GetParam()).split(u' ');
    QMap<QString, QString> inputs;
    for (const QString& w : words.mid(1))
        inputs.insert(w.section(u'=', 0, 0), w.section(u'=', 1));
    const QStringList out = runJob(words.first(), inputs);
    const QString path = recordedPath(words.join(u'_'));
    if (qEnvironmentVariableIsSet("ZARED_RECORD_YEAR_WORKBOOKS")) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((out.join(u'\n') + u'\n').toUtf8());
        GTEST_SKIP() << "recorded " << path.toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList recorded = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!recorded.isEmpty() && recorded.last().isEmpty())
        recorded.removeLast();
    // A report that came out empty proves nothing about its statements.
    ASSERT_GT(recorded.size(), 20) << path.toStdString();
    ASSERT_EQ(recorded.first(), QStringLiteral("exit code 0"));
    for (qsizetype i = 0; i < std::max(out.size(), recorded.size()); ++i)
        ASSERT_EQ(out.value(i, QStringLiteral("<missing>")), recorded.value(i, QStringLiteral("<missing>")))
            << path.toStdString() << ", line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Jobs, YearWorkbooks,
                         ::testing::Values("report-28", "report-28 smo-sort=1 exp-filter=1", "report-24", "report-50",
                                           "page-1", "page-17", "page-9", "page-10", "page-11", "page-5", "page-6",
                                           "page-8", "oms8", "page-18", "page-19", "page-13", "page-14", "page-3",
                                           "report-29", "page-15", "page-2", "oms92", "an-diag", "report-21",
                                           "report-78", "page-16", "report-22", "report-20", "report-128", "page-12",
                                           "page-12 from=4 to=9", "page-5 from=2 to=11", "page-6 from=2 to=11",
                                           "page-14 from=3 to=10", "page-14 variant=1", "report-24 from=3 to=10",
                                           "page-16 from=2 to=12", "oks-onmk", "oks-onmk variant=2", "report-129"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param)
                                 .replace(u'-', u'_')
                                 .replace(u' ', u'_')
                                 .remove(u'=')
                                 .toStdString();
                         });
