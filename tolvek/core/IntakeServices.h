#pragma once

// What the intake window hands over to the intake engines. The engines are built as their own
// subsystems and register themselves here; until one is, its default tells the user plainly
// that this part of the program is not built yet.

#include "tolvek/runs/ActJournal.h"

#include <QString>
#include <memory>

namespace zared::tolvek {

class TfmTolvek;

// The compulsory-insurance, high-tech and rehabilitation intake with its forming and upload
// modes (payment kinds 1, 6, 7).
class IReportIntake {
public:
    virtual ~IReportIntake() = default;
    virtual void AcceptOmsReport(TfmTolvek& window) = 0;
    // "Проверка иногородних"
    virtual void btChIngClick(TfmTolvek& window) = 0;
    // "Выгрузить всех": the packages of every marked hospital.
    virtual void btnUPLClick(TfmTolvek& window) = 0;
    // The working folders of a forming on the report folder's dBase tables, made before the
    // engine runs (the intake button's step), each noted with `note` before it is made. Throws
    // runtime_error, naming what stands in the way, when they cannot be made.
    virtual void PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac,
                                       const UndoNote& note) = 0;
};

// The budget intake (payment kind 2) and the combined report.
class IBudgetIntake {
public:
    virtual ~IBudgetIntake() = default;
    virtual void AcceptBudgetReport(TfmTolvek& window) = 0;
    // "Объединённый отчёт"
    virtual void obTolvekClick(TfmTolvek& window) = 0;
};

// The report folders and the intake button: the checks and resets of a run, the choice of
// the engine by payment kind and the tidying after it.
class IIntakeDispatch {
public:
    virtual ~IIntakeDispatch() = default;
    // The intake button "Принять" / "Сформировать".
    virtual void bbTolvekClick(TfmTolvek& window) = 0;
    // "Найти папку": the hospital's report folder.
    virtual void bbGoDirClick(TfmTolvek& window) = 0;
};

// The engines in force (never null).
IReportIntake& reportIntake();
IBudgetIntake& budgetIntake();
IIntakeDispatch& intakeDispatch();

// Installs an engine for the rest of the process; nullptr returns to the default.
void setReportIntake(std::unique_ptr<IReportIntake> engine);
void setBudgetIntake(std::unique_ptr<IBudgetIntake> engine);
void setIntakeDispatch(std::unique_ptr<IIntakeDispatch> engine);

// Tells the user that a command is not built in this version, the verb agreeing with `what`.
enum class Gender { Masculine, Feminine };
void TellNotBuilt(const QString& what, Gender gender);

} // namespace zared::tolvek
