// Vorlask: review and analyses of the hospitals' in-patient reports.

#include "AdrsRegZ2.h"
#include "AnalysisJobs.h"
#include "CMOU.h"
#include "MainAnalizFormU.h"
#include "FormColMTL.h"
#include "uAnDiag.h"
#include "FormMove2U.h"
#include "AnSmert.h"
#include "FormAdresRegZ.h"
#include "uOKS_ONMK.h"
#include "MainFormU.h"
#include "PrintTools.h"
#include "UpdateScriptU.h"
#include "uAdmin.h"
#include "ReportShared.h"
#include "WindowPlacement.h"
#include "WxDBaseU.h"
#include "uAnGUZO.h"
#include "RefBooksU.h"
#include "uDM.h"
#include "uNewRef.h"
#include "ReportRules.h"
#include "RegisterWindows.h"
#include "VorlaskServices.h"

#include "common/ProgramLocale.h"
#include "common/ProgramStart.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"

#include "platform/log/Log.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <exception>

namespace {

// Every error that no handler caught, from any window, ends in the main window's handler.
class VorlaskApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            zared::vorlask::TMainForm::ApplicationEvents1Exception(e);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    using namespace zared::vorlask;
    zared::BlockTerminationSignals();
    zared::db::ensureFirebirdEnvironment();
    VorlaskApplication app(argc, argv);
    // Every window and dialog opens wholly on its screen, its title whole.
    InstallWindowPlacement(app);
    // The program's own settings (the output folder of workbooks) live under ZARED/Vorlask.
    QApplication::setOrganizationName(QStringLiteral("ZARED"));
    QApplication::setApplicationName(QStringLiteral("Vorlask"));
    zared::InstallRussianTranslations(app);
    // Russian from the first dialog on (the login's file choice too); the main window confirms
    // it, with "." for numbers, once it is created.
    zared::ApplyProgramLocale();
    // The details of every failure the user is told about go to vorlask.log in the program's
    // data folder of the user.
    zared::log::setFile(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                            .filePath(QStringLiteral("vorlask.log")));
    // SIGINT and SIGTERM end the program as "Выход" does; during the start they dismiss its
    // dialogs, and the main window closes as soon as it stands.
    TMainForm* shownForm = nullptr;
    bool closeWhenShown = false;
    zared::TerminationSignals termination([&] {
        zared::CloseForTermination([&] {
            if (shownForm)
                shownForm->close();
            else
                closeWhenShown = true;
        });
    });

    zared::registry::Registry registry(QStringLiteral("ZARED"), QStringLiteral("Vorlask"));
    registry.open(true);
    TWxDBase::Environment env = TWxDBase::systemEnvironment();
    env.registry = &registry;

    auto* form = new TMainForm;
    StartResult started;
    try {
        started = form->FormCreate(env);
    } catch (const std::exception& e) {
        // The shared tables could not be opened (the data module has said so): the error
        // itself, then the end.
        TMainForm::ApplicationEvents1Exception(e);
        delete form;
        return 1;
    }
    if (started.outcome == StartResult::Outcome::ExitNow) {
        delete form;
        return started.exitCode;
    }
    if (started.outcome == StartResult::Outcome::TerminateRequested) {
        // The start has shown its messages; no window becomes usable.
        delete form;
        return 0;
    }

    // The windows of the register, the reference books and the analyses are created here,
    // in their fixed order, as they join the program.
    installRegisterWindows(makeRegisterWindows(*form->data(), form));
    installCaseReviewCommands(*form->data());

    // The data module of the modernisation books and the report queries, on the main database.
    auto dataModule = std::make_unique<TDM>(form->data()->MainSDB);
    DM = dataModule.get();
    InstallNewRef(*dataModule, [form] { return form->CurrentLpu(); });
    {
        TWxDBase* data = form->data();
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
        // A hospital saved or deleted in the reference books: the list is read again with the
        // filter in force and stands on the hospital it stood on.
        QObject::connect(data, &TWxDBase::LPUSQLReopened, form, [form, data](int id) {
            if (data->LpuWhere == LpuWhereStac)
                form->N125Click();
            else
                form->N126Click();
            form->SelectLpu(id);
        });
        form->UpdateCommands();
    }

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
    if (const QStringList problems = CheckReportSettings(WxDBase ? WxDBase->Settings.get() : nullptr); !problems.isEmpty())
        zared::dialogs::dialogs().warning(QStringLiteral("Внимание"), problems.join(QLatin1Char('\n')));

    // User administration and the update scripts of the maintenance menu.
    installUserAdministration(std::make_unique<TUserAdministration>());
    installCommand(Command::UpdateScripts, std::make_unique<TUpdateScriptsCommand>());
    // The print-outs, small windows and maintenance tools.
    InstallPrintsAndTools(form);

    form->show();
    shownForm = form;
    if (closeWhenShown)
        QTimer::singleShot(0, form, &QWidget::close);
    const int code = app.exec();
    shownForm = nullptr;
    // Every service and its windows go while the application object still lives: destroyed
    // with the statics after it, their timers would start on a thread with no event loop left.
    uninstallAllServices();
    DM = nullptr;
    dataModule.reset();
    delete form;
    return code;
}
