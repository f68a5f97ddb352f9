#include "TfmTolvek.h"

#include "IntakeServices.h"
#include "RunState.h"
#include "TDM.h"
#include "TfmCompany.h"
#include "TfmProp.h"
#include "TfmUnCorr.h"
#include "TF_XML_load.h"

#include "common/ProgramStart.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/testing/Accelerators.h"
#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QListWidget>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QCheckBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QStringEncoder>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

struct LpuRow {
    int id;
    const char* name;
    QVariant reports;  // R_CNT; invalid = NULL
    QVariant uploaded; // UPL_CNT
};

// The hospital list as the report database would give it; counts how often it was opened.
class FakeLpuSource : public LpuSource {
public:
    // `rows`: what the database holds at each read (a test may change it between reads).
    explicit FakeLpuSource(const QList<LpuRow>* rows, int* opens, QDate* lastDbeg, int* lastInog, bool fail)
        : rows_(rows), opens_(opens), lastDbeg_(lastDbeg), lastInog_(lastInog), fail_(fail)
    {
    }

    std::shared_ptr<const db::ResultSet> open(const QDate& dbeg, int inog) override
    {
        if (fail_)
            throw db::DbError(QStringLiteral("Unable to complete network request to host \"nowhere\""), -902);
        ++*opens_;
        *lastDbeg_ = dbeg;
        *lastInog_ = inog;
        auto rs = std::make_shared<db::ResultSet>();
        rs->names = {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("R_CNT"), QStringLiteral("UPL_CNT")};
        for (const LpuRow& r : *rows_)
            rs->rows.push_back({r.id, QString::fromUtf8(r.name), r.reports, r.uploaded});
        return rs;
    }

private:
    const QList<LpuRow>* rows_;
    int* opens_;
    QDate* lastDbeg_;
    int* lastInog_;
    bool fail_;
};

const QList<LpuRow> Hospitals = {
    {1, "Областная больница", 3, 0},     // accepted, none uploaded
    {2, "Городская больница №1", 3, 2},  // some uploaded
    {3, "Заречная ЦРБ", 3, 3},           // all uploaded
    {4, "Поликлиника №2", QVariant(), QVariant()}, // no report
    {25, "Больница 25", 2, QVariant()},  // uploaded NULL counts as 0
};

class TolvekWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogsGuard = std::make_unique<dialogs::ScopedDialogs>(script);
        facts.user = QStringLiteral("ivanov");
        facts.host = QStringLiteral("fond-01");
        factsGuard = std::make_unique<os::ScopedHostFacts>(facts);
        RunState() = TolvekRunState{};
    }

    void TearDown() override
    {
        window.reset();
        RunState() = TolvekRunState{};
    }

    void writeIni(const QByteArray& text)
    {
        QFile f(dir.file("tolvek.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    TfmTolvek& start(QDate today = QDate(2025, 6, 15), QList<LpuRow> rows = Hospitals, bool fail = false,
                     bool realDatabase = false)
    {
        dm.DataModuleCreate(arguments);
        TolvekStartup s;
        s.startFolder = dir.path();
        s.programDir = dir.path();
        s.programPath = QStringLiteral("/opt/zared/bin/tolvek");
        s.today = today;
        const QString regFile = dir.file("registry.ini");
        s.openRegistry = [regFile] { return std::make_unique<registry::Registry>(registry::Registry::atFile(regFile)); };
        listed = rows;
        s.lpuSource = [=, this](db::Connection&, const db::ConnectionParams& p) {
            params = p;
            return std::make_unique<FakeLpuSource>(&listed, &opens, &lastDbeg, &lastInog, fail);
        };
        if (realDatabase)
            s.lpuSource = nullptr;
        window = std::make_unique<TfmTolvek>(dm, s);
        return *window;
    }

    // The grid as the user sees it: id, flag and whether the row is painted as marked.
    QStringList gridRows() const
    {
        QStringList out;
        LpuListModel& m = *window->ibqLPU;
        for (int r = 0; r < m.rowCount(); ++r) {
            const bool marked = m.data(m.index(r, 1), Qt::BackgroundRole) == QVariant(LpuListModel::MarkColor())
                                && m.data(m.index(r, 1), Qt::ForegroundRole) == QVariant(QColor(Qt::white));
            out << m.data(m.index(r, 0)).toString() + u'|' + m.data(m.index(r, 2)).toString() + u'|'
                       + (marked ? u'*' : u'-');
        }
        return out;
    }

    void doubleClickRow(int row)
    {
        window->DBGrid1->setCurrentIndex(window->ibqLPU->index(row, 0));
        window->DBGrid1DblClick();
    }

    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    std::unique_ptr<dialogs::ScopedDialogs> dialogsGuard;
    os::FixedHostFacts facts;
    std::unique_ptr<os::ScopedHostFacts> factsGuard;
    QStringList arguments;
    TDM dm;
    std::unique_ptr<TfmTolvek> window;
    db::ConnectionParams params;
    QList<LpuRow> listed; // the hospital list the database holds now
    int opens = 0;
    QDate lastDbeg;
    int lastInog = -1;
};

TEST_F(TolvekWindowTest, FlagsAndMarksForTheOutOfTerritoryRole)
{
    writeIni("[Options]\r\nWho_Detail=2\r\n");
    TfmTolvek& w = start();
    EXPECT_TRUE(w.MultiMark);
    EXPECT_FALSE(w.btnUPL->isHidden());
    EXPECT_EQ(w.DBGrid1->toolTip(), QStringLiteral("DoubleClick Для выбора нескольких ЛПУ"));
    EXPECT_EQ(lastInog, 1);
    EXPECT_EQ(gridRows(), (QStringList{"1|+|-", "2|V+|-", "3|V|-", "4||-", "25|+|-"}));

    doubleClickRow(2);
    doubleClickRow(4);
    EXPECT_EQ(gridRows(), (QStringList{"1|+|-", "2|V+|-", "3|V|*", "4||-", "25|+|*"}));
    doubleClickRow(2); // a second double click takes the mark away
    EXPECT_EQ(gridRows(), (QStringList{"1|+|-", "2|V+|-", "3|V|-", "4||-", "25|+|*"}));

    w.N3Click(); // the not uploaded ones: "+" and "V+", never "V" or empty; marks made before stay
    EXPECT_EQ(gridRows(), (QStringList{"1|+|*", "2|V+|*", "3|V|-", "4||-", "25|+|*"}));
    EXPECT_EQ(w.MarkedLpu.ids(), (QStringList{"1", "2", "25"}));
    EXPECT_EQ(w.CurrentLpuRow(), 4); // the walk leaves the list on its last row

    w.N2Click();
    EXPECT_EQ(gridRows(), (QStringList{"1|+|-", "2|V+|-", "3|V|-", "4||-", "25|+|-"}));
    w.N1Click();
    EXPECT_EQ(gridRows(), (QStringList{"1|+|*", "2|V+|*", "3|V|*", "4||*", "25|+|*"}));
}

TEST_F(TolvekWindowTest, FirstRoleShowsNoFlagsAndKeepsTheListOnMonthChange)
{
    writeIni("[Options]\r\nWho_Detail=1\r\n");
    TfmTolvek& w = start();
    EXPECT_EQ(lastInog, 2);
    EXPECT_EQ(gridRows(), (QStringList{"1||-", "2||-", "3||-", "4||-", "25||-"}));
    EXPECT_EQ(opens, 1);
    w.cbMonth->setCurrentIndex(2);
    w.cbMonthSelect();
    w.seYear->setValue(2020);
    EXPECT_EQ(opens, 1);

    // the double click marks nothing, the menu still does
    doubleClickRow(0);
    EXPECT_EQ(w.MarkedLpu.count(), 0);
    w.N1Click();
    EXPECT_EQ(w.MarkedLpu.count(), 5);
}

TEST_F(TolvekWindowTest, MonthAndYearReopenTheListForOtherRoles)
{
    writeIni("[Options]\r\nWho_Detail=3\r\n");
    TfmTolvek& w = start();
    EXPECT_EQ(lastInog, 0);
    EXPECT_EQ(lastDbeg, QDate(2025, 5, 1));
    w.cbMonth->setCurrentIndex(1);
    w.cbMonthSelect();
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(lastDbeg, QDate(2025, 2, 1));
    w.seYear->setValue(2024);
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(lastDbeg, QDate(2024, 2, 1));
    EXPECT_EQ(lastInog, 0);
}

// Coming back to Tolvek from another program reads the hospital list again (another workplace
// may have accepted or uploaded reports meanwhile) and leaves the user where they were: the same
// hospital's row, the folder the lists show, the file chosen there and what the pane shows. Only
// a hospital no longer listed lets its report folder go, as choosing another row does.
// Regression: every return to the window emptied the pane of the act being read and listed the
// folder anew, and before a report folder was chosen left the lists of the start folder empty.
TEST_F(TolvekWindowTest, ComingBackToTheWindowReadsTheListAgainAndKeepsWhatTheUserHasOpen)
{
    writeIni("[Options]\r\nWho_Detail=2\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ОМС")));
    QFile act(dir.file("act.txt"));
    ASSERT_TRUE(act.open(QIODevice::WriteOnly));
    act.write("A\r\n");
    act.close();
    const struct {
        const char* what;
        bool folderChosen;  // the report folder of the third hospital's row, else the start folder
        bool hospitalGone;  // the hospital of the row is no longer listed when the user comes back
    } cases[] = {
        {"a report folder open", true, false},
        {"the start folder, no report folder chosen yet", false, false},
        {"the hospital no longer listed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        opens = 0;
        TfmTolvek& w = start();
        w.show();
        if (c.folderChosen) {
            w.DBGrid1->setCurrentIndex(w.ibqLPU->index(2, 0));
            w.SetFolder(dir.path());
        }
        w.flb->setFocus();
        QTest::keyClick(w.flb, Qt::Key_Home);
        ASSERT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("A"));
        const int hospital = w.CurrentLpuId();
        const QString folder = w.CurrentFolder();
        const QString shownPath = w.lbFullPath->text();
        const int folders = w.dlb->count();
        ASSERT_GT(folders, 0);
        if (c.hospitalGone)
            listed.removeAt(2);

        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(opens, 2) << "the list is read again";
        if (c.hospitalGone) {
            EXPECT_NE(w.CurrentLpuId(), hospital);
            EXPECT_TRUE(w.CurrentFolder().isEmpty());
            EXPECT_TRUE(w.re->toPlainText().isEmpty());
            continue;
        }
        EXPECT_EQ(w.CurrentLpuId(), hospital);
        EXPECT_EQ(w.CurrentFolder(), folder);
        EXPECT_EQ(w.lbFullPath->text(), shownPath);
        EXPECT_EQ(w.dlb->count(), folders);
        ASSERT_NE(w.flb->currentItem(), nullptr);
        EXPECT_EQ(w.flb->currentItem()->text(), QStringLiteral("act.txt"));
        EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("A"));
    }
}

TEST_F(TolvekWindowTest, StartedInJanuaryShowsDecemberOfLastYear)
{
    TfmTolvek& w = start(QDate(2025, 1, 20));
    EXPECT_EQ(w.cbMonth->currentText(), QStringLiteral("декабрь"));
    EXPECT_EQ(w.Year(), 2024);
    EXPECT_EQ(lastDbeg, QDate(2024, 12, 1));
    EXPECT_EQ(w.deDTolvek->date(), QDate(2025, 1, 20));
    EXPECT_EQ(opens, 1); // writing the year field at start does not reopen the list
}

TEST_F(TolvekWindowTest, ButtonsByRole)
{
    const struct {
        const char* ini;
        bool intake;
        bool modeEnabled;
    } cases[] = {
        {"[Options]\r\nWHO=lpu\r\n", true, true},
        {"[Options]\r\nWHO=LPU\r\n", false, false},
        {"[Options]\r\nWHO=fond\r\n", false, false},
        {"", true, true},
    };
    for (const auto& c : cases) {
        writeIni(c.ini);
        TfmTolvek& w = start();
        EXPECT_EQ(!w.bbTolvek->isHidden(), c.intake) << c.ini;
        EXPECT_EQ(!w.obTolvek->isHidden(), !c.intake) << c.ini;
        EXPECT_EQ(w.rgps->isEnabled(), c.modeEnabled) << c.ini;
        EXPECT_FALSE(w.btChIng->isHidden());
        EXPECT_FALSE(w.BitBtn1->isHidden());
        EXPECT_FALSE(w.bbGoDir->isHidden());
        EXPECT_TRUE(w.ksg_rename->isHidden());
        window.reset();
    }
}

TEST_F(TolvekWindowTest, InsurerRoleWithActsDatabase)
{
    writeIni("[Options]\r\nWho_Detail=2778\r\nAKTConStr=/data/acts.fdb\r\n[Region]\r\nInsurerFedCode2778=34002\r\n");
    TfmTolvek& w = start();
    EXPECT_TRUE(dm.AdoEnabled);
    EXPECT_EQ(dm.con1ConnectionString, QStringLiteral("/data/acts.fdb"));
    EXPECT_FALSE(dm.con1.isOpen());
    EXPECT_EQ(RunState().SenderCode, 34002);
    EXPECT_TRUE(w.btnUPL->isHidden());
    EXPECT_FALSE(w.MultiMark);
    EXPECT_EQ(lastInog, 0);
    EXPECT_EQ(gridRows().first(), QStringLiteral("1|+|-"));
}

TEST_F(TolvekWindowTest, ActsDatabaseNeedsASecondRole)
{
    writeIni("[Options]\r\nWho_Detail=1\r\nAKTConStr=/data/acts.fdb\r\n");
    start();
    EXPECT_FALSE(dm.AdoEnabled);
    EXPECT_EQ(RunState().SenderCode, 0);
}

TEST_F(TolvekWindowTest, PaymentKindLocksTheTypeOfStayForHighTechCare)
{
    writeIni("[Options]\r\nOplat=1\r\n");
    TfmTolvek& w = start();
    EXPECT_EQ(w.cbVidOp->count(), 7);
    EXPECT_EQ(w.cbVidOp->currentText(), QStringLiteral("ОМС"));
    EXPECT_FALSE(w.ch_OperAnaliz->isHidden());

    w.rgStac->setItemIndex(2);
    w.cbVidOp->setCurrentIndex(5); // ВМП
    EXPECT_EQ(RunState().CurOplat, 6);
    EXPECT_EQ(w.rgStac->itemIndex(), 0);
    EXPECT_FALSE(w.rgStac->isEnabled());
    EXPECT_TRUE(w.ch_OperAnaliz->isHidden());

    w.cbVidOp->setCurrentIndex(0);
    EXPECT_EQ(RunState().CurOplat, 1);
    EXPECT_TRUE(w.rgStac->isEnabled());
    EXPECT_EQ(w.rgStac->itemIndex(), 0);
    EXPECT_FALSE(w.ch_OperAnaliz->isHidden());
}

TEST_F(TolvekWindowTest, StartingPaymentKindAndModeCaption)
{
    writeIni("[Options]\r\nOplat=2\r\n");
    TfmTolvek& w = start();
    EXPECT_EQ(RunState().CurOplat, 2);
    EXPECT_EQ(w.cbVidOp->currentText(), QStringLiteral("бюджет"));
    w.rgps->setItemIndex(1);
    w.rgpsClick();
    EXPECT_EQ(w.bbTolvek->text(), QStringLiteral("&Сформировать"));
    w.rgps->setItemIndex(0);
    w.rgpsClick();
    EXPECT_EQ(w.bbTolvek->text(), QStringLiteral("&Принять"));
}

TEST_F(TolvekWindowTest, ReportPeriodOfTheCurrentHospital)
{
    TfmTolvek& w = start();
    w.seYear->setValue(2012);
    w.cbMonth->setCurrentIndex(1);
    w.DBGrid1->setCurrentIndex(w.ibqLPU->index(4, 0)); // hospital 25
    w.SetReportPeriod();
    EXPECT_EQ(RunState().PeriodBeg, QDate(2012, 1, 29));
    EXPECT_EQ(RunState().PeriodEnd, QDate(2012, 2, 28));
    EXPECT_EQ(w.ReportMonthStart(), QDate(2012, 2, 1));
    EXPECT_EQ(w.ReportMonthEnd(), QDate(2012, 2, 29));

    w.cbVidOp->setCurrentIndex(1); // budget: the calendar month
    w.SetReportPeriod();
    EXPECT_EQ(RunState().PeriodBeg, QDate(2012, 2, 1));
    EXPECT_EQ(RunState().PeriodEnd, QDate(2012, 2, 29));
}

TEST_F(TolvekWindowTest, StartWritesTheRegistryAndVersionTexts)
{
    writeIni("[Options]\r\nIBDBase=/data/stac2025.fdb\r\n");
    arguments = {QStringLiteral("petrov"), QStringLiteral("x")};
    TfmTolvek& w = start();
    EXPECT_EQ(w.lbase->text(), QStringLiteral("/data/stac2025.fdb"));
    EXPECT_EQ(params.database, QStringLiteral("/data/stac2025.fdb"));
    EXPECT_EQ(params.user, QStringLiteral("SYSDBA"));
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Прием отчетов от ЛПУ (v.")));
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" )")));
    EXPECT_TRUE(RunState().VersionLine.startsWith(
        QStringLiteral("Версия Tolvek, на которой сформирован данный отчет: v.") + RunState().ProgVersion + " от "));
    EXPECT_TRUE(RunState().WindowReady);

    registry::Registry reg = registry::Registry::atFile(dir.file("registry.ini"));
    ASSERT_TRUE(reg.open(false));
    EXPECT_EQ(reg.readString(QStringLiteral("PATH")), QStringLiteral("/opt/zared/bin/tolvek"));
    EXPECT_EQ(reg.readDate(QStringLiteral("LastStart")), QDate(2025, 6, 15));
    EXPECT_EQ(reg.readString(QStringLiteral("DataBase")), QStringLiteral("/data/stac2025.fdb"));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("UserName"))); // outside the domain "OMS"
    EXPECT_TRUE(RunState().CmdUserName.isEmpty());
}

TEST_F(TolvekWindowTest, UserNameFromTheCommandLineInTheDomain)
{
    facts.user = QStringLiteral("OMS\\ivanov");
    arguments = {QStringLiteral("petrov"), QStringLiteral("x")};
    start();
    EXPECT_TRUE(RunState().InOmsDomain);
    EXPECT_EQ(RunState().CmdUserName, QStringLiteral("petrov"));
    registry::Registry reg = registry::Registry::atFile(dir.file("registry.ini"));
    ASSERT_TRUE(reg.open(false));
    EXPECT_EQ(reg.readString(QStringLiteral("UserName")), QStringLiteral("petrov"));
}

TEST_F(TolvekWindowTest, UnreachableDatabaseStopsTheStart)
{
    const QString logPath = dir.file("tolvek-test.log");
    zared::log::ScopedFile logged(logPath);
    // A server only can be unreachable: a database opened in-process fails on this computer.
    writeIni("[Options]\r\nIBDBase=fbserver/3050:/srv/zared/stac2018.fdb\r\n");
    TfmTolvek& w = start(QDate(2025, 6, 15), Hospitals, true);
    ASSERT_EQ(script.texts(dialogs::DialogKind::Error).size(), 1);
    // Told in Russian; what the engine said ("...host "nowhere"") is in the log alone.
    const QString message = script.texts(dialogs::DialogKind::Error).first();
    EXPECT_EQ(message.section('\n', 0, 0), QStringLiteral("Не удалось подключиться к серверу баз данных fbserver/3050: сервер не доступен."))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("nowhere"))) << message.toStdString();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Unable to complete network request to host \"nowhere\"")));
    EXPECT_FALSE(w.ibqLPU->isOpen());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Прием отчетов от ЛПУ"));
    EXPECT_FALSE(RunState().WindowReady);
    EXPECT_FALSE(QFile::exists(dir.file("registry.ini")));
}

// The message is Russian alone: which database or server failed and where the setting is. What
// the engine said goes to the program's log, with the database. Regression: the message showed
// the engine's English text ("Unable to complete network request to host...").
TEST_F(TolvekWindowTest, DatabaseThatCannotBeOpenedIsToldInRussianWithItsPathAndSettingsFile)
{
    const struct {
        QString database;
        QString headline;
        QString engine; // in the log
    } cases[] = {
        {dir.file("stac2018.fdb"), "Не удалось открыть базу данных " + dir.file("stac2018.fdb") + ": файл не найден.",
         "No such file or directory"},
        {dir.file("zd/stac2018.fdb"),
         "Не удалось открыть базу данных " + dir.file("zd/stac2018.fdb") + ": папка " + dir.file("zd") + " не найдена.",
         "No such file or directory"},
        // Nothing listens on port 1 of the loopback.
        {"127.0.0.1/1:/srv/zared/stac2018.fdb", "Не удалось подключиться к серверу баз данных 127.0.0.1/1: сервер не доступен.",
         "Unable to complete network request"},
    };
    for (const auto& c : cases) {
        script.clear();
        window.reset();
        writeIni("[Options]\r\nIBDBase=" + c.database.toUtf8() + "\r\n");
        const QString logPath = dir.file("tolvek-test.log");
        QFile::remove(logPath);
        zared::log::ScopedFile logged(logPath);
        TfmTolvek& w = start(QDate(2025, 6, 15), Hospitals, false, true);
        const QList<dialogs::DialogCall> errors = script.messages(dialogs::DialogKind::Error);
        ASSERT_EQ(errors.size(), 1) << c.database.toStdString();
        EXPECT_EQ(errors[0].caption, "Ошибка подключения");
        EXPECT_EQ(errors[0].text.split('\n'),
                  (QStringList{c.headline, "База данных указана в файле настроек " + dir.file("tolvek.ini")
                                               + " (раздел Options, ключ IBDBase)."}));
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(logText.contains(c.database + ": ") && logText.contains(c.engine)) << logText.toStdString();
        // No button that would fail on the missing database stays usable, and each says why.
        EXPECT_FALSE(w.bbTolvek->isEnabled());
        for (QPushButton* b : {w.bbTolvek, w.bbGoDir, w.btChIng}) {
            EXPECT_FALSE(b->isEnabled());
            EXPECT_TRUE(b->toolTip().startsWith("Нет подключения к базе данных")) << b->text().toStdString();
        }
    }
}

// A settings file that names no database (no key, an empty one, or a file with no section at
// all) starts on the default database, and the failure to open it says so, not that the file
// named it.
TEST_F(TolvekWindowTest, SettingsFileWithoutADatabaseIsToldAsTheDefaultUsed)
{
    for (const QByteArray& ini : {QByteArray("[Options]\r\nOplat=1\r\n"), QByteArray("[Options]\r\nIBDBase=\r\n"),
                                  QByteArray("\xFF\xFE garbage without sections")}) {
        SCOPED_TRACE(ini.toStdString());
        script.clear();
        window.reset();
        writeIni(ini);
        start(QDate(2025, 6, 15), Hospitals, false, true);
        const QStringList errors = script.texts(dialogs::DialogKind::Error);
        ASSERT_EQ(errors.size(), 1);
        const QStringList lines = errors[0].split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[0].contains(TolvekOptions{}.IBDBase)) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "В файле настроек " + dir.file("tolvek.ini")
                                + " база данных не указана (раздел Options, ключ IBDBase): использована база данных по "
                                  "умолчанию.");
    }
}

// A starting payment kind the list does not hold gives way to the list's first, with a word;
// the run's kind is the one the list shows.
TEST_F(TolvekWindowTest, PaymentKindOutsideTheListFallsBackToTheFirst)
{
    for (const int oplat : {9, 0, -3, 8}) {
        SCOPED_TRACE(oplat);
        script.clear();
        window.reset();
        RunState() = TolvekRunState{};
        writeIni("[Options]\r\nOplat=" + QByteArray::number(oplat) + "\r\n");
        TfmTolvek& w = start();
        EXPECT_EQ(script.texts(dialogs::DialogKind::Warning),
                  QStringList{QStringLiteral("В файле настроек %1 (раздел Options, ключ Oplat) указан вид оплаты %2, "
                                             "которого нет в списке видов оплаты. Выбран вид оплаты \"ОМС\".")
                                  .arg(dir.file("tolvek.ini"))
                                  .arg(oplat)});
        EXPECT_EQ(w.cbVidOp->currentIndex(), 0);
        EXPECT_EQ(RunState().CurOplat, 1);
    }
    // The list's last kind is taken as it stands.
    script.clear();
    window.reset();
    writeIni("[Options]\r\nOplat=7\r\n");
    TfmTolvek& w = start();
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Warning).isEmpty());
    EXPECT_EQ(w.cbVidOp->currentText(), QStringLiteral("Реабилитация"));
    EXPECT_EQ(RunState().CurOplat, 7);
}

// A tolvek.ini that is a named pipe holds no start: it is told, by name, as not read, and stays a
// pipe; no database is opened, the default one least of all.
TEST_F(TolvekWindowTest, ASettingsFileThatIsANamedPipeIsToldAndWaitsForNothing)
{
    const QString pipe = dir.file("tolvek.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TfmTolvek& w = start();
    EXPECT_EQ(script.texts(dialogs::DialogKind::Error),
              QStringList{"Файл настроек " + pipe + " не прочитан: не обычный файл (канал, устройство или папка). "
                          "Программа не подключается к базе данных, пока не прочтет в нем, с какой базой работать: "
                          "удалите или переименуйте его и запустите программу снова."});
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(w.bbTolvek->isEnabled());
}

// Regression: a tolvek.ini the account may not read was read as empty, and the program opened the
// default database in place of the one the file names, saying only that the file named none. It
// is told by name with the reason and what to do, and no database is opened. (Root reads any
// file: the suite's run as an ordinary account shows it.)
TEST_F(TolvekWindowTest, ASettingsFileTheAccountMayNotReadIsToldAndOpensNoDatabase)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the suite's ordinary-account run (OrdinaryAccount) runs this test";
    writeIni("[Options]\r\nIBDBase=/data/stac2018.fdb\r\n");
    const QString ini = dir.file("tolvek.ini");
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::WriteOwner));
    TfmTolvek& w = start();
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith("Файл настроек " + ini + " не прочитан: нет прав на чтение файла (его владелец "))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("дайте своей учетной записи право читать этот файл"))) << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("по умолчанию"))) << errors[0].toStdString();
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(w.bbTolvek->isEnabled());
}

TEST_F(TolvekWindowTest, StartedOutsideItsDataFolderItNamesTheSettingsFileItLookedFor)
{
    start(QDate(2025, 6, 15), Hospitals, false, true);
    const QStringList errors = script.texts(dialogs::DialogKind::Error);
    ASSERT_EQ(errors.size(), 1);
    // Which database failed and why, in Russian alone: the default's folder, where this computer
    // has none, else its file.
    const QString folder = QFileInfo(TolvekOptions{}.IBDBase).absolutePath();
    const QString why = QFileInfo(folder).isDir() ? QStringLiteral("файл не найден") : "папка " + folder + " не найдена";
    EXPECT_EQ(errors[0], "Не найден файл настроек " + dir.file("tolvek.ini")
                            + ": программа читает его в папке, из которой запущена.\n"
                              "Не удалось открыть базу данных по умолчанию "
                            + TolvekOptions{}.IBDBase + ": " + why + ".");
}

TEST_F(TolvekWindowTest, StacionarPathIsWrittenAtCloseOnlyWhenChanged)
{
    writeIni("[Options]\r\nOplat=1\r\n");
    TfmTolvek& w = start();
    EXPECT_TRUE(dm.StacionarDir.isEmpty());
    w.close();
    {
        QFile f(dir.file("tolvek.ini"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("[Options]\r\nOplat=1\r\nStacionarPath=\r\n"));
    }
    window.reset();

    TfmTolvek& again = start();
    TfmProp prop(dm, &again);
    prop.FormActivate();
    script.fileAnswer(QStringLiteral("C:\\a\\b.dbf"));
    prop.btn1Click();
    EXPECT_EQ(prop.lbledt1->text(), QStringLiteral("C:\\a\\"));
    EXPECT_EQ(RunState().BrowsedFolder, QStringLiteral("C:\\a\\"));
    prop.lbledt1->setText(QStringLiteral("/srv/medicort/"));
    prop.btn2Click();
    EXPECT_TRUE(dm.PathChanged);
    EXPECT_EQ(dm.StacionarDir, QStringLiteral("/srv/medicort/"));
    again.close();
    QFile f(dir.file("tolvek.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Options]\r\nOplat=1\r\nStacionarPath=/srv/medicort/\r\n"));
}

TEST_F(TolvekWindowTest, SettingsDialogAcceptWithoutChangeKeepsTheFolder)
{
    writeIni("[Options]\r\nStacionarPath=/srv/old/\r\n");
    TfmTolvek& w = start();
    TfmProp prop(dm, &w);
    prop.FormActivate();
    EXPECT_EQ(prop.lbledt1->text(), QStringLiteral("/srv/old/"));
    script.fileAnswer(QString()); // browsing cancelled
    prop.btn1Click();
    prop.btn2Click();
    EXPECT_FALSE(dm.PathChanged);
    EXPECT_EQ(dm.StacionarDir, QStringLiteral("/srv/old/"));
}

// A folder the settings file would not give back as typed is refused by name with the reason and
// stays unwritten: the settings keep the folder they had.
TEST_F(TolvekWindowTest, SettingsDialogRefusesAFolderTheSettingsWouldNotGiveBack)
{
    writeIni("[Options]\r\nStacionarPath=/srv/old/\r\n");
    TfmTolvek& w = start();
    TfmProp prop(dm, &w);
    prop.FormActivate();
    for (const char* typed : {"/srv/new/ ", "'/srv/new/'"}) {
        SCOPED_TRACE(typed);
        prop.lbledt1->setText(QString::fromUtf8(typed));
        prop.btn2Click();
        ASSERT_FALSE(script.texts(dialogs::DialogKind::Error).isEmpty());
        EXPECT_TRUE(script.texts(dialogs::DialogKind::Error).last().startsWith(
            QStringLiteral("Путь \"%1\" не сохранить в настройках: ").arg(QString::fromUtf8(typed))));
        EXPECT_FALSE(dm.PathChanged);
        EXPECT_EQ(dm.StacionarDir, QStringLiteral("/srv/old/"));
    }
    w.close();
    QFile f(dir.file("tolvek.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Options]\r\nStacionarPath=/srv/old/\r\n"));
}

TEST_F(TolvekWindowTest, DiagnosticMessagesOnClose)
{
    writeIni("[Options]\r\nMyComp=true\r\n");
    TfmTolvek& w = start();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(script.texts(dialogs::DialogKind::Information).contains(QStringLiteral("попытка закрыть приём (можно)")));
}

TEST_F(TolvekWindowTest, IntakeButtonsSayWhatIsNotBuiltYet)
{
    TfmTolvek& w = start();
    for (QPushButton* b : {w.bbTolvek, w.obTolvek, w.btChIng, w.btnUPL, w.bbGoDir})
        b->click();
    // The verb agrees with its subject.
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              (QStringList{"Приём отчёта из папки ЛПУ в этой версии программы ещё не реализован.",
                           "Объединённый отчёт в этой версии программы ещё не реализован.",
                           "Проверка иногородних в этой версии программы ещё не реализована.",
                           "Выгрузка всех отмеченных ЛПУ в этой версии программы ещё не реализована.",
                           "Переход в папку отчёта ЛПУ в этой версии программы ещё не реализован."}));
}

// Each button of the window answers an Alt key of its own, in either mode: "Найти папку" and
// "Принять" both on П left Alt+П moving the focus between them and pressing neither.
TEST_F(TolvekWindowTest, EachButtonAnswersAnAltKeyOfItsOwn)
{
    TfmTolvek& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        w.rgps->setItemIndex(mode);
        w.rgpsClick();
        QHash<int, QString> owners;
        for (const QAbstractButton* b : w.findChildren<QAbstractButton*>()) {
            const QKeySequence key = QKeySequence::mnemonic(b->text());
            if (!b->isVisible() || key.isEmpty())
                continue;
            const int combined = key[0].toCombined();
            EXPECT_FALSE(owners.contains(combined))
                << b->text().toStdString() << " and " << owners.value(combined).toStdString() << " share a key";
            owners.insert(combined, b->text());
        }
    }
    const QKeySequence goDir = QKeySequence::mnemonic(w.bbGoDir->text());
    ASSERT_FALSE(goDir.isEmpty());
    // Alt with the Cyrillic letter, as the keyboard sends it.
    QTest::sendKeyEvent(QTest::Click, &w, goDir[0].key(), QString(QChar(int(goDir[0].key()))).toLower(),
                        goDir[0].keyboardModifiers());
    // The button is pressed as a click shown on it, a moment later.
    QTest::qWaitFor([&] { return !script.texts(dialogs::DialogKind::Information).isEmpty(); }, 2000);
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              QStringList{"Переход в папку отчёта ЛПУ в этой версии программы ещё не реализован."});
}

// Every workbook the program forms or a hospital sends is listed, whatever its extension's letter
// case, and so is a file whose name was written in another code page (CP1251 by a Windows
// machine, CP866 by an old archiver): shown by its Russian name, it opens and prints the file it
// names. Chosen with the keys or the mouse, each shows what it holds and prints it.
TEST_F(TolvekWindowTest, FileListShowsAndPrintsEveryWorkbookAndTextWhateverItsName)
{
    writeIni("[Options]\r\n[Region]\r\nRegionCode=34\r\n");
    const QByteArray cp1251Book = QStringEncoder("windows-1251").encode(QStringLiteral("Реестр.xlsx"));
    const QByteArray cp866Text = QStringEncoder("IBM866").encode(QStringLiteral("Протокол.txt"));
    // A workbook whose cell names it, saved under the name's bytes.
    const auto book = [&](const QByteArray& name) {
        xlsx::Workbook b;
        b.activeSheet().setText(2, 3, QStringLiteral("Книга ") + QString::fromLatin1(name.toHex()));
        b.saveAs(dir.file("book.tmp"));
        ASSERT_EQ(::rename(QFile::encodeName(dir.file("book.tmp")).constData(),
                           (QFile::encodeName(dir.path()) + '/' + name).constData()),
                  0);
    };
    const auto text = [&](const QByteArray& name, const QString& content) {
        QFile f(QFile::decodeName(QFile::encodeName(dir.path()) + '/' + name));
        const int fd = ::open((QFile::encodeName(dir.path()) + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        f.write(QStringEncoder("windows-1251").encode(content));
    };
    for (const char* name : {"reg.xls", "REG2.XLS", "Sfakt1.xlsx", "SREESTR1.XLSX", "profilsi1_FF.xlsx",
                             "sfakt1_Neprik.xlsx", "Счет1.xlsx", "Sreestr1(ОМС)_Альфа.xlsx"})
        book(name);
    book(cp1251Book);
    text("act.TXT", QStringLiteral("Акт приема\r\n"));
    text(cp866Text, QStringLiteral("Протокол проверки\r\n"));
    for (const char* name : {"stacion.dbf", "HM34001_22.zip", "HM61001_22.zip", "notes.doc", "book.xlsm"})
        text(name, QStringLiteral("x"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Архив.xlsx")));
    // Folders beside them: one hidden, a link to a folder, and a link to nothing.
    for (const char* name : {"zeta", "Alpha", ".hidden"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(name)));
    ASSERT_TRUE(QFile::link(dir.file("Alpha"), dir.file("beta link")));
    ASSERT_TRUE(QFile::link(dir.file("gone"), dir.file("gone.xls")));

    TfmTolvek& w = start();
    w.show();
    QStringList shown;
    for (int i = 0; i < w.flb->count(); ++i)
        shown << w.flb->item(i)->text();
    EXPECT_EQ(shown, (QStringList{"act.TXT", "HM34001_22.zip", "profilsi1_FF.xlsx", "reg.xls", "REG2.XLS", "Sfakt1.xlsx",
                                  "sfakt1_Neprik.xlsx", "Sreestr1(ОМС)_Альфа.xlsx", "SREESTR1.XLSX", "stacion.dbf",
                                  "Протокол.txt", "Реестр.xlsx", "Счет1.xlsx"}));
    QStringList folders;
    for (int i = 0; i < w.dlb->count(); ++i)
        folders << w.dlb->item(i)->text();
    EXPECT_EQ(folders, (QStringList{"..", "Alpha", "beta link", "zeta", "Архив.xlsx"}));

    QString previewed;
    w.WorkbookPreview = [&](QTextDocument& document) { previewed = document.toPlainText(); };
    const QString pdf = dir.file("printed.pdf");
    w.PrinterSetupDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    enum class Way { Keys, Click };
    struct Case {
        const char* name;
        Way way;
        QString holds;   // the workbook's cell, or the text's first line
    };
    const Case cases[] = {
        {"Реестр.xlsx", Way::Keys, QStringLiteral("Книга ") + QString::fromLatin1(cp1251Book.toHex())},
        {"SREESTR1.XLSX", Way::Click, QStringLiteral("Книга ") + QString::fromLatin1(QByteArray("SREESTR1.XLSX").toHex())},
        {"Счет1.xlsx", Way::Keys, QStringLiteral("Книга ") + QString::fromLatin1(QByteArray("Счет1.xlsx").toHex())},
        {"Протокол.txt", Way::Click, QStringLiteral("Протокол проверки")},
        {"act.TXT", Way::Keys, QStringLiteral("Акт приема")},
    };
    w.flb->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const int row = int(shown.indexOf(name));
        ASSERT_GE(row, 0);
        if (c.way == Way::Click) {
            w.flb->scrollToItem(w.flb->item(row));
            QTest::mouseClick(w.flb->viewport(), Qt::LeftButton, {}, w.flb->visualItemRect(w.flb->item(row)).center());
        } else {
            QTest::keyClick(w.flb, Qt::Key_Home);
            for (int i = 0; i < row; ++i)
                QTest::keyClick(w.flb, Qt::Key_Down);
        }
        ASSERT_EQ(w.flb->currentItem()->text(), name);
        EXPECT_TRUE(script.messages().isEmpty()) << script.messages().value(0).text.toStdString();
        previewed.clear();
        QFile::remove(pdf);
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        if (name.endsWith(QStringLiteral("xlsx"), Qt::CaseInsensitive)) {
            ASSERT_FALSE(w.Ole1->isHidden());
            const QTableWidgetItem* cell = w.Ole1->item(1, 2);
            EXPECT_EQ(cell ? cell->text() : QString(), c.holds);
            EXPECT_TRUE(previewed.contains(c.holds)) << previewed.toStdString();
        } else {
            EXPECT_TRUE(w.Ole1->isHidden());
            EXPECT_EQ(w.re->toPlainText().trimmed(), c.holds);
            QProcess pdftext;
            pdftext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            ASSERT_TRUE(pdftext.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
            EXPECT_TRUE(QString::fromUtf8(pdftext.readAllStandardOutput()).contains(c.holds));
        }
        EXPECT_TRUE(script.messages().isEmpty()) << script.messages().value(0).text.toStdString();
    }
}

// Tab into the file list only puts the keyboard there: nothing is read until the user chooses a
// file (the first file may be anything, a big workbook or a table that is no workbook).
TEST_F(TolvekWindowTest, TabIntoTheFileListReadsNothingUntilAFileIsChosen)
{
    writeIni("[Options]\r\n");
    for (const char* name : {"a.xls", "b.txt"}) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("B\r\n");
    }
    TfmTolvek& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.dlb->setFocus();
    QTest::keyClick(w.dlb, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.flb);
    EXPECT_TRUE(script.messages().isEmpty()) << script.messages().value(0).text.toStdString();
    EXPECT_TRUE(w.re->toPlainText().isEmpty());
    EXPECT_TRUE(w.Ole1->isHidden());
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              QStringList{"Выберите в списке файлов отчет или книгу для печати."});
    script.clear();
    // Space chooses the file the keyboard stands on; the arrows choose the next.
    QTest::keyClick(w.flb, Qt::Key_Space);
    EXPECT_EQ(script.messages().size(), 1);
    EXPECT_EQ(script.messages().value(0).text.count(QStringLiteral("a.xls")), 1) << script.messages().value(0).text.toStdString();
    QTest::keyClick(w.flb, Qt::Key_Down);
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("B"));
}

// The pane shows a file of the folder the lists show: another folder opened, or another month
// chosen, leaves nothing of the earlier one on display for "Печать".
TEST_F(TolvekWindowTest, AnotherFolderOrMonthClearsThePane)
{
    writeIni("[Options]\r\nWho_Detail=3\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ОМС")));
    QFile f(dir.file("act.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("A\r\n");
    f.close();
    TfmTolvek& w = start();
    w.show();
    int printed = 0;
    w.PrinterSetupDialog = [&](QPrinter&) {
        ++printed;
        return false;
    };
    const std::function<void()> changes[] = {
        [&] {
            w.dlb->setFocus();
            QTest::keyClick(w.dlb, Qt::Key_Home);
            QTest::keyClick(w.dlb, Qt::Key_End);
            ASSERT_EQ(w.dlb->currentItem()->text(), QStringLiteral("ОМС"));
            QTest::keyClick(w.dlb, Qt::Key_Return);
        },
        [&] {
            const int month = w.Month();
            w.cbMonth->setFocus();
            QTest::keyClick(w.cbMonth, Qt::Key_Up);
            ASSERT_EQ(w.Month(), month - 1);
        },
    };
    for (const auto& change : changes) {
        w.SetFolder(dir.path());
        w.flb->setFocus();
        QTest::keyClick(w.flb, Qt::Key_Home);
        ASSERT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("A"));
        change();
        EXPECT_TRUE(w.re->toPlainText().isEmpty());
        EXPECT_TRUE(w.Ole1->isHidden());
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(printed, 0);
    }
}

// On a laptop's screen the file list shows the longest names the program forms whole, with
// nothing to scroll.
TEST_F(TolvekWindowTest, TheFileListShowsLongNamesWholeOnALaptopScreen)
{
    writeIni("[Options]\r\n");
    const QStringList names = {QStringLiteral("Sreestr1(ОМС)_Альфа-Страхование.xlsx"),
                               QStringLiteral("Sfakt_NSZ1(ОМС)_Альфа-Страхование.xlsx"),
                               QStringLiteral("Profils_NCZ(ОМС)_Альфа-Страхование.xlsx"), QStringLiteral("Иногородние.xlsx")};
    for (const QString& name : names) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TfmTolvek& w = start();
    w.resize(1366, 728);
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(w.flb->count(), names.size());
    EXPECT_LE(w.width(), 1366);
    EXPECT_LE(w.minimumSizeHint().width(), 1366);
    for (int i = 0; i < w.flb->count(); ++i) {
        const QListWidgetItem* item = w.flb->item(i);
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_LE(w.flb->visualItemRect(item).left() + w.flb->fontMetrics().horizontalAdvance(item->text()),
                  w.flb->viewport()->width());
    }
    EXPECT_EQ(w.flb->horizontalScrollBar()->maximum(), 0);
}

// The file list answers the keys as it answers the mouse: the file the arrows reach is shown,
// so "Печать" prints what the list shows chosen.
TEST_F(TolvekWindowTest, AFileChosenWithTheKeysIsShown)
{
    writeIni("[Options]\r\n");
    for (const char* name : {"act.txt", "stacion.dbf"}) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xC0\xEA\xF2 \xEF\xF0\xE8\xE5\xEC\xE0\r\n")); // "Акт приема" in CP1251
    }
    TfmTolvek& w = start();
    w.show();
    w.flb->setFocus();
    QTest::keyClick(w.flb, Qt::Key_Home);
    ASSERT_EQ(w.flb->currentItem()->text(), QStringLiteral("act.txt"));
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("Акт приема"));
    QTest::keyClick(w.flb, Qt::Key_Down);
    ASSERT_EQ(w.flb->currentItem()->text(), QStringLiteral("stacion.dbf"));
    EXPECT_TRUE(w.re->toPlainText().isEmpty()) << "a table shows no text";
    QTest::keyClick(w.flb, Qt::Key_Up);
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("Акт приема"));
    // A click on the file shows it once more.
    w.re->clear();
    const QRect row = w.flb->visualItemRect(w.flb->item(0));
    QTest::mouseClick(w.flb->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("Акт приема"));
}

// A report folder holds whatever its senders put there: a link under a protocol's or a workbook's
// name leading to a named pipe is listed as a file, and choosing it is refused naming it instead
// of holding the window until something writes into the pipe. A watchdog writes into the pipes
// when the window stands still too long, so that the test ends and says so.
TEST_F(TolvekWindowTest, AFileInTheListThatLeadsToANamedPipeHoldsNothing)
{
    writeIni("[Options]\r\n");
    zared::testing::TempDir elsewhere;
    const QStringList names = {QStringLiteral("prot.txt"), QStringLiteral("sfakt1.xls")};
    QStringList pipes;
    for (const QString& name : names) {
        pipes << elsewhere.file(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipes.last()).constData(), 0644), 0);
        ASSERT_TRUE(QFile::link(pipes.last(), dir.file(name)));
    }
    TfmTolvek& w = start();
    w.show();
    std::atomic<bool> done{false}, held{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!done) {
            held = true;
            for (const QString& p : pipes)
                ::close(::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    w.flb->setFocus();
    QTest::keyClick(w.flb, Qt::Key_Home);
    const QString first = w.flb->currentItem() ? w.flb->currentItem()->text() : QString();
    QTest::keyClick(w.flb, Qt::Key_Down);
    const QString second = w.flb->currentItem() ? w.flb->currentItem()->text() : QString();
    done = true;
    watchdog.join();
    EXPECT_FALSE(held) << "the window stood still on a named pipe";
    EXPECT_EQ(QStringList({first, second}), names);
    QStringList errors;
    for (const dialogs::DialogCall& c : script.messages())
        errors << c.text;
    for (const QString& name : names)
        EXPECT_EQ(errors.filter(name).size(), 1) << errors.join(u'\n').toStdString();
}

// A link in the report folder under a protocol's name is listed but never read: choosing it shows
// nothing of the file it leads to and says, naming it, that links there are not read.
TEST_F(TolvekWindowTest, AFileInTheListThatIsALinkIsNotReadThrough)
{
    writeIni("[Options]\r\n");
    zared::testing::TempDir elsewhere;
    QFile outside(elsewhere.file("чужой.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(QStringEncoder("windows-1251").encode(QStringLiteral("Чужой текст")));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), dir.file("prot.txt")));
    TfmTolvek& w = start();
    w.show();
    w.flb->setFocus();
    QTest::keyClick(w.flb, Qt::Key_Home);
    ASSERT_EQ(w.flb->currentItem() ? w.flb->currentItem()->text() : QString(), QStringLiteral("prot.txt"));
    EXPECT_TRUE(w.re->toPlainText().isEmpty()) << w.re->toPlainText().toStdString();
    QStringList errors;
    for (const dialogs::DialogCall& c : script.messages())
        errors << c.text;
    EXPECT_EQ(errors.filter(QStringLiteral("prot.txt")).filter(QStringLiteral("ссылка")).size(), 1)
        << errors.join(u'\n').toStdString();
}

// The folder list opens the folder chosen with the keys on Enter, as on a double click: down into
// it and up again.
TEST_F(TolvekWindowTest, EnterOpensTheFolderChosenWithTheKeys)
{
    writeIni("[Options]\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ОМС/2778")));
    TfmTolvek& w = start();
    w.show();
    // The lists start in the program's folder; no report folder is chosen until one is opened.
    ASSERT_EQ(w.ShownFolder(), QDir::cleanPath(dir.path()));
    ASSERT_EQ(w.CurrentFolder(), QString());
    w.dlb->setFocus();
    QTest::keyClick(w.dlb, Qt::Key_Home);
    QTest::keyClick(w.dlb, Qt::Key_End);
    ASSERT_EQ(w.dlb->currentItem()->text(), QStringLiteral("ОМС"));
    QTest::keyClick(w.dlb, Qt::Key_Return);
    EXPECT_EQ(w.CurrentFolder(), QDir::cleanPath(dir.file("ОМС")));
    QTest::keyClick(w.dlb, Qt::Key_Home);
    ASSERT_EQ(w.dlb->currentItem()->text(), QStringLiteral(".."));
    QTest::keyClick(w.dlb, Qt::Key_Enter);
    EXPECT_EQ(w.CurrentFolder(), QDir::cleanPath(dir.path()));
}

// An act chosen in the file list and printed with "Печать" keeps its widest lines whole (the
// act's error tables, 117 characters): it goes out as the act viewer prints it.
TEST_F(TolvekWindowTest, AnActPrintedFromTheFileListKeepsItsWidestLinesWhole)
{
    writeIni("[Options]\r\n");
    const QString table = QStringLiteral("|") + QString(110, u'-') + QStringLiteral("КОНЕЦ|");
    ASSERT_EQ(table.size(), 117);
    QFile act(dir.file("Кр0104_1200.txt"));
    ASSERT_TRUE(act.open(QIODevice::WriteOnly));
    act.write(QStringEncoder("windows-1251").encode(QStringLiteral("Акт первичного технологического контроля\r\n") + table
                                                    + QStringLiteral("\r\n")));
    act.close();
    TfmTolvek& w = start();
    w.show();
    w.flb->setFocus();
    QTest::keyClick(w.flb, Qt::Key_Home);
    ASSERT_EQ(w.flb->currentItem()->text(), QStringLiteral("Кр0104_1200.txt"));
    const QString pdf = dir.file("act.pdf");
    QPageLayout::Orientation offered = QPageLayout::Portrait;
    w.PrinterSetupDialog = [&](QPrinter& printer) {
        offered = printer.pageLayout().orientation();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(offered, QPageLayout::Landscape);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Акт первичного технологического контроля"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("КОНЕЦ|"))) << "the line is cut at the page's edge:\n" << printed.toStdString();
}

// A hospital's protocol whose columns are set with tabs prints whole from the file list: its
// lines are as wide on paper as they read, so the page turns or the font shrinks, and no field at
// the end of a line is lost at the page's edge.
TEST_F(TolvekWindowTest, AProtocolSetWithTabsPrintsEveryCharacter)
{
    writeIni("[Options]\r\n");
    QStringList fields;
    for (int i = 1; i <= 22; ++i)
        fields << QStringLiteral("П%1").arg(i, 2, 10, QLatin1Char('0'));
    fields << QStringLiteral("КОНЕЦ");
    const QString line = fields.join(u'\t');
    ASSERT_LT(line.size(), 100) << "counted as characters, the line fits a portrait page";
    QFile f(dir.file("PROTOKOL.PRN"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringEncoder("windows-1251").encode(QStringLiteral("Протокол проверки\r\n") + line + QStringLiteral("\r\n")));
    f.close();
    writeIni("[Options]\r\n");
    TfmTolvek& w = start();
    w.show();
    // The list shows the protocols of the mask; this one is chosen as a ".TXT" would be.
    w.cbExl->setChecked(false);
    w.cbExlClick();
    w.flb->setFocus();
    QTest::keyClick(w.flb, Qt::Key_Home);
    ASSERT_EQ(w.flb->currentItem()->text(), QStringLiteral("PROTOKOL.PRN"));
    const QString pdf = dir.file("protocol.pdf");
    w.PrinterSetupDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000)) << "pdftotext (poppler-utils) did not run";
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    const QStringList printedLines = printed.split(u'\n');
    const qsizetype at = printedLines.indexOf(QRegularExpression(QStringLiteral("^\\s*П01\\b.*")));
    ASSERT_GE(at, 0) << printed.toStdString();
    // Every field on the line, in its order, nothing cut.
    EXPECT_EQ(printedLines[at].simplified(), fields.join(u' ')) << printed.toStdString();
}

// A file in the list that cannot be shown (gone since the listing, not a workbook under a
// workbook's name) is named and shows nothing: the file shown before is not left on display, for
// "Печать" to print under the name of the file chosen.
TEST_F(TolvekWindowTest, AFileThatCannotBeShownLeavesNoOtherFileToPrint)
{
    writeIni("[Options]\r\n");
    for (const char* name : {"a.txt", "b.txt", "c.xls"}) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("AAA\r\n");
    }
    TfmTolvek& w = start();
    w.show();
    w.cbExl->setChecked(true);
    ASSERT_EQ(w.flb->count(), 3);
    int printed = 0;
    w.PrinterSetupDialog = [&](QPrinter&) {
        ++printed;
        return false;
    };
    ASSERT_TRUE(QFile::remove(dir.file("b.txt")));
    w.flb->setFocus();
    for (const QString& broken : {QStringLiteral("b.txt"), QStringLiteral("c.xls")}) {
        SCOPED_TRACE(broken.toStdString());
        QTest::keyClick(w.flb, Qt::Key_Home);
        ASSERT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("AAA"));
        w.flb->setCurrentItem(w.flb->findItems(broken, Qt::MatchExactly).value(0));
        ASSERT_EQ(w.flb->currentItem()->text(), broken);
        QStringList errors;
        for (const dialogs::DialogCall& c : script.messages())
            errors << c.text;
        EXPECT_EQ(errors.filter(broken).size(), 1) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(w.re->toPlainText().isEmpty());
        EXPECT_TRUE(w.Ole1->isHidden());
        script.clear();
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(printed, 0) << "another file went to the printer";
        EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
                  QStringList{"Выберите в списке файлов отчет или книгу для печати."});
        script.clear();
    }
}

// The mouse pressed on one file and let go on the next (no click) leaves the second chosen, and
// shown.
TEST_F(TolvekWindowTest, AFileReachedByDrawingTheMouseAlongTheListIsShown)
{
    writeIni("[Options]\r\n");
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(name) + "\r\n");
    }
    TfmTolvek& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QWidget* rows = w.flb->viewport();
    const QPoint first = w.flb->visualItemRect(w.flb->item(0)).center();
    const QPoint second = w.flb->visualItemRect(w.flb->item(1)).center();
    QTest::mousePress(rows, Qt::LeftButton, {}, first);
    QMouseEvent drawn(QEvent::MouseMove, second, rows->mapToGlobal(second), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(rows, &drawn);
    QTest::mouseRelease(rows, Qt::LeftButton, {}, second);
    ASSERT_EQ(w.flb->currentItem()->text(), QStringLiteral("b.txt"));
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("b.txt"));
    // A click on another file shows it, and a click on it again shows it afresh.
    QTest::mouseClick(rows, Qt::LeftButton, {}, first);
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("a.txt"));
    w.re->clear();
    QTest::mouseClick(rows, Qt::LeftButton, {}, first);
    EXPECT_EQ(w.re->toPlainText().trimmed(), QStringLiteral("a.txt"));
}

// "Выбор файла с данными" answers the keyboard: each choice and button has an Alt key of its own,
// and the key ticks the box or presses the button it names. Its summary, the question where no
// window is shown, reads the captions without their marks.
TEST(PackageChoiceWindow, EachChoiceAnswersAnAltKeyOfItsOwn)
{
    TF_XML_load w;
    w.Label6->setText(QStringLiteral("ГБ 1"));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_TRUE(zared::testing::SharedAccelerators(&w).isEmpty()) << zared::testing::SharedAccelerators(&w).join(u'\n').toStdString();
    EXPECT_TRUE(zared::testing::ControlsWithoutAccelerator(&w).isEmpty())
        << zared::testing::ControlsWithoutAccelerator(&w).join(u'\n').toStdString();
    const auto pressAlt = [&](char16_t letter) {
        const QChar c(letter);
        QTest::sendKeyEvent(QTest::Click, &w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::AltModifier);
    };
    pressAlt(u'м');
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.CheckBox5->isChecked(); }, 2000)) << "Alt+М: \"Дневной на дому\"";
    pressAlt(u'в');
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.RadioButton3->isChecked(); }, 2000)) << "Alt+В: \"ВМП\"";
    EXPECT_TRUE(w.Summary().contains(QStringLiteral("[x] Дневной на дому\n"))) << w.Summary().toStdString();
    EXPECT_FALSE(w.Summary().contains(u'&')) << w.Summary().toStdString();
    pressAlt(u'п');
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000)) << "Alt+П: \"Продолжить\"";
    EXPECT_EQ(w.result(), int(QDialog::Accepted));
}

} // namespace

TEST_F(TolvekWindowTest, PrintWithNothingChosenSaysSo)
{
    TfmTolvek& w = start();
    w.BitBtn1->click();
    EXPECT_EQ(script.texts(dialogs::DialogKind::Information),
              QStringList{"Выберите в списке файлов отчет или книгу для печати."});
}

// SIGTERM goes the way of "Закрыть": the settings dialog's change reaches the working settings.
TEST_F(TolvekWindowTest, TerminationSignalClosesTheWindowAndWritesTheSettings)
{
    writeIni("[Options]\r\nOplat=1\r\n");
    TfmTolvek& w = start();
    w.show();
    dm.StacionarDir = QStringLiteral("/srv/medicort/");
    dm.PathChanged = true;
    TerminationSignals termination([&w] { CloseForTermination([&w] { w.close(); }); });
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && w.isVisible(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isVisible());
    QFile f(dir.file("tolvek.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Options]\r\nOplat=1\r\nStacionarPath=/srv/medicort/\r\n"));
}

// A 1366x768 laptop less its taskbar holds the main window and its dialogs.
TEST_F(TolvekWindowTest, WindowsFitALaptopScreen)
{
    const QSize room(1366, 728);
    TfmTolvek& w = start();
    TfmProp settings(dm, &w);
    TfmUnCorr viewer;
    TfmCompany company(QStringLiteral("34"));
    const std::pair<const char*, QWidget*> windows[] = {
        {"main window", &w}, {"settings", &settings}, {"uncorrected rows", &viewer}, {"insurers", &company}};
    for (auto [name, window] : windows) {
        SCOPED_TRACE(name);
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(least.width(), room.width());
        EXPECT_LE(least.height(), room.height());
        EXPECT_LE(window->width(), room.width());
        EXPECT_LE(window->height(), room.height());
    }
}
