#pragma once

// The monthly summaries of the analysis window by hospital and group: a year laid out by
// month, quarter, half-year, nine months and year (sixteen periods) for every hospital taken
// and every chosen group.
//
//   page-3  "Свод по стационарной помощи (ЭКОН 3, 4, 5)": per block three indicator rows of
//           one kind (variant 0: bed-days, presented sum, cost of one bed-day; 1: financial
//           plan, fact, % in thousands of roubles; 2: planned bed-days, actual, %).

#include "ReportJob.h"

#include <QStringList>

namespace zared::vorlask {

class TextGrid;

// Adds the jobs of these pages to a registry, with those of ЭКОН6 (LevelSummaryJob.h), ОМС1
// (PlanByLevelJob.h), ОМС3, ОМС4, ОМС5 (ProfileMonthJobs.h), ЭКОН7 (InvoiceStructureJob.h) and
// ЭКОН 8, 9 (CareIndicatorsJob.h).
void registerMonthlySummaryJobs(JobRegistry& registry);

// The sixteen periods of a year laid out by quarters, and the grid column of each month:
// (m - 1) div 3 + m + 1, i.e. 2, 3, 4, [5 = 3 months], 6, 7, 8, [9], 10, 11, 12, [13], 14, 15, 16, [17].
const QStringList& QuarterPeriodNames();
constexpr int MonthColumn(int month) { return (month - 1) / 3 + month + 1; }
// The text of the residence choice as the titles quote it: "местные", "иногородние", "мест + иног".
QString ResidenceText(Residence residence);
// The name of a type of stay 1..4 as the titles quote it ("стационар круглосуточный", ...).
QString TipStacText(int tipStac);

// ЭКОН 3, 4, 5: fills the grid "page" (SGOneKD) and, with "excel", the workbook t3/t4/t5.
class SummaryByMonthJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("page-3"); }
    QString title() const override { return QStringLiteral("Свод по стационарной помощи (ЭКОН 3, 4, 5)"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override { CalcTS3(run); }
    void CalcTS3(ReportRun& run);
};

} // namespace zared::vorlask
