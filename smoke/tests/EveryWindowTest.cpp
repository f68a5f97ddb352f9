// Both programs as a user meets them: on a seeded report database with the sample report taken
// in through Tolvek's window, every window and dialog a menu, button, grid or key reaches is
// opened, and in each every tab is visited, every check box and radio button toggled, every
// combo box and spin box moved through its values, every grid's first row chosen and opened,
// every key the window answers pressed, and every button pressed that neither deletes, nor
// ends the program. Message boxes are answered by the test's dialogs service, which keeps each
// text: none may be English or carry the database engine's words. Nothing may crash or let an
// exception out of a handler.

#include "WindowWalker.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/budget/BudgetIntakeService.h"
#include "tolvek/core/BuildInfo.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/intake/OmsIntakeService.h"

#include "AdrsRegZ2.h"
#include "AnSmert.h"
#include "AnalysisJobs.h"
#include "CMOU.h"
#include "CommonU.h"
#include "FormAdresRegZ.h"
#include "FormColMTL.h"
#include "FormMove2U.h"
#include "MainAnalizFormU.h"
#include "MainFormU.h"
#include "PrintTools.h"
#include "RefBooksU.h"
#include "RegisterWindows.h"
#include "ReportEvents.h"
#include "ReportJob.h"
#include "ReportRules.h"
#include "SelectYearFormU.h"
#include "Subsystems.h"
#include "UpdateScriptU.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uAdmin.h"
#include "uAnDiag.h"
#include "uAnGUZO.h"
#include "uDM.h"
#include "uNewRef.h"
#include "uOKS_ONMK.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

using namespace zared;
using zared::smoke::SmokeDialogs;
using zared::smoke::WindowWalker;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// The windows each program must reach by its own menus, buttons, grids and keys (class names).
// Not listed: the user and administrator windows (only with logins on a server), the hospital
// deletion (it deletes) and Tolvek's XML load (reached only by a report folder with packages).
const char* const VorlaskWindows[] = {
    "zared::vorlask::TMainForm",       "zared::vorlask::TFormHistory",    "zared::vorlask::TFormReestr",
    "zared::vorlask::TFormMovePls",    "zared::vorlask::TStatCardForm",   "zared::vorlask::TFormMTL",
    "zared::vorlask::TCaseForm",       "zared::vorlask::TfltrForm",       "zared::vorlask::TfmColumns",
    "zared::vorlask::TSanktForm",      "zared::vorlask::TfmAddSankt",     "zared::vorlask::TFormCompany",
    "zared::vorlask::TFormProfile",    "zared::vorlask::TRefBooksForm",   "zared::vorlask::TfmNewRef",
    "zared::vorlask::TFormMESWork",    "zared::vorlask::TFormMes2NozLoad", "zared::vorlask::TFmid_KD",
    "zared::vorlask::TClearForm",      "zared::vorlask::TMainAnalizForm", "zared::vorlask::TfmAnGUZO",
    "zared::vorlask::TFormColMTL",     "zared::vorlask::TFormMove2",      "zared::vorlask::TfAnSmert",
    "zared::vorlask::TfAdresRegZ",     "zared::vorlask::TfAdrRegZ2",      "zared::vorlask::TfmAnDiag",
    "zared::vorlask::TFCMO",           "zared::vorlask::TfmOKS_ONMK",     "zared::vorlask::TfmFindPeople",
    "zared::vorlask::TfmInputData",    "zared::vorlask::TfmAnket",        "zared::vorlask::TfmProp",
};

// The main window first: the fund's role reaches no window of its own beyond it.
const char* const TolvekWindows[] = {
    "zared::tolvek::TfmTolvek",
    "zared::tolvek::TfmProp",
    "zared::tolvek::TfmUnCorr",
    "zared::tolvek::TfmPrgs",
};

QByteArray templates()
{
    return QDir(zared::sourceDir()).filePath(QStringLiteral("templates")).toUtf8();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

class EveryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever the programs keep or write for the user (settings, the workbooks' output
        // folder, logs) goes into the test's folder.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            qputenv(v, dir.file(QStringLiteral("home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("home")));
        QDir().mkpath(dir.file(QStringLiteral("out")));
        QApplication::setOrganizationName(QStringLiteral("ZARED-smoke"));
        QLocale::setDefault(QLocale::c());
        facts.host = QStringLiteral("ws-12");
        // The maintenance gate of the reference-book menu (Ctrl held with Caps Lock on) stays
        // open, so that its tools are walked as well.
        facts.held = {os::ModifierKey::Ctrl};
        facts.toggles = {{os::ToggleKey::CapsLock, true}};
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
        dlg.outputFolder = dir.file(QStringLiteral("out"));

        db = TestDatabase::create(QStringLiteral("report"), true);
        acts = TestDatabase::create(QStringLiteral("acts"));
        // The sample report of the first hospital for March 2018, as scripts/run writes it.
        reportgen::GeneratorOptions o;
        o.cases = 30;
        o.lpuId = 1;
        o.month = QDate(2018, 3, 1);
        o.registerVersion = tolvek::MakeVersionTexts(tolvek::ProgramVersionNumbers(), tolvek::ProgramBuildDate()).VersionLine;
        o.claimed = reportgen::PriceAsTheFund(o);
        reportgen::GenerateReport(dir.file(QStringLiteral("reports/2018/03_2018/OKB")), o);
        reportgen::FillSampleReferences(db->connection(), o);
    }

    void TearDown() override { factsGuard.reset(); }

    // Tolvek's settings as scripts/run writes them, and its window as the program opens it.
    // `role`: "WHO=lpu\r\nWho_Detail=1" the hospital's intake, "WHO=\r\nWho_Detail=2" the fund's
    // with the combined report and the acts database.
    std::unique_ptr<tolvek::TfmTolvek> openTolvek(tolvek::TDM& dm, const QByteArray& role)
    {
        writeFile(dir.file(QStringLiteral("tolvek.ini")),
                  "[Options]\r\nIBDBase=" + db->path().toUtf8() + "\r\nREPPATH=" + dir.file("reports").toUtf8() + "\r\n"
                      + role + "\r\nAKTConStr=" + acts->path().toUtf8() + "\r\nStacionarPath=\r\n");
        writeFile(dir.file(QStringLiteral("Tolvek.ini")), "[Options]\r\nExcelPath=" + templates() + "\r\n");
        tolvek::InstallIntakeDispatch();
        intake::InstallOmsIntake();
        budget::InstallBudgetIntake();
        tolvek::SetDM(&dm);
        dm.DataModuleCreate({});
        tolvek::TolvekStartup s;
        s.startFolder = dir.path();
        s.programDir = dir.path();
        s.today = QDate(2018, 4, 10);
        const QString regFile = dir.file(QStringLiteral("tolvek-registry.ini"));
        s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
        return std::make_unique<tolvek::TfmTolvek>(dm, s);
    }

    void closeTolvek()
    {
        tolvek::setReportIntake(nullptr);
        tolvek::setIntakeDispatch(nullptr);
        tolvek::setRecalculation(nullptr);
        tolvek::SetDM(nullptr);
        tolvek::RunState() = tolvek::TolvekRunState{};
    }

    TempDir dir;
    SmokeDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
    os::FixedHostFacts facts;
    std::unique_ptr<os::ScopedHostFacts> factsGuard;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TestDatabase> acts;
};

// Checks what the walk saw: nothing failed, every message readable, every listed window reached.
void expectClean(const WindowWalker& walker, const SmokeDialogs& dlg, const char* const* expected, size_t n)
{
    for (const QString& f : walker.failures())
        ADD_FAILURE() << f.toStdString();
    for (const SmokeDialogs::Shown& s : dlg.shown()) {
        if (s.kind != dialogs::DialogKind::Information && s.kind != dialogs::DialogKind::Warning
            && s.kind != dialogs::DialogKind::Error && s.kind != dialogs::DialogKind::Question
            && s.kind != dialogs::DialogKind::InputText)
            continue; // a file choice's caption is the file's name
        const QString fault = SmokeDialogs::faultOf(s.caption, s.text);
        if (!fault.isEmpty())
            ADD_FAILURE() << fault.toStdString() << " in \"" << s.caption.toStdString() << "\": \""
                          << s.text.toStdString() << "\"\n  reached by " << s.where.toStdString();
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_TRUE(walker.windowClasses().contains(QLatin1String(expected[i]))) << "not reached: " << expected[i];
    std::printf("%s\n", qPrintable(walker.summary()));
    if (qEnvironmentVariableIntValue("ZARED_SMOKE_TRACE") == 1)
        std::printf("Messages:\n%s\n", qPrintable(dlg.summary()));
}

} // namespace

TEST_F(EveryWindowTest, EveryControlOfBothProgramsOnTheSample)
{
    // ---- Tolvek: the sample taken in as the README tells it, then every control ----
    {
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = openTolvek(dm, "WHO=lpu\r\nWho_Detail=1");
        w->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        ASSERT_EQ(w->CurrentLpuId(), 1) << dlg.summary().toStdString();
        const QString count = QStringLiteral("select count(*) from reports where lpu=1 and oplat=1");
        const int before = db->connection().scalar(count).toInt();
        walker.press(w->bbGoDir, QStringLiteral("Tolvek > Найти папку"));
        walker.press(w->bbTolvek, QStringLiteral("Tolvek > Принять"));
        // One report of local and one of out-of-territory patients.
        ASSERT_EQ(db->connection().scalar(count).toInt(), before + 2) << "the sample was not taken in:\n"
                                                                       << dlg.summary().toStdString();
        ASSERT_TRUE(walker.failures().isEmpty()) << walker.failures().join('\n').toStdString();
        // The main window is the program itself: "Закрыть" ends it.
        walker.spare(w.get(), {w->bbClose});
        walker.explore(w.get(), QStringLiteral("Tolvek"));
        walker.closeLeftovers(w.get());
        expectClean(walker, dlg, TolvekWindows, std::size(TolvekWindows));
        w.reset();
        closeTolvek();
    }
    // The fund's own Tolvek: the combined report instead of the intake, sanctions to the acts
    // database.
    {
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = openTolvek(dm, "WHO=\r\nWho_Detail=2");
        w->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        walker.spare(w.get(), {w->bbClose});
        walker.explore(w.get(), QStringLiteral("Tolvek (фонд)"));
        walker.closeLeftovers(w.get());
        expectClean(walker, dlg, TolvekWindows, 1);
        w.reset();
        closeTolvek();
    }

    // The fund's departments have looked at the report: the register and the analyses count it.
    db->connection().execute(QStringLiteral("update reports set see1=1, see2=1 where lpu=1 and see1=0"));

    // ---- Vorlask: started as the program starts, with every subsystem installed ----
    {
        using namespace zared::vorlask;
        ResetWorkingState();
        writeFile(dir.file(QStringLiteral("vorlask.ini")),
                  "[Params]\r\nAKTConStr=" + acts->path().toUtf8()
                      + "\r\nWho_Detail=1\r\nStacionarPath=\r\nDefaultDatabase=0\r\nExcelPath=" + templates()
                      + "\r\n[DataBases]\r\nStac2018=Stac 2018\r\n[Stac2018]\r\nMainSDB=" + db->path().toUtf8()
                      + "\r\nYear=2018\r\n");
        registry::Registry reg = registry::Registry::atFile(dir.file(QStringLiteral("vorlask-registry.ini")));
        reg.open();
        TWxDBase::Environment env;
        env.exeDir = dir.path();
        env.isDomainAuth = [] { return false; };
        env.runLoginDialog = [](TSelectYearForm& f) {
            f.ButtonOpenClick();
            return f.result();
        };
        env.serverInfo = [](const QString&, const QString&, const QString&) {};
        env.registry = &reg;
        env.today = QDate(2018, 6, 15);
        env.showSplash = false;

        auto* form = new TMainForm;
        const StartResult started = form->FormCreate(env);
        ASSERT_EQ(started.outcome, StartResult::Outcome::Connected) << dlg.summary().toStdString();

        // The same installation as the program's own start.
        auto dataModule = InstallSubsystems(form);

        form->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        // As in the program: what no window handled ends in the main window's handler, which
        // tells the user.
        walker.exceptionHandler = [](const std::exception& e) { TMainForm::ApplicationEvents1Exception(e); };
        walker.explore(form, QStringLiteral("Vorlask"));
        walker.closeLeftovers(form);
        expectClean(walker, dlg, VorlaskWindows, std::size(VorlaskWindows));

        uninstallAllServices();
        DM = nullptr;
        dataModule.reset();
        delete form;
    }
}
