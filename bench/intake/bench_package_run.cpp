// The month of the biggest hospital taken in as an insurer takes it: one register package of that
// many cases (default 50000, each a patient of its own with one stay of the sample standard)
// found, confirmed, unpacked, loaded, checked, priced and closed with its act, through the Tolvek
// window's intake button. Prints the package's size, then the time and the peak memory of the
// whole run, measured in a process of its own, and what the run stored.
//
//   bench_package_run [cases ...]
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
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/intake/tests/XmlPackage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using namespace zared;
using zared::bench::measure;

namespace {

const QString kPackage = QStringLiteral("HM340001S34001_18031.ZIP");

// A surname of its own for each patient, in letters only (a digit in a name is a finding).
QString surname(int n)
{
    static const QString letters = QStringLiteral("абвгдежзиклмнопрстуфхцчшэюя");
    QString s;
    for (int k = n; k > 0 || s.isEmpty(); k /= int(letters.size()))
        s.prepend(letters.at(k % letters.size()));
    return QStringLiteral("Иванов") + s;
}

// The package of `cases` patients, each claiming what the fund computes for its stay.
qint64 writeMonth(const QString& folder, int cases)
{
    QList<intake::testing::Patient> patients;
    patients.reserve(cases);
    for (int i = 1; i <= cases; ++i) {
        intake::testing::Patient p{QString::number(100000 + i), surname(i), QString::number(500000 + i)};
        p.npolis = QStringLiteral("34%1").arg(i, 14, 10, QLatin1Char('0'));
        p.code = QStringLiteral("20001");
        p.sumv = QStringLiteral("15000.00");
        patients.append(p);
    }
    QDir().mkpath(folder);
    intake::testing::writePackage(folder, kPackage, patients);
    const xlsx::ZipReader zip(QDir(folder).filePath(kPackage), xlsx::ZipLimits{1LL << 30, 1LL << 31, 16});
    return zip.read(kPackage.left(kPackage.size() - 4) + QStringLiteral(".XML")).size();
}

// The report and acts databases of the run, the references pricing the standard at 15000.
std::pair<QString, QString> freshDatabases(const QString& folder)
{
    db::ConnectionParams report;
    report.database = QDir(folder).filePath(QStringLiteral("stac2018.fdb"));
    QFile::remove(report.database);
    db::createDatabaseFromFolder(report, zared::sourceDir() + QStringLiteral("/db/report"), true, false);
    {
        db::Connection c(db::StatementPath::Direct);
        c.open(report);
        reportgen::GeneratorOptions o;
        o.kodMes = 20001;
        reportgen::FillSampleReferences(c, o);
        c.execute(QStringLiteral("update or insert into profil_bed (bed_id, old_bed) values (55, 11) matching (bed_id)"));
    }
    db::ConnectionParams acts;
    acts.database = QDir(folder).filePath(QStringLiteral("acts.fdb"));
    QFile::remove(acts.database);
    db::createDatabaseFromFolder(acts, zared::sourceDir() + QStringLiteral("/db/acts"), false, false);
    return {report.database, acts.database};
}

// The intake of the folder through the window of insurer 2778's workstation.
QString takeIn(const QString& programFolder, const QString& reportFolder, const QString& reportDb, const QString& actsDb)
{
    QFile ini(QDir(programFolder).filePath(QStringLiteral("tolvek.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write tolvek.ini");
    ini.write("[Options]\r\nIBDBase=" + reportDb.toUtf8() + "\r\nREPPATH=" + programFolder.toUtf8()
              + "\r\nWho_Detail=2778\r\nAKTConStr=" + actsDb.toUtf8()
              + "\r\n[Region]\r\nHomeRegionCode=3400\r\nRegionCode=34\r\n");
    ini.close();
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    script.answer(dialogs::Answer::Ok); // the package found is taken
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
    window.bbTolvek->click();
    const tolvek::TolvekRunState& st = tolvek::RunState();
    db::ConnectionParams p;
    p.database = reportDb;
    db::Connection c(db::StatementPath::Direct);
    c.open(p);
    const int stored = c.scalar(QStringLiteral("select count(*) from stacion where repn = :r"), {{"r", st.RepnLocal}}).toInt();
    QString told;
    for (const dialogs::DialogCall& call : script.messages())
        if (call.kind != dialogs::DialogKind::Question)
            told += QStringLiteral(" / ") + call.text;
    tolvek::SetDM(nullptr);
    return QStringLiteral("%1 cases stored, act %2 KB%3")
        .arg(stored)
        .arg(QFileInfo(st.ActFileName).size() / 1024)
        .arg(told.left(300).replace(u'\n', u' ').replace(u'\r', u' '));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {50000};
    QTemporaryDir dir;
    for (const int cases : sizes) {
        const QString program = QDir(dir.path()).filePath(QStringLiteral("run%1").arg(cases));
        const QString folder = QDir(program).filePath(QStringLiteral("report"));
        std::printf("\n%d cases\n", cases);
        measure(QStringLiteral("write the package"), [&] {
            return QStringLiteral("register %1 MB").arg(double(writeMonth(folder, cases)) / 1e6, 0, 'f', 1);
        });
        measure(QStringLiteral("make the databases"), [&] {
            freshDatabases(program);
            return QString();
        });
        measure(QStringLiteral("take the package in"), [&] {
            const QString report = QDir(program).filePath(QStringLiteral("stac2018.fdb"));
            const QString acts = QDir(program).filePath(QStringLiteral("acts.fdb"));
            return takeIn(program, folder, report, acts);
        });
    }
    return 0;
}
