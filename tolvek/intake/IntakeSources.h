#pragma once

#include "platform/localsql/LocalSql.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace zared::intake {

// One result row; field names in upper case.
using SqlRow = QVariantMap;

// What the intake engines need of a database: statements with bound ":name" parameters
// (dates as QDate). The run wires it to the report database, the acts database or the local
// SQL engine over a report folder; tests wire it to a fixture.
class SqlSource {
public:
    virtual ~SqlSource() = default;
    virtual QList<SqlRow> select(const QString& sql, const QVariantMap& params) = 0;
    virtual void execute(const QString& sql, const QVariantMap& params) = 0;
    // Inserts one row, `values` in the order of `columns`: as execute() with each value bound by
    // the column's name, unless the source binds them by position.
    virtual void insert(const QString& table, const QStringList& columns, const QVariantList& values)
    {
        QVariantMap params;
        for (qsizetype i = 0; i < columns.size(); ++i)
            params.insert(columns.at(i).toLower(), values.value(i));
        execute(InsertSql(table, columns), params);
    }

    // "insert into <table> (<columns>) values (:<column>, ...)", the parameters in lower case.
    static QString InsertSql(const QString& table, const QStringList& columns)
    {
        QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
            + QStringLiteral(") values (");
        for (qsizetype i = 0; i < columns.size(); ++i)
            sql += (i == 0 ? QStringLiteral(":") : QStringLiteral(", :")) + columns.at(i).toLower();
        return sql + QLatin1Char(')');
    }
};

// A hospital's report folder: its dBase tables under the local SQL engine (tables named
// without ".dbf"), the files in it looked up case-insensitively, and the hospital's workbooks.
class ReportFolder : public SqlSource {
public:
    // Whether a file of that name (any letter case) is in the folder.
    virtual bool hasFile(const QString& fileName) = 0;
    // Field names of a dBase table, upper case.
    virtual QStringList fieldNames(const QString& tableFileName) = 0;
    // The values of a table that are there but do not read as their field's type (statements
    // see NULL); a record is named by its number, which statements select as `rowid`.
    virtual QList<localsql::UnconvertedValue> unconvertedValues(const QString& tableFileName) = 0;
    // Every record of a table (named without ".dbf"), its number selected as DBF_RECNO.
    virtual QList<SqlRow> tableRows(const QString& table)
    {
        return select(QStringLiteral("select rowid as DBF_RECNO, * from ") + table, {});
    }
    // Lets go of what tableRows() keeps.
    virtual void forgetTableRows() {}
    // Values of one column of the active sheet of a workbook of the folder converted to text
    // (numbers in their shortest form, whatever format shows them), rows firstRow..lastRow
    // (1-based; fewer when the sheet ends earlier).
    virtual QStringList sheetColumn(const QString& workbookFileName, int column, int firstRow,
                                    int lastRow) = 0;
};

} // namespace zared::intake
