#include "ReportJob.h"

namespace zared::vorlask {

// The builders of the report window's types register here, one line each:
//   registry.add(QStringLiteral("report-21"), [] { return std::make_unique<BillCountsJob>(); });
// A type without a registered job is not offered (its menu item stays disabled).
void registerReportJobs(JobRegistry& registry)
{
    (void)registry;
}

} // namespace zared::vorlask
