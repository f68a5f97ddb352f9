#pragma once
// The program's subsystems joined to a started main window, in their fixed order: the register,
// the reference books, the analyses, the reports, user administration and the maintenance
// tools. The program's own start and the smoke test of every window share it, so the test
// walks the windows exactly as the program installs them.

#include <memory>

namespace zared::vorlask {

class TMainForm;
class TDM;

// Installs every subsystem on the connected main window. The returned data module (the
// modernisation books and the report queries) must live as long as the windows do.
std::unique_ptr<TDM> InstallSubsystems(TMainForm* form);

} // namespace zared::vorlask
