#pragma once

// "Общий свод по ИСПОЛНЕНИЮ ПЛАНА" (report type 78): for the fixed list of 58 hospitals the
// plan of the chosen months (bed days, hospitalisations, money of PLANINDEX/PLAN2MONTH) against
// the accepted facts, round-the-clock care and day hospitals apart, with the execution ratios
// as formulas ("нет плана" without a plan) and the total row 69. The МЭЭ and ЭКМП sums of a
// case are taken once, from its first stage of the payment kind. In a database of 2014 the
// day-hospital column "в т.ч. ЭКО" counts the IVF treatments. Workbook "t42F".

#include "ReportJob.h"

#include <QList>
#include <QString>

namespace zared::vorlask {

// The hospitals of the sheet's rows 11 to 68, in order.
const QList<int>& PlanSummaryHospitals();

// The texts of B4 and B5.
QString PlanSummaryPeriodTitle(const ReportInputs& inputs, int workYear);
QString PlanSummaryPayTitle(const ReportInputs& inputs);

class PlanSummaryJob : public IReportJob {
public:
    QString name() const override { return QStringLiteral("report-78"); }
    QString title() const override { return QStringLiteral("Общий свод по ИСПОЛНЕНИЮ ПЛАНА"); }
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;
};

} // namespace zared::vorlask
