#pragma once

#include "AcceptOmsReport.h"
#include "CaseLoader.h"
#include "CheckTable.h"
#include "IntakeSanctions.h"
#include "LocalChecks.h"
#include "ReportRows.h"

#include <QSet>
#include <array>
#include <functional>
#include <optional>

namespace zared::intake {

// What the control checks of either population take from the run: the sanction settings of the
// workstation and the context the check table reads.
SanctionSettings RunSanctionSettings(IntakeRun& run);
void FillCheckContext(CheckContext& ctx, IntakeRun& run);

// The payment-kind fix-ups of a dBase report before its selection: the rehabilitation report of
// hospital 77 for October 2015 goes in as rehabilitation throughout; a case whose first stay is
// rehabilitation care (VID_POM 5) is a rehabilitation case.
void ApplyPaymentKindFixups(ReportFolder& folder, const QString& yearText, int monthIndex, int lpuId);

// The phases of an intake run that take a dBase report in: the selection of a half's
// patients, the hospital's documents, the report row and the load of the cases, the
// bed-profile and stage-count updates after the load, and the control checks of the local
// patients. Every other phase (XML registers, out-of-territory checks, cost, documents,
// summary, forming split) goes to `Rest` when one is given.
class ReportPhases : public IntakePhases {
public:
    IntakePhases* Rest = nullptr;

    // The hospital list's values of the chosen hospital and the workstation.
    int LpuAttach = 0;           // LPU.ATTACH: 1 for a hospital with an attached population
    QString ComputerName;        // the workstation as the system names it
    // XML preparation of a stored half after its load (upload of packages).
    std::function<void(IntakeRun&, int repn, bool outOfTerritory)> ConvertReportToXml;

    // What the halves left for the later phases.
    std::array<InvoiceReadings, 2> Invoices;
    std::array<QSet<int>, 2> FaultyDocCases;
    std::array<tolvek::Currency, 3> CheckListTotals{};
    // Per half: the claims the first check section counts, and the hospital's patient register
    // as the checks read it.
    std::array<QHash<int, CheckSection::Claim>, 2> CheckListClaims;
    std::array<std::optional<RegisterCaseSums>, 2> HospitalRegisters;
    bool OshPending = false;     // XML loading errors wait to be listed by the checks
    // Per half, packages: what its records kept out without a case card claim (SUMV, and the
    // SUMV_ONE of it), which no report row of the run holds.
    std::array<tolvek::Currency, 2> ClaimWithoutReport{};
    std::array<tolvek::Currency, 2> OneChannelWithoutReport{};

    // Writes the warnings about the checks that cannot be made, once per run, before the
    // checks of the first half that has any.
    void WriteCheckWarnings(IntakeRun& run);

    bool SelectHalf(IntakeRun& run, int population) override;
    bool LoadXmlHalf(IntakeRun& run, int population) override;
    bool CheckHospitalDocuments(IntakeRun& run, int population) override;
    bool ReadEmptyHalfInvoices(IntakeRun& run, int population) override;
    void LoadHalf(IntakeRun& run, int population) override;
    void PrepareStoredHalf(IntakeRun& run, int population) override;
    void CheckHalf(IntakeRun& run, int population) override;
    void CostHalf(IntakeRun& run, int population, bool present) override;
    void HalfDocuments(IntakeRun& run, int population, int copy) override;
    void Summary(IntakeRun& run) override;
    void FormingSplit(IntakeRun& run) override;

    // The load input of a half as the run's selection gives it.
    static CaseLoadInput LoadInput(IntakeRun& run, int population);

private:
    bool checkWarningsWritten_ = false;
    // Per half: its load wrote the columns UpdateLoadedHalf would set.
    std::array<bool, 2> derivedColumnsFilled_{};
};

} // namespace zared::intake
