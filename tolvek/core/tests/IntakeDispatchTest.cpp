// The intake button and the folder button against a recording double of the window, the
// databases and the two intakes.
#include "IntakeDispatch.h"
#include "RunState.h"

#include "platform/db/SchemaStepError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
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
    bool actsOpen = false;
    bool identName = false;
    bool identOpen = false;
    bool packagesFound = false;
    bool packagesProceed = false;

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
        actsOpen = true;
    }
    bool actsConnected() const override { return actsOpen; }
    void disconnectActs() override
    {
        calls << "acts disconnect";
        actsOpen = false;
    }
    bool identConfigured() const override { return identName; }
    bool identConnected() const override { return identOpen; }
    void connectIdent() override { calls << "ident connect"; }
    void detectXmlPackages(bool& found, bool& proceed) override
    {
        calls << "detect";
        found = packagesFound;
        proceed = packagesProceed;
    }
    void acceptOmsReport() override { calls << "oms"; }
    void acceptBudgetReport() override { calls << "budget"; }
    void reopenLpuList() override { calls << "reopen"; }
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
        {0, {"period", "acts connect", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
        {1, {"period", "acts connect", "detect", "budget", "acts disconnect", "reopen"}, nullptr},
        {2, {}, "платные услуги"},
        {3, {}, "ДМС"},
        {4, {}, "другое"},
        {5, {"period", "acts connect", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
        {6, {"period", "acts connect", "detect", "oms", "acts disconnect", "reopen"}, nullptr},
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

TEST_F(IntakeDispatchTest, ActsDatabaseConnectedForTheEngineAndRefusedRunWhenDown)
{
    host.actsOn = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "detect", "oms", "acts disconnect", "reopen"}));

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
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "detect", "budget", "acts disconnect", "reopen"}));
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
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "detect", "ident connect", "acts disconnect"}));
    EXPECT_TRUE(state.UploadMode);
    EXPECT_EQ(state.XmlRepKind, 2);

    host.calls.clear();
    host.packagesProceed = true;
    host.identOpen = true;
    RunIntakeButton(host, state);
    EXPECT_EQ(host.calls, (QStringList{"period", "acts connect", "detect", "oms", "acts disconnect"}));
}

TEST_F(IntakeDispatchTest, TraceFileOnlyForTheRoundTheClockStay)
{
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
    EXPECT_EQ(QFileInfo(trace).size(), 9);

    // An earlier trace stays: the new one takes the next free name.
    host.stayIndex = 0;
    RunIntakeButton(host, state);
    EXPECT_TRUE(state.OperatLogOn);
    ASSERT_TRUE(state.OperatLog);
    EXPECT_TRUE(state.OperatLog->isOpen());
    EXPECT_EQ(state.OperatLog->fileName(), tmp.file("AnalizOperat_2.txt"));
    EXPECT_EQ(QFileInfo(trace).size(), 9);
    EXPECT_EQ(QFileInfo(tmp.file("AnalizOperat_2.txt")).size(), 0);
}

// Regression: a link planted at the trace's name had whatever it pointed at truncated.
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
        ASSERT_TRUE(QFile::link(linkTarget, folder.file("AnalizOperat.txt")));
        host.folder = folder.path();
        host.analiz = true;
        host.stayIndex = 0;
        RunIntakeButton(host, state);
        ASSERT_TRUE(state.OperatLog);
        EXPECT_EQ(state.OperatLog->fileName(), folder.file("AnalizOperat_2.txt"));
        state.OperatLog->write("trace");
        state.OperatLog->close();
        EXPECT_FALSE(QFileInfo::exists(elsewhere.file("dangling.txt")));
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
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
}
