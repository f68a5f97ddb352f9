/*
 * Builds the one text that what() returns from a failure's parts, while each part stays readable
 * by itself. A BusyError is rebuilt from its cause, so the codes and context pass through
 * unchanged.
 */
#include "DbError.h"

namespace zared::db {

namespace {
std::string composeWhat(const QString& message, int sqlCode, const QString& context)
{
    QString text = message;
    if (sqlCode != 0)
        text += QStringLiteral(" [SQL code %1]").arg(sqlCode);
    if (!context.isEmpty())
        text += QStringLiteral("\n") + context;
    return text.toStdString();
}
} // namespace

DbError::DbError(const QString& message, int sqlCode, const QString& context, long gdsCode)
    : std::runtime_error(composeWhat(message, sqlCode, context))
    , message_(message)
    , sqlCode_(sqlCode)
    , context_(context)
    , gdsCode_(gdsCode)
{
}

// The database name is carried over only when the cause is a DbErrorAt underneath; otherwise it is
// empty.
BusyError::BusyError(const DbError& cause, QString row, QString refusal)
    : DbErrorAt(cause.message(), cause.sqlCode(), cause.context(), cause.gdsCode(),
                dynamic_cast<const DbErrorAt*>(&cause) ? static_cast<const DbErrorAt&>(cause).database() : QString())
    , row_(std::move(row))
    , refusal_(std::move(refusal))
{
}

} // namespace zared::db
