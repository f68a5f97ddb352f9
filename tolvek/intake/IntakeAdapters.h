#pragma once

#include "IntakeSources.h"

#include <memory>

namespace zared::db {
class Connection;
}
namespace zared::localsql {
class LocalDatabase;
}

namespace zared::intake {

// A Firebird database (report or acts) as the engines see it. Statements run inside the
// connection's current transaction when there is one.
class DatabaseSource : public SqlSource {
public:
    explicit DatabaseSource(db::Connection& connection) : connection_(connection) {}
    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override;
    void execute(const QString& sql, const QVariantMap& params) override;
    db::Connection& connection() const { return connection_; }

private:
    db::Connection& connection_;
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
    QStringList fieldNames(const QString& tableFileName) override;
    QStringList sheetColumn(const QString& workbookFileName, int column, int firstRow, int lastRow) override;

    // The file of that name in the folder, whatever its letter case; empty when none.
    QString filePath(const QString& fileName) const;
    localsql::LocalDatabase& database() { return *db_; }

private:
    QString folder_;
    std::unique_ptr<localsql::LocalDatabase> db_;
};

} // namespace zared::intake
