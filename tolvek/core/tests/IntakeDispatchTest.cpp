// The intake button and the folder button against a recording double of the window, the
// databases and the two intakes.
#include "tolvek/runs/FolderLock.h"
#include "IntakeDispatch.h"
#include "RunState.h"
#include "tolvek/intake/FormingFolders.h"

#include "platform/db/LockFolderGuard.h"
#include "platform/db/SchemaStepError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/MadeFiles.h"
#include "platform/testing/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

using namespace zared;
using namespace zared::tolvek;

namespace {

class RecordingHost : public DispatchHost {
public:
    // Choices.
    QString separator = QStringLiteral(".");
    int kindIndex = 0;
    int lpu = 7;
    int stayIndex = 0;
    bool formingMode = false;
    bool analiz = false;
    QString folder;
    int who = 2;
    QString reppath;
    int y = 2024;
    int m = 3;
    QMap<QString, QString> lpuRow;
    // Databases and packages.
    bool actsOn = false;
    bool actsDown = false;
    bool actsStepFails = false; // the acts database's upkeep stops at a step
    bool actsHeldElsewhere = false; // another program holds its file under another lock folder
    bool actsOpen = false;
    bool identName = false;
    bool identOpen = false;
    QString identFailure;
    bool packagesFound = false;
    bool packagesProceed = false;
    // The journal of runs (empty: none), and what finishing the dead runs in the folder says is
    // left (empty: nothing).
    QString journal;
    QString deadRunsLeft;
    // Called as the packages are looked for ("detect") and as an engine starts ("oms", "budget").
    std::function<void(const QString& step)> onStep;

    QStringList calls;

    QString decimalSeparator() const override { return separator; }
    int paymentKindIndex() const override { return kindIndex; }
    int lpuId() const override { return lpu; }
    int stayTypeIndex() const override { return stayIndex; }
    bool forming() const override { return formingMode; }
    bool operAnaliz() const override { return analiz; }
    QString reportFolder() const override { return folder; }
    int whoDetail() const override { return who; }
    void setReportPeriod() override { calls << "period"; }
    QString repPath() const override { return reppath; }
    int year() const override { return y; }
    int month() const override { return m; }
    QString lpuFolderValue(const QString& field) const override { return lpuRow.value(field); }
    void setFolder(const QString& f) override { calls << "folder " + f; }
    bool actsEnabled() const override { return actsOn; }
    void connectActs() override
    {
        calls << "acts connect";
        if (actsDown)
            throw std::runtime_error("unavailable database");
        if (actsStepFails)
            throw zared::db::SchemaStepError(QStringLiteral("таблица SELECTIONS"), QStringLiteral("860-selections.sql, строка 4"),
                                             zared::db::DbError(QStringLiteral("unsuccessful metadata update"), -607),
                                             QStringLiteral("/var/db/acts.fdb"));
        if (actsHeldElsewhere)
            throw zared::db::OtherLockFolderError(QStringLiteral("/data/acts.fdb"),
                                                  {4242, QStringLiteral("tolvek"), QString(), QStringLiteral("/data/firebird/lock")},
                                                  QStringLiteral("/home/u/.local/share/zared/firebird/lock"));
        actsOpen = true;
    }
    bool actsConnected() const override { return actsOpen; }
    void disconnectActs() override
    {
        calls << "acts disconnect";
        actsOpen = false;
    }
    QString runJournalFolder() const override { return journal; }
    QString finishDeadRunsIn(const QString&) override
    {
        calls << "finish dead runs";
        return deadRunsLeft;
    }
    bool identConfigured() const override { return identName; }
    bool identConnected() const override { return identOpen; }
    QString connectIdent() override
    {
        calls << "ident connect";
        return identFailure;
    }
    void detectXmlPackages(bool& found, bool& proceed) override
    {
        step("detect");
        found = packagesFound;
        proceed = packagesProceed;
    }
    // The forming folders as the report intake prepares them.
    void prepareFormingFolders(const QString& f, const QString& oplatFolder, int tipStac, const UndoNote& note) override
    {
        PrepareFormingFolders(f, oplatFolder, tipStac, note);
    }
    void acceptOmsReport() override { step("oms"); }
    void acceptBudgetReport() override { step("budget"); }
    void reopenLpuList() override { calls << "reopen"; }

private:
    void step(const QString& name)
    {
        calls << name;
        if (onStep)
            onStep(name);
    }
};

class IntakeDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<dialogs::ScopedDialogs>(dlg);
        host.folder = tmp.path();
        state = TolvekRunState{};
    }
    dialogs::ScriptedDialogs dlg;
    std::unique_ptr<dialogs::ScopedDialogs> scope;
    zared::testing::TempDir tmp;
    RecordingHost host;
    TolvekRunState state;
};

} // namespace

// A kind no engine takes is refused before anything of a run is done (the acts database, the
// packages' question, the trace file), naming it and the kinds that are taken.
TEST_F(IntakeDispatchTest, EachPaymentKindStartsItsEngine)
{
    host.actsOn = true;
    const struct {
        int index;
        QStringList calls;
        const char* refused; // the kind named in the refusal
    } cases[] = {
        {0, {"period", "acts connect", "finish dead runs", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
        {1, {"period", "acts connect", "finish dead runs", "detect", "budget", "acts disconnect", "reopen"}, nullptr},
        {2, {}, "платные услуги"},
        {3, {}, "ДМС"},
        {4, {}, "другое"},
        {5, {"period", "acts connect", "finish dead runs", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
        {6, {"period", "acts connect", "finish dead runs", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        host.calls.clear();
        dlg.clear();
        host.kindIndex = c.index;
        state.CurLpuId = 0;
        state.WarnList = {rWarn{1, "old", "old"}};
        RunIntakeButton(host, state);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(state.CurLpuId, c.refused ? 0 : 7);
        EXPECT_EQ(state.WarnList.isEmpty(), !c.refused);
        const QList<dialogs::DialogCall> said =
            c.refused ? QList<dialogs::DialogCall>{{dialogs::DialogKind::Warning, "Предупреждение",
                                                    QStringLiteral("Отчеты вида оплаты \"%1\" программа не принимает и не "
                                                                   "формирует. Выберите один из видов оплаты: \"ОМС\", "
                                                                   "\"бюджет\", \"ВМП\" или \"Реабилитация\", и нажмите "
                                                                   "\"Найти папку\".")
                                                        .arg(QString::fromUtf8(c.refused))}}
                      : QList<dialogs::DialogCall>{};
        EXPECT_EQ(dlg.messages(), said);
    }
}

// A step of the acts database's upkeep that fails refuses the run as a connection that fails
// does, but the user is told which object failed and what restores that database, not to
// check the settings.
TEST_F(IntakeDispatchTest, AFailedUpkeepStepOfTheActsDatabaseIsNamedAndRefusesTheRun)
{
    host.actsOn = true;
    host.actsStepFails = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "acts disconnect"}));
    ASSERT_EQ(dlg.messages().size(), 1);
    const dialogs::DialogCall shown = dlg.messages()[0];
    EXPECT_EQ(shown.kind, dialogs::DialogKind::Warning);
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Схема базы данных /var/db/acts.fdb не приведена к версии программы: не "
                                                     "выполнен шаг обновления «таблица SELECTIONS» (860-selections.sql, строка 4). ")))
        << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains(QStringLiteral("«gbak -b /var/db/acts.fdb копия.fbk»"))) << shown.text.toStdString();
    EXPECT_FALSE(shown.text.contains(QStringLiteral("Проверьте настройки"))) << shown.text.toStdString();
}

// Regression: an acts database that a program of an earlier version holds under another lock
// folder refused the run with "Проверьте настройки подключения", naming neither the program nor
// what to do.
TEST_F(IntakeDispatchTest, AnActsDatabaseHeldUnderAnotherLockFolderNamesItsHolderAndRefusesTheRun)
{
    host.actsOn = true;
    host.actsHeldElsewhere = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "acts disconnect"}));
    ASSERT_EQ(dlg.messages().size(), 1);
    const QString shown = dlg.messages()[0].text;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Не удалось открыть базу данных /data/acts.fdb: ее держит открытой программа "
                                                "tolvek (процесс 4242) с папкой блокировок Firebird /data/firebird/lock")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Проверьте настройки"))) << shown.toStdString();
}

TEST_F(IntakeDispatchTest, ActsDatabaseConnectedForTheEngineAndRefusedRunWhenDown)
{
    host.actsOn = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "detect", "oms", "acts disconnect", "reopen"}));

    // Down: nothing more of the run happens, and the next run tries again.
    host.calls.clear();
    host.actsDown = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "acts disconnect"}));
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages()[0], (dialogs::DialogCall{dialogs::DialogKind::Warning, "Ошибка подключения",
                                                      "Необходимо подключение к базе актов!Проверьте настройки "
                                                      "подключения и перезапустите программу"}));
    host.calls.clear();
    host.actsDown = false;
    host.kindIndex = 1;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "detect", "budget", "acts disconnect", "reopen"}));
}

TEST_F(IntakeDispatchTest, DecimalCommaStopsTheRunBeforeAnything)
{
    host.separator = QStringLiteral(",");
    state.CurLpuId = 99;
    RunIntakeButton(host, state);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(state.CurLpuId, 99);
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages()[0].caption, "Предупреждение");
    EXPECT_EQ(dlg.messages()[0].text,
              "Для корректной работы программы необходимо, чтобы системный разделитель целой и дробной части\n\r"
              "был равен \"точке\". Установите через \"Панель управления - Язык и региональные стандарты\"");
}

TEST_F(IntakeDispatchTest, PackagesThatAreNotToBeTakenInRunNoEngine)
{
    host.actsOn = true;
    host.identName = true;
    host.packagesFound = true;
    host.packagesProceed = false;
    host.who = 1;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "detect", "ident connect", "acts disconnect"}));
    EXPECT_TRUE(state.UploadMode);
    EXPECT_EQ(state.XmlRepKind, 2);

    host.calls.clear();
    host.packagesProceed = true;
    host.identOpen = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "detect", "oms", "acts disconnect"}));
}

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each run of the round-the-clock stay writes its trace under a working name, which its entry in
// the journal notes as its own (a run killed meanwhile leaves nothing of it), and the trace takes
// the name "AnalizOperat.txt" whole when the run ends, in place of the trace before: one trace,
// the last run's. While a run works the trace before stands whole. Regression: each run added an
// empty "AnalizOperat_2.txt", "_3.txt"… beside it, and after "_9999" the intake would not start.
TEST_F(IntakeDispatchTest, EachRunsTraceReplacesTheOneBeforeUnderItsName)
{
    zared::testing::TempDir start;
    host.journal = start.file(QStringLiteral(".acts-in-progress"));
    const QString trace = tmp.file("AnalizOperat.txt");
    {
        QFile f(trace);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old trace");
    }
    host.analiz = true;
    host.stayIndex = 1;
    RunIntakeButton(host, state);
    EXPECT_FALSE(state.OperatLogOn);
    EXPECT_EQ(contentsOf(trace), "old trace");

    host.stayIndex = 0;
    for (const QByteArray& written : {QByteArray("first run"), QByteArray("second run")}) {
        const QByteArray before = contentsOf(trace);
        host.onStep = [&](const QString& step) {
            if (step != u"oms")
                return;
            ASSERT_TRUE(state.OperatLogOn);
            ASSERT_TRUE(state.OperatLog && state.OperatLog->isOpen());
            EXPECT_NE(state.OperatLog->fileName(), trace);
            state.OperatLog->write(written);
            state.OperatLog->flush();
            EXPECT_EQ(contentsOf(trace), before) << "the trace before stands whole while the run works";
            const QStringList entries = QDir(host.journal).entryList({"*.act"}, QDir::Files);
            ASSERT_EQ(entries.size(), 1);
            const QString entry = QString::fromUtf8(contentsOf(QDir(host.journal).filePath(entries.first())));
            // Made before it is noted: noted with what was made, it goes should the run die.
            EXPECT_TRUE(entry.contains("undo-remove " + state.OperatLog->fileName() + "\t"
                                       + os::fileIdentity(state.OperatLog->fileName()) + "\n"))
                << entry.toStdString();
            EXPECT_FALSE(entry.contains("work " + tmp.path())) << "the report folder is no working folder of the run";
        };
        RunIntakeButton(host, state);
        EXPECT_FALSE(state.OperatLog);
        EXPECT_EQ(contentsOf(trace), written);
        EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"AnalizOperat.txt"});
        EXPECT_EQ(QDir(host.journal).entryList({"*.act"}, QDir::Files), QStringList()) << "the run's entry goes with it";
    }
}

// Regression: a link planted at the trace's name had whatever it pointed at truncated. The link
// is never followed: the trace takes its place, and what it pointed at stays as it was (a
// dangling one is not made).
TEST_F(IntakeDispatchTest, TraceNeverFollowsALinkInTheReportFolder)
{
    zared::testing::TempDir elsewhere;
    const QString target = elsewhere.file("precious.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    for (const QString& linkTarget : {target, elsewhere.file("dangling.txt")}) {
        zared::testing::TempDir folder;
        const QString trace = folder.file("AnalizOperat.txt");
        ASSERT_TRUE(QFile::link(linkTarget, trace));
        host.folder = folder.path();
        host.analiz = true;
        host.stayIndex = 0;
        host.onStep = [&](const QString& step) {
            if (step == u"oms" && state.OperatLog)
                state.OperatLog->write("trace");
        };
        RunIntakeButton(host, state);
        EXPECT_FALSE(QFileInfo(trace).isSymLink());
        EXPECT_EQ(contentsOf(trace), "trace");
        EXPECT_FALSE(QFileInfo::exists(elsewhere.file("dangling.txt")));
    }
    EXPECT_EQ(contentsOf(target), "keep me");
}

TEST_F(IntakeDispatchTest, FormingModePreparesFoldersOnlyForItsPaymentKinds)
{
    QFile f(tmp.file("stacion.dbf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    host.formingMode = true;
    host.stayIndex = 1;

    host.kindIndex = 1;   // budget: no folders
    RunIntakeButton(host, state);
    EXPECT_FALSE(QFileInfo::exists(tmp.file("Отчет по стационару")));

    host.kindIndex = 5;   // high-tech care
    state.RepnCount = {3, 2};
    RunIntakeButton(host, state);
    EXPECT_EQ(state.OplatFolder, "ВМП");
    EXPECT_EQ(state.StacFolder, "СтДнПол");
    EXPECT_EQ(state.RepnCount[0], 0);
    EXPECT_EQ(state.RepnCount[1], 0);
    EXPECT_TRUE(QFileInfo::exists(tmp.file("Отчет по стационару/СтДнПол/2778/stacion.dbf")));
    EXPECT_TRUE(QFileInfo::exists(tmp.file("Отчет по стационару/СтДнПол/2779/stacion.dbf")));
    EXPECT_FALSE(QFileInfo::exists(tmp.file("Отчет по стационару/СтДнПол/2989")));

    // Upload mode forms from the packages: no dBase copies.
    QDir(tmp.file("Отчет по стационару")).removeRecursively();
    host.kindIndex = 6;
    host.packagesFound = host.packagesProceed = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(state.OplatFolder, "Реабилитация");
    EXPECT_FALSE(QFileInfo::exists(tmp.file("Отчет по стационару")));
}

namespace {

// Every file and folder below `folder` with what each file holds (the fixtures' files are short
// texts).
QMap<QString, QString> folderContents(const QString& folder)
{
    QMap<QString, QString> contents;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile f(path);
        contents.insert(QDir(folder).relativeFilePath(path),
                        QFileInfo(path).isDir()          ? QStringLiteral("<folder>")
                            : f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                                          : QStringLiteral("<unreadable>"));
    }
    return contents;
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Regression: the button opened the trace, had the packages' "temp" emptied and prepared the
// forming folders before the engine took the folder's lock: a run then refused, on a folder
// another workstation's live run held, deleted or rewrote that run's working files. Now the folder
// is taken first, after the acts database: a folder another run holds, or where a dead run's work
// waits, is refused by name and stays as it is, with no lock or journal entry of the refused run.
TEST_F(IntakeDispatchTest, AFolderAnotherRunHoldsIsRefusedAsItStands)
{
    zared::testing::TempDir start;
    host.journal = start.file(QStringLiteral(".acts-in-progress"));
    host.actsOn = true;
    const QByteArray othersLock = "ws-7\n4711\npetrov\n09:00:00 05.04.2018\n" + ReportFolderLock::NewToken().toUtf8() + "\n";
    const QString deadRunWaits = QStringLiteral("В папке %1 не завершена прерванная работа (ws-12:101): отчет из нее пока не "
                                                "может быть принят.")
                                     .arg(tmp.path());
    const struct {
        const char* what;
        int kind;
        bool forming;
        bool trace;
        bool packages;
        bool deadRun; // a dead run of this workstation waits there instead of another's lock
    } cases[] = {
        {"the intake of the dBase tables", 0, false, false, false, false},
        {"the intake of packages", 0, false, false, true, false},
        {"the forming", 0, true, false, false, false},
        {"the forming of high-tech care", 5, true, false, true, false},
        {"the budget intake", 1, false, false, false, false},
        {"the trace of the operations' costs", 0, false, true, false, false},
        {"a dead run's work there waits", 0, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
        // The live run's own working files and the hospital's report.
        put(tmp.file("stacion.dbf"), "hospital's table");
        put(tmp.file("ОМС/onechcost.dat"), "cost file");
        put(tmp.file("temp/2778/HM340001S34001_18031.xml"), "<ZL_LIST/>");
        put(tmp.file("Отчет по стационару/Стационар/2778/stacion.dbf"), "its copy");
        if (!c.deadRun)
            put(tmp.file(".tolvek-intake.lock"), othersLock);
        const QMap<QString, QString> before = folderContents(tmp.path());
        host.kindIndex = c.kind;
        host.formingMode = c.forming;
        host.analiz = c.trace;
        host.packagesFound = host.packagesProceed = c.packages;
        host.deadRunsLeft = c.deadRun ? deadRunWaits : QString();
        host.calls.clear();
        dlg.clear();

        RunIntakeButton(host, state);

        EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "acts disconnect"}));
        EXPECT_EQ(folderContents(tmp.path()), before);
        const QString refusal = c.deadRun
            ? deadRunWaits
            : ReportFolderLock::BusyMessage(tmp.path(), QStringLiteral("ws-7 (процесс 4711, petrov, с 09:00:00 05.04.2018)"));
        EXPECT_EQ(dlg.messages(), (QList<dialogs::DialogCall>{{dialogs::DialogKind::Error, "Ошибка", refusal}}));
        EXPECT_FALSE(state.OperatLog);
        EXPECT_FALSE(state.HandedFolder);
        EXPECT_EQ(QDir(host.journal).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no entry of the refused run";
    }
}

// The folder the button took is the engine's: it is held, in the run's name, while the packages
// are looked for and while the engine runs, the run noted in the journal with the lock's mark;
// What the button prepares for a forming is noted in the run's entry as the run's own before it is
// made, so that a run killed before its engine is taken back over it; where the journal cannot
// take the note, the run is refused before anything of the preparation is made.
TEST_F(IntakeDispatchTest, TheFormingFoldersArePreparedAsTheRunsOwn)
{
    zared::testing::TempDir start;
    host.journal = start.file(QStringLiteral(".acts-in-progress"));
    host.actsOn = true;
    host.formingMode = true;
    put(tmp.file("stacion.dbf"), "hospital's table");
    const QString copy = tmp.file("Отчет по стационару/Стационар/2779/stacion.dbf");
    QString entry;
    host.onStep = [&](const QString& step) {
        const QStringList entries = QDir(host.journal).entryList({"*.act"}, QDir::Files);
        QFile e(QDir(host.journal).filePath(entries.value(0)));
        if (step == "oms" && entries.size() == 1 && e.open(QIODevice::ReadOnly))
            entry = QString::fromUtf8(e.readAll());
    };

    RunIntakeButton(host, state);

    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(entry.contains("undo-remove " + tmp.file("Отчет по стационару") + "\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("undo-remove " + copy + "\t" + os::fileIdentity(copy) + "\n"))
        << "recorded as made once it is: " << entry.toStdString();

    QDir(tmp.file("Отчет по стационару")).removeRecursively();
    put(tmp.file("ОМС/onechcost.dat"), "cost file");
    const QMap<QString, QString> before = folderContents(tmp.path());
    // The journal takes the run's entry, then no more of it.
    host.onStep = [&](const QString& step) {
        if (step == "detect")
            for (const QString& e : QDir(host.journal).entryList({"*.act"}, QDir::Files))
                QDir().mkpath(QDir(host.journal).filePath(e + ".new"));
    };
    host.calls.clear();
    dlg.clear();

    RunIntakeButton(host, state);

    EXPECT_EQ(folderContents(tmp.path()), before);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "finish dead runs", "detect", "acts disconnect"}));
    ASSERT_EQ(dlg.messages().size(), 1);
    EXPECT_EQ(dlg.messages().first().kind, dialogs::DialogKind::Error);
    EXPECT_TRUE(dlg.messages().first().text.startsWith("Не удалось записать сведения об акте"))
        << dlg.messages().first().text.toStdString();
    EXPECT_EQ(QDir(host.journal).entryList({"*.act"}, QDir::Files), QStringList()) << "the refused run's entry goes";
    EXPECT_FALSE(state.HandedFolder);
}

// however the run ends (the engine's or no engine at all), the lock and the entry go.
TEST_F(IntakeDispatchTest, TheEngineGoesOnWithTheFolderTheButtonTook)
{
    zared::testing::TempDir start;
    host.journal = start.file(QStringLiteral(".acts-in-progress"));
    const QString lock = tmp.file(".tolvek-intake.lock");
    const QString self = os::workstationName() + "\n" + QString::number(QCoreApplication::applicationPid()) + "\n";
    for (const bool proceed : {true, false}) {
        SCOPED_TRACE(proceed ? "the engine runs" : "the packages are not taken in");
        host.packagesFound = !proceed;
        host.packagesProceed = false;
        host.calls.clear();
        QStringList seen;
        host.onStep = [&](const QString& step) {
            const QFileInfo held(lock);
            QFile f(lock);
            const QString content = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            const QStringList entries = QDir(host.journal).entryList({"*.act"}, QDir::Files);
            QString entry;
            if (entries.size() == 1) {
                QFile e(QDir(host.journal).filePath(entries.first()));
                if (e.open(QIODevice::ReadOnly))
                    entry = QString::fromUtf8(e.readAll());
            }
            const QString token = content.split('\n').value(4);
            const bool handed = state.HandedFolder
                && state.HandedFolder->holds(tmp.path(), os::workstationName(), QCoreApplication::applicationPid());
            seen << step + (held.isFile() && content.startsWith(self) && !token.isEmpty() && handed
                                    && entry.contains("report-folder " + tmp.path() + "\n")
                                    && entry.contains("lock " + token + "\n")
                                ? " in the held folder"
                                : " in a folder not held: " + content + " / " + entry);
        };

        RunIntakeButton(host, state);

        EXPECT_EQ(seen, proceed ? (QStringList{"detect in the held folder", "oms in the held folder"})
                                : QStringList{"detect in the held folder"});
        EXPECT_FALSE(QFileInfo::exists(lock));
        EXPECT_EQ(QDir(host.journal).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(state.HandedFolder);
    }
}

TEST_F(IntakeDispatchTest, FolderButtonGoesToTheHospitalFolderOfTheStayType)
{
    host.reppath = tmp.path() + "/";
    host.lpuRow = {{"DIR", "GB1 "}, {"DIRDOM", "GB1DOM"}, {"DIRDN", "../../etc"}};
    QDir().mkpath(tmp.file("2024/03_2024/GB1"));
    EXPECT_TRUE(GoToReportFolder(host));
    EXPECT_EQ(host.calls, QStringList{"folder " + tmp.path() + "/2024/03_2024/GB1"});

    host.calls.clear();
    host.stayIndex = 2;
    EXPECT_FALSE(GoToReportFolder(host));
    host.stayIndex = 1;
    EXPECT_FALSE(GoToReportFolder(host));
    // A folder not found clears the folder of the earlier choice.
    EXPECT_EQ(host.calls, (QStringList{"folder ", "folder "}));
    const QList<dialogs::DialogCall> errors = dlg.messages(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].caption, "Ошибка");
    EXPECT_EQ(errors[0].text, "Не найдена папка " + tmp.path() + "/2024/03_2024/GB1DOM");
    EXPECT_TRUE(errors[1].text.startsWith("Недопустимое имя папки ЛПУ"));

    // No folder set for the type of stay (DIRDNST empty, or blanks alone): told as not set.
    for (const char* value : {"", "   "}) {
        host.lpuRow["DIRDNST"] = QString::fromUtf8(value);
        host.stayIndex = 3;
        host.calls.clear();
        EXPECT_FALSE(GoToReportFolder(host));
        EXPECT_EQ(host.calls, QStringList{"folder "});
        EXPECT_EQ(dlg.messages(dialogs::DialogKind::Error).last().text,
                  "У ЛПУ не задана папка отчетов для выбранного типа стационара. Задайте ее в реквизитах ЛПУ "
                  "(\"Настройка директорий\").");
    }
}
