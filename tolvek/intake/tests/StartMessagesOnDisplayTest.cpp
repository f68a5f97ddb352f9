// The program's start after a forming killed for real, on a real X display under a window
// manager: every message of the start stays on the screen until the user clicks its OK, and the
// main window comes after the last one. A termination signal during the start dismisses the box
// that is up, and the window closes as soon as it stands.

#include "KilledRun.h"
#include "LoadFixture.h"
#include "OmsIntakeService.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/testing/TestDatabase.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace zared;
using namespace zared::intake;
using namespace zared::intake::testing;

namespace {

// "Сформировать" pressed in the window on this workstation (its real name, as the program will
// have it at its next start), the act viewer quiet; the test kills it at a kill point.
ZARED_CHILD_TASK(FormingOnThisWorkstation)
{
    const ButtonRun run = ButtonRun::fromArgs(args);
    QLocale::setDefault(QLocale::c());
    dialogs::ScriptedDialogs script;
    for (int i = 0; i < 20; ++i)
        script.answer(dialogs::Answer::Yes);
    dialogs::ScopedDialogs scoped(script);
    tolvek::RunState() = tolvek::TolvekRunState{};
    tolvek::TDM dm;
    auto window = OpenTolvekWindowIn(run.startFolder, dm, run.database, run.ini);
    tolvek::InstallIntakeDispatch();
    InstallOmsIntake();
    auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
    RecordingProgress progress;
    service->ShowAct = [](const QString&, bool) {};
    service->Progress = &progress;
    service->Beep = [] {};
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window->cbMonth->setCurrentIndex(run.monthIndex);
    window->SetFolder(run.reportFolder);
    window->rgps->setItemIndex(1);
    window->bbTolvek->click();
    return 0;
}

// A display of its own: Xvfb on a free display number, and openbox managing it.
class Display {
public:
    // Empty when the display stands; else why no display can be started.
    QString start()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("no display can be started here: %1 is not installed").arg(QLatin1String(tool));
        // Xvfb names the display it took on the descriptor given.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(10000) || !server_.waitForReadyRead(20000))
            return QStringLiteral("no display can be started here: Xvfb did not start (%1)")
                .arg(QString::fromLocal8Bit(server_.readAllStandardError()));
        name_ = QLatin1Char(':') + QString::fromLatin1(server_.readAllStandardOutput()).trimmed();
        return QString();
    }
    // Starts the window manager; whether it came up.
    bool managed()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        manager_.setProcessEnvironment(env);
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!manager_.waitForStarted(10000))
            return false;
        // Up, it keeps windows of its own ("OPENBOX_FOCUS_CYCLE_POPUP").
        for (int i = 0; i < 200; ++i) {
            if (!run({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("openbox")}).isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    ~Display()
    {
        for (QProcess* p : {&manager_, &server_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    const QString& name() const { return name_; }

    // xdotool's output, on this display. It reads the windows' titles in the locale's code page
    // and matches them there: the Russian titles need a UTF-8 locale whatever the suite runs in
    // (an account without LANG has none).
    QString run(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The visible windows whose title matches `title` (a regular expression).
    QStringList visible(const QString& title) const
    {
        return run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The first such window to show within `seconds`.
    std::optional<QString> await(const QString& title, int seconds) const
    {
        for (int i = 0; i < seconds * 10; ++i) {
            const QStringList found = visible(title);
            if (!found.isEmpty())
                return found.first();
            QThread::msleep(100);
        }
        return std::nullopt;
    }
    bool gone(const QString& window, int seconds) const
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (!visible(QStringLiteral(".*")).contains(window))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // A click of the mouse on the OK of a message box: its only button, at the lower right.
    void clickOk(const QString& window) const
    {
        QMap<QString, int> g;
        for (const QString& line :
             run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(QLatin1Char('\n')))
            g.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        run({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(g.value(QStringLiteral("WIDTH")) - 50), QString::number(g.value(QStringLiteral("HEIGHT")) - 22),
             QStringLiteral("click"), QStringLiteral("1")});
    }

private:
    QProcess server_;
    QProcess manager_;
    QString name_;
};

} // namespace

TEST(StartMessagesOnDisplay, EachStaysUntilClickedAndATerminationEndsTheStart)
{
    Display display;
    if (const QString whyNot = display.start(); !whyNot.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    ASSERT_TRUE(display.managed()) << "openbox did not come up on " << display.name().toStdString();
    const QString box = QStringLiteral("^Информация$");
    for (const bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "a termination at the first message" : "every message answered by a click");
        auto db = zared::testing::TestDatabase::create(QStringLiteral("report"), true);
        skipSeededNumbers(db->connection());
        reportgen::FillSampleReferences(db->connection(), reportgen::GeneratorOptions{});
        zared::testing::TempDir start;
        ButtonRun forming;
        forming.startFolder = start.path();
        forming.database = db->path();
        forming.ini = "Who_Detail=1\r\n[Region]\r\nHomeRegionCode=" + kHome.toUtf8() + "\r\n";
        forming.forming = true;
        forming.reportFolder = start.file(QStringLiteral("reports/hosp"));
        reportgen::GeneratorOptions o;
        o.cases = 6;
        o.inogEvery = 3;
        reportgen::GenerateReport(forming.reportFolder, o);
        const zared::testing::ChildEnd killed =
            zared::testing::runChildTask(QStringLiteral("FormingOnThisWorkstation"), forming.args(), QStringLiteral("archive.act"));
        ASSERT_TRUE(killed.killed) << killed.output.constData();

        // The program started again by the user, on the display.
        QProcess tolvek;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), start.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), start.file(QStringLiteral("config")));
        // In a desktop session's UTF-8 locale, whatever the suite runs in: without one the window's
        // old-style title (WM_NAME, which xdotool searches) is typed as Latin-1 while it holds
        // UTF-8, and the Russian titles are searched for in vain.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        tolvek.setProcessEnvironment(env);
        tolvek.setWorkingDirectory(start.path());
        tolvek.setProcessChannelMode(QProcess::MergedChannels);
        tolvek.start(QStringLiteral(ZARED_TOLVEK), {});
        ASSERT_TRUE(tolvek.waitForStarted(10000));
        struct Stop {
            QProcess& p;
            ~Stop()
            {
                if (p.state() != QProcess::NotRunning) {
                    p.kill();
                    p.waitForFinished(10000);
                }
            }
        } stop{tolvek};

        // The act's place, the files taken back, the reports removed: three messages, each on the
        // screen until answered.
        for (int message = 1; message <= 3; ++message) {
            SCOPED_TRACE(message);
            const std::optional<QString> shown = display.await(box, 60);
            ASSERT_TRUE(shown) << tolvek.readAll().constData();
            QThread::msleep(1000);
            ASSERT_TRUE(display.visible(box).contains(*shown)) << "the message went by itself";
            if (terminated && message == 1)
                ::kill(pid_t(tolvek.processId()), SIGTERM);
            else
                display.clickOk(*shown);
            ASSERT_TRUE(display.gone(*shown, 10)) << "the message was not answered";
        }
        if (terminated) {
            // The window closes as soon as it stands, and the program ends as "Закрыть" ends it.
            ASSERT_TRUE(tolvek.waitForFinished(30000)) << "the termination was lost";
        } else {
            ASSERT_TRUE(display.await(QStringLiteral("^Прием отчетов от ЛПУ"), 60)) << tolvek.readAll().constData();
            EXPECT_EQ(tolvek.state(), QProcess::Running);
            ::kill(pid_t(tolvek.processId()), SIGTERM);
            ASSERT_TRUE(tolvek.waitForFinished(30000));
        }
        EXPECT_EQ(tolvek.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tolvek.exitCode(), 0) << tolvek.readAll().constData();
    }
}
