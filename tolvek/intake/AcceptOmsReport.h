#pragma once

#include "ActWriter.h"
#include "IntakeAdapters.h"
#include "IntakeSanctions.h"
#include "ReportFolderLock.h"

#include "common/HospitalIntakes.h"
#include "tolvek/core/Currency.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ProgressSink.h"
#include "tolvek/core/RunState.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zared::db {
class Connection;
class Transaction;
}

namespace zared::intake {

// What the intake window's selection gives the run.
struct IntakeSelection {
    int Rgps = 0;                 // 0 intake ("Принять"), 1 forming ("Сформировать")
    int TipStac = 1;              // type of stay 1..4
    QString IntakeDateText;       // dd.MM.yyyy as typed
    QString ReportFolder;         // the hospital's report folder
    QString LpuFullName;
    int WhoDetail = 1;
    bool ObTolvekVisible = false; // the combined-report command is offered
    QString YearText;             // the chosen year
    QString DatabaseName;         // the report database as configured, printed in the act
    QString HomeRegionCode;
    QString FundSite;             // printed in the structure stop
    bool CbWind = false;          // minimise the main window while the run works
    int MonthIndex = -1;          // the chosen month, 0 January; -1: the month of the period
    int VidOpIndex = -1;          // the payment-kind list index; -1: from the run's payment kind
    // An insurer's intake: the names of the packages addressed to it, which the act gives when
    // none is in the folder. Empty for every other role.
    QStringList OwnPackageMasks;
    // Links in the report folder under those names: refused, never followed, and named.
    QStringList OwnPackageLinks;
    // Lines the act gives under its heading: which workbook a combined report took where one of
    // its parts held both the hospital's and the one this program formed of it.
    QStringList ActNotes;

    // The chosen month (0 January) and the payment-kind list index.
    int monthIndex(const QDate& periodBeg) const
    {
        return MonthIndex >= 0 ? MonthIndex : (periodBeg.isValid() ? periodBeg.month() - 1 : 0);
    }
};

// Loading an XML register failed on a patient; what() is the reason (the package, the ZAP and
// the element, its value and what was expected), shown on a line of its own.
class XmlLoadError : public std::runtime_error {
public:
    XmlLoadError(const QString& patient, const std::string& what)
        : std::runtime_error(what), Patient(patient) {}
    QString Patient;
};

class IntakeRun;

// The phases of the run that follow the checks before loading: the report rows and the
// load, the control checks, the cost, the documents, the summary and the forming split.
// The run calls them in its fixed order; each may write to the act and to the report
// database (inside the half's transaction).
class IntakePhases {
public:
    virtual ~IntakePhases() = default;
    // Fix-ups of the report tables and the selection of the half's patients (dBase
    // report): whether the half has patients.
    virtual bool SelectHalf(IntakeRun& run, int population) = 0;
    // Upload mode: loads the half's XML registers (may throw XmlLoadError); returns whether
    // the half goes on to its checks: it read a patient, or its errors wait to be listed.
    virtual bool LoadXmlHalf(IntakeRun& run, int population) = 0;
    // Intake mode: the hospital's documents of the half; true when the run must stop (the
    // phase has written its lines).
    virtual bool CheckHospitalDocuments(IntakeRun& run, int population) = 0;
    // Intake mode, a dBase report's half without patients: the half's invoices when the
    // hospital sent them, so that what they claim stands in the act; true when the run must
    // stop (the phase has written its lines).
    virtual bool ReadEmptyHalfInvoices(IntakeRun&, int) { return false; }
    // The half's report row and its cases.
    virtual void LoadHalf(IntakeRun& run, int population) = 0;
    // After the load's commit, dBase report only: bed-profile updates and XML preparation.
    virtual void PrepareStoredHalf(IntakeRun& run, int population) = 0;
    // The control checks of the half (with their sanctions).
    virtual void CheckHalf(IntakeRun& run, int population) = 0;
    // Cost, sums and differences of the half; `present` false: the sums of a half
    // without patients.
    virtual void CostHalf(IntakeRun& run, int population, bool present) = 0;
    // Forming mode: the documents of a half (`copy` 2: the second copy of the local ones).
    virtual void HalfDocuments(IntakeRun& run, int population, int copy) = 0;
    // The report totals and, in intake mode, the closing sections and the signature line.
    virtual void Summary(IntakeRun& run) = 0;
    // Forming mode: the split per insurer and the archiving.
    virtual void FormingSplit(IntakeRun& run) = 0;
};

// What the run needs around it: databases, the act viewer, the progress window.
struct IntakeEnvironment {
    db::Connection* reportDb = nullptr;
    SqlSource* actsDb = nullptr;                    // null when not configured
    IntakePhases* phases = nullptr;
    std::function<QDateTime()> now;                 // the clock
    std::function<void(const QString& actPath, bool jointActButton)> showAct;
    std::function<void()> beep;
    tolvek::ProgressSink* progress = nullptr;       // null: no progress shown
    std::function<void(bool minimised)> minimiseMainWindow;
    // Who runs: marks the run's report rows, names the holder of the report folder's lock and
    // of the act's journal entry. Empty: this workstation's whole name and this process.
    QString runHost;
    qint64 runPid = 0;
    QString runUser;
    // Tests: called at the named points of the run ("after the report commit") to inject a
    // failure there.
    std::function<void(const char* point)> faultPoint;
    // While the sanctions are sent, the run's mark is refreshed after this many of them, and
    // at least every kIntakeMarkRefreshSeconds.
    int markRefreshWrites = 500;
    // Where the act being written is noted for the next start, should the run die (empty:
    // nowhere; the act's final name still tells that it is not finished).
    QString actJournalFolder;
    // Finishes this workstation's dead runs in the report folder before the run takes it; empty
    // when none is left, else why the folder cannot be taken now. Empty function: none is looked for.
    std::function<QString(const QString& reportFolder)> finishDeadRuns;
    // The report folder taken for the run by whoever started it, before anything in it was
    // touched (null: the run takes it itself).
    std::shared_ptr<tolvek::FolderClaim> handedFolder;
};

enum class RunOutcome {
    Finished,       // the run went through to its end
    Stopped,        // a check stopped it; the act is closed and shown
    Aborted,        // a phase failed; the half was rolled back, the act closed and shown
    AlreadyRunning, // another run is in progress; nothing was done
    FolderBusy,     // another run (of any process or workstation) holds the report folder
};

// One intake run of a hospital's report for payment kinds 1, 6 and 7. Driven by the intake
// window or, in tests and benchmarks, without one.
class IntakeRun {
public:
    IntakeRun(tolvek::TolvekRunState& state, IntakeSelection selection, IntakeEnvironment env);
    ~IntakeRun();

    RunOutcome AcceptOmsReport();

    // Whether a run is in progress in this process.
    static bool IsRunning();

    tolvek::TolvekRunState& State;
    const IntakeSelection Selection;
    ActWriter Act;
    std::unique_ptr<LocalReportFolder> Folder;

    // Run-level state of the phases.
    QString ActBaseName;
    QString BedDayUnit;
    bool FilesMissing = false;
    bool DbfStructureBad = false;
    bool DupProfileLicences = false;
    bool PartPresent = false;
    QString RegisterVersionLine;
    // stacion.dbf records of the cases not taken in for values that cannot be loaded.
    QSet<int> RefusedCaseRecords;
    bool RegisterVersionRead = false; // a register workbook was read (none in upload mode)
    tolvek::Currency ReportCostSum;
    int RepnLocalCost = 0;
    int RepnInogCost = 0;
    QString StageCostUpdateSql;     // the cost routine's update statement; empty: its own
    QString AbortReason;            // why the run was aborted
    // The run loaded no case, or every case it loaded was refused: nothing was kept.
    bool NothingTakenIn = false;

    SqlSource& ReportSql() { return *reportSql_; }
    IntakeEnvironment& Env() { return env_; }
    // Cases the checks refused: the sanctions held for them (the checks' and their packages')
    // never reach the acts database.
    void CasesRefused(const QList<int>& idIlls);
    // A phase of the run (empty text: the progress window closes) and its loop's position.
    void Progress(const QString& text);
    void Step(int position, int maximum);

    // The cost routine's update statement for every year but 2014.
    static QString UpdatedStageCostSql();

    // A forming, before it writes anything more after its reports' commit: throws when they are
    // no longer its own (another workstation took it for dead during a pause and removed them).
    void StillHoldsReports();

private:
    bool RunChecksBeforeLoading();
    bool RunHalf(int population);
    void StopRun();
    // The act gets the reason and, when not empty, what became of the report.
    // detail: a line of its own under the reason, in the act and in the message (empty: none);
    // tellOutcome: the message says the outcome too.
    void AbortRun(const QString& reason, const QString& outcome, const QString& detail = {},
                  bool tellOutcome = false);
    void OpenAct();
    // The run's report rows (both halves), inserted in its transaction.
    QList<int> RunReports() const;
    // The cases those rows hold, as the run's transaction sees them.
    int TakenCases() const;
    // Rolls back what the run wrote in the report database and drops its held sanctions;
    // whether report rows had been written.
    bool DropRun();
    // Begins the run's unit of work on the report database with the rows of the hospitals the
    // run stores reports for, in the one order of locks, the run's notice to the others with
    // them. Throws HospitalGone naming one that is not there, HospitalBusy when another workplace
    // holds one.
    void BeginUnit();
    // Commits the report with the run's mark, sends the held sanctions, clears the mark.
    void TakeReportIn();
    // Removes reports the run committed, with their sanctions, as a deleted report is removed.
    void RemoveRunReports(const QList<tolvek::InterruptedReport>& reports);
    // A forming that does not reach its end removes what it stored: what became of it (empty when
    // it stored nothing).
    QString DropFormedReports();
    // A forming stopped or failed after its act: the act gets why and the outcome, and so does
    // the user.
    void EndAfterAct(const QString& why, const QString& outcome);
    void Fault(const char* point);
    // The closed act now lies at `to`: the run's state and the report rows naming it follow.
    void ActMoved(const QString& to);
    // A closed act written in the packages' work folder is copied into the report folder
    // (never over another act) and leaves the work folder.
    void ActLeavesWorkFolder();

    IntakeEnvironment env_;
    std::unique_ptr<DatabaseSource> reportSql_;
    std::unique_ptr<ActsQueue> actsQueue_;
    // What the others are told while the unit holds the hospitals; it goes after the unit.
    std::unique_ptr<IntakeNotice> notice_;
    std::unique_ptr<db::Transaction> report_;
    ReportFolderLock lock_;
    bool actInWorkFolder_ = false; // the act is written in the packages' work folder
    // A forming's committed reports, marked as its own until it ends, and what removes them.
    std::unique_ptr<tolvek::RunMarkKeeper> keeper_;
    QList<tolvek::InterruptedReport> stored_;
};

} // namespace zared::intake
