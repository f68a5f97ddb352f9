// What a statement sees of the fields a hospital's program writes in shapes of its own: keys
// held as text in any alignment compare as the numbers they are, and memos are held within
// their bounds however long the memo file says they are.

#include "LocalSql.h"

#include "DbfTable.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace zared;
using namespace zared::localsql;

namespace {

QString pathIn(const zared::testing::TempDir& dir, const char* name) { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

// A table whose ID is a character field (ten wide unless said), the values written as given.
void writeCharacterKeys(const QString& path, const QList<QPair<QString, QString>>& rows, int width = 10)
{
    dbf::DbfTable t = dbf::DbfTable::create(
        path, {dbf::FieldDef::character(QStringLiteral("ID"), width), dbf::FieldDef::character(QStringLiteral("NAME"), 10)});
    for (const auto& [id, name] : rows)
        t.append({{"ID", id}, {"NAME", name}});
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

LocalDatabaseOptions keysOf(const QString& file, const QStringList& keys)
{
    LocalDatabaseOptions o;
    o.numericKeys.insert(file, keys);
    return o;
}

} // namespace

// A hospital program writes ID as text: right-aligned after blanks as a number field holds it,
// left-aligned, or after zeros. Each joins the number ID of another table, matches a bound
// number, and counts once among equal ones, while the text the hospital wrote stays known where
// it is not the number's own; text that is no number is named, not matched, and digits beyond
// what a number holds are named as such (regression: named "не является числом").
TEST(NumericKeys, TextKeysInEveryAlignmentJoinAndMatchAsNumbers)
{
    zared::testing::TempDir dir;
    writeCharacterKeys(pathIn(dir, "stacion.dbf"),
                       {{QStringLiteral("        12"), QStringLiteral("right")},
                        {QStringLiteral("13"), QStringLiteral("left")},
                        {QStringLiteral("0000000014"), QStringLiteral("zeros")},
                        {QStringLiteral("12A"), QStringLiteral("letters")},
                        {QString(), QStringLiteral("blank")},
                        {QStringLiteral("12345678901234567890"), QStringLiteral("too long")}},
                       20);
    {
        dbf::DbfTable m = dbf::DbfTable::create(pathIn(dir, "mtl.dbf"), {dbf::FieldDef::numeric(QStringLiteral("ID"), 10)});
        for (int id : {12, 13, 14, 14})
            m.append({{"ID", id}});
    }
    LocalDatabase db(dir.path(), keysOf(QStringLiteral("stacion.dbf"), {QStringLiteral("ID")}));

    LocalQuery joined = runLocal(db, QStringLiteral("select s.NAME, count(*) as N from stacion s join mtl m on m.ID=s.ID "
                                                    "group by s.NAME order by s.NAME"));
    ASSERT_EQ(joined.size(), 3);
    const QList<std::pair<QString, int>> expected = {{"left", 1}, {"right", 1}, {"zeros", 2}};
    for (int r = 0; r < joined.size(); ++r) {
        EXPECT_EQ(joined.value(r, 0).toString(), expected.at(r).first);
        EXPECT_EQ(joined.value(r, 1).toInt(), expected.at(r).second);
    }
    for (int id : {12, 13, 14}) {
        LocalQuery one = runLocal(db, QStringLiteral("select ID from stacion where ID=:id"), {{"id", id}});
        ASSERT_EQ(one.size(), 1) << id;
        EXPECT_EQ(one.value(0, 0), QVariant(qint64(id)));
    }
    // "0000000014" and a second 14 written otherwise would be one key.
    EXPECT_EQ(runLocal(db, QStringLiteral("select distinct ID from stacion where ID is not null")).size(), 3);

    const QList<UnconvertedValue> bad = db.unconvertedValues(QStringLiteral("stacion.dbf"));
    ASSERT_EQ(bad.size(), 2);
    EXPECT_EQ(bad.first().record, 4);
    EXPECT_EQ(bad.first().field, QStringLiteral("ID"));
    EXPECT_EQ(bad.first().type, 'C');
    EXPECT_EQ(bad.first().text, QStringLiteral("12A"));
    EXPECT_FALSE(bad.first().outOfRange);
    EXPECT_EQ(bad.last().record, 6);
    EXPECT_EQ(bad.last().text, QStringLiteral("12345678901234567890"));
    EXPECT_TRUE(bad.last().outOfRange);
    // What statements see of them and of the blank key: nothing to join on.
    EXPECT_EQ(runLocal(db, QStringLiteral("select group_concat(NAME) from (select NAME from stacion where ID is null order by NAME)"))
                  .value(0, 0)
                  .toString(),
              QStringLiteral("blank,letters,too long"));

    const QList<std::optional<QString>> written = {std::nullopt, std::nullopt, QStringLiteral("0000000014"),
                                                   std::nullopt, std::nullopt, std::nullopt};
    for (int r = 0; r < written.size(); ++r)
        EXPECT_EQ(db.keyAsWritten(QStringLiteral("stacion"), QStringLiteral("ID"), r + 1), written.at(r)) << r + 1;
    EXPECT_EQ(db.keyAsWritten(QStringLiteral("stacion"), QStringLiteral("NAME"), 3), std::nullopt);

    // Without the option the same field is text, as the file holds it.
    LocalDatabase plain(dir.path());
    EXPECT_EQ(runLocal(plain, QStringLiteral("select ID from stacion where ID=:id"), {{"id", 12}}).size(), 0);
}

// A statement that changes another field leaves the keys as the hospital wrote them, byte for
// byte, and the key that does not read as it was.
TEST(NumericKeys, WritingBackLeavesTextKeysAsWritten)
{
    zared::testing::TempDir dir;
    const QString path = pathIn(dir, "stacion.dbf");
    writeCharacterKeys(path, {{QStringLiteral("        12"), QStringLiteral("a")},
                              {QStringLiteral("0013"), QStringLiteral("b")},
                              {QStringLiteral("12A"), QStringLiteral("c")}});
    const QByteArray before = fileBytes(path);
    LocalDatabase db(dir.path(), keysOf(QStringLiteral("stacion.dbf"), {QStringLiteral("ID")}));
    LocalQuery q = runLocal(db, QStringLiteral("update stacion set NAME='x'"));
    EXPECT_EQ(q.rowsAffected(), 3);
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    const QList<QByteArray> ids = {"        12", "0013      ", "12A       "};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(t.record(r).raw(0), ids.at(r)) << r;
        EXPECT_EQ(t.record(r).text(QStringLiteral("NAME")), QStringLiteral("x"));
    }
    EXPECT_NE(fileBytes(path), before);
}

namespace {

// A FoxPro table of `records` records whose memo NOTE points at one of `memos` memos of a memo
// file, each holding `memoBytes` bytes, the records taking them in turn, beside a number field.
void writeFoxProMemo(const QString& folder, int records, qint64 memoBytes, int memos = 1)
{
    const int blockSize = 64;
    QByteArray fpt(512, '\0');
    fpt[6] = char(blockSize >> 8);
    fpt[7] = char(blockSize & 0xFF);
    // Block 1 starts at 64, inside the header's 512 bytes: the memos start at block 8 instead.
    const int first = 512 / blockSize;
    const qint64 blocksPerMemo = (8 + memoBytes + blockSize - 1) / blockSize;
    QByteArray head(8, '\0');
    head[3] = 1; // text
    for (int i = 0; i < 4; ++i)
        head[4 + i] = char((memoBytes >> (8 * (3 - i))) & 0xFF);
    QFile memo(QDir(folder).filePath(QStringLiteral("notes.fpt")));
    ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
    memo.write(fpt);
    const QByteArray chunk(1 << 16, 'x');
    for (int m = 0; m < memos; ++m) {
        memo.write(head);
        for (qint64 left = memoBytes; left > 0; left -= chunk.size())
            memo.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
        memo.write(QByteArray(int(blocksPerMemo * blockSize - 8 - memoBytes), '\0'));
    }
    memo.close();

    // Header, two fields (N 3, M 4 binary block number), records.
    const int recordLength = 1 + 3 + 4;
    const int headerLength = 32 + 2 * 32 + 1;
    QByteArray dbf(32, '\0');
    dbf[0] = char(0x30);
    for (int i = 0; i < 4; ++i)
        dbf[4 + i] = char((records >> (8 * i)) & 0xFF);
    dbf[8] = char(headerLength & 0xFF);
    dbf[9] = char(headerLength >> 8);
    dbf[10] = char(recordLength);
    dbf[29] = char(0x65);
    const auto field = [](const char* name, char type, int length, int offset) {
        QByteArray d(32, '\0');
        std::memcpy(d.data(), name, std::strlen(name));
        d[11] = type;
        d[12] = char(offset);
        d[16] = char(length);
        return d;
    };
    dbf += field("ID", 'N', 3, 1) + field("NOTE", 'M', 4, 4) + QByteArray(1, 0x0D);
    for (int r = 0; r < records; ++r) {
        QByteArray rec = " " + QByteArray::number(r + 1).rightJustified(3, ' ');
        const qint64 block = first + (r % memos) * blocksPerMemo;
        for (int i = 0; i < 4; ++i)
            rec += char((block >> (8 * i)) & 0xFF);
        dbf += rec;
    }
    dbf += char(0x1A);
    QFile table(QDir(folder).filePath(QStringLiteral("notes.dbf")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(dbf);
}

} // namespace

// Thirty records point at one memo of 10 MB, in a field no statement needs: the table reads,
// and its memos take nothing, each named as longer than the bound. Regression: each record's
// memo was read whole and held four times over, a gigabyte for a 31-KB table.
TEST(MemoBounds, AMemoOverTheBoundIsNamedAndHoldsNothing)
{
    zared::testing::TempDir dir;
    writeFoxProMemo(dir.path(), 30, 10 * 1024 * 1024);
    LocalDatabaseOptions o;
    o.keepReadRows = true;
    LocalDatabase db(dir.path(), o);
    LocalQuery q = runLocal(db, QStringLiteral("select ID, NOTE from notes order by ID"));
    ASSERT_EQ(q.size(), 30);
    for (int r = 0; r < 30; ++r) {
        EXPECT_EQ(q.value(r, 0).toInt(), r + 1);
        EXPECT_FALSE(q.value(r, 1).isValid());
    }
    const MemoUse use = db.memoUse(QStringLiteral("notes"));
    EXPECT_EQ(use.held, 0);
    EXPECT_LE(use.read, 8 * 30) << "no more than the memo block's header is read";
    const QList<UnconvertedValue> named = db.unconvertedValues(QStringLiteral("notes"));
    ASSERT_EQ(named.size(), 30);
    EXPECT_EQ(named.first().field, QStringLiteral("NOTE"));
    EXPECT_EQ(named.first().text,
              QStringLiteral("примечание длиной 10485760 байт, больше предела %1 байт").arg(dbf::kDefaultMemoLimit));
    // A statement that changes the table leaves the memos it never held alone.
    EXPECT_EQ(runLocal(db, QStringLiteral("update notes set ID=ID+100")).rowsAffected(), 30);
    EXPECT_EQ(runLocal(db, QStringLiteral("select count(*) from notes where ID>100")).value(0, 0).toInt(), 30);
}

// Memos each within the bound for one value but together beyond the table's, the records taking
// two memos in turn: the first ones up to the table's bound are held, the rest named, and those
// are not read at all (no more than their blocks' headers). Regression: every memo was read and
// decoded before the table's bound withheld it (2,000 records taking two 1-MB memos in turn read
// 2 GB).
TEST(MemoBounds, ATablesMemosAreHeldWithinTheTablesBound)
{
    zared::testing::TempDir dir;
    writeFoxProMemo(dir.path(), 10, 3000, 2);
    LocalDatabaseOptions o;
    o.memoValueLimit = 4000;
    o.memoTableLimit = 10000;
    LocalDatabase db(dir.path(), o);
    LocalQuery q = runLocal(db, QStringLiteral("select NOTE from notes order by ID"));
    ASSERT_EQ(q.size(), 10);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(q.value(r, 0).isValid(), r < 3) << r;
    EXPECT_EQ(q.value(0, 0).toString(), QString(3000, QLatin1Char('x')));
    EXPECT_EQ(db.memoUse(QStringLiteral("notes")).held, 9000);
    EXPECT_LE(db.memoUse(QStringLiteral("notes")).read, 9000 + 8 * 10);
    EXPECT_EQ(db.unconvertedValues(QStringLiteral("notes")).size(), 7);
    EXPECT_EQ(db.unconvertedValues(QStringLiteral("notes")).first().text,
              QStringLiteral("примечания таблицы вместе длиннее предела 10000 байт"));
}

// A memo field no statement needs stops nothing when its memo cannot be read: the memo file was
// not copied with the table, or the records point past its end. The table reads, its memos read
// as NULL and are named with the reason. Regression: the whole table was refused.
TEST(MemoBounds, AMemoThatCannotBeReadStopsNoTable)
{
    const struct {
        const char* what;
        std::function<void(const QString& fpt)> spoil;
        QString named;
    } cases[] = {
        {"no memo file", [](const QString& fpt) { QFile::remove(fpt); },
         QStringLiteral("нет файла примечаний notes.fpt или notes.dbt")},
        {"a memo past the end of its file", [](const QString& fpt) { QFile::resize(fpt, 512); },
         QStringLiteral("ссылка на блок 8 за пределами файла примечаний notes.fpt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        writeFoxProMemo(dir.path(), 3, 100);
        c.spoil(QDir(dir.path()).filePath(QStringLiteral("notes.fpt")));
        LocalDatabase db(dir.path());
        LocalQuery q = runLocal(db, QStringLiteral("select ID, NOTE from notes order by ID"));
        ASSERT_EQ(q.size(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(q.value(r, 0).toInt(), r + 1);
            EXPECT_FALSE(q.value(r, 1).isValid());
        }
        const QList<UnconvertedValue> named = db.unconvertedValues(QStringLiteral("notes"));
        ASSERT_EQ(named.size(), 3);
        EXPECT_EQ(named.first().field, QStringLiteral("NOTE"));
        EXPECT_EQ(named.first().text, c.named);
        // A statement that changes the table writes its change and leaves the memos alone.
        EXPECT_EQ(runLocal(db, QStringLiteral("update notes set ID=ID+100")).rowsAffected(), 3);
        EXPECT_EQ(runLocal(db, QStringLiteral("select count(*) from notes where ID>100")).value(0, 0).toInt(), 3);
    }
}
