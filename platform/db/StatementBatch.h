#pragma once

#include "Query.h"

#include <QString>
#include <QVariantList>

#include <utility>
#include <vector>

namespace zared::db {

class Connection;

// A data-changing statement run for many rows, several rows to one call of the server: up
// to `rowsPerCall` copies of the row statement go into one EXECUTE BLOCK whose inputs are
// typed like the columns they fill. A call costs the driver about as much as a row, so a
// loop that writes thousands of rows spends most of its time in calls, not in the server.
//
// Rows are kept until flush() (or until a block's worth is kept) and then run in the order they
// were added. Whoever reads what the rows change must flush first; a batch with rows left when it
// is destroyed has lost them, which is a fault of its owner (it is reported, not hidden).
//
//   StatementBatch b(conn, "update operat set cost=:cost where id=:id",
//                    {{"cost", "type of column operat.cost"}, {"id", "type of column operat.id"}}, 64);
//   b.add({cost, id});   // values in the order of the parameter list
//   b.flush();
class StatementBatch {
public:
    // rowSql: one row's statement; its ":name" parameters must all be listed in `params`
    // (name, Firebird type of the block input) and nothing else in it may start with ':'.
    StatementBatch(Connection& connection, QString rowSql, std::vector<std::pair<QString, QString>> params,
                   int rowsPerCall);
    ~StatementBatch();
    StatementBatch(const StatementBatch&) = delete;
    StatementBatch& operator=(const StatementBatch&) = delete;

    // One row's values in the order of the parameter list.
    void add(QVariantList values);
    // Runs every row kept: full blocks, then the rest one by one.
    void flush();
    bool empty() const { return pending_.empty(); }
    int rowsPerCall() const { return rowsPerCall_; }

    // The EXECUTE BLOCK text for `rows` rows (for the tests).
    QString blockSql(int rows) const;

private:
    void runBlock(const std::vector<QVariantList>& rows, std::size_t first);
    void runSingle(const QVariantList& values);

    Connection& connection_;
    QString rowSql_;
    std::vector<std::pair<QString, QString>> params_;
    int rowsPerCall_;
    Query single_;
    std::unique_ptr<Query> block_;
    std::vector<QVariantList> pending_;
};

} // namespace zared::db
