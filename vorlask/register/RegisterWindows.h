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

} // namespace zared::vorlask
