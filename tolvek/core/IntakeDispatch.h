#pragma once

// The intake button of the intake window and its folder button: the checks and resets at the
// start of a run, the acts database, the detection of XML packages, the working folders of the
// forming mode, the engine of the payment kind and the tidying after it.
//
// The run works against DispatchHost, which the window implements over its controls and the
// data module, and tests implement as a recording double.

#include "IntakeServices.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace zared::tolvek {

struct TolvekRunState;
class FolderClaim;
class TfmTolvek;

class DispatchHost {
public:
    virtual ~DispatchHost() = default;

    // The window's choices.
    virtual QString decimalSeparator() const = 0;
    virtual int paymentKindIndex() const = 0;   // 0 "ОМС" .. 6 "Реабилитация"
    virtual int lpuId() const = 0;              // the hospital row's ID
    virtual int stayTypeIndex() const = 0;      // 0 round-the-clock .. 3
    virtual bool forming() const = 0;           // the mode group on "Сформировать"
    virtual bool operAnaliz() const = 0;        // "Анализ расчёта операций"
    virtual QString reportFolder() const = 0;   // the folder list's folder
    virtual int whoDetail() const = 0;
    virtual void setReportPeriod() = 0;

    // The folder button.
    virtual QString repPath() const = 0;
    virtual int year() const = 0;
    virtual int month() const = 0;
    // The hospital row's folder column (DIR, DIRDN, ...) as stored.
    virtual QString lpuFolderValue(const QString& field) const = 0;
    virtual void setFolder(const QString& folder) = 0; // empty: no folder

    // The acts database: configured and to be used; connect throws on failure.
    virtual bool actsEnabled() const = 0;
    virtual void connectActs() = 0;
    virtual bool actsConnected() const = 0;
    virtual void disconnectActs() = 0;

    // The journal of this workstation's runs (empty: none), and the finishing of its dead runs in
    // a report folder before a run takes it (FinishDeadRunsIn): empty when none is left, else why
    // the folder cannot be taken now.
    virtual QString runJournalFolder() const = 0;
    virtual QString finishDeadRunsIn(const QString& folder) = 0;

    // The identification database; connect gives why it failed, empty when connected.
    virtual bool identConfigured() const = 0;
    virtual bool identConnected() const = 0;
    virtual QString connectIdent() = 0;

    // The package detection of the report intake (not silent): packages found, go on with them.
    virtual void detectXmlPackages(bool& found, bool& proceed) = 0;

    // The working folders of a forming on the report folder's tables (IReportIntake's), each
    // noted with `note` before it is made; throws runtime_error when they cannot be made.
    virtual void prepareFormingFolders(const QString& folder, const QString& oplatFolder, int tipStac,
                                       const UndoNote& note) = 0;

    // The engines.
    virtual void acceptOmsReport() = 0;
    virtual void acceptBudgetReport() = 0;

    virtual void reopenLpuList() = 0;
};

// The payment kinds of the intake window's list, in its order: a kind's code is its index + 1.
const QStringList& PaymentKindNames();

// How a run names its report to the other workplaces while it holds the hospital:
// "отчет за период 01.03.2018 - 31.03.2018 (круглосуточный стационар, ОМС)".
QString RunReportText(const QDate& periodBeg, const QDate& periodEnd, int tipStac, int oplat);

// The combined report hands its folder to the compulsory-insurance intake, which prices the
// kinds "ОМС", "ВМП" and "Реабилитация" only: for another kind chosen in the window, the question
// the user answers before anything of the folder is touched; empty for a kind that intake prices.
QString CombinedKindQuestion(int paymentKindIndex);

// "Найти папку": the hospital's report folder for the chosen month and type of stay becomes the
// folder list's folder; an unsafe folder name or a missing folder is reported and the folder
// is cleared, so that no run takes the folder of another choice. Returns whether the folder
// was set.
bool GoToReportFolder(DispatchHost& host);

// The trace of the operation costs ("AnalizOperat.txt") of the run about to start in `folder`,
// taken by `claim` (null: the run is noted nowhere): written under a working name that the run's
// entry notes as its own (a run killed before its end leaves nothing), it takes the trace's name
// when it is closed, in place of an earlier trace (never through a link). Throws runtime_error
// when it cannot be made or noted.
void OpenOperatLog(TolvekRunState& state, const QString& folder, FolderClaim* claim);
// The run's trace, when open, is closed and takes its name.
void CloseOperatLog(TolvekRunState& state);

// One run of the intake button. The report folder is taken for the run (FolderClaim) before
// anything in it is touched; a folder another run holds is refused as it stands.
void RunIntakeButton(DispatchHost& host, TolvekRunState& state);

// The package detection of the report intake, installed by it; without one no packages are
// found and the run works on the report folder's dBase tables.
using PackageDetector = std::function<void(TfmTolvek& window, bool silent, bool& found, bool& proceed)>;
void setPackageDetector(PackageDetector detector);

// The dispatch over the intake window and the process's data module.
class IntakeDispatch : public IIntakeDispatch {
public:
    void bbTolvekClick(TfmTolvek& window) override;
    void bbGoDirClick(TfmTolvek& window) override;
};

// Installs IntakeDispatch as the process's dispatch.
void InstallIntakeDispatch();

} // namespace zared::tolvek
