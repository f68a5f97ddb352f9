#include "StatementBatch.h"

#include "Connection.h"
#include "ConnectionImpl.h"
#include "DbError.h"
#include "Transaction.h"

#include <QDebug>
#include <algorithm>
#include <exception>
#include <QRegularExpression>

namespace zared::db {

namespace {

// Block inputs are named "r<row>_<parameter>"; inside the block they are read as ": r0_x".
// The blank after the colon keeps the driver and our own parameter parser from taking the
// block's variables for parameters of the call; the server reads ": x" as ":x".
QString inputName(int row, const QString& param) { return QStringLiteral("r%1_%2").arg(row).arg(param); }

} // namespace

StatementBatch::StatementBatch(Connection& connection, QString rowSql, std::vector<std::pair<QString, QString>> params,
                               int rowsPerCall)
    : connection_(connection), rowSql_(std::move(rowSql)), params_(std::move(params)),
      rowsPerCall_(std::max(1, rowsPerCall)), single_(connection, rowSql_)
{
    static const QRegularExpression name(QStringLiteral(":(\\w+)"));
    for (auto it = name.globalMatch(rowSql_); it.hasNext();) {
        const QString n = it.next().captured(1);
        const bool listed = std::any_of(params_.begin(), params_.end(),
                                        [&](const auto& p) { return p.first.compare(n, Qt::CaseInsensitive) == 0; });
        if (!listed)
            throw DbError(QStringLiteral("Parameter :%1 of a batched statement has no type").arg(n), 0, rowSql_);
    }
    connection_.impl().batches.push_back(this);
}

StatementBatch::~StatementBatch()
{
    if (!attached_)
        return;
    auto& impl = connection_.impl();
    impl.batches.erase(std::remove(impl.batches.begin(), impl.batches.end(), this), impl.batches.end());
    if (pending_.empty() || std::uncaught_exceptions() > 0)
        return;
    try {
        flush();
    } catch (const std::exception& e) {
        // flush() has rolled the transaction back.
        qCritical("Rows of a batch could not be written: %s", e.what());
    }
}

QString StatementBatch::blockSql(int rows) const
{
    static const QRegularExpression name(QStringLiteral(":(\\w+)"));
    QString head = QStringLiteral("execute block (");
    QString body;
    for (int r = 0; r < rows; ++r) {
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const QString in = inputName(r, params_[i].first);
            if (r > 0 || i > 0)
                head += QStringLiteral(", ");
            head += in + QLatin1Char(' ') + params_[i].second + QStringLiteral(" = :") + in;
        }
        QString row = rowSql_;
        row.replace(name, QStringLiteral(": r%1_\\1").arg(r));
        body += row + QStringLiteral(";\n");
    }
    return head + QStringLiteral(")\nas begin\n") + body + QStringLiteral("end");
}

void StatementBatch::add(QVariantList values)
{
    if (values.size() != qsizetype(params_.size()))
        throw DbError(QStringLiteral("A batched row needs %1 values, not %2").arg(params_.size()).arg(values.size()), 0,
                      rowSql_);
    pending_.push_back(std::move(values));
    if (pending_.size() >= std::size_t(rowsPerCall_) || !connection_.inTransaction())
        flush();
}

void StatementBatch::runBlock(const std::vector<QVariantList>& rows, std::size_t first)
{
    if (!block_)
        block_ = std::make_unique<Query>(connection_, blockSql(rowsPerCall_));
    QVariantList values;
    values.reserve(qsizetype(params_.size()) * rowsPerCall_);
    for (int r = 0; r < rowsPerCall_; ++r)
        values += rows[first + r];
    block_->setParamsInOrder(std::move(values));
    block_->exec();
}

void StatementBatch::runSingle(const QVariantList& values)
{
    for (std::size_t i = 0; i < params_.size(); ++i)
        single_.setParam(params_[i].first, values[qsizetype(i)]);
    single_.exec();
}

void StatementBatch::flush()
{
    if (pending_.empty())
        return;
    // The rows leave the queue before they are written: when a write fails the error goes to
    // the caller, the transaction is rolled back, and no row is written twice.
    std::vector<QVariantList> rows;
    rows.swap(pending_);
    auto& impl = connection_.impl();
    // Rows of other batches wait: this batch's statements are not "other statements".
    const bool nested = impl.writingBatch;
    impl.writingBatch = true;
    try {
        std::size_t done = 0;
        if (rowsPerCall_ > 1)
            for (; rows.size() - done >= std::size_t(rowsPerCall_); done += rowsPerCall_)
                runBlock(rows, done);
        for (; done < rows.size(); ++done)
            runSingle(rows[done]);
    } catch (...) {
        impl.writingBatch = nested;
        // The rows not written are lost, whoever catches the error: their transaction rolls
        // back, so that it cannot commit without them.
        Transaction::abandon(connection_);
        throw;
    }
    impl.writingBatch = nested;
}

namespace detail {

void writeKeptRows(ConnectionImpl& impl)
{
    if (impl.writingBatch)
        return;
    // A batch's flush may not add batches, but copy the list all the same.
    const std::vector<StatementBatch*> batches = impl.batches;
    for (StatementBatch* b : batches)
        b->flush();
}

void dropKeptRows(ConnectionImpl& impl)
{
    for (StatementBatch* b : impl.batches)
        b->discard();
}

void detachBatches(ConnectionImpl& impl)
{
    for (StatementBatch* b : impl.batches) {
        b->discard();
        b->attached_ = false;
    }
    impl.batches.clear();
}

} // namespace detail

} // namespace zared::db
