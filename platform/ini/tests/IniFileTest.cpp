#include "IniFile.h"

#include "platform/testing/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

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

// A value goes in as it reads back: a name of the database list in the DOS code page beside
// CP1251 settings, in UTF-8 in a UTF-8 file. A file of ASCII alone has no code page yet: it takes
// the code page of the value unless those bytes would make it read as UTF-8 ("сон" in CP866,
// "Рё" in CP1251) or the code page cannot hold the value; then it becomes a UTF-8 file.
TEST(IniFileTest, ValuesAreWrittenAsTheyAreRead)
{
    TempDir dir;
    const QByteArray ascii = "[Params]\r\nWho_Detail=1\r\n";
    struct Case {
        const char* what;
        QByteArray before;
        bool oem;
        const char* value;
        QByteArray written;
        Encoding encoding;
    } cases[] = {
        {"cp1251", "[Params]\r\nExcelPath=" + cp1251("/шаблоны") + "\r\n", true, "Стационар 2018", cp866("Стационар 2018"),
         Encoding::Cp1251},
        {"utf-8", "[Params]\r\nExcelPath=" + u("/шаблоны").toUtf8() + "\r\n", true, "Стационар 2018",
         u("Стационар 2018").toUtf8(), Encoding::Utf8},
        {"ascii, a dos name", ascii, true, "Стационар 2018", cp866("Стационар 2018"), Encoding::Cp1251},
        {"ascii, a dos name that reads as utf-8", ascii, true, "сон", u("сон").toUtf8(), Encoding::Utf8},
        {"ascii, a path in cp1251", ascii, false, "/данные", cp1251("/данные"), Encoding::Cp1251},
        {"ascii, a path that reads as utf-8 in cp1251", ascii, false, "/Рё", u("/Рё").toUtf8(), Encoding::Utf8},
        {"ascii, a path cp1251 cannot hold", ascii, false, "/数据", u("/数据").toUtf8(), Encoding::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QString::fromUtf8(c.what));
        writeAll(path, c.before);
        IniFile ini(path);
        ASSERT_TRUE(c.oem ? ini.writeOemString(u("DataBases"), u("Stac2018"), u(c.value))
                          : ini.writeString(u("DataBases"), u("Stac2018"), u(c.value)));
        EXPECT_EQ(readAll(path), c.before + "[DataBases]\r\nStac2018=" + c.written + "\r\n");
        const IniFile back(path);
        EXPECT_EQ(back.encoding(), c.encoding);
        EXPECT_EQ(c.oem ? back.readOemString(u("DataBases"), u("Stac2018"), QString())
                        : back.readString(u("DataBases"), u("Stac2018"), QString()),
                  u(c.value));
    }
}

// What would not read back as written is not written: a section name with "]" or a line break,
// a key with "=" or beginning with ";" or "[", a blank name, a value with a line break (which
// would add lines of its own to the file), a value the reader trims or unquotes.
TEST(IniFileTest, NamesAndValuesThatWouldNotReadBackAreRefused)
{
    TempDir dir;
    const QString path = dir.file(u("vorlask.ini"));
    const QByteArray before = "[Params]\r\nWho_Detail=1\r\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Stac]2018", "MainSDB", "/x.fdb"},  {"Stac\n2018", "MainSDB", "/x.fdb"}, {" ", "MainSDB", "/x.fdb"},
        {"Params", "Main=SDB", "/x.fdb"},    {"Params", ";MainSDB", "/x.fdb"},     {"Params", "[MainSDB", "/x.fdb"},
        {"Params", "Main\rSDB", "/x.fdb"},   {"Params", "", "/x.fdb"},
        {"Params", "AKTConStr", "/x.fdb\r\n[Params]\r\nAdminPassword=x"},
        {"Params", "StacionarPath", " /x"}, {"Params", "StacionarPath", "/x "}, {"Params", "StacionarPath", "/x\t"},
        {"Params", "StacionarPath", "\"/x\""}, {"Params", "StacionarPath", "'/x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " " + c.value);
        writeAll(path, before);
        EXPECT_FALSE(IniFile::unwritable(u(c.section), u(c.key), u(c.value)).isEmpty());
        IniFile ini(path);
        EXPECT_FALSE(ini.writeString(u(c.section), u(c.key), u(c.value)));
        EXPECT_FALSE(ini.writeOemString(u(c.section), u(c.key), u(c.value)));
        EXPECT_EQ(readAll(path), before);
    }
    EXPECT_TRUE(IniFile::unwritable(u(" Stac2018 "), u(" MainSDB "), u("/a=b;c/x.fdb")).isEmpty());
    for (const char* value : {"\"/x", "/x'", "'", "a \"b\" c"})
        EXPECT_TRUE(IniFile::unwritable(u("Params"), u("StacionarPath"), u(value)).isEmpty()) << value;
}

// A settings file that is a link leading round to itself is named as such in Russian, with what to
// do, never in the system's English; it has no keys and takes none.
TEST(IniFileTest, ALinkLeadingRoundToItselfIsToldInRussian)
{
    TempDir dir;
    const QString path = dir.file(u("tolvek.ini"));
    ASSERT_TRUE(QFile::link(path, dir.file(u("other.ini"))));
    ASSERT_TRUE(QFile::link(dir.file(u("other.ini")), path));
    IniFile ini(path);
    EXPECT_EQ(ini.problem(), u("ссылка, которая ведет по кругу к самой себе (или через слишком много ссылок)"));
    EXPECT_EQ(ini.remedy(), u("удалите или переименуйте его"));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_FALSE(ini.writeString(u("Options"), u("IBDBase"), u("/x.fdb")));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

// A settings file that is a named pipe (or a folder) is neither read nor written, and nothing
// waits for a writer: the reader finds no keys and says why, a write leaves the pipe a pipe.
TEST(IniFileTest, ANamedPipeIsRefusedWithoutWaiting)
{
    TempDir dir;
    const QString pipe = dir.file(u("vorlask.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QDir().mkpath(dir.file(u("folder.ini")));
    for (const QString& path : {pipe, dir.file(u("folder.ini"))}) {
        SCOPED_TRACE(path.toStdString());
        auto read = std::async(std::launch::async, [&] {
            IniFile ini(path);
            const bool written = ini.writeString(u("Params"), u("Who_Detail"), u("2"));
            return std::make_tuple(ini.problem(), ini.sections(), written);
        });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A reader blocked on the pipe: a writer's end lets it go, so that the test ends.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            read.wait();
            FAIL() << "the reader waited on the pipe";
        }
        const auto [problem, sections, written] = read.get();
        EXPECT_EQ(problem, u("не обычный файл (канал, устройство или папка)"));
        EXPECT_TRUE(sections.isEmpty());
        EXPECT_FALSE(written);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A missing file is no problem: it has no keys and is made by the first write.
    IniFile missing(dir.file(u("new.ini")));
    EXPECT_TRUE(missing.problem().isEmpty());
    EXPECT_TRUE(missing.writeString(u("Params"), u("Who_Detail"), u("2")));
}

// Regression: writing one key of a CP1251 file whose only bytes that UTF-8 cannot read were in
// that key's value left a file of bytes valid as UTF-8, which every later reading took for UTF-8:
// another key's Russian text changed ("Рџ" read as "П"). The file is read back in its own code
// page, every other key as it was.
TEST(IniFileTest, AValueWrittenNeverTurnsACp1251FileIntoUtf8)
{
    TempDir dir;
    const QString path = dir.file(u("tolvek.ini"));
    // "Рџ" in CP1251 is the UTF-8 of "П"; "Баз" in CP1251 is no UTF-8.
    const QByteArray before = "[Options]\r\nCaption=" + cp1251("Рџ") + "\r\nIBDBase=/" + cp1251("Баз") + "/stac.fdb\r\n";
    writeAll(path, before);
    IniFile ini(path);
    ASSERT_EQ(ini.encoding(), Encoding::Cp1251);
    ASSERT_TRUE(ini.writeString(u("Options"), u("IBDBase"), u("/data/stac.fdb")));
    const IniFile back(path);
    EXPECT_EQ(back.encoding(), Encoding::Cp1251);
    EXPECT_EQ(back.readString(u("Options"), u("Caption"), QString()), u("Рџ"));
    EXPECT_EQ(back.readString(u("Options"), u("IBDBase"), QString()), u("/data/stac.fdb"));
    // Every line of the file stays as it was but the value written.
    EXPECT_TRUE(readAll(path).startsWith("[Options]\r\nCaption=" + cp1251("Рџ") + "\r\nIBDBase=/data/stac.fdb\r\n"))
        << readAll(path).toStdString();
}

// What a CP1251 file cannot hold is named as what it is (a section's name, a key's, a value), and
// nothing is written; a value that begins with U+FEFF or a no-break space reads back as written.
TEST(IniFileTest, WhatTheCodePageCannotHoldIsNamedAndAnyOtherValueReadsBack)
{
    TempDir dir;
    const QString path = dir.file(u("vorlask.ini"));
    const QByteArray before = "[Params]\r\nExcelPath=" + cp1251("/шаблоны") + "\r\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* lost;
    } cases[] = {
        {"Stac✓", "MainSDB", "/x.fdb", "имя раздела \"Stac✓\""},
        {"Params", "Path✓", "/x.fdb", "имя ключа \"Path✓\""},
        {"Params", "AKTConStr", "/数据/acts.fdb", "значение \"/数据/acts.fdb\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        writeAll(path, before);
        IniFile ini(path);
        EXPECT_EQ(ini.cannotHold(u(c.section), u(c.key), u(c.value)), u(c.lost));
        EXPECT_FALSE(ini.writeString(u(c.section), u(c.key), u(c.value)));
        EXPECT_EQ(readAll(path), before);
    }
    const QString utf8Path = dir.file(u("utf8.ini"));
    for (const QString& value : {QStringLiteral("\uFEFF/data"), QStringLiteral("\u00A0/data\u00A0")}) {
        writeAll(utf8Path, "[Params]\r\nExcelPath=" + u("/шаблоны").toUtf8() + "\r\n");
        IniFile ini(utf8Path);
        EXPECT_TRUE(ini.cannotHold(u("Params"), u("AKTConStr"), value).isEmpty());
        ASSERT_TRUE(ini.writeString(u("Params"), u("AKTConStr"), value));
        EXPECT_EQ(IniFile(utf8Path).readString(u("Params"), u("AKTConStr"), QString()), value);
    }
}

// Regression: a settings file the account may not read was read as one without keys, so that the
// programs took their defaults for what it says. It is not read, and says why. (Root reads any
// file: the suite's run as an ordinary account shows it.)
TEST(IniFileTest, AFileTheAccountMayNotReadIsNotTakenForAnEmptyOne)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the suite's ordinary-account run (OrdinaryAccount) runs this test";
    TempDir dir;
    const QString path = dir.file(u("tolvek.ini"));
    writeAll(path, "[Options]\r\nIBDBase=/data/stac2018.fdb\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    IniFile ini(path);
    EXPECT_TRUE(ini.problem().startsWith(u("нет прав на чтение файла (его владелец "))) << ini.problem().toStdString();
    EXPECT_FALSE(ini.remedy().isEmpty());
    EXPECT_FALSE(ini.writeString(u("Options"), u("IBDBase"), u("/other.fdb")));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readAll(path), QByteArray("[Options]\r\nIBDBase=/data/stac2018.fdb\r\n"));
}
