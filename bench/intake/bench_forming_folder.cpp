// A hospital's forming in a report folder that holds many other files (scans, old exports, what a
// hospital leaves there over the years): the same generated report formed, through the Tolvek
// window as the hospital forms it, in a folder beside 100 other files and beside 100,000. Every
// file the forming looks for is looked for in any letter case, so the cost of a look-up of a name
// that is not there must not grow with the folder. Prints each run's time, processor time and peak
// memory, measured in a process of its own, then how the big folder's run compares with the small
// one's.
//
//   bench_forming_folder [cases] [other files ...]      (default 200 cases; 100 and 100000 files)
//
// Run with FIREBIRD pointing at a private configuration folder, as scripts/test does.

#include "ChildMeasure.h"
#include "OmsIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseCreator.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/xlsx/TemplateNames.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace zared;
using zared::bench::measure;

namespace {

// The report folder: the generated report and `others` small files of names no run looks for.
void writeFolder(const QString& folder, int cases, int others)
{
    reportgen::GeneratorOptions o;
    o.cases = cases;
    o.inogEvery = 3;
    reportgen::GenerateReport(folder, o);
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < others; ++i) {
        const QByteArray name = base + "/scan" + QByteArray::number(i).rightJustified(6, '0') + ".pdf";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot write " + name.toStdString());
        [[maybe_unused]] const ssize_t n = ::write(fd, "%PDF", 4);
        ::close(fd);
    }
}

QString freshDatabase(const QString& folder)
{
    db::ConnectionParams report;
    report.database = QDir(folder).filePath(QStringLiteral("stac2018.fdb"));
    QFile::remove(report.database);
    db::createDatabaseFromFolder(report, zared::sourceDir() + QStringLiteral("/db/report"), true, false);
    db::Connection c(db::StatementPath::Direct);
    c.open(report);
    c.execute(QStringLiteral("alter sequence GEN_REPN restart with 1000"));
    c.execute(QStringLiteral("alter sequence GEN_ID_ILL restart with 100000"));
    c.execute(QStringLiteral("alter sequence GEN_MTL_ID restart with 100000"));
    reportgen::FillSampleReferences(c, reportgen::GeneratorOptions{});
    return report.database;
}

// The hospital's forming of the folder through its window, as "Сформировать" runs it.
QString form(const QString& programFolder, const QString& reportFolder, const QString& reportDb)
{
    QFile ini(QDir(programFolder).filePath(QStringLiteral("tolvek.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write tolvek.ini");
    ini.write("[Options]\r\nIBDBase=" + reportDb.toUtf8() + "\r\nREPPATH=" + programFolder.toUtf8()
              + "\r\nWho_Detail=1\r\n[Region]\r\nHomeRegionCode=3400\r\n");
    ini.close();
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    tolvek::TDM dm;
    tolvek::SetDM(&dm);
    tolvek::TolvekStartup s;
    s.startFolder = programFolder;
    s.programDir = programFolder;
    s.today = QDate(2018, 4, 10);
    const QString regFile = QDir(programFolder).filePath(QStringLiteral("registry.ini"));
    s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
    tolvek::TfmTolvek window(dm, s);
    tolvek::InstallIntakeDispatch();
    intake::InstallOmsIntake();
    if (auto* service = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake())) {
        service->ShowAct = [](const QString&, bool) {};
        service->Beep = [] {};
    }
    window.SetFolder(reportFolder);
    window.rgps->setItemIndex(1);
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window.bbTolvek->click();
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    const bool archived = QFileInfo(QDir(reportFolder).filePath(QStringLiteral("ОМС/stacion.dbf"))).isFile();
    tolvek::SetDM(nullptr);
    return (archived ? QStringLiteral("formed and archived") : QStringLiteral("NOT FORMED"))
        + (errors.isEmpty() ? QString() : QStringLiteral(": ") + errors.join(u' ').left(300).replace(u'\n', u' '));
}

struct Cost {
    double seconds = 0;   // wall
    double processor = 0; // user and system
    double peakMb = 0;
};

// The forming alone, in a process of its own: its time, its processor time (which other work on a
// shared machine leaves alone) and its peak memory.
Cost measureForming(const std::function<QString()>& work)
{
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QString outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = QStringLiteral("FAILED: ") + QString::fromUtf8(e.what());
        }
        const QByteArray text = outcome.left(600).toUtf8();
        (void)!::write(fds[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QElapsedTimer t;
    t.start();
    QByteArray outcome;
    char buf[512];
    for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) > 0;)
        outcome.append(buf, got);
    ::close(fds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Cost c;
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.processor = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    c.peakMb = double(usage.ru_maxrss) / 1024.0;
    std::printf("  %-30s %8.2f s %8.2f s processor %7.0f MB peak  %s\n", "form", c.seconds, c.processor, c.peakMb,
                outcome.constData());
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cases = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {100, 100000};
    QTemporaryDir dir;
    QList<Cost> costs;
    std::printf("a hospital's forming of %d cases\n", cases);
    for (const int others : sizes) {
        const QString program = QDir(dir.path()).filePath(QStringLiteral("run%1").arg(others));
        const QString folder = QDir(program).filePath(QStringLiteral("report"));
        QDir().mkpath(program);
        std::printf("\nthe report folder beside %d other files\n", others);
        measure(QStringLiteral("write the folder"), [&] {
            writeFolder(folder, cases, others);
            return QString();
        });
        measure(QStringLiteral("make the database"), [&] {
            freshDatabase(program);
            return QString();
        });
        costs << measureForming([&] { return form(program, folder, QDir(program).filePath(QStringLiteral("stac2018.fdb"))); });
        // The folders go now, each in its turn: 100,000 files take a while to remove.
        QDir(program).removeRecursively();
    }
    if (costs.size() > 1 && costs.first().seconds > 0 && costs.first().processor > 0)
        std::printf("\nthe forming beside %d files took %.2f times as long as beside %d, %.2f times the processor "
                    "time, %.2f times the memory\n",
                    sizes.last(), costs.last().seconds / costs.first().seconds, sizes.first(),
                    costs.last().processor / costs.first().processor, costs.last().peakMb / costs.first().peakMb);
    return 0;
}
