// The report database as the intake engines reach it: statements prepared once a transaction.

#include "IntakeAdapters.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::intake;

namespace {

const QString kInsert = QStringLiteral("insert into t (id, name) values (:id, :name)");
const QString kSelect = QStringLiteral("select id, name from t where id>=:from order by id");

class DatabaseSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db_ = zared::testing::TestDatabase::createEmpty();
        db_->connection().execute(QStringLiteral("create table t (id integer, name varchar(20))"));
    }
    int count() { return db_->connection().scalar(QStringLiteral("select count(*) from t")).toInt(); }
    std::unique_ptr<zared::testing::TestDatabase> db_;
};

} // namespace

TEST_F(DatabaseSourceTest, RepeatedStatementsSeeEachCallsOwnValues)
{
    DatabaseSource db(db_->connection());
    db::Transaction t(db_->connection());
    for (int i = 1; i <= 3; ++i)
        db.execute(kInsert, {{"id", i}, {"name", QStringLiteral("n%1").arg(i)}});
    const QList<SqlRow> rows = db.select(kSelect, {{"from", 2}});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("NAME")).toString(), QStringLiteral("n2"));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("ID")).toInt(), 3);
    EXPECT_EQ(db.select(kSelect, {{"from", 3}}).size(), 1);
    // A parameter left out is refused, never filled in from the call before.
    EXPECT_THROW(db.select(kSelect, {}), std::exception);
    t.commit();
    EXPECT_EQ(count(), 3);
}

// A statement prepared inside a transaction that was rolled back (or committed) belongs to
// that transaction: the next one prepares it again and its writes land in the new one.
TEST_F(DatabaseSourceTest, NoStatementOutlivesItsTransaction)
{
    DatabaseSource db(db_->connection());
    {
        db::Transaction t(db_->connection());
        db.execute(kInsert, {{"id", 1}, {"name", QStringLiteral("rolled back")}});
        EXPECT_EQ(db.select(kSelect, {{"from", 0}}).size(), 1);
        t.rollback();
    }
    EXPECT_EQ(count(), 0);
    {
        db::Transaction t(db_->connection());
        db.execute(kInsert, {{"id", 2}, {"name", QStringLiteral("kept")}});
        EXPECT_EQ(db.select(kSelect, {{"from", 0}}).size(), 1);
        t.commit();
    }
    {
        db::Transaction t(db_->connection());
        db.execute(kInsert, {{"id", 3}, {"name", QStringLiteral("kept too")}});
        t.commit();
    }
    // Outside a transaction each statement commits on its own: another attachment sees it.
    db.execute(kInsert, {{"id", 4}, {"name", QStringLiteral("alone")}});
    db.execute(kInsert, {{"id", 5}, {"name", QStringLiteral("alone too")}});
    const auto other = db_->connect();
    EXPECT_EQ(other->scalar(QStringLiteral("select count(*) from t")).toInt(), 4);
    db.execute(QStringLiteral("delete from t where id=5"), {});
    const QList<SqlRow> rows = db.select(kSelect, {{"from", 0}});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("NAME")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(rows.at(2).value(QStringLiteral("ID")).toInt(), 4);
}

// Rows share the values their statement read: a row a check changes or adds a name to is its
// own, and the rows beside it, read by the same statement, keep what the database gave. A name
// that comes twice reads its last column, and every row still reads as the map of its names.
TEST_F(DatabaseSourceTest, RowsReadAsMapsAndAChangedRowIsItsOwn)
{
    DatabaseSource db(db_->connection());
    db::Transaction t(db_->connection());
    for (int i = 1; i <= 2; ++i)
        db.execute(kInsert, {{"id", i}, {"name", QStringLiteral("n%1").arg(i)}});
    QList<SqlRow> rows = db.select(QStringLiteral("select id, name, id + 10 as id from t order by 2"), {});
    ASSERT_EQ(rows.size(), 2);
    const SqlRow untouched = rows.at(0);
    EXPECT_EQ(untouched.value(QStringLiteral("ID")).toInt(), 11);
    EXPECT_EQ(untouched.size(), 2);

    rows[0][QStringLiteral("NAME")] = QStringLiteral("changed");
    rows[0].insert(QStringLiteral("EXTRA"), 7);
    rows[0].insert(QStringLiteral("ID"), 5);
    EXPECT_EQ(rows.at(0).value(QStringLiteral("NAME")).toString(), QStringLiteral("changed"));
    EXPECT_EQ(rows.at(0).keys(), QStringList({QStringLiteral("EXTRA"), QStringLiteral("ID"), QStringLiteral("NAME")}));
    EXPECT_EQ(rows.at(0).toMap(),
              QVariantMap({{QStringLiteral("EXTRA"), 7}, {QStringLiteral("ID"), 5}, {QStringLiteral("NAME"), QStringLiteral("changed")}}));
    EXPECT_TRUE(rows.at(0).contains(QStringLiteral("EXTRA")));
    EXPECT_EQ(rows.at(0).find(QStringLiteral("MISSING")), nullptr);

    // The copy taken before, the next row and the next reading are as the database gave them.
    EXPECT_EQ(untouched.value(QStringLiteral("NAME")).toString(), QStringLiteral("n1"));
    EXPECT_FALSE(untouched.contains(QStringLiteral("EXTRA")));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("NAME")).toString(), QStringLiteral("n2"));
    EXPECT_EQ(db.select(QStringLiteral("select id, name, id + 10 as id from t order by 2"), {}).at(0), untouched);
    t.commit();
}
