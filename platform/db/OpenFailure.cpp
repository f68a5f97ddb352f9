#include "OpenFailure.h"

#include "Connection.h"
#include "LockFolderGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace zared::db {

namespace {

bool says(const QString& message, const char* part)
{
    return message.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Where the engine of this process keeps its lock files: FIREBIRD_LOCK, which the programs set to
// their private configuration's "lock" folder, else the engine's own default. `given` is the
// path as the engine names it in its messages, `absolute` the folder it means.
struct LockFolder {
    QString given;
    QString absolute;
    bool fromVariable = false;
};

LockFolder lockFolder()
{
    LockFolder f;
    f.given = qEnvironmentVariable("FIREBIRD_LOCK");
    f.fromVariable = !f.given.isEmpty();
    if (!f.fromVariable)
        f.given = QStringLiteral("/tmp/firebird");
    while (f.given.size() > 1 && f.given.endsWith(QLatin1Char('/')))
        f.given.chop(1);
    f.absolute = QDir::cleanPath(QDir::current().absoluteFilePath(f.given));
    return f;
}

// What is wrong with the lock folder, after "Не удалось открыть базу данных X: "; empty when the
// engine's message is about something else. The engine checks the folder before it opens any
// file: it cannot create a missing one ("Can not access lock files directory <folder>.tmp.<n>"),
// or the access check of an existing one fails ("operating system directive access failed",
// the reason and the folder).
QString lockFolderReason(const QString& message)
{
    const LockFolder lock = lockFolder();
    const QString named = lock.absolute
        + (lock.fromVariable ? QStringLiteral(" (переменная окружения FIREBIRD_LOCK)") : QString());
    if (says(message, "lock files directory"))
        return QStringLiteral("не удалось создать папку блокировок Firebird %1").arg(named);
    if (!says(message, "directive access failed") || !message.contains(lock.given))
        return QString();
    if (says(message, "Not a directory"))
        return QStringLiteral("путь к папке блокировок Firebird %1 указывает не на папку").arg(named);
    if (says(message, "Permission denied"))
        return QStringLiteral("нет прав на запись в папку блокировок Firebird %1").arg(named);
    return QStringLiteral("папка блокировок Firebird %1 недоступна").arg(named);
}

} // namespace

QString OpenFailure::text() const
{
    return engineText.isEmpty() ? headline : headline + QStringLiteral("\n\n") + engineText;
}

OpenFailure DescribeOpenFailure(const QString& database, const DbError& error)
{
    OpenFailure f;
    f.engineText = error.message().trimmed();
    ConnectionParams params;
    params.database = database;
    const bool embedded = params.isEmbedded();
    const QString server = embedded ? QString() : database.section(QLatin1Char(':'), 0, 0);
    const QString file = embedded ? database : database.section(QLatin1Char(':'), 1);
    const QString message = error.message();
    using Cause = OpenFailure::Cause;
    const auto cannotOpen = [&](Cause cause, const QString& reason) {
        f.cause = cause;
        f.headline = QStringLiteral("Не удалось открыть базу данных %1: %2.").arg(database, reason);
        return f;
    };
    // The folder of a database opened in-process as the engine looked for it: from the folder the
    // program runs in.
    const QString folder = QFileInfo(QDir::current().absoluteFilePath(file)).absolutePath();

    if (dynamic_cast<const OtherLockFolderError*>(&error)) {
        f.headline = error.message();
        f.engineText.clear();
        f.cause = Cause::OtherLockFolder;
        return f;
    }
    if (database.trimmed().isEmpty()) {
        f.headline = QStringLiteral("Не указана база данных: проверьте файл настроек.");
        f.cause = Cause::NoDatabase;
        return f;
    }
    if (embedded) {
        if (const QString lock = lockFolderReason(message); !lock.isEmpty())
            return cannotOpen(Cause::LockFolder, lock);
    } else if (error.sqlCode() == -904 || error.gdsCode() == DbError::NetworkError
               || says(message, "Unable to complete network request")) {
        f.headline = QStringLiteral("Не удалось подключиться к серверу баз данных %1: сервер не доступен.").arg(server);
        f.cause = Cause::ServerDown;
        return f;
    }
    if (error.gdsCode() == DbError::LoginError || says(message, "Your user name and password")) {
        f.headline = QStringLiteral("Не удалось подключиться к базе данных %1: неверное имя пользователя или пароль.")
                         .arg(database);
        f.cause = Cause::Login;
        return f;
    }
    if (says(message, "Permission denied")) {
        if (embedded && ::access(QFile::encodeName(folder).constData(), X_OK) != 0)
            return cannotOpen(Cause::NoAccess, QStringLiteral("нет прав на доступ к папке %1").arg(folder));
        return cannotOpen(Cause::NoAccess, QStringLiteral("нет прав на доступ к файлу"));
    }
    if ((embedded && !QFileInfo::exists(file)) || (says(message, "I/O error") && says(message, "No such file"))) {
        if (embedded && !QFileInfo(folder).isDir())
            return cannotOpen(Cause::NoFolder, QStringLiteral("папка %1 не найдена").arg(folder));
        return cannotOpen(Cause::NotFound, QStringLiteral("файл не найден"));
    }
    // Not a database: too short for its header page, or a header the engine does not know.
    if (says(message, "File size is less than expected") || says(message, "is not a valid database"))
        return cannotOpen(Cause::NotDatabase, QStringLiteral("файл не является базой данных Firebird"));
    f.headline = QStringLiteral("Не удалось открыть базу данных %1.").arg(database);
    return f;
}

} // namespace zared::db
