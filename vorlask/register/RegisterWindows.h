#pragma once

// The register and history windows behind the main window's commands.

#include <memory>

namespace zared::vorlask {

class IRegisterWindows;
class TMainForm;
class TWxDBase;

// Creates TFormHistory and TFormReestr (global FormReestr) and returns the provider of the
// main window's "История отчетов" and "Реестр пролеченных больных".
std::unique_ptr<IRegisterWindows> makeRegisterWindows(TWxDBase& data, TMainForm* main);

// Installs the case-review commands of the main window: "Реестр по компаниям" (TFormCompany)
// and "Поиск пациентов по всем базам и печать справки" (TfmFindPeople), created here and
// living until uninstalled.
void installCaseReviewCommands(TWxDBase& data);

} // namespace zared::vorlask
