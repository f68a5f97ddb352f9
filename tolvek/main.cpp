// Tolvek: intake of the hospitals' monthly in-patient reports.

#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmConnect.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/budget/BudgetIntakeService.h"
#include "tolvek/intake/OmsIntakeService.h"

#include "common/DateEdits.h"
#include "common/ProgramLocale.h"
#include "common/ProgramStart.h"
#include "common/WindowPlacement.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"

#include "platform/log/Log.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>

using namespace zared;

int main(int argc, char** argv)
{
    BlockTerminationSignals();
    ReadLocalTimeZoneOnce();
    QApplication app(argc, argv);
    // Every window and dialog opens wholly on its screen, its title whole.
    InstallWindowPlacement(app);
    // Texts, calendars and file dialogs in Russian; numbers are read and written with "."
    // whatever the desktop's language, which is what the intake's decimal-separator check asks.
    ApplyProgramLocale();
    // The program's own settings (the output folder of workbooks) live under ZARED/Tolvek.
    QApplication::setOrganizationName(QStringLiteral("ZARED"));
    QApplication::setApplicationName(QStringLiteral("Tolvek"));
    InstallRussianTranslations(app);
    // The details of every failure the user is told about go to tolvek.log in the start folder.
    log::setFile(QDir::current().filePath(QStringLiteral("tolvek.log")));
    // SIGINT and SIGTERM close the window as "Закрыть" does (after a run in progress). During
    // the start they dismiss its dialogs, and the window closes as soon as it stands: before the
    // event loop runs there is nothing to quit.
    tolvek::TfmTolvek* mainWindow = nullptr;
    bool closeWhenShown = false;
    TerminationSignals termination([&] {
        CloseForTermination([&] {
            if (mainWindow)
                mainWindow->close();
            else
                closeWhenShown = true;
        });
    });
    try {
        db::ensureFirebirdEnvironment();
    } catch (const std::exception& e) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        return 1;
    }

    // The splash stays up while the data module and the main window connect.
    auto* splash = new tolvek::TfmConnect;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    // The intake button and the folder button run the report folders' dispatch.
    tolvek::InstallIntakeDispatch();
    // The payment kinds ОМС, ВМП and rehabilitation are taken in by the report intake, which
    // also stands behind the window's recalculation button.
    intake::InstallOmsIntake();
    budget::InstallBudgetIntake();

    tolvek::TDM dm;
    tolvek::SetDM(&dm);
    dm.DataModuleCreate(QApplication::arguments().mid(1));

    tolvek::TfmTolvek window(dm, tolvek::TolvekStartup::FromProcess());
    mainWindow = &window;
    // An empty date's calendar opens at the year of the report period.
    SetWorkingYearSource([&window] { return window.Year(); });
    window.show();

    delete splash;
    if (closeWhenShown)
        QTimer::singleShot(0, &window, &QWidget::close);
    const int code = app.exec();
    mainWindow = nullptr;
    SetWorkingYearSource({});
    return code;
}
