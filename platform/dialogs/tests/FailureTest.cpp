#include "Failure.h"

#include "platform/db/Connection.h"
#include "platform/db/DbErrorAt.h"
#include "platform/db/SchemaStepError.h"
#include "platform/db/Turn.h"
#include "platform/log/Log.h"
#include "platform/testing/TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>
#include <gtest/gtest.h>

using namespace zared;
using zared::db::DbError;

namespace {

const QString kDatabase = QStringLiteral("/var/db/report2026.fdb");

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// No Latin letters in the sentence once the paths it names are taken out: no engine text,
// no statement, no English.
void expectRussianOnly(QString sentence, const QStringList& paths)
{
    for (const QString& p : paths)
        sentence.remove(p);
    EXPECT_FALSE(sentence.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QRegularExpression(QStringLiteral("[А-Яа-я]")))) << sentence.toStdString();
}

struct EngineCase {
    const char* name;
    const char* message;  // as Firebird 3 words it
    int sqlCode;
    long gds;
    const char* expected;  // a part of the sentence
    bool namesDatabase;
};

const EngineCase kEngineCases[] = {
    {"disk full",
     "I/O error during \"write\" operation for file \"/var/db/report2026.fdb\"\nError while trying to write to file\n"
     "No space left on device",
     -902, 0, "Нет места на диске", true},
    {"write error",
     "I/O error during \"write\" operation for file \"/var/db/report2026.fdb\"\nError while trying to write to file\n"
     "Input/output error",
     -902, 0, "Ошибка записи на диск", true},
    {"lock conflict", "lock conflict on no wait transaction\ndeadlock\nupdate conflicts with concurrent update\n"
                      "concurrent transaction number is 1234",
     -913, 0, "Запись занята другим пользователем", false},
    {"unique key",
     "violation of PRIMARY or UNIQUE KEY constraint \"PK_MTL\" on table \"MTL\"\nProblematic key value is (\"ID\" = 7)",
     -803, 0, "Такая запись уже есть", true},
    {"foreign key",
     "violation of FOREIGN KEY constraint \"FK_SANK_AKT\" on table \"SANK\"\nForeign key reference target does not exist\n"
     "Problematic key value is (\"ID_AKT\" = 9)",
     -530, 0, "запись связана с другими данными", true},
    {"no permission", "no permission for SELECT access to TABLE REPORTS\n-Effective user is KLERK", -551, 0,
     "Недостаточно прав для выполнения операции", false},
    {"connection lost", "connection lost to database", -902, 335544741L, "Нет связи с сервером базы данных", true},
    {"network", "Unable to complete network request to host \"fund\".\nFailed to establish a connection.", -902,
     DbError::NetworkError, "Нет связи с сервером базы данных", true},
    {"anything else", "Dynamic SQL Error\nSQL error code = -206\nColumn unknown\nS.SUM_XX\nAt line 1, column 27", -206, 0,
     "Ошибка при работе с базой данных", true},
};

} // namespace

TEST(Failure, EngineFailuresBecomeOneRussianSentenceAndTheDetailsGoToTheLog)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    const QString sql = QStringLiteral("insert into MTL (ID, NAME) values (:id, :name)");
    for (const EngineCase& c : kEngineCases) {
        SCOPED_TRACE(c.name);
        const db::DbErrorAt e(QString::fromUtf8(c.message), c.sqlCode, sql, c.gds, kDatabase);
        const QString sentence = dialogs::describeFailure(e, QStringLiteral("Санкции"));
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.expected))) << sentence.toStdString();
        EXPECT_EQ(sentence.contains(kDatabase), c.namesDatabase) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QStringLiteral("insert")));
        expectRussianOnly(sentence, QStringList{kDatabase, logPath});
        const QString logged = readAll(logPath);
        EXPECT_TRUE(logged.contains(QString::fromUtf8(c.message))) << logged.toStdString();
    }
    const QString logged = readAll(logPath);
    EXPECT_TRUE(logged.contains(sql));
    EXPECT_TRUE(logged.contains(QStringLiteral("Санкции: ")));
    // A loader's Russian locator of the record stays in front.
    EXPECT_EQ(dialogs::failureText(DbError(QStringLiteral("PlanIdx.dbf, запись 2: violation of PRIMARY or UNIQUE KEY "
                                                          "constraint \"INTEG_90\" on table \"PLAN2MONTH\""),
                                           -803, sql)),
              QStringLiteral("PlanIdx.dbf, запись 2: Такая запись уже есть в базе данных: повторяющееся значение не записано."));
    // The sentence that sends the user to the log names the log.
    DbError other(QStringLiteral("Dynamic SQL Error"), -104, sql);
    EXPECT_TRUE(dialogs::failureText(other).contains(logPath));
}

// Regression: every failure of the engine to make or open a file was told as a fault of the disk
// ("Ошибка записи на диск ... Проверьте диск сервера баз данных"), also a file that is there
// already (a creation run again) and a folder that is missing. The system's reason the engine
// names last decides the sentence; a real fault of the disk stays one.
TEST(Failure, AFileTheEngineCouldNotMakeIsToldByTheSystemsReason)
{
    const QString file = QStringLiteral("/srv/zared/stac2018.fdb");
    const auto create = [](const char* reason) {
        return QStringLiteral("I/O error during \"open O_CREAT\" operation for file \"/srv/zared/stac2018.fdb\" - Error while "
                              "trying to create file - ")
            + QString::fromLatin1(reason);
    };
    const struct {
        QString message;
        QString told;
    } cases[] = {
        {create("File exists"),
         QStringLiteral("Файл %1 уже есть: база данных поверх него не создается. Укажите другое имя файла или удалите этот "
                        "файл, если он не нужен.")
             .arg(file)},
        {create("No such file or directory"),
         QStringLiteral("Папки /srv/zared нет на сервере баз данных: файл %1 не создан. Создайте папку или укажите другую.")
             .arg(file)},
        {create("Permission denied"),
         QStringLiteral("Нет прав на доступ к файлу %1 или к папке /srv/zared у учетной записи, под которой работает сервер "
                        "баз данных: дайте ей права на эту папку или укажите другую.")
             .arg(file)},
        {create("Read-only file system"),
         QStringLiteral("Диск сервера баз данных, на котором лежит %1, доступен только для чтения.").arg(file)},
        {QStringLiteral("I/O error during \"open\" operation for file \"/srv/zared/stac2018.fdb\" - Error while trying to "
                        "open file - No such file or directory"),
         QStringLiteral("Файл %1 не найден на сервере баз данных.").arg(file)},
        {create("Input/output error"),
         QStringLiteral("Ошибка записи на диск при работе с базой данных. Проверьте диск сервера баз данных. ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const QString told = dialogs::failureText(DbError(c.message, -902, file));
        // The fault of the disk goes on with where the details are.
        if (c.told.endsWith(u' '))
            EXPECT_TRUE(told.startsWith(c.told)) << told.toStdString();
        else
            EXPECT_EQ(told, c.told);
    }
}

// A refusal of the engine on a known database that a unit gives up on (a row another workplace
// holds) is told by the row it names, or as any lock when it names none; the log keeps which
// database refused, as for any other failure of the engine.
TEST(Failure, AGivenUpRowIsToldByItsNameAndTheLogKeepsTheDatabase)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    const QString acts = QStringLiteral("/var/db/acts.fdb");
    const struct {
        const char* what;
        QString row;
        QString told;
    } cases[] = {
        {"named", QStringLiteral("санкции отчета 70 в базе актов"),
         QStringLiteral("Запись занята другим пользователем: санкции отчета 70 в базе актов.")},
        {"unnamed", QString(), QStringLiteral("Запись занята другим пользователем: изменение не выполнено.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            db::taking(c.row, [&] {
                throw db::DbErrorAt(QStringLiteral("deadlock\nupdate conflicts with concurrent update"), -913,
                                    QStringLiteral("update SANK set S_COM = S_COM"), db::DbError::Deadlock, acts);
            });
            ADD_FAILURE() << "no refusal";
        } catch (const db::BusyError& e) {
            const QString sentence = dialogs::describeFailure(e, QStringLiteral("Удаление отчета"));
            EXPECT_TRUE(sentence.startsWith(c.told)) << sentence.toStdString();
            EXPECT_FALSE(sentence.contains(acts)) << sentence.toStdString();
            EXPECT_TRUE(dialogs::failureDetails(e).contains(QStringLiteral("база данных: ") + acts))
                << dialogs::failureDetails(e).toStdString();
        }
    }
    EXPECT_TRUE(readAll(logPath).contains(acts));
}

// A step of the schema upkeep that failed names its object and where it is written. A failure
// of no known kind sends the user to a backup and restore with the engine's tool, which is what
// brings such a database back; one of a known kind (the disk, a lock) keeps its own advice.
TEST(Failure, AFailedStepOfTheSchemaUpkeepNamesItsObjectAndWhatRestoresTheDatabase)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);
    const QString statement = QStringLiteral("420-federal-profiles.sql:4: create table FED_TO_ZARED (KOD_OLD integer not null)");
    const struct {
        const char* message;
        int sqlCode;
        const char* advice;
        bool restore;
    } cases[] = {
        {"unsuccessful metadata update\ncannot create index PK_FED_TO_ZARED", -607,
         "Восстановить базу данных можно резервным копированием и восстановлением утилитой Firebird gbak, когда к базе "
         "никто не подключен: «gbak -b /var/db/report2026.fdb копия.fbk», затем «gbak -c копия.fbk новая.fdb»; после "
         "этого подключите программу к новой базе.",
         true},
        {"I/O error during \"write\" operation for file \"/var/db/report2026.fdb\"\nNo space left on device", -902,
         "Нет места на диске", false},
        {"lock conflict on no wait transaction\nunsuccessful metadata update\nobject TABLE \"REPORTS\" is in use", -901,
         "Запись занята другим пользователем", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const db::SchemaStepError e(QStringLiteral("таблица FED_TO_ZARED"), QStringLiteral("420-federal-profiles.sql, строка 4"),
                                    DbError(QString::fromUtf8(c.message), c.sqlCode, statement), kDatabase);
        const QString sentence = dialogs::describeFailure(e, QStringLiteral("Подключение"));
        EXPECT_TRUE(sentence.startsWith(QStringLiteral(
            "Схема базы данных /var/db/report2026.fdb не приведена к версии программы: не выполнен шаг обновления "
            "«таблица FED_TO_ZARED» (420-federal-profiles.sql, строка 4). ")))
            << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.advice))) << sentence.toStdString();
        EXPECT_EQ(sentence.contains(QStringLiteral("gbak")), c.restore) << sentence.toStdString();
        // The engine's words and the statement are for the log.
        EXPECT_FALSE(sentence.contains(QStringLiteral("metadata"))) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QStringLiteral("create table"))) << sentence.toStdString();
        const QString logged = readAll(logPath);
        EXPECT_TRUE(logged.contains(QString::fromUtf8(c.message))) << logged.toStdString();
        EXPECT_TRUE(logged.contains(statement)) << logged.toStdString();
    }
    // A step not written in a script names no place, and a database unknown is left to the user.
    const db::SchemaStepError service(QStringLiteral("служебная таблица SCHEMA_SYNC_SLOT"), QString(),
                                      DbError(QStringLiteral("unsuccessful metadata update"), -607), QString());
    EXPECT_TRUE(dialogs::failureText(service).startsWith(QStringLiteral(
        "Схема базы данных не приведена к версии программы: не выполнен шаг обновления «служебная таблица SCHEMA_SYNC_SLOT». "
        "Восстановить базу данных можно резервным копированием и восстановлением утилитой Firebird gbak, когда к базе "
        "никто не подключен: «gbak -b <база> копия.fbk»")))
        << dialogs::failureText(service).toStdString();
}

TEST(Failure, OwnRussianTextsPassAndOtherErrorsAreToldInRussian)
{
    QTemporaryDir dir;
    log::ScopedFile scoped(dir.filePath(QStringLiteral("tolvek.log")));
    const QString own = QStringLiteral("Отчет за этот период уже принят.");
    EXPECT_EQ(dialogs::failureText(std::runtime_error(own.toStdString())), own);
    // A user exception of our procedures: the message alone, without the exception's name
    // and the place it was raised.
    DbError raised(QStringLiteral("exception 3\nE_CLOSED_PERIOD\nПериод закрыт: изменения не допускаются\n"
                                  "At procedure 'SET_SANK' line: 12, col: 5"),
                   -836, QStringLiteral("execute procedure SET_SANK(1)"));
    EXPECT_EQ(dialogs::failureText(raised), QStringLiteral("Период закрыт: изменения не допускаются"));
    expectRussianOnly(dialogs::failureText(std::runtime_error("basic_string::_M_create")), QStringList{dir.filePath("tolvek.log")});
    expectRussianOnly(dialogs::failureText(std::bad_alloc()), QStringList());
    // An exception class of the program keeps its text; only the standard library's own are
    // replaced.
    struct OwnError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    EXPECT_EQ(dialogs::failureText(OwnError("'1 or 1=1' is not a valid integer value")),
              QStringLiteral("'1 or 1=1' is not a valid integer value"));
}

TEST(Failure, SystemErrorsNameThePathInRussian)
{
    const QString path = QStringLiteral("/srv/otchet/2026/01");
    struct Case {
        int code;
        const char* expected;
    };
    for (const Case c : {Case{ENOSPC, "Нет места на диске"}, Case{EROFS, "только для чтения"},
                         Case{ENOENT, "не найдены"}, Case{EACCES, "Нет прав"}}) {
        SCOPED_TRACE(c.expected);
        const std::filesystem::filesystem_error e("open", std::filesystem::path(path.toStdString()),
                                                  std::error_code(c.code, std::generic_category()));
        const QString sentence = dialogs::failureText(e);
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.expected))) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(path)) << sentence.toStdString();
        expectRussianOnly(sentence, QStringList{path});
        expectRussianOnly(dialogs::systemFailureText(c.code), QStringList());
    }
}

// Real failures of the engine on a real database: the same sentences, and the engine's own
// text in the log.
TEST(Failure, RealEngineFailuresOnARealDatabase)
{
    auto db = zared::testing::TestDatabase::createEmpty();
    auto& conn = db->connection();
    conn.execute(QStringLiteral("create table T (ID integer not null primary key, NAME varchar(20))"));
    conn.execute(QStringLiteral("create exception E_CLOSED 'Период закрыт'"));
    conn.execute(QStringLiteral("insert into T (ID, NAME) values (1, 'один')"));
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("vorlask.log"));
    log::ScopedFile scoped(logPath);

    try {
        conn.execute(QStringLiteral("insert into T (ID, NAME) values (1, 'снова')"));
        FAIL() << "the repeated key was written";
    } catch (const DbError& e) {
        const QString sentence = dialogs::describeFailure(e);
        EXPECT_TRUE(sentence.startsWith(QStringLiteral("Такая запись уже есть в базе данных ") + db->path()))
            << sentence.toStdString();
        expectRussianOnly(sentence, QStringList{db->path()});
    }
    EXPECT_TRUE(readAll(logPath).contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint")));
    EXPECT_TRUE(readAll(logPath).contains(QStringLiteral("insert into T")));

    try {
        conn.execute(QStringLiteral("execute block as begin exception E_CLOSED 'Период закрыт: санкции не меняются'; end"));
        FAIL() << "the exception was not raised";
    } catch (const DbError& e) {
        EXPECT_EQ(dialogs::describeFailure(e), QStringLiteral("Период закрыт: санкции не меняются")) << e.what();
    }
}

// A database the engine would not open, wherever a program tells it (the acts database of a run,
// a report of a dead run): what it could not use, with the path. Regression: a missing acts
// database was told as "Ошибка чтения с диска ... Проверьте диск сервера баз данных".
TEST(Failure, ADatabaseThatWouldNotOpenIsToldByWhatItCouldNotUse)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("tolvek.log"));
    log::ScopedFile scoped(logPath);
    const QString missingFile = dir.filePath(QStringLiteral("acts.fdb"));
    const QString missingFolder = dir.filePath(QStringLiteral("zd/acts.fdb"));
    const struct {
        QString database;
        QString told;
    } cases[] = {
        {missingFile, QStringLiteral("Не удалось открыть базу данных %1: файл не найден.").arg(missingFile)},
        {missingFolder,
         QStringLiteral("Не удалось открыть базу данных %1: папка %2 не найдена.").arg(missingFolder, dir.filePath("zd"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        db::Connection acts;
        try {
            acts.open({c.database, QStringLiteral("SYSDBA"), QString(), QString()});
            FAIL() << "a missing database opened";
        } catch (const DbError& e) {
            EXPECT_EQ(dialogs::describeFailure(e, QStringLiteral("Подключение к базе актов")), c.told);
        }
        const QString logged = readAll(logPath);
        EXPECT_TRUE(logged.contains(QStringLiteral("Подключение к базе актов: ") + c.told)) << logged.toStdString();
        EXPECT_TRUE(logged.contains(QStringLiteral("No such file or directory"))) << logged.toStdString();
    }
}
