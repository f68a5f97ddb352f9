#include "ServiceSummaryReports.h"

#include "CommonU.h"
#include "GuzoReports.h"
#include "ReportQueries.h"
#include "ReportSheet.h"

#include "common/ExcelBordersU.h"
#include "platform/db/Query.h"
#include "platform/xlsx/Workbook.h"

namespace zared::vorlask {

QString ServiceSummaryJob::title() const
{
    return type_ == 39 ? QStringLiteral("Свод по факоэмульсификации") : QStringLiteral("Свод по химиотерапии");
}

QStringList ServiceSummaryJob::inputKeys() const
{
    return {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("lpu"), QStringLiteral("residence")};
}

void ServiceSummaryJob::validate(const ReportInputs& inputs) const
{
    IReportJob::validate(inputs);
    if (inputs.lpu <= 0)
        throw ReportInputError(QStringLiteral("Не выбрано ЛПУ"));
}

void ServiceSummaryJob::run(ReportRun& run)
{
    const ReportInputs& in = run.inputs();
    const QString hospital = HospitalName(run.report(), in.lpu).trimmed();

    db::Query q(run.report(), QStringLiteral(
        "select s.id_ill, s.family, s.name, s.father, s.dr, mu.kolvo, m.ocncost from stacion s"
        " join mtl m on s.id_ill = m.id_ill"
        " join mtlusl mu on mu.id_ill = m.id_ill and mu.nom_mtl = m.nom_mtl"
        " join reports r on mu.repn = r.repn"
        " where m.vidmtl = 1 and m.oplat = 1 and mu.uslug = :uslug and r.see1 = 1 and r.see2 = 1"
        " and r.date_beg >= :ds and r.date_end <= :de and r.lpu = :lpu and %ing"
        " order by s.id_ill, m.nom_mtl"));
    q.setParam(QStringLiteral("uslug"), type_ == 39 ? QStringLiteral("A1626093") : QStringLiteral("*"));
    q.setParam(QStringLiteral("ds"), run.dateBeg());
    q.setParam(QStringLiteral("de"), run.dateEnd());
    q.setParam(QStringLiteral("lpu"), in.lpu);
    q.setMacro(QStringLiteral("ing"), ResidenceFragment(in.residence, QStringLiteral("r.inogor")));
    q.open();
    if (q.eof()) {
        run.warning(NoReportInPeriodText);
        return;
    }
    auto book = run.openTemplate(QStringLiteral("T59.xlt"));
    xlsx::Worksheet& s = book->sheet(1);
    static const char* const population[] = {"местное+иногороднее население", "местное население",
                                             "иногорднее население"};
    if (type_ == 41)
        s.setText(1, 1, QStringLiteral("Свод по химиотерапии"));
    s.setText(2, 1, hospital + QStringLiteral(" ")
                        + QString::fromUtf8(population[int(in.residence)]));
    s.setText(3, 1, QStringLiteral("За период: ") + MonthName(in.monthFrom) + QStringLiteral(" - ")
                        + MonthName(in.monthTo) + QStringLiteral(" ") + QString::number(run.context().workYear)
                        + QStringLiteral("г."));
    int row = 7;
    for (; !q.eof(); q.next(), ++row) {
        run.checkCancel();
        s.setNumber(row, 1, row - 6);
        s.setText(row, 2, q.fieldByName(QStringLiteral("FAMILY")).asString());
        s.setText(row, 3, q.fieldByName(QStringLiteral("NAME")).asString());
        s.setText(row, 4, q.fieldByName(QStringLiteral("FATHER")).asString());
        if (!q.fieldByName(QStringLiteral("DR")).isNull())
            s.setDate(row, 5, q.fieldByName(QStringLiteral("DR")).asDate());
        if (!q.fieldByName(QStringLiteral("KOLVO")).isNull())
            s.setNumber(row, 6, q.fieldByName(QStringLiteral("KOLVO")).asInt());
        if (!q.fieldByName(QStringLiteral("OCNCOST")).isNull())
            s.setNumber(row, 7, double(q.fieldByName(QStringLiteral("OCNCOST")).asKopecks()) / 100);
    }
    const int t = row;
    SetCellBorders(*book, 6, 1, t, 7);
    s.setText(t, 1, QStringLiteral("ИТОГО"));
    s.range(t, 1, t, 5).setBold(true);
    SetSumOfRowsAbove(s, t, 6, t - 7);
    SetSumOfRowsAbove(s, t, 7, t - 7);
    run.save(*book, QStringLiteral("T59.xlt"));
}

void registerServiceSummaryJobs(JobRegistry& registry)
{
    for (int type : {39, 41})
        registry.add(QStringLiteral("report-%1").arg(type), [type] { return std::make_unique<ServiceSummaryJob>(type); });
}

} // namespace zared::vorlask
