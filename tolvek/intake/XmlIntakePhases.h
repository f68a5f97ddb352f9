#pragma once

// The phases of an intake run on XML register packages: each population's registers taken in
// through the intake of XML registers (the report number it drew becomes the half's), and,
// once the report is committed, the hospital-side program told of the cases taken in. Plugged
// in behind the pricing phases; every other phase goes on to `Rest`.

#include "AcceptOmsReport.h"
#include "LoadXmlRegisters.h"
#include "ReportPhases.h"

namespace zared::intake {

class XmlIntakePhases : public IntakePhases {
public:
    explicit XmlIntakePhases(ReportPhases& front) : Front(front) {}

    ReportPhases& Front;
    IntakePhases* Rest = nullptr;
    // The installation's settings of the packages (AdoEnabled and ComputerName are the run's).
    XmlIntakeSettings Settings;
    // What the hospital-side program is told after the commit.
    QList<HospitalSideCase> HospitalSide;

    bool SelectHalf(IntakeRun& run, int population) override;
    bool LoadXmlHalf(IntakeRun& run, int population) override;
    bool CheckHospitalDocuments(IntakeRun& run, int population) override;
    void LoadHalf(IntakeRun& run, int population) override;
    void PrepareStoredHalf(IntakeRun& run, int population) override;
    void CheckHalf(IntakeRun& run, int population) override;
    void CostHalf(IntakeRun& run, int population, bool present) override;
    void HalfDocuments(IntakeRun& run, int population, int copy) override;
    void Summary(IntakeRun& run) override;
    void FormingSplit(IntakeRun& run) override;
};

} // namespace zared::intake
