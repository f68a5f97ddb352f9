#include "OpenFailure.h"

#include "Connection.h"

#include <QFileInfo>

namespace zared::db {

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
    if (database.trimmed().isEmpty()) {
        f.headline = QStringLiteral("Не указана база данных: проверьте файл настроек.");
        f.cause = Cause::NoDatabase;
    } else if (error.sqlCode() == -904 || error.gdsCode() == DbError::NetworkError
               || message.contains(QLatin1String("Unable to complete network request"))) {
        f.headline = QStringLiteral("Не удалось подключиться к серверу баз данных %1: сервер не доступен.").arg(server);
        f.cause = Cause::ServerDown;
    } else if (error.gdsCode() == DbError::LoginError || message.contains(QLatin1String("Your user name and password"))) {
        f.headline = QStringLiteral("Не удалось подключиться к базе данных %1: неверное имя пользователя или пароль.")
                         .arg(database);
        f.cause = Cause::Login;
    } else if ((embedded && !QFileInfo::exists(file))
               || (message.contains(QLatin1String("I/O error")) && message.contains(QLatin1String("No such file")))) {
        f.headline = QStringLiteral("Не удалось открыть базу данных %1: файл не найден.").arg(database);
        f.cause = Cause::NotFound;
    } else if (message.contains(QLatin1String("Permission denied"))) {
        f.headline = QStringLiteral("Не удалось открыть базу данных %1: нет прав на доступ к файлу.").arg(database);
        f.cause = Cause::NoAccess;
    } else {
        f.headline = QStringLiteral("Не удалось открыть базу данных %1.").arg(database);
    }
    return f;
}

} // namespace zared::db
