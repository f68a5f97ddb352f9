// Vorlask: review and analyses of the hospitals' in-patient reports.

#include "MainFormU.h"
#include "RegisterWindows.h"
#include "VorlaskServices.h"

#include "platform/db/FirebirdEnvironment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"

#include <QApplication>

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
    zared::db::ensureFirebirdEnvironment();
    VorlaskApplication app(argc, argv);
    // The program's own settings (the output folder of workbooks) live under ZARED/Vorlask.
    QApplication::setOrganizationName(QStringLiteral("ZARED"));
    QApplication::setApplicationName(QStringLiteral("Vorlask"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vorlask"));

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

    form->show();
    const int code = app.exec();
    installRegisterWindows(nullptr);
    delete form;
    return code;
}
