// Both programs as a user meets them: on a seeded report database with the sample report taken
// in, formed into its parts and joined again by the fund's combined report through Tolvek's
// window, in the program's own locale, every window and dialog a menu, button, grid or key
// reaches is opened, and in each every tab is visited, every check box and radio button
// toggled, every combo box and spin box moved through its values, every grid's first row chosen
// and opened, every key the window answers pressed, and every button pressed that neither
// deletes, nor ends the program. Message boxes are answered by the test's dialogs service, which keeps each
// text: none may be English or carry the database engine's words. Nothing may crash or let an
// exception out of a handler. The screen is a 1366x768 laptop's, and with the placement both
// programs install at start every window stands wholly on it whenever it opens, its first opening
// included, frame and title bar with it.

#include "WindowWalker.h"

#include "bench/reportgen/ReportGenerator.h"
#include "common/ProgramLocale.h"
#include "common/WindowPlacement.h"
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
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace zared;
using zared::smoke::SmokeDialogs;
using zared::smoke::WindowWalker;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// The windows each program must reach by its own menus, buttons, grids and keys (class names).
// Not listed, and why:
//   TfmAdmin, TfmUserInfo, TfmUserMenu  user administration: only under logins on a server (their
//                                       own tests run on the loopback server);
//   TSelectYearForm                     the login dialog: the start answers it before the walk;
//   TfmConnect                          the splash of the connection: no controls;
//   TfmDellpu                           the hospital deletion: it deletes;
//   TFormCloseMonth, TSvodForm          no menu, button or key of Vorlask opens them;
//   TF_XML_load                         Tolvek's package confirmation: only a report folder of
//                                       packages opens it (the package tests drive it);
//   TfmCompany                          no button of Tolvek opens it in either role.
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
    "zared::vorlask::TfmMTLUSL",       "zared::vorlask::TfmLekar",        "zared::vorlask::Tdiv_form",
};

// The main window first: the fund's role reaches no window of its own beyond it.
const char* const TolvekWindows[] = {
    "zared::tolvek::TfmTolvek",
    "zared::tolvek::TfmProp",
    "zared::tolvek::TfmUnCorr",
    "zared::tolvek::TfmPrgs",
};

// What the checks of Tolvek's runs read: the sample hospital's March reports of ОМС, the files
// under a folder.
int reportsOfTheSample(db::Connection& c)
{
    return c.scalar(QStringLiteral("select count(*) from reports where lpu = 1 and oplat = 1 and date_beg = '2018-03-01'"))
        .toInt();
}

QStringList filesUnder(const QString& folder)
{
    QStringList out;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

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
        facts.host = QStringLiteral("ws-12");
        // The maintenance gate of the reference-book menu (Ctrl held with Caps Lock on) stays
        // open, so that its tools are walked as well.
        facts.held = {os::ModifierKey::Ctrl};
        facts.toggles = {{os::ToggleKey::CapsLock, true}};
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
        dlg.outputFolder = dir.file(QStringLiteral("out"));

        db = TestDatabase::create(QStringLiteral("report"), true);
        acts = TestDatabase::create(QStringLiteral("acts"), true);
        // The sample report of the first hospital for March 2018 with its references and plan,
        // as scripts/run writes it.
        reportgen::GeneratorOptions o;
        o.cases = 30;
        o.lpuId = 1;
        o.month = QDate(2018, 3, 1);
        reportgen::GenerateCleanReport(dir.file(QStringLiteral("reports/2018/03_2018/OKB")), o);
        reportgen::FillSampleReferences(db->connection(), o);
        reportgen::FillSamplePlan(db->connection(), o);
        // As both programs' start installs it.
        qApp->installEventFilter(&placement);
    }

    void TearDown() override
    {
        qApp->removeEventFilter(&placement);
        factsGuard.reset();
    }

    // Tolvek's settings as scripts/run writes them, and its window as the program opens it,
    // in the program's own locale. `role`: "WHO=lpu\r\nWho_Detail=1" the hospital's intake,
    // "WHO=\r\nWho_Detail=2" the fund's with the combined report and the acts database;
    // `reports` the root of its report folders.
    std::unique_ptr<tolvek::TfmTolvek> openTolvek(tolvek::TDM& dm, const QByteArray& role, const QString& reports)
    {
        ApplyProgramLocale();
        writeFile(dir.file(QStringLiteral("tolvek.ini")),
                  "[Options]\r\nIBDBase=" + db->path().toUtf8() + "\r\nREPPATH=" + reports.toUtf8() + "\r\n" + role
                      + "\r\nAKTConStr=" + acts->path().toUtf8() + "\r\nStacionarPath=\r\n");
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
    WindowPlacement placement;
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
    // Slow by need: every window of both programs is opened and every control in it touched, on
    // the sample taken in and formed first.
    db::Connection& c = db->connection();
    const QString reports = dir.file(QStringLiteral("reports"));
    const QString sample = dir.file(QStringLiteral("reports/2018/03_2018/OKB"));
    // ---- Tolvek at the hospital: the sample taken in and formed as the README tells it, then
    // every control ----
    {
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = openTolvek(dm, "WHO=lpu\r\nWho_Detail=1", reports);
        w->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        ASSERT_EQ(w->CurrentLpuId(), 1) << dlg.summary().toStdString();
        ASSERT_EQ(w->Month(), 3);
        int before = reportsOfTheSample(c);
        walker.press(w->bbGoDir, QStringLiteral("Tolvek > Найти папку"));
        ASSERT_EQ(w->CurrentFolder(), QDir::cleanPath(sample)) << dlg.summary().toStdString();
        walker.press(w->bbTolvek, QStringLiteral("Tolvek > Принять"));
        // One report of local and one of out-of-territory patients, the act beside the sample.
        ASSERT_EQ(reportsOfTheSample(c), before + 2) << "the sample was not taken in:\n" << dlg.summary().toStdString();
        ASSERT_TRUE(walker.failures().isEmpty()) << walker.failures().join('\n').toStdString();
        EXPECT_TRUE(walker.windowClasses().contains(QStringLiteral("zared::tolvek::TfmUnCorr")));

        // Every control; before the buttons the folder is found again, as the choices of month,
        // hospital and type of stay cleared it: "Принять" takes the sample in once more.
        before = reportsOfTheSample(c);
        walker.beforeButtons = [&](QWidget* window, const QString& path) {
            if (window == w.get())
                walker.press(w->bbGoDir, path + QStringLiteral(" > Найти папку"));
        };
        // The main window is the program itself: "Закрыть" ends it.
        walker.spare(w.get(), {w->bbClose});
        walker.explore(w.get(), QStringLiteral("Tolvek"));
        walker.closeLeftovers(w.get());
        EXPECT_EQ(reportsOfTheSample(c), before + 2) << "\"Принять\" of the walk took nothing in:\n"
                                                     << dlg.summary().toStdString();
        expectClean(walker, dlg, TolvekWindows, std::size(TolvekWindows));
        w.reset();
        closeTolvek();
    }
    // Tolvek started again (the walk changed its settings): forming splits the report per payer
    // with its documents and archives the hospital's files.
    {
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = openTolvek(dm, "WHO=lpu\r\nWho_Detail=1", reports);
        w->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        walker.press(w->rgps->button(1), QStringLiteral("Tolvek > Сформировать"));
        walker.press(w->bbGoDir, QStringLiteral("Tolvek > Сформировать > Найти папку"));
        walker.press(w->bbTolvek, QStringLiteral("Tolvek > Сформировать > Сформировать"));
        const QStringList formed = filesUnder(sample + QStringLiteral("/ОМС"));
        for (const char* part : {"2778/", "2779/", "Иногородние/"}) {
            const QString table = QString::fromUtf8(part) + QStringLiteral("stacion.dbf");
            EXPECT_TRUE(std::any_of(formed.begin(), formed.end(), [&](const QString& f) { return f.endsWith(table); }))
                << "no " << table.toStdString() << " formed:\n"
                << formed.join('\n').toStdString() << "\n"
                << dlg.summary().toStdString();
        }
        // The run's progress window and the act viewer.
        expectClean(walker, dlg, TolvekWindows + 2, 2);
        w.reset();
        closeTolvek();
    }
    // The fund's own Tolvek: the hospital's report split per payer comes as a folder of its
    // parts; "Объединённый отчёт" joins and takes it in, the act viewer shows the act and its
    // "Объединенный акт"; sanctions go to the acts database.
    {
        const QString fundReports = dir.file(QStringLiteral("fund"));
        const QString split = fundReports + QStringLiteral("/2018/03_2018/OKB");
        QDir().mkpath(split);
        QString stays;
        for (QDirIterator it(sample + QStringLiteral("/ОМС"), {QStringLiteral("2778")}, QDir::Dirs,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            stays = QFileInfo(it.next()).path();
        ASSERT_FALSE(stays.isEmpty()) << "the formed parts are missing";
        for (const char* part : {"2778", "2779", "Иногородние"}) {
            const QString from = stays + u'/' + QString::fromUtf8(part);
            QDir().mkpath(split + u'/' + QString::fromUtf8(part));
            // Every file as forming wrote it, the workbooks as .xlsx under their own names: the
            // path a user takes from forming to the combined report.
            for (const QString& f : QDir(from).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(from + u'/' + f, split + u'/' + QString::fromUtf8(part) + u'/' + f));
            EXPECT_FALSE(QDir(split + u'/' + QString::fromUtf8(part)).entryList({QStringLiteral("*.xlsx")}, QDir::Files).isEmpty())
                << part << ": no workbook formed";
        }
        tolvek::TDM dm;
        std::unique_ptr<tolvek::TfmTolvek> w = openTolvek(dm, "WHO=\r\nWho_Detail=2", fundReports);
        w->show();
        QApplication::processEvents();
        WindowWalker walker(dlg);
        const int before = reportsOfTheSample(c);
        walker.press(w->bbGoDir, QStringLiteral("Tolvek (фонд) > Найти папку"));
        ASSERT_EQ(w->CurrentFolder(), QDir::cleanPath(split)) << dlg.summary().toStdString();
        walker.press(w->obTolvek, QStringLiteral("Tolvek (фонд) > Объединённый отчёт"));
        EXPECT_GT(reportsOfTheSample(c), before) << "the combined report was not taken in:\n" << dlg.summary().toStdString();
        EXPECT_TRUE(QFileInfo::exists(split + QStringLiteral("/stacion.dbf")));
        EXPECT_TRUE(walker.windowClasses().contains(QStringLiteral("zared::tolvek::TfmUnCorr")));
        walker.beforeButtons = [&](QWidget* window, const QString& path) {
            if (window == w.get())
                walker.press(w->bbGoDir, path + QStringLiteral(" > Найти папку"));
        };
        walker.spare(w.get(), {w->bbClose});
        walker.explore(w.get(), QStringLiteral("Tolvek (фонд)"));
        walker.closeLeftovers(w.get());
        expectClean(walker, dlg, TolvekWindows, std::size(TolvekWindows));
        w.reset();
        closeTolvek();
    }
    // The act viewer's "Объединенный акт" made the joint act of the combined report's acts.
    const QStringList written = filesUnder(dir.path());
    EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                            [](const QString& f) { return QFileInfo(f).fileName().startsWith(QStringLiteral("act1")); }))
        << written.join('\n').toStdString() << "\n"
        << dlg.summary().toStdString();

    // What a user's first hour shows in the stage viewers: every stage with a drug (by its codes,
    // as the packages bring them), every case ending with a stage of services.
    c.execute(QStringLiteral("insert into lekar (mtl_id, mnn, tnn, forma, doz_ed, doz_val, kol_ed, kol_val, dbeg, dend) "
                             "select m.id, '101', '202', '3', '4', 1, '5', 10, m.startd, m.finish "
                             "from mtl m where m.vidmtl = 0"));
    c.execute(QStringLiteral(
        "insert into mtl (id, id_ill, nom_mtl, repn, oplat, profile, pr_oms, stac_diag, startd, finish, vidmtl, "
        "mod_ffoms_cost, mod_zared_cost, mod_train_cost, mod_kd, onech_cost) "
        "select next value for gen_mtl_id, m.id_ill, m.nom_mtl + 1, m.repn, m.oplat, m.profile, m.pr_oms, m.stac_diag, "
        "m.finish, m.finish, 1, 0, 0, 0, 0, 0 from mtl m "
        "where m.nom_mtl = (select max(x.nom_mtl) from mtl x where x.id_ill = m.id_ill)"));
    c.execute(QStringLiteral("insert into mtlusl (id_ill, repn, nom_mtl, dokaz, uslug, kolvo, stage) "
                             "select m.id_ill, m.repn, m.nom_mtl, m.startd, 'B01.047.001', 1, m.nom_mtl from mtl m "
                             "where m.vidmtl = 1"));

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
        // The modernisation books share one window: each is reached by its own item.
        for (const char* book : {"Федеральные МЭСы", "Переподготовка кадров", "Доп.тариф дневных стационаров",
                                 "Модернизация", "Справочник КСГ", "Одноканальное финансирование"})
            EXPECT_TRUE(walker.windowTitles().contains(QString::fromUtf8(book))) << "not reached: " << book;

        uninstallAllServices();
        DM = nullptr;
        dataModule.reset();
        delete form;
    }
}
