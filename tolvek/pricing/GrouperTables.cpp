#include "GrouperTables.h"

namespace zared::pricing {

std::optional<TariffColumn> tariffColumnByName(const QString& name)
{
    static const char* names[] = {"R_UR", "G_UR", "K_UR", "N_UR", "F_UR"};
    for (int i = 0; i < 5; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TariffColumn>(i);
    return std::nullopt;
}

QString tariffColumnName(TariffColumn column)
{
    static const char* names[] = {"R_UR", "G_UR", "K_UR", "N_UR", "F_UR"};
    return QLatin1String(names[static_cast<int>(column)]);
}

void GrouperTables::index()
{
    rulesByUslug.clear();
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        const auto& g = groups[i];
        const QString key = QString::number(g.ts) + QLatin1Char('|') + (g.uslug ? *g.uslug : QString());
        rulesByUslug[key].push_back(i);
    }
}

const std::vector<int>* GrouperTables::rulesFor(const QString& uslug, int ts) const
{
    const auto it = rulesByUslug.constFind(QString::number(ts) + QLatin1Char('|') + uslug);
    return it == rulesByUslug.constEnd() ? nullptr : &it.value();
}

} // namespace zared::pricing
