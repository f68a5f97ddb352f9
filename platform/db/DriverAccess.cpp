// A connection through Qt's Firebird driver (QIBASE).

#include "Access.h"

#include "DbErrorAt.h"
#include "Decimal.h"
#include "FbApi.h"

#include <QAtomicInteger>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <vector>

namespace zared::db::detail {

namespace {

[[noreturn]] void throwError(const QSqlError& error, const QString& fallback, const QString& context,
                             const QString& database)
{
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    if (message.isEmpty())
        message = fallback;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    throw DbErrorAt(message, ok ? code : 0, context, 0, database);
}

// Firebird's SQL_TEXT (CHAR) as the driver reports it in QSqlField::typeID().
constexpr int SQL_TEXT_TYPE = 452;

// The driver hands a NUMERIC over as its integer times a rounded 10^-scale, a double a few
// units off the decimal (240000.55 arrives as 240000.55000000002). The integer is recovered
// (exact while it is below 2^51, which every NUMERIC(15,x) is) and turned into the double
// nearest the decimal, as the direct path reads it.
QVariant nearestToDecimal(const QVariant& driverValue, int scale)
{
    if (driverValue.isNull() || driverValue.typeId() != QMetaType::Double)
        return driverValue;
    const long double scaled = static_cast<long double>(driverValue.toDouble()) * std::pow(10.0L, scale);
    if (!(std::fabs(scaled) < 9.2e18L))
        return driverValue;
    return decimalToDouble(qint64(std::llroundl(scaled)), scale);
}

class DriverStatement final : public Statement {
public:
    DriverStatement(const QSqlDatabase& db, const QString& text, const QString& context, QString database)
        : q_(db)
        , context_(context)
        , database_(std::move(database))
    {
        q_.setForwardOnly(true);
        // Always check prepare(): after a failed prepare the driver's exec() reports an empty error.
        if (!q_.prepare(text))
            throwError(q_.lastError(), QStringLiteral("Cannot prepare the statement"), context_, database_);
        // EXECUTE PROCEDURE answers with one row of outputs; the driver repeats it for ever.
        static const QRegularExpression executeProcedure(QStringLiteral("^\\s*execute\\s+procedure\\b"),
                                                         QRegularExpression::CaseInsensitiveOption);
        singleRow_ = executeProcedure.match(text).hasMatch();
    }

    void execute(const QVariantList& values) override
    {
        q_.finish();
        for (int i = 0; i < values.size(); ++i)
            q_.bindValue(i, values[i]);
        if (!q_.exec())
            throwError(q_.lastError(), QStringLiteral("Cannot execute the statement"), context_, database_);
        record_ = q_.record();
        // The decimals of each scaled column (the driver reports them as the precision).
        scales_.assign(size_t(record_.count()), 0);
        for (int i = 0; i < record_.count(); ++i) {
            const QSqlField f = record_.field(i);
            if (f.metaType().id() == QMetaType::Double && f.precision() > 0)
                scales_[size_t(i)] = f.precision();
        }
        fetched_ = 0;
    }

    int columnCount() const override { return record_.count(); }
    QString columnName(int i) const override { return record_.fieldName(i); }
    // The lowest bit of the type marks a nullable column.
    bool columnIsFixedChar(int i) const override { return (record_.field(i).typeID() & ~1) == SQL_TEXT_TYPE; }

    bool fetch(QVector<QVariant>& row) override
    {
        if ((singleRow_ && fetched_ > 0) || !q_.next()) {
            if (q_.lastError().isValid())
                throwError(q_.lastError(), QStringLiteral("Cannot fetch the rows"), context_, database_);
            return false;
        }
        ++fetched_;
        row.resize(record_.count());
        for (int i = 0; i < record_.count(); ++i) {
            const int scale = scales_[size_t(i)];
            row[i] = scale > 0 ? nearestToDecimal(q_.value(i), scale) : q_.value(i);
        }
        return true;
    }

    int rowsAffected() override { return q_.numRowsAffected(); }

private:
    QSqlQuery q_;
    QString context_;
    QString database_;
    QSqlRecord record_;
    std::vector<int> scales_;
    bool singleRow_ = false;
    int fetched_ = 0;
};

class DriverAccess final : public Access {
public:
    DriverAccess()
    {
        static QAtomicInteger<quint64> counter;
        name_ = QStringLiteral("zared-db-%1").arg(++counter);
    }
    ~DriverAccess() override { close(); }

    void open(const ConnectionParams& params) override
    {
        // The driver passes on the role alone of the parameters an attachment may carry.
        if (params.cachePages > 0)
            throw DbError(QStringLiteral("A connection's own page cache needs a connection on the direct path"), 0,
                          params.database);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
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
            QSqlDatabase::removeDatabase(name_);
            // The driver passes on the SQL code only (-902 for an unreachable server and for a
            // wrong password alike); the client library tells them apart.
            int sqlCode = 0;
            QString message;
            const long gds = attachFailure(params, &sqlCode, &message);
            if (gds != 0)
                throw DbErrorAt(message, sqlCode, params.database, gds, params.database);
            throwError(error, QStringLiteral("Cannot connect"), params.database, params.database);
        }
        database_ = params.database;
    }

    void close() override
    {
        if (!QSqlDatabase::contains(name_))
            return;
        {
            QSqlDatabase db = database();
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }

    bool isOpen() const override { return QSqlDatabase::contains(name_) && database().isOpen(); }

    void begin(LockWait wait) override
    {
        // The driver starts every transaction with the library's defaults.
        if (wait != LockWait::Wait)
            throw DbError(QStringLiteral("A unit of work that refuses to wait needs a connection on the direct path"), 0,
                          database_);
        QSqlDatabase db = database();
        if (!db.transaction())
            throwError(db.lastError(), QStringLiteral("Cannot start a transaction"), database_, database_);
    }

    void commit() override
    {
        QSqlDatabase db = database();
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            db.rollback();
            throwError(error, QStringLiteral("Cannot commit the transaction"), database_, database_);
        }
    }

    void rollback() override
    {
        QSqlDatabase db = database();
        if (!db.rollback())
            throwError(db.lastError(), QStringLiteral("Cannot roll back the transaction"), database_, database_);
    }

    std::unique_ptr<Statement> prepare(const QString& text, const QString& context) override
    {
        return std::make_unique<DriverStatement>(database(), text, context, database_);
    }

    void executeText(const QString& text, const QString& context) override
    {
        QSqlQuery q(database());
        // exec() of the text as it is: no placeholder processing.
        if (!q.exec(text))
            throwError(q.lastError(), QStringLiteral("The statement failed"), context, database_);
    }

private:
    QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

    QString name_; // unique QSqlDatabase connection name
    QString database_;
};

} // namespace

std::unique_ptr<Access> makeDriverAccess()
{
    return std::make_unique<DriverAccess>();
}

} // namespace zared::db::detail
