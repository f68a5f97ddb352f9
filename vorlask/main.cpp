// Vorlask: review and analyses of the hospitals' in-patient reports.

#include "MainFormU.h"
#include "ReportShared.h"
#include "Subsystems.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uDM.h"

#include "common/ProgramLocale.h"
#include "common/WindowPlacement.h"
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
    zared::ReadLocalTimeZoneOnce();
    zared::db::ensureFirebirdEnvironment();
    VorlaskApplication app(argc, argv);
    // Every window and dialog opens wholly on its screen, its title whole.
    zared::InstallWindowPlacement(app);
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

    auto dataModule = InstallSubsystems(form);
    if (const QStringList problems = CheckReportSettings(WxDBase ? WxDBase->Settings.get() : nullptr); !problems.isEmpty())
        zared::dialogs::dialogs().warning(QStringLiteral("Внимание"), problems.join(QLatin1Char('\n')));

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
