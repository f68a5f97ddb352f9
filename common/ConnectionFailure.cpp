#include "ConnectionFailure.h"

#include "platform/log/Log.h"

namespace zared {

db::OpenFailure LoggedOpenFailure(const QString& database, const db::DbError& error)
{
    log::write(QStringLiteral("Не удалось подключиться к базе данных %1: %2").arg(database, error.message().trimmed()));
    return db::DescribeOpenFailure(database, error);
}

} // namespace zared
