#pragma once

#include "CaseCost.h"

#include <QMap>
#include <ostream>

namespace zared::pricing::testing {

// A store that keeps the rows of the cases in memory and records what the calculation writes.
class MemoryStore : public PricingStore {
public:
    QMap<int, std::vector<OperRow>> opers;      // by case
    QMap<int, std::vector<DiagRow>> diags;      // by stage
    QMap<int, QString> eco;                     // by case
    QMap<int, QDate> ecoStart;                  // by stage
    QMap<int, StageWrite> stages;               // last write per stage
    QMap<int, int> stageWrites;                 // number of writes per stage
    QMap<int, int> caseKd;                      // STACION.KDMTL per case
    QMap<int, std::optional<Money>> serviceCosts; // OPERAT.COST per service (nullopt: NULL)
    QMap<int, int> sanctionedKd;                // stage days of sanctioned cases

    std::vector<OperRow> caseOperations(int idIll) override { return opers.value(idIll); }
    std::vector<DiagRow> stageDiags(int mtlId) override { return diags.value(mtlId); }
    QString ecoStages(int idIll) override { return eco.value(idIll); }
    std::optional<QDate> ecoCycleStart(const StageRow& row) override
    {
        if (ecoStart.contains(row.id))
            return ecoStart.value(row.id);
        return std::nullopt;
    }
    void writeStage(const StageWrite& w) override
    {
        stages[w.id] = w;
        ++stageWrites[w.id];
    }
    void writeCase(int idIll, int kdMtl, Money, int) override { caseKd[idIll] = kdMtl; }
    void writeServiceCost(int operId, std::optional<Money> cost) override { serviceCosts[operId] = cost; }
    void writeSanctionedStage(int mtlId, int kd) override { sanctionedKd[mtlId] = kd; }
    void writeSanctionedCase(int idIll, int kdMtl) override { caseKd[idIll] = kdMtl; }
};

inline Validity from(int y, int m = 1, int d = 1) { return Validity{QDate(y, m, d), QDate()}; }
inline Money rub(double v) { return moneyFromDouble(v); }

// A small grouper: a few groups with their tariffs, coefficients, services and one
// high-tech method, valid from 2016.
GrouperTables makeFixtureTables();

} // namespace zared::pricing::testing

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
