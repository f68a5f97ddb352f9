#pragma once

// Crash tests of the runs that write an act. The run is made in a child process through
// Tolvek's window as a user makes it, killed for real (SIGKILL) at a kill point; then the
// program is started again on the same folder, as the user would, and the act is read.

#include "ActFile.h"
#include "RecordingProgress.h"
#include "TolvekWindow.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/testing/ChildTask.h"
#include "platform/xlsx/TemplateNames.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/IntakeServices.h"
#include "tolvek/core/RunState.h"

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

    QStringList args() const
    {
        return {startFolder, database, reportFolder, QString::fromUtf8(ini), QString::number(vidOp),
                forming ? QStringLiteral("forming") : QStringLiteral("intake"), QString::number(monthIndex),
                answerOk ? QStringLiteral("ok") : QStringLiteral("yes")};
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
        return r;
    }
};

// In the child: the program started on the run's folder, the engines installed by `install`
// (which also quiets their act viewers), the choices made and the intake button pressed.
// Boxes asking something are answered as the run says.
inline int PressIntakeButton(const ButtonRun& run, const std::function<void()>& install)
{
    QLocale::setDefault(QLocale::c());
    dialogs::ScriptedDialogs script;
    for (int i = 0; i < 20; ++i)
        script.answer(run.answerOk ? dialogs::Answer::Ok : dialogs::Answer::Yes);
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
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
    window->bbTolvek->click();
    return 0;
}

// The program's next start on the folder: its window opened and closed again. What it told
// the user is returned.
inline QStringList StartTolvekAgain(const QString& startFolder, const QString& database, const QByteArray& ini)
{
    dialogs::ScriptedDialogs script;
    dialogs::ScopedDialogs scoped(script);
    os::FixedHostFacts facts;
    facts.host = QStringLiteral("ws-12");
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

} // namespace zared::intake::testing
