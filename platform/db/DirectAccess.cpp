// A connection through the Firebird client library itself. It gives the values Qt's driver
// gives (same types, same conversions: NUMERIC as the double nearest its exact decimal, CHAR
// padded, BLOB as bytes, a NULL typed after its column), so callers cannot tell the two apart, but costs a fraction of the
// driver per statement: no cursor is closed that was never opened (the driver does that before
// every execute, and formats the client library's complaint from its message file each time),
// and a statement prepared once is run again with nothing but its values rebound.

#include "Access.h"

#include "DbErrorAt.h"
#include "Decimal.h"
#include "FbApi.h"
#include "Transaction.h"

#include <QDateTime>

#include <ibase.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zared::db::detail {

namespace {

constexpr unsigned short Dialect = SQL_DIALECT_V6;

// The attachment and the connection's own transaction, shared with the statements prepared on
// it: a statement that outlives its attachment (closed or reopened) finds `db` empty and
// leaves the handles alone.
struct Attachment {
    isc_db_handle db = 0;
    isc_tr_handle trans = 0;
    QString database;
};

// The parameters of a unit of work that waits for a row another unit holds, but no longer than
// the layer allows (Transaction.h): snapshot isolation, as the library's default, with a lock
// timeout. Every transaction of this path begins so, unless the unit must not wait at all.
std::string waitingUnit()
{
    const int seconds = waitSeconds();
    std::string tpb{char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_concurrency), char(isc_tpb_wait),
                    char(isc_tpb_lock_timeout), char(4)};
    for (int shift = 0; shift < 32; shift += 8)
        tpb.push_back(char((seconds >> shift) & 0xff));
    return tpb;
}

ISC_STATUS startTransaction(ISC_STATUS* status, isc_tr_handle* tr, isc_db_handle* db, const std::string& tpb)
{
    return isc_start_transaction(status, tr, 1, db, short(tpb.size()), tpb.data());
}

[[noreturn]] void fail(const ISC_STATUS* status, const QString& context, const QString& database)
{
    const long sqlCode = isc_sqlcode(status);
    throw DbErrorAt(firebirdStatusText(status), sqlCode == -1 ? 0 : int(sqlCode), context, long(status[1]),
                    database);
}

// An XSQLDA with room for `n` columns and a buffer and null indicator for each.
class Descriptor {
public:
    explicit Descriptor(short n = 16) { resize(n); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(raw_.data()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(raw_.data()); }
    short count() const { return get()->sqld; }
    bool fits() const { return get()->sqld <= get()->sqln; }
    XSQLVAR& var(int i) { return get()->sqlvar[i]; }
    const XSQLVAR& var(int i) const { return get()->sqlvar[i]; }

    void resize(short n)
    {
        raw_.assign(XSQLDA_LENGTH(std::max<short>(n, 1)), 0);
        get()->version = SQLDA_VERSION1;
        get()->sqln = std::max<short>(n, 1);
    }

    // Buffers for every described column, as the client library fills or reads them.
    void allocate()
    {
        const int n = count();
        data_.assign(size_t(n), {});
        nulls_.assign(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            bind(i);
    }

    // Gives column `i` a buffer of its present type and length.
    void bind(int i)
    {
        XSQLVAR& v = var(i);
        size_t size = size_t(std::max<short>(v.sqllen, 0));
        if ((v.sqltype & ~1) == SQL_VARYING)
            size += sizeof(short);
        data_[size_t(i)].assign(std::max<size_t>(size, 8), 0);
        v.sqldata = data_[size_t(i)].data();
        v.sqlind = &nulls_[size_t(i)];
    }

private:
    std::vector<char> raw_;
    std::vector<std::vector<char>> data_;
    std::vector<short> nulls_;
};

// Dates and times as Qt's driver reads and writes them: days from 17 November 1858, time in
// tenths of a millisecond.
const QDate& baseDate()
{
    static const QDate base(1858, 11, 17);
    return base;
}

ISC_TIMESTAMP toTimeStamp(const QDateTime& dt)
{
    static const QTime midnight(0, 0, 0, 0);
    ISC_TIMESTAMP ts;
    ts.timestamp_time = ISC_TIME(midnight.msecsTo(dt.time()) * 10);
    ts.timestamp_date = ISC_DATE(baseDate().daysTo(dt.date()));
    return ts;
}

QDateTime fromTimeStamp(const char* buffer)
{
    ISC_TIMESTAMP ts;
    std::memcpy(&ts, buffer, sizeof ts);
    return QDateTime(baseDate().addDays(ts.timestamp_date), QTime(0, 0).addMSecs(int(ts.timestamp_time / 10)));
}

// A CHAR value without the blanks that pad it to its column's length (the reader drops them
// anyway). The flags of the checks are CHAR(1): a value of one ASCII character is shared, not
// made again for each of the hundreds of thousands of rows a month's checks return.
QString fixedCharText(const char* bytes, qsizetype length)
{
    while (length > 0 && bytes[length - 1] == ' ')
        --length;
    if (length == 1 && uchar(bytes[0]) < 0x80) {
        static const std::array<QString, 128> ascii = [] {
            std::array<QString, 128> texts;
            for (int c = 0; c < 128; ++c)
                texts[size_t(c)] = QString(QChar(c));
            return texts;
        }();
        return ascii[uchar(bytes[0])];
    }
    return QString::fromUtf8(bytes, length);
}

// The value type a column reads as (a NULL comes typed after its column).
QMetaType::Type valueType(int sqltype, bool scaled)
{
    switch (sqltype & ~1) {
    case SQL_VARYING:
    case SQL_TEXT:
        return QMetaType::QString;
    case SQL_LONG:
    case SQL_SHORT:
        return scaled ? QMetaType::Double : QMetaType::Int;
    case SQL_INT64:
        return scaled ? QMetaType::Double : QMetaType::LongLong;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::Double;
    case SQL_TIMESTAMP:
        return QMetaType::QDateTime;
    case SQL_TYPE_TIME:
        return QMetaType::QTime;
    case SQL_TYPE_DATE:
        return QMetaType::QDate;
    case SQL_BLOB:
        return QMetaType::QByteArray;
    case SQL_BOOLEAN:
        return QMetaType::Bool;
    default:
        return QMetaType::UnknownType;
    }
}

// NULL as a value to bind: no value, or a null text, date or byte array.
bool isNullValue(const QVariant& v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime*>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime*>(v.constData())->isNull();
    default:
        return false;
    }
}

template <typename T>
void store(char* buffer, T value)
{
    std::memcpy(buffer, &value, sizeof value);
}

template <typename T>
T load(const char* buffer)
{
    T value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

// A scaled number as the exact decimal it stands for, rounded half away from zero to its
// column's decimals: "0.57" and the double 0.57 are both 57 hundredths.
qint64 scaledValue(const QVariant& v, short scale)
{
    if (const auto units = decimalUnits(v, -scale))
        return *units;
    return qint64(std::floor(0.5 + v.toDouble() * std::pow(10.0, -scale)));
}

class DirectStatement final : public Statement {
public:
    DirectStatement(std::shared_ptr<Attachment> attachment, const QString& text, QString context)
        : att_(std::move(attachment))
        , context_(std::move(context))
    {
        if (!att_->db)
            throw DbError(QStringLiteral("The database is not connected"), 0, context_);
        try {
            prepare(text);
        } catch (...) {
            release(false);
            throw;
        }
    }

    ~DirectStatement() override { release(true); }

    void execute(const QVariantList& values) override
    {
        checkAttached();
        closeCursor();
        pendingRow_ = false;
        isc_tr_handle* tr = transaction();
        try {
            bindValues(values, tr);
            ISC_STATUS_ARRAY status = {};
            XSQLDA* in = in_.count() > 0 ? in_.get() : nullptr;
            if (type_ == isc_info_sql_stmt_exec_procedure) {
                XSQLDA* out = out_.count() > 0 ? out_.get() : nullptr;
                if (isc_dsql_execute2(status, tr, &stmt_, Dialect, in, out))
                    fail(status, context_, att_->database);
                pendingRow_ = out != nullptr;
            } else {
                if (isc_dsql_execute(status, tr, &stmt_, Dialect, in))
                    fail(status, context_, att_->database);
                cursor_ = out_.count() > 0
                    && (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd);
            }
            // A statement without rows is done; a select's own transaction lasts until its last
            // row is read, a procedure's until its row is.
            if (!cursor_ && !pendingRow_ && own_)
                endOwnTransaction(true);
        } catch (...) {
            if (own_)
                endOwnTransaction(false);
            throw;
        }
    }

    int columnCount() const override { return type_ == isc_info_sql_stmt_exec_procedure || isSelect() ? out_.count() : 0; }

    QString columnName(int i) const override
    {
        const XSQLVAR& v = out_.var(i);
        return QString::fromUtf8(v.aliasname, v.aliasname_length).simplified();
    }

    bool columnIsFixedChar(int i) const override { return (out_.var(i).sqltype & ~1) == SQL_TEXT; }

    bool fetch(QVector<QVariant>& row) override
    {
        if (pendingRow_) {
            pendingRow_ = false;
            try {
                readRow(row);
            } catch (...) {
                if (own_)
                    endOwnTransaction(false);
                throw;
            }
            if (own_)
                endOwnTransaction(true);
            return true;
        }
        if (!cursor_)
            return false;
        try {
            ISC_STATUS_ARRAY status = {};
            const ISC_STATUS r = isc_dsql_fetch(status, &stmt_, Dialect, out_.get());
            if (r == 100) {
                closeCursor();
                if (own_)
                    endOwnTransaction(true);
                return false;
            }
            if (r != 0)
                fail(status, context_, att_->database);
            readRow(row);
            return true;
        } catch (...) {
            closeCursor();
            if (own_)
                endOwnTransaction(false);
            throw;
        }
    }

    int rowsAffected() override
    {
        char wanted = 0;
        const bool procedure = type_ == isc_info_sql_stmt_exec_procedure;
        switch (type_) {
        case isc_info_sql_stmt_select:
            wanted = isc_info_req_select_count;
            break;
        case isc_info_sql_stmt_update:
            wanted = isc_info_req_update_count;
            break;
        case isc_info_sql_stmt_delete:
            wanted = isc_info_req_delete_count;
            break;
        case isc_info_sql_stmt_insert:
            wanted = isc_info_req_insert_count;
            break;
        case isc_info_sql_stmt_exec_procedure:
            break;
        default:
            return -1;
        }
        ISC_STATUS_ARRAY status = {};
        char item = isc_info_sql_records;
        char buffer[64] = {};
        if (isc_dsql_sql_info(status, &stmt_, 1, &item, sizeof buffer, buffer))
            fail(status, context_, att_->database);
        int result = -1;
        for (const char* p = buffer + 3; p < buffer + sizeof buffer && *p != isc_info_end;) {
            const char kind = *p++;
            const short length = short(isc_vax_integer(p, 2));
            p += 2;
            const int value = int(isc_vax_integer(p, length));
            p += length;
            if (procedure) {
                if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count
                    || kind == isc_info_req_delete_count)
                    result = std::max(result, 0) + value;
            } else if (kind == wanted) {
                return value;
            }
        }
        return result;
    }

private:
    bool isSelect() const { return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd; }

    void checkAttached() const
    {
        if (!att_->db)
            throw DbError(QStringLiteral("The database is not connected"), 0, context_);
    }

    // The connection's transaction when one is open, else one of the statement's own.
    isc_tr_handle* transaction()
    {
        if (att_->trans) {
            if (own_)
                endOwnTransaction(true);
            return &att_->trans;
        }
        if (!own_) {
            ISC_STATUS_ARRAY status = {};
            if (startTransaction(status, &own_, &att_->db, waitingUnit()))
                fail(status, context_, att_->database);
        }
        return &own_;
    }

    void endOwnTransaction(bool commit)
    {
        ISC_STATUS_ARRAY status = {};
        if (commit && !isc_commit_transaction(status, &own_))
            return;
        const bool commitFailed = commit;
        ISC_STATUS_ARRAY failure;
        std::memcpy(failure, status, sizeof failure);
        ISC_STATUS_ARRAY ignored = {};
        if (own_)
            isc_rollback_transaction(ignored, &own_);
        own_ = 0;
        if (commitFailed)
            fail(failure, context_, att_->database);
    }

    void prepare(const QString& text)
    {
        ISC_STATUS_ARRAY status = {};
        if (isc_dsql_allocate_statement(status, &att_->db, &stmt_))
            fail(status, context_, att_->database);
        const QByteArray utf8 = text.toUtf8();
        if (isc_dsql_prepare(status, transaction(), &stmt_, 0, utf8.constData(), Dialect, out_.get()))
            fail(status, context_, att_->database);
        if (!out_.fits()) {
            out_.resize(out_.count());
            if (isc_dsql_describe(status, &stmt_, Dialect, out_.get()))
                fail(status, context_, att_->database);
        }
        if (isc_dsql_describe_bind(status, &stmt_, Dialect, in_.get()))
            fail(status, context_, att_->database);
        if (!in_.fits()) {
            in_.resize(in_.count());
            if (isc_dsql_describe_bind(status, &stmt_, Dialect, in_.get()))
                fail(status, context_, att_->database);
        }
        char item = isc_info_sql_stmt_type;
        char buffer[16] = {};
        if (isc_dsql_sql_info(status, &stmt_, 1, &item, sizeof buffer, buffer))
            fail(status, context_, att_->database);
        const short length = short(isc_vax_integer(buffer + 1, 2));
        type_ = int(isc_vax_integer(buffer + 3, length));
        out_.allocate();
        in_.allocate();
        // A transaction of our own, started to prepare outside the connection's, serves the
        // first execute too: a statement on its own costs one transaction, not two.
    }

    void bindValues(const QVariantList& values, isc_tr_handle* tr)
    {
        if (values.size() != in_.count())
            throw DbError(QStringLiteral("The statement has %1 parameters, %2 values were given")
                              .arg(in_.count())
                              .arg(values.size()),
                          0, context_);
        for (int i = 0; i < in_.count(); ++i) {
            XSQLVAR& v = in_.var(i);
            const QVariant& value = values[i];
            const bool null = isNullValue(value);
            *v.sqlind = null ? -1 : 0;
            if (null && (v.sqltype & 1))
                continue;
            switch (v.sqltype & ~1) {
            case SQL_INT64:
                store<qint64>(v.sqldata, v.sqlscale < 0 ? scaledValue(value, v.sqlscale) : value.toLongLong());
                break;
            case SQL_LONG:
                store<qint32>(v.sqldata, v.sqlscale < 0 ? qint32(scaledValue(value, v.sqlscale)) : qint32(value.toInt()));
                break;
            case SQL_SHORT:
                store<short>(v.sqldata, v.sqlscale < 0 ? short(scaledValue(value, v.sqlscale)) : short(value.toInt()));
                break;
            case SQL_FLOAT:
                store<float>(v.sqldata, float(value.toDouble()));
                break;
            case SQL_DOUBLE:
                store<double>(v.sqldata, value.toDouble());
                break;
            case SQL_TIMESTAMP:
                store<ISC_TIMESTAMP>(v.sqldata, toTimeStamp(value.toDateTime()));
                break;
            case SQL_TYPE_TIME:
                store<ISC_TIME>(v.sqldata, ISC_TIME(QTime(0, 0).msecsTo(value.toTime()) * 10));
                break;
            case SQL_TYPE_DATE:
                store<ISC_DATE>(v.sqldata, ISC_DATE(baseDate().daysTo(value.toDate())));
                break;
            case SQL_VARYING:
            case SQL_TEXT:
                fillText(v, value.toString());
                break;
            case SQL_BLOB:
                writeBlob(v, value.toByteArray(), tr);
                break;
            case SQL_BOOLEAN:
                store<FB_BOOLEAN>(v.sqldata, FB_BOOLEAN(value.toBool() ? 1 : 0));
                break;
            case SQL_NULL:
                break;
            default:
                throw DbError(QStringLiteral("Parameter %1 has a type this program cannot bind (%2)")
                                  .arg(i + 1)
                                  .arg(v.sqltype & ~1),
                              0, context_);
            }
        }
    }

    // Text cut to the parameter's length in bytes; CHAR padded with blanks. A value longer than
    // its column never gets here: the values are checked against their columns first.
    static void fillText(XSQLVAR& v, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        const short room = v.sqllen;
        const short used = short(std::min<qsizetype>(utf8.size(), room));
        if ((v.sqltype & ~1) == SQL_VARYING) {
            store<short>(v.sqldata, used);
            std::memcpy(v.sqldata + sizeof(short), utf8.constData(), size_t(used));
        } else {
            std::memcpy(v.sqldata, utf8.constData(), size_t(used));
            std::memset(v.sqldata + used, ' ', size_t(room - used));
        }
    }

    void writeBlob(XSQLVAR& v, const QByteArray& bytes, isc_tr_handle* tr)
    {
        ISC_STATUS_ARRAY status = {};
        isc_blob_handle blob = 0;
        auto* id = reinterpret_cast<ISC_QUAD*>(v.sqldata);
        if (isc_create_blob2(status, &att_->db, tr, &blob, id, 0, nullptr))
            fail(status, context_, att_->database);
        for (qsizetype at = 0; at < bytes.size();) {
            const auto chunk = static_cast<unsigned short>(std::min<qsizetype>(bytes.size() - at, SHRT_MAX));
            if (isc_put_segment(status, &blob, chunk, bytes.constData() + at)) {
                ISC_STATUS_ARRAY ignored = {};
                isc_cancel_blob(ignored, &blob);
                fail(status, context_, att_->database);
            }
            at += chunk;
        }
        if (isc_close_blob(status, &blob))
            fail(status, context_, att_->database);
    }

    QByteArray readBlob(const char* buffer)
    {
        ISC_STATUS_ARRAY status = {};
        isc_blob_handle blob = 0;
        ISC_QUAD id = load<ISC_QUAD>(buffer);
        isc_tr_handle* tr = att_->trans ? &att_->trans : &own_;
        if (isc_open_blob2(status, &att_->db, tr, &blob, &id, 0, nullptr))
            fail(status, context_, att_->database);
        QByteArray bytes;
        char chunk[32768];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof chunk, chunk);
            if (r == 0 || status[1] == isc_segment) {
                bytes.append(chunk, got);
                continue;
            }
            if (status[1] == isc_segstr_eof)
                break;
            ISC_STATUS_ARRAY ignored = {};
            isc_close_blob(ignored, &blob);
            fail(status, context_, att_->database);
        }
        isc_close_blob(status, &blob);
        return bytes;
    }

    void readRow(QVector<QVariant>& row)
    {
        const int n = out_.count();
        row.resize(n);
        for (int i = 0; i < n; ++i) {
            const XSQLVAR& v = out_.var(i);
            const bool scaled = v.sqlscale < 0;
            if ((v.sqltype & 1) && *v.sqlind) {
                row[i] = QVariant(QMetaType(valueType(v.sqltype, scaled)));
                continue;
            }
            const char* b = v.sqldata;
            const int scale = -v.sqlscale;
            switch (v.sqltype & ~1) {
            case SQL_VARYING:
                row[i] = QString::fromUtf8(b + sizeof(short), load<short>(b));
                break;
            case SQL_TEXT:
                row[i] = fixedCharText(b, v.sqllen);
                break;
            case SQL_INT64:
                row[i] = scaled ? QVariant(decimalToDouble(load<qint64>(b), scale)) : QVariant(qlonglong(load<qint64>(b)));
                break;
            case SQL_LONG:
                row[i] = scaled ? QVariant(decimalToDouble(load<qint32>(b), scale)) : QVariant(load<qint32>(b));
                break;
            case SQL_SHORT:
                row[i] = scaled ? QVariant(decimalToDouble(load<short>(b), scale)) : QVariant(int(load<short>(b)));
                break;
            case SQL_FLOAT:
                row[i] = double(load<float>(b));
                break;
            case SQL_DOUBLE:
                row[i] = load<double>(b);
                break;
            case SQL_TIMESTAMP:
                row[i] = fromTimeStamp(b);
                break;
            case SQL_TYPE_TIME:
                row[i] = QTime(0, 0).addMSecs(int(load<ISC_TIME>(b) / 10));
                break;
            case SQL_TYPE_DATE:
                row[i] = baseDate().addDays(load<ISC_DATE>(b));
                break;
            case SQL_BLOB:
                row[i] = readBlob(b);
                break;
            case SQL_BOOLEAN:
                row[i] = load<FB_BOOLEAN>(b) != FB_FALSE;
                break;
            default:
                row[i] = QVariant();
                break;
            }
        }
    }

    void closeCursor()
    {
        if (!cursor_)
            return;
        cursor_ = false;
        ISC_STATUS_ARRAY status = {};
        isc_dsql_free_statement(status, &stmt_, DSQL_close);
    }

    // Frees the statement; a transaction of its own ends (committed when `commit`, as a select
    // left before its last row has read what it wanted). Nothing is touched once the attachment
    // is gone: its handles went with it.
    void release(bool commit) noexcept
    {
        if (!att_->db)
            return;
        try {
            closeCursor();
            if (own_)
                endOwnTransaction(commit);
        } catch (...) {
            // The statement is going away; a failed end of its own reading transaction has
            // nothing left to undo.
        }
        if (stmt_) {
            ISC_STATUS_ARRAY status = {};
            isc_dsql_free_statement(status, &stmt_, DSQL_drop);
            stmt_ = 0;
        }
    }

    std::shared_ptr<Attachment> att_;
    QString context_;
    isc_stmt_handle stmt_ = 0;
    isc_tr_handle own_ = 0;
    Descriptor out_;
    Descriptor in_;
    int type_ = 0;
    bool cursor_ = false;
    bool pendingRow_ = false;
};

class DirectAccess final : public Access {
public:
    ~DirectAccess() override { close(); }

    void open(const ConnectionParams& params) override
    {
        const std::string dpb = databaseParameterBlock(params);
        const QByteArray path = params.database.toUtf8();
        auto att = std::make_shared<Attachment>();
        att->database = params.database;
        ISC_STATUS_ARRAY status = {};
        if (isc_attach_database(status, 0, path.constData(), &att->db, short(dpb.size()), dpb.data()))
            fail(status, params.database, params.database);
        att_ = std::move(att);
    }

    void close() override
    {
        if (!att_)
            return;
        ISC_STATUS_ARRAY status = {};
        if (att_->trans)
            isc_rollback_transaction(status, &att_->trans);
        isc_detach_database(status, &att_->db);
        att_->db = 0;
        att_->trans = 0;
        att_.reset();
    }

    bool isOpen() const override { return att_ && att_->db; }

    void begin(LockWait wait) override
    {
        ISC_STATUS_ARRAY status = {};
        // A bounded wait (snapshot), unless the unit must not wait at all.
        static const std::string refuse{char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_read_committed),
                                        char(isc_tpb_rec_version), char(isc_tpb_nowait)};
        if (startTransaction(status, &attachment().trans, &att_->db, wait == LockWait::Refuse ? refuse : waitingUnit()))
            fail(status, att_->database, att_->database);
    }

    void commit() override
    {
        ISC_STATUS_ARRAY status = {};
        if (!isc_commit_transaction(status, &attachment().trans))
            return;
        ISC_STATUS_ARRAY ignored = {};
        isc_rollback_transaction(ignored, &att_->trans);
        att_->trans = 0;
        fail(status, att_->database, att_->database);
    }

    void rollback() override
    {
        ISC_STATUS_ARRAY status = {};
        const bool bad = isc_rollback_transaction(status, &attachment().trans) != 0;
        att_->trans = 0;
        if (bad)
            fail(status, att_->database, att_->database);
    }

    std::unique_ptr<Statement> prepare(const QString& text, const QString& context) override
    {
        return std::make_unique<DirectStatement>(shared(), text, context);
    }

    void executeText(const QString& text, const QString& context) override
    {
        DirectStatement(shared(), text, context).execute({});
    }

private:
    Attachment& attachment()
    {
        if (!att_)
            throw DbError(QStringLiteral("The database is not connected"));
        return *att_;
    }

    std::shared_ptr<Attachment> shared()
    {
        attachment();
        return att_;
    }

    std::shared_ptr<Attachment> att_;
};

} // namespace

std::unique_ptr<Access> makeDirectAccess()
{
    return std::make_unique<DirectAccess>();
}

} // namespace zared::db::detail
