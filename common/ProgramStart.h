#pragma once

// What both programs do at start on Linux that the Windows desktop gave them for free: Qt's own
// dialogs in Russian, and an end by SIGINT or SIGTERM that goes through the program's "Выход".

#include <QObject>
#include <QString>
#include <functional>

class QCoreApplication;
class QSocketNotifier;

namespace zared {

// Loads Qt's Russian translations (file, print and message dialogs, "OK", "Отмена") into the
// application. Returns false when they are not installed; the dialogs then stay in English.
bool InstallRussianTranslations(QCoreApplication& app);

// Turns SIGINT and SIGTERM into a call of `onSignal` from the event loop, where the program
// closes its windows as its exit command does. The signals stay blocked in every thread
// (BlockTerminationSignals first in main), so no handler a library installs (the database
// engine has its own, which shuts the engine down under a live window) ever runs.
// The first call of main, before any thread starts (the application object starts some):
// SIGINT and SIGTERM are blocked, to be read by TerminationSignals.
void BlockTerminationSignals();

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void received();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

// The program's way out on a termination signal: the modal dialogs are dismissed, then
// `closeMainWindow` closes the main window as its exit command does.
void CloseForTermination(const std::function<void()>& closeMainWindow);

} // namespace zared
