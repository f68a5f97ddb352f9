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

namespace {

QString ruleKey(int ts, const QString& uslug, const QString& letter)
{
    return QString::number(ts) + QLatin1Char('|') + uslug + QLatin1Char('|') + letter;
}

qint64 groupKey(int ksg, int ts) { return (qint64(ksg) << 16) ^ ts; }

} // namespace

void GrouperTables::index()
{
    rulesByUslug.clear();
    ksgByKey.clear();
    costByKey.clear();
    for (int i = 0; i < static_cast<int>(groups.size()); ++i) {
        const auto& g = groups[i];
        const QString letter = g.uslug || !g.mkb ? QString() : g.mkb->left(1);
        rulesByUslug[ruleKey(g.ts, g.uslug.value_or(QString()), letter)].push_back(i);
    }
    for (int i = 0; i < static_cast<int>(ksgs.size()); ++i)
        ksgByKey[groupKey(ksgs[i].ksgId, ksgs[i].ts)].push_back(i);
    for (int i = 0; i < static_cast<int>(costs.size()); ++i)
        costByKey[groupKey(costs[i].ksg, costs[i].ts)].push_back(i);
}

const std::vector<int>* GrouperTables::rulesFor(const QString& uslug, int ts, const QString& letter) const
{
    const auto it = rulesByUslug.constFind(ruleKey(ts, uslug, uslug.isEmpty() ? letter : QString()));
    return it == rulesByUslug.constEnd() ? nullptr : &it.value();
}

const std::vector<int>* GrouperTables::ksgRows(int ksg, int ts) const
{
    const auto it = ksgByKey.constFind(groupKey(ksg, ts));
    return it == ksgByKey.constEnd() ? nullptr : &it.value();
}

const std::vector<int>* GrouperTables::costRows(int ksg, int ts) const
{
    const auto it = costByKey.constFind(groupKey(ksg, ts));
    return it == costByKey.constEnd() ? nullptr : &it.value();
}

} // namespace zared::pricing
