#include "IntakeAdapters.h"

#include "LoadFaults.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/HospitalTables.h"
#include "platform/os/SafeFile.h"
#include "platform/localsql/LocalSql.h"
#include "platform/os/FolderHandle.h"
#include "platform/xlsx/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zared::intake {

namespace {

// The names of a statement's columns, upper-cased once and shared by its rows.
std::shared_ptr<const SqlRow::Columns> UpperCaseColumns(const QStringList& names)
{
    QStringList upper;
    upper.reserve(names.size());
    for (const QString& n : names)
        upper << n.toUpper();
    return std::make_shared<const SqlRow::Columns>(upper);
}

} // namespace

DatabaseSource::DatabaseSource(db::Connection& connection)
    : connection_(connection)
{
}

DatabaseSource::~DatabaseSource() = default;

void DatabaseSource::run(const QString& sql, const QVariantMap& params, const std::function<void(db::Query&)>& step)
{
    if (!connection_.inTransaction()) {
        // A statement outside a transaction commits as it finishes, which the driver does only
        // when the statement is released: none is kept.
        forgetStatements();
        db::Query q(connection_, sql);
        for (auto p = params.begin(); p != params.end(); ++p)
            q.setParam(p.key(), p.value());
        step(q);
        return;
    }
    step(statement(sql, params));
}

db::Query& DatabaseSource::statement(const QString& sql, const QVariantMap& params)
{
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        // Texts that differ only in their values would fill the cache without end.
        if (statements_.size() >= kMaxStatements)
            forgetStatements();
        it = statements_.emplace(sql, std::make_unique<db::Query>(connection_, sql)).first;
    }
    db::Query& q = *it->second;
    q.clearParams();
    for (auto p = params.begin(); p != params.end(); ++p)
        q.setParam(p.key(), p.value());
    return q;
}

QList<SqlRow> DatabaseSource::select(const QString& sql, const QVariantMap& params)
{
    std::shared_ptr<const db::ResultSet> result;
    run(sql, params, [&](db::Query& q) {
        q.open();
        result = q.resultSet();
        q.close();
    });
    const auto columns = UpperCaseColumns(result->names);
    QList<SqlRow> rows;
    rows.reserve(qsizetype(result->rows.size()));
    for (const auto& values : result->rows)
        rows.append(SqlRow(columns, values));
    return rows;
}

void DatabaseSource::execute(const QString& sql, const QVariantMap& params)
{
    run(sql, params, [](db::Query& q) { q.exec(); });
}

void DatabaseSource::forgetStatements()
{
    inserts_.clear();
    statements_.clear();
}

void DatabaseSource::insert(const QString& table, const QStringList& columns, const QVariantList& values)
{
    if (!connection_.inTransaction()) {
        SqlSource::insert(table, columns, values);
        return;
    }
    // The same list of columns as the row before is known by its data, without comparing names.
    auto known = inserts_.find(table);
    if (known == inserts_.end() || known->columns.constData() != columns.constData()
        || known->columns.size() != columns.size()) {
        // Finding the statement may let go of every statement kept, and of inserts_ with them.
        db::Query* query = known != inserts_.end() && known->columns == columns
            ? known->query
            : &statement(InsertSql(table, columns), {});
        known = inserts_.insert(table, {columns, query});
    }
    known->query->setParamsInOrder(values);
    known->query->exec();
}

namespace {

localsql::LocalDatabaseOptions reportFolderOptions()
{
    localsql::LocalDatabaseOptions o;
    // The checks before loading and the load read whole tables: they take the records from the
    // same reading of the file that loads the table for the statements.
    o.keepReadRows = true;
    o.numericKeys = hospital::keyFields();
    // What is checked is what is loaded: a file changed after its table was read is not read
    // again (the run names it instead).
    o.readOnce = true;
    return o;
}

} // namespace

LocalReportFolder::LocalReportFolder(const QString& folder)
    : folder_(folder)
    , handle_(os::FolderHandle::open(folder))
    , db_(std::make_unique<localsql::LocalDatabase>(handle_, reportFolderOptions()))
{
}

LocalReportFolder::~LocalReportFolder() = default;

static localsql::LocalQuery runQuery(localsql::LocalDatabase& db, const QString& sql, const QVariantMap& params)
{
    localsql::LocalQuery q(db, sql);
    for (int i = 0; i < q.paramCount(); ++i) {
        const QString name = q.paramName(i);
        for (auto it = params.begin(); it != params.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                q.bindValue(i, it.value());
    }
    q.exec();
    return q;
}

QList<SqlRow> LocalReportFolder::select(const QString& sql, const QVariantMap& params)
{
    localsql::LocalQuery q = runQuery(*db_, sql, params);
    QStringList names;
    for (int i = 0; i < q.fieldCount(); ++i)
        names << q.fieldName(i);
    const auto columns = UpperCaseColumns(names);
    QList<SqlRow> rows;
    rows.reserve(q.size());
    for (int r = 0; r < q.size(); ++r)
        rows.append(SqlRow(columns, q.rowValues(r)));
    return rows;
}

QList<SqlRow> LocalReportFolder::tableRows(const QString& table)
{
    const QString file = db_->tableFile(table);
    if (file.isEmpty())
        return ReportFolder::tableRows(table); // names the missing table as any statement does
    const quint64 version = db_->tableVersion(table);
    const auto it = tables_.constFind(file);
    if (it != tables_.constEnd() && it->version == version)
        return it->rows;
    QList<SqlRow> rows;
    if (const std::optional<localsql::ReadRows> read = db_->readRows(table)) {
        const auto columns = UpperCaseColumns(QStringList{kRecordNumber} + read->fields);
        rows.reserve(read->count());
        for (qsizetype r = 0; r < read->count(); ++r)
            rows.append(SqlRow(columns, read->values, r * read->width()));
    } else {
        rows = ReportFolder::tableRows(table);
    }
    // Rows read while the file changed under the statement are not kept.
    if (db_->tableVersion(table) == version)
        tables_.insert(file, {version, rows});
    else
        tables_.remove(file);
    return rows;
}

bool LocalReportFolder::keepsTableRows(const QString& table)
{
    const QString file = db_->tableFile(table);
    if (file.isEmpty())
        return false;
    const auto it = tables_.constFind(file);
    return (it != tables_.constEnd() && it->version == db_->tableVersion(table)) || db_->readRows(table).has_value();
}

void LocalReportFolder::forgetTableRows()
{
    tables_.clear();
    db_->forgetReadRows();
}

QString LocalReportFolder::keyAsWritten(const QString& tableFileName, const QString& field, int record)
{
    return db_->keyAsWritten(tableFileName, field, record).value_or(QString());
}

QStringList LocalReportFolder::changedTables()
{
    return db_->changedTables();
}

void LocalReportFolder::execute(const QString& sql, const QVariantMap& params)
{
    runQuery(*db_, sql, params);
}

QString LocalReportFolder::filePath(const QString& fileName) const
{
    // Only a file of the folder's own: a link (to another hospital's table, to a device) or a
    // named pipe under the name is none, and is never opened.
    const os::FolderEntry found = handle_.find(fileName);
    return found.isFile() ? QDir(folder_).filePath(found.name) : QString();
}

bool LocalReportFolder::hasFile(const QString& fileName)
{
    return !filePath(fileName).isEmpty();
}

QString LocalReportFolder::refusedFile(const QString& fileName)
{
    // A regular file of the name (in any letter case) comes first: what else stands under a
    // name of another case is not the table, and is left alone.
    const os::FolderEntry found = handle_.find(fileName);
    if (!found.exists() || found.isFile())
        return {};
    return os::notAFileReason(QDir(folder_).filePath(found.name), found.kind);
}

tolvek::WorkbookFile LocalReportFolder::workbookFile(const QString& fileName)
{
    return tolvek::WorkbookFileIn(handle_, fileName);
}

QStringList LocalReportFolder::fieldNames(const QString& tableFileName)
{
    QStringList names;
    const QString path = filePath(tableFileName);
    if (path.isEmpty())
        return names;
    dbf::DbfTable table = dbf::DbfTable::openAt(handle_, QFileInfo(path).fileName());
    for (const dbf::FieldDef& f : table.fields())
        names << f.name.toUpper();
    return names;
}

QList<localsql::UnconvertedValue> LocalReportFolder::unconvertedValues(const QString& tableFileName)
{
    if (filePath(tableFileName).isEmpty())
        return {};
    return db_->unconvertedValues(tableFileName);
}

QStringList LocalReportFolder::sheetColumn(const QString& workbookFileName, int column, int firstRow, int lastRow)
{
    return sheetColumns(workbookFileName, {column}, firstRow, lastRow).value(0);
}

QList<QStringList> LocalReportFolder::sheetColumns(const QString& workbookFileName, const QList<int>& columns,
                                                   int firstRow, int lastRow)
{
    QList<QStringList> texts(columns.size());
    const QString path = filePath(workbookFileName);
    if (path.isEmpty())
        return texts;
    // A register is a few thousand rows; a far larger file is not one and is not read. The file's
    // bytes, read through the folder's handle no further than the size it states, tell whether it
    // is the one read last: reading them is a small part of reading the workbook.
    constexpr qint64 kMaxRegisterBytes = 64LL * 1024 * 1024;
    QString why;
    const std::optional<QByteArray> read = handle_.readFile(QFileInfo(path).fileName(), kMaxRegisterBytes, &why);
    if (!read)
        throw std::runtime_error(why.toStdString());
    QByteArray bytes = *read;
    ReadColumns& kept = sheetColumns_;
    if (!bytes.isEmpty() && kept.path == path && kept.bytes == bytes && kept.columns == columns
        && kept.firstRow == firstRow && kept.lastRow == lastRow)
        return kept.texts;
    auto book = xlsx::Workbook::open(path);
    xlsx::Worksheet& sheet = book->activeSheet();
    const int last = std::min(lastRow, sheet.lastRow());
    for (qsizetype c = 0; c < columns.size(); ++c)
        for (int r = firstRow; r <= last; ++r)
            texts[c] << sheet.valueText(r, columns.at(c));
    kept = ReadColumns{path, std::move(bytes), columns, firstRow, lastRow, texts};
    return texts;
}

} // namespace zared::intake
