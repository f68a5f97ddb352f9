#pragma once

// The intake of a hospital's budget-paid report (payment kind 2) for one type of stay: the act,
// the checks before loading, the load of the single report row with its cases, the checks, the
// cost of every stay, the reconciliation and documents, the totals, the bed days of the stays
// left without them, and the end with the act shown and, in forming mode, the folder archived.
// Everything the run writes to the report database is one unit of work: a stop or a failure
// leaves nothing of it.

#include "BudgetCostPhase.h"

#include "common/HospitalIntakes.h"
#include "tolvek/core/Currency.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ProgressSink.h"
#include "tolvek/core/RunState.h"
#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/IntakeAdapters.h"
#include "tolvek/intake/ReportFolderLock.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace zared::db {
class Connection;
class Transaction;
}

namespace zared::budget {

// What the intake window's selection gives the run.
struct BudgetSelection {
    int Rgps = 0;                 // 0 taking in ("Принять"), 1 forming ("Сформировать")
    int TipStac = 1;              // type of stay 1..4
    QString IntakeDateText;       // dd.MM.yyyy
    QString ReportFolder;
    QString LpuFullName;
    QVariant LpuUrov;             // the hospital's UROV and GS choose its budget price column
    QVariant LpuGs;
    QString DatabaseName;         // printed in the act
    bool CbWind = false;          // minimise the main window while loading
    QString FundPhone;            // whom the hospital calls about doubled record ids:
    QString FundContactDative;    // the fund's telephone and contact person (dative)
    // The two insurers' captions of the plan table by insurer (8 characters).
    QString InsurerCaption1 = QStringLiteral("СМО 2778");
    QString InsurerCaption2 = QStringLiteral("СМО 2779");
};

class BudgetRun;

// The phases other parts of the budget intake plug in: the checks before loading, the control
// checks and error lists, the reconciliation with the invoice, the forming-mode documents and
// the totals. Each may write to the act and, inside the run's transaction, to the database.
class BudgetPhases {
public:
    virtual ~BudgetPhases() = default;
    // Licences, files, structure, duplicates; true when the run must stop (the closing block
    // is written).
    virtual bool CheckBeforeLoading(BudgetRun& run) = 0;
    virtual void ControlChecks(BudgetRun& run) = 0;
    virtual void Reconcile(BudgetRun& run) = 0;
    virtual void Documents(BudgetRun& run) = 0;
    // The sums and bed days by invoice and by calculation, the plan tables, the signature.
    virtual void Totals(BudgetRun& run) = 0;
};

// The phases of this version: the checks before loading, the control checks with their lists,
// the reconciliation and the totals; the act says plainly what the run does not do yet (the
// documents of the forming mode).
class UnbuiltBudgetPhases : public BudgetPhases {
public:
    bool CheckBeforeLoading(BudgetRun& run) override;
    void ControlChecks(BudgetRun& run) override;
    void Reconcile(BudgetRun& run) override;
    void Documents(BudgetRun& run) override;
    void Totals(BudgetRun& run) override;
};

struct BudgetEnvironment {
    db::Connection* reportDb = nullptr;
    BudgetPhases* phases = nullptr;               // null: UnbuiltBudgetPhases
    std::function<QDateTime()> now;               // the clock
    // Shows the act; `reportTakenIn`: the run kept its report (a stop or a run of no case did not).
    std::function<void(const QString& actPath, bool reportTakenIn)> showAct;
    std::function<void()> beep;
    tolvek::ProgressSink* progress = nullptr;
    std::function<void(bool minimised)> minimiseMainWindow;
    QString computerName;                         // WHO_PRIN; empty: this computer's name
    // The holder of the report folder's lock and of the act's journal entry; empty: this
    // workstation's whole name.
    QString runHost;
    QString runUser;                              // the folder lock's holder; empty: this account
    qint64 runPid = 0;                            // the run's process; 0: this process
    // Where the act being written is noted for the next start, should the run die (empty:
    // nowhere; the act's final name still tells that it is not finished).
    QString actJournalFolder;
    // Finishes this workstation's dead runs in the report folder before the run takes it; empty
    // when none is left, else why the folder cannot be taken now. Empty function: none is looked for.
    std::function<QString(const QString& reportFolder)> finishDeadRuns;
    // The report folder taken for the run by whoever started it, before anything in it was
    // touched (null: the run takes it itself).
    std::shared_ptr<tolvek::FolderClaim> handedFolder;
    // Tests: called at the named points ("load", "checks", "cost", "end") to inject a failure there.
    std::function<void(const char* point)> faultPoint;
};

enum class BudgetOutcome {
    Finished,       // through to the end; the act was shown
    LoadedOnly,     // the report without budget stays was loaded at the user's wish
    Stopped,        // a check stopped the run before anything was written; the act was shown
    Aborted,        // a failure: nothing stays in the database, the act tells why
    AlreadyRunning, // an intake runs in this process
    FolderBusy,     // another run holds the report folder
};

class BudgetRun {
public:
    BudgetRun(tolvek::TolvekRunState& state, BudgetSelection selection, BudgetEnvironment env);
    ~BudgetRun();

    BudgetOutcome AcceptBudgetReport();

    static bool IsRunning();

    tolvek::TolvekRunState& State;
    const BudgetSelection Selection;
    intake::ActWriter Act;
    std::unique_ptr<intake::LocalReportFolder> Folder;

    // Run state, cleared at each start.
    bool ReportAcceptable = true;
    bool LoadWithoutBudgetCases = false;
    bool FilesMissing = false;
    bool DupLicenceProfiles = false;    // a bed profile has more than one budget licence row
    bool Loaded = false;                // the report row and its cases are written
    // The run kept no case (nothing was loaded, or the checks refused every case): the report
    // is not accepted and nothing of it is kept.
    bool NothingTakenIn = false;
    bool TakenIn = false;               // the report stands in the database
    QString RegisterVersionText;
    tolvek::Currency InvoiceSum;
    int InvoiceBedDays = 0;
    tolvek::Currency ReportCostSum;
    tolvek::Currency IntensiveCostSum;
    int IntensiveBedDays = 0;
    int BedDaysByInvoice = 0;
    int BedDaysByCalc = 0;
    int LoadedCases = 0;
    QSet<int> RefusedCaseRecords; // stacion.dbf records of cases holding a value that cannot be loaded
    // The register sums of the blocking, permissible and hospital-program lists.
    tolvek::Currency BlockingRegisterSum;
    tolvek::Currency PermissibleRegisterSum;
    tolvek::Currency HospitalProgramRegisterSum;
    // The reconciliation: the invoice's sum, the computed sum rounded to kopecks, the difference
    // after the blocked cases' register sums, and the patients' differences listed.
    tolvek::Currency SumByInvoice;
    tolvek::Currency SumByCalc;
    tolvek::Currency BudgetDifference;
    tolvek::Currency PatientDiffTotal;
    QString RateColumn;
    QString AbortReason;
    tolvek::HolidayCalendar Calendar;

    intake::SqlSource& ReportSql() { return *reportSql_; }
    db::Connection& ReportDb() { return *env_.reportDb; }
    void Progress(const QString& text);
    void Step(int position, int maximum);
    void Beep();
    // Tests inject a failure at the named point ("load", "checks", "cost", "end").
    void Fault(const char* point);

private:
    void ResetState();
    void OpenAct();
    void StopRun();
    void AbortRun(const QString& reason, const QString& outcome);
    void DropRun();
    void Load(const QList<intake::SqlRow>& cases);
    void Cost();
    std::function<void(int, int)> stepper();

    BudgetEnvironment env_;
    UnbuiltBudgetPhases unbuilt_;
    std::unique_ptr<intake::DatabaseSource> reportSql_;
    // What the others are told while the unit holds the hospital; it goes after the unit.
    std::unique_ptr<IntakeNotice> notice_;
    std::unique_ptr<db::Transaction> report_;
    intake::ReportFolderLock lock_;
    // A forming's committed report, marked as its own until it ends, and what removes it.
    std::unique_ptr<tolvek::RunMarkKeeper> keeper_;
    tolvek::InterruptedReport stored_;
};

} // namespace zared::budget
