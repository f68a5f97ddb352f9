/*
 * Enters the economists' reports into the job registry under their "report-N" keys and offers the
 * jobs two shared helpers, a check of the payment kinds and the wording of the period. The
 * registry is given factories, so a job object is made when its factory is called.
 */
#include "EconomistReports.h"

#include "CommonU.h"

#include <algorithm>

#include "ExtraTariffJob.h"
#include "FormF62Job.h"
#include "KsgPlanJob.h"
#include "PaidServicesJob.h"
#include "PlanSummaryJob.h"
#include "TpggJob.h"
#include "VmpSummaryJob.h"
#include "VolumesCostsJob.h"

namespace zared::vorlask {

void registerEconomistReports(JobRegistry& registry)
{
    registry.add(QStringLiteral("report-78"), [] { return std::make_unique<PlanSummaryJob>(); });
    registry.add(QStringLiteral("report-79"), [] { return std::make_unique<TpggJob>(); });
    registry.add(QStringLiteral("report-80"), [] { return std::make_unique<VmpSummaryJob>(); });
    registry.add(QStringLiteral("report-57"), [] { return std::make_unique<PaidServicesJob>(); });
    registry.add(QStringLiteral("report-56"), [] { return std::make_unique<FormF62Job>(); });
    registry.add(QStringLiteral("report-53"), [] { return std::make_unique<KsgPlanJob>(); });
    registry.add(QStringLiteral("report-55"), [] { return std::make_unique<ExtraTariffJob>(); });
    // One class serves both numbers. type is captured by value because the factory can be called
    // after the loop variable is gone.
    for (int type : {24, 50})
        registry.add(QStringLiteral("report-%1").arg(type), [type] { return std::make_unique<VolumesCostsJob>(type); });
}

void CheckPayKinds(const ReportInputs& inputs, std::initializer_list<int> allowed, const QString& text)
{
    // An empty choice passes; the first kind outside allowed ends the check with the caller's
    // text.
    for (int kind : inputs.payKinds)
        if (std::find(allowed.begin(), allowed.end(), kind) == allowed.end())
            throw ReportInputError(text);
}

QString ReportPeriodText(int monthFrom, int monthTo, int workYear)
{
    const QString year = QStringLiteral(" ") + QString::number(workYear);
    if (monthFrom == monthTo)
        return MonthName(monthFrom) + year;
    return MonthName(monthFrom) + QStringLiteral(" - ") + MonthName(monthTo) + year;
}

} // namespace zared::vorlask
