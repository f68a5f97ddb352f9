/*
 * Runs a stored procedure by name, taking its parameter list from the database's system tables
 * instead of from the caller. describe() reads the list on first need and keeps it; execute()
 * checks the values set against it, builds the call in the declared order and stores the returned
 * row, from which output() then serves single values. Parameter names are looked up in upper case,
 * so callers may write them in any case.
 */
#include "StoredProc.h"

#include "Connection.h"
#include "ConnectionImpl.h"
#include "DbError.h"
#include "Query.h"
#include "SqlText.h"


namespace zared::db {

StoredProc::StoredProc(Connection& connection, const QString& name)
    : connection_(connection)
    , name_(name.trimmed().toUpper())
{
    if (!detail::isPlainIdentifier(name_))
        throw DbError(QStringLiteral("Not a valid procedure name: \"%1\"").arg(name));
}

void StoredProc::setParam(const QString& name, const QVariant& value)
{
    params_[name.trimmed().toUpper()] = value;
}

void StoredProc::setKopecks(const QString& name, qint64 kopecks)
{
    setParam(name, detail::kopecksToDecimal(kopecks));
}

void StoredProc::describe() const
{
    if (described_)
        return;
    Query q(connection_, QStringLiteral(
        "select trim(rdb$parameter_name) as pname, rdb$parameter_type as ptype "
        "from rdb$procedure_parameters where rdb$procedure_name = :proc "
        "order by rdb$parameter_type, rdb$parameter_number"));
    q.setParam(QStringLiteral("proc"), name_);
    q.open();
    QStringList inputs, outputs;
    for (; !q.eof(); q.next())
        (q.fieldByName(QStringLiteral("PTYPE")).asInt() == 0 ? inputs : outputs)
            .append(q.fieldByName(QStringLiteral("PNAME")).asString());
    // No rows can mean a procedure without parameters or no such procedure; the second query tells
    // them apart.
    if (inputs.isEmpty() && outputs.isEmpty()) {
        const QVariant found = connection_.scalar(
            QStringLiteral("select 1 from rdb$procedures where rdb$procedure_name = :proc"),
            {{QStringLiteral("proc"), name_}});
        if (found.isNull())
            throw DbError(QStringLiteral("Procedure %1 does not exist").arg(name_));
    }
    inputs_ = inputs;
    outputs_ = outputs;
    // Set last, so that a lookup that throws is repeated on the next call.
    described_ = true;
}

QStringList StoredProc::inputNames() const
{
    describe();
    return inputs_;
}

QStringList StoredProc::outputNames() const
{
    describe();
    return outputs_;
}

void StoredProc::execute()
{
    describe();
    // Cleared before the checks, so that after a failed run output() throws instead of returning
    // the previous run's values.
    outputValues_.clear();
    // The loop that binds values goes through inputs_ and would silently pass over a misspelt
    // name.
    for (const auto& p : params_)
        if (!inputs_.contains(p.first))
            throw DbError(QStringLiteral("Procedure %1 has no parameter %2").arg(name_, p.first));
    QString sql = QStringLiteral("execute procedure ") + name_;
    if (!inputs_.isEmpty()) {
        QStringList marks;
        for (const QString& in : inputs_)
            marks << QStringLiteral(":") + in;
        sql += u'(' + marks.join(u',') + u')';
    }
    Query q(connection_, sql);
    for (const QString& in : inputs_) {
        auto it = params_.find(in);
        if (it == params_.end())
            throw DbError(QStringLiteral("Parameter %1 of procedure %2 has no value").arg(in, name_));
        q.setParam(in, it->second);
    }
    // EXECUTE PROCEDURE returns its outputs as one row.
    if (outputs_.isEmpty()) {
        q.exec();
        return;
    }
    q.open();
    // Values are kept by position: output() relies on the columns coming in the order of outputs_.
    for (int i = 0; i < q.fieldCount(); ++i)
        outputValues_.push_back(q.field(i).value());
}

Field StoredProc::output(const QString& name) const
{
    const QString key = name.trimmed().toUpper();
    const qsizetype i = outputs_.indexOf(key);
    // Before the first run outputs_ may be filled already by outputNames() while outputValues_ is
    // still empty, hence the second test.
    if (i < 0 || size_t(i) >= outputValues_.size())
        throw DbError(QStringLiteral("Procedure %1 has no output %2 (run it first)").arg(name_, key));
    return Field(key, outputValues_[size_t(i)]);
}

} // namespace zared::db
