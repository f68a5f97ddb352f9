// zared-report: runs one analysis or report of Vorlask headless (see ReportDriver.h).

#include "AnalysisJobs.h"
#include "ReportDriver.h"

#include "common/ProgramLocale.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
std::atomic<bool> cancelRequested{false};
extern "C" void onInterrupt(int)
{
    cancelRequested.store(true);
}
} // namespace

int main(int argc, char** argv)
{
    zared::db::ensureFirebirdEnvironment();
    zared::ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZARED"));
    QCoreApplication::setApplicationName(QStringLiteral("Vorlask"));
    // What the engine or the system said goes to Vorlask's log, as the program's own; the error
    // output gets the Russian sentence alone.
    zared::log::setFile(QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                            .filePath(QStringLiteral("vorlask.log")));
    std::signal(SIGINT, onInterrupt);

    zared::vorlask::JobRegistry& registry = zared::vorlask::reportJobs();
    zared::vorlask::registerAnalysisJobs(registry);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zared::vorlask::RunReportDriver(app.arguments().mid(1), registry, QCoreApplication::applicationDirPath(),
                                           out, err, &cancelRequested);
}
