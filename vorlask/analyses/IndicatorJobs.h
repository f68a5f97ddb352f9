#pragma once

// The jobs of the experts' and economists' indicator analyses: ЭКСП3 ("page-12"), ЭКСП6
// ("page-16"), ЭКОН 14 and 15 ("page-18", "page-19") and the diagnosis-group morbidity of the
// reference books ("an-diag").

#include "ReportJob.h"

namespace zared::vorlask {

void registerIndicatorJobs(JobRegistry& registry);

} // namespace zared::vorlask
