// The records a table's reading keeps for whole-table readers: the very values, of the very
// types, that a statement selecting the table reads, and none once they could differ.

#include "LocalSql.h"

#include "DbfTable.h"

#include "platform/testing/TempDir.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::localsql;

namespace {

using ReadRowsResult = zared::localsql::ReadRows;

class KeptRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = QDir(dir.path()).filePath(QStringLiteral("T.DBF"));
        // Every field type of a hospital's tables, and the widths whose numbers statements read
        // otherwise than they are written: whole numbers of a field with decimals or of more
        // than 18 digits come back as integers.
        dbf::DbfTable t = dbf::DbfTable::create(
            path, {dbf::FieldDef::character(QStringLiteral("NAME"), 10), dbf::FieldDef::numeric(QStringLiteral("Kod"), 5),
                   dbf::FieldDef::numeric(QStringLiteral("SUM"), 10, 2), dbf::FieldDef::numeric(QStringLiteral("BIG"), 20),
                   {QStringLiteral("RATE"), 'F', 10, 3}, dbf::FieldDef::date(QStringLiteral("DR")),
                   dbf::FieldDef::logical(QStringLiteral("OK"))});
        t.append({{"NAME", QStringLiteral("Иванов")}, {"KOD", 12}, {"SUM", 30401.0}, {"BIG", 123456789012LL},
                  {"RATE", 1.5}, {"DR", QDate(2018, 3, 5)}, {"OK", true}});
        t.append({});
        t.append({{"NAME", QStringLiteral("  A")}, {"KOD", -7}, {"SUM", 12.34}, {"RATE", 2.0}, {"DR", QDate(1000, 1, 1)},
                  {"OK", false}});
        t.append({{"NAME", QStringLiteral("удалённая")}});
        t.setDeleted(3);
        t.append({{"NAME", QStringLiteral("Порча")}, {"KOD", 1}, {"DR", QDate(2018, 2, 1)}});
        t.close();
        // Values a hand-edited file holds that do not read as their fields' types.
        spoil(4, 10, QByteArray("    X"));
        spoil(4, 10 + 5 + 10 + 20 + 10, QByteArray("20180231"));
    }

    // Writes `bytes` over the record's field at `offset` (after the deletion mark).
    void spoil(int record, int offset, const QByteArray& bytes)
    {
        int header = 0, length = 0;
        {
            const dbf::DbfTable t = dbf::DbfTable::open(path);
            header = t.headerLength();
            length = t.recordLength();
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(header + qint64(record) * length + 1 + offset));
        f.write(bytes);
    }

    // What the statement reads: names and rows.
    static std::pair<QStringList, QList<QList<QVariant>>> selected(LocalDatabase& db)
    {
        LocalQuery q = runLocal(db, QStringLiteral("select rowid, * from t"));
        QStringList names;
        for (int c = 1; c < q.fieldCount(); ++c)
            names << q.fieldName(c);
        QList<QList<QVariant>> rows;
        for (int r = 0; r < q.size(); ++r)
            rows << q.rowValues(r);
        return {names, rows};
    }

    static void expectSame(const ReadRowsResult& kept, const std::pair<QStringList, QList<QList<QVariant>>>& read)
    {
        EXPECT_EQ(kept.fields, read.first);
        ASSERT_EQ(kept.values.size(), kept.count() * kept.width());
        ASSERT_EQ(kept.count(), read.second.size());
        for (qsizetype r = 0; r < kept.count(); ++r) {
            ASSERT_EQ(kept.width(), read.second[r].size()) << "row " << r;
            for (qsizetype c = 0; c < kept.width(); ++c) {
                const QVariant& a = kept.values[r * kept.width() + c];
                const QVariant& b = read.second[r][c];
                EXPECT_EQ(a.typeId(), b.typeId()) << "row " << r << ", column " << c;
                EXPECT_EQ(a, b) << "row " << r << ", column " << c << ": " << a.toString().toStdString() << " against "
                                << b.toString().toStdString();
            }
        }
    }

    zared::testing::TempDir dir;
    QString path;
};

} // namespace

TEST_F(KeptRecords, KeptRecordsAreWhatAStatementReadsUntilAStatementChangesTheTable)
{
    LocalDatabaseOptions keep;
    keep.keepReadRows = true;
    LocalDatabase db(dir.path(), keep);
    const std::optional<ReadRowsResult> kept = db.readRows(QStringLiteral("t"));
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->count(), 4); // the deleted record is not one
    expectSame(*kept, selected(db));
    EXPECT_EQ(kept->values[3].typeId(), QMetaType::LongLong) << "a whole sum reads as an integer";
    EXPECT_EQ(kept->values[3 * kept->width()].toLongLong(), 5) << "records keep their numbers";

    runLocal(db, QStringLiteral("update t set kod = 13 where rowid = 1"));
    EXPECT_FALSE(db.readRows(QStringLiteral("t")).has_value()) << "the records changed by a statement";

    // Another program writes the file: it is read again, and its records kept again.
    {
        dbf::DbfTable t = dbf::DbfTable::open(path, {dbf::OpenMode::ReadWrite});
        t.append({{"NAME", QStringLiteral("Новый")}, {"SUM", 5.5}});
    }
    const std::optional<ReadRowsResult> again = db.readRows(QStringLiteral("T.DBF"));
    ASSERT_TRUE(again.has_value());
    ASSERT_EQ(again->count(), 5);
    expectSame(*again, selected(db));

    db.forgetReadRows();
    EXPECT_FALSE(db.readRows(QStringLiteral("t")).has_value());
}

TEST_F(KeptRecords, NoneAreKeptUnlessAsked)
{
    LocalDatabase db(dir.path());
    EXPECT_FALSE(db.readRows(QStringLiteral("t")).has_value());
}
