#pragma once

// The budget intake of the intake window: reads the window's choices and the hospital row into
// one budget run, gives it the report database, the act viewer and the progress window, and
// runs it.

#include "AcceptBudgetReport.h"

#include "tolvek/core/IntakeServices.h"

#include <functional>

namespace zared::budget {

struct BudgetIntakeRequest {
    BudgetSelection Selection;
    db::Connection* ReportDb = nullptr;
    QString ActJournalFolder; // where the acts being written are noted; empty: nowhere
    // The report folder the intake button took for the run; null: the run takes it itself.
    std::shared_ptr<tolvek::FolderClaim> HandedFolder;
};

// Reads the run's request off the intake window and its hospital row.
BudgetIntakeRequest BudgetRequestFromWindow(tolvek::TfmTolvek& window);

class BudgetIntakeService : public tolvek::IBudgetIntake {
public:
    BudgetIntakeService();

    std::function<void(const QString& actPath, bool reportTakenIn)> ShowAct;
    tolvek::ProgressSink* Progress = nullptr; // null: the program's progress window
    std::function<void()> Beep;
    QString ComputerName;                     // empty: this computer's name
    BudgetPhases* Phases = nullptr;           // null: the phases of this version

    void AcceptBudgetReport(tolvek::TfmTolvek& window) override;
    void obTolvekClick(tolvek::TfmTolvek& window) override;

    BudgetOutcome Take(const BudgetIntakeRequest& request, const std::function<void(bool)>& minimise = {});
};

// Registers the service as the process's budget intake.
void InstallBudgetIntake();

} // namespace zared::budget
