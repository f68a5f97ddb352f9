/*
 * Runs two grouped counts on the report database and writes them to workbooks. The IVF job lets
 * SQL build the whole table and copies it row by row into a new book. The abortion job first
 * gathers its groups in a hash, because its template has a fixed row for each category whether or
 * not cases were found. Both leave out cases whose SUM_MEK is set and keep money in kopecks until
 * a cell is written.
 */
#include "CaseCountReports.h"

#include "CommonU.h"

#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <QHash>

namespace zared::vorlask {

// ---- Report 59 -----------------------------------------------------------------------------------

void EcoStagesJob::run(ReportRun& run)
{
    // A case's stage is the highest that STAGE_KSG gives to any of its IVF operations in stages
    // of group 5; one inner row per case, report month and tariff level.
    db::Query q(run.report(), QStringLiteral(
        "select S.OCNCOSTMTL CASE_COST, T.MAX_STAGE, iif(T.UR_COST = 1, 'Районный', 'Городской') LVL,"
        " cast(count(*) as integer) CNT, sum(S.OCNCOSTMTL) COST"
        " from STACION S join ("
        "  select extract(month from R.DATE_BEG) MON, M.ID_ILL, M.UR_COST, min(SG.STAGE) MIN_STAGE,"
        "   max(SG.STAGE) MAX_STAGE"
        "  from OPERAT O join STAGE_KSG SG on SG.USLUG = O.USLUG"
        "  join MTL M on M.ID_ILL = O.ID_ILL and M.NOM_MTL = O.NOM_MTL"
        "  join REPORTS R on R.REPN = M.REPN"
        "  where M.KSG_ID = 5 and R.TIP_STAC <> 1 and R.SEE1 = 1 and R.SEE2 = 1 and R.INOGOR = '0'"
        "   and O.USLUG in ('A11.20.025', 'A11.20.019', 'A11.20.028', 'A11.20.030', 'A11.20.031', 'A11.20.030.001')"
        "  group by 1, M.ID_ILL, M.UR_COST) T on T.ID_ILL = S.ID_ILL"
        " where S.SUM_MEK is null and extract(month from S.OUT_STAC) between :DBEG and :DEND"
        " group by S.OCNCOSTMTL, T.MAX_STAGE, T.UR_COST"
        " order by 1, 2, 3"));
    // The bounds are month numbers compared with the month of discharge, both ends included: 3 and
    // 3 select March, 1 and 3 the first quarter.
    q.setParam(QStringLiteral("DBEG"), run.inputs().monthFrom);
    q.setParam(QStringLiteral("DEND"), run.inputs().monthTo);
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.sheet(1);
    const char* header[] = {"Стоимость", "Уровень", "Макс. этап", "Случаев", "Стоимость"};
    for (int c = 0; c < 5; ++c)
        s.setText(1, c + 1, QString::fromUtf8(header[c]));
    int row = 2;
    for (q.open(); !q.eof(); q.next(), ++row) {
        run.checkCancel();
        if (!q.fieldByName(QStringLiteral("CASE_COST")).isNull())
            s.setNumber(row, 1, double(q.fieldByName(QStringLiteral("CASE_COST")).asKopecks()) / 100);
        s.setText(row, 2, q.fieldByName(QStringLiteral("LVL")).asString());
        s.setNumber(row, 3, q.fieldByName(QStringLiteral("MAX_STAGE")).asInt());
        s.setNumber(row, 4, q.fieldByName(QStringLiteral("CNT")).asInt());
        // The cost is itself a grouping key, so the sum is null only where that cost is null;
        // otherwise it is the cost times the count, 3 cases of 1000 giving 3000.
        if (!q.fieldByName(QStringLiteral("COST")).isNull())
            s.setNumber(row, 5, double(q.fieldByName(QStringLiteral("COST")).asKopecks()) / 100);
    }
    s.autoFitColumns(1, 5);
    run.save(book, QStringLiteral("ECO_stages.xls"));
}

// ---- Report 128 ----------------------------------------------------------------------------------

void AbortionsJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    auto book = run.openTemplate(QStringLiteral("t128_abort.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(4, 1, MonthName(in.monthFrom) + QStringLiteral(" - ") + MonthName(in.monthTo) + QStringLiteral(" ")
                        + QString::number(run.context().workYear));
    // All categories in one reading, grouped by the prefix of the diagnosis (the prefixes are all
    // of three characters and so never overlap); a query per category read the stages again for
    // each.
    QStringList prefixes;
    for (const AbortionCategory& cat : AbortionCategories) {
        Q_ASSERT(qstrlen(cat.prefix) == 3);
        // The quotes are part of the text because the list enters the statement as SQL, not as a
        // bound value; the prefixes come only from the constant table.
        prefixes << QLatin1Char('\'') + QString::fromLatin1(cat.prefix) + QLatin1Char('\'');
    }
    // A case is counted once per prefix however many of its stages carry it, while the cost adds
    // up every stage. Two O04 stages of 500 and 700 in one case give CNT 1 and COST 1200; a case
    // with an O04 and an O06 stage is counted under both.
    db::Query q(run.report(), QStringLiteral(
        "select substring(M.STAC_DIAG from 1 for 3) DS, cast(count(distinct S.ID_ILL) as integer) CNT,"
        " sum(M.OCNCOST) COST"
        " from STACION S join MTL M on M.ID_ILL = S.ID_ILL join REPORTS R on R.REPN = S.REPN"
        " where R.SEE1 = 1 and R.SEE2 = 1 and R.OPLAT = 1 and M.OPLAT = R.OPLAT and S.SUM_MEK is null"
        " and ((R.INOGOR = :INOG) or (:INOG2 = 2))"
        " and (extract(month from R.DATE_BEG) >= :MN1) and (extract(month from R.DATE_END) <= :MN2)"
        " and substring(M.STAC_DIAG from 1 for 3) in (%prefixes)"
        " group by 1"));
    q.setMacro(QStringLiteral("prefixes"), db::SqlFragment(prefixes.join(QLatin1Char(','))));
    // Both residences 2, local only 0, out of territory only 1; neither box counts the
    // out-of-territory cases, as "Иногор." alone does.
    const int inog = in.residence == Residence::Local ? 0 : in.residence == Residence::LocalAndOther ? 2 : 1;
    // The number is bound twice: as text it is compared with INOGOR, as an integer it is tested
    // against 2, which lets every residence through. With 0 or 1 only the text comparison can
    // hold.
    q.setParam(QStringLiteral("INOG"), QString::number(inog));
    q.setParam(QStringLiteral("INOG2"), inog);
    q.setParam(QStringLiteral("MN1"), in.monthFrom);
    q.setParam(QStringLiteral("MN2"), in.monthTo);
    QHash<QString, std::pair<int, qint64>> found; // prefix: cases, kopecks
    for (q.open(); !q.eof(); q.next()) {
        const db::Field cost = q.fieldByName(QStringLiteral("COST"));
        found.insert(q.fieldByName(QStringLiteral("DS")).asString(),
                     {q.fieldByName(QStringLiteral("CNT")).asInt(), cost.isNull() ? 0 : cost.asKopecks()});
    }
    for (const AbortionCategory& cat : AbortionCategories) {
        // A prefix without cases has no row in the result; the default then writes zeros. The
        // target row comes from the table, so the order of the query's groups does not matter.
        const auto f = found.value(QString::fromLatin1(cat.prefix), {0, 0});
        s.setNumber(cat.row, 4, f.first);
        s.setNumber(cat.row, 5, double(f.second) / 100);
    }
    run.save(*book, QStringLiteral("t128_abort.xlt"));
}

void registerCaseCountReportJobs(JobRegistry& registry)
{
    // The keys repeat the strings that the jobs' name() returns, so a changed report name has to
    // be changed in both places.
    registry.add(QStringLiteral("report-59"), [] { return std::make_unique<EcoStagesJob>(); });
    registry.add(QStringLiteral("report-128"), [] { return std::make_unique<AbortionsJob>(); });
}

} // namespace zared::vorlask
