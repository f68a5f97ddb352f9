#include "IniFile.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using zared::ini::Encoding;
using zared::ini::IniFile;
using zared::testing::TempDir;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray cp1251(const char* text)
{
    QStringEncoder encoder("windows-1251");
    return encoder(u(text));
}

QByteArray cp866(const char* text)
{
    QStringEncoder encoder("IBM866");
    return encoder(u(text));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// vorlask.ini as the fund keeps it: CP1251, CR LF, database names in CP866.
QByteArray vorlaskIni()
{
    return QByteArray("; settings of the analysis program\r\n"
                      "[Params]\r\n"
                      "AKTConStr=\r\n"
                      "DefaultDatabase=x\r\n"
                      "MainDisp=Database=disp.fdb;Role=R\r\n"
                      "ExcelPath = \"") + cp1251("P:\\Шаблоны\\") + "\"\r\n"
           "LicenseManagerComp=WS07,WS12,\r\n"
           "\r\n"
           "[DataBases]\r\n"
           "STAC2017=" + cp866("База 2017 года") + "\r\n"
           "stac2016=" + cp866("Архив 2016") + "\r\n"
           "\r\n"
           "[STAC2017]\r\n"
           "MainSDB=localhost:/bases/stac_2017.fdb\r\n"
           "Year=2017\r\n"
           "[stac2016]\r\n"
           "MainSDB=localhost:/bases/stac_2016.fdb\r\n"
           "Year=2016г\r\n"
           "[Ext]\r\n"
           "GVV= 1 \r\n";
}

} // namespace

TEST(IniFileTest, SettingsWithDefaultsAndMalformedNumbers)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("vorlask.ini"));
    writeAll(path, vorlaskIni());
    const IniFile ini(path);
    EXPECT_EQ(ini.encoding(), Encoding::Cp1251);

    struct IntCase {
        const char* section;
        const char* key;
        int defaultValue;
        int expected;
    } ints[] = {
        {"Params", "Who_Detail", 1, 1},           // missing
        {"Params", "DefaultDatabase", 0, 0},      // "x"
        {"STAC2017", "Year", 0, 2017},
        {"stac2016", "Year", 0, 0},               // "2016г" is not a whole number
        {"Ext", "GVV", 0, 1},                     // blanks around the number
        {"params", "defaultdatabase", 7, 7},      // names compare case-insensitively
        {"Missing", "Year", 2026, 2026},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(ini.readInteger(u(c.section), u(c.key), c.defaultValue), c.expected) << c.section << "/" << c.key;

    struct TextCase {
        const char* section;
        const char* key;
        const char* defaultValue;
        const char* expected;
    } texts[] = {
        {"Params", "TolvekPath", "укажите в ini файле путь к программе tolvek",
         "укажите в ini файле путь к программе tolvek"},
        {"Params", "ExcelPath", "", "P:\\Шаблоны\\"},   // quotes dropped, CP1251 decoded
        {"Params", "AKTConStr", "default", ""},        // present but empty: not the default
        {"PARAMS", "licensemanagercomp", "", "WS07,WS12,"},
        {"Params", "MainDisp", "", "Database=disp.fdb;Role=R"},  // the first "=" ends the key
        {"STAC2017", "MainSDB", "Отсутствие БД или не правильная ссылка", "localhost:/bases/stac_2017.fdb"},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(ini.readString(u(c.section), u(c.key), u(c.defaultValue)), u(c.expected)) << c.section << "/" << c.key;

    EXPECT_TRUE(ini.valueExists(u("Params"), u("AKTConStr")));
    EXPECT_FALSE(ini.valueExists(u("Params"), u("StacionarPath")));
    EXPECT_TRUE(ini.readBool(u("Ext"), u("GVV"), false));
    EXPECT_FALSE(ini.readBool(u("Params"), u("DefaultDatabase"), false));
}

TEST(IniFileTest, DatabaseListInFileOrderWithDosCodePageNames)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("vorlask.ini"));
    writeAll(path, vorlaskIni());
    const IniFile ini(path);

    EXPECT_EQ(ini.sections(), QStringList({u("Params"), u("DataBases"), u("STAC2017"), u("stac2016"), u("Ext")}));
    const QStringList keys = ini.readSection(u("databases"));
    ASSERT_EQ(keys, QStringList({u("STAC2017"), u("stac2016")}));
    EXPECT_EQ(ini.readOemString(u("DataBases"), keys[0], u("Пустая секция")), u("База 2017 года"));
    EXPECT_EQ(ini.readOemString(u("DataBases"), keys[1], u("Пустая секция")), u("Архив 2016"));
    EXPECT_EQ(ini.readOemString(u("DataBases"), u("STAC2015"), u("Пустая секция")), u("Пустая секция"));
    // each listed database has its own section of the same name
    EXPECT_EQ(ini.readString(keys[1], u("MainSDB"), QString()), u("localhost:/bases/stac_2016.fdb"));
    EXPECT_EQ(ini.readSectionValues(u("STAC2017")),
              (QList<QPair<QString, QString>>{{u("MainSDB"), u("localhost:/bases/stac_2017.fdb")},
                                               {u("Year"), u("2017")}}));
}

TEST(IniFileTest, EncodingIsDetected)
{
    struct Case {
        const char* what;
        QByteArray data;
        Encoding encoding;
    } cases[] = {
        {"cp1251", "[Options]\r\nExcelPath=" + cp1251("C:\\Шаблоны") + "\r\n", Encoding::Cp1251},
        {"utf-8", QByteArray("[Options]\nExcelPath=") + u("C:\\Шаблоны").toUtf8() + "\n", Encoding::Utf8},
        {"utf-8 with BOM", QByteArray("\xEF\xBB\xBF[Options]\nExcelPath=") + u("C:\\Шаблоны").toUtf8(), Encoding::Utf8},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.what));
        writeAll(path, c.data);
        const IniFile ini(path);
        EXPECT_EQ(ini.encoding(), c.encoding) << c.what;
        EXPECT_EQ(ini.readString(u("options"), u("excelpath"), QString()), u("C:\\Шаблоны")) << c.what;
    }

    // a UTF-8 file holds its database names in UTF-8 too
    const QString path = dir.file(u("utf8-db.ini"));
    writeAll(path, QByteArray("[DataBases]\nSTAC2017=") + u("База 2017").toUtf8() + "\n");
    EXPECT_EQ(IniFile(path).readOemString(u("DataBases"), u("STAC2017"), QString()), u("База 2017"));

    const IniFile missing(dir.file(u("none.ini")));
    EXPECT_TRUE(missing.sections().isEmpty());
    EXPECT_EQ(missing.readInteger(u("Params"), u("Who_Detail"), 1), 1);
}

TEST(IniFileTest, WritingOneKeyKeepsEveryOtherByte)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("vorlask.ini"));
    const QByteArray original = vorlaskIni();
    writeAll(path, original);

    IniFile ini(path);
    ASSERT_TRUE(ini.writeString(u("PARAMS"), u("aktconstr"), u("localhost:/bases/акты.fdb")));
    QByteArray expected = original;
    expected.replace("AKTConStr=\r\n", "AKTConStr=" + cp1251("localhost:/bases/акты.fdb") + "\r\n");
    EXPECT_EQ(readAll(path), expected);

    // replacing a value keeps the blanks after "=" and the key's spelling
    ASSERT_TRUE(ini.writeInteger(u("Ext"), u("gvv"), 0));
    expected.replace("GVV= 1 \r\n", "GVV= 0\r\n");
    EXPECT_EQ(readAll(path), expected);

    // a new key goes after the section's last key, before its blank separator
    ASSERT_TRUE(ini.writeString(u("Params"), u("StacionarPath"), QString()));
    expected.replace("WS07,WS12,\r\n\r\n", "WS07,WS12,\r\nStacionarPath=\r\n\r\n");
    EXPECT_EQ(readAll(path), expected);

    // a new section goes at the end
    ASSERT_TRUE(ini.writeString(u("Options"), u("PolPath"), u("/srv/полис")));
    expected += "[Options]\r\nPolPath=" + cp1251("/srv/полис") + "\r\n";
    EXPECT_EQ(readAll(path), expected);

    const IniFile reread(path);
    EXPECT_EQ(reread.encoding(), Encoding::Cp1251);
    EXPECT_EQ(reread.readString(u("Params"), u("AKTConStr"), QString()), u("localhost:/bases/акты.fdb"));
    EXPECT_EQ(reread.readOemString(u("DataBases"), u("STAC2017"), QString()), u("База 2017 года"));
}

TEST(IniFileTest, WritingFollowsTheFilesLineEndingsAndEncoding)
{
    TempDir dir;
    struct Case {
        const char* what;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    } cases[] = {
        {"LF, last line without ending", "[Options]\nOplat=1", "Options", "StacionarPath", "/srv/база",
         "[Options]\nOplat=1\n" + QByteArray("StacionarPath=") + cp1251("/srv/база") + "\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[Options]\r\nREPPATH=" + u("/отчёты").toUtf8() + "\r\n", "Options", "REPPATH",
         "/новые", "\xEF\xBB\xBF[Options]\r\nREPPATH=" + u("/новые").toUtf8() + "\r\n"},
        {"new file", QByteArray(), "Params", "StacionarPath", "", "[Params]\r\nStacionarPath=\r\n"},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.what));
        if (!c.before.isNull())
            writeAll(path, c.before);
        IniFile ini(path);
        ASSERT_TRUE(ini.writeString(u(c.section), u(c.key), u(c.value))) << c.what;
        EXPECT_EQ(readAll(path), c.after) << c.what;
    }
}

TEST(IniFileTest, FailedWriteReportsAndKeepsOldValue)
{
    TempDir dir;
    const QString folder = dir.file(u("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u("/tolvek.ini");
    writeAll(path, "[Options]\r\nStacionarPath=/old\r\n");
    IniFile ini(path);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(ini.writeString(u("Options"), u("StacionarPath"), u("/new")));
    EXPECT_EQ(ini.readString(u("Options"), u("StacionarPath"), QString()), u("/old"));
}

// Headers as people write them: blanks inside the brackets, a comment after them; a line that
// opens a bracket it never closes is no header; of two sections of one name the first counts,
// for reading and for writing.
TEST(IniFileTest, SectionHeadersWithBlanksACommentOrTwiceOfOneName)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("tolvek.ini"));
    const QByteArray original("[ Options ] ; the intake\r\n"
                              " IBDBase = /data/stac2018.fdb\r\n"
                              "[no header\r\n"
                              "REPPATH=/data/reports\r\n"
                              "[options]\r\n"
                              "IBDBase=/second/stac2018.fdb\r\n"
                              "WHO=fund\r\n");
    writeAll(path, original);
    IniFile ini(path);
    EXPECT_EQ(ini.readString(u("Options"), u("IBDBase"), QString()), u("/data/stac2018.fdb"));
    EXPECT_EQ(ini.readString(u("Options"), u("REPPATH"), QString()), u("/data/reports"));
    EXPECT_FALSE(ini.valueExists(u("Options"), u("WHO")));
    ASSERT_TRUE(ini.writeString(u("Options"), u("IBDBase"), u("/new/stac2018.fdb")));
    ASSERT_TRUE(ini.writeString(u("Options"), u("WHO"), u("lpu")));
    QByteArray expected = original;
    expected.replace(" IBDBase = /data/stac2018.fdb", " IBDBase = /new/stac2018.fdb");
    expected.replace("REPPATH=/data/reports\r\n", "REPPATH=/data/reports\r\nWHO=lpu\r\n");
    EXPECT_EQ(readAll(path), expected);
}

// A name of the database list goes in as it reads back: in the DOS code page beside CP1251
// settings, in UTF-8 in a UTF-8 file.
TEST(IniFileTest, DosCodePageNamesAreWrittenAsTheyAreRead)
{
    TempDir dir;
    struct Case {
        const char* what;
        QByteArray before;
        QByteArray entry;
    } cases[] = {
        {"cp1251", "[Params]\r\nExcelPath=" + cp1251("/шаблоны") + "\r\n", cp866("Стационар 2018")},
        {"utf-8", "[Params]\r\nExcelPath=" + u("/шаблоны").toUtf8() + "\r\n", u("Стационар 2018").toUtf8()},
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString::fromUtf8(c.what));
        writeAll(path, c.before);
        IniFile ini(path);
        ASSERT_TRUE(ini.writeOemString(u("DataBases"), u("Stac2018"), u("Стационар 2018"))) << c.what;
        EXPECT_EQ(readAll(path), c.before + "[DataBases]\r\nStac2018=" + c.entry + "\r\n") << c.what;
        EXPECT_EQ(IniFile(path).readOemString(u("DataBases"), u("Stac2018"), QString()), u("Стационар 2018")) << c.what;
    }
}
