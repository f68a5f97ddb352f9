#pragma once

// Tolvek's window opened as the program starts it, for the tests that drive a run through its
// buttons: tolvek.ini in the test folder names the report database and the report root.

#include "platform/registry/Registry.h"
#include "platform/testing/TempDir.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include <QDate>
#include <QFile>
#include <memory>
#include <stdexcept>

namespace zared::intake::testing {

// Writes tolvek.ini ([Options] IBDBase and REPPATH, then `moreIni`) into `dir` and opens the
// window on it: start and program folder `dir`, today 10.04.2018, the registry a file in `dir`.
inline std::unique_ptr<tolvek::TfmTolvek> OpenTolvekWindow(zared::testing::TempDir& dir, tolvek::TDM& dm,
                                                         const QString& databasePath, const QByteArray& moreIni)
{
    QFile f(dir.file(QStringLiteral("tolvek.ini")));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write tolvek.ini");
    f.write("[Options]\r\nIBDBase=" + databasePath.toUtf8() + "\r\nREPPATH=" + dir.file("reports").toUtf8() + "\r\n"
            + moreIni);
    f.close();
    tolvek::SetDM(&dm);
    tolvek::TolvekStartup s;
    s.startFolder = dir.path();
    s.programDir = dir.path();
    s.today = QDate(2018, 4, 10);
    const QString regFile = dir.file(QStringLiteral("registry.ini"));
    s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
    return std::make_unique<tolvek::TfmTolvek>(dm, s);
}

// Takes back what a test's Tolvek window and its intake installed: the intake services, the
// package detector, the data module and the run state.
inline void UninstallTolvekServices()
{
    tolvek::setReportIntake(nullptr);
    tolvek::setIntakeDispatch(nullptr);
    tolvek::setRecalculation(nullptr);
    tolvek::setPackageDetector(nullptr);
    tolvek::SetDM(nullptr);
    tolvek::RunState() = tolvek::TolvekRunState{};
}

} // namespace zared::intake::testing
