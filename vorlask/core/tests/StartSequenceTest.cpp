#include "StartFixture.h"
#include "MainFormU.h"
#include "CommonU.h"
#include "SelectYearFormU.h"
#include "WxDBaseU.h"

#include <QLabel>

#include "platform/db/DatabaseCreator.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildTask.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/sourcedir/SourceDir.h"
#include "platform/db/DatabaseTemplates.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace zared;
using namespace zared::vorlask;
using zared::dialogs::DialogCall;
using zared::dialogs::DialogKind;
using zared::testing::TempDir;
using zared::testing::TestDatabase;
using zared::testing::TestServer;
using Outcome = zared::vorlask::StartResult::Outcome;
using zared::vorlask::testing::StartFixture;


TEST(StartSequence, EmbeddedStartsOnlyWhatTheSettingsAllow)
{
    auto db = TestDatabase::createEmpty();
    struct Case {
        const char* name;
        bool withDatabases;
        bool press;
        int defaultDatabase;
        Outcome outcome;
        int exitCode;
        bool connected;
        QList<DialogCall> messages;
    };
    const Case cases[] = {
        {"no databases", false, true, 0, Outcome::TerminateRequested, 0, false,
         {{DialogKind::Error, "Ошибка", "В файле конфигурации нет ссылок на БД"}}},
        {"dialog closed", true, false, 0, Outcome::TerminateRequested, 0, false, {}},
        {"nothing chosen", true, true, 5, Outcome::ExitNow, 0, false, {}},
        {"administrator", true, true, 0, Outcome::Connected, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture f;
        f.press = c.press;
        if (c.withDatabases)
            f.oneDatabase(db->path(), 2018, QStringLiteral("DefaultDatabase=%1").arg(c.defaultDatabase));
        else
            f.settings(QStringLiteral("[Params]\nWho_Detail=2\n"));
        TWxDBase dm;
        const StartResult r = dm.Start(f.env());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(dm.MainSDB.isOpen(), c.connected);
        EXPECT_EQ(f.dlg.messages(), c.messages);
        if (c.connected) {
            EXPECT_EQ(CurUserName, QStringLiteral("SYSDBA"));
            EXPECT_EQ(WorkYear, 2018);
            EXPECT_EQ(CurOplat, 1);
            EXPECT_EQ(dm.WxDBName, db->path().toLower());
            EXPECT_EQ(f.reg.readString("DataBase"), db->path().toLower());
            EXPECT_EQ(dm.LpuWhere, QStringLiteral("where is_stac = 1"));
        }
    }
}

// The acts database in a folder whose name holds "=" or ";" is a path, as scripts/run writes it:
// opened at the start; a connection string (its first part's name and "=") still names the
// folder and catalogue.
TEST(StartSequence, AnActsDatabaseWhosePathHoldsEqualsOrSemicolonIsOpened)
{
    auto db = TestDatabase::createEmpty();
    TempDir folder;
    struct Case {
        const char* name;
        QString folder;
        QString file;
        QString setting; // %1: the database's folder
    };
    const Case cases[] = {
        {"a path with =", folder.file("data=2018"), "acts.fdb", "%1/acts.fdb"},
        {"a path with ; and =", folder.file("x=1;y"), "acts.fdb", "%1/acts.fdb"},
        {"a connection string", folder.file("plain"), "Acts.fdb", "Database=%1;Initial Catalog=Acts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(c.folder);
        const QString file = QDir(c.folder).filePath(c.file);
        db::createThrowawayDatabase(file, zared::sourceDir() + QStringLiteral("/db/acts"), false);
        StartFixture f;
        f.oneDatabase(db->path(), 2018, QStringLiteral("AKTConStr=") + QString(c.setting).arg(c.folder));
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
        EXPECT_TRUE(dm.con1.isOpen());
        EXPECT_EQ(dm.con1.params().database, file);
    }
}

namespace {

// A program with a lock folder of its own (FIREBIRD_LOCK in its environment) holds the database
// args[0]: it makes the file args[1] once it does and holds on until the file args[2] appears.
ZARED_CHILD_TASK(HoldUnderItsOwnLockFolder)
{
    db::Connection c;
    c.open({args.value(0), QStringLiteral("SYSDBA")});
    c.scalar(QStringLiteral("select count(*) from rdb$relations"));
    QFile(args.value(1)).open(QIODevice::WriteOnly);
    return zared::testing::waitForFile(args.value(2), 120000) ? 0 : 1;
}

} // namespace

// Regression: an acts database that a program of an earlier version (or one with a FIREBIRD_LOCK
// of its own) holds under another lock folder was left unconnected without a word at the start,
// and every command needing it said "Не удалось подключиться к базе актов. Проверьте настройки
// подключения.", naming neither the program nor what to do.
TEST(StartSequence, AnActsDatabaseHeldUnderAnotherLockFolderIsToldWithItsHolder)
{
    auto report = TestDatabase::createEmpty();
    auto acts = TestDatabase::create(QStringLiteral("acts"));
    const QString actsPath = acts->path();
    acts->connection().close(); // the other program is to hold it alone
    TempDir other;
    const QString lock = other.file(QStringLiteral("lock")), held = other.file(QStringLiteral("held")),
                  release = other.file(QStringLiteral("release"));
    ASSERT_TRUE(QDir().mkpath(lock));
    zared::testing::ChildEnd end;
    std::thread holder([&] {
        end = zared::testing::runChildTask(QStringLiteral("HoldUnderItsOwnLockFolder"), {actsPath, held, release}, {},
                                           {QStringLiteral("FIREBIRD_LOCK=") + lock});
    });
    const bool holds = zared::testing::waitForFile(held, 60000);
    QList<DialogCall> told;
    bool connected = false;
    if (holds) {
        StartFixture f;
        f.oneDatabase(report->path(), 2018, QStringLiteral("AKTConStr=") + actsPath);
        TWxDBase dm;
        connected = dm.Start(f.env()).outcome == Outcome::Connected && !dm.con1.isOpen();
        told = f.dlg.messages();
    }
    QFile(release).open(QIODevice::WriteOnly);
    holder.join();
    ASSERT_TRUE(holds) << end.output.constData();
    EXPECT_TRUE(connected) << "the year's database opened, the acts database not";
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].caption, QStringLiteral("Подключение к базе актов"));
    EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("Не удалось открыть базу данных %1: ее держит открытой программа").arg(actsPath)))
        << told[0].text.toStdString();
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("с папкой блокировок Firebird ") + lock)) << told[0].text.toStdString();
}

// The main connection, on which the windows and the analyses run, gets the page cache of the
// settings; 0 leaves the engine's, what is no number of pages gets the program's. A size the
// engine refuses (below 25) or would not take as it is (below 50), or one that would take a
// server's memory, is held at the range's end,
// and whatever was not used as written is named in the log with the value taken instead.
TEST(StartSequence, MainConnectionHasThePageCacheOfTheSettings)
{
    auto db = TestDatabase::createEmpty();
    const QString buffers = QStringLiteral("select MON$PAGE_BUFFERS from MON$DATABASE");
    const int configured = db->connection().scalar(buffers).toInt();
    const struct {
        const char* line;
        int pages;
        const char* logged; // what the log says of the value, after the file's name; empty: nothing
    } cases[] = {
        {"", TWxDBase::DefaultCachePages, ""},
        {"CachePages=3000", 3000, ""},
        {"CachePages=0", configured, ""},
        {"CachePages=65536", 65536, ""},
        {"CachePages=-5", TWxDBase::DefaultCachePages,
         "значение «-5» вне допустимых пределов 0 или 50..65536; взято 40000 (по умолчанию)."},
        {"CachePages=много", TWxDBase::DefaultCachePages, "значение «много» не является целым числом; взято 40000 (по умолчанию)."},
        {"CachePages=abc", TWxDBase::DefaultCachePages, "значение «abc» не является целым числом; взято 40000 (по умолчанию)."},
        {"CachePages=10", 50, "значение «10» вне допустимых пределов 0 или 50..65536; взято 50."},
        {"CachePages=24", 50, "значение «24» вне допустимых пределов 0 или 50..65536; взято 50."},
        {"CachePages=1000000000", 65536, "значение «1000000000» вне допустимых пределов 0 или 50..65536; взято 65536."},
    };
    ASSERT_NE(configured, TWxDBase::DefaultCachePages);
    ASSERT_NE(configured, 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        StartFixture f;
        f.oneDatabase(db->path(), 2018, QString::fromUtf8(c.line));
        const QString logPath = f.dir.file("vorlask.log");
        zared::log::ScopedFile logged(logPath);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
        EXPECT_EQ(dm.MainSDB.scalar(buffers).toInt(), c.pages);
        QFile log(logPath);
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        const QString named = QStringLiteral("Настройка CachePages раздела [Params] файла %1: ").arg(f.dir.file("vorlask.ini"));
        if (*c.logged)
            EXPECT_TRUE(text.contains(named + QString::fromUtf8(c.logged))) << text.toStdString();
        else
            EXPECT_FALSE(text.contains(QStringLiteral("CachePages"))) << text.toStdString();
    }
}

// The seconds a unit waits for a row another workplace holds: within 1..60 as the engine is asked
// for them, whatever the settings say, and a value outside named in the log.
TEST(StartSequence, LockTimeoutOfTheSettingsIsKeptWithinItsRange)
{
    auto db = TestDatabase::createEmpty();
    const struct {
        const char* line;
        int seconds;
        const char* logged;
    } cases[] = {
        {"LockTimeout=5", 5, ""},
        {"LockTimeout=0", 1, "значение «0» вне допустимых пределов 1..60; взято 1."},
        {"LockTimeout=1000", 60, "значение «1000» вне допустимых пределов 1..60; взято 60."},
        {"LockTimeout=три", 3, "значение «три» не является целым числом; взято 3 (по умолчанию)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        StartFixture f;
        f.oneDatabase(db->path(), 2018, QString::fromUtf8(c.line));
        const QString logPath = f.dir.file("vorlask.log");
        zared::log::ScopedFile logged(logPath);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
        // What the engine was asked for by a unit of work of the main connection.
        db::Transaction unit(dm.MainSDB);
        const int asked = dm.MainSDB.scalar(QStringLiteral("select MON$LOCK_TIMEOUT from MON$TRANSACTIONS where "
                                                           "MON$TRANSACTION_ID = current_transaction")).toInt();
        unit.rollback();
        db::setLockTimeout(db::kDefaultLockTimeout);
        EXPECT_EQ(asked, c.seconds);
        QFile log(logPath);
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        const QString named = QStringLiteral("Настройка LockTimeout раздела [Params] файла %1: ").arg(f.dir.file("vorlask.ini"));
        if (*c.logged)
            EXPECT_TRUE(text.contains(named + QString::fromUtf8(c.logged))) << text.toStdString();
        else
            EXPECT_FALSE(text.contains(QStringLiteral("LockTimeout"))) << text.toStdString();
    }
}

TEST(StartSequence, SettingsDefaultsAndBudgetChoice)
{
    auto db = TestDatabase::createEmpty();
    StartFixture f;
    f.budget = true;
    f.oneDatabase(db->path(), 2009, QStringLiteral("ExcelPath=/srv/templates/\nLicenseManagerComp=PC1,PC2,"));
    TWxDBase dm;
    ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
    EXPECT_EQ(CurOplat, 2);
    EXPECT_EQ(dm.WhoDetail, 1);
    EXPECT_EQ(TemplateDir, QStringLiteral("/srv/templates"));
    EXPECT_EQ(IntakeProgramPath, QStringLiteral("укажите в ini файле путь к программе tolvek"));
    EXPECT_EQ(UseOplatFilter, 1);
    EXPECT_FALSE(dm.AdoEnabled);
    // The hospital-side folder key is written, empty, when missing.
    ini::IniFile ini(f.dir.file("vorlask.ini"));
    EXPECT_TRUE(ini.valueExists("Params", "StacionarPath"));
}

// A settings file that is a named pipe holds no start: it is told, by name, as not read, and stays
// a pipe (the key the start writes when missing is not written into it).
TEST(StartSequence, ASettingsFileThatIsANamedPipeIsToldAndWaitsForNothing)
{
    StartFixture f;
    const QString pipe = f.dir.file("vorlask.ini");
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TWxDBase dm;
    EXPECT_EQ(dm.Start(f.env()).outcome, Outcome::TerminateRequested);
    EXPECT_EQ(f.dlg.messages(),
              (QList<DialogCall>{{DialogKind::Error, "Ошибка",
                                  "Файл настроек " + pipe + " не прочитан: не обычный файл (канал, устройство или папка). "
                                  "Удалите или переименуйте его и запустите программу снова."},
                                 {DialogKind::Error, "Ошибка", "В файле конфигурации нет ссылок на БД"}}));
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
}

// With logins in force the password must be checked by a server: the engine opened in-process
// takes any password and any user name. A database given as a plain path is refused before
// anything is opened, the setting and the way to name the server told; the main window never
// opens, whoever types whatever password.
TEST(StartSequence, PlainPathWithLoginsInForceIsRefusedWhateverThePassword)
{
    auto db = TestDatabase::createEmpty();
    // What would let a user in as economist if the name were trusted.
    db->connection().execute(QStringLiteral("create role ECONOMIST"));
    db->connection().execute(QStringLiteral("grant ECONOMIST to IVANOVA"));
    const QString refused =
        QStringLiteral("Вход по имени пользователя и паролю невозможен: база данных \"%1\" указана в файле vorlask.ini "
                       "(раздел [base2018], ключ MainSDB) путем к файлу, а при таком подключении пароль не проверяется.\n\r"
                       "Укажите в MainSDB сервер FireBird перед путем к базе: сервер[/порт]:путь, например localhost:%1")
            .arg(db->path());
    const struct {
        const char* user;
        const char* password;
    } logins[] = {{"sysdba", "wrong"}, {"ivanova", "wrong"}, {"IVANOVA", ""}};
    for (const auto& login : logins) {
        SCOPED_TRACE(login.user);
        StartFixture f;
        f.domain = true;
        f.user = QString::fromLatin1(login.user);
        f.password = QString::fromLatin1(login.password);
        f.oneDatabase(db->path());
        TMainForm form;
        const StartResult r = form.FormCreate(f.env());
        EXPECT_EQ(r.outcome, Outcome::ExitNow);
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_NE(WxDBase, nullptr);
        EXPECT_FALSE(WxDBase->MainSDB.isOpen());
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(f.dlg.messages(), (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения", refused}}));
        EXPECT_TRUE(f.reg.readString("UserName").isEmpty());
        // Nor does a second connection with the credentials in force reach a plain path.
        EXPECT_FALSE(WxDBase->ConnectIBBase(db->path()));
        EXPECT_FALSE(WxDBase->ibDB.isOpen());
    }

    // Logins put in force by the setting on an account of no domain: the message also says how
    // a workplace that needs no login takes them away.
    StartFixture f;
    f.user = QStringLiteral("SYSDBA");
    f.password = QStringLiteral("masterkey");
    f.oneDatabase(db->path(), 2018, QStringLiteral("Logins=1"));
    TWxDBase dm;
    EXPECT_EQ(dm.Start(f.env()).outcome, Outcome::ExitNow);
    EXPECT_FALSE(dm.MainSDB.isOpen());
    EXPECT_EQ(f.dlg.messages(),
              (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения",
                                  refused
                                      + "\n\rЕсли на этом рабочем месте вход по имени и паролю не нужен, удалите строку "
                                        "Logins=1 из раздела [Params] файла vorlask.ini и запустите программу снова."}}));
}

TEST(StartSequence, RegisterFolderRules)
{
    auto db = TestDatabase::createEmpty();
    TempDir registerDir;
    struct Case {
        const char* name;
        QString params;      // extra [Params] lines
        bool makeTables;     // polis.dbf and archive.dbf in the folder
        bool ready;
        bool keyAfterClose;  // PolPath present after closing
        QString valueAfterClose;
    };
    const QString folder = registerDir.path();
    const Case cases[] = {
        {"no key", QString(), false, false, false, QString()},
        {"folder without polis.dbf", "PolPath=" + folder, false, false, true, QString()},
        {"register present", "PolPath=" + folder, true, true, true, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.makeTables) {
            for (const char* name : {"POLIS.DBF", "archive.dbf"})
                dbf::DbfTable::create(registerDir.file(name), {dbf::FieldDef::character("SERIA", 5)}, {});
        }
        StartFixture f;
        f.oneDatabase(db->path(), 2018, c.params);
        TWxDBase dm;
        ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
        EXPECT_EQ(dm.PolisReady, c.ready);
        dm.WriteBackSettings();
        ini::IniFile ini(f.dir.file("vorlask.ini"));
        EXPECT_EQ(ini.valueExists("Params", "PolPath"), c.keyAfterClose);
        EXPECT_EQ(ini.readString("Params", "PolPath", "?"), c.keyAfterClose ? c.valueAfterClose : QString("?"));
    }
}

TEST(StartSequence, ConnectYearBaseFirstEntryWins)
{
    auto first = TestDatabase::createEmpty();
    auto other = TestDatabase::createEmpty();
    StartFixture f;
    f.settings(QStringLiteral("[DataBases]\na=A\nb=B\nc=C\n"
                              "[a]\nMainSDB=%1\nYear=2017\n"
                              "[b]\nMainSDB=/nowhere/missing.fdb\nYear=2017\n"
                              "[c]\nMainSDB=%2\nYear=2018\n")
                   .arg(first->path(), other->path()));
    TWxDBase dm;
    ASSERT_EQ(dm.Start(f.env()).outcome, Outcome::Connected);
    ASSERT_EQ(dm.BasePathCount, 3);

    EXPECT_TRUE(dm.ConnectYearBase(2017));
    EXPECT_EQ(dm.ibDB.params().database, first->path());

    ASSERT_TRUE(dm.ConnectYearBase(2018));
    EXPECT_FALSE(dm.ConnectYearBase(2016));
    EXPECT_TRUE(dm.ibDB.isOpen());
    EXPECT_EQ(dm.ibDB.params().database, other->path());

    EXPECT_FALSE(dm.ConnectIBBase(QStringLiteral("/nowhere/missing.fdb")));
}

TEST(StartSequence, ConnectionFailureDetails)
{
    EXPECT_EQ(connectionFailureDetail(-904, 0, "unavailable database"), QStringLiteral("Сервер FireBird не доступен!"));
    // What Firebird 3 answers when nothing listens on the server's port.
    EXPECT_EQ(connectionFailureDetail(-902, zared::db::DbError::NetworkError,
                                      "Unable to complete network request to host \"127.0.0.1\"."),
              QStringLiteral("Сервер FireBird не доступен!"));
    EXPECT_EQ(connectionFailureDetail(-902, zared::db::DbError::LoginError, "Your user name and password are not defined. Ask your database administrator to set up a Firebird login."),
              QStringLiteral("Неверное имя пользователя или пароль"));
    EXPECT_EQ(connectionFailureDetail(-902, 0, "I/O error during open"), QStringLiteral("I/O error during open"));
    EXPECT_EQ(connectionFailureDetail(-104, 0, "Token unknown"), QString());
}

// A database that cannot be opened or reached is told in Russian alone: which one, what failed
// and what to do. The engine's own text is for the administrator, in the program's log.
TEST(StartSequence, DatabaseThatCannotBeOpenedIsToldWithItsPathOrServer)
{
    zared::testing::TempDir dir;
    const struct {
        QString database;
        QString text;
        QString engine; // in the log
    } cases[] = {
        {dir.file("stac2018.fdb"),
         "Ошибка подключения: \n\rНе удалось открыть базу данных " + dir.file("stac2018.fdb")
             + ": файл не найден.\nПроверьте путь к базе данных в MainSDB раздела [base2018] файла vorlask.ini.",
         "No such file or directory"},
        {dir.file("zd/stac2018.fdb"),
         "Ошибка подключения: \n\rНе удалось открыть базу данных " + dir.file("zd/stac2018.fdb") + ": папка "
             + dir.file("zd") + " не найдена.\nПроверьте путь к базе данных в MainSDB раздела [base2018] файла vorlask.ini.",
         "No such file or directory"},
        {"127.0.0.1/1:/srv/zared/stac2018.fdb",
         "Ошибка подключения: \n\rСервер FireBird не доступен!\nНе удалось подключиться к серверу баз данных "
         "127.0.0.1/1: сервер не доступен.\nПроверьте, что сервер FireBird запущен и доступен с этого компьютера и что "
         "его адрес в MainSDB раздела [base2018] файла vorlask.ini указан верно.",
         "Unable to complete network request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        StartFixture f;
        f.oneDatabase(c.database);
        const QString logPath = f.dir.file("vorlask.log");
        zared::log::ScopedFile logged(logPath);
        TWxDBase dm;
        const StartResult r = dm.Start(f.env());
        EXPECT_EQ(r.outcome, Outcome::ExitNow);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(f.dlg.messages(), (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения", c.text}}));
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logged_ = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(logged_.contains(c.database + ": ") && logged_.contains(c.engine)) << logged_.toStdString();
    }
}

// Starts on the database args[0] and prints every message of the start between markers.
ZARED_CHILD_TASK(StartOnDatabase)
{
    StartFixture f;
    f.oneDatabase(args.value(0));
    TWxDBase dm;
    dm.Start(f.env());
    for (const DialogCall& m : f.dlg.messages())
        std::printf("told: %s :told\n", m.text.toUtf8().constData());
    return 0;
}

// The engine's lock folder, which it takes once per process from FIREBIRD_LOCK, cannot be made:
// told as what it is, with the folder, not as a server that does not answer (the engine's code
// for it is the one of an unavailable server). Regression: "Сервер FireBird не доступен!" and
// "Не удалось подключиться к серверу баз данных : сервер не доступен.", naming no server.
TEST(StartSequence, ALockFolderTheEngineCannotUseIsToldWithTheFolder)
{
    zared::testing::TempDir dir;
    const QString database = dir.file("stac2018.fdb");
    db::createDatabase({database, QStringLiteral("SYSDBA"), QString(), QString()});
    const QString lock = dir.file("zd/firebird/lock");
    const auto child = zared::testing::runChildTask("StartOnDatabase", {database}, {}, {"FIREBIRD_LOCK=" + lock}, 60000);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    const QString output = QString::fromUtf8(child.output);
    const qsizetype from = output.indexOf(QLatin1String("told: ")), to = output.indexOf(QLatin1String(" :told"));
    ASSERT_TRUE(from >= 0 && to > from) << output.toStdString();
    EXPECT_EQ(output.mid(from + 6, to - from - 6).toStdString(),
              ("Ошибка подключения: \n\rНе удалось открыть базу данных " + database
               + ": не удалось создать папку блокировок Firebird " + lock
               + " (переменная окружения FIREBIRD_LOCK).\nУкажите в переменной окружения FIREBIRD_LOCK папку, в "
                 "которую программа может писать, одну для всех программ, открывающих эту базу.")
                  .toStdString());
}

// Logins against the private server: users, roles and the service call are real.
TEST(StartSequence, LoginMessagesOnServer)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-login");
    db::createDatabase(server.sysdba(file));
    const QString stem = QStringLiteral("V%1").arg(QCoreApplication::applicationPid());
    const QString noRole = stem + "_NOROLE", withRole = stem + "_ECON";
    {
        db::Connection admin;
        admin.open(server.sysdba(file));
        admin.execute(QStringLiteral("create or alter user %1 password 'secret1' using plugin Srp").arg(noRole));
        admin.execute(QStringLiteral("create or alter user %1 password 'secret2' using plugin Srp").arg(withRole));
        admin.execute(QStringLiteral("create role R_ECON"));
        admin.execute(QStringLiteral("grant R_ECON to %1").arg(withRole));
    }

    struct Case {
        const char* name;
        QString user;
        QString password;
        Outcome outcome;
        int exitCode;
        bool connected;
        QList<DialogCall> messages;
    };
    const Case cases[] = {
        // Asked again; the user closes the dialog then, and nothing is connected.
        {"wrong password", withRole, "wrong", Outcome::TerminateRequested, 0, false,
         {{DialogKind::Error, "Ошибка подключения",
           "Ошибка подключения: \n\rНеверное имя пользователя или пароль\nНе удалось подключиться к базе данных "
               + server.address(file) + ": неверное имя пользователя или пароль.\nВведите имя пользователя и пароль еще раз."}}},
        {"user without role", noRole.toLower(), "secret1", Outcome::TerminateRequested, 0, false,
         {{DialogKind::Error, "Ошибка",
           QStringLiteral("Пользователю %1 не назначена ни одна из ролей. Вход в систему не возможен").arg(noRole)}}},
        {"user with role", withRole, "secret2", Outcome::Connected, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture f;
        f.domain = true;
        f.user = c.user;
        f.password = c.password;
        f.oneDatabase(server.address(file));
        TWxDBase dm;
        auto env = f.env();
        QStringList hosts;
        env.serverInfo = [&hosts](const QString& host, const QString& user, const QString& password) {
            hosts << host;
            TWxDBase::systemEnvironment().serverInfo(host, user, password);
        };
        const StartResult r = dm.Start(env);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(dm.MainSDB.isOpen(), c.connected);
        EXPECT_EQ(f.dlg.messages(), c.messages);
        if (c.connected) {
            EXPECT_TRUE(ServerOK);
            EXPECT_EQ(dm.MainSDB.scalar("select current_role from rdb$database").toString().trimmed(),
                      QStringLiteral("R_ECON"));
            EXPECT_EQ(CurUserName, withRole);
            // The service is asked about the host part of the server text, once per connect.
            EXPECT_EQ(hosts, QStringList(2, server.server));
            // An ordinary user changes no schema.
            EXPECT_TRUE(dm.UpkeepExecuted.isEmpty());
        }
    }
}

// A mistyped password costs no new start: the dialog comes again with the name kept and the
// password to be typed anew, and the right one connects. The message is Russian alone; what the
// server said is in the program's log.
TEST(StartSequence, RefusedPasswordIsAskedAgainInTheSameStart)
{
    ZARED_REQUIRE_TEST_SERVER(server);
    const QString file = server.uniqueFileName("vorlask-again");
    db::createDatabase(server.sysdba(file));
    const QString user = QStringLiteral("V%1_AGAIN").arg(QCoreApplication::applicationPid());
    {
        db::Connection admin;
        admin.open(server.sysdba(file));
        admin.execute(QStringLiteral("create or alter user %1 password 'secret3' using plugin Srp").arg(user));
        admin.execute(QStringLiteral("create role R_AGAIN"));
        admin.execute(QStringLiteral("grant R_AGAIN to %1").arg(user));
    }
    StartFixture f;
    f.domain = true;
    f.oneDatabase(server.address(file));
    const QString logPath = f.dir.file("vorlask.log");
    zared::log::ScopedFile logged(logPath);

    struct Shown {
        QString user, password;
        bool passwordInFocus;
    };
    QList<Shown> shown;
    const QStringList typed{QStringLiteral("secret"), QStringLiteral("secret3")};
    auto env = f.env();
    env.runLoginDialog = [&](TSelectYearForm& d) {
        d.show();
        QCoreApplication::processEvents();
        shown.append({d.edUserName->text(), d.edPassword->text(), d.focusWidget() == d.edPassword});
        if (shown.size() > typed.size())
            return int(QDialog::Rejected);
        if (d.edUserName->text().isEmpty())
            QTest::keyClicks(d.edUserName, user.toLower());
        QTest::keyClicks(d.edPassword, typed.at(shown.size() - 1));
        QTest::mouseClick(d.ButtonOpen, Qt::LeftButton);
        return d.result();
    };
    TWxDBase dm;
    const StartResult r = dm.Start(env);
    EXPECT_EQ(r.outcome, Outcome::Connected);
    EXPECT_TRUE(dm.MainSDB.isOpen());
    EXPECT_EQ(CurUserName, user);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].user, user.toLower());
    EXPECT_TRUE(shown[1].password.isEmpty());
    EXPECT_TRUE(shown[1].passwordInFocus);
    EXPECT_EQ(f.dlg.messages(),
              (QList<DialogCall>{{DialogKind::Error, "Ошибка подключения",
                                  "Ошибка подключения: \n\rНеверное имя пользователя или пароль\nНе удалось подключиться к "
                                  "базе данных " + server.address(file)
                                      + ": неверное имя пользователя или пароль.\nВведите имя пользователя и пароль еще раз."}}));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Your user name and password are not defined"))) << text.toStdString();
    for (const QString& password : typed)
        EXPECT_FALSE(text.contains(password)) << "a password in the log";
}

TEST(StartSequence, NoAuthKeySwitchesLoginsOff)
{
    auto db = TestDatabase::createEmpty();
    StartFixture f;
    f.domain = true;
    zared::vorlask::testing::writeFile(f.dir.file("no_auth.key"), QString());
    f.oneDatabase(db->path());
    bool loginFieldsShown = true;
    auto env = f.env();
    auto run = env.runLoginDialog;
    env.runLoginDialog = [&](TSelectYearForm& form) {
        form.show();
        loginFieldsShown = form.gbAuth->isVisible();
        // Without the login fields the window is lower.
        TSelectYearForm withLogins(true);
        withLogins.show();
        EXPECT_LT(form.height(), withLogins.height());
        return run(form);
    };
    TWxDBase dm;
    ASSERT_EQ(dm.Start(env).outcome, Outcome::Connected);
    EXPECT_FALSE(loginFieldsShown);
    EXPECT_FALSE(AuthMode);
    EXPECT_EQ(CurUserName, QStringLiteral("SYSDBA"));
    EXPECT_EQ(CurPassword, dm.AdminPassword());
}

TEST(StartSequence, LoginDialogLayoutWithLogins)
{
    TSelectYearForm without(false);
    without.ComboBoxYears->addItem(QStringLiteral("Стационар 2018 (архив главного корпуса)"));
    without.show();
    EXPECT_FALSE(without.gbAuth->isVisible());
    TSelectYearForm form(true);
    form.show();
    EXPECT_TRUE(form.gbAuth->isVisible());
    // The login fields take their room below the list and above the button.
    EXPECT_GT(form.height(), without.height());
    EXPECT_GT(form.ButtonOpen->y(), form.gbAuth->y());
    // Nothing is cut off with this desktop's font: the list shows its longest name whole.
    EXPECT_GE(without.ComboBoxYears->width(), without.ComboBoxYears->sizeHint().width());
    for (QLabel* l : form.gbAuth->findChildren<QLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    form.rb2->setChecked(true);
    form.ButtonOpenClick();
    EXPECT_EQ(form.chosenOplat(), 2);
    EXPECT_EQ(form.result(), TSelectYearForm::ResultYes);
}

TEST(StartSequence, AdminPasswordIsADeploymentSetting)
{
    StartFixture f;
    f.settings(QStringLiteral("[Params]\nAdminPassword=fromIni\n"));
    TWxDBase dm;
    dm.Settings = std::make_unique<ini::IniFile>(f.dir.file("vorlask.ini"));
    qunsetenv("ZARED_ADMIN_PASSWORD");
    EXPECT_EQ(dm.AdminPassword(), QStringLiteral("fromIni"));
    qputenv("ZARED_ADMIN_PASSWORD", "fromEnv");
    EXPECT_EQ(dm.AdminPassword(), QStringLiteral("fromEnv"));
    qunsetenv("ZARED_ADMIN_PASSWORD");
    dm.Settings.reset();
    EXPECT_EQ(dm.AdminPassword(), QStringLiteral("masterkey"));
}
