#include "Connection.h"

#include "ConnectionImpl.h"
#include "FirebirdEnvironment.h"
#include "LockFolderGuard.h"
#include "Query.h"
#include "SqlText.h"

namespace zared::db {

bool ConnectionParams::isEmbedded() const
{
    return database.startsWith(u'/') || !database.contains(u':');
}

ConnectionParams ConnectionParams::asOpened() const
{
    ConnectionParams p = *this;
    if (p.user.isEmpty() && p.isEmbedded())
        p.user = QString::fromLatin1(kEmbeddedUser);
    return p;
}

Connection::Connection(StatementPath path)
    : impl_(std::make_unique<detail::ConnectionImpl>())
{
    impl_->path = path;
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
    // Whoever opens a database reaches the engine through the programs' own configuration and
    // lock folder, unless FIREBIRD names another.
    ensureFirebirdEnvironment();
    // A file another engine holds under another lock folder is not opened: looked at before the
    // attachment, and again once it stands, for an engine that came in between.
    refuseFileHeldUnderAnotherLockFolder(params.database, false);
    auto access = impl_->path == StatementPath::Direct ? detail::makeDirectAccess() : detail::makeDriverAccess();
    try {
        access->open(params.asOpened());
    } catch (const DbError& e) {
        throw OpenError(e.message(), e.sqlCode(), e.context(), e.gdsCode(), params.database);
    }
    try {
        refuseFileHeldUnderAnotherLockFolder(params.database, true);
    } catch (const OtherLockFolderError&) {
        access->close();
        throw;
    }
    impl_->access = std::move(access);
    impl_->params = params;
}

void Connection::close()
{
    // Rows batches still keep belong to a transaction that ends unfinished here.
    detail::detachBatches(*impl_);
    detail::forgetColumns(*impl_);
    if (!impl_->access)
        return;
    if (impl_->transactionDepth > 0) {
        try {
            impl_->access->rollback();
        } catch (const DbError&) {
            // A lost connection: the server drops the transaction with the attachment.
        }
    }
    impl_->transactionDepth = 0;
    impl_->rollbackOnly = false;
    impl_->access->close();
    impl_->access.reset();
}

bool Connection::isOpen() const
{
    return impl_->access && impl_->access->isOpen();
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
