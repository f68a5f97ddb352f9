#include "Connection.h"

#include "ConnectionImpl.h"
#include "DbErrorAt.h"
#include "FbApi.h"
#include "Query.h"
#include "SqlText.h"

#include <QAtomicInteger>

namespace zared::db {

namespace detail {

QSqlDatabase ConnectionImpl::database() const
{
    return QSqlDatabase::database(name, false);
}

void throwError(const QSqlError& error, const QString& fallback, const QString& context, const QString& database)
{
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    if (message.isEmpty())
        message = fallback;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!database.isEmpty())
        throw DbErrorAt(message, ok ? code : 0, context, 0, database);
    throw DbError(message, ok ? code : 0, context);
}

} // namespace detail

bool ConnectionParams::isEmbedded() const
{
    return database.startsWith(u'/') || !database.contains(u':');
}

Connection::Connection()
    : impl_(std::make_unique<detail::ConnectionImpl>())
{
    static QAtomicInteger<quint64> counter;
    impl_->name = QStringLiteral("zared-db-%1").arg(++counter);
}

Connection::~Connection()
{
    close();
}

void Connection::open(const ConnectionParams& params)
{
    close();
    if (!params.role.isEmpty() && !detail::isPlainIdentifier(params.role))
        throw DbError(QStringLiteral("Not a valid role name: \"%1\"").arg(params.role));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), impl_->name);
        if (!db.isValid())
            throw DbError(QStringLiteral("The Firebird driver (QIBASE) is not available"));
        db.setDatabaseName(params.database);
        db.setUserName(params.user);
        db.setPassword(params.password);
        // Firebird 3 applies a role only when it is named at connect.
        if (!params.role.isEmpty())
            db.setConnectOptions(QStringLiteral("ISC_DPB_SQL_ROLE_NAME=") + params.role);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(impl_->name);
            // The driver passes on the SQL code only (-902 for an unreachable server and for a
            // wrong password alike); the client library tells them apart.
            int sqlCode = 0;
            QString message;
            const long gds = detail::attachFailure(params, &sqlCode, &message);
            if (gds != 0) {
                throw DbErrorAt(message, sqlCode, params.database, gds, params.database);
            }
            detail::throwError(error, QStringLiteral("Cannot connect"), params.database, params.database);
        }
    }
    impl_->params = params;
}

void Connection::close()
{
    // Rows batches still keep belong to a transaction that ends unfinished here.
    detail::detachBatches(*impl_);
    detail::forgetColumns(*impl_);
    if (!QSqlDatabase::contains(impl_->name))
        return;
    {
        QSqlDatabase db = impl_->database();
        if (db.isOpen()) {
            if (impl_->transactionDepth > 0)
                db.rollback();
            db.close();
        }
    }
    impl_->transactionDepth = 0;
    impl_->rollbackOnly = false;
    QSqlDatabase::removeDatabase(impl_->name);
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(impl_->name) && impl_->database().isOpen();
}

const ConnectionParams& Connection::params() const
{
    return impl_->params;
}

int Connection::execute(const QString& sql, const QVariantMap& params)
{
    Query q(*this, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    return q.exec();
}

QVariant Connection::scalar(const QString& sql, const QVariantMap& params)
{
    Query q(*this, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    if (q.eof() || q.fieldCount() == 0)
        return QVariant();
    return q.field(0).value();
}

bool Connection::inTransaction() const
{
    return impl_->transactionDepth > 0;
}

} // namespace zared::db
