#pragma once

// The patients of one hospital who received one paid service in a service-kind treatment stage
// (VIDMTL 1, services itemised in MTLUSL), with the number of services and the stage's cost:
//
//   report-39  BuildPhacoSummary  service "A1626093"  "Свод по факоэмульсификации"
//   report-41  BuildChemoSummary  service "*"         "Свод по химиотерапии"
//
// Both fill "T59" from row 7 and end with a total row of formulas. Each service line is joined
// to its own stage (ID_ILL and NOM_MTL), so a case with two service-kind stages lists each of its
// services once.

#include "ReportJob.h"

namespace zared::vorlask {

inline const QString NoReportInPeriodText = QStringLiteral("За выбранный период не принято ни одного отчета");

class ServiceSummaryJob : public IReportJob {
public:
    explicit ServiceSummaryJob(int type) : type_(type) {}
    QString name() const override { return QStringLiteral("report-%1").arg(type_); }
    QString title() const override;
    QStringList inputKeys() const override;
    void validate(const ReportInputs& inputs) const override;
    void run(ReportRun& run) override;

private:
    int type_;
};

void registerServiceSummaryJobs(JobRegistry& registry);

} // namespace zared::vorlask
