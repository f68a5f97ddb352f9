#include "PrintTools.h"

#include "ClearUnit.h"
#include "FormProfileU.h"
#include "MaintenanceTools.h"
#include "Umid_KD.h"
#include "uInputData.h"
#include "uPrint.h"

namespace zared::vorlask {

void InstallPrintsAndTools(QWidget* mainWindow)
{
    installInvoiceRegister(std::make_unique<TInvoiceRegister>());
    // The register by profile lives from start to end, as the report history calls it too.
    if (!FormProfile)
        FormProfile = new TFormProfile(mainWindow);
    installCommand(Command::ProfileRegister, std::make_unique<TProfileRegisterCommand>());
    installCommand(Command::MidKd, std::make_unique<TMidKdCommand>());
    installCommand(Command::ClearMarks, std::make_unique<TClearMarksCommand>());
    installCommand(Command::InputData, std::make_unique<TInputDataCommand>());
    InstallMaintenanceTools();
}

} // namespace zared::vorlask
