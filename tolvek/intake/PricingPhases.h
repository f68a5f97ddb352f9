#pragma once

// The phases of an intake run after the control checks: the cost and reconciliation of each
// half and the closing summary. Plugged in as the `Rest` of the report phases, whose invoice
// readings and check totals it reads.

#include "AcceptOmsReport.h"
#include "CostReconciliation.h"
#include "ReportPhases.h"
#include "SummarySection.h"

#include <array>

namespace zared::intake {

class PricingPhases : public IntakePhases {
public:
    explicit PricingPhases(ReportPhases& front) : Front(front) {}

    ReportPhases& Front;
    IntakePhases* Rest = nullptr;    // the out-of-territory checks, documents, forming split
    QHash<QString, QString> InsurerNames;
    SqlSource* IdentDb = nullptr;      // the identification database, when connected

    // What the halves left, for the summary and the tests.
    std::array<HalfTotals, 2> Totals;
    std::array<tolvek::Currency, 3> InogCheckListTotals{};

    bool SelectHalf(IntakeRun&, int) override { return false; }
    bool LoadXmlHalf(IntakeRun& run, int population) override;
    bool CheckHospitalDocuments(IntakeRun&, int) override { return false; }
    void LoadHalf(IntakeRun&, int) override {}
    void PrepareStoredHalf(IntakeRun& run, int population) override;
    void CheckHalf(IntakeRun& run, int population) override;
    void CostHalf(IntakeRun& run, int population, bool present) override;
    void HalfDocuments(IntakeRun& run, int population, int copy) override;
    void Summary(IntakeRun& run) override;
    void FormingSplit(IntakeRun& run) override;

    // Installs a PricingPhases behind `front` (keeping what `front` had as its own Rest).
    static std::unique_ptr<PricingPhases> Attach(ReportPhases& front);

private:
    std::shared_ptr<const pricing::GrouperTables> tables_;
};

} // namespace zared::intake
