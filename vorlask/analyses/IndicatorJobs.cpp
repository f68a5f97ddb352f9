/*
 * Binds page names to factories, so a job object is built when its factory runs and not at
 * registration; the two AdditionalPaymentJob pages share one class and differ only in the flag
 * given to its constructor.
 */
#include "IndicatorJobs.h"

#include "AdditionalPaymentJob.h"
#include "DiagGroupJob.h"
#include "DocActionJob.h"
#include "OverlapJob.h"

namespace zared::vorlask {

void registerIndicatorJobs(JobRegistry& registry)
{
    registry.add(QStringLiteral("an-diag"), [] { return std::make_unique<DiagGroupJob>(); });
    registry.add(QStringLiteral("page-12"), [] { return std::make_unique<DocActionJob>(); });
    registry.add(QStringLiteral("page-16"), [] { return std::make_unique<OverlapJob>(); });
    registry.add(QStringLiteral("page-18"), [] { return std::make_unique<AdditionalPaymentJob>(false); });
    registry.add(QStringLiteral("page-19"), [] { return std::make_unique<AdditionalPaymentJob>(true); });
}

} // namespace zared::vorlask
