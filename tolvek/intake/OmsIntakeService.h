#pragma once

// The report intake of the intake window: the intake button's engine for compulsory-insurance,
// high-tech and rehabilitation reports. It reads the window's choices, the hospital row and the
// settings into one run, gives it the report and acts connections, the act viewer and the
// progress window, and runs it with the loading, checking and pricing phases.

#include "AcceptOmsReport.h"
#include "LoadXmlRegisters.h"
#include "XmlPackageDetection.h"

#include "tolvek/core/IntakeServices.h"

#include <QString>
#include <functional>

namespace zared::db {
class Connection;
}

namespace zared::intake {

// What one run takes from the intake window, the hospital list, the settings and the data
// module.
struct OmsIntakeRequest {
    IntakeSelection Selection;
    int LpuAttach = 0;              // the hospital row's ATTACH (0 when the list has none)
    db::Connection* ReportDb = nullptr;
    db::Connection* ActsDb = nullptr; // the acts connection when it is open, else null
    // The identification database when it is connected: the out-of-territory cases of packages
    // are identified against it; null: they are not.
    db::Connection* IdentDb = nullptr;
    XmlIntakeSettings Xml;          // the installation's settings of the packages
    ExchangeCodes Codes;            // the parties of the package exchange
    QString ActJournalFolder;       // where the acts being written are noted; empty: nowhere
    // The report folder taken for the run before anything in it was touched (by the intake
    // button, or the combined report); null: the run takes it itself.
    std::shared_ptr<tolvek::FolderClaim> HandedFolder;
};

// Reads the run's request off the intake window, its settings and the process's data module.
OmsIntakeRequest RequestFromWindow(tolvek::TfmTolvek& window);
// What finishes this workstation's dead runs in a report folder before a run of `request` takes
// it (tolvek::FinishDeadRunsIn, with the request's databases); empty without a journal.
std::function<QString(const QString& reportFolder)> DeadRunsFinisher(const OmsIntakeRequest& request);
// What a run calls to minimise (true) or restore (false) the intake window while it works; it
// does so once the window is on screen.
std::function<void(bool)> WindowMinimiser(tolvek::TfmTolvek& window);

class OmsIntakeService : public tolvek::IReportIntake {
public:
    OmsIntakeService();

    // Around the run; the defaults are the program's act viewer, progress window and beep.
    std::function<void(const QString& actPath, bool jointActButton)> ShowAct;
    // Lines shown in the act viewer in place of an act, under a title of their own.
    std::function<void(const QString& title, const QStringList& lines)> ShowLines;
    tolvek::ProgressSink* Progress = nullptr; // null: the program's progress window
    std::function<void()> Beep;
    // The workstation's name written into the report row; empty: this computer's name.
    QString ComputerName;
    // Runs the prepared run; by default IntakeRun::AcceptOmsReport.
    std::function<RunOutcome(IntakeRun& run)> Run;

    void AcceptOmsReport(tolvek::TfmTolvek& window) override;
    void btChIngClick(tolvek::TfmTolvek& window) override;
    void btnUPLClick(tolvek::TfmTolvek& window) override;
    void PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac,
                               const tolvek::UndoNote& note) override;

    // One run on the process's run state; `minimise` minimises (true) or restores (false) the
    // main window, and may be empty.
    RunOutcome Take(const OmsIntakeRequest& request, const std::function<void(bool)>& minimise = {});
};

// The recalculation of the stored day-hospital cases ("Перерасчёт") on the window's report
// database for the window's period; returns the message the window shows.
QString RecalculateForWindow(tolvek::TfmTolvek& window);

// Registers the service as the process's report intake and the recalculation behind the
// window's recalculation button.
void InstallOmsIntake();

} // namespace zared::intake
