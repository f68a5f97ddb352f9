#pragma once

// The economists' volume, cost and plan reports of the report window (types 24, 50 and the
// others of the same family as they are built).

#include "ReportJob.h"

#include <initializer_list>

namespace zared::vorlask {

void registerEconomistReports(JobRegistry& registry);

// Refuses a payment kind the report does not offer; `text` names those it does.
void CheckPayKinds(const ReportInputs& inputs, std::initializer_list<int> allowed, const QString& text);

// The period as these reports name it: "январь - март 2018", or "март 2018" for one month.
QString ReportPeriodText(int monthFrom, int monthTo, int workYear);

} // namespace zared::vorlask
