// The README's workplaces as a new user follows them: each workplace's settings are read from the
// README's table as written and put into the settings files the way the README tells, and that
// workplace's step is done on the sample through the programs' own windows, in the README's
// order: the hospital forms a package for each insurer, the fund takes the report in, accepts it
// in the report history, forms the out-of-territory patients' package, each insurer takes its
// package in whole into its own database, the expert opens the report's register, and the
// administrator's menu appears on one machine. The section on several workstations is followed
// as written on the suite's server: its commands make the databases, scripts/run makes a
// workstation whose settings are then pointed at the server and left so by the next start, and
// both programs work there. A step of the README that stops working, or a setting the README
// gives wrongly, fails here.

#include "bench/reportgen/ReportGenerator.h"
#include "common/ProgramLocale.h"
#include "platform/db/Connection.h"
#include "platform/db/FirebirdEnvironment.h"
#include "platform/db/QueryTableModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "tolvek/budget/BudgetIntakeService.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"
#include "tolvek/intake/OmsIntakeService.h"
#include "tolvek/intake/tests/TolvekWindow.h"

#include "CommonU.h"
#include "FormHistoryU.h"
#include "FormReestrU.h"
#include "HistoryModel.h"
#include "MainFormU.h"
#include "SelectYearFormU.h"
#include "Subsystems.h"
#include "VorlaskServices.h"
#include "WxDBaseU.h"
#include "uDM.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace zared;
using zared::testing::TempDir;
using zared::testing::TestDatabase;

namespace {

// Vorlask's start as a user opens the year the settings name, in April 2018, on a machine of no
// domain, with the registry `reg`.
vorlask::TWxDBase::Environment SampleStart(const QString& exeDir, registry::Registry& reg)
{
    using namespace zared::vorlask;
    TWxDBase::Environment env;
    env.exeDir = exeDir;
    env.isDomainAuth = [] { return false; };
    env.runLoginDialog = [](TSelectYearForm& f) {
        f.ButtonOpenClick();
        return f.result();
    };
    env.serverInfo = [](const QString&, const QString&, const QString&) {};
    env.registry = &reg;
    env.today = QDate(2018, 4, 10);
    env.showSplash = false;
    return env;
}

QString readmeSection(const QString& heading)
{
    QFile f(QDir(zared::sourceDir()).filePath(QStringLiteral("README.md")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("\n## ") + heading + u'\n');
    if (at < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), at + 4);
    return text.mid(at, end < 0 ? -1 : end - at);
}

// One row of the README's table of workplaces: the settings its two columns give, each as
// "KEY=VALUE" or a bare key ("AKTConStr": the acts database of the workplace).
struct Workplace {
    QStringList tolvek, vorlask;
};

QStringList settingsIn(const QString& cell)
{
    QStringList out;
    static const QRegularExpression code(QStringLiteral("`([A-Za-z_]+(=[^`]*)?)`"));
    for (auto it = code.globalMatch(cell); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

// The row whose first column begins with `name`.
Workplace readmeWorkplace(const QString& name)
{
    for (const QString& line : readmeSection(QStringLiteral("Workplaces")).split(u'\n')) {
        const QStringList cells = line.split(u'|');
        if (cells.size() < 4 || !cells[1].trimmed().startsWith(name))
            continue;
        return {settingsIn(cells[2]), settingsIn(cells[3])};
    }
    ADD_FAILURE() << "README's workplaces name no " << name.toStdString();
    return {};
}

// The README's settings as lines of the settings file; a bare key takes `bare`'s value.
QByteArray lines(const QStringList& settings, const QHash<QString, QString>& bare)
{
    QByteArray out;
    for (const QString& s : settings)
        out += (s.contains(u'=') ? s : s + u'=' + bare.value(s)).toUtf8() + "\r\n";
    return out;
}

// The text of the README's numbered step whose bold title begins with `title`.
QString readmeStep(const QString& title)
{
    const QString section = readmeSection(QStringLiteral("Workplaces"));
    const qsizetype at = section.indexOf(QStringLiteral(". **") + title);
    if (at < 0) {
        ADD_FAILURE() << "README's workplaces have no step " << title.toStdString();
        return {};
    }
    static const QRegularExpression next(QStringLiteral("\\n\\d+\\. \\*\\*"));
    const QRegularExpressionMatch m = next.match(section, at);
    return section.mid(at, m.hasMatch() ? m.capturedStart() - at : -1);
}

// The package names a step gives ("2778/HM340001S34001_1803101.zip"), as paths under the month's
// formed folder.
QStringList readmePackages(const QString& step)
{
    QStringList out;
    static const QRegularExpression zip(QStringLiteral("`(?:ОМС_март2018/)?([^`/]*/[^`/]*\\.zip)`"));
    for (auto it = zip.globalMatch(readmeStep(step)); it.hasNext();)
        out << it.next().captured(1);
    out.removeDuplicates();
    return out;
}

// The lines of the section's code blocks and lists that set a key ("KEY=value") or open a
// section ("[Section]"), with the settings file named last before them ("`DATA/tolvek.ini`").
struct ReadmeSetting {
    QString file, section, key, value;
};
QList<ReadmeSetting> readmeSettings(const QString& section)
{
    QList<ReadmeSetting> out;
    static const QRegularExpression fileName(QStringLiteral("`[^`]*/(tolvek|vorlask)\\.ini`"));
    static const QRegularExpression header(QStringLiteral("^\\s+\\[(\\w+)\\]$"));
    static const QRegularExpression setting(QStringLiteral("^\\s+(\\w+)=(\\S+)$"));
    QString file, group;
    for (const QString& line : section.split(u'\n')) {
        if (const auto m = fileName.match(line); m.hasMatch() && line.trimmed().startsWith(u'-')) {
            file = m.captured(1) + QStringLiteral(".ini");
            group = file == u"tolvek.ini" ? QStringLiteral("Options") : QString();
        } else if (const auto h = header.match(line); h.hasMatch() && !file.isEmpty()) {
            group = h.captured(1);
        } else if (const auto k = setting.match(line); k.hasMatch() && !file.isEmpty()) {
            out.append({file, group, k.captured(1), k.captured(2)});
        }
    }
    return out;
}

// A script of the tree run as the README runs it, from the tree's folder, with the tools the
// suite built; its output.
struct ScriptRun {
    int code = -1;
    QString output;
};
ScriptRun runScript(const QString& line, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(zared::sourceDir());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

int count(db::Connection& c, const QString& sql, const QVariantMap& params = {})
{
    return c.scalar(sql, params).toInt();
}

// Does `act` on the modal window of type W once the command under way opens it, then closes the
// window as its close box does.
template <class W>
class OnModal {
public:
    explicit OnModal(std::function<void(W&)> act)
        : act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
            if (!w)
                return;
            timer_.stop();
            seen = true;
            act_(*w);
            w->close();
        });
        timer_.start(20);
    }
    bool seen = false;

private:
    std::function<void(W&)> act_;
    QTimer timer_;
};

class ReadmeWorkplacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            qputenv(v, dir.file(QStringLiteral("home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("home")));
        QApplication::setOrganizationName(QStringLiteral("ZARED-readme"));
        facts.host = QStringLiteral("ws-12");
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
    }
    void TearDown() override { factsGuard.reset(); }

    // A data folder as the first `scripts/run` makes it: a seeded report database with the
    // sample's reference rows, an acts database and the sample report of March 2018.
    struct DataFolder {
        QString path;
        std::unique_ptr<TestDatabase> db, acts;
        QString sample() const { return path + QStringLiteral("/reports/2018/03_2018/OKB"); }
    };
    DataFolder dataFolder(const QString& name)
    {
        DataFolder d;
        d.path = dir.file(name);
        d.db = TestDatabase::create(QStringLiteral("report"), true);
        d.acts = TestDatabase::create(QStringLiteral("acts"), true);
        reportgen::GeneratorOptions o;
        o.cases = 30;
        o.lpuId = 1;
        o.month = QDate(2018, 3, 1);
        reportgen::GenerateCleanReport(d.sample(), o);
        reportgen::FillSampleReferences(d.db->connection(), o);
        reportgen::FillSamplePlan(d.db->connection(), o);
        return d;
    }

    // Tolvek started in the data folder with `tolvek.ini` as scripts/run writes it and the
    // README's settings of the workplace over it; the report period the previous month (March).
    std::unique_ptr<tolvek::TfmTolvek> openTolvek(tolvek::TDM& dm, const DataFolder& d, const QStringList& settings)
    {
        QFile ini(d.path + QStringLiteral("/tolvek.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Options]\r\nIBDBase=" + d.db->path().toUtf8() + "\r\nREPPATH=" + (d.path + QStringLiteral("/reports")).toUtf8()
                  + "\r\nStacionarPath=\r\n" + lines(settings, {{QStringLiteral("AKTConStr"), d.acts->path()}}));
        ini.close();
        return startTolvek(dm, d);
    }
    // The README's settings set, key by key, in the data folder's `tolvek.ini` as it stands.
    static void setTolvekSettings(const DataFolder& d, const QStringList& settings)
    {
        ini::IniFile ini(d.path + QStringLiteral("/tolvek.ini"));
        for (const QString& s : settings)
            EXPECT_TRUE(ini.writeString(QStringLiteral("Options"), s.section(u'=', 0, 0),
                                        s.contains(u'=') ? s.section(u'=', 1) : d.acts->path()));
    }
    // Tolvek started in the data folder with its `tolvek.ini` as it stands.
    std::unique_ptr<tolvek::TfmTolvek> startTolvek(tolvek::TDM& dm, const DataFolder& d)
    {
        ApplyProgramLocale();
        QFile program(d.path + QStringLiteral("/Tolvek.ini"));
        EXPECT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        program.write("[Options]\r\nExcelPath=" + QDir(zared::sourceDir()).filePath(QStringLiteral("templates")).toUtf8() + "\r\n");
        program.close();
        tolvek::InstallIntakeDispatch();
        intake::InstallOmsIntake();
        budget::InstallBudgetIntake();
        if (auto* oms = dynamic_cast<intake::OmsIntakeService*>(&tolvek::reportIntake())) {
            oms->ShowAct = [](const QString&, bool) {};
            oms->Beep = [] {};
        }
        tolvek::SetDM(&dm);
        dm.DataModuleCreate({});
        tolvek::TolvekStartup s;
        s.startFolder = d.path;
        s.programDir = d.path;
        s.today = QDate(2018, 4, 10);
        const QString regFile = d.path + QStringLiteral("/tolvek-registry.ini");
        s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
        auto w = std::make_unique<tolvek::TfmTolvek>(dm, s);
        w->show();
        QApplication::processEvents();
        return w;
    }
    static void closeTolvek(std::unique_ptr<tolvek::TfmTolvek>& w)
    {
        w.reset();
        intake::testing::UninstallTolvekServices();
    }

    // The last run's act: where the run names it, else (a package's act, moved out of the
    // package's work folder at the end) under its name in the report folder.
    static QString actText(const QString& folder)
    {
        QFile act(tolvek::RunState().ActFileName);
        if (!act.exists())
            act.setFileName(folder + u'/' + QFileInfo(tolvek::RunState().ActFileName).fileName());
        return act.open(QIODevice::ReadOnly) ? QStringDecoder("windows-1251").decode(act.readAll()) : QString();
    }

    // A build folder for scripts/run started with ZARED_SKIP_BUILD: the suite's own tools for the
    // databases, the samples and the settings files, the programs named in `real` the suite's
    // own too, the others stand-ins that end at once.
    QString scriptBuild(const QStringList& real = {})
    {
        const QString build = dir.file(QStringLiteral("build"));
        const QString suite = QString::fromUtf8(ZARED_BUILD_DIR "/");
        QStringList linked{QStringLiteral("db/zared-createdb"), QStringLiteral("bench/reportgen/zared-reportgen"),
                           QStringLiteral("platform/ini/zared-ini")};
        for (const QString& program : {QStringLiteral("tolvek/tolvek"), QStringLiteral("vorlask/vorlask")}) {
            const QString path = build + u'/' + program;
            QDir().mkpath(QFileInfo(path).path());
            if (real.contains(program)) {
                linked << program;
                continue;
            }
            QFile stub(path);
            EXPECT_TRUE(stub.open(QIODevice::WriteOnly));
            stub.write("#!/bin/sh\nexit 0\n");
            stub.close();
            stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner);
        }
        for (const QString& tool : linked) {
            QDir().mkpath(QFileInfo(build + u'/' + tool).path());
            EXPECT_TRUE(QFile::link(suite + tool, build + u'/' + tool)) << tool.toStdString();
        }
        return build;
    }

    // Vorlask started beside a `vorlask.ini` with the README's settings of the workplace and the
    // data folder's database as the year's, every subsystem installed as the program installs
    // them; `step` is done in its main window.
    void withVorlask(const DataFolder& d, const QStringList& settings, const std::function<void(vorlask::TMainForm&)>& step)
    {
        using namespace zared::vorlask;
        const QString exe = dir.file(QStringLiteral("vorlask"));
        QDir().mkpath(exe);
        QFile ini(exe + QStringLiteral("/vorlask.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Params]\r\n" + lines(settings, {{QStringLiteral("AKTConStr"), d.acts->path()}})
                  + "StacionarPath=\r\nDefaultDatabase=0\r\nExcelPath="
                  + QDir(zared::sourceDir()).filePath(QStringLiteral("templates")).toUtf8()
                  + "\r\n[DataBases]\r\nStac2018=Stac 2018\r\n[Stac2018]\r\nMainSDB=" + d.db->path().toUtf8()
                  + "\r\nYear=2018\r\n");
        ini.close();
        ResetWorkingState();
        registry::Registry reg = registry::Registry::atFile(exe + QStringLiteral("/vorlask-registry.ini"));
        reg.open();
        TWxDBase::Environment env = SampleStart(exe, reg);
        auto form = std::make_unique<TMainForm>();
        const StartResult started = form->FormCreate(env);
        ASSERT_EQ(started.outcome, StartResult::Outcome::Connected) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        auto dataModule = InstallSubsystems(form.get());
        form->show();
        QApplication::processEvents();
        step(*form);
        uninstallAllServices();
        DM = nullptr;
        dataModule.reset();
        form.reset();
        ResetWorkingState();
    }

    TempDir dir;
    dialogs::ScriptedDialogs dlg;
    dialogs::ScopedDialogs scoped{dlg};
    os::FixedHostFacts facts;
    std::unique_ptr<os::ScopedHostFacts> factsGuard;
};

TEST_F(ReadmeWorkplacesTest, TheSampleGoesThroughEveryWorkplaceInTheReadmesOrder)
{
    // Slow by need: the sample is formed by the hospital, taken in, accepted and formed by the
    // fund, and taken in twice more, as the README's steps go.
    using vorlask::HistoryTableModel;
    const QString monthsFolder = QStringLiteral("/ОМС_март2018/");

    // 1. The hospital forms its report into a package for each insurer and one for the fund.
    DataFolder hospital = dataFolder(QStringLiteral("zared-okb"));
    {
        tolvek::TDM dm;
        auto w = openTolvek(dm, hospital, readmeWorkplace(QStringLiteral("hospital")).tolvek);
        w->rgps->button(1)->click();
        w->bbGoDir->click();
        ASSERT_EQ(w->CurrentFolder(), QDir::cleanPath(hospital.sample()));
        dlg.clear();
        w->bbTolvek->click();
        EXPECT_TRUE(dlg.texts(dialogs::DialogKind::Error).isEmpty()) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        closeTolvek(w);
    }
    const QStringList hospitalPackages = readmePackages(QStringLiteral("Hospital"));
    ASSERT_EQ(hospitalPackages.size(), 3) << "the README names the hospital's packages";
    for (const QString& p : hospitalPackages)
        EXPECT_TRUE(QFileInfo::exists(hospital.sample() + monthsFolder + p))
            << p.toStdString() << " not formed\n" << dlg.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString();
    db::Connection& h = hospital.db->connection();

    // 2. The fund's intake. DATA is made by a first start, with the settings scripts/run writes
    // (the hospital's); the fund's keys are then set in its `tolvek.ini`, and "Принять" is
    // offered and takes the sample in.
    ASSERT_TRUE(readmeStep(QStringLiteral("Fund, intake")).contains(QStringLiteral("once and close it")))
        << "the README does not say how DATA is made";
    DataFolder fund = dataFolder(QStringLiteral("zared"));
    db::Connection& c = fund.db->connection();
    const QString month = QStringLiteral("select count(*) from reports where lpu = 1 and oplat = 1 and date_beg = '2018-03-01'");
    {
        tolvek::TDM dm;
        auto w = openTolvek(dm, fund, readmeWorkplace(QStringLiteral("hospital")).tolvek);
        closeTolvek(w);
    }
    setTolvekSettings(fund, readmeWorkplace(QStringLiteral("fund:")).tolvek);
    {
        tolvek::TDM dm;
        auto w = startTolvek(dm, fund);
        ASSERT_TRUE(w->bbTolvek->isVisible()) << "the fund's Tolvek offers no \"Принять\"";
        EXPECT_EQ(w->bbTolvek->text().remove(u'&'), QStringLiteral("Принять"));
        EXPECT_FALSE(w->obTolvek->isVisible());
        ASSERT_EQ(w->CurrentLpuId(), 1);
        w->bbGoDir->click();
        ASSERT_EQ(w->CurrentFolder(), QDir::cleanPath(fund.sample())) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        w->bbTolvek->click();
        ASSERT_EQ(count(c, month), 2) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        const QString act = actText(fund.sample());
        EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << act.toStdString();
        closeTolvek(w);
    }
    // The combined report's workplace offers that alone.
    {
        tolvek::TDM dm;
        auto w = openTolvek(dm, fund, readmeWorkplace(QStringLiteral("fund, combined")).tolvek);
        EXPECT_TRUE(w->obTolvek->isVisible());
        EXPECT_FALSE(w->bbTolvek->isVisible());
        closeTolvek(w);
    }

    // Forming before the report is accepted finds nothing, as the README says.
    setTolvekSettings(fund, readmeWorkplace(QStringLiteral("fund:")).tolvek);
    {
        tolvek::TDM dm;
        auto w = startTolvek(dm, fund);
        w->rgps->button(1)->click();
        w->bbGoDir->click();
        dlg.clear();
        w->bbTolvek->click();
        QStringList said;
        for (auto kind : {dialogs::DialogKind::Information, dialogs::DialogKind::Warning, dialogs::DialogKind::Error})
            said += dlg.texts(kind);
        EXPECT_TRUE(said.join(u'\n').contains(QStringLiteral("Не найдены данные для выгрузки."))) << said.join(u'\n').toStdString();
        closeTolvek(w);
    }

    // 3. The acceptance in Vorlask's report history: the first hospital, "март" in the month
    // list, and in each row "ОМС" and "Эконом" set to "принят" with the keys the README gives;
    // a row is written when another is chosen, the last as the window closes.
    dlg.clear();
    withVorlask(fund, readmeWorkplace(QStringLiteral("fund:")).vorlask, [&](vorlask::TMainForm& form) {
        ASSERT_TRUE(form.SelectLpu(1));
        int rows = -1;
        OnModal<vorlask::TFormHistory> history([&](vorlask::TFormHistory& f) {
            f.ComboBoxM->setCurrentIndex(f.ComboBoxM->findText(QStringLiteral("март"), Qt::MatchFixedString));
            rows = f.model->rowCount();
            vorlask::FrozenColumnsView& grid = *f.RxDBGrid1;
            QList<int> repns;
            for (int r = 0; r < rows; ++r)
                repns << f.model->raw(r, QStringLiteral("REPN")).toInt();
            for (const int repn : repns)
                for (const char* field : {"OMS", "ECON"}) {
                    // Choosing another row writes the one left, and the list is read again: the
                    // cell is chosen again on the list as it stands, as a user clicks it.
                    for (int pass = 0; pass < 2; ++pass) {
                        int r = 0;
                        while (r < f.model->rowCount() && f.model->raw(r, QStringLiteral("REPN")).toInt() != repn)
                            ++r;
                        const QModelIndex cell = f.model->index(r, HistoryTableModel::columnOf(QString::fromLatin1(field)));
                        if (grid.currentIndex() != cell)
                            grid.setCurrentIndex(cell);
                    }
                    grid.setFocus();
                    QTest::keyClick(&grid, Qt::Key_F2);
                    QComboBox* list = nullptr;
                    for (QComboBox* b : grid.viewport()->findChildren<QComboBox*>())
                        if (b->isVisible())
                            list = b;
                    ASSERT_NE(list, nullptr) << "F2 opens no list in " << field;
                    list->setCurrentIndex(list->findText(QStringLiteral("принят")));
                    ASSERT_GE(list->currentIndex(), 0);
                    QTest::keyClick(list, Qt::Key_Return);
                    // The list hands its choice to the row from the event loop, as between keys.
                    QApplication::processEvents();
                    ASSERT_TRUE(f.model->pending().has_value()) << "Enter kept no choice in " << field;
                }
        });
        form.SBHistoryClick();
        EXPECT_TRUE(history.seen) << "no report history";
        EXPECT_EQ(rows, 2) << "the March report is two rows";
    });
    EXPECT_EQ(count(c, month + QStringLiteral(" and see1 = 1 and see2 = 1")), 2)
        << dlg.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString() << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString()
        << dlg.texts(dialogs::DialogKind::Information).join(u'\n').toStdString() << "\nmarks (repn, inogor, see1, see2): "
        << c.scalar(QStringLiteral("select list(repn || ' ' || inogor || ' ' || coalesce(see1, -1) || ' ' || coalesce(see2, -1), '; ') "
                                   "from reports where lpu = 1 and oplat = 1 and date_beg = '2018-03-01'"))
               .toString()
               .toStdString();

    // The first hospital's flag in the fund's list of hospitals, as the window shows it.
    const auto firstHospitalsFlag = [](const tolvek::TfmTolvek& w) {
        const QAbstractItemModel* hospitals = w.DBGrid1->model();
        for (int r = 0; r < hospitals->rowCount(); ++r)
            if (hospitals->index(r, 0).data().toString() == QLatin1String("1"))
                return hospitals->index(r, 2).data().toString();
        return QStringLiteral("<not listed>");
    };

    // 4. The fund's forming writes the out-of-territory patients' package, and no other; before
    // it the accepted report is listed as none uploaded ("+").
    {
        tolvek::TDM dm;
        auto w = startTolvek(dm, fund);
        EXPECT_EQ(firstHospitalsFlag(*w), QStringLiteral("+"));
        w->rgps->button(1)->click();
        w->bbGoDir->click();
        dlg.clear();
        dlg.answer(dialogs::Answer::Ok); // "Продолжить" in the window of the recipients
        w->bbTolvek->click();
        closeTolvek(w);
    }
    const QStringList fundPackages = readmePackages(QStringLiteral("Fund, forming"));
    ASSERT_EQ(fundPackages.size(), 1) << "the README names the fund's package";
    QStringList formed;
    for (QDirIterator it(fund.sample() + monthsFolder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        formed << QDir(fund.sample() + monthsFolder).relativeFilePath(it.next());
    EXPECT_EQ(formed, fundPackages) << dlg.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString()
                                    << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();

    // The batch upload of the same step: the transport the first start sets up (the setting and
    // the first hospital's folder the README names, under DATA), the first hospital marked by a
    // double click on its row and "Выгрузить всех": the package the README names stands in that
    // folder, listed under "Выгружены пакеты:", and the hospital's flag reads "V".
    {
        const QString step = readmeStep(QStringLiteral("Fund, forming"));
        const QRegularExpressionMatch setting = QRegularExpression(QStringLiteral("`TransportFolder=DATA/([^`/]+)`")).match(step);
        const QRegularExpressionMatch made = QRegularExpression(QStringLiteral("makes `DATA/([^`]+)`")).match(step);
        const QRegularExpressionMatch listed =
            QRegularExpression(QStringLiteral("summary lists `DATA/([^`…]+)…\\.zip` under \"([^\"]+)\"")).match(step);
        ASSERT_TRUE(setting.hasMatch() && made.hasMatch() && listed.hasMatch()) << "the README's batch upload:\n" << step.toStdString();
        const QString transport = fund.path + u'/' + setting.captured(1);
        ASSERT_TRUE(made.captured(1).startsWith(setting.captured(1) + u'/')) << made.captured(1).toStdString();
        ASSERT_TRUE(QDir().mkpath(fund.path + u'/' + made.captured(1)));
        EXPECT_TRUE(ini::IniFile(fund.path + QStringLiteral("/tolvek.ini")).writeString(QStringLiteral("Region"), QStringLiteral("TransportFolder"), transport));

        tolvek::TDM dm;
        auto w = startTolvek(dm, fund);
        ASSERT_TRUE(w->btnUPL->isVisible()) << "the fund's Tolvek offers no \"Выгрузить всех\"";
        const QAbstractItemModel* hospitals = w->DBGrid1->model();
        int row = 0;
        while (row < hospitals->rowCount() && hospitals->index(row, 0).data().toString() != QLatin1String("1"))
            ++row;
        ASSERT_LT(row, hospitals->rowCount()) << "the first hospital is not listed";
        const QRect cell = w->DBGrid1->visualRect(hospitals->index(row, 1));
        QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(w->MarkedLpu.contains(QStringLiteral("1"))) << "a double click marks no hospital";
        dlg.clear();
        w->btnUPL->click();
        const QStringList summary = dlg.texts(dialogs::DialogKind::Information);
        ASSERT_FALSE(summary.isEmpty()) << dlg.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString()
                                        << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        const QString delivered = fund.path + u'/' + listed.captured(1);
        EXPECT_TRUE(summary.last().contains(listed.captured(2) + u'\n' + delivered)) << summary.last().toStdString();
        const QStringList inFolder = QDir(QFileInfo(delivered).path()).entryList({QFileInfo(delivered).fileName() + QStringLiteral("*.zip")}, QDir::Files);
        EXPECT_EQ(inFolder.size(), 1) << inFolder.join(u' ').toStdString();
        EXPECT_EQ(firstHospitalsFlag(*w), QStringLiteral("V"));
        closeTolvek(w);
    }

    // 5. Each insurer takes the hospital's package for it into its own database, every case of it.
    for (const QString& code : {QStringLiteral("2778"), QStringLiteral("2779")}) {
        SCOPED_TRACE(code.toStdString());
        QString package;
        for (const QString& p : hospitalPackages)
            if (p.startsWith(code + u'/'))
                package = p;
        ASSERT_FALSE(package.isEmpty()) << "the README names no package of " << code.toStdString();
        DataFolder insurer = dataFolder(QStringLiteral("zared-") + code);
        const QString name = QFileInfo(package).fileName();
        ASSERT_TRUE(QFile::copy(hospital.sample() + monthsFolder + package, insurer.sample() + u'/' + name));
        QStringList settings = readmeWorkplace(QStringLiteral("insurer")).tolvek;
        settings.replaceInStrings(QStringLiteral("2778"), code);
        tolvek::TDM dm;
        auto w = openTolvek(dm, insurer, settings);
        ASSERT_TRUE(w->bbTolvek->isVisible());
        w->bbGoDir->click();
        dlg.clear();
        dlg.answer(dialogs::Answer::Ok);
        w->bbTolvek->click();
        db::Connection& own = insurer.db->connection();
        const QString cases = QStringLiteral("select count(*) from stacion s join reports r on r.repn = s.repn "
                                             "where r.lpu = 1 and r.date_beg = '2018-03-01'");
        const int taken = count(own, cases);
        const int sent = count(h, cases + QStringLiteral(" and r.oplat = 1 and r.inogor = '0' and s.polis = :p"), {{QStringLiteral("p"), code}});
        EXPECT_GT(sent, 0);
        const QString act = actText(insurer.sample());
        EXPECT_EQ(taken, sent) << act.toStdString() << dlg.texts(dialogs::DialogKind::Warning).join(u'\n').toStdString();
        EXPECT_EQ(count(own, QStringLiteral("select count(*) from stacion where polis <> :p and repn in "
                                            "(select repn from reports where date_beg = '2018-03-01')"),
                        {{QStringLiteral("p"), code}}),
                  0);
        EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << act.toStdString();
        closeTolvek(w);
    }

    // 6. The expert: with the expert's settings the first hospital's March report of local
    // patients opens in "Реестр пролеченных больных" with every case of it, and the register's
    // menu sends cases to МЭЭ and ЭКМП.
    withVorlask(fund, readmeWorkplace(QStringLiteral("expert")).vorlask, [&](vorlask::TMainForm& form) {
        ASSERT_TRUE(form.SelectLpu(1));
        auto* reports = qobject_cast<db::QueryTableModel*>(form.DBGridRep->model());
        ASSERT_NE(reports, nullptr);
        int row = -1;
        for (int r = 0; r < reports->rowCount() && row < 0; ++r)
            if (reports->rawValue(r, QStringLiteral("DATE_BEG")).toDate() == QDate(2018, 3, 1)
                && reports->rawValue(r, QStringLiteral("INOGOR")).toString().trimmed() == QLatin1String("0")
                && reports->rawValue(r, QStringLiteral("OPLAT")).toInt() == 1)
                row = r;
        ASSERT_GE(row, 0) << "the accepted March report is not in the main window's list";
        form.DBGridRep->setCurrentIndex(reports->index(row, 0));
        const int repn = reports->rawValue(row, QStringLiteral("REPN")).toInt();
        int listed = -1;
        bool toMee = false, toEkmp = false;
        OnModal<vorlask::TFormReestr> reg([&](vorlask::TFormReestr& f) {
            listed = f.caseModel->rowCount();
            emit f.pmReestr->aboutToShow();
            toMee = f.N24->isEnabled();
            toEkmp = f.N25->isEnabled();
        });
        form.SpeedButtonReestrClick();
        EXPECT_TRUE(reg.seen) << "no register";
        EXPECT_GT(listed, 0);
        EXPECT_EQ(listed, count(c, QStringLiteral("select count(*) from stacion where repn = :r"), {{QStringLiteral("r"), repn}}));
        EXPECT_TRUE(toMee);
        EXPECT_TRUE(toEkmp);
    });
}

// The administrator's workplace on one machine, as step 7 tells: the README's settings added to
// the `vorlask.ini` of the other workplaces (logins in force by the setting, a database of its
// own on a server), a login as SYSDBA shows "Раздел администратора". While `Logins=1` stays, the
// embedded database of steps 3 and 6 is refused with a message that says what to do; once the
// line is taken out, as the step ends, that workplace starts again without a login.
TEST_F(ReadmeWorkplacesTest, AdministratorsMenuAppearsOnOneMachine)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    using namespace zared::vorlask;
    const QString file = server.fromTemplate(QStringLiteral("readme-admin"), QStringLiteral("report"), true);
    const auto embedded = TestDatabase::create(QStringLiteral("report"), true);
    const Workplace admin = readmeWorkplace(QStringLiteral("administration"));
    ASSERT_FALSE(admin.vorlask.isEmpty());
    ASSERT_TRUE(readmeStep(QStringLiteral("Administrator")).contains(QStringLiteral("take the line `Logins=1` out")))
        << "the README leaves logins in force for the other workplaces";
    // The server's entry below the data folder's own: entry 0, which `DefaultDatabase=0`
    // preselects, stays the database of the other workplaces (the file below has that order).
    ASSERT_TRUE(readmeStep(QStringLiteral("Administrator")).simplified().contains(
        QStringLiteral("under `[DataBases]`, below the line `Stac2018=…` there, the line `Server2018=Server 2018`")));
    QByteArray params;
    for (const QString& s : admin.vorlask)
        if (s.contains(u'='))
            params += s.toUtf8() + "\r\n";
    const QString iniPath = dir.file(QStringLiteral("vorlask.ini"));
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Params]\r\n" + params + "[DataBases]\r\nStac2018=Stac 2018\r\nServer2018=Server 2018\r\n[Stac2018]\r\nMainSDB="
              + embedded->path().toUtf8() + "\r\nYear=2018\r\n[Server2018]\r\nMainSDB=" + server.address(file).toUtf8()
              + "\r\nYear=2018\r\n");
    ini.close();

    registry::Registry reg = registry::Registry::atFile(dir.file(QStringLiteral("vorlask-registry.ini")));
    reg.open();
    // One start on the database named `choice`; `loginFields`: whether the dialog showed them.
    const auto start = [&](const QString& choice, bool& loginFields) {
        ResetWorkingState();
        dlg.clear();
        TWxDBase::Environment env;
        env.exeDir = dir.path();
        env.isDomainAuth = [] { return false; }; // a machine of no domain
        env.runLoginDialog = [&](TSelectYearForm& f) {
            f.show();
            loginFields = f.gbAuth->isVisible();
            f.ComboBoxYears->setCurrentIndex(f.ComboBoxYears->findText(choice));
            f.edUserName->setText(QStringLiteral("SYSDBA"));
            f.edPassword->setText(server.password);
            f.ButtonOpenClick();
            return f.result();
        };
        env.serverInfo = TWxDBase::systemEnvironment().serverInfo;
        env.registry = &reg;
        env.today = QDate(2018, 6, 15);
        env.showSplash = false;
        auto form = std::make_unique<TMainForm>();
        const StartResult started = form->FormCreate(env);
        return std::make_pair(std::move(form), started);
    };

    bool loginFields = false;
    {
        auto [form, started] = start(QStringLiteral("Server 2018"), loginFields);
        ASSERT_EQ(started.outcome, StartResult::Outcome::Connected) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        EXPECT_TRUE(loginFields);
        form->show();
        QApplication::processEvents();
        bool adminMenu = false;
        for (QAction* a : form->menuBar()->actions())
            if (a->text().remove(u'&') == QStringLiteral("Раздел администратора"))
                adminMenu = a->isVisible();
        EXPECT_TRUE(adminMenu);
    }
    {
        auto [form, started] = start(QStringLiteral("Stac 2018"), loginFields);
        EXPECT_NE(started.outcome, StartResult::Outcome::Connected);
        const QStringList said = dlg.texts(dialogs::DialogKind::Error);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(QStringLiteral("удалите строку Logins=1 из раздела [Params] файла vorlask.ini")))
            << said[0].toStdString();
    }
    // The line taken out, as in an editor.
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    ASSERT_TRUE(text.contains("Logins=1\r\n"));
    text.replace("Logins=1\r\n", "");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();
    {
        auto [form, started] = start(QStringLiteral("Stac 2018"), loginFields);
        EXPECT_EQ(started.outcome, StartResult::Outcome::Connected) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        EXPECT_FALSE(loginFields);
    }
    ResetWorkingState();
}

} // namespace

namespace {

// "Several workstations" followed word by word on one machine with the suite's server in place of
// the fund's: the databases made by the section's commands as written, a workstation made by
// scripts/run and pointed at the server as the section says, scripts/run started again leaving
// that so, and both programs at work on the server: the sample taken in, Vorlask on the server's
// database.
TEST_F(ReadmeWorkplacesTest, TheServerSectionFollowedAsWrittenWorksOnTheServer)
{
    // Slow by need: the databases are made by the scripts, the samples priced, the sample taken in.
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString section = readmeSection(QStringLiteral("Several workstations"));
    ASSERT_FALSE(section.isEmpty());
    // The fund's server and folder, as the section writes them, stand for the suite's server and a
    // folder of its own.
    const QString folderName = server.uniqueFileName(QStringLiteral("readme-server")).chopped(4); // no ".fdb"
    const QString folder = QDir(server.dir).filePath(folderName);
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto here = [&](QString text) {
        return text.replace(QStringLiteral("fbserver/3050:/srv/zared"), server.server + u':' + folder);
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ASSERT_TRUE(section.contains(QStringLiteral("export ZARED_ADMIN_PASSWORD=")));
    env.insert(QStringLiteral("ZARED_ADMIN_PASSWORD"), server.password);
    env.insert(QStringLiteral("ZARED_SKIP_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BUILD_DIR"), QString::fromUtf8(ZARED_BUILD_DIR));

    // 2. The databases.
    QStringList commands;
    for (const QString& line : section.split(u'\n'))
        if (line.trimmed().startsWith(QStringLiteral("scripts/create-db")))
            commands << here(line.trimmed());
    ASSERT_EQ(commands.size(), 2) << "the section makes the report and the acts database";
    for (const QString& c : commands) {
        const ScriptRun made = runScript(c, env);
        ASSERT_EQ(made.code, 0) << c.toStdString() << "\n" << made.output.toStdString();
    }

    // The workstation: a first `scripts/run tolvek`, the programs being stand-ins that end at once
    // (beside the suite's own tools).
    const QString build = scriptBuild();
    const QString data = dir.file(QStringLiteral("station"));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    env.insert(QStringLiteral("ZARED_DATA"), data);
    ASSERT_TRUE(section.contains(QStringLiteral("Start\n`scripts/run tolvek` once and close it")));
    const ScriptRun first = runScript(QStringLiteral("scripts/run tolvek"), env);
    ASSERT_EQ(first.code, 0) << first.output.toStdString();

    // Its settings pointed at the server, line by line as the section gives them.
    const QList<ReadmeSetting> settings = readmeSettings(section);
    const QString tolvekIni = data + QStringLiteral("/tolvek.ini");
    const QString vorlaskIni = build + QStringLiteral("/vorlask/vorlask.ini");
    QStringList keys;
    for (const ReadmeSetting& s : settings) {
        ini::IniFile ini(s.file == u"tolvek.ini" ? tolvekIni : vorlaskIni);
        ASSERT_TRUE(ini.writeString(s.section, s.key, here(s.value)));
        keys << s.file + u' ' + s.section + u' ' + s.key;
    }
    EXPECT_EQ(keys, (QStringList{"tolvek.ini Options IBDBase", "tolvek.ini Options AKTConStr", "vorlask.ini Params AKTConStr",
                                 "vorlask.ini Stac2018 MainSDB"}));
    const QString reportDb = here(QStringLiteral("fbserver/3050:/srv/zared/stac2018.fdb"));

    // Started again, scripts/run leaves them and says so, and names the server's database.
    QFile before(tolvekIni);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray written = before.readAll();
    before.close();
    for (const char* program : {"tolvek", "vorlask"}) {
        const ScriptRun again = runScript(QStringLiteral("scripts/run ") + QString::fromLatin1(program), env);
        ASSERT_EQ(again.code, 0) << again.output.toStdString();
        EXPECT_TRUE(again.output.contains(QStringLiteral("оставлен \"") + reportDb + u'"')) << again.output.toStdString();
        EXPECT_TRUE(again.output.contains(QStringLiteral(": ") + reportDb + u'\n')) << again.output.toStdString();
    }
    QFile after(tolvekIni);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), written);

    // Tolvek on the server takes the sample in, as "The first hour" tells.
    qputenv("ZARED_ADMIN_PASSWORD", server.password.toUtf8());
    struct Unset {
        ~Unset() { qunsetenv("ZARED_ADMIN_PASSWORD"); }
    } unset;
    db::Connection onServer;
    onServer.open(server.sysdba(folderName + QStringLiteral("/stac2018.fdb")));
    const QString month = QStringLiteral("select count(*) from reports where lpu = 1 and oplat = 1 and date_beg = '2018-03-01'");
    {
        DataFolder station;
        station.path = data;
        tolvek::TDM dm;
        auto w = startTolvek(dm, station);
        ASSERT_EQ(w->CurrentLpuId(), 1);
        w->bbGoDir->click();
        ASSERT_EQ(w->CurrentFolder(), QDir::cleanPath(station.sample())) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        w->bbTolvek->click();
        EXPECT_EQ(count(onServer, month), 2) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        const QString act = actText(station.sample());
        EXPECT_TRUE(act.contains(QStringLiteral("Суммы предоставленные ЛПУ и посчитанные ТФ ОМС сошлись."))) << act.toStdString();
        closeTolvek(w);
    }

    // Vorlask beside its vorlask.ini opens the server's database, preselected.
    {
        using namespace zared::vorlask;
        ResetWorkingState();
        registry::Registry reg = registry::Registry::atFile(dir.file(QStringLiteral("vorlask-registry.ini")));
        reg.open();
        TWxDBase::Environment venv = SampleStart(build + QStringLiteral("/vorlask"), reg);
        QString chosen;
        venv.runLoginDialog = [&](TSelectYearForm& f) {
            chosen = f.ComboBoxYears->currentText();
            f.ButtonOpenClick();
            return f.result();
        };
        auto form = std::make_unique<TMainForm>();
        const StartResult started = form->FormCreate(venv);
        ASSERT_EQ(started.outcome, StartResult::Outcome::Connected) << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
        EXPECT_EQ(chosen, QStringLiteral("Стационар 2018"));
        EXPECT_EQ(form->WxDBName->text(), reportDb.toLower());
        EXPECT_EQ(form->data()->MainSDB.scalar(QStringLiteral("select count(*) from reports where date_beg = '2018-03-01'")).toInt(), 2);
        form.reset();
        ResetWorkingState();
    }
}

} // namespace

namespace {

// The running processes of `program` whose working folder lies in `under`, each with that folder.
QList<QPair<qint64, QString>> programsWorkingIn(const QString& program, const QString& under)
{
    QList<QPair<qint64, QString>> found;
    const QString exe = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) != exe)
            continue;
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        if (cwd == under || cwd.startsWith(under + u'/'))
            found.append({pid, cwd});
    }
    return found;
}

// Whether the process holds the file open.
bool holdsOpen(qint64 pid, const QString& file)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds + u'/' + fd) == file)
            return true;
    return false;
}

// Whether the process has ended (gone, or a zombie its parent has not yet reaped).
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype after = text.lastIndexOf(')');
    return after < 0 || text.mid(after + 2, 1) == "Z";
}

// Vorlask's "Прием отчетов → Прием отчетов", clicked as a user clicks it, on the settings scripts/run
// writes, with two data folders as the README's workplaces have them (the hospital's made first,
// then the fund's): the menu starts the real Tolvek in the data folder Vorlask works on, where its
// tolvek.ini lies, and Tolvek opens that folder's database, not the other's.
TEST_F(ReadmeWorkplacesTest, TheIntakeMenuStartsTolvekOnTheDataFolderVorlaskWorksOn)
{
    // Slow by need: scripts/run makes two data folders with their samples, and Tolvek starts as a
    // program of its own.
    using namespace zared::vorlask;
    // The test, the scripts and the program Vorlask starts on one engine configuration.
    db::ensureFirebirdEnvironment();
    const QString build = scriptBuild({QStringLiteral("tolvek/tolvek")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZARED_SKIP_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    const QString hospital = dir.file(QStringLiteral("zared-okb"));
    const QString fund = dir.file(QStringLiteral("fund"));
    for (const QString& data : {hospital, fund}) {
        env.insert(QStringLiteral("ZARED_DATA"), data);
        const ScriptRun run = runScript(QStringLiteral("scripts/run"), env);
        ASSERT_EQ(run.code, 0) << run.output.toStdString();
    }

    ResetWorkingState();
    registry::Registry reg = registry::Registry::atFile(dir.file(QStringLiteral("vorlask-registry.ini")));
    reg.open();
    TWxDBase::Environment venv = SampleStart(build + QStringLiteral("/vorlask"), reg);
    auto form = std::make_unique<TMainForm>();
    ASSERT_EQ(form->FormCreate(venv).outcome, StartResult::Outcome::Connected)
        << dlg.texts(dialogs::DialogKind::Error).join(u'\n').toStdString();
    form->show();
    QApplication::processEvents();

    // The button "Прием отчетов" opens its menu; the item "Прием отчетов" in it is clicked.
    QMenu* menu = form->SBReports->menu();
    ASSERT_NE(menu, nullptr);
    bool clicked = false;
    QTimer onMenu;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&onMenu, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != menu) {
            if (waited.elapsed() > 10000 && QApplication::activePopupWidget())
                QApplication::activePopupWidget()->close();
            return;
        }
        onMenu.stop();
        for (QAction* a : menu->actions())
            if (a->text().remove(u'&') == QStringLiteral("Прием отчетов") && a->isVisible() && a->isEnabled()) {
                clicked = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                break;
            }
        if (!clicked)
            menu->close();
    });
    onMenu.start(20);
    QTest::mouseClick(form->SBReports, Qt::LeftButton);
    onMenu.stop();
    ASSERT_TRUE(clicked) << "the menu of the button shows no item \"Прием отчетов\"";

    // The program started: the one Tolvek working in a folder of this test's, ended at the end
    // whatever happens.
    const QString program = QString::fromUtf8(ZARED_BUILD_DIR "/tolvek/tolvek");
    const QString tree = QFileInfo(dir.path()).canonicalFilePath();
    QList<QPair<qint64, QString>> started;
    struct EndAll {
        QList<QPair<qint64, QString>>& started;
        ~EndAll()
        {
            for (const auto& p : started)
                if (!ended(p.first))
                    ::kill(pid_t(p.first), SIGKILL);
        }
    } endAll{started};
    QElapsedTimer clock;
    clock.start();
    while ((started = programsWorkingIn(program, tree)).isEmpty() && clock.elapsed() < 30000)
        QTest::qWait(50);
    ASSERT_EQ(started.size(), 1) << "no Tolvek started from the menu";
    const qint64 pid = started[0].first;
    const QString startFolder = started[0].second;
    EXPECT_EQ(startFolder.toStdString(), QFileInfo(fund).canonicalFilePath().toStdString());

    // It reaches the fund's database (the engine in the program opens the file), not the hospital's.
    const QString fundDb = QFileInfo(fund + QStringLiteral("/stac2018.fdb")).canonicalFilePath();
    const QString hospitalDb = QFileInfo(hospital + QStringLiteral("/stac2018.fdb")).canonicalFilePath();
    while (!holdsOpen(pid, fundDb) && !ended(pid) && clock.elapsed() < 120000)
        QTest::qWait(100);
    const auto log = [&] {
        QFile f(startFolder + QStringLiteral("/tolvek.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(no tolvek.log)");
    };
    EXPECT_TRUE(holdsOpen(pid, fundDb)) << "Tolvek started in " << startFolder.toStdString() << ": " << log();
    EXPECT_FALSE(holdsOpen(pid, hospitalDb));

    // SIGTERM closes it as its close box does.
    ::kill(pid_t(pid), SIGTERM);
    clock.restart();
    while (!ended(pid) && clock.elapsed() < 30000)
        QTest::qWait(100);
    EXPECT_TRUE(ended(pid)) << "Tolvek did not close on SIGTERM";
    form.reset();
    ResetWorkingState();
}

} // namespace
