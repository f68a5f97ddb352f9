/*
 * Runs a small query through the table model and checks the columns, headers and cell texts it
 * shows, then loads the reopened query into the same model.
 */
#include "platform/db/Query.h"
#include "platform/db/QueryTableModel.h"
#include "platform/db/ScriptRunner.h"
#include "platform/testing/TestDatabase.h"

#include <gtest/gtest.h>

using namespace zared::db;
using zared::testing::TestDatabase;

TEST(QueryTableModel, ShowsChosenColumnsWithTitlesAndFixedFormats)
{
    auto db = TestDatabase::createEmpty();
    ScriptRunner(db->connection()).run(QStringLiteral(
        "create table r (repn integer, lpu varchar(20), date_beg date, sum_dbf numeric(15,2));\n"
        "insert into r values (7, 'ЦРБ', '2024-02-01', 1500.5);\n"
        "insert into r values (8, null, null, null);\n"));
    Query q(db->connection(), QStringLiteral("select repn, lpu, date_beg, sum_dbf from r order by repn"));
    q.open();

    QueryTableModel model;
    // The order here, not the select's, gives the shown columns, and letter case does not matter.
    model.setColumns({"SUM_DBF", "lpu", "DATE_BEG", "NO_SUCH"});
    model.setColumnTitle("sum_dbf", QStringLiteral("Сумма"));
    model.setColumnDecimals("SUM_DBF", 2);
    model.load(q);

    ASSERT_EQ(model.rowCount(), 2);
    // Four names were asked for; NO_SUCH matches no field of the query and gets no column.
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Сумма"));
    // Without a title the header is the field's name in upper case, not "lpu" as passed above.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("LPU"));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1500.50"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("ЦРБ"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("01.02.2024"));
    // Nulls show as empty text, with no "0.00" for the sum.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(model.data(model.index(1, c)).toString(), QString()) << c;
    // REPN is not a shown column, yet its value can still be read by field name.
    EXPECT_EQ(model.rawValue(1, "REPN").toInt(), 8);

    // Reopening the query and loading again shows the new rows.
    q.setSql(QStringLiteral("select repn, lpu, date_beg, sum_dbf from r where repn = 8"));
    q.open();
    model.load(q);
    // One row, not three: a load replaces the earlier rows.
    EXPECT_EQ(model.rowCount(), 1);
}
