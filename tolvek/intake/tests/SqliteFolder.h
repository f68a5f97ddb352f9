/*
 * Stands in for the intake's data sources in tests, one class running real SQL and one only
 * recording it. In SqliteFolder each statement goes through select: prepare compiles it and binds
 * the parameters by name, then the rows are stepped into SqlRow maps, and an SQLite error becomes
 * a std::runtime_error. RecordingSource runs nothing: it logs the statements in call order and
 * hands back a preset answer.
 */
#pragma once

// A report folder for the tests: the hospital's tables in an in-memory SQLite database
// (dates stored as ISO text, as the local SQL engine keeps them), files present by name.

#include "IntakeSources.h"
#include "QtPrinters.h"

#include <QDate>
#include <QMap>
#include <QSet>
#include <sqlite3.h>
#include <stdexcept>

namespace zared::intake::testing {

// Tables, file names and workbook columns are three separate stores. Only createTable fills two at
// once; removeFile leaves the table open to queries, and setColumn does not make hasFile true for
// the workbook.
class SqliteFolder : public ReportFolder {
public:
    SqliteFolder()
    {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            throw std::runtime_error("sqlite open");
    }
    ~SqliteFolder() override { sqlite3_close(db_); }

    // Creates a table and marks "<name>.dbf" as present.
    void createTable(const QString& name, const QString& columns)
    {
        // Runs first, so a create that throws leaves no file marked as present.
        exec(QStringLiteral("create table %1 (%2)").arg(name, columns));
        files_.insert(name.toLower() + QStringLiteral(".dbf"));
    }
    void exec(const QString& sql) { execute(sql, {}); }
    void addFile(const QString& name) { files_.insert(name.toLower()); }
    void removeFile(const QString& name) { files_.remove(name.toLower()); }
    void setColumn(const QString& workbook, const QStringList& cells) { columns_[workbook.toLower()] = cells; }

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override
    {
        sqlite3_stmt* st = prepare(sql, params);
        QList<SqlRow> rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            SqlRow row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // Upper-cased so that callers find a column whatever case the query wrote it in;
                // fieldNames relies on this when it reads NAME.
                const QString name = QString::fromUtf8(sqlite3_column_name(st, i)).toUpper();
                // The type is that of the value in this row, not the declared one, so one column
                // may give a number in one row and text in the next. Dates come back as ISO
                // strings.
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL: row.insert(name, QVariant()); break;
                case SQLITE_INTEGER: row.insert(name, qlonglong(sqlite3_column_int64(st, i))); break;
                case SQLITE_FLOAT: row.insert(name, sqlite3_column_double(st, i)); break;
                default:
                    row.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
                }
            }
            rows.append(row);
        }
        // Finalized before the check, so a failed step does not leave the statement open when the
        // throw leaves this method.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }
    void execute(const QString& sql, const QVariantMap& params) override { select(sql, params); }

    bool hasFile(const QString& fileName) override { return files_.contains(fileName.toLower()); }
    QStringList fieldNames(const QString& tableFileName) override
    {
        QString table = tableFileName.toLower();
        // Drops the extension: "stacion.dbf" asks for the table "stacion". An unknown table gives
        // an empty list, not an error.
        table.chop(4);
        QStringList names;
        for (const SqlRow& r : select(QStringLiteral("pragma table_info(%1)").arg(table), {}))
            names << r.value(QStringLiteral("NAME")).toString().toUpper();
        return names;
    }
    QStringList sheetColumn(const QString& workbook, int, int, int) override
    {
        return columns_.value(workbook.toLower());
    }

private:
    sqlite3_stmt* prepare(const QString& sql, const QVariantMap& params)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql.toStdString());
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
            // SQLite reports the name with its prefix, ":c", while the map's key is "c".
            const QString name = QString::fromUtf8(sqlite3_bind_parameter_name(st, i)).mid(1);
            QVariant v;
            for (auto it = params.begin(); it != params.end(); ++it)
                if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                    v = it.value();
            // A parameter missing from the map is still an empty QVariant here and is bound as
            // NULL, without an error.
            if (v.isNull())
                sqlite3_bind_null(st, i);
            else if (v.typeId() == QMetaType::QDate)
                bindText(st, i, v.toDate().toString(Qt::ISODate));
            else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(st, i, v.toLongLong());
            else
                bindText(st, i, v.toString());
        }
        return st;
    }
    static void bindText(sqlite3_stmt* st, int i, const QString& s)
    {
        const QByteArray b = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since b is gone before the statement is
        // stepped.
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }

    sqlite3* db_ = nullptr;
    QSet<QString> files_;
    QMap<QString, QStringList> columns_;
};

// Records the statements an engine executes, answers selects from a script.
class RecordingSource : public SqlSource {
public:
    struct Call {
        QString sql;
        QVariantMap params;
    };
    QList<Call> calls;
    // Returned by every select, whatever its SQL, until the test changes it.
    QList<SqlRow> answer;

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override
    {
        calls.append({sql, params});
        return answer;
    }
    void execute(const QString& sql, const QVariantMap& params) override { calls.append({sql, params}); }
};

} // namespace zared::intake::testing
