#pragma once

// Local SQL on a folder of dBase tables, as the desktop engine offered it: the folder is the
// database, its .dbf files are its tables. Tables named by a statement are loaded into an
// in-memory SQLite database (again whenever the file changed on disk, unless the database reads
// each table once); the statement runs
// there; INSERT, UPDATE and DELETE are written back to the dBase files before exec() returns
// (DELETE as deletion marks: PackDbf removes them).
//
// The old dialect is accepted: table names with or without ".dbf" in any letter case, a file
// path in quotes as a table name, string constants in double quotes, :named and ? parameters
// (each occurrence of a name is a position of its own, as the old engine counted them).
// Outside values go in only as bound parameters.

#include "DbfTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

namespace zared::os {
class FolderHandle;
}

namespace zared::localsql {

// A failure of a statement: bad SQL, a missing or locked table, a value a field cannot take.
class LocalSqlError : public std::runtime_error {
public:
    explicit LocalSqlError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// A value of a record that the table holds but that does not read as its field's type (letters
// in a number field, a date that does not exist): statements see NULL there.
struct UnconvertedValue {
    int record = 0;  // 1-based number of the record in the file, deleted records counted
    QString field;
    char type = 'N'; // the field's type
    QString text;    // as stored, blanks around it trimmed
    // The text is a whole number, but one beyond what a number holds (a key of twenty digits).
    bool outOfRange = false;
};

struct LocalDatabaseOptions {
    // Code page of the files whose header names none.
    dbf::CodePage fallbackCodePage = dbf::CodePage::Cp866;
    // Each table's records are also kept as their reading of the file gave them, for readRows():
    // for a caller that reads whole tables besides running statements on them.
    bool keepReadRows = false;
    // Key fields that hold whole numbers whatever their type, by table (the file name in lower
    // case, "stacion.dbf"). A character field among them reads as the number it holds, whether
    // the digits stand right-aligned after blanks, left-aligned or after zeros ("      12", "12"
    // and "0012" all read 12): statements compare and join it as they do a number field. A value
    // that holds no whole number reads as NULL and is named by unconvertedValues().
    QHash<QString, QStringList> numericKeys;
    // Memo text: the longest memo read (bytes as stored), and what one table's memos hold in
    // all. A memo over either bound reads as NULL and is named by unconvertedValues(), so that
    // no memo file makes a table take more memory than this for its memos.
    qint64 memoValueLimit = dbf::kDefaultMemoLimit;
    qint64 memoTableLimit = 8 * dbf::kDefaultMemoLimit;
    // Each table is read once: a file that changes on disk after its table was read is not read
    // again, statements go on with what was read, and changedTables() names it. (A statement's
    // change is never written over such a file.) For a caller that must act on one reading of
    // the tables from its first statement to its last.
    bool readOnce = false;
};

// What a loaded table's memos cost: the text its records hold (bytes as stored) and the bytes
// its reading took from the memo file.
struct MemoUse {
    qint64 held = 0;
    qint64 read = 0;
};

// A table's live records as `select rowid, * from <table>` returns them, in record order, one
// after another in one list: each the record's number, then its fields (a list a record would
// cost an allocation a record).
struct ReadRows {
    QStringList fields; // the fields in their order, named as the file names them
    QList<QVariant> values;
    qsizetype width() const { return fields.size() + 1; }
    qsizetype count() const { return values.size() / width(); }
};

class LocalDatabase {
public:
    // The tables of `folder` (a link to the folder itself followed), found and opened through the
    // folder's handle: a link or a named pipe under a table's name is no table.
    explicit LocalDatabase(const QString& folder, const LocalDatabaseOptions& options = {});
    // The tables of a folder already reached through its handle.
    explicit LocalDatabase(const os::FolderHandle& folder, const LocalDatabaseOptions& options = {});
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    QString folder() const;
    // The table's file in the folder ("STACION", "mtl.dbf"); empty when there is none.
    QString tableFile(const QString& name) const;
    bool hasTable(const QString& name) const { return !tableFile(name).isEmpty(); }

    // A number that stays the same while the table's rows as statements see them stay the same:
    // it changes when the file is read again (it changed on disk, or reset()) and when a
    // statement writes the table. The table is loaded when needed.
    quint64 tableVersion(const QString& table);
    // Forgets every loaded table: the next statement reads the files again.
    void reset();

    // The values of the table's live records that statements see as NULL although the record
    // holds something there, in record order (the table is loaded when needed). Statements
    // name a record by `rowid`, which is its number here.
    QList<UnconvertedValue> unconvertedValues(const QString& table);

    // With keepReadRows, the table's records kept from the reading that loaded it, with the
    // values a statement would read (the table is loaded when needed): no statement runs and no
    // value is converted again. None when a statement has changed the table since it was read,
    // after forgetReadRows(), or when the table has a field whose values statements read
    // otherwise than the file holds them.
    std::optional<ReadRows> readRows(const QString& table);
    // Lets go of the records kept (a table read again keeps its records again).
    void forgetReadRows();

    // The memo text the table holds as it is loaded (the table is loaded when needed).
    MemoUse memoUse(const QString& table);

    // A key field of numericKeys as the record (`rowid`) holds it, blanks around it trimmed, where
    // that is not how the number it reads as is written ("0012", "+12"); none where it is ("12",
    // "  12"), or the field is no such key (the table is loaded when needed).
    std::optional<QString> keyAsWritten(const QString& table, const QString& field, qint64 record);

    // With readOnce: the files of the tables read whose file on disk is no longer the one read
    // (or last written by a statement), in the order they were first read.
    QStringList changedTables() const;

private:
    friend class LocalQuery;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One statement with its parameters and, after exec(), its rows.
//   LocalQuery q(db, "select id from stacion.dbf where out_stac>=:ps");
//   q.bindValue("ps", QDate(2024, 1, 1));
//   q.exec();
//   while (q.next()) q.value("ID");
class LocalQuery {
public:
    explicit LocalQuery(LocalDatabase& db, const QString& sql = {});
    ~LocalQuery();
    LocalQuery(LocalQuery&&) noexcept;
    LocalQuery& operator=(LocalQuery&&) noexcept;

    void setSql(const QString& sql); // clears parameters and rows
    QString sql() const;

    // Parameter positions: every :name and every ? of the text, in order.
    int paramCount() const;
    QString paramName(int position) const; // empty for ?
    void bindValue(const QString& name, const QVariant& value); // every occurrence of :name
    void bindValue(int position, const QVariant& value);
    // QDate/QDateTime bind as dates; an invalid QVariant binds NULL.

    // Runs the statement. SELECT keeps its rows here; INSERT, UPDATE, DELETE change the files.
    void exec();

    // Rows of a SELECT. Dates come back as QDate, logical fields as bool, numbers as qint64
    // or double, text as QString, NULL as an invalid QVariant.
    int size() const;
    int rowsAffected() const;
    bool next(); // Qt style: starts before the first row
    void rewind();
    bool isValid() const; // positioned on a row

    int fieldCount() const;
    QString fieldName(int column) const;
    int fieldIndex(const QString& name) const; // case-insensitive, -1 when missing
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    QVariant value(int column) const;
    QVariant value(const QString& name) const; // throws LocalSqlError for a missing field
    bool isNull(const QString& name) const { return !value(name).isValid(); }
    QVariant value(int row, int column) const;
    // Every value of a row, by column (shared with the query, not copied); none past the rows.
    QList<QVariant> rowValues(int row) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};


// Shorthand: runs `sql` with named parameters and returns the finished query.
struct NamedValue {
    QString name;
    QVariant value;
};
LocalQuery runLocal(LocalDatabase& db, const QString& sql, const QList<NamedValue>& params = {});

} // namespace zared::localsql
