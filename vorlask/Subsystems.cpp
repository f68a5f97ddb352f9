#include "Subsystems.h"

#include "AdrsRegZ2.h"
#include "AnSmert.h"
#include "AnalysisJobs.h"
#include "CMOU.h"
#include "FormAdresRegZ.h"
#include "FormColMTL.h"
#include "FormMove2U.h"
#include "MainAnalizFormU.h"
#include "MainFormU.h"
#include "PrintTools.h"
#include "RefBooksU.h"
#include "RegisterWindows.h"
#include "ReportShared.h"
#include "UpdateScriptU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uAdmin.h"
#include "uAnDiag.h"
#include "uAnGUZO.h"
#include "uDM.h"
#include "uNewRef.h"
#include "uOKS_ONMK.h"

namespace zared::vorlask {

std::unique_ptr<TDM> InstallSubsystems(TMainForm* form)
{
    TWxDBase* data = form->data();
    // The windows of the register, the reference books and the analyses are created here,
    // in their fixed order, as they join the program.
    installRegisterWindows(makeRegisterWindows(*data, form));
    installCaseReviewCommands(*data);

    // The data module of the modernisation books and the report queries, on the main database.
    auto dataModule = std::make_unique<TDM>(data->MainSDB);
    DM = dataModule.get();
    InstallNewRef(*dataModule, [form] { return form->CurrentLpu(); });
    auto events = std::make_shared<ReportEvents>(data->reportEvents());
    InstallRefBooks(
        data->MainSDB,
        [form, data] {
            ChosenHospital h;
            h.id = form->CurrentLpu();
            if (data->LPUSQL && data->LPUSQL->locate(QStringLiteral("ID"), h.id))
                h.name = data->LPUSQL->fieldByName(QStringLiteral("NAME")).asString();
            return h;
        },
        [events] { return events.get(); }, form);
    form->UpdateCommands();

    registerAnalysisJobs(reportJobs());
    installAnalysisWindowAtStart(form);
    installStageCountWindow(form);
    installDiagGroupWindow(form);
    installDistrictAnalysisWindow(form);
    installInsurerStatisticsWindow(form);
    installFrequencyWindow(form);
    installDeathsWindow(form);
    installAddressWindow(form);
    installOksOnmkWindow(form);
    installReportWindow();

    // User administration and the update scripts of the maintenance menu.
    installUserAdministration(std::make_unique<TUserAdministration>());
    installCommand(Command::UpdateScripts, std::make_unique<TUpdateScriptsCommand>());
    // The print-outs, small windows and maintenance tools.
    InstallPrintsAndTools(form);
    return dataModule;
}

} // namespace zared::vorlask
