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
#include <QDir>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

namespace zared::intake::testing {

// Writes tolvek.ini ([Options] IBDBase and REPPATH, then `moreIni`) into `folder` and opens the
// window on it: start and program folder `folder`, today 10.04.2018, the registry a file in
// `folder`. Opening it again on the same folder is the program's next start there.
inline std::unique_ptr<tolvek::TfmTolvek> OpenTolvekWindowIn(const QString& folder, tolvek::TDM& dm,
                                                           const QString& databasePath, const QByteArray& moreIni)
{
    const QDir dir(folder);
    // Written whole and renamed into place: two programs started at once in the folder each
    // write it, and one that read it while the other had it cut to nothing would start without
    // its database (and write back a file without it).
    QSaveFile f(dir.filePath(QStringLiteral("tolvek.ini")));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write tolvek.ini");
    f.write("[Options]\r\nIBDBase=" + databasePath.toUtf8() + "\r\nREPPATH=" + dir.filePath("reports").toUtf8() + "\r\n"
            + moreIni);
    if (!f.commit())
        throw std::runtime_error("cannot write tolvek.ini");
    tolvek::SetDM(&dm);
    tolvek::TolvekStartup s;
    s.startFolder = folder;
    s.programDir = folder;
    s.today = QDate(2018, 4, 10);
    const QString regFile = dir.filePath(QStringLiteral("registry.ini"));
    s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
    return std::make_unique<tolvek::TfmTolvek>(dm, s);
}

inline std::unique_ptr<tolvek::TfmTolvek> OpenTolvekWindow(zared::testing::TempDir& dir, tolvek::TDM& dm,
                                                         const QString& databasePath, const QByteArray& moreIni)
{
    return OpenTolvekWindowIn(dir.path(), dm, databasePath, moreIni);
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

// The process's temporary folder is `folder` (made if missing) for the object's life, then what it
// was: the work folders a run makes there are that test's alone, not those of tests beside it.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const QString& folder)
        : old_(qgetenv("TMPDIR"))
    {
        QDir().mkpath(folder);
        qputenv("TMPDIR", folder.toLocal8Bit());
    }
    ~ScopedTempFolder()
    {
        if (old_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old_);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

private:
    QByteArray old_;
};

} // namespace zared::intake::testing
