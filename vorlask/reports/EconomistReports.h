#pragma once

// The economists' volume, cost and plan reports of the report window (types 24, 50 and the
// others of the same family as they are built).

#include "ReportJob.h"

namespace zared::vorlask {

void registerEconomistReports(JobRegistry& registry);

} // namespace zared::vorlask
