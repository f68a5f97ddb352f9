/*
 * Fills the registry with the hospital report jobs: five families add themselves through their own
 * functions, while reports 40, 81 and 51 are added here by name, each with a factory that makes a
 * new job object whenever it is called.
 */
#include "HospitalReports.h"

#include "CaseCountReports.h"
#include "DrugDataReport.h"
#include "MunOrderGemoReports.h"
#include "GuzoReports.h"
#include "KsgCalcReport.h"
#include "MesExtraPayReport.h"
#include "ModernReports.h"
#include "ServiceSummaryReports.h"

namespace zared::vorlask {

void registerHospitalReports(JobRegistry& registry)
{
    registerGuzoReportJobs(registry);
    registerMunOrderGemoJobs(registry);
    registerServiceSummaryJobs(registry);
    registerCaseCountReportJobs(registry);
    registerModernReportJobs(registry);
    registry.add(QStringLiteral("report-40"), [] { return std::make_unique<KsgCalcSummaryJob>(); });
    registry.add(QStringLiteral("report-81"), [] { return std::make_unique<DrugDataJob>(); });
    registry.add(QStringLiteral("report-51"), [] { return std::make_unique<MesExtraPayJob>(); });
}

} // namespace zared::vorlask
