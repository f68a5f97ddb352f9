#pragma once

// The report window's hospital, department, service and programme reports: types 1, 2, 11-15
// (GuzoReports.h), 26 and 27 (MunOrderGemoReports.h), 30 to 36 (ModernReports.h), 39 and 41
// (ServiceSummaryReports.h), 40 (KsgCalcReport.h), 51 (MesExtraPayReport.h), 59 and 128
// (CaseCountReports.h), 81 (DrugDataReport.h).

#include "ReportJob.h"

namespace zared::vorlask {

void registerHospitalReports(JobRegistry& registry);

} // namespace zared::vorlask
