/*
 * Checks how settings are read from INI files, by writing exact bytes into a temporary folder and
 * comparing what the readers return. ReadTolvekOptions supplies the working options, while the
 * other readers cover one path, the template folder and the archiver command. ReadStacionarPath
 * may also change its file, so its test compares the file's bytes afterwards. The administrator
 * password has a second source, an environment variable shared by the whole process, which the
 * tests that check the password clear before reading.
 */
#include "TolvekSettings.h"
#include "TolvekUtils.h"

#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

// The ASSERT ends this helper alone, not the calling test, so after a failed open the test goes on
// with the old file or none. An existing file is replaced, and closing it on return flushes the
// bytes before a reader opens it.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one look alike
    // to the caller.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TolvekSettingsTest, DefaultsWhenKeysAreMissingOrMalformed)
{
    zared::testing::TempDir dir;
    WriteFile(WorkingSettingsPath(dir.path()), "[Options]\r\nWho_Detail=abc\r\nWHO=LPU\r\n");
    // A value inherited from the environment would take the place of the default password checked
    // below.
    qunsetenv(AdminPasswordEnv);
    const TolvekOptions o = ReadTolvekOptions(ini::IniFile(WorkingSettingsPath(dir.path())));
    EXPECT_EQ(o.Oplat, 1);
    EXPECT_EQ(o.Who_Detail, 1);            // unreadable number
    EXPECT_EQ(o.WHO, QStringLiteral("LPU")); // kept as written: only "lpu" offers the intake
    EXPECT_EQ(o.IBDBase, QDir::homePath() + QStringLiteral("/zared/Bases/Stac_2008.fdb"));
    EXPECT_EQ(o.REPPATH, QDir::homePath() + QStringLiteral("/zared"));
    EXPECT_TRUE(o.CSbase.isEmpty());
    EXPECT_TRUE(o.AKTConStr.isEmpty());
    EXPECT_EQ(o.AdminPassword, QStringLiteral("masterkey"));
    // An insurer's own code is the one code of the exchange: by default what forming writes.
    EXPECT_EQ(o.senderCodeFor(2778), o.InsurerFedCode2778.toInt());
    EXPECT_EQ(o.senderCodeFor(2779), o.InsurerFedCode2779.toInt());
    // Text that is no number converts to 0, so without this check two empty codes would satisfy
    // the equalities above.
    EXPECT_NE(o.senderCodeFor(2778), 0);
}

TEST(TolvekSettingsTest, ValuesAndPasswordOverride)
{
    zared::testing::TempDir dir;
    // The untidy values are deliberate input: blanks around one insurer code, a lower-case letter
    // in the polyclinic list, and empty entries at its end.
    WriteFile(WorkingSettingsPath(dir.path()),
              "[Options]\r\nOplat=6\r\nIBDBase=/data/stac.fdb\r\nWho_Detail=2778\r\nAKTConStr=/data/acts.fdb\r\n"
              "MyComp=true\r\n[Params]\r\nAdminPassword=fromfile\r\n[Region]\r\nRegionCode=61\r\n"
              "HomeRegionCode=6100\r\nFundSite=www.fund.example\r\n"
              "InsurerFedCode2778= 61002 \r\nInsurerFedCode2779=61003\r\nInsurerFullName2779=Insurer Two\r\n"
              "PolyclinicDayMcods=m610001, M610002,,\r\n");
    qunsetenv(AdminPasswordEnv);
    TolvekOptions o = ReadTolvekOptions(ini::IniFile(WorkingSettingsPath(dir.path())));
    EXPECT_EQ(o.Oplat, 6);
    EXPECT_EQ(o.IBDBase, QStringLiteral("/data/stac.fdb"));
    EXPECT_EQ(o.Who_Detail, 2778);
    EXPECT_EQ(o.MyComp, QStringLiteral("true"));
    EXPECT_EQ(o.AdminPassword, QStringLiteral("fromfile"));
    EXPECT_EQ(o.senderCodeFor(2778), 61002);
    EXPECT_EQ(o.senderCodeFor(2779), 61003);
    // A number that is neither of the two insurers gives 0 instead of an error.
    EXPECT_EQ(o.senderCodeFor(2), 0);
    EXPECT_EQ(o.HomeRegionCode, QStringLiteral("6100"));
    EXPECT_EQ(o.FundSite, QStringLiteral("www.fund.example"));
    // The region code goes into the package mask: RegionCode=61 gives ?M61*_*.zip. The other list
    // carries no region.
    EXPECT_EQ(o.fileMask(true), QStringLiteral("*.txt;*.dbf;*.xls;*.xlsx;?M61*_*.zip"));
    EXPECT_EQ(o.fileMask(false), QStringLiteral("*.txt;*.prn;*.dbf"));
    EXPECT_EQ(o.InsurerFedCode2778, QStringLiteral("61002"));
    EXPECT_EQ(o.InsurerFedCode2779, QStringLiteral("61003"));
    EXPECT_EQ(o.InsurerFullName2779, QStringLiteral("Insurer Two"));
    // Entries are trimmed, put in upper case and dropped when empty, so "m610001, M610002,,"
    // leaves two codes.
    EXPECT_EQ(o.PolyclinicDayMcods, (QStringList{"M610001", "M610002"}));

    // The file still says "fromfile"; the second read shows that the environment wins over it.
    qputenv(AdminPasswordEnv, "fromenv");
    o = ReadTolvekOptions(ini::IniFile(WorkingSettingsPath(dir.path())));
    // The variable outlives the test, so leaving it set would override the password in later reads
    // of this process.
    qunsetenv(AdminPasswordEnv);
    EXPECT_EQ(o.AdminPassword, QStringLiteral("fromenv"));
}

// The intake's wait for a held row is kept as Vorlask keeps its own: a value outside 1..60 s is
// taken at the range's end and named in the program's log with the file and the value taken.
TEST(TolvekSettingsTest, LockTimeoutOutsideItsRangeIsHeldAtItsEndAndNamed)
{
    zared::testing::TempDir dir;
    const QString logPath = dir.file("tolvek.log");
    // Has to be in place before the options are read, because the warnings are looked for in this
    // file.
    zared::log::ScopedFile logged(logPath);
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"0", 1}, {"1000", 60}, {"12", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each round replaces the whole file, so a single LockTimeout is present, while the
        // messages of all rounds gather in one log.
        WriteFile(WorkingSettingsPath(dir.path()), QByteArray("[Options]\r\nLockTimeout=") + c.value + "\r\n");
        EXPECT_EQ(ReadTolvekOptions(ini::IniFile(WorkingSettingsPath(dir.path()))).LockTimeout, c.seconds);
    }
    const QString text = QString::fromUtf8(ReadFile(logPath));
    const QString named = QStringLiteral("Настройка LockTimeout раздела [Options] файла %1: ").arg(WorkingSettingsPath(dir.path()));
    EXPECT_TRUE(text.contains(named + QStringLiteral("значение «0» вне допустимых пределов 1..60; взято 1."))) << text.toStdString();
    EXPECT_TRUE(text.contains(named + QStringLiteral("значение «1000» вне допустимых пределов 1..60; взято 60."))) << text.toStdString();
    // 12 lies inside the range, so its value must not be quoted in a warning.
    EXPECT_FALSE(text.contains(QStringLiteral("«12»"))) << text.toStdString();
}

// A settings file of an earlier version gave the code its intake detected an insurer's packages
// by in keys of their own: where it names no federal code, that code stays the insurer's own.
TEST(TolvekSettingsTest, AnEarlierFilesSenderCodesStayTheInsurersOwnCodes)
{
    zared::testing::TempDir dir;
    // Insurer 2778 has just the older key, so 34005 is taken; 2779 has both, and 34002 wins over
    // 34006.
    WriteFile(WorkingSettingsPath(dir.path()),
              "[Region]\r\nSenderCode2778=34005\r\nSenderCode2779=34006\r\nInsurerFedCode2779=34002\r\n");
    const TolvekOptions o = ReadTolvekOptions(ini::IniFile(WorkingSettingsPath(dir.path())));
    EXPECT_EQ(o.InsurerFedCode2778, QStringLiteral("34005"));
    EXPECT_EQ(o.senderCodeFor(2778), 34005);
    EXPECT_EQ(o.InsurerFedCode2779, QStringLiteral("34002")); // the federal code, where given, holds
    EXPECT_EQ(o.senderCodeFor(2779), 34002);
}

TEST(TolvekSettingsTest, MissingStacionarPathIsWrittenEmpty)
{
    zared::testing::TempDir dir;
    const QString path = WorkingSettingsPath(dir.path());
    WriteFile(path, "[Options]\r\nOplat=1\r\n");
    // Not const, unlike the files of the other tests, since this read adds the missing key to the
    // file.
    ini::IniFile ini(path);
    EXPECT_EQ(ReadStacionarPath(ini), QString());
    // Comparing bytes also shows that the existing key and the CRLF line ends survive the write.
    EXPECT_EQ(ReadFile(path), QByteArray("[Options]\r\nOplat=1\r\nStacionarPath=\r\n"));

    WriteFile(path, "[Options]\r\nStacionarPath=/srv/medicort/\r\n");
    ini::IniFile again(path);
    EXPECT_EQ(ReadStacionarPath(again), QStringLiteral("/srv/medicort/"));
    // A key that is present is read without changing the file.
    EXPECT_EQ(ReadFile(path), QByteArray("[Options]\r\nStacionarPath=/srv/medicort/\r\n"));
}

TEST(TolvekSettingsTest, TemplateFolderFromTheProgramFolderAsWritten)
{
    zared::testing::TempDir dir;
    // With no settings file in the folder the result is empty, not an error.
    EXPECT_EQ(ReadTemplateDir(dir.path()), QString());
    WriteFile(ProgramSettingsPath(dir.path()), "[Options]\r\nExcelPath=/opt/zared/templates/\r\n");
    EXPECT_EQ(ReadTemplateDir(dir.path()), QStringLiteral("/opt/zared/templates/"));
    // the working file of the start folder is a different file
    EXPECT_NE(WorkingSettingsPath(dir.path()), ProgramSettingsPath(dir.path()));
}

TEST(TolvekSettingsTest, ArchiverCommandFromTheSettings)
{
    zared::testing::TempDir dir;
    WriteFile(WorkingSettingsPath(dir.path()), "[Programs]\r\nrar=/opt/rar/rar \"%1\"\r\n");
    const ini::IniFile ini(WorkingSettingsPath(dir.path()));
    // Looks the extension up as a key of [Programs]; AssociatedProgram then strips the quoted "%1"
    // from the command it gets. With no key for "zip" the result is empty.
    const auto lookup = [&ini](const QString& ext) { return ConfiguredProgram(ini, ext); };
    EXPECT_EQ(AssociatedProgram(QStringLiteral("rar"), lookup), QStringLiteral("/opt/rar/rar"));
    EXPECT_EQ(AssociatedProgram(QStringLiteral("zip"), lookup), QString());
}

} // namespace
