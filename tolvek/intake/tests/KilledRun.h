#pragma once

// Crash tests of the runs that write an act. The run is made in a child process through
// Tolvek's window as a user makes it, killed for real (SIGKILL) at a kill point; then the
// program is started again on the same folder, as the user would, and the act is read.

#include "ActFile.h"
#include "FolderTree.h"
#include "IntakeAdapters.h"
#include "OmsIntakeService.h"
#include "RecordingProgress.h"
#include "TolvekWindow.h"

#include "bench/reportgen/ReportGenerator.h"
#include "platform/db/Connection.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "tolvek/core/ReportFolders.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/ChildTask.h"
#include "platform/xlsx/TemplateNames.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace zared::intake::testing {

// What the user chose before pressing the intake button.
struct ButtonRun {
    QString startFolder;  // where the program starts (tolvek.ini, the journal of acts)
    QString database;     // the report database
    QString reportFolder;
    QByteArray ini;       // more lines of tolvek.ini (the role, the region)
    int vidOp = 0;        // payment-kind list position: 0 ОМС, 1 бюджет
    bool forming = false; // "Сформировать"
    int monthIndex = 2;   // March
    bool answerOk = false; // questions are answered "Ok" (the packages' confirmation), else "Yes"
    QString host = QStringLiteral("ws-12"); // the workstation
    bool combined = false; // "Объединённый отчёт" (the fund's workplace) instead of the intake button

    QStringList args() const
    {
        return {startFolder, database, reportFolder, QString::fromUtf8(ini), QString::number(vidOp),
                forming ? QStringLiteral("forming") : QStringLiteral("intake"), QString::number(monthIndex),
                answerOk ? QStringLiteral("ok") : QStringLiteral("yes"), host,
                combined ? QStringLiteral("combined") : QStringLiteral("button")};
    }
    static ButtonRun fromArgs(const QStringList& a)
    {
        ButtonRun r;
        r.startFolder = a.value(0);
        r.database = a.value(1);
        r.reportFolder = a.value(2);
        r.ini = a.value(3).toUtf8();
        r.vidOp = a.value(4).toInt();
        r.forming = a.value(5) == QLatin1String("forming");
        r.monthIndex = a.value(6).toInt();
        r.answerOk = a.value(7) == QLatin1String("ok");
        r.host = a.value(8, r.host);
        r.combined = a.value(9) == QLatin1String("combined");
        return r;
    }
};

// In the child: the program started on the run's folder, the engines installed by `install`
// (which also quiets their act viewers), the choices made and the intake button (or the combined
// report's) pressed.
// Boxes asking something are answered as the run says. In the test's own process `told` gets
// what the program told the user (its start included).
inline int PressIntakeButton(const ButtonRun& run, const std::function<void()>& install, QStringList* told = nullptr)
{
    QLocale::setDefault(QLocale::c());
    dialogs::ScriptedDialogs script;
    for (int i = 0; i < 20; ++i)
        script.answer(run.answerOk ? dialogs::Answer::Ok : dialogs::Answer::Yes);
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = run.host;
    os::ScopedHostFacts scopedFacts(facts);
    tolvek::RunState() = tolvek::TolvekRunState{};
    tolvek::TDM dm;
    auto window = OpenTolvekWindowIn(run.startFolder, dm, run.database, run.ini);
    tolvek::InstallIntakeDispatch();
    install();
    tolvek::RunState().TemplateDir = xlsx::sourceTemplateDir();
    window->cbMonth->setCurrentIndex(run.monthIndex);
    window->cbVidOp->setCurrentIndex(run.vidOp);
    window->SetFolder(run.reportFolder);
    if (run.forming)
        window->rgps->setItemIndex(1);
    (run.combined ? window->obTolvek : window->bbTolvek)->click();
    if (told)
        for (const dialogs::DialogCall& c : script.messages())
            *told << c.text;
    window.reset();
    tolvek::SetDM(nullptr);
    return 0;
}

// The program's next start on the folder: its window opened and closed again. What it told
// the user is returned.
inline QStringList StartTolvekAgain(const QString& startFolder, const QString& database, const QByteArray& ini,
                                    const QString& host = QStringLiteral("ws-12"))
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = host;
    os::ScopedHostFacts scopedFacts(facts);
    tolvek::TDM dm;
    {
        auto window = OpenTolvekWindowIn(startFolder, dm, database, ini);
    }
    tolvek::SetDM(nullptr);
    QStringList told;
    for (const dialogs::DialogCall& c : script.messages())
        told << c.text;
    return told;
}

// In a child process: what the program told the user, into the file at `path` for the test to read.
inline int WriteTold(const QString& path, const QStringList& told)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(told.join(QStringLiteral("\n\n")).toUtf8());
    return 0;
}

// In a child process: the intake button pressed as ButtonRun's arguments `args` say, the OMS
// intake's act viewer and beep quiet; what the program told the user goes into the file of the
// argument after them.
inline int PressQuietOmsButtonTelling(const QStringList& args)
{
    QStringList told;
    PressIntakeButton(
        ButtonRun::fromArgs(args),
        [] {
            InstallOmsIntake();
            auto* service = dynamic_cast<OmsIntakeService*>(&tolvek::reportIntake());
            service->ShowAct = [](const QString&, bool) {};
            service->Beep = [] {};
        },
        &told);
    return WriteTold(args.value(10), told);
}

// The bytes of the file `path`; "<missing>" when it cannot be read.
inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes `bytes` as the whole file `path`, its folder made first.
inline void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The acts under `folder` (its subfolders too), working files apart.
inline QStringList ActsIn(const QString& folder)
{
    QStringList acts;
    for (QDirIterator it(folder, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        acts << it.next();
    acts.sort();
    return acts;
}

// An act's lines with the start time blanked: two runs of one report differ in nothing else.
inline QStringList ComparableLines(QStringList lines)
{
    static const QRegularExpression time(QStringLiteral("Время приема: \\d\\d:\\d\\d:\\d\\d"));
    for (QString& l : lines)
        l.replace(time, QStringLiteral("Время приема: --:--:--"));
    return lines;
}

// What a killed run left: the act as the next start finished it.
struct KilledAct {
    QString path;
    QStringList written; // the lines before the mark
    QString mark;        // the last line
    QStringList told;    // what the next start said
};

// Checks the act the next start finished: every line is a line of the whole act in its place,
// then an empty line and the mark. Fills `out`; false (with the failure reported) when the act
// is not so.
inline ::testing::AssertionResult FinishedActOf(const QString& folder, const QStringList& whole, KilledAct& out)
{
    const QStringList acts = ActsIn(folder);
    if (acts.size() != 1)
        return ::testing::AssertionFailure() << "acts found: " << acts.join(u' ').toStdString();
    out.path = acts.first();
    if (QFileInfo::exists(out.path + QStringLiteral(".part")))
        return ::testing::AssertionFailure() << "the working file is still there";
    const QStringList lines = readActLines(out.path);
    if (lines.size() < 3 || !lines.at(lines.size() - 2).isEmpty())
        return ::testing::AssertionFailure() << "no mark after an empty line:\n" << lines.join(u'\n').toStdString();
    out.mark = lines.last();
    out.written = lines.mid(0, lines.size() - 2);
    const QStringList expected = ComparableLines(whole).mid(0, out.written.size());
    if (ComparableLines(out.written) != expected)
        return ::testing::AssertionFailure() << "written before the kill:\n"
                                             << out.written.join(u'\n').toStdString() << "\nthe whole act:\n"
                                             << whole.join(u'\n').toStdString();
    return ::testing::AssertionSuccess();
}

// A small report of the hospital the crash tests kill runs of: every third patient from another
// territory, two cases with a finding.
inline void GenerateSmallReport(const QString& folder, int cases)
{
    reportgen::GeneratorOptions o;
    o.cases = cases;
    o.inogEvery = 3;
    o.faults = {QStringLiteral("sex")};
    o.faultCases = {1, 3};
    reportgen::GenerateReport(folder, o);
}

// The highest report number in the database.
inline int LastReport(db::Connection& report)
{
    return report.scalar(QStringLiteral("select coalesce(max(repn), 0) from reports")).toInt();
}

// The reports a run committed after `repn`, taken out again so that the next run meets the
// database as the first did (a stored report changes the cross-checks of the next).
inline QList<int> TakeOutReportsAfter(db::Connection& report, int repn)
{
    QList<int> taken;
    for (const SqlRow& r :
         DatabaseSource(report).select(QStringLiteral("select repn from reports where repn > :r"), {{"r", repn}}))
        taken << r.value(QStringLiteral("REPN")).toInt();
    for (int r : taken)
        tolvek::RemoveReportRows(report, r);
    return taken;
}

struct Kill {
    QString at;
    KilledAct act;
    int reportsKept = 0; // report rows the killed run left, as the next start found them
};

// The run of `base` made whole by the child task `task`, then again in a fresh copy of the
// report (made by `makeReport` into the folder it is given, under `runsFolder`) killed at each
// act phase in turn, until a run passes no further phase, and after each act line of
// `lineKills` (0 and below count back from the whole act's last line). After each kill the
// program starts again; every act it finished is checked against the whole one, and
// `afterStart` (when given) looks at the run's folder as the start left it.
inline QList<Kill> KillAtEveryPhase(const char* task, const ButtonRun& base, const QString& runsFolder,
                                    const std::function<void(const QString&)>& makeReport, db::Connection& report,
                                    const QList<int>& lineKills, QStringList* wholeAct = nullptr,
                                    const std::function<void(const ButtonRun&, const Kill&)>& afterStart = {})
{
    QList<Kill> kills;
    int n = 0;
    const auto freshRun = [&] {
        ButtonRun r = base;
        r.reportFolder = QDir(runsFolder).filePath(QStringLiteral("run%1").arg(n++));
        makeReport(r.reportFolder);
        return r;
    };
    const int before = LastReport(report);
    const ButtonRun first = freshRun();
    const zared::testing::ChildEnd clean = zared::testing::runChildTask(task, first.args());
    EXPECT_EQ(clean.exitCode, 0) << clean.output.constData();
    const QStringList acts = ActsIn(first.reportFolder);
    EXPECT_EQ(acts.size(), 1) << acts.join(u' ').toStdString();
    const QStringList whole = readActLines(acts.value(0));
    if (wholeAct)
        *wholeAct = whole;
    EXPECT_GT(whole.size(), 10);
    TakeOutReportsAfter(report, before);
    if (::testing::Test::HasFailure())
        return kills;

    QStringList killAts;
    for (int line : lineKills)
        killAts << QStringLiteral("act.line:%1").arg(line > 0 ? line : int(whole.size()) + line);
    for (int phase = 1;; ++phase) {
        const QString at = phase <= killAts.size() ? killAts.at(phase - 1)
                                                   : QStringLiteral("act.phase:%1").arg(phase - killAts.size());
        SCOPED_TRACE(at.toStdString());
        const ButtonRun run = freshRun();
        const zared::testing::ChildEnd end = zared::testing::runChildTask(task, run.args(), at);
        if (!end.killed) {
            // A phase the run no longer reaches: it ended whole.
            EXPECT_TRUE(at.startsWith(QStringLiteral("act.phase"))) << end.output.constData();
            EXPECT_EQ(end.exitCode, 0) << end.output.constData();
            TakeOutReportsAfter(report, before);
            break;
        }
        Kill k;
        k.at = at;
        k.act.told = StartTolvekAgain(base.startFolder, base.database, base.ini);
        EXPECT_TRUE(FinishedActOf(run.reportFolder, whole, k.act));
        // Regression: the dead run's empty working folders and its lock stayed in the folder.
        EXPECT_EQ(EmptyFoldersUnder(run.reportFolder), QStringList());
        EXPECT_FALSE(QFileInfo::exists(QDir(run.reportFolder).filePath(tolvek::IntakeLockFileName)));
        EXPECT_TRUE(k.act.told.join(u'\n').contains(k.act.path)) << k.act.told.join(u'\n').toStdString();
        if (afterStart)
            afterStart(run, k);
        k.reportsKept = int(TakeOutReportsAfter(report, before).size());
        kills << k;
        if (phase > 60) {
            ADD_FAILURE() << "the run never ends";
            break;
        }
    }
    return kills;
}

} // namespace zared::intake::testing
