#include "IntakeServices.h"

#include "platform/dialogs/Dialogs.h"

#include <QString>

namespace zared::tolvek {

void TellNotBuilt(const QString& what, Gender gender)
{
    // The text of `what` opens the sentence and the verb ending follows its gender: "Проверка
    // иногородних" with Feminine ends in "реализована.", "Объединённый отчёт" with Masculine in
    // "реализован.".
    dialogs::dialogs().information(QStringLiteral("Информация"),
                                   what + QStringLiteral(" в этой версии программы ещё не реализован")
                                       + (gender == Gender::Feminine ? QStringLiteral("а.") : QStringLiteral(".")));
}

namespace {

void NotBuilt(const char* what, Gender gender = Gender::Masculine)
{
    TellNotBuilt(QString::fromUtf8(what), gender);
}

class NotBuiltReportIntake : public IReportIntake {
public:
    void AcceptOmsReport(TfmTolvek&) override { NotBuilt("Приём отчётов ОМС, ВМП и реабилитации"); }
    void btChIngClick(TfmTolvek&) override { NotBuilt("Проверка иногородних", Gender::Feminine); }
    void btnUPLClick(TfmTolvek&) override { NotBuilt("Выгрузка всех отмеченных ЛПУ", Gender::Feminine); }
    // Nothing to prepare for: the engine the button calls next says it is not built.
    void PrepareFormingFolders(const QString&, const QString&, int, const UndoNote&) override {}
};

class NotBuiltBudgetIntake : public IBudgetIntake {
public:
    void AcceptBudgetReport(TfmTolvek&) override { NotBuilt("Приём бюджетных отчётов"); }
    void obTolvekClick(TfmTolvek&) override { NotBuilt("Объединённый отчёт"); }
};

class NotBuiltDispatch : public IIntakeDispatch {
public:
    void bbTolvekClick(TfmTolvek&) override { NotBuilt("Приём отчёта из папки ЛПУ"); }
    void bbGoDirClick(TfmTolvek&) override { NotBuilt("Переход в папку отчёта ЛПУ"); }
};

// The slot is a function-local static, built on first use, so an engine can be installed even
// while other static objects are still being initialised.
std::unique_ptr<IReportIntake>& reportSlot()
{
    static std::unique_ptr<IReportIntake> engine;
    return engine;
}
std::unique_ptr<IBudgetIntake>& budgetSlot()
{
    static std::unique_ptr<IBudgetIntake> engine;
    return engine;
}
std::unique_ptr<IIntakeDispatch>& dispatchSlot()
{
    static std::unique_ptr<IIntakeDispatch> engine;
    return engine;
}

} // namespace

IReportIntake& reportIntake()
{
    static NotBuiltReportIntake fallback;
    return reportSlot() ? *reportSlot() : static_cast<IReportIntake&>(fallback);
}

IBudgetIntake& budgetIntake()
{
    static NotBuiltBudgetIntake fallback;
    return budgetSlot() ? *budgetSlot() : static_cast<IBudgetIntake&>(fallback);
}

IIntakeDispatch& intakeDispatch()
{
    static NotBuiltDispatch fallback;
    return dispatchSlot() ? *dispatchSlot() : static_cast<IIntakeDispatch&>(fallback);
}

// The move assignment destroys the engine installed before, so a reference obtained earlier from
// reportIntake() must not be used after this; nullptr empties the slot and brings the fallback
// back.
void setReportIntake(std::unique_ptr<IReportIntake> engine) { reportSlot() = std::move(engine); }
void setBudgetIntake(std::unique_ptr<IBudgetIntake> engine) { budgetSlot() = std::move(engine); }
void setIntakeDispatch(std::unique_ptr<IIntakeDispatch> engine) { dispatchSlot() = std::move(engine); }

} // namespace zared::tolvek
