#pragma once

#include "Query.h"

#include <QString>
#include <QVariantList>

#include <utility>
#include <vector>

namespace zared::db {

class Connection;
namespace detail {
struct ConnectionImpl;
void detachBatches(ConnectionImpl& impl);
}

// A data-changing statement run for many rows, several rows to one call of the server: up
// to `rowsPerCall` copies of the row statement go into one EXECUTE BLOCK whose inputs are
// typed like the columns they fill. Through a server every call is a round trip that costs
// more than the row's own work, so a loop writing thousands of rows one to a call spends
// most of its time on the wire; with the embedded engine it makes little difference.
//
// Inside a transaction rows are kept until a block's worth is kept, until flush(), until any
// other statement of the connection runs or until the transaction commits, and then run in
// the order they were added; a rollback drops them. Outside a transaction a row is written at
// once. Two batches write independently of each other: whoever needs one's rows before the
// other's flushes the first. A batch destroyed with rows kept writes them. A write that fails,
// whichever call made it, rolls the transaction back, so that it cannot commit without the
// rows lost, even when a caller catches the error and goes on (the commit throws).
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
    // Forgets the rows kept (their transaction was rolled back).
    void discard() { pending_.clear(); }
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
    bool attached_ = true; // false once the connection has closed

    friend void detail::detachBatches(detail::ConnectionImpl&);
};

} // namespace zared::db
