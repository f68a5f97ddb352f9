#include "DbfTable.h"

#include "platform/os/FolderHandle.h"
#include "platform/testing/TempDir.h"

#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zared::dbf;
using zared::testing::TempDir;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A dBase file assembled byte by byte, for layouts our writer does not produce.
struct RawField {
    const char* name;
    char type;
    int length;
    int decimals;
};

QByteArray rawDbf(const QList<RawField>& fields, const QList<QByteArray>& records, unsigned char version = 0x03,
                  unsigned char language = 0x65)
{
    QByteArray h(32, '\0');
    int recLen = 1;
    QByteArray desc;
    for (const auto& f : fields) {
        QByteArray d(32, '\0');
        std::memcpy(d.data(), f.name, std::strlen(f.name));
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        desc += d;
        recLen += f.length;
    }
    const int hdrLen = 32 + int(desc.size()) + 1;
    h[0] = char(version);
    h[4] = char(records.size());
    h[8] = char(hdrLen & 0xFF);
    h[9] = char(hdrLen >> 8);
    h[10] = char(recLen & 0xFF);
    h[11] = char(recLen >> 8);
    h[29] = char(language);
    QByteArray out = h + desc + QByteArray(1, 0x0D);
    for (const auto& r : records) {
        EXPECT_EQ(r.size(), recLen) << "fixture record length";
        out += r;
    }
    out += char(0x1A);
    return out;
}

QList<FieldDef> sampleStructure()
{
    return {FieldDef::character("FAMILY", 20), FieldDef::numeric("ID", 10), FieldDef::numeric("SUMMA", 12, 2),
            FieldDef::date("DR"), FieldDef::logical("FLAG")};
}

} // namespace

class DbfRoundTrip : public ::testing::TestWithParam<CodePage> {};

TEST_P(DbfRoundTrip, ValuesBlanksDatesAndDeletedRowsSurviveReopening)
{
    TempDir dir;
    const QString path = dir.file("stacion.dbf");
    const CodePage cp = GetParam();
    {
        DbfTable t = DbfTable::create(path, sampleStructure(), {cp});
        t.append({{"FAMILY", QStringLiteral("Иванов")}, {"ID", 1}, {"SUMMA", "12345.67"}, {"DR", QDate(1980, 2, 29)},
                  {"FLAG", true}});
        t.append({{"family", QStringLiteral("Ёлкина  ")}, {"ID", 2}}); // the rest stays blank
        const int gone = t.append({{"FAMILY", QStringLiteral("Удалённый")}, {"ID", 3}});
        t.append({{"FAMILY", QStringLiteral("  Пробел")}, {"ID", -4}, {"SUMMA", -0.5}, {"FLAG", false}});
        t.setDeleted(gone);
    }
    DbfTable t = DbfTable::open(path);
    EXPECT_EQ(t.codePage(), cp);
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(t.liveRecordCount(), 3);

    // The header's language byte and the stored bytes follow the code page.
    const QByteArray bytes = readAll(path);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), cp == CodePage::Cp866 ? 0x65 : 0xC9);
    QStringEncoder enc(cp == CodePage::Cp866 ? "IBM866" : "windows-1251");
    const QByteArray ivanov = QByteArray(enc.encode(QStringLiteral("Иванов")));
    EXPECT_EQ(bytes.mid(t.headerLength() + 1, ivanov.size()), ivanov);

    QStringList families;
    DbfCursor c(t);
    ASSERT_FALSE(c.eof());
    const DbfRecord& r1 = c.record();
    EXPECT_EQ(r1.text("family"), QStringLiteral("Иванов"));
    EXPECT_EQ(r1.value("ID").toLongLong(), 1);
    EXPECT_EQ(r1.toScaled("SUMMA", 2), 1234567);
    EXPECT_DOUBLE_EQ(r1.toDouble("summa"), 12345.67);
    EXPECT_EQ(r1.toDate("DR"), QDate(1980, 2, 29));
    EXPECT_EQ(r1.value("FLAG"), QVariant(true));
    for (; !c.eof(); c.next())
        families << c.record().text("FAMILY");
    EXPECT_EQ(families, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Ёлкина"), QStringLiteral("  Пробел")}));

    const DbfRecord r2 = t.record(1);
    EXPECT_TRUE(r2.isNull("SUMMA"));
    EXPECT_TRUE(r2.isNull("DR"));
    EXPECT_TRUE(r2.isNull("FLAG"));
    EXPECT_EQ(r2.toScaled("SUMMA", 2), std::nullopt);
    EXPECT_TRUE(t.isDeleted(2));
    const DbfRecord r4 = t.record(3);
    EXPECT_EQ(r4.toInt("ID"), -4);
    EXPECT_EQ(r4.toScaled("SUMMA", 2), -50);
    EXPECT_EQ(r4.value("FLAG"), QVariant(false));
}

INSTANTIATE_TEST_SUITE_P(CodePages, DbfRoundTrip, ::testing::Values(CodePage::Cp866, CodePage::Cp1251));

TEST(DbfTable, FallbackCodePageAppliesOnlyWithoutLanguageByte)
{
    TempDir dir;
    QStringEncoder enc("windows-1251");
    QByteArray rec = " " + QByteArray(enc.encode(QStringLiteral("Пётр"))).leftJustified(10, ' ');
    const QList<RawField> fields = {{"NAME", 'C', 10, 0}};
    writeAll(dir.file("none.dbf"), rawDbf(fields, {rec}, 0x03, 0x00));
    writeAll(dir.file("dos.dbf"), rawDbf(fields, {rec}, 0x03, 0x65));

    DbfTable none = DbfTable::open(dir.file("none.dbf"), {OpenMode::Read, CodePage::Cp1251});
    EXPECT_EQ(none.record(0).text("NAME"), QStringLiteral("Пётр"));
    // The header's byte wins over the setting.
    DbfTable dos = DbfTable::open(dir.file("dos.dbf"), {OpenMode::Read, CodePage::Cp1251});
    EXPECT_EQ(dos.codePage(), CodePage::Cp866);
    EXPECT_NE(dos.record(0).text("NAME"), QStringLiteral("Пётр"));
}

TEST(DbfTable, PackRemovesExactlyTheDeletedRowsAndKeepsTheRestByteForByte)
{
    TempDir dir;
    const QString path = dir.file("MTL.DBF");
    {
        DbfTable t = DbfTable::create(path, sampleStructure());
        for (int i = 1; i <= 6; ++i)
            t.append({{"FAMILY", QStringLiteral("Строка %1").arg(i)}, {"ID", i}, {"SUMMA", i * 1.25},
                      {"DR", QDate(2024, 1, i)}});
        t.setDeleted(0);
        t.setDeleted(3);
        t.setDeleted(5);
    }
    const QByteArray before = readAll(path);
    DbfTable probe = DbfTable::open(path);
    const int hl = probe.headerLength(), rl = probe.recordLength();
    probe.close();
    QByteArray kept;
    for (int i : {1, 2, 4})
        kept += before.mid(hl + i * rl, rl);

    PackDbf(dir.path(), "mtl.dbf"); // the name as the caller spells it

    const QByteArray after = readAll(path);
    EXPECT_EQ(after.mid(hl, 3 * rl), kept);
    EXPECT_EQ(after.size(), hl + 3 * rl + 1);
    EXPECT_EQ(after.back(), char(0x1A));
    EXPECT_EQ(after.mid(32, hl - 32), before.mid(32, hl - 32)); // field descriptors untouched
    DbfTable t = DbfTable::open(path);
    EXPECT_EQ(t.recordCount(), 3);
    QList<qint64> ids;
    for (DbfCursor c(t); !c.eof(); c.next())
        ids << c.record().toInt("ID");
    EXPECT_EQ(ids, (QList<qint64>{2, 3, 5}));
}

// The packed records are gathered a chunk at a time: a table of several chunks, one whose kept
// records end exactly on a chunk's border and one with nothing kept come out as their live
// records, byte for byte, in order.
TEST(DbfTable, PackKeepsEveryLiveRecordAcrossChunks)
{
    const QList<FieldDef> wide{FieldDef::character(QStringLiteral("TEXT"), 200),
                               FieldDef::character(QStringLiteral("NOTE"), 55)};
    const int perChunk = 256 * 1024 / 256; // records of 256 bytes (mark and field)
    const struct {
        const char* what;
        int records;
        int deleteEvery; // 0: none deleted, 1: all
    } cases[] = {
        {"three and a half chunks, every third deleted", perChunk * 21 / 4, 3},
        {"kept records ending on a chunk's border", perChunk * 2, 0},
        {"nothing kept", 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.file("big.dbf");
        QByteArray kept;
        int hl = 0;
        {
            DbfTable t = DbfTable::create(path, wide);
            ASSERT_EQ(t.recordLength(), 256);
            hl = t.headerLength();
            for (int i = 0; i < c.records; ++i)
                t.append({{"TEXT", QStringLiteral("запись %1").arg(i)}});
            for (int i = 0; i < c.records; ++i)
                if (c.deleteEvery > 0 && i % c.deleteEvery == 0)
                    t.setDeleted(i);
        }
        const QByteArray before = readAll(path);
        for (int i = 0; i < c.records; ++i)
            if (!(c.deleteEvery > 0 && i % c.deleteEvery == 0))
                kept += before.mid(hl + qsizetype(i) * 256, 256);
        {
            DbfTable t = DbfTable::open(path, {OpenMode::Exclusive});
            t.pack();
        }
        const QByteArray after = readAll(path);
        EXPECT_EQ(after.size(), hl + kept.size() + 1);
        EXPECT_TRUE(after.mid(hl, kept.size()) == kept);
        EXPECT_EQ(after.back(), char(0x1A));
        EXPECT_EQ(DbfTable::open(path).recordCount(), kept.size() / 256);
    }
}

TEST(DbfTable, PackOfATableHeldOpenElsewhereFailsAndLeavesItUntouched)
{
    TempDir dir;
    const QString path = dir.file("operat.dbf");
    {
        DbfTable t = DbfTable::create(path, sampleStructure());
        t.append({{"ID", 1}});
        t.setDeleted(0);
    }
    const QByteArray before = readAll(path);
    DbfTable reader = DbfTable::open(path);
    try {
        PackDbf(dir.path(), "Operat.dbf");
        FAIL() << "pack went through a shared lock";
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("занята"))) << e.message().toStdString();
    }
    EXPECT_EQ(readAll(path), before);
    // Two readers share the file (the insured-persons register is opened this way).
    EXPECT_NO_THROW(DbfTable::open(path));
    EXPECT_THROW(DbfTable::open(path, {OpenMode::ReadWrite}), DbfError);
    // Nor is it replaced by a new table while it is read.
    EXPECT_THROW(DbfTable::create(path, sampleStructure(), {CodePage::Cp866, true}), DbfError);
    EXPECT_EQ(readAll(path), before);
    reader.close();
    EXPECT_EQ(DbfTable::create(path, sampleStructure(), {CodePage::Cp866, true}).recordCount(), 0);
}

TEST(DbfTable, MalformedFilesAreRefusedWithAnErrorNamingTheFile)
{
    const QList<RawField> fields = {{"ID", 'N', 5, 0}, {"NAME", 'C', 10, 0}};
    const QByteArray good = rawDbf(fields, {" " + QByteArray("    1") + QByteArray("Ivanov    "),
                                            " " + QByteArray("    2") + QByteArray("Petrov    ")});
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* expected;
    };
    QByteArray countTooLarge = good;
    countTooLarge[4] = char(50);
    QByteArray countOneAbove = good;
    countOneAbove[4] = char(3);
    QByteArray countBelow = good;
    countBelow[4] = char(1);
    QByteArray countZero = good;
    countZero[4] = char(0);
    // A record's worth of bytes after the end-of-file marker: the file holds more than it says.
    const QByteArray trailing = good + QByteArray(16, ' ');
    QByteArray recordLengthWrong = good;
    recordLengthWrong[10] = char(15);
    QByteArray noTerminator = good;
    noTerminator[32 + 64] = 'X';
    QByteArray headerBeyondFile = good;
    headerBeyondFile[8] = char(0xFF);
    headerBeyondFile[9] = char(0x7F);
    QByteArray headerTooShort = good;
    headerTooShort[8] = char(10);
    headerTooShort[9] = char(0);
    const QList<Case> cases = {
        {"truncated header", good.left(20), "Заголовок таблицы обрезан"},
        {"record count beyond the file", countTooLarge, "Число записей"},
        {"record count one above the file", countOneAbove, "Число записей в заголовке (3) не совпадает с числом записей в файле (2)"},
        {"record count below the file", countBelow, "Число записей в заголовке (1) не совпадает с числом записей в файле (2)"},
        {"record count of none in a file of two", countZero, "Число записей в заголовке (0) не совпадает с числом записей в файле (2)"},
        {"bytes after the end-of-file marker", trailing, "Число записей в заголовке (2) не совпадает с длиной файла (146 байт, по заголовку 129 байт)"},
        {"record length not matching the fields", recordLengthWrong, "Длина записи"},
        {"no terminator", noTerminator, "признака конца"},
        {"header length beyond the file", headerBeyondFile, "длиннее файла"},
        {"header length too short", headerTooShort, "длина заголовка"},
        {"records cut off", good.left(good.size() - 12), "Число записей"},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.file(QStringLiteral("bad%1.dbf").arg(n++));
        writeAll(path, c.bytes);
        try {
            DbfTable::open(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const DbfError& e) {
            EXPECT_TRUE(e.message().contains(path)) << c.what;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected), Qt::CaseInsensitive))
                << c.what << ": " << e.message().toStdString();
        }
    }
    // The same bytes intact open fine, without the end-of-file marker too.
    writeAll(dir.file("good.dbf"), good.left(good.size() - 1));
    EXPECT_EQ(DbfTable::open(dir.file("good.dbf")).liveRecordCount(), 2);
}

// A header that lies about its fields or its records is refused naming the file, the field and
// the value, never read by a guess: a field type no reader knows (read as a number before), a
// version byte of no dBase, a deletion mark other than blank or "*", more decimals than the
// field holds, a name of unreadable bytes or of a blank, a field placed beyond the record, a
// date or logical field of a width its type cannot hold.
TEST(DbfTable, HeaderLiesAreRefusedNamingFileFieldAndValue)
{
    const QList<RawField> fields = {{"ID", 'N', 5, 0}, {"NAME", 'C', 10, 0}};
    const QByteArray good = rawDbf(fields, {" " + QByteArray("    1") + QByteArray("Ivanov    "),
                                            " " + QByteArray("    2") + QByteArray("Petrov    ")});
    constexpr int id = 32, name = 64, records = 32 + 64 + 1, recordLength = 16;
    const auto changed = [&good](int at, const QByteArray& bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const struct {
        const char* what;
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"an unknown field type", changed(id + 11, "Z"), "Поле ID имеет неизвестный тип \"Z\" (0x5A)"},
        {"an unknown field type that is no character", changed(id + 11, "\x01"), "Поле ID имеет неизвестный тип 0x01"},
        {"version byte 0", changed(0, QByteArray(1, '\0')), "Неизвестный байт версии таблицы 0x00"},
        {"a version byte of no dBase", changed(0, "\xAA"), "Неизвестный байт версии таблицы 0xAA"},
        {"a deletion mark that is neither blank nor \"*\"", changed(records + recordLength, "#"),
         "Запись 2: признак удаления \"#\" (0x23) вместо пробела или \"*\""},
        {"a deletion mark of a zero byte", changed(records, QByteArray(1, '\0')), "Запись 1: признак удаления 0x00"},
        {"decimals as wide as the field", changed(id + 17, "\x05"), "Поле ID (5,5): десятичных знаков не меньше длины поля"},
        {"decimals wider than the field", changed(id + 17, "\x09"), "Поле ID (5,9): десятичных знаков не меньше длины поля"},
        {"a name with a control byte", changed(name, "N\x01"), "Поле 2 в заголовке таблицы имеет нечитаемое имя (байты 4E 01 4D 45)"},
        {"a name of 0xFF bytes", changed(name, QByteArray(11, '\xFF')),
         "Поле 2 в заголовке таблицы имеет нечитаемое имя (байты FF FF FF FF FF FF FF FF FF FF FF)"},
        {"a field placed beyond the record", changed(name + 12, QByteArray("\xC8\0\0\0", 4)),
         "Поле NAME: смещение 200 длиной 10 за пределами записи длиной 16"},
        {"a field reaching past the record's end", changed(name + 12, QByteArray("\x07\0\0\0", 4)),
         "Поле NAME: смещение 7 длиной 10 за пределами записи длиной 16"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.file(QStringLiteral("lie%1.dbf").arg(n++));
        writeAll(path, c.bytes);
        try {
            const DbfTable t = DbfTable::open(path);
            for (int r = 0; r < t.recordCount(); ++r)
                (void)t.record(r).value(0);
            ADD_FAILURE() << c.what << ": read";
        } catch (const DbfError& e) {
            EXPECT_TRUE(e.message().contains(path)) << c.what;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << c.what << ": " << e.message().toStdString();
        }
    }
    // A date or logical field of another width than its type holds, and a name no statement can
    // reach, as other programs write them.
    const struct {
        const char* what;
        RawField field;
        QByteArray value;
        const char* expected;
    } widthsAndNames[] = {
        {"a date of four characters", {"DR", 'D', 4, 0}, "1940", "Поле DR типа D имеет длину 4 вместо 8"},
        {"a logical of two characters", {"FLAG", 'L', 2, 0}, "T ", "Поле FLAG типа L имеет длину 2 вместо 1"},
        {"a blank in a name", {"OUT STAC", 'D', 8, 0}, "20180310",
         "Поле \"OUT STAC\" имеет недопустимое имя: в имени поля допустимы только буквы, цифры и знак подчеркивания"},
        {"a sign in a name", {"OUT-STAC", 'D', 8, 0}, "20180310", "Поле \"OUT-STAC\" имеет недопустимое имя"},
    };
    for (const auto& c : widthsAndNames) {
        const QString path = dir.file(QStringLiteral("lie%1.dbf").arg(n++));
        writeAll(path, rawDbf(QList<RawField>{c.field}, {" " + c.value}));
        try {
            (void)DbfTable::open(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const DbfError& e) {
            EXPECT_TRUE(e.message().contains(path)) << c.what;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << c.what << ": " << e.message().toStdString();
        }
    }
    // A field's place stated where it is (as FoxPro writes it), dBase III's memory addresses in
    // that place, a field named in Russian (cp866 "ИД"), a deleted record and a table of another
    // dBase version read as before.
    const QByteArray placed = changed(name + 12, QByteArray("\x06\0\0\0", 4));
    QByteArray addresses = changed(id + 12, QByteArray("\x10\x00\x3A\x2F", 4));
    addresses.replace(name + 12, 4, QByteArray("\x15\x00\x3A\x2F", 4));
    for (const QByteArray& bytes :
         {placed, addresses, changed(id, "\x88\x84"), changed(records + recordLength, "*"), changed(0, "\x83"),
          changed(0, "\x30")}) {
        writeAll(dir.file("fine.dbf"), bytes);
        const DbfTable t = DbfTable::open(dir.file("fine.dbf"));
        EXPECT_EQ(t.record(0).value(QStringLiteral("NAME")).toString(), QStringLiteral("Ivanov"));
    }
}

TEST(DbfTable, AVisualFoxProTableWithFieldsNothingReadsIsReadForTheRest)
{
    // Visual FoxPro adds its hidden null flags (type "0") to a table with nullable fields, and
    // keeps general, picture, varchar and varbinary fields; a hospital's table of that kind is
    // read for the fields the programs take.
    const QList<RawField> fields = {{"ID", 'N', 5, 0},    {"NAME", 'C', 10, 0}, {"PHOTO", 'G', 4, 0}, {"PIC", 'P', 4, 0},
                                    {"NOTE", 'V', 10, 0}, {"RAW", 'Q', 4, 0},   {"BLOB", 'W', 4, 0},
                                    {"_NullFlags", '0', 1, 0}};
    const QByteArray record = " " + QByteArray("    1") + QByteArray("Ivanov    ") + QByteArray(4, '\0') + QByteArray(4, '\0')
        + QByteArray("note") + QByteArray(5, '\0') + QByteArray(1, '\x04') + QByteArray(4, '\0') + QByteArray(4, '\0')
        + QByteArray(1, '\0');
    QByteArray bytes = rawDbf(fields, {record}, 0x30);
    // The fields' places in the record, as FoxPro states them.
    for (int i = 0, at = 1; i < fields.size(); at += fields[i].length, ++i)
        bytes[32 + 32 * i + 12] = char(at);
    TempDir dir;
    writeAll(dir.file("vfp.dbf"), bytes);
    const DbfTable t = DbfTable::open(dir.file("vfp.dbf"));
    EXPECT_EQ(t.record(0).value(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(t.record(0).value(QStringLiteral("NAME")).toString(), QStringLiteral("Ivanov"));
}

TEST(DbfTable, FieldNamesAreCaseInsensitiveAndMissingFieldsCanBeTested)
{
    TempDir dir;
    DbfTable t = DbfTable::create(dir.file("t.dbf"), sampleStructure());
    t.append({{"Family", QStringLiteral("Сидоров")}});
    EXPECT_TRUE(t.hasField("family"));
    EXPECT_TRUE(t.hasField("FaMiLy"));
    EXPECT_FALSE(t.hasField("VPOLIS"));
    EXPECT_EQ(t.fieldIndex("summa"), 2);
    EXPECT_THROW(t.record(0).value("VPOLIS"), DbfError);
    EXPECT_THROW(t.append({{"VPOLIS", 1}}), DbfError);
}

TEST(DbfTable, ValuesThatDoNotFitAreRefusedAndTextIsCutToTheWidth)
{
    TempDir dir;
    DbfTable t = DbfTable::create(dir.file("t.dbf"), {FieldDef::numeric("N", 5, 2), FieldDef::character("C", 3),
                                                      FieldDef::date("D")});
    EXPECT_THROW(t.append({{"N", 1000.0}}), DbfError); // "1000.00" is 7 wide
    EXPECT_THROW(t.append({{"N", "12a"}}), DbfError);
    EXPECT_THROW(t.append({{"D", "31.02.2024"}}), DbfError);
    EXPECT_EQ(t.recordCount(), 0);
    const int r = t.append({{"N", "99.99"}, {"C", QStringLiteral("абвгд")}, {"D", "01.03.2024"}});
    EXPECT_EQ(t.record(r).text("C"), QStringLiteral("абв"));
    EXPECT_EQ(t.record(r).toScaled("N", 2), 9999);
    EXPECT_EQ(t.record(r).toDate("D"), QDate(2024, 3, 1));
    t.update(r, {{"N", QVariant()}, {"C", QStringLiteral("я")}});
    EXPECT_TRUE(t.record(r).isNull("N"));
    EXPECT_EQ(t.record(r).text("C"), QStringLiteral("я"));
}

TEST(DbfTable, ReadOnlyTablesRefuseWrites)
{
    TempDir dir;
    DbfTable::create(dir.file("t.dbf"), sampleStructure()).append({{"ID", 1}});
    DbfTable t = DbfTable::open(dir.file("t.dbf"));
    EXPECT_THROW(t.append({{"ID", 2}}), DbfError);
    EXPECT_THROW(t.setDeleted(0), DbfError);
    EXPECT_THROW(t.pack(), DbfError);
}

TEST(DbfTable, MemoFieldsReadTheirTextFromTheMemoFile)
{
    TempDir dir;
    // dBase III: 512-byte blocks, text ended by 0x1A.
    QStringEncoder enc("IBM866");
    QByteArray dbt(512, '\0');
    dbt[0] = 2;
    QByteArray block = QByteArray(enc.encode(QStringLiteral("Примечание"))) + QByteArray("\x1A\x1A");
    dbt += block.leftJustified(512, '\0');
    writeAll(dir.file("memo.DBT"), dbt);
    const QList<RawField> fields = {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}};
    writeAll(dir.file("memo.dbf"),
             rawDbf(fields, {QByteArray("   1         1"), QByteArray("   2          ")}, 0x83, 0x65));
    DbfTable t = DbfTable::open(dir.file("memo.dbf"));
    EXPECT_EQ(t.record(0).text("NOTE"), QStringLiteral("Примечание"));
    EXPECT_TRUE(t.record(1).isNull("NOTE"));

    // A memo that cannot be read stops nothing: without its memo file (only the ".dbf" copied),
    // or pointing past the end of it, the memo reads as NULL and says why; the record's other
    // fields read as ever. Regression: reading such a record stopped the whole table.
    writeAll(dir.file("lost.dbf"), rawDbf(fields, {QByteArray("   1         1")}, 0x83, 0x65));
    writeAll(dir.file("past.dbf"), rawDbf(fields, {QByteArray("   1         1"), QByteArray("   2         9")}, 0x83, 0x65));
    writeAll(dir.file("past.dbt"), dbt);
    const struct {
        const char* table;
        int record;
        const char* why;
    } unreadable[] = {{"lost.dbf", 0, "нет файла примечаний lost.fpt или lost.dbt"},
                      {"past.dbf", 1, "ссылка на блок 9 за пределами файла примечаний past.dbt"}};
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.table);
        DbfTable t = DbfTable::open(dir.file(u.table));
        const DbfRecord r = t.record(u.record);
        EXPECT_EQ(r.toInt("ID"), u.record + 1);
        EXPECT_TRUE(r.isNull("NOTE"));
        EXPECT_EQ(r.unconverted(1), QString::fromUtf8(u.why));
    }
    EXPECT_EQ(DbfTable::open(dir.file("past.dbf")).record(0).text("NOTE"), QStringLiteral("Примечание"));
}

TEST(ResolveFile, FindsFilesIgnoringLetterCaseAndNothingOutsideTheFolder)
{
    TempDir dir;
    writeAll(dir.file("STACION.DBF"), "x");
    writeAll(dir.file("Mtl.dbf"), "x");
    EXPECT_EQ(resolveFile(dir.path(), "stacion.dbf"), dir.file("STACION.DBF"));
    EXPECT_EQ(resolveFile(dir.path(), "MTL.DBF"), dir.file("Mtl.dbf"));
    EXPECT_TRUE(resolveFile(dir.path(), "operat.dbf").isEmpty());
    EXPECT_TRUE(resolveFile(dir.path(), "../STACION.DBF").isEmpty());
    EXPECT_TRUE(resolveFile(dir.path(), "sub/STACION.DBF").isEmpty());
    EXPECT_TRUE(fileExistsIn(dir.path(), "Stacion.Dbf"));
}

TEST(DbfTable, InsuredRegisterOpensForSeveralReadersBesideItsIndexFiles)
{
    TempDir dir;
    // dBase IV header with the production-index flag, Russian OEM driver, a Clipper index beside.
    QStringEncoder enc("IBM866");
    const QList<RawField> fields = {{"FAMILY", 'C', 30, 0}, {"BIRTHDAY", 'C', 10, 0}, {"DATEUP", 'D', 8, 0},
                                    {"NUMRAZR", 'C', 10, 0}};
    QByteArray rec = " " + QByteArray(enc.encode(QStringLiteral("Смирнова"))).leftJustified(30, ' ') +
                     QByteArray("01.02.1950") + QByteArray("20240115") + QByteArray("12345     ");
    QByteArray bytes = rawDbf(fields, {rec}, 0x03, 0x26);
    bytes[28] = 0x01;
    writeAll(dir.file("POLIS.DBF"), bytes);
    writeAll(dir.file("polisfiob.ntx"), QByteArray(1024, '\x07'));
    const QString path = resolveFile(dir.path(), "polis.dbf");
    DbfTable a = DbfTable::open(path);
    DbfTable b = DbfTable::open(path);
    EXPECT_EQ(a.record(0).text("FAMILY"), QStringLiteral("Смирнова"));
    EXPECT_EQ(b.record(0).text("birthday"), QStringLiteral("01.02.1950"));
    EXPECT_EQ(b.record(0).toDate("DATEUP"), QDate(2024, 1, 15));
    EXPECT_EQ(a.record(0).text("NUMRAZR"), QStringLiteral("12345"));
}

TEST(DbfTable, DateFieldsReadAsWrittenOrAsNull)
{
    struct Case {
        const char* raw;   // the field's eight bytes
        QDate expected;    // null: the field reads as NULL
    };
    const QList<Case> cases = {
        {"20180301", QDate(2018, 3, 1)},
        {"19991231", QDate(1999, 12, 31)},
        {"20240229", QDate(2024, 2, 29)},
        {"20230229", QDate()},  // no such day
        {"20181301", QDate()},  // no such month
        {"00000000", QDate()},  // no year 0
        {"        ", QDate()},
        {" 2018031", QDate()},  // seven digits
        {"2018-3-1", QDate()},
        {"2018O301", QDate()},  // a letter among the digits
        // Malformed at every place of the year: nothing after the first non-digit is read.
        {"X0180301", QDate()},
        {"2X180301", QDate()},
        {"20X80301", QDate()},
        {"201X0301", QDate()},
        {"\xFF\xFE\xFD\xFC" "0301", QDate()},
        {"2018\xFF\xFF\xFF\xFF", QDate()},
        {"-2018030", QDate()},
        {"+2018030", QDate()},
    };
    TempDir dir;
    const QList<RawField> fields = {{"D", 'D', 8, 0}};
    QList<QByteArray> records;
    for (const Case& c : cases)
        records << QByteArray(" ") + QByteArray(c.raw);
    writeAll(dir.file("dates.dbf"), rawDbf(fields, records, 0x03, 0x26));
    DbfTable t = DbfTable::open(dir.file("dates.dbf"));
    for (int i = 0; i < cases.size(); ++i) {
        const QVariant v = t.record(i).value(0);
        if (cases[i].expected.isValid())
            EXPECT_EQ(v.toDate(), cases[i].expected) << cases[i].raw;
        else
            EXPECT_TRUE(v.isNull()) << cases[i].raw;
        // The same as Qt's own reading of the text.
        const QDate qt = QDate::fromString(QString::fromLatin1(cases[i].raw).trimmed(), u"yyyyMMdd");
        EXPECT_EQ(v.isNull() ? QDate() : v.toDate(), qt.isValid() ? qt : QDate()) << cases[i].raw;
    }
}

// A memo longer than the table's memo limit is not read, whatever the memo file's layout: the
// field reads as NULL, unconverted() says how long the memo is, and reading it cost no more than
// the memo's own header (dBase III, whose memos end with a mark, one byte past the limit). A
// memo as long as the limit is read whole.
TEST(DbfTable, MemosLongerThanTheLimitAreNamedNotRead)
{
    constexpr qint64 limit = 100;
    struct Layout {
        const char* name;
        unsigned char version;
        const char* memoFile;
        qint64 overRead; // what reading a memo over the limit may read
    };
    const Layout layouts[] = {{"dBase III", 0x83, "memo.dbt", limit + 1}, {"dBase IV", 0x8B, "memo.dbt", 8},
                              {"FoxPro", 0xF5, "memo.fpt", 8}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        TempDir dir;
        const bool fox = QByteArray(l.memoFile).endsWith(".fpt");
        const bool dbase4 = l.version == 0x8B;
        // Blocks of 512 bytes; the two memos at blocks 1 and 2, of `limit` and `limit` + 1 bytes.
        QByteArray memo(512, '\0');
        if (fox)
            memo[6] = 0x02; // block size 512, big-endian at 6
        if (dbase4)
            memo[21] = 0x02; // block size 512, little-endian at 20
        for (const qint64 length : {limit, limit + 1}) {
            QByteArray block;
            if (fox)
                block = QByteArray("\0\0\0\1", 4) + QByteArray(1, '\0') + QByteArray(1, '\0') + QByteArray(1, char(length >> 8))
                    + QByteArray(1, char(length & 0xFF));
            else if (dbase4)
                block = QByteArray("\xFF\xFF\x08\0", 4) + QByteArray(1, char((length + 8) & 0xFF))
                    + QByteArray(1, char((length + 8) >> 8)) + QByteArray(2, '\0');
            block += QByteArray(int(length), 'a');
            if (!fox && !dbase4)
                block += "\x1A\x1A";
            memo += block.leftJustified(512, '\0');
        }
        writeAll(dir.file(l.memoFile), memo);
        const QList<RawField> fields = {{"ID", 'N', 3, 0}, {"NOTE", 'M', 10, 0}};
        writeAll(dir.file("memo.dbf"),
                 rawDbf(fields, {QByteArray("   1         1"), QByteArray("   2         2")}, l.version, 0x65));
        DbfTable t = DbfTable::open(dir.file("memo.dbf"), {OpenMode::Read, CodePage::Cp866, limit});
        EXPECT_EQ(t.memoLimit(), limit);
        EXPECT_EQ(t.record(0).text("NOTE"), QString(int(limit), QLatin1Char('a')));
        EXPECT_TRUE(t.record(0).unconverted(1).isEmpty());
        const qint64 readBefore = t.memoBytesRead();
        EXPECT_TRUE(t.record(1).isNull("NOTE"));
        EXPECT_LE(t.memoBytesRead() - readBefore, l.overRead);
        EXPECT_EQ(t.record(1).unconverted(1),
                  fox || dbase4 ? QStringLiteral("примечание длиной 101 байт, больше предела 100 байт")
                                : QStringLiteral("примечание длиннее предела 100 байт"));
    }
}

// A named pipe under a table's name (a report folder holds whatever its senders put there) is
// refused at once, as no table, for reading and for writing: opened as a file it would wait for
// a writer for good.
TEST(DbfTable, ANamedPipeUnderATablesNameIsRefusedAtOnce)
{
    TempDir dir;
    const QString pipe = dir.file(QStringLiteral("stacion.dbf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    for (const OpenMode mode : {OpenMode::Read, OpenMode::Exclusive}) {
        auto opened = std::async(std::launch::async, [&] {
            try {
                DbfTable::open(pipe, {mode});
                return QStringLiteral("opened");
            } catch (const DbfError& e) {
                return e.message();
            }
        });
        const bool atOnce = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!atOnce) {
            // Let the waiting open go on, so that the test ends.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            opened.wait();
            ::close(writer);
        }
        EXPECT_TRUE(atOnce);
        EXPECT_TRUE(opened.get().startsWith(QStringLiteral("Не является файлом таблицы")));
    }
}

// Regression: a table was created over a link standing under its name, and packed through one
// (the packed file written beside the table the link led to and renamed over it): another
// hospital's table linked into a payer's folder lost its records, and an export replaced the file
// its link led to. A table is now written beside its name in its own folder and takes the name:
// a link there is replaced, never followed; without overwrite a link counts as a file there. A
// table opened through a folder's handle is no table when it is a link, and a folder lookup finds
// only the folder's own files.
// Regression: a table was put in place without replacing anything only by the rename flag that
// says so, which NFS and FUSE file systems without rename2 refuse: the holiday and drug exports to
// a new file said "Не удалось создать таблицу" there. On a share that refuses the flag, and on one
// that refuses hard links too, a new table is made and packed, and what stands under its name (a
// table, a link) is still never replaced.
TEST(DbfTable, ATableIsMadeOnAShareThatRefusesRenameFlagsAndHardLinks)
{
    const auto plainDisk = qScopeGuard([] { ::unsetenv("ZARED_SHARE_REFUSES"); });
    for (const char* refuses : {"rename-flags", "rename-flags,hard-links"}) {
        SCOPED_TRACE(refuses);
        ASSERT_EQ(::setenv("ZARED_SHARE_REFUSES", refuses, 1), 0);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("holiday.dbf"));
        {
            DbfTable t = DbfTable::create(path, {FieldDef::numeric(QStringLiteral("ID"), 5)});
            t.append({{"ID", 1}});
            t.append({{"ID", 2}});
            t.setDeleted(0);
            t.close();
            DbfTable packed = DbfTable::open(path, {OpenMode::Exclusive});
            packed.pack();
        }
        EXPECT_EQ(DbfTable::open(path).recordCount(), 1);
        const QByteArray made = readAll(path);
        try {
            DbfTable::create(path, {FieldDef::numeric(QStringLiteral("ID"), 5)});
            ADD_FAILURE() << "created over a table";
        } catch (const DbfError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Файл уже существует: ") + path);
        }
        EXPECT_EQ(readAll(path), made);
        const QString linked = dir.file(QStringLiteral("linked.dbf"));
        ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("nowhere.dbf"))).constData(),
                            QFile::encodeName(linked).constData()),
                  0);
        EXPECT_THROW(DbfTable::create(linked, {FieldDef::numeric(QStringLiteral("ID"), 5)}), DbfError);
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("nowhere.dbf"))));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{"holiday.dbf", "linked.dbf"}))
            << "no working file left";
    }
    ::unsetenv("ZARED_SHARE_REFUSES");
}

TEST(DbfTable, NoTableIsCreatedPackedOrFoundThroughALink)
{
    TempDir outside, folder;
    const QString theirs = outside.file(QStringLiteral("theirs.dbf"));
    {
        DbfTable t = DbfTable::create(theirs, {FieldDef::numeric(QStringLiteral("ID"), 5)});
        t.append({{"ID", 1}});
        t.append({{"ID", 2}});
        t.setDeleted(0);
    }
    const QByteArray before = readAll(theirs);
    const QString at = folder.file(QStringLiteral("stacion.dbf"));
    const auto plantLink = [&](const QString& target) {
        QFile::remove(at);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };

    // Created with overwrite: the link's place taken, what it led to as it was.
    plantLink(theirs);
    DbfTable::create(at, {FieldDef::character(QStringLiteral("NAME"), 10)}, {CodePage::Cp866, true}).close();
    EXPECT_FALSE(QFileInfo(at).isSymLink());
    EXPECT_EQ(readAll(theirs), before);

    // Created without overwrite: a link there, even one leading nowhere, is a file there.
    plantLink(outside.file(QStringLiteral("nothing-yet.dbf")));
    EXPECT_THROW(DbfTable::create(at, {FieldDef::character(QStringLiteral("NAME"), 10)}), DbfError);
    EXPECT_FALSE(QFileInfo::exists(outside.file(QStringLiteral("nothing-yet.dbf"))));

    // Packed through a link named by path: the packed table takes the link's name.
    plantLink(theirs);
    {
        DbfTable t = DbfTable::open(at, {OpenMode::Exclusive});
        t.pack();
        EXPECT_EQ(t.liveRecordCount(), 1);
    }
    EXPECT_FALSE(QFileInfo(at).isSymLink());
    EXPECT_EQ(readAll(theirs), before);
    EXPECT_EQ(DbfTable::open(at).recordCount(), 1);

    // Through the folder's handle a link is no table, and the lookup does not find it.
    plantLink(theirs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(QStringLiteral("MTL.DBF"))).constData(), 0644), 0);
    const zared::os::FolderHandle handle = zared::os::FolderHandle::open(folder.path());
    try {
        DbfTable::openAt(handle, QStringLiteral("stacion.dbf"));
        ADD_FAILURE() << "opened through a link";
    } catch (const DbfError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Таблица является ссылкой"))) << e.message().toStdString();
    }
    EXPECT_EQ(resolveFile(folder.path(), QStringLiteral("STACION.DBF")), QString());
    EXPECT_EQ(resolveFile(folder.path(), QStringLiteral("mtl.dbf")), QString());
    EXPECT_THROW(PackDbf(folder.path(), QStringLiteral("stacion.dbf")), DbfError);
    EXPECT_EQ(readAll(theirs), before);
}
