/*
 * Sorts the stages of a period into clinical-statistical groups and writes one table row per
 * group. run first loads the groups into an ordered vector, then walks the stages once, adding
 * each match to its GroupLine, and opens the template only after that. The order of the vector
 * matters twice: it decides which group wins a diagnosis and it puts a surgical group behind the
 * plain one of its code. Two maps keep the answers of the lookup queries, so a code or a case is
 * asked about once.
 */
#include "KsgCalcReport.h"

#include "CommonU.h"
#include "DiagCodeList.h"
#include "GuzoReports.h"
#include "ReportSheet.h"
#include "ServiceSummaryReports.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

#include <map>
#include <vector>

namespace zared::vorlask {

void KsgCalcSummaryJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    // A hospital is needed unless all are taken, because run then binds its id into the stage
    // query.
    if (!inputs.allLpu && inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
}

namespace {

// Sums are kept as integers, the cost in kopecks, so adding many stages gathers no rounding error.
struct GroupLine {
    QString code;
    QString label;
    int count = 0;
    qint64 kd = 0;
    qint64 cost = 0; // kopecks
};

} // namespace

void KsgCalcSummaryJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    db::Connection& c = run.report();
    run.progress(0);

    // The groups with a current price; a surgical group follows the plain group of its list.
    db::Query groupsQ(c, QStringLiteral("select k.ID, k.CODE from ksg k join ksg_cost kc on kc.ksg_id = k.id"
                                        " where kc.dateto is null order by k.CODE, coalesce(k.OPERAT, 0), k.ID"));
    std::vector<GroupLine> groups;
    for (groupsQ.open(); !groupsQ.eof(); groupsQ.next()) {
        const QString code = groupsQ.fieldByName(QStringLiteral("CODE")).asString();
        groups.push_back({code, code});
    }

    db::Query stages(c, QStringLiteral(
        "select m.id_ill, m.stac_diag, m.kd, m.cost_trp from mtl m join reports r on r.repn = m.repn"
        " where r.oplat = 1 and r.see1 = 1 and r.see2 = 1 and r.date_beg >= :db and r.date_end <= :de"
        " and m.stan_lecen in (1, 4) and m.stan_obsl in (1, 4) and m.vidmtl = 0 and r.tip_stac = 1 %lpu"
        " order by m.id_ill, m.nom_mtl"));
    stages.setParam(QStringLiteral("db"), run.dateBeg());
    stages.setParam(QStringLiteral("de"), run.dateEnd());
    // For all hospitals the macro is empty, and no lpu is bound because the query then has no such
    // parameter.
    stages.setMacro(QStringLiteral("lpu"), in.allLpu ? db::SqlFragment()
                                                     : db::SqlFragment(QStringLiteral("and r.lpu = :lpu"))
                                                           .bind(QStringLiteral("lpu"), in.lpu));
    stages.open();
    // Leaving before the template is opened means that an empty period saves no workbook.
    if (stages.eof()) {
        run.warning(NoReportInPeriodText);
        return;
    }
    const QString hospital = in.allLpu ? QStringLiteral("Все ЛПУ") : HospitalName(c, in.lpu).trimmed();

    db::Query surgical(c, QStringLiteral("select first 1 k.ID from ksg k join ksg_cost kc on kc.ksg_id = k.id"
                                         " where k.operat = 1 and kc.dateto is null and k.code = :code"));
    db::Query operations(c, QStringLiteral("select first 1 o.ID from operat o where o.id_ill = :idmtl"));
    std::map<QString, bool> hasSurgical;
    std::map<int, bool> operated;

    const int total = stages.recordCount();
    run.progress(0, total);
    int done = 0;
    for (; !stages.eof(); stages.next()) {
        const QString diag = stages.fieldByName(QStringLiteral("STAC_DIAG")).asString().trimmed();
        int k = -1;
        // The first match ends the scan, so where a code has a plain and a surgical group, k is
        // the plain one. A stage whose diagnosis no list covers keeps -1 and stays out of the
        // table, though it still moves the progress.
        for (int i = 0; i < int(groups.size()) && k < 0; ++i)
            if (DiagInCodeList(diag, groups[size_t(i)].code.trimmed()))
                k = i;
        if (k >= 0) {
            const QString code = groups[size_t(k)].code;
            if (!hasSurgical.count(code)) {
                surgical.close();
                surgical.setParam(QStringLiteral("code"), code);
                surgical.open();
                hasSurgical[code] = !surgical.eof();
            }
            const int idIll = stages.fieldByName(QStringLiteral("ID_ILL")).asInt();
            bool twin = false;
            // Operations are looked up only for a code with a surgical group. With the plain group
            // at index 4, a stage of an operated case goes to index 5 and any other stage to 4.
            if (hasSurgical[code] && k + 1 < int(groups.size())) {
                if (!operated.count(idIll)) {
                    operations.close();
                    // The parameter takes the case's ID_ILL, so the stages of one case share the
                    // answer.
                    operations.setParam(QStringLiteral("idmtl"), idIll);
                    operations.open();
                    operated[idIll] = !operations.eof();
                }
                twin = operated[idIll];
            }
            GroupLine& line = groups[size_t(twin ? k + 1 : k)];
            line.label = twin ? code + QStringLiteral(" (хирургическое вмешательство)") : code;
            ++line.count;
            line.kd += stages.fieldByName(QStringLiteral("KD")).asInt64();
            line.cost += stages.fieldByName(QStringLiteral("COST_TRP")).asKopecks();
        }
        run.progress(++done);
        run.checkCancel();
    }

    auto book = run.openTemplate(QStringLiteral("T60.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    s.setText(2, 1, hospital);
    s.setText(3, 1, QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
                        + QStringLiteral("г."));
    const int n = int(groups.size());
    for (int i = 0; i < n; ++i) {
        const GroupLine& g = groups[size_t(i)];
        const int row = 7 + i;
        s.setNumber(row, 1, i + 1);
        s.setText(row, 2, g.label);
        // A group without stages keeps its number and label; skipping the rest leaves its figures
        // blank and avoids a division by zero in the average.
        if (g.count == 0)
            continue;
        s.setNumber(row, 3, g.count);
        s.setNumber(row, 4, double(g.kd));
        // Kopecks become roubles only here: 12345 is written as 123.45. The next column is the
        // average length: 25 bed days over 2 stages give 12.5.
        s.setNumber(row, 5, double(g.cost) / 100);
        s.setNumber(row, 6, double(g.kd) / g.count);
    }
    // The total follows the last group: 3 groups fill rows 7 to 9 and the total is row 10. Column
    // 6 gets no sum, since averages cannot be added.
    const int t = n + 7;
    SetCellBorders(*book, 6, 1, t, 6);
    s.setText(t, 2, QStringLiteral("Итого"));
    s.range(t, 1, t, 5).setBold(true);
    for (int col = 3; col <= 5; ++col)
        SetSumOfRowsAbove(s, t, col, n);
    run.progress(0);
    run.save(*book, QStringLiteral("T60.xlt"));
    run.message(KsgSummaryDoneText);
}

} // namespace zared::vorlask
