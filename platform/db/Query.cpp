#include "Query.h"

#include "Connection.h"
#include "ConnectionImpl.h"
#include "DbErrorAt.h"
#include "SqlText.h"
#include "Transaction.h"

#include <QRegularExpression>

#include <optional>

namespace zared::db {

int ResultSet::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

struct Query::Prepared {
    QString text;
    QVariantList values;
};

Query::Query(Connection& connection, QString sql)
    : connection_(connection)
    , sql_(std::move(sql))
{
}

Query::~Query() = default;

void Query::setSql(const QString& sql)
{
    close();
    sql_ = sql;
    compiled_.reset();
}

void Query::setParam(const QString& name, const QVariant& value)
{
    QString key = name.toLower();
    if (key.startsWith(u':'))
        key.remove(0, 1);
    params_[key] = value;
    inOrder_ = false;
}

void Query::setKopecks(const QString& name, qint64 kopecks)
{
    setParam(name, detail::kopecksToDecimal(kopecks));
}

void Query::clearParams()
{
    params_.clear();
    ordered_.clear();
    inOrder_ = false;
}

void Query::setParamsInOrder(QVariantList values)
{
    params_.clear();
    ordered_ = std::move(values);
    inOrder_ = true;
}

QStringList Query::paramNames() const
{
    return detail::parameterNames(sql_);
}

void Query::defineMacro(const QString& name, const SqlFragment& designValue)
{
    // A design value never replaces a value the code has already set.
    macros_.try_emplace(name.toLower(), designValue);
}

void Query::setMacro(const QString& name, const SqlFragment& value)
{
    macros_.insert_or_assign(name.toLower(), value);
}

Query::Prepared Query::prepare() const
{
    // A text without macros compiles to the same statement every time: a loop that runs it
    // for every row compiles it once.
    std::shared_ptr<const detail::CompiledSql> compiled = compiled_;
    if (!compiled || !macros_.empty()) {
        compiled = std::make_shared<const detail::CompiledSql>(detail::compileSql(sql_, macros_));
        compiled_ = macros_.empty() ? compiled : nullptr;
    }
    Prepared p;
    p.text = compiled->text;
    if (inOrder_) {
        bool plain = compiled->bindings.size() == size_t(ordered_.size());
        for (const auto& slot : compiled->bindings)
            plain = plain && !slot.fromFragment;
        if (!plain)
            throw DbError(QStringLiteral("The values given in order do not match the statement's %1 parameters")
                              .arg(compiled->bindings.size()),
                          0, sql_);
        p.values = ordered_;
        return p;
    }
    p.values.reserve(qsizetype(compiled->bindings.size()));
    for (const auto& slot : compiled->bindings) {
        if (slot.fromFragment) {
            p.values.append(slot.value);
            continue;
        }
        auto it = params_.find(slot.paramName);
        if (it == params_.end())
            throw DbError(QStringLiteral("Parameter :%1 has no value").arg(slot.paramName), 0, sql_);
        p.values.append(it->second);
    }
    return p;
}

QString Query::preparedSql() const
{
    return prepare().text;
}

namespace {

// The value without its trailing blanks; a value that has none is left as it is (not copied).
void rightTrim(QVariant& value)
{
    const QString& s = *static_cast<const QString*>(value.constData());
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    if (n < s.size())
        value = s.left(n);
}

} // namespace

// Outside a unit of work a statement runs in a transaction of its own that this layer begins
// and commits itself. Firebird does part of a statement's work only at commit (CREATE, ALTER
// and DROP USER, deferred checks), and the driver ends a statement's implicit transaction
// without looking at the answer: a commit that failed would pass for success.
struct Query::OwnUnit {
    Query& query;
    std::optional<Transaction> unit;

    explicit OwnUnit(Query& q)
        : query(q)
    {
        if (q.connection_.impl().transactionDepth > 0)
            return;
        if (!q.connection_.isOpen())
            throw DbError(QStringLiteral("The database is not connected"), 0, q.sql_);
        unit.emplace(q.connection_);
    }
    // The statement belongs to the transaction: it goes before the transaction ends, whether
    // by commit or, on an error, by rollback.
    ~OwnUnit() { release(); }
    void release()
    {
        if (unit)
            query.stmt_.reset();
    }
    void commit()
    {
        if (!unit)
            return;
        release();
        try {
            unit->commit();
        } catch (const DbErrorAt& e) {
            // Name the statement whose work the commit refused.
            throw DbErrorAt(e.message(), e.sqlCode(), query.sql_, e.gdsCode(), e.database());
        }
    }
};

detail::Statement& Query::statement(const QString& text)
{
    auto& impl = connection_.impl();
    if (!connection_.isOpen())
        throw DbError(QStringLiteral("The database is not connected"), 0, sql_);
    if (impl.transactionDepth > 0 && impl.rollbackOnly)
        throw DbError(QStringLiteral("The transaction was rolled back by a nested unit of work"), 0, sql_);
    if (!impl.batches.empty() && !impl.writingBatch)
        detail::writeKeptRows(impl);
    const bool reusable = impl.transactionDepth > 0;
    if (stmt_ && reusable && stmtText_ == text && stmtSerial_ == impl.transactionSerial)
        return *stmt_;
    stmt_.reset();
    stmtText_.clear();
    stmt_ = impl.access->prepare(text, sql_);
    if (reusable) {
        stmtText_ = text;
        stmtSerial_ = impl.transactionSerial;
    }
    return *stmt_;
}

void Query::checkValues(const Prepared& p)
{
    auto& impl = connection_.impl();
    if (!plan_ || planEpoch_ != impl.catalogEpoch || planText_ != p.text) {
        plan_ = detail::valuePlan(connection_, p.text);
        planText_ = p.text;
        planEpoch_ = impl.catalogEpoch;
    }
    if (!plan_->empty)
        detail::checkValues(*plan_, p.values);
}

void Query::open()
{
    close();
    const Prepared p = prepare();
    checkValues(p);
    OwnUnit own(*this);
    detail::Statement& q = statement(p.text);
    q.execute(p.values);
    auto rs = std::make_shared<ResultSet>();
    const int columns = q.columnCount();
    // CHAR values come padded to four bytes a character (the attachment is UTF8); their
    // trailing blanks carry no meaning and are dropped.
    QVector<bool> fixedChar(columns);
    for (int i = 0; i < columns; ++i) {
        rs->names.append(q.columnName(i));
        fixedChar[i] = q.columnIsFixedChar(i);
    }
    QVector<QVariant> row;
    row.reserve(columns);
    while (q.fetch(row)) {
        for (int i = 0; i < columns; ++i)
            if (fixedChar[i] && !row[i].isNull()) {
                if (row[i].typeId() != QMetaType::QString)
                    row[i] = row[i].toString();
                rightTrim(row[i]);
            }
        // Moved, not shared: a row shared with the result would be copied whole by the next
        // fetch before it is overwritten. The next row gets exactly its columns' room (a list
        // grown from empty would take twice that, for every row kept).
        rs->rows.push_back(std::move(row));
        row = QVector<QVariant>();
        row.reserve(columns);
    }
    // Outside a unit of work a statement is never run again; its transaction ends here, so a
    // window's dataset does not hold it open as long as it lives.
    own.commit();
    rows_ = std::move(rs);
    open_ = true;
    first();
}

void Query::close()
{
    rows_.reset();
    open_ = false;
    pos_ = 0;
    eof_ = bof_ = true;
}

int Query::exec()
{
    const Prepared p = prepare();
    checkValues(p);
    OwnUnit own(*this);
    detail::Statement& q = statement(p.text);
    q.execute(p.values);
    // Only data changes have a row count; the driver warns when asked about anything else.
    static const QRegularExpression dataChange(QStringLiteral("^\\s*(insert|update|delete|merge)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    // A definition may change the columns the values are checked against.
    static const QRegularExpression definition(QStringLiteral("^\\s*(create|alter|drop|recreate)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Matching reads the whole text each time; a long insert run for every row pays for it.
    if (kindText_.isNull() || kindText_ != p.text) {
        kindText_ = p.text;
        definition_ = definition.match(p.text).hasMatch();
        dataChange_ = dataChange.match(p.text).hasMatch();
    }
    if (definition_)
        detail::forgetColumns(connection_.impl());
    const int changed = dataChange_ ? q.rowsAffected() : 0;
    own.commit();
    return changed;
}

void Query::first()
{
    pos_ = 0;
    eof_ = isEmpty();
    bof_ = true;
}

void Query::next()
{
    if (isEmpty()) {
        eof_ = true;
        return;
    }
    bof_ = false;
    if (pos_ + 1 < recordCount())
        ++pos_;
    else
        eof_ = true;
}

void Query::prior()
{
    if (isEmpty()) {
        bof_ = true;
        return;
    }
    eof_ = false;
    if (pos_ > 0)
        --pos_;
    else
        bof_ = true;
}

void Query::last()
{
    pos_ = isEmpty() ? 0 : recordCount() - 1;
    eof_ = true;
    bof_ = isEmpty();
}

bool Query::eof() const
{
    return eof_;
}

bool Query::bof() const
{
    return bof_;
}

bool Query::isEmpty() const
{
    return !rows_ || rows_->rows.empty();
}

int Query::recordCount() const
{
    return rows_ ? int(rows_->rows.size()) : 0;
}

void Query::moveTo(int row)
{
    if (row < 0 || row >= recordCount())
        throw DbError(QStringLiteral("Row %1 is outside the dataset").arg(row), 0, sql_);
    pos_ = row;
    eof_ = false;
    bof_ = row == 0;
}

bool Query::locate(const QString& fieldName, const QVariant& value, bool caseInsensitive)
{
    if (!rows_)
        return false;
    const int col = rows_->indexOf(fieldName);
    if (col < 0)
        throw DbError(QStringLiteral("Field %1 not found").arg(fieldName), 0, sql_);
    for (int r = 0; r < recordCount(); ++r) {
        const Field f(fieldName, rows_->rows[size_t(r)][col]);
        bool match = false;
        if (value.isNull() || !value.isValid())
            match = f.isNull();
        else if (f.isNull())
            match = false;
        else if (value.typeId() == QMetaType::QString)
            match = f.asString().compare(value.toString(),
                                         caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
        else if (value.typeId() == QMetaType::QDate)
            match = f.asDate() == value.toDate();
        else {
            bool ok = false;
            const double fieldValue = f.value().toDouble(&ok);
            match = ok && fieldValue == value.toDouble();
        }
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

int Query::fieldCount() const
{
    return rows_ ? int(rows_->names.size()) : 0;
}

QStringList Query::fieldNames() const
{
    return rows_ ? rows_->names : QStringList();
}

bool Query::hasField(const QString& name) const
{
    return rows_ && rows_->indexOf(name) >= 0;
}

Field Query::fieldByName(const QString& name) const
{
    if (!rows_)
        throw DbError(QStringLiteral("Field %1: the dataset is not open").arg(name), 0, sql_);
    const int col = rows_->indexOf(name);
    if (col < 0)
        throw DbError(QStringLiteral("Field %1 not found").arg(name), 0, sql_);
    return field(col);
}

Field FieldsByName::operator()(std::string_view name)
{
    // Another opening may have other columns.
    const auto rows = query_.resultSet();
    if (rows_.lock() != rows) {
        columns_.clear();
        rows_ = rows;
    }
    auto known = columns_.find(name);
    if (known == columns_.end()) {
        const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
        const int column = rows ? rows->indexOf(text) : -1;
        if (column < 0)
            return query_.fieldByName(text); // throws, naming the missing column
        known = columns_.emplace(name, column).first;
    }
    return query_.field(known->second);
}

Field Query::field(int index) const
{
    if (!rows_ || index < 0 || index >= fieldCount())
        throw DbError(QStringLiteral("Field index %1 is outside the dataset").arg(index), 0, sql_);
    const QString& name = rows_->names[index];
    if (isEmpty())
        return Field(name, QVariant());
    return Field(name, rows_->rows[size_t(pos_)][index]);
}

} // namespace zared::db
