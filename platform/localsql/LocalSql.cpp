#include "LocalSql.h"

#include "SqlDialect.h"

#include "platform/os/FolderHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace zared::localsql {

LocalSqlError::LocalSqlError(const QString& message)
    : std::runtime_error(message.toStdString()), message_(message)
{
}

namespace {

// File identity: a change of any of these means the table must be read again.
struct Stamp {
    qint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& path)
{
    // What stands under the name itself: a link put in the table's place is a change.
    struct stat st {};
    if (::lstat(os::nameBytes(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QString sqlType(const dbf::FieldDef& f)
{
    switch (f.type) {
    case 'C':
    case 'M':
        return QStringLiteral("TEXT");
    case 'N':
        if (f.decimals == 0 && f.length <= 18)
            return QStringLiteral("INTEGER");
        return QStringLiteral("DECIMAL(%1,%2)").arg(f.length).arg(f.decimals);
    case 'F':
    case 'B':
    case 'Y':
        return QStringLiteral("FLOAT");
    case 'I':
        return QStringLiteral("INTEGER");
    case 'D':
        return QStringLiteral("DATE");
    case 'T':
        return QStringLiteral("DATETIME");
    case 'L':
        return QStringLiteral("BOOLEAN");
    default:
        return QStringLiteral("TEXT");
    }
}

// A key held in a character field, as the whole number it holds: blanks around it and zeros in
// front do not count. None for anything else; `outOfRange` is set for digits that make a number
// beyond what a whole number holds.
std::optional<qint64> wholeNumber(const QString& text, bool* outOfRange = nullptr)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool digits = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const bool digit = t.at(i) >= u'0' && t.at(i) <= u'9';
        if (!digit && !(i == 0 && (t.at(i) == u'-' || t.at(i) == u'+')))
            return std::nullopt;
        digits = digits || digit;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 10);
    if (!ok && digits && outOfRange)
        *outOfRange = true;
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// A value as SQLite holds it, for binding and for comparing old and new values.
struct Cell {
    int type = SQLITE_NULL;
    qint64 i = 0;
    double f = 0;
    QByteArray text;
    bool operator==(const Cell& o) const
    {
        if (type != o.type) {
            if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && (o.type == SQLITE_INTEGER || o.type == SQLITE_FLOAT))
                return (type == SQLITE_INTEGER ? double(i) : f) == (o.type == SQLITE_INTEGER ? double(o.i) : o.f);
            return false;
        }
        switch (type) {
        case SQLITE_INTEGER:
            return i == o.i;
        case SQLITE_FLOAT:
            return f == o.f;
        case SQLITE_NULL:
            return true;
        default:
            return text == o.text;
        }
    }
};

// QDate::toString(Qt::ISODate) as UTF-8, written directly for the years it writes with four
// digits: a table's every date passes here, and Qt formats it through a printf.
QByteArray isoDate(const QDate& d)
{
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (!d.isValid() || year < 1 || year > 9999)
        return d.toString(Qt::ISODate).toUtf8();
    QByteArray out(10, '-');
    char* p = out.data();
    p[0] = char('0' + year / 1000);
    p[1] = char('0' + year / 100 % 10);
    p[2] = char('0' + year / 10 % 10);
    p[3] = char('0' + year % 10);
    p[5] = char('0' + month / 10);
    p[6] = char('0' + month % 10);
    p[8] = char('0' + day / 10);
    p[9] = char('0' + day % 10);
    return out;
}

Cell cellOf(const QVariant& v)
{
    Cell c;
    if (!v.isValid() || v.isNull())
        return c;
    switch (v.typeId()) {
    case QMetaType::Bool:
        c.type = SQLITE_INTEGER;
        c.i = v.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        c.type = SQLITE_INTEGER;
        c.i = v.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        c.type = SQLITE_FLOAT;
        c.f = v.toDouble();
        break;
    case QMetaType::QDate:
        c.type = SQLITE_TEXT;
        c.text = isoDate(v.toDate());
        break;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        c.type = SQLITE_TEXT;
        // A date-time at midnight compares as the plain date, as dates did in the old engine.
        c.text = (dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                           : dt.toString(u"yyyy-MM-dd HH:mm:ss"))
                     .toUtf8();
        break;
    }
    case QMetaType::QByteArray:
        c.type = SQLITE_BLOB;
        c.text = v.toByteArray();
        break;
    default:
        c.type = SQLITE_TEXT;
        c.text = v.toString().toUtf8();
        break;
    }
    return c;
}

Cell cellOf(sqlite3_stmt* st, int col)
{
    Cell c;
    c.type = sqlite3_column_type(st, col);
    switch (c.type) {
    case SQLITE_INTEGER:
        c.i = sqlite3_column_int64(st, col);
        break;
    case SQLITE_FLOAT:
        c.f = sqlite3_column_double(st, col);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
        c.text = QByteArray(p, sqlite3_column_bytes(st, col));
        break;
    }
    default:
        break;
    }
    return c;
}

int bindCell(sqlite3_stmt* st, int index, const Cell& c)
{
    switch (c.type) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(st, index, c.i);
    case SQLITE_FLOAT:
        return sqlite3_bind_double(st, index, c.f);
    case SQLITE_TEXT:
        return sqlite3_bind_text(st, index, c.text.constData(), int(c.text.size()), SQLITE_TRANSIENT);
    case SQLITE_BLOB:
        return sqlite3_bind_blob(st, index, c.text.constData(), int(c.text.size()), SQLITE_TRANSIENT);
    default:
        return sqlite3_bind_null(st, index);
    }
}

// A value read from the database back into Qt, by the declared type of its column.
QVariant variantOf(const Cell& c, const QByteArray& declType)
{
    switch (c.type) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        if (declType == "BOOLEAN")
            return c.i != 0;
        return c.i;
    case SQLITE_FLOAT:
        return c.f;
    default: {
        const QString s = QString::fromUtf8(c.text);
        if (declType == "DATE") {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                return d;
        } else if (declType == "DATETIME") {
            QDateTime dt = QDateTime::fromString(s, u"yyyy-MM-dd HH:mm:ss");
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
            if (dt.isValid())
                return dt;
        }
        return s;
    }
    }
}

// Field value as a cell of the loaded table (dates as ISO text, logical as 0/1).
Cell cellOfField(const QVariant& v) { return cellOf(v); }

// How SQLite stores a value in a column of the declared type (its type affinity).
enum class Affinity { Text, Numeric, Integer, Real, Blob };

Affinity affinityOf(const QString& declType)
{
    // SQLite's own rules, in their order.
    const QString t = declType.toUpper();
    if (t.contains(u"INT"))
        return Affinity::Integer;
    if (t.contains(u"CHAR") || t.contains(u"CLOB") || t.contains(u"TEXT"))
        return Affinity::Text;
    if (t.isEmpty() || t.contains(u"BLOB"))
        return Affinity::Blob;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

// What a statement reads back of `v`, bound as `bound` into a column of `affinity` and declared
// type `declType`, as the statement's own reading (variantOf) would give it; none when that
// cannot be told without SQLite (a number stored as text, text that a number column might
// take for a number).
std::optional<QVariant> readBack(const QVariant& v, Cell bound, Affinity affinity, const QByteArray& declType)
{
    const bool dateText = declType == "DATE" || declType == "DATETIME";
    switch (affinity) {
    case Affinity::Text:
        if (bound.type == SQLITE_INTEGER || bound.type == SQLITE_FLOAT)
            return std::nullopt;
        break;
    case Affinity::Numeric:
    case Affinity::Integer:
        if (bound.type == SQLITE_FLOAT) {
            // A whole number of a real is stored as an integer (not the two extreme integers).
            const double d = bound.f;
            if (!std::isfinite(d))
                return std::nullopt;
            if (d > -9.2e18 && d < 9.2e18 && double(qint64(d)) == d) {
                bound.type = SQLITE_INTEGER;
                bound.i = qint64(d);
            }
        } else if (bound.type == SQLITE_TEXT && !dateText) {
            return std::nullopt;
        }
        break;
    case Affinity::Real:
        if (bound.type == SQLITE_INTEGER) {
            bound.type = SQLITE_FLOAT;
            bound.f = double(bound.i);
        } else if (bound.type == SQLITE_TEXT || (bound.type == SQLITE_FLOAT && !std::isfinite(bound.f))) {
            return std::nullopt;
        }
        break;
    case Affinity::Blob:
        break;
    }
    // Text and dates come back as they went in (a date as ISO text, within years 1 to 9999); the
    // rest as the statement's reading converts it.
    if (bound.type == SQLITE_TEXT) {
        if (v.typeId() == QMetaType::QString && !dateText && v.toString().isValidUtf16())
            return v;
        if (v.typeId() == QMetaType::QDate && declType == "DATE") {
            const QDate d = v.toDate();
            if (d.isValid() && d.year() >= 1 && d.year() <= 9999)
                return v;
        }
    }
    return variantOf(bound, declType);
}

class Statement {
public:
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st_, &tail) != SQLITE_OK)
            throw LocalSqlError(QStringLiteral("Ошибка в запросе: %1\n%2").arg(QString::fromUtf8(sqlite3_errmsg(db)), sql));
        if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";")
            throw LocalSqlError(QStringLiteral("В запросе больше одного оператора:\n") + sql);
        if (!st_)
            throw LocalSqlError(QStringLiteral("Пустой запрос"));
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }

private:
    sqlite3_stmt* st_ = nullptr;
};

void execPlain(sqlite3* db, const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "?");
        sqlite3_free(err);
        throw LocalSqlError(QStringLiteral("Ошибка локальной базы: %1\n%2").arg(msg, sql));
    }
}

// Upper and lower case for every alphabet (SQLite's own know only ASCII).
void caseFunction(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const QByteArray r = (upper ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(ctx, r.constData(), int(r.size()), SQLITE_TRANSIENT);
}

} // namespace

// ---- LocalDatabase ---------------------------------------------------------------------

struct LoadedTable {
    QString path;
    QString internal;
    Stamp stamp;
    bool readAgain = false; // the next statement reads the file again, whatever its stamp
    size_t firstRead = 0;   // the order in which the tables were first read
    QList<dbf::FieldDef> fields;
    std::vector<bool> numericKey; // by field: a character field read as the number it holds
    QList<UnconvertedValue> unconverted;
    quint64 version = 0; // changes whenever the rows statements see may have changed
    std::optional<QList<QVariant>> readRows; // with keepReadRows, as read with `version` (ReadRows)
    MemoUse memo;
    // Memos over a bound, by record (rowid) and field: statements see NULL where the file holds
    // text, which is no change of theirs to write back.
    QSet<QPair<qint64, int>> withheldMemos;
    // Keys read as numbers whose text is not the number's own ("0012", "+12"), as the file holds
    // them (blanks around trimmed), by record (rowid) and field.
    QHash<QPair<qint64, int>, QString> writtenKeys;

    QString sqlTypeOf(int field) const
    {
        return numericKey[size_t(field)] ? QStringLiteral("INTEGER") : sqlType(fields.at(field));
    }
    // What a reading of a value found besides the value.
    struct Found {
        QString text;            // what the file holds where the value reads as NULL though not blank
        bool outOfRange = false; // that text is a whole number too long for a number
        QString written;         // a key's text where it is not the number's own
    };
    // A value of the file as statements see it; a key field's text as its number.
    QVariant valueOf(const dbf::DbfRecord& rec, int field, Found* found) const
    {
        QVariant v = rec.value(field);
        if (!numericKey[size_t(field)]) {
            if (!v.isValid() && found)
                found->text = rec.unconverted(field);
            return v;
        }
        if (!v.isValid())
            return v;
        const QString text = v.toString().trimmed();
        bool outOfRange = false;
        if (const std::optional<qint64> n = wholeNumber(text, &outOfRange)) {
            if (found && text != QString::number(*n))
                found->written = text;
            return *n;
        }
        if (found) {
            found->text = text;
            found->outOfRange = outOfRange;
        }
        return {};
    }
};

struct LocalDatabase::Impl {
    QString folder;
    // The folder's handle: its tables are found and opened through it, never through a link.
    os::FolderHandle handle;
    LocalDatabaseOptions options;
    sqlite3* db = nullptr;
    std::map<QString, LoadedTable> byPath; // canonical path -> table
    quint64 versions = 0;                 // the last version handed to a table
    QHash<QString, QString> pathByInternal; // upper internal name -> canonical path

    ~Impl()
    {
        if (db)
            sqlite3_close(db);
    }

    QString resolvePath(const QString& reference, bool quoted) const;
    // The table at `path`: one of the folder's (or below it) through its handle, any other as
    // named.
    dbf::DbfTable openTable(const QString& path, const dbf::OpenOptions& options) const;
    LoadedTable& ensureLoaded(const QString& path);
    QVariant memoOf(LoadedTable& t, const dbf::DbfRecord& rec, int field, QString& found) const;
    void load(LoadedTable& t);
    void drop(LoadedTable& t);
    LoadedTable* byInternal(const QString& internal);
};

QString LocalDatabase::Impl::resolvePath(const QString& reference, bool quoted) const
{
    QString ref = reference.trimmed();
    ref.replace(u'\\', u'/');
    const auto withExtension = [](const QString& name) {
        return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".dbf") : name;
    };
    if (!quoted || !ref.contains(u'/')) {
        const QString name = withExtension(ref);
        // Only a file of the folder's own is a table: a link or a named pipe under the name is
        // refused by name, never followed.
        const os::FolderEntry found = handle.find(name);
        if (found.exists() && !found.isFile())
            throw LocalSqlError(os::notAFileReason(handle.filePath(found.name), found.kind));
        if (!found.exists())
            throw LocalSqlError(QStringLiteral("Таблица %1 не найдена в папке %2").arg(name, folder));
        return handle.filePath(found.name);
    }
    QString dirPart = QFileInfo(ref).path();
    const QString file = withExtension(QFileInfo(ref).fileName());
    if (QDir::isRelativePath(ref)) {
        // A relative path stays inside the folder of the database, reached through its handle.
        const QString joined = QDir::cleanPath(QDir(folder).absoluteFilePath(dirPart));
        const QString base = QDir::cleanPath(QDir(folder).absolutePath());
        if (joined != base && !joined.startsWith(base + u'/'))
            throw LocalSqlError(QStringLiteral("Путь к таблице выходит за пределы папки: ") + reference);
        const os::FolderHandle below = joined == base ? handle : handle.folder(QDir(base).relativeFilePath(joined));
        if (!below.isOpen())
            throw LocalSqlError(below.error());
        const os::FolderEntry found = below.find(file);
        if (found.exists() && !found.isFile())
            throw LocalSqlError(os::notAFileReason(below.filePath(found.name), found.kind));
        if (!found.exists())
            throw LocalSqlError(QStringLiteral("Таблица %1 не найдена").arg(QDir(joined).filePath(file)));
        return below.filePath(found.name);
    }
    const QString found = dbf::resolveFile(dirPart, file);
    if (found.isEmpty())
        throw LocalSqlError(QStringLiteral("Таблица %1 не найдена").arg(QDir(dirPart).filePath(file)));
    return QFileInfo(found).absoluteFilePath();
}

dbf::DbfTable LocalDatabase::Impl::openTable(const QString& path, const dbf::OpenOptions& options) const
{
    if (handle.isOpen() && os::isBelow(path, handle.path()))
        return dbf::DbfTable::openAt(handle, QDir(handle.path()).relativeFilePath(path), options);
    return dbf::DbfTable::open(path, options);
}

void LocalDatabase::Impl::drop(LoadedTable& t)
{
    execPlain(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdent(t.internal)));
    t.fields.clear();
    t.stamp = {};
    t.readRows.reset();
}

// A memo as statements see it, within the bound of one memo and what is left of the table's:
// a memo beyond either is not read (nor one that cannot be read: no memo file, a pointer past
// its end), reads as NULL and is named in `found`.
QVariant LocalDatabase::Impl::memoOf(LoadedTable& t, const dbf::DbfRecord& rec, int field, QString& found) const
{
    const qint64 left = std::max<qint64>(0, options.memoTableLimit - t.memo.held);
    const qint64 limit = std::min(options.memoValueLimit, left);
    const dbf::MemoText m = rec.memo(field, limit);
    if (!m.fault.isEmpty()) {
        found = m.fault;
    } else if (m.over) {
        if (limit < options.memoValueLimit && m.length <= options.memoValueLimit)
            found = QStringLiteral("примечания таблицы вместе длиннее предела %1 байт").arg(options.memoTableLimit);
        else if (m.length >= 0)
            found = QStringLiteral("примечание длиной %1 байт, больше предела %2 байт").arg(m.length).arg(options.memoValueLimit);
        else
            found = QStringLiteral("примечание длиннее предела %1 байт").arg(options.memoValueLimit);
    } else if (m.value.isValid()) {
        t.memo.held += m.length;
    }
    return m.value;
}

void LocalDatabase::Impl::load(LoadedTable& t)
{
    dbf::DbfTable table;
    try {
        table = openTable(t.path, {dbf::OpenMode::Read, options.fallbackCodePage, options.memoValueLimit});
    } catch (const dbf::DbfError& e) {
        throw LocalSqlError(e.message());
    }
    t.stamp = stampOf(t.path);
    t.readAgain = false;
    t.version = ++versions;
    t.fields = table.fields();
    t.unconverted.clear();
    t.memo = {};
    t.withheldMemos.clear();
    t.writtenKeys.clear();
    t.numericKey.assign(size_t(t.fields.size()), false);
    const QStringList keys = options.numericKeys.value(QFileInfo(t.path).fileName().toLower());
    for (qsizetype c = 0; c < t.fields.size(); ++c)
        t.numericKey[size_t(c)] = t.fields.at(c).type == 'C' && keys.contains(t.fields.at(c).name, Qt::CaseInsensitive);

    QStringList cols;
    QSet<QString> seen;
    for (qsizetype c = 0; c < t.fields.size(); ++c) {
        const dbf::FieldDef& f = t.fields.at(c);
        if (seen.contains(f.name.toUpper()))
            throw LocalSqlError(QStringLiteral("Поле %1 повторяется в таблице %2").arg(f.name, t.path));
        seen.insert(f.name.toUpper());
        cols << quoteIdent(f.name) + u' ' + t.sqlTypeOf(int(c));
    }
    const QString q = quoteIdent(t.internal);
    execPlain(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(q));
    execPlain(db, QStringLiteral("CREATE TABLE %1(%2)").arg(q, cols.join(u", ")));

    QStringList marks;
    for (qsizetype i = 0; i <= t.fields.size(); ++i)
        marks << QStringLiteral("?");
    // The records as statements will read them, kept while the values are bound: the table is
    // decoded once for both.
    t.readRows.reset();
    std::optional<QList<QVariant>> kept;
    std::vector<Affinity> affinities;
    QList<QByteArray> declTypes;
    if (options.keepReadRows) {
        kept.emplace();
        for (qsizetype c = 0; c < t.fields.size(); ++c) {
            affinities.push_back(affinityOf(t.sqlTypeOf(int(c))));
            declTypes << t.sqlTypeOf(int(c)).toUpper().toUtf8();
        }
    }
    execPlain(db, QStringLiteral("BEGIN"));
    try {
        Statement ins(db, QStringLiteral("INSERT INTO %1(rowid, %2) VALUES(%3)")
                              .arg(q,
                                   [&] {
                                       QStringList names;
                                       for (const auto& f : t.fields)
                                           names << quoteIdent(f.name);
                                       return names.join(u", ");
                                   }(),
                                   marks.join(u", ")));
        const int n = table.recordCount();
        if (kept)
            kept->reserve(qsizetype(n) * (t.fields.size() + 1));
        for (int r = 0; r < n; ++r) {
            if (table.isDeleted(r))
                continue;
            const dbf::DbfRecord rec = table.record(r);
            sqlite3_reset(ins.get());
            sqlite3_bind_int64(ins.get(), 1, r + 1);
            if (kept)
                kept->append(qint64(r + 1));
            for (int c = 0; c < t.fields.size(); ++c) {
                LoadedTable::Found found;
                QVariant v;
                if (t.fields.at(c).type == 'M') {
                    v = memoOf(t, rec, c, found.text);
                    if (!found.text.isEmpty())
                        t.withheldMemos.insert({qint64(r) + 1, c});
                } else {
                    v = t.valueOf(rec, c, &found);
                    if (!found.written.isEmpty())
                        t.writtenKeys.insert({qint64(r) + 1, c}, found.written);
                }
                if (!found.text.isEmpty())
                    t.unconverted.append({r + 1, t.fields.at(c).name, t.fields.at(c).type, found.text, found.outOfRange});
                const Cell cell = cellOfField(v);
                bindCell(ins.get(), c + 2, cell);
                if (kept) {
                    if (std::optional<QVariant> read = readBack(v, cell, affinities[size_t(c)], declTypes.at(c)))
                        kept->append(std::move(*read));
                    else
                        kept.reset();
                }
            }
            if (sqlite3_step(ins.get()) != SQLITE_DONE)
                throw LocalSqlError(QStringLiteral("Не удалось загрузить таблицу %1: %2")
                                        .arg(t.path, QString::fromUtf8(sqlite3_errmsg(db))));
        }
    } catch (const dbf::DbfError& e) {
        execPlain(db, QStringLiteral("ROLLBACK"));
        throw LocalSqlError(e.message());
    } catch (...) {
        execPlain(db, QStringLiteral("ROLLBACK"));
        throw;
    }
    execPlain(db, QStringLiteral("COMMIT"));
    t.memo.read = table.memoBytesRead();
    t.readRows = std::move(kept);
    // The hospital tables hang off the case key ID, and the loaders look each case's rows up by
    // it: an index keeps a report's load linear in its size.
    for (const auto& f : t.fields) {
        if (f.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0) {
            execPlain(db, QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                              .arg(quoteIdent(t.internal + QStringLiteral("_ID")), q, quoteIdent(f.name)));
            break;
        }
    }
    // Every change by a statement is noted, to be written back to the file.
    for (const auto& [when, op, row] : {std::tuple{"DELETE", 1, "old"}, {"UPDATE", 2, "old"}, {"INSERT", 3, "new"}})
        execPlain(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER %2 ON main.%3 BEGIN "
                                     "INSERT INTO zared_changes VALUES(%4, %5, %6.rowid); END")
                          .arg(quoteIdent(t.internal + u'_' + QString::fromLatin1(when)), QString::fromLatin1(when), q,
                               u'\'' + t.internal + u'\'', QString::number(op), QString::fromLatin1(row)));
}

LoadedTable& LocalDatabase::Impl::ensureLoaded(const QString& path)
{
    auto it = byPath.find(path);
    if (it == byPath.end()) {
        LoadedTable t;
        t.path = path;
        t.firstRead = byPath.size();
        const QString base = QFileInfo(path).completeBaseName().toUpper();
        QString internal = base;
        for (int n = 2; pathByInternal.contains(internal.toUpper()); ++n)
            internal = base + u'_' + QString::number(n);
        t.internal = internal;
        pathByInternal.insert(internal.toUpper(), path);
        it = byPath.emplace(path, t).first;
    }
    LoadedTable& t = it->second;
    if (t.fields.isEmpty() || t.readAgain || (!options.readOnce && !(stampOf(path) == t.stamp)))
        load(t);
    return t;
}

LoadedTable* LocalDatabase::Impl::byInternal(const QString& internal)
{
    const auto p = pathByInternal.constFind(internal.toUpper());
    if (p == pathByInternal.constEnd())
        return nullptr;
    auto it = byPath.find(p.value());
    return it == byPath.end() ? nullptr : &it->second;
}

LocalDatabase::LocalDatabase(const QString& folder, const LocalDatabaseOptions& options)
    : LocalDatabase(os::FolderHandle::open(folder), options)
{
    d->folder = folder;
}

LocalDatabase::LocalDatabase(const os::FolderHandle& folder, const LocalDatabaseOptions& options)
    : d(std::make_unique<Impl>())
{
    d->folder = folder.path();
    d->handle = folder;
    d->options = options;
    if (sqlite3_open_v2(":memory:", &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw LocalSqlError(QStringLiteral("Не удалось открыть локальную базу"));
    // Double-quoted words are names here; string constants were made single-quoted before.
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_create_function(
        d->db, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* c, int n, sqlite3_value** v) { caseFunction(c, n, v, true); }, nullptr, nullptr);
    sqlite3_create_function(
        d->db, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* c, int n, sqlite3_value** v) { caseFunction(c, n, v, false); }, nullptr, nullptr);
    execPlain(d->db, QStringLiteral("CREATE TEMP TABLE zared_changes(tbl TEXT, op INTEGER, rid INTEGER)"));
}

LocalDatabase::~LocalDatabase() = default;

QList<UnconvertedValue> LocalDatabase::unconvertedValues(const QString& table)
{
    return d->ensureLoaded(d->resolvePath(table, false)).unconverted;
}

std::optional<ReadRows> LocalDatabase::readRows(const QString& table)
{
    const LoadedTable& t = d->ensureLoaded(d->resolvePath(table, false));
    if (!t.readRows)
        return std::nullopt;
    ReadRows out;
    for (const auto& f : t.fields)
        out.fields << f.name;
    out.values = *t.readRows;
    return out;
}

MemoUse LocalDatabase::memoUse(const QString& table)
{
    return d->ensureLoaded(d->resolvePath(table, false)).memo;
}

void LocalDatabase::forgetReadRows()
{
    for (auto& [path, t] : d->byPath)
        t.readRows.reset();
}

QString LocalDatabase::folder() const { return d->folder; }

QString LocalDatabase::tableFile(const QString& name) const
{
    try {
        return d->resolvePath(name, false);
    } catch (const LocalSqlError&) {
        return {};
    }
}

quint64 LocalDatabase::tableVersion(const QString& table)
{
    return d->ensureLoaded(d->resolvePath(table, false)).version;
}

void LocalDatabase::reset()
{
    for (auto& [path, t] : d->byPath)
        t.readAgain = true;
}

std::optional<QString> LocalDatabase::keyAsWritten(const QString& table, const QString& field, qint64 record)
{
    const LoadedTable& t = d->ensureLoaded(d->resolvePath(table, false));
    for (qsizetype c = 0; c < t.fields.size(); ++c)
        if (t.fields.at(c).name.compare(field, Qt::CaseInsensitive) == 0) {
            const auto it = t.writtenKeys.constFind({record, int(c)});
            if (it != t.writtenKeys.constEnd())
                return *it;
            break;
        }
    return std::nullopt;
}

QStringList LocalDatabase::changedTables() const
{
    std::vector<std::pair<size_t, QString>> changed;
    for (const auto& [path, t] : d->byPath)
        if (!t.fields.isEmpty() && !(stampOf(path) == t.stamp))
            changed.emplace_back(t.firstRead, QFileInfo(path).fileName());
    std::sort(changed.begin(), changed.end());
    QStringList names;
    for (const auto& [order, name] : changed)
        names << name;
    return names;
}

// ---- LocalQuery ------------------------------------------------------------------------

struct LocalQuery::Impl {
    LocalDatabase* db = nullptr;
    QString sql;
    RewrittenSql rewritten;
    QList<QVariant> values; // per parameter position
    QStringList names;
    QList<QByteArray> declTypes;
    QList<QList<QVariant>> rows;
    QHash<QString, int> columnByName;
    int pos = -1;
    int affected = 0;

    void writeBack(LocalDatabase::Impl& dbi);
};

LocalQuery::LocalQuery(LocalDatabase& db, const QString& sql) : d(std::make_unique<Impl>())
{
    d->db = &db;
    setSql(sql);
}

LocalQuery::~LocalQuery() = default;
LocalQuery::LocalQuery(LocalQuery&&) noexcept = default;
LocalQuery& LocalQuery::operator=(LocalQuery&&) noexcept = default;

void LocalQuery::setSql(const QString& sql)
{
    d->sql = sql;
    d->values.clear();
    d->rewritten = {};
    d->rows.clear();
    d->names.clear();
    d->declTypes.clear();
    d->columnByName.clear();
    d->pos = -1;
    d->affected = 0;
    // Parameters are counted from the text alone, so that they can be bound before exec().
    d->rewritten = rewriteSql(sql, [](const QString& ref, bool) { return ref; });
    d->values.resize(d->rewritten.params.size());
}

QString LocalQuery::sql() const { return d->sql; }
int LocalQuery::paramCount() const { return int(d->rewritten.params.size()); }
QString LocalQuery::paramName(int position) const { return d->rewritten.params.value(position); }

void LocalQuery::bindValue(const QString& name, const QVariant& value)
{
    const QString n = name.startsWith(u':') ? name.mid(1) : name;
    bool found = false;
    for (qsizetype i = 0; i < d->rewritten.params.size(); ++i) {
        if (d->rewritten.params[i].compare(n, Qt::CaseInsensitive) == 0) {
            d->values[i] = value;
            found = true;
        }
    }
    if (!found)
        throw LocalSqlError(QStringLiteral("Параметр %1 не найден в запросе:\n%2").arg(name, d->sql));
}

void LocalQuery::bindValue(int position, const QVariant& value)
{
    if (position < 0 || position >= d->values.size())
        throw LocalSqlError(QStringLiteral("Параметра номер %1 нет в запросе:\n%2").arg(position).arg(d->sql));
    d->values[position] = value;
}

void LocalQuery::exec()
{
    LocalDatabase::Impl& dbi = *d->db->d;
    d->rows.clear();
    d->names.clear();
    d->declTypes.clear();
    d->columnByName.clear();
    d->pos = -1;
    d->affected = 0;

    // Resolve and (re)load every table of the statement, then run it.
    const RewrittenSql rw = rewriteSql(d->sql, [&](const QString& ref, bool quoted) {
        return dbi.ensureLoaded(dbi.resolvePath(ref, quoted)).internal;
    });
    if (rw.kind == StatementKind::Other)
        throw LocalSqlError(QStringLiteral("Поддерживаются только SELECT, INSERT, UPDATE и DELETE:\n") + d->sql);
    d->rewritten.kind = rw.kind;

    const bool changes = rw.kind != StatementKind::Select;
    if (changes) {
        execPlain(dbi.db, QStringLiteral("DELETE FROM temp.zared_changes"));
        execPlain(dbi.db, QStringLiteral("SAVEPOINT stmt"));
    }
    try {
        Statement st(dbi.db, rw.sql);
        for (qsizetype i = 0; i < d->values.size(); ++i)
            bindCell(st.get(), int(i + 1), cellOf(d->values[i]));
        const int cols = sqlite3_column_count(st.get());
        for (int c = 0; c < cols; ++c) {
            const QString name = QString::fromUtf8(sqlite3_column_name(st.get(), c));
            d->names << name;
            const char* decl = sqlite3_column_decltype(st.get(), c);
            d->declTypes << QByteArray(decl ? decl : "").toUpper();
            if (!d->columnByName.contains(name.toUpper()))
                d->columnByName.insert(name.toUpper(), c);
        }
        for (;;) {
            const int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw LocalSqlError(QStringLiteral("Ошибка выполнения запроса: %1\n%2")
                                        .arg(QString::fromUtf8(sqlite3_errmsg(dbi.db)), d->sql));
            QList<QVariant> row;
            row.reserve(cols);
            for (int c = 0; c < cols; ++c)
                row << variantOf(cellOf(st.get(), c), d->declTypes[c]);
            d->rows << row;
        }
        if (changes) {
            d->affected = sqlite3_changes(dbi.db);
            d->writeBack(dbi);
            execPlain(dbi.db, QStringLiteral("RELEASE stmt"));
        }
    } catch (...) {
        if (changes) {
            execPlain(dbi.db, QStringLiteral("ROLLBACK TO stmt"));
            execPlain(dbi.db, QStringLiteral("RELEASE stmt"));
        }
        throw;
    }
}

void LocalQuery::Impl::writeBack(LocalDatabase::Impl& dbi)
{
    // Changed rows by table: op 1 deleted, 2 updated, 3 inserted.
    std::map<QString, std::map<qint64, int>> byTable;
    {
        Statement st(dbi.db, QStringLiteral("SELECT tbl, op, rid FROM temp.zared_changes ORDER BY rowid"));
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            const QString tbl = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
            const int op = sqlite3_column_int(st.get(), 1);
            const qint64 rid = sqlite3_column_int64(st.get(), 2);
            auto& rows = byTable[tbl];
            auto it = rows.find(rid);
            if (it == rows.end())
                rows.emplace(rid, op);
            else if (op == 1)
                it->second = it->second == 3 ? 0 : 1; // inserted then deleted: nothing to write
        }
    }
    for (auto& [internal, rows] : byTable) {
        LoadedTable* lt = dbi.byInternal(internal);
        if (!lt)
            continue;
        lt->version = ++dbi.versions;
        lt->readRows.reset();
        dbf::DbfTable table;
        bool writing = false; // the file may be changed from here on
        try {
            table = dbi.openTable(lt->path,
                                        {dbf::OpenMode::ReadWrite, dbi.options.fallbackCodePage, dbi.options.memoValueLimit});
            if (!(stampOf(lt->path) == lt->stamp))
                throw LocalSqlError(QStringLiteral("Таблица изменена другой программой после того, как была прочитана: ") + lt->path);
            writing = true;
            Statement sel(dbi.db, QStringLiteral("SELECT * FROM %1 WHERE rowid=?").arg(quoteIdent(internal)));
            const int cols = sqlite3_column_count(sel.get());
            QList<std::pair<qint64, qint64>> renumber; // inserted rows: SQLite row -> record
            for (const auto& [rid, op] : rows) {
                if (op == 0)
                    continue;
                const int recno = int(rid - 1);
                if (op == 1) {
                    table.setDeleted(recno);
                    for (int c = 0; c < lt->fields.size(); ++c)
                        lt->writtenKeys.remove({rid, c});
                    continue;
                }
                sqlite3_reset(sel.get());
                sqlite3_bind_int64(sel.get(), 1, rid);
                if (sqlite3_step(sel.get()) != SQLITE_ROW)
                    continue;
                dbf::FieldValues values;
                if (op == 2) {
                    const dbf::DbfRecord old = table.record(recno);
                    for (int c = 0; c < cols; ++c) {
                        const Cell now = cellOf(sel.get(), c);
                        if (now.type == SQLITE_NULL && lt->withheldMemos.contains({rid, c}))
                            continue;
                        if (now == cellOfField(lt->valueOf(old, c, nullptr)))
                            continue;
                        values.append({lt->fields[c].name, variantOf(now, QByteArray())});
                        lt->writtenKeys.remove({rid, c}); // a key the statement set is written as its number
                    }
                    if (!values.isEmpty())
                        table.update(recno, values);
                } else {
                    for (int c = 0; c < cols; ++c)
                        values.append({lt->fields[c].name, variantOf(cellOf(sel.get(), c), QByteArray())});
                    renumber.append({rid, table.append(values) + 1});
                }
            }
            table.close();
            // New rows take their record numbers as row ids, highest first so none collide.
            std::sort(renumber.begin(), renumber.end(), [](auto a, auto b) { return a.first > b.first; });
            for (const auto& [from, to] : renumber) {
                if (from == to)
                    continue;
                Statement mv(dbi.db, QStringLiteral("UPDATE %1 SET rowid=? WHERE rowid=?").arg(quoteIdent(internal)));
                sqlite3_bind_int64(mv.get(), 1, to);
                sqlite3_bind_int64(mv.get(), 2, from);
                if (sqlite3_step(mv.get()) != SQLITE_DONE)
                    throw LocalSqlError(QStringLiteral("Ошибка локальной базы: ") + QString::fromUtf8(sqlite3_errmsg(dbi.db)));
            }
            lt->stamp = stampOf(lt->path);
        } catch (const dbf::DbfError& e) {
            lt->readAgain = lt->readAgain || writing; // the file may be half changed: read it again next time
            throw LocalSqlError(e.message());
        } catch (...) {
            lt->readAgain = lt->readAgain || writing;
            throw;
        }
    }
    execPlain(dbi.db, QStringLiteral("DELETE FROM temp.zared_changes"));
}

int LocalQuery::size() const { return int(d->rows.size()); }
int LocalQuery::rowsAffected() const { return d->affected; }

bool LocalQuery::next()
{
    if (d->pos < int(d->rows.size()))
        ++d->pos;
    return d->pos < int(d->rows.size());
}

void LocalQuery::rewind() { d->pos = -1; }
bool LocalQuery::isValid() const { return d->pos >= 0 && d->pos < int(d->rows.size()); }
int LocalQuery::fieldCount() const { return int(d->names.size()); }
QString LocalQuery::fieldName(int column) const { return d->names.value(column); }
int LocalQuery::fieldIndex(const QString& name) const { return d->columnByName.value(name.toUpper(), -1); }

QVariant LocalQuery::value(int column) const
{
    if (!isValid())
        throw LocalSqlError(QStringLiteral("Запрос не стоит на строке:\n") + d->sql);
    return d->rows[d->pos].value(column);
}

QVariant LocalQuery::value(const QString& name) const
{
    const int c = fieldIndex(name);
    if (c < 0)
        throw LocalSqlError(QStringLiteral("Поле %1 не найдено в результате запроса:\n%2").arg(name, d->sql));
    return value(c);
}

QVariant LocalQuery::value(int row, int column) const { return d->rows.value(row).value(column); }
QList<QVariant> LocalQuery::rowValues(int row) const { return d->rows.value(row); }

LocalQuery runLocal(LocalDatabase& db, const QString& sql, const QList<NamedValue>& params)
{
    LocalQuery q(db, sql);
    for (const auto& p : params)
        q.bindValue(p.name, p.value);
    q.exec();
    return q;
}

} // namespace zared::localsql
