#pragma once

#include "IntakeSources.h"

#include "platform/os/FolderHandle.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

namespace zared::db {
class Connection;
class Query;
}
namespace zared::localsql {
class LocalDatabase;
}

namespace zared::intake {

// A Firebird database (report or acts) as the engines see it. Statements run inside the
// connection's current transaction when there is one.
//
// Each statement text is prepared once and executed again for every row while the transaction
// lasts; a new transaction (after a commit or a rollback) prepares it afresh. Outside a
// transaction each statement runs on its own and is released at once, which commits it.
class DatabaseSource : public SqlSource {
public:
    explicit DatabaseSource(db::Connection& connection);
    ~DatabaseSource() override;
    DatabaseSource(const DatabaseSource&) = delete;
    DatabaseSource& operator=(const DatabaseSource&) = delete;

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override;
    void execute(const QString& sql, const QVariantMap& params) override;
    // Inside a transaction the values are bound by position to the row's prepared statement.
    void insert(const QString& table, const QStringList& columns, const QVariantList& values) override;
    db::Connection& connection() const { return connection_; }

private:
    static constexpr size_t kMaxStatements = 256;
    void run(const QString& sql, const QVariantMap& params, const std::function<void(db::Query&)>& step);
    db::Query& statement(const QString& sql, const QVariantMap& params);
    void forgetStatements();

    db::Connection& connection_;
    std::unordered_map<QString, std::unique_ptr<db::Query>> statements_;
    // Each table's insert, with the columns it was made for: a load inserts row after row into
    // a few tables, each time with the very same list of columns.
    struct Insert {
        QStringList columns;
        db::Query* query = nullptr; // one of statements_
    };
    QHash<QString, Insert> inserts_;
};

// A hospital's report folder through the local SQL engine, the dBase layer and the
// workbook layer.
class LocalReportFolder : public ReportFolder {
public:
    explicit LocalReportFolder(const QString& folder);
    ~LocalReportFolder() override;

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override;
    void execute(const QString& sql, const QVariantMap& params) override;
    bool hasFile(const QString& fileName) override;
    QString refusedFile(const QString& fileName) override;
    tolvek::WorkbookFile workbookFile(const QString& fileName) override;
    QStringList fieldNames(const QString& tableFileName) override;
    QList<localsql::UnconvertedValue> unconvertedValues(const QString& tableFileName) override;
    // Read once while neither the file nor a statement changes the table, until
    // forgetTableRows(): the checks before loading and the load read the same tables whole.
    QList<SqlRow> tableRows(const QString& table) override;
    void forgetTableRows() override;
    bool keepsTableRows(const QString& table) override;
    QString keyAsWritten(const QString& tableFileName, const QString& field, int record) override;
    // Every table is read once, by the first statement that needs it: the checks before loading
    // and the load work on one reading of the hospital's files, whatever changes them meanwhile.
    QStringList changedTables() override;
    QStringList sheetColumn(const QString& workbookFileName, int column, int firstRow, int lastRow) override;
    // The columns last asked of a workbook are kept while its file holds the same bytes: the
    // checks before loading and the control checks read the same columns of the hospital's
    // register.
    QList<QStringList> sheetColumns(const QString& workbookFileName, const QList<int>& columns, int firstRow,
                                    int lastRow) override;

    // The regular file of that name in the folder, whatever its letter case; empty when none (a
    // link or a named pipe under the name is none: it is never opened).
    QString filePath(const QString& fileName) const;
    // The folder, reached once as the run named it; every file below it is reached through it.
    const os::FolderHandle& handle() const { return handle_; }
    localsql::LocalDatabase& database() { return *db_; }

private:
    struct ReadTable {
        quint64 version = 0;
        QList<SqlRow> rows;
    };

    QString folder_;
    os::FolderHandle handle_;
    std::unique_ptr<localsql::LocalDatabase> db_;
    QHash<QString, ReadTable> tables_; // by the table's file
    // The columns of the workbook read last, with what they were read for.
    struct ReadColumns {
        QString path;
        QByteArray bytes;
        QList<int> columns;
        int firstRow = 0;
        int lastRow = 0;
        QList<QStringList> texts;
    };
    ReadColumns sheetColumns_;
};

} // namespace zared::intake
