#pragma once

#include "platform/localsql/LocalSql.h"
#include "tolvek/core/WorkbookChoice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace zared::intake {

// One result row; field names in upper case. The rows of a statement share their names: each
// row keeps its values by column, so a report's tables of tens of thousands of rows of a hundred
// and more columns are not a map of names each. A row built from a map, and a name added to a
// row, keep the map's behaviour: one value a name, names in their sorted order.
class SqlRow {
public:
    // The names of a statement's columns, in their order, with the column each name reads (the
    // last of a name that comes twice).
    class Columns {
    public:
        explicit Columns(const QStringList& names);
        const QStringList& names() const { return names_; }
        int indexOf(const QString& name) const { return index_.value(name, -1); }
        // The columns that hold a name's value, in the order of the names.
        const std::vector<int>& sorted() const { return sorted_; }

    private:
        QStringList names_;
        QHash<QString, int> index_;
        std::vector<int> sorted_;
    };

    SqlRow() = default;
    SqlRow(const QVariantMap& values) : added_(values) {}
    SqlRow(std::initializer_list<std::pair<QString, QVariant>> values) : added_(values) {}
    // A row of `columns`, `values` by column.
    SqlRow(std::shared_ptr<const Columns> columns, QList<QVariant> values);
    // A row of `columns` whose values stand in `block` from `offset` on, among the other rows of
    // its statement (shared, not copied; the row takes its own copy when it is changed).
    SqlRow(std::shared_ptr<const Columns> columns, QList<QVariant> block, qsizetype offset);

    QVariant value(const QString& name, const QVariant& fallback = QVariant()) const;
    bool contains(const QString& name) const;
    // The value of a name, or null when the row has no such name.
    const QVariant* find(const QString& name) const;
    // The value of the first name in their sorted order (a row of one column: its value).
    QVariant first() const { return toMap().first(); }
    void insert(const QString& name, const QVariant& value);
    QVariant& operator[](const QString& name);
    QVariant operator[](const QString& name) const { return value(name); }
    qsizetype size() const;
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    QStringList keys() const;
    QVariantMap toMap() const;
    bool operator==(const SqlRow& other) const { return toMap() == other.toMap(); }
    bool operator!=(const SqlRow& other) const { return !(*this == other); }

    // For a reader of many rows of one statement that finds each name's column once: the
    // statement's names (none for a row built from a map), the value of one of its columns,
    // and whether names were added to the row (which only a search by name finds).
    const std::shared_ptr<const Columns>& columns() const { return columns_; }
    const QVariant& valueAt(int column) const { return values_.at(offset_ + column); }
    bool hasAddedNames() const { return !added_.isEmpty(); }

private:
    // The column a name reads, or -1; a name added to the row reads its added value.
    int column(const QString& name) const;
    // The row's values as a list of its own, before one of them is changed.
    void ownValues();

    std::shared_ptr<const Columns> columns_;
    QList<QVariant> values_; // from offset_ on
    qsizetype offset_ = 0;
    QVariantMap added_;
};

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
    // What stands under that name (any letter case) when it is no file the run reads: a link
    // (never followed) or something that is no regular file (a named pipe, a socket, a device,
    // a folder), told as such for the act; empty when it is a file or nothing is there.
    virtual QString refusedFile(const QString& /*fileName*/) { return {}; }
    // What stands under that name (any letter case), with when it last changed, for the choice
    // between a hospital's workbook and the one this program formed of it.
    virtual tolvek::WorkbookFile workbookFile(const QString& fileName)
    {
        tolvek::WorkbookFile f;
        f.refused = refusedFile(fileName);
        if (f.refused.isEmpty() && hasFile(fileName))
            f.name = fileName;
        return f;
    }
    // The workbook a run reads of those hospitals send as `xlsName` ("sfakt1.xls"), as every run
    // chooses it (tolvek::ChooseHospitalWorkbook): the names as workbookFile() gives them.
    tolvek::WorkbookChoice chooseWorkbook(const QString& xlsName)
    {
        return tolvek::ChooseHospitalWorkbook(xlsName, [this](const QString& name) { return workbookFile(name); });
    }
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
    // A key field of a table as the record (its number) holds it, blanks around it trimmed, where
    // a character field holds it otherwise than its number is written ("0001000", "+12"):
    // statements read keys as the numbers they hold. Empty where the field holds the number's
    // own text ("1000", "   1000") or is a number field.
    virtual QString keyAsWritten(const QString& /*tableFileName*/, const QString& /*field*/, int /*record*/)
    {
        return {};
    }
    // The tables read so far whose files have changed since (another program wrote them):
    // statements go on with what was read.
    virtual QStringList changedTables() { return {}; }
    // Whether tableRows() would hand out a reading it keeps, instead of reading every record.
    virtual bool keepsTableRows(const QString& /*table*/) { return false; }
    // Values of one column of the active sheet of a workbook of the folder converted to text
    // (numbers in their shortest form, whatever format shows them), rows firstRow..lastRow
    // (1-based; fewer when the sheet ends earlier).
    virtual QStringList sheetColumn(const QString& workbookFileName, int column, int firstRow,
                                    int lastRow) = 0;
    // The same for several columns at once, in the order asked: the workbook is read once.
    virtual QList<QStringList> sheetColumns(const QString& workbookFileName, const QList<int>& columns, int firstRow,
                                            int lastRow)
    {
        QList<QStringList> texts;
        for (int column : columns)
            texts << sheetColumn(workbookFileName, column, firstRow, lastRow);
        return texts;
    }
};

} // namespace zared::intake
