#pragma once

#include "Field.h"
#include "SqlFragment.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zared::db {

class Connection;
namespace detail {
struct CompiledSql;
struct ValuePlan;
class Statement;
}

// The rows a select returned, kept in memory so that the cursor can move freely, count its
// rows and be shown in a grid.
struct ResultSet {
    QStringList names;                 // column names (upper case as the server gives them)
    std::vector<QVector<QVariant>> rows;

    // Column index by name, case-insensitive; -1 when there is none.
    int indexOf(const QString& name) const;
};

// A statement with ":name" parameters and "%name" macros, and a dataset cursor over the rows
// of a select.
//
//   Query q(conn, "select id, name from lpu where id = :id %cond");
//   q.setParam("id", 5);
//   q.setMacro("cond", SqlFragment("and is_stac = :s").bind("s", 1));
//   for (q.open(); !q.eof(); q.next())
//       names << q.fieldByName("NAME").asString();
//
// Parameter and macro names are case-insensitive. Every parameter must have a value (set one
// to a null QVariant for NULL) and every macro must be set or defined with a design value,
// else the statement is refused with DbError. A macro set to an empty fragment disappears.
class Query {
public:
    explicit Query(Connection& connection, QString sql = QString());
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() const { return connection_; }

    // Replaces the text; parameters and macros keep their values. Closes the dataset.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }

    void setParam(const QString& name, const QVariant& value);
    // A typed NULL (the driver needs no type, but readers of the code do).
    void setParamNull(const QString& name) { setParam(name, QVariant()); }
    // Money as the exact decimal value of the kopecks.
    void setKopecks(const QString& name, qint64 kopecks);
    void clearParams();
    // Binds `values` to the text's parameters in the order they appear, each parameter once:
    // for a statement run for every row, where looking each value up by name costs more than
    // the statement. A later setParam or clearParams ends it.
    void setParamsInOrder(QVariantList values);
    // Names of the text's parameters, in order of first appearance (lower case).
    QStringList paramNames() const;

    // The value a macro keeps until the code sets it (as a rule SqlFragment::neutral()).
    void defineMacro(const QString& name, const SqlFragment& designValue);
    void setMacro(const QString& name, const SqlFragment& value);

    // Runs a select and keeps its rows; the cursor stands on the first row.
    void open();
    void close();
    bool isOpen() const { return open_; }
    // Runs a statement that returns no rows; returns the rows an INSERT, UPDATE, DELETE or
    // MERGE affected (0 for other statements).
    int exec();

    // Cursor over the rows of open().
    void first();
    void next();
    void prior();
    void last();
    bool eof() const;
    bool bof() const;
    bool isEmpty() const;
    int recordCount() const;
    // Index of the current row from 0; -1 when there is none.
    int recNo() const { return isEmpty() ? -1 : pos_; }
    void moveTo(int row);
    // Moves to the first row whose `field` equals `value` (text compared case-insensitively
    // when asked); returns false and stays put when there is none.
    bool locate(const QString& field, const QVariant& value, bool caseInsensitive = false);

    int fieldCount() const;
    QStringList fieldNames() const;
    bool hasField(const QString& name) const;
    // The column of the current row; throws DbError for an unknown name. On an empty dataset
    // every field reads as NULL; next() on the last row sets eof() and stays on that row.
    Field fieldByName(const QString& name) const;
    Field field(int index) const;

    // The rows as they are now (shared, not copied); empty before open().
    std::shared_ptr<const ResultSet> resultSet() const { return rows_; }

    // The statement as sent to the server, with "?" for the bound values.
    QString preparedSql() const;

private:
    struct Prepared;
    struct OwnUnit;
    Prepared prepare() const;
    // The prepared statement for `text`: the one prepared before when the same text runs again
    // inside the same transaction (a loop over stages prepares once), else a new one.
    detail::Statement& statement(const QString& text);
    // Refuses values that do not fit the columns they fill (ColumnValueError).
    void checkValues(const Prepared& p);

    Connection& connection_;
    QString sql_;
    std::map<QString, QVariant> params_;
    QVariantList ordered_;
    bool inOrder_ = false;
    std::map<QString, SqlFragment> macros_;
    std::shared_ptr<const ResultSet> rows_;
    int pos_ = 0;
    bool open_ = false;
    bool eof_ = true;
    bool bof_ = true;
    mutable std::shared_ptr<const detail::CompiledSql> compiled_;
    std::unique_ptr<detail::Statement> stmt_;
    QString stmtText_;
    int stmtSerial_ = -1;
    std::shared_ptr<const detail::ValuePlan> plan_;
    QString planText_;
    int planEpoch_ = -1;
    // What kind of statement the text last run by exec() is (a loop runs one text many times).
    QString kindText_;
    bool dataChange_ = false;
    bool definition_ = false;
};

// The fields of a query's current row by name, each name's column found once per opening: for
// a loop that reads the same names from every row of a long result. The names are string
// literals (their views are kept); a name the result does not have throws as fieldByName does.
class FieldsByName {
public:
    explicit FieldsByName(const Query& query) : query_(query) {}
    Field operator()(std::string_view name);

private:
    const Query& query_;
    // The opening the columns were found in; held weakly, so its address is never another's.
    std::weak_ptr<const ResultSet> rows_;
    std::unordered_map<std::string_view, int> columns_;
};

} // namespace zared::db
