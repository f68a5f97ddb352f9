#include "WxDBaseU.h"

#include "CommonU.h"
#include "ConnectU.h"
#include "InsurerSums.h"
#include "ReportRules.h"
#include "SanctionCleanup.h"
#include "SchemaUpkeep.h"
#include "SelectYearFormU.h"

#include "common/ConnectionFailure.h"
#include "common/HomeRegion.h"
#include "common/HospitalIntakes.h"
#include "common/ReportsInProgress.h"

#include "platform/db/DbError.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/db/OpenFailure.h"
#include "platform/db/SchemaStepError.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/ScriptRunner.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/os/HostFacts.h"
#include "platform/registry/Registry.h"
#include "platform/dialogs/Failure.h"

#include <ibase.h>

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

namespace zared::vorlask {

namespace {

const QString Params = QStringLiteral("Params");

// A failure after the engine connected (user query, registry, server information).
class AfterConnectError : public std::runtime_error {
public:
    explicit AfterConnectError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A database the engine opens in-process checks no password and takes any user name it is
// given: with logins in force the main database must be reached through a server.
class UncheckedLogin : public std::runtime_error {
public:
    explicit UncheckedLogin(const QString& path)
        : std::runtime_error("the database is given as a plain path")
        , path_(path)
    {
    }
    const QString& path() const { return path_; }

private:
    QString path_;
};

bool passwordChecked(const QString& database)
{
    return !db::ConnectionParams{database, {}, {}, {}}.isEmbedded();
}

QString uncheckedLoginText(const QString& path, const QString& key, bool loginsBySetting)
{
    QString text = QStringLiteral("Вход по имени пользователя и паролю невозможен: база данных \"%1\" указана в файле "
                                  "vorlask.ini (раздел [%2], ключ MainSDB) путем к файлу, а при таком подключении пароль не "
                                  "проверяется.\n\rУкажите в MainSDB сервер FireBird перед путем к базе: "
                                  "сервер[/порт]:путь, например localhost:%1")
                       .arg(path, key);
    // Logins the setting put in force are taken away by it: a workplace that works on a database
    // of its own, in-process, needs no login at all.
    if (loginsBySetting)
        text += QStringLiteral("\n\rЕсли на этом рабочем месте вход по имени и паролю не нужен, удалите строку Logins=1 "
                               "из раздела [Params] файла vorlask.ini и запустите программу снова.");
    return text;
}

// What the user does about a connection the engine refused, by what failed.
QString connectionAdvice(db::OpenFailure::Cause cause, const QString& key, bool loginFields)
{
    using Cause = db::OpenFailure::Cause;
    const QString setting = QStringLiteral("MainSDB раздела [%1] файла vorlask.ini").arg(key);
    switch (cause) {
    case Cause::ServerDown:
        return QStringLiteral("Проверьте, что сервер FireBird запущен и доступен с этого компьютера и что его адрес в %1 "
                              "указан верно.")
            .arg(setting);
    case Cause::Login:
        return loginFields ? QStringLiteral("Введите имя пользователя и пароль еще раз.")
                           : QStringLiteral("Проверьте пароль администратора базы данных: переменную окружения "
                                            "ZARED_ADMIN_PASSWORD или AdminPassword раздела [Params] файла vorlask.ini.");
    case Cause::NoFolder:
    case Cause::NotFound:
    case Cause::NotDatabase:
        return QStringLiteral("Проверьте путь к базе данных в %1.").arg(setting);
    case Cause::LockFolder:
        return QStringLiteral("Укажите в переменной окружения FIREBIRD_LOCK папку, в которую программа может писать, "
                              "одну для всех программ, открывающих эту базу.");
    case Cause::NoAccess:
        return QStringLiteral("Дайте учетной записи, под которой запущена программа, права на чтение и запись файла базы "
                              "данных или укажите в %1 сервер FireBird перед путем к базе.")
            .arg(setting);
    case Cause::NoDatabase:
    case Cause::OtherLockFolder: // the headline says what to do
    case Cause::Other:
        break;
    }
    return QString();
}

// The message of a connection the engine refused: the short verdict, which database or server
// failed and what to do, in Russian. The engine's own text is for the administrator and goes to
// the program's log; the message shows it only when nothing else names the failure.
QString connectionFailureText(const QString& path, const QString& key, const db::DbError& e, bool loginFields)
{
    const db::OpenFailure failure = LoggedOpenFailure(path, e);
    // The engine's verdict on a server is the connection's to a server alone: a database opened
    // in-process fails on this computer, whatever code the engine gives it.
    db::ConnectionParams params;
    params.database = path;
    const QString detail = params.isEmbedded() ? QString() : connectionFailureDetail(e.sqlCode(), e.gdsCode(), e.message());
    QString text = QStringLiteral("Ошибка подключения: \n\r");
    if (!detail.isEmpty() && detail != e.message())
        text += detail + QLatin1Char('\n');
    const QString advice = connectionAdvice(failure.cause, key, loginFields);
    return text + (advice.isEmpty() ? failure.text() : failure.headline + QLatin1Char('\n') + advice);
}

QString withoutTrailingSeparator(QString path)
{
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The file of that name in the folder, whatever the case of its letters; empty when none.
QString findFileNoCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!dir.exists())
        return QString();
    for (const QString& entry : dir.entryList(QDir::Files)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return QString();
}

void openRegisterTables(const QString& folder)
{
    for (const QString& name : {QStringLiteral("polis.dbf"), QStringLiteral("archive.dbf")}) {
        const QString path = findFileNoCase(folder, name);
        if (path.isEmpty())
            throw std::runtime_error(("no " + name + " in " + folder).toStdString());
        dbf::DbfTable table = dbf::DbfTable::open(path);
        (void)table;
    }
}

// The server's version through the services manager of the host; throws on failure.
void fetchServerVersion(const QString& host, const QString& user, const QString& password)
{
    ISC_STATUS_ARRAY status = {};
    isc_svc_handle svc = 0;
    const QByteArray service = (host + QStringLiteral(":service_mgr")).toUtf8();
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    QByteArray spb;
    spb.append(char(isc_spb_version));
    spb.append(char(isc_spb_current_version));
    spb.append(char(isc_spb_user_name));
    spb.append(char(u.size()));
    spb.append(u);
    spb.append(char(isc_spb_password));
    spb.append(char(p.size()));
    spb.append(p);
    auto fail = [&status](const char* what) {
        char buf[512];
        const ISC_STATUS* vec = status;
        QString text = QString::fromLatin1(what);
        while (fb_interpret(buf, sizeof buf, &vec))
            text += QStringLiteral("\n") + QString::fromUtf8(buf);
        throw std::runtime_error(text.toStdString());
    };
    if (isc_service_attach(status, 0, service.constData(), &svc, static_cast<unsigned short>(spb.size()),
                           spb.constData()))
        fail("service attach failed");
    const char request[] = {isc_info_svc_server_version};
    char answer[512] = {};
    const bool ok = !isc_service_query(status, &svc, nullptr, 0, nullptr, sizeof request, request,
                                       sizeof answer, answer);
    ISC_STATUS_ARRAY detach = {};
    isc_service_detach(detach, &svc);
    if (!ok)
        fail("service query failed");
}

// "Database=...;User=...;Password=..." or a plain database text. With "Initial Catalog=NAME"
// the database is the file NAME.fdb in the folder that "Database=" names (a server's
// "host[/port]:folder" or a local folder), so that catalogues beside the acts database, as the
// questionnaire catalogue "Anketa", are reached by their names. A connection string begins with
// the name of its first part and "="; a path ("/data/a=b;c/acts.fdb", "host:/x=y/acts.fdb") may
// hold "=" and ";" anywhere else.
bool isConnectionString(const QString& text)
{
    static const QRegularExpression named(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9_ ]*="));
    return named.match(text).hasMatch();
}

db::ConnectionParams actsParams(const QString& text, const QString& adminUser, const QString& adminPassword)
{
    db::ConnectionParams p;
    p.user = adminUser;
    p.password = adminPassword;
    if (!isConnectionString(text)) {
        p.database = text.trimmed();
        return p;
    }
    QString catalog;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed().toLower();
        const QString value = part.mid(eq + 1).trimmed();
        if (key == QLatin1String("database"))
            p.database = value;
        else if (key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("password"))
            p.password = value;
        else if (key == QLatin1String("initial catalog"))
            catalog = value;
    }
    if (!catalog.isEmpty()) {
        QString folder = p.database;
        while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        p.database = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + catalog + QStringLiteral(".fdb");
    }
    return p;
}

} // namespace

QString connectionFailureDetail(int sqlCode, long gdsCode, const QString& serverMessage)
{
    // Firebird 3 reports an unreachable server as -902 with the network-error status; older
    // servers answered -904. Both mean the same to the user.
    if (sqlCode == -904 || gdsCode == db::DbError::NetworkError)
        return QStringLiteral("Сервер FireBird не доступен!");
    if (sqlCode == -902) {
        if (serverMessage.contains(QLatin1String("Your user name and password")))
            return QStringLiteral("Неверное имя пользователя или пароль");
        return serverMessage;
    }
    return QString();
}

TWxDBase::TWxDBase(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("WxDBase"));
    MainSDBParams.user = QStringLiteral("sysdba");
}

TWxDBase::~TWxDBase() = default;

TWxDBase::Environment TWxDBase::systemEnvironment()
{
    Environment env;
    env.exeDir = ExeDir();
    env.isDomainAuth = [] { return IsDomainAuth(); };
    env.runLoginDialog = [](TSelectYearForm& dlg) { return dlg.exec(); };
    env.serverInfo = fetchServerVersion;
    env.openRegister = openRegisterTables;
    env.programPath = os::hostFacts().programPath();
    env.today = QDate::currentDate();
    return env;
}

QString TWxDBase::AdminPassword() const
{
    return AdminPasswordOf(Settings.get());
}

QString AdminPasswordOf(const ini::IniFile* settings)
{
    const QByteArray env = qgetenv("ZARED_ADMIN_PASSWORD");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    if (settings)
        return settings->readString(QStringLiteral("Params"), QStringLiteral("AdminPassword"), QStringLiteral("masterkey"));
    return QStringLiteral("masterkey");
}

BoundedSetting TWxDBase::CachePages(int byDefault) const
{
    return Settings ? ReadCachePages(*Settings, Params, byDefault) : BoundedSetting{byDefault, QString()};
}

BoundedSetting TWxDBase::LockTimeout() const
{
    return Settings ? ReadLockTimeout(*Settings, Params) : BoundedSetting{db::kDefaultLockTimeout, QString()};
}

QString TWxDBase::readParams(const QString& key, const QString& def) const
{
    return Settings ? Settings->readString(Params, key, def) : def;
}

StartResult TWxDBase::Start(const Environment& env)
{
    bool terminate = false;
    serverInfo_ = env.serverInfo;
    Registry = (env.registry && env.registry->isOpen()) ? env.registry : nullptr;
    auto message = [](const QString& text, const QString& caption, dialogs::DialogKind kind) {
        dialogs::dialogs().message(kind, caption, text);
    };

    // 1. Logins are in force for accounts of the fund's domain.
    AuthMode = env.isDomainAuth ? env.isDomainAuth() : false;

    // 5. The settings beside the program.
    Settings = std::make_unique<ini::IniFile>(QDir(env.exeDir).filePath(QStringLiteral("vorlask.ini")));
    if (!Settings->problem().isEmpty())
        message(QStringLiteral("Файл настроек %1 не прочитан: %2. %3 и запустите программу снова.")
                    .arg(Settings->fileName(), Settings->problem(),
                         Settings->remedy().left(1).toUpper() + Settings->remedy().mid(1)),
                QStringLiteral("Ошибка"), dialogs::DialogKind::Error);
    const BoundedSetting lockTimeout = LockTimeout();
    if (!lockTimeout.problem.isEmpty())
        log::write(lockTimeout.problem);
    db::setLockTimeout(lockTimeout.value);

    // 6. The acts database, when one is configured.
    const QString akt = readParams(QStringLiteral("AKTConStr"), QString());
    if (!akt.isEmpty()) {
        AdoEnabled = true;
        // The acts database is optional at start; its users reconnect it.
        ConnectActs();
    }

    // 7. Workplace, hospital-side folder, dispensarisation database, register.
    WhoDetail = Settings->readInteger(Params, QStringLiteral("Who_Detail"), 1);
    if (!Settings->valueExists(Params, QStringLiteral("StacionarPath")))
        Settings->writeString(Params, QStringLiteral("StacionarPath"), QString());
    StacionarDir = readParams(QStringLiteral("StacionarPath"), QString());
    MainDispDatabase = readParams(QStringLiteral("MainDisp"), QString());
    OpenRegisterAtStart(env.openRegister);

    // 8. A marker file beside the program switches logins off.
    if (AuthMode && QFileInfo::exists(QDir(env.exeDir).filePath(QStringLiteral("no_auth.key"))))
        AuthMode = false;
    // Logins may be put in force outside the fund's domain too (an administrator's workplace on
    // a machine of no domain, a trial on one machine): the setting only adds the check of a
    // user and password by the server, it never takes it away.
    const bool loginsBySetting = Settings->readInteger(Params, QStringLiteral("Logins"), 0) == 1;
    if (loginsBySetting)
        AuthMode = true;

    // 9. The list of databases.
    const QStringList keys = Settings->readSection(QStringLiteral("DataBases"));
    if (keys.isEmpty()) {
        message(QStringLiteral("В файле конфигурации нет ссылок на БД"), QStringLiteral("Ошибка"), dialogs::DialogKind::Error);
        return {StartResult::Outcome::TerminateRequested, 0};
    }

    // 10.-12. The dialog; with logins in force it is shown again after a name or password the
    // server refused, so that a mistyped password costs no new start.
    TSelectYearForm dlg(AuthMode);
    BasePaths.clear();
    for (const QString& key : keys) {
        if (BasePaths.size() >= 255)
            break;
        dlg.ComboBoxYears->addItem(Settings->readOemString(QStringLiteral("DataBases"), key, QStringLiteral("Пустая секция")));
        BasePaths.append({Settings->readString(key, QStringLiteral("MainSDB"), QString()),
                          static_cast<quint16>(Settings->readInteger(key, QStringLiteral("Year"), 0))});
    }
    BasePathCount = static_cast<quint8>(BasePaths.size());
    const int def = Settings->readInteger(Params, QStringLiteral("DefaultDatabase"), 0);
    dlg.ComboBoxYears->setCurrentIndex(def >= 0 && def < BasePaths.size() ? def : -1);
    if (Registry)
        dlg.edUserName->setText(Registry->readString(QStringLiteral("UserName")));

    QString chosenKey;
    QString path;
    std::unique_ptr<TfmConnect> splash;
    // 23.-24. Connect, then with the user's role. Connected: go on; Refused: the name or password
    // the dialog took, to be asked again; Failed: after the engine connected, the start goes on to
    // its end.
    enum class Connect { Connected, Refused, Failed };
    auto connect = [&](const QString& role) -> Connect {
        // Only the first connection takes what was typed; the second one, with the role, ends the
        // start when refused.
        const bool askAgain = AuthMode && role.isEmpty();
        try {
            ConnectMainBase(path, CurUserName, CurPassword, role);
            return Connect::Connected;
        } catch (const db::DbError& e) {
            message(connectionFailureText(path, chosenKey, e, AuthMode), QStringLiteral("Ошибка подключения"),
                    dialogs::DialogKind::Error);
            if (askAgain && db::DescribeOpenFailure(path, e).cause == db::OpenFailure::Cause::Login)
                return Connect::Refused;
            throw StartResult{StartResult::Outcome::ExitNow, 1};
        } catch (const UncheckedLogin& e) {
            message(uncheckedLoginText(e.path(), chosenKey, loginsBySetting), QStringLiteral("Ошибка подключения"),
                    dialogs::DialogKind::Error);
            throw StartResult{StartResult::Outcome::ExitNow, 1};
        } catch (const AfterConnectError& e) {
            message(QStringLiteral("Произошла неизвестная ошибка\n\rТекст ошибки: ") + e.message(),
                    QStringLiteral("Ошибка подключения"), dialogs::DialogKind::Error);
            terminate = true;
            AuthMode = false;
            return Connect::Failed;
        }
    };

    try {
        for (;;) {
            // 13. The dialog.
            const int result = env.runLoginDialog ? env.runLoginDialog(dlg) : dlg.exec();
            if (result != TSelectYearForm::ResultYes) {
                // Closing the dialog ends the program before anything is connected.
                AuthMode = false;
                return {StartResult::Outcome::TerminateRequested, 0};
            }
            CurOplat = dlg.chosenOplat();

            // 14. The credentials.
            if (AuthMode) {
                CurUserName = dlg.edUserName->text().trimmed();
                CurPassword = dlg.edPassword->text();
            } else {
                CurUserName = AdminUser();
                CurPassword = AdminPassword();
            }
            const int chosenIndex = dlg.ComboBoxYears->currentIndex();

            // 15. The splash.
            if (env.showSplash) {
                splash = std::make_unique<TfmConnect>();
                splash->showAndPaint();
            }

            // 16. Nothing chosen: the program ends.
            if (chosenIndex < 0)
                return {StartResult::Outcome::ExitNow, 0};
            chosenKey = keys.at(chosenIndex);

            // 18. Paths of the other programs and the templates.
            IntakeProgramPath = readParams(QStringLiteral("TolvekPath"), QStringLiteral("укажите в ini файле путь к программе tolvek"));
            ReportsProgramPath = readParams(QStringLiteral("ReportsPath"), QStringLiteral("укажите в ini файле путь к программе reports"));
            TemplateDir = withoutTrailingSeparator(readParams(QStringLiteral("ExcelPath"), QStringLiteral("укажите в ini файле путь к шаблонам Excel")));
            LicenseJournalDir = withoutTrailingSeparator(readParams(QStringLiteral("LicenseGuardJournal"), QString()));
            if (Settings->sectionExists(QStringLiteral("Ext")))
                ShowGVVMenu = Settings->readInteger(QStringLiteral("Ext"), QStringLiteral("GVV"), 0) == 1;

            // 19. The computer and the licence editors.
            ComputerName = os::computerNameOf(os::hostFacts().hostName());
            const QString editors = readParams(QStringLiteral("LicenseManagerComp"), QString()).toUpper();
            LicenseEditor = !editors.isEmpty()
                && (editors.contains(ComputerName + QLatin1Char(',')) || editors.contains(QLatin1Char('*')));

            // 20. Year and database of the chosen entry.
            WorkYear = static_cast<quint16>(Settings->readInteger(chosenKey, QStringLiteral("Year"), env.today.year()));
            path = Settings->readString(chosenKey, QStringLiteral("MainSDB"), QStringLiteral("Отсутствие БД или не правильная ссылка"));

            // 21., 22.
            ShowInputDataItem = QFileInfo::exists(Settings->readString(QStringLiteral("Ext"), QStringLiteral("InputDataPath"),
                                                                       QDir::home().filePath(QStringLiteral("ОтчетЛПУ/Ввод данных.xls"))))
                && CurOplat == 1 && WorkYear > 2010;
            UseOplatFilter = WorkYear > 2005 ? 1 : 0;

            const Connect c = connect(QString());
            if (c == Connect::Failed)
                return {StartResult::Outcome::TerminateRequested, 0};
            if (c == Connect::Connected)
                break;
            // The same dialog again, the name kept and the password to be typed anew.
            splash.reset();
            dlg.edPassword->clear();
        }
    } catch (const StartResult& r) {
        return r;
    }

    try {
        if (AuthMode && CurUserName.toUpper() != AdminUser()) {
            db::Query role(MainSDB, QStringLiteral(
                "select rdb$relation_name AS UserRole from rdb$user_privileges\n"
                " where UPPER(RDB$user)=UPPER(:username) and rdb$privilege='M'"));
            role.setParam(QStringLiteral("username"), CurUserName);
            role.open();
            if (role.isEmpty()) {
                message(QStringLiteral("Пользователю %1 не назначена ни одна из ролей. Вход в систему не возможен")
                            .arg(CurUserName),
                        QStringLiteral("Ошибка"), dialogs::DialogKind::Error);
                // A user without a role gets no connection at all.
                MainSDB.close();
                AuthMode = false;
                return {StartResult::Outcome::TerminateRequested, 0};
            }
            const QString userRole = role.fieldByName(QStringLiteral("USERROLE")).asString().trimmed();
            // The name and password were taken a moment ago: a refusal now ends the start.
            if (connect(userRole) != Connect::Connected)
                return {StartResult::Outcome::TerminateRequested, 0};
        }
    } catch (const StartResult& r) {
        return r;
    }

    // 26.-28. Schema upkeep and the role procedure; a failure here is shown as any other
    // error and skips the rest of the sequence.
    try {
        if (!RunSchemaUpkeep(env, splash.get())) {
            terminate = true;
            AuthMode = false;
        }
        if (AuthMode)
            EnsureDefineRole();
    } catch (const std::exception& e) {
        const QString text = dialogs::describeFailure(e);
        // A failed step of the upkeep says itself which object failed and what restores the database.
        const bool step = dynamic_cast<const db::SchemaStepError*>(&e) != nullptr;
        message(step ? text : QStringLiteral("Произошла ошибка\n\r") + text, QStringLiteral("Ошибка"), dialogs::DialogKind::Error);
        return {terminate ? StartResult::Outcome::TerminateRequested : StartResult::Outcome::Connected, 0};
    }

    // What a change over the report and the acts database left unfinished when it was cut
    // between the two.
    if (!terminate && con1.isOpen())
        CleanUpSanctionsAtStart(MainSDB, con1);
    // The notices of intakes of a hospital whose deletion was cut before it came to them.
    if (!terminate)
        RemoveNoticesOfDeletedHospitals(MainSDB);

    // 29. The database label and the registry.
    WxDBName = path.toLower();
    if (Registry)
        Registry->writeString(QStringLiteral("DataBase"), WxDBName);

    // 30. The hospital list.
    LpuWhere = LpuWhereStac;
    return {terminate ? StartResult::Outcome::TerminateRequested : StartResult::Outcome::Connected, 0};
}

void TWxDBase::ConnectMainBase(const QString& path, const QString& user, const QString& password,
                               const QString& role)
{
    MainSDB.close();
    if (AuthMode && !passwordChecked(path))
        throw UncheckedLogin(path);
    MainSDBParams.database = path;
    if (!user.isEmpty())
        MainSDBParams.user = user;
    if (!password.isEmpty())
        MainSDBParams.password = password;
    if (!role.isEmpty())
        MainSDBParams.role = role;
    const BoundedSetting pages = CachePages();
    if (!pages.problem.isEmpty())
        log::write(pages.problem);
    MainSDBParams.cachePages = pages.value;
    MainSDB.open(MainSDBParams);
    try {
        AfterConnect();
    } catch (const AfterConnectError&) {
        throw;
    } catch (const std::exception& e) {
        throw AfterConnectError(dialogs::describeFailure(e));
    }
}

void TWxDBase::AfterConnect()
{
    ServerOK = true;
    if (!AuthMode)
        return;
    CurUserName = MainSDB.scalar(QStringLiteral("select user as USERNAME from rdb$database")).toString().trimmed();
    if (Registry) {
        Registry->writeString(QStringLiteral("PATH"), os::hostFacts().programPath());
        Registry->writeDate(QStringLiteral("LastStart"), QDate::currentDate());
        Registry->writeString(QStringLiteral("UserName"), CurUserName);
    }
    const QString host = serverHostOf(MainSDBParams.database);
    if (host.trimmed().size() > 1 && serverInfo_) {
        serverInfo_(host, CurUserName, CurPassword);
        ServerOK = true;
    }
    ibDB.close();
}

bool TWxDBase::ConnectIBBase(const QString& path)
{
    ibDB.close();
    // The credentials in force are checked only by a server.
    if (AuthMode && !passwordChecked(path))
        return false;
    try {
        db::ConnectionParams p;
        p.database = path;
        p.user = CurUserName.isEmpty() ? MainSDBParams.user : CurUserName;
        p.password = CurPassword.isEmpty() ? MainSDBParams.password : CurPassword;
        p.role = MainSDBParams.role;
        ibDB.open(p);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TWxDBase::ConnectYearBase(quint16 year)
{
    for (const rPath& entry : BasePaths) {
        if (entry.Year == year)
            return ConnectIBBase(entry.Path);
    }
    return false;
}

QString TWxDBase::ActsConnectionString() const
{
    return readParams(QStringLiteral("AKTConStr"), QString());
}

db::ConnectionParams TWxDBase::ActsConnectionParams(const QString& text) const
{
    return actsParams(text, AdminUser(), AdminPassword());
}

bool TWxDBase::ConnectActs(bool moveSums)
{
    const QString akt = readParams(QStringLiteral("AKTConStr"), QString());
    if (akt.isEmpty())
        return false;
    try {
        con1.open(actsParams(akt, AdminUser(), AdminPassword()));
        // An acts database of an earlier version gets what this version's sanction writers use.
        const db::SchemaSyncResult sync = db::syncActsDatabase(con1);
        if (sync.due)
            log::write(db::syncLogLine(sync));
        // The report database's insurer sums an earlier version kept elsewhere are moved before
        // anything here changes a case's sanctions (at a start, after the report database's upkeep).
        if (moveSums && MainSDB.isOpen())
            MoveEarlierInsurerSums(MainSDB, con1);
        return true;
    } catch (const std::exception& e) {
        const QString text = dialogs::describeFailure(e, QStringLiteral("Подключение к базе актов"));
        // A failed step of the upkeep, or a file another program holds under another lock
        // folder, is no fault of the connection settings: the user is told which object failed
        // and what restores the database, or which program to close, here where it is known.
        if (dynamic_cast<const db::SchemaStepError*>(&e) || dynamic_cast<const db::OtherLockFolderError*>(&e))
            dialogs::dialogs().error(QStringLiteral("Подключение к базе актов"), text);
        con1.close();
        return false;
    }
}

QList<ConnRow> TWxDBase::ListConnections()
{
    QList<ConnRow> rows;
    // Firebird 3 writes the client's port after the address ("10.0.0.5/50412"): without it one
    // row stands for a user on one host, however many connections that host holds.
    db::Query q(ibDB, QStringLiteral(
        "select UserName, UserHost, min(UserTime) as UserTime from (\n"
        "  select trim(mon$user) as UserName,\n"
        "         trim(iif(position('/' in mon$remote_address) > 0,\n"
        "                  left(mon$remote_address, position('/' in mon$remote_address) - 1),\n"
        "                  mon$remote_address)) as UserHost,\n"
        "         mon$timestamp as UserTime from mon$attachments)\n"
        "group by UserName, UserHost\n"
        "order by UserName"));
    for (q.open(); !q.eof(); q.next()) {
        ConnRow r;
        r.UserName = q.fieldByName(QStringLiteral("USERNAME")).asString();
        r.UserHost = q.fieldByName(QStringLiteral("USERHOST")).asString();
        r.UserTime = q.fieldByName(QStringLiteral("USERTIME")).asDateTime();
        r.HOST_NAME = r.UserHost.trimmed().isEmpty() ? QString() : GetHostByIP(r.UserHost.trimmed()).left(40);
        rows << r;
    }
    return rows;
}

void TWxDBase::OpenRegisterAtStart(const std::function<void(const QString&)>& openRegister)
{
    PolisReady = false;
    if (!Settings || !Settings->valueExists(Params, QStringLiteral("PolPath")))
        return;
    PolisFolder = Settings->readString(Params, QStringLiteral("PolPath"), QString());
    PolPathChanged = false;
    if (PolisFolder.isEmpty())
        return;
    try {
        (openRegister ? openRegister : openRegisterTables)(PolisFolder);
        PolisReady = true;
    } catch (const std::exception&) {
        // Closing the program writes the key back empty.
        PolisFolder.clear();
        PolPathChanged = true;
    }
}

QString TWxDBase::BuildLpuSql()
{
    SchemaUpkeep probe(MainSDB, WorkYear);
    return lpuSqlText(LpuWhere, probe.columnExists(QStringLiteral("LPU"), QStringLiteral("OLD_GRPS")),
                      probe.columnExists(QStringLiteral("LPU"), QStringLiteral("LPU_SELO")));
}

QString TWxDBase::LpuSqlOld() const
{
    return lpuSqlOldText();
}

bool TWxDBase::LpuListShowsAll() const
{
    return LpuListOld || LpuWhere != LpuWhereStac;
}

QString TWxDBase::ReadDBVersion()
{
    try {
        return dbVersionOf(MainSDB.scalar(QStringLiteral("select first 1 DBVER from DBVERSIONS")));
    } catch (const std::exception&) {
        return NoDBVersion;
    }
}

void TWxDBase::OpenSharedTables()
{
    static const char* const tables[] = {"SEEOMS", "SEEECON", "SEEEXP", "STACIONAR", "KURACIA", "NOZOLOG",
                                         "MONTHS", "PROFIL", "LST_KOIKI", "COMPANY", "PRINAD", "RAYON",
                                         "LINKLPU", "OWNERLPU", "SPEZ"};
    for (const char* t : tables) {
        db::Query q(MainSDB, QStringLiteral("select * from ") + QLatin1String(t));
        q.open();
    }
    OpenHeldLookups();
}

void TWxDBase::OpenReportsAll()
{
    ReportsAll = std::make_unique<db::Query>(MainSDB, QStringLiteral(
        "select r.*, l.NAME as LPUNAME, so.NAME as OMS, se.NAME as ECON, sx.NAME as EXP, v.NAIM as OPLATNAIM,\n"
        "       cast('' as varchar(10)) as \"MONTH\", cast('' as varchar(5)) as INOG,\n"
        "       (select sum(m.kdoms) from mtl m where m.repn=r.repn and m.oplat=:oplat) as ALLKDOMS,\n"
        "       (select sum(m.mod_ffoms_cost) from mtl m where m.repn=r.repn and m.oplat=1) as FFOMS,\n"
        "       (select sum(m.mod_zared_cost) from mtl m where m.repn=r.repn and m.oplat=1) as ZARED,\n"
        "       (select sum(m.mod_kd) from mtl m where m.repn=r.repn and m.oplat=1) as KD_MOD,\n"
        "       (select sum(m.mod_train_cost) from mtl m where m.repn=r.repn and m.oplat=1) as TRAIN,\n"
        "       (select sum(m.onech_cost) from mtl m where m.repn=r.repn) as ONECHANEL\n"
        "  from reports r\n"
        "  left join lpu l on l.id=r.lpu\n"
        "  left join seeoms so on so.id=r.see1\n"
        "  left join seeecon se on se.id=r.see2\n"
        "  left join seeexp sx on sx.id=r.see3\n"
        "  left join vidoplat v on v.oplat=r.oplat\n"
        " where ") + ReportTakenIn(QStringLiteral("r")) + QStringLiteral("\n"
        " order by r.lpu, r.inogor, r.date_beg"));
    ReportsAll->setParam(QStringLiteral("oplat"), CurOplat);
    ReportsAll->open();
}

bool TWxDBase::ReportsAllAfterScroll()
{
    if (!ReportsAll || ReportsAll->isEmpty())
        return false;
    CurOplat = ReportsAll->fieldByName(QStringLiteral("OPLAT")).asInt();
    return CurOplat == 1;
}

qint64 TWxDBase::ReportsAllTerPr() const
{
    if (!ReportsAll || ReportsAll->isEmpty())
        return 0;
    auto part = [this](const char* name) { return ReportsAll->fieldByName(QLatin1String(name)).asFixed(4); };
    return part("SUM_DBF") - part("FFOMS") - part("ZARED") - part("TRAIN") - part("ONECHANEL");
}

ReportEvents TWxDBase::reportEvents()
{
    return ReportEvents(MainSDB, &con1, AdoEnabled);
}

void TWxDBase::WriteBackSettings()
{
    if (!Settings)
        return;
    if (StacionarPathChanged)
        Settings->writeString(Params, QStringLiteral("StacionarPath"), StacionarDir);
    if (PolPathChanged)
        Settings->writeString(Params, QStringLiteral("PolPath"), PolisFolder);
    Settings.reset();
}

void TWxDBase::CompleteIntakeSettings(const QString& intakeProgramPath) const
{
    if (intakeProgramPath.isEmpty() || StacionarDir.isEmpty())
        return;
    const qsizetype cut = std::max(intakeProgramPath.lastIndexOf(QLatin1Char('/')),
                                   intakeProgramPath.lastIndexOf(QLatin1Char('\\')));
    // A path without a folder (the default reminder text) names no program: nothing to complete.
    if (cut < 0)
        return;
    const QDir folder(cut == 0 ? QStringLiteral("/") : intakeProgramPath.left(cut));
    // The intake program is started in its own folder and reads its settings from "tolvek.ini"
    // there; on a file system that tells letter case apart, "Tolvek.ini" beside it would be
    // another file it never reads this key from.
    const QString started = folder.filePath(QStringLiteral("tolvek.ini"));
    ini::IniFile tolvek(QFileInfo(started).isFile() ? started : folder.filePath(QStringLiteral("Tolvek.ini")));
    if (tolvek.readString(QStringLiteral("Options"), QStringLiteral("StacionarPath"), QString()).isEmpty())
        tolvek.writeString(QStringLiteral("Options"), QStringLiteral("StacionarPath"), StacionarDir);
}

bool TWxDBase::RunSchemaUpkeep(const Environment& env, TfmConnect* splash)
{
    // Data definition needs the administrator; other users work with the schema as it is.
    if (CurUserName != AdminUser())
        return true;
    SchemaUpkeep upkeep(MainSDB, WorkYear);
    bool go = true;
    if (upkeep.conversionDue()) {
        go = upkeep.ConvertSchema(
            [] {
                return dialogs::dialogs().question(SchemaUpkeep::conversionCaption(),
                                                   SchemaUpkeep::conversionQuestion())
                    == dialogs::Answer::Yes;
            },
            [splash](const QString& text) {
                if (splash)
                    splash->Label1->setText(text);
            });
    }
    if (go)
        upkeep.UpgradeSchema(ibDB);
    UpkeepExecuted << upkeep.executed();
    if (go) {
        // Whatever else the program's scripts define and this year's database lacks.
        const db::SchemaSyncResult sync = db::syncReportDatabase(MainSDB);
        UpkeepExecuted << sync.executed;
        if (sync.due)
            log::write(db::syncLogLine(sync));
        // Rights that could not be set keep no one out: the start goes on, and is told.
        if (!sync.rightsLeft.isEmpty())
            dialogs::dialogs().warning(QStringLiteral("Внимание"), db::rightsLeftText(sync));
        // The indexes were made on empty tables and keep the selectivity they were made with
        // until recounted; the analyses' plans depend on it. Once a day is enough and cheap.
        try {
            const int recounted = MainSDB.scalar(QStringLiteral("select RECOUNTED from RECOUNT_INDEX_STATISTICS(24)")).toInt();
            if (recounted > 0)
                qInfo().noquote() << QStringLiteral("Пересчитана селективность индексов: %1").arg(recounted);
        } catch (const db::DbError& e) {
            qWarning().noquote() << QStringLiteral("Не удалось пересчитать селективность индексов:") << e.message();
        }
    }
    return go;
}

void TWxDBase::EnsureDefineRole()
{
    if (!MainSDB.scalar(QStringLiteral("select 1 from rdb$procedures\n"
                                       " where UPPER(rdb$procedure_name)=UPPER(:sp_name)"),
                        {{QStringLiteral("sp_name"), QStringLiteral("DEFINE_ROLE")}})
             .isNull())
        return;
    // Only the administrator may create it; the databases made by our scripts carry it.
    if (CurUserName != AdminUser())
        return;
    // The procedure as our database scripts create it.
    static const char* const script =
        "CREATE OR ALTER EXCEPTION E_ROLE_DENIED 'Назначать роли может только администратор';\n"
        "CREATE OR ALTER EXCEPTION E_ROLE_UNKNOWN 'Нет такой роли или такого пользователя';\n"
        "SET TERM ^ ;\n"
        "CREATE OR ALTER PROCEDURE DEFINE_ROLE (\n"
        "  USERNAME VARCHAR(128) CHARACTER SET ASCII,\n"
        "  ROLENAME VARCHAR(25))\n"
        "RETURNS (ERR SMALLINT)\n"
        "AS\n"
        "  DECLARE VARIABLE UNAME VARCHAR(63);\n"
        "  DECLARE VARIABLE RNAME VARCHAR(63);\n"
        "  DECLARE VARIABLE OLDROLE VARCHAR(63);\n"
        "BEGIN\n"
        "  IF (CURRENT_USER <> 'SYSDBA') THEN\n"
        "    EXCEPTION E_ROLE_DENIED;\n"
        "  UNAME = NULL;\n"
        "  SELECT FIRST 1 TRIM(SEC$USER_NAME) FROM SEC$USERS\n"
        "   WHERE UPPER(TRIM(SEC$USER_NAME)) = UPPER(TRIM(:USERNAME)) INTO :UNAME;\n"
        "  IF (UNAME IS NULL) THEN\n"
        "    EXCEPTION E_ROLE_UNKNOWN;\n"
        "  RNAME = NULL;\n"
        "  IF (TRIM(COALESCE(ROLENAME, '')) <> '') THEN\n"
        "  BEGIN\n"
        "    SELECT FIRST 1 TRIM(RDB$ROLE_NAME) FROM RDB$ROLES\n"
        "     WHERE UPPER(TRIM(RDB$ROLE_NAME)) = UPPER(TRIM(:ROLENAME)) INTO :RNAME;\n"
        "    IF (RNAME IS NULL) THEN\n"
        "      EXCEPTION E_ROLE_UNKNOWN;\n"
        "  END\n"
        "  FOR SELECT DISTINCT TRIM(RDB$RELATION_NAME) FROM RDB$USER_PRIVILEGES\n"
        "       WHERE UPPER(TRIM(RDB$USER)) = UPPER(:UNAME) AND RDB$PRIVILEGE = 'M'\n"
        "        INTO :OLDROLE\n"
        "  DO\n"
        "    EXECUTE STATEMENT 'REVOKE \"' || REPLACE(OLDROLE, '\"', '\"\"') || '\" FROM \"'\n"
        "                      || REPLACE(UPPER(UNAME), '\"', '\"\"') || '\"';\n"
        "  IF (RNAME IS NOT NULL) THEN\n"
        "    EXECUTE STATEMENT 'GRANT \"' || REPLACE(RNAME, '\"', '\"\"') || '\" TO \"'\n"
        "                      || REPLACE(UPPER(UNAME), '\"', '\"\"') || '\"';\n"
        "END^\n"
        "SET TERM ; ^\n";
    db::ScriptRunner(MainSDB).run(QString::fromUtf8(script), QStringLiteral("DEFINE_ROLE"));
}

void TWxDBase::ReopenLPUSQL(int id)
{
    if (!LPUSQL)
        return;
    LPUSQL->open();
    if (!LPUSQL->locate(QStringLiteral("ID"), id))
        LPUSQL->first();
    emit LPUSQLReopened(id);
}

// ---- the register's and the history's shared queries -----------------------------------------

void TWxDBase::OpenHeldLookups()
{
    auto held = [this](std::unique_ptr<db::Query>& q, const char* sql) {
        q = std::make_unique<db::Query>(MainSDB, QString::fromUtf8(sql));
        q->open();
    };
    held(SEEOMS, "select ID, NAME from SEEOMS order by ID");
    held(SEEECON, "select ID, NAME from SEEECON order by ID");
    held(SEEEXP, "select ID, NAME from SEEEXP order by ID");
    held(VIDOPLAT, "select OPLAT, NAIM from VIDOPLAT order by OPLAT");
    held(DAY_TYPE, "select ID as CODE, NAME as NAIM from DAY_TYPE order by ID");
    held(MKB, "select trim(CODE) as CODE, NAIM from NOZOLOG where CODE is not null order by CODE");
    held(Comp, "select COMP_CODE, COMP_NAME, TERR_CODE from COMPANY order by COMP_CODE");
    held(TS, "select ID, NAME from STACIONAR order by ID");
    held(Profile, "select TIP_PROF, NAME from PROFIL order by TIP_PROF");
    held(Kuracia, "select ID as MYKEY, NAME from KURACIA order by ID");
    held(RAYON, "select ID, NAME from RAYON order by NAME");
}

QString TWxDBase::HomeRegionCode() const
{
    return zared::HomeRegionCode(Settings.get());
}

bool TWxDBase::CompInHomeTerritory() const
{
    if (!Comp || Comp->isEmpty())
        return false;
    return IsHomeTerritory(Comp->fieldByName(QStringLiteral("TERR_CODE")).asString(), HomeRegionCode());
}

TWxDBase::RepWmod TWxDBase::rep_wmod(int repn)
{
    db::Query q(MainSDB, QStringLiteral(
        "select sum(coalesce(mod_ffoms_cost,0)) as ffoms, sum(coalesce(mod_zared_cost,0)) as zared,\n"
        "       sum(coalesce(mod_train_cost,0)) as train, sum(coalesce(onech_cost,0)) as onech_cost\n"
        "  from mtl where repn=:repn"));
    q.setParam(QStringLiteral("repn"), repn);
    q.open();
    RepWmod r;
    r.ffoms = q.fieldByName(QStringLiteral("FFOMS")).asKopecks();
    r.zared = q.fieldByName(QStringLiteral("ZARED")).asKopecks();
    r.train = q.fieldByName(QStringLiteral("TRAIN")).asKopecks();
    r.onech_cost = q.fieldByName(QStringLiteral("ONECH_COST")).asKopecks();
    return r;
}

QString TWxDBase::ReportsAllMonth() const
{
    if (!ReportsAll || ReportsAll->isEmpty())
        return QString();
    return MonthNameOfDate(ReportsAll->fieldByName(QStringLiteral("DATE_BEG")).asDate());
}

QString TWxDBase::ReportsAllInog() const
{
    if (!ReportsAll || ReportsAll->isEmpty())
        return QString();
    return inogText(ReportsAll->fieldByName(QStringLiteral("INOGOR")).value());
}

} // namespace zared::vorlask
