#include "EconomistReports.h"

#include "VolumesCostsJob.h"

namespace zared::vorlask {

void registerEconomistReports(JobRegistry& registry)
{
    for (int type : {24, 50})
        registry.add(QStringLiteral("report-%1").arg(type), [type] { return std::make_unique<VolumesCostsJob>(type); });
}

} // namespace zared::vorlask
