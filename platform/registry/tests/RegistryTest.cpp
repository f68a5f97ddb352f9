/*
 * Exercises the registry key against real files in temporary folders, so each test starts with an
 * empty store. Most tests use a key kept in a file, and the last one uses the native store after
 * moving its location. Inner scopes and explicit close() calls matter here, since closing is what
 * guarantees that values are written before they are looked at again.
 */
#include "Registry.h"

#include "platform/testing/TempDir.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using zared::registry::Registry;
using zared::testing::TempDir;

TEST(RegistryTest, ValuesSurviveReopening)
{
    TempDir dir;
    const QString file = dir.file(QStringLiteral("ZARED/Vorlask.conf"));
    {
        // The ZARED folder does not exist yet, so open() has to make it. The end of the scope
        // closes the key and writes the values out.
        Registry r = Registry::atFile(file);
        ASSERT_TRUE(r.open());
        r.writeString(QStringLiteral("DataBase"), QStringLiteral("localhost:/bases/stac_2017.fdb"));
        r.writeString(QStringLiteral("UserName"), QStringLiteral("Петрова"));
        r.writeDate(QStringLiteral("LastStart"), QDate(2018, 1, 20));
    }
    Registry r = Registry::atFile(file);
    // Creation is forbidden, so this succeeds only if the first key left its file behind.
    ASSERT_TRUE(r.open(false));
    EXPECT_EQ(r.readString(QStringLiteral("DataBase")), QStringLiteral("localhost:/bases/stac_2017.fdb"));
    EXPECT_EQ(r.readString(QStringLiteral("UserName")), QStringLiteral("Петрова"));
    EXPECT_EQ(r.readDate(QStringLiteral("LastStart")), QDate(2018, 1, 20));
    // A name that was never written gives the caller's default.
    EXPECT_EQ(r.readString(QStringLiteral("Version"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST(RegistryTest, DateIsEightBytesOfDayCount)
{
    TempDir dir;
    Registry r = Registry::atFile(dir.file(QStringLiteral("r.conf")));
    ASSERT_TRUE(r.open());
    r.writeDate(QStringLiteral("LastStart"), QDate(1900, 1, 1));
    // Writes the value out before the second QSettings reads it under the same name.
    r.close();
    QSettings raw(dir.file(QStringLiteral("r.conf")), QSettings::IniFormat);
    const QByteArray bytes = raw.value(QStringLiteral("LastStart")).toByteArray();
    // 2.0 as a little-endian IEEE double: two days after 30.12.1899
    EXPECT_EQ(bytes, QByteArray::fromHex("0000000000000040"));
}

TEST(RegistryTest, KeyThatCannotBeOpenedIsSilentlyDisabled)
{
    TempDir dir;
    // A plain file stands where the first case needs a folder, so making the path fails whatever
    // rights the user running the test has.
    QFile blocker(dir.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    struct Case {
        const char* what;
        QString file;
        bool canCreate;
    } cases[] = {
        {"folder cannot be made", dir.file(QStringLiteral("blocker/sub/r.conf")), true},
        {"missing and not to be created", dir.file(QStringLiteral("missing.conf")), false},
    };
    for (Case& c : cases) {
        Registry r = Registry::atFile(c.file);
        EXPECT_FALSE(r.open(c.canCreate)) << c.what;
        EXPECT_FALSE(r.isOpen()) << c.what;
        // The write must be dropped, so the read below still finds nothing.
        r.writeString(QStringLiteral("PATH"), QStringLiteral("/opt/vorlask"));
        EXPECT_TRUE(r.readString(QStringLiteral("PATH")).isEmpty()) << c.what;
        EXPECT_FALSE(r.keyExists()) << c.what;
    }
    // A refused opening must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing.conf"))));
}

TEST(RegistryTest, SubKeyExistsOnlyWithValues)
{
    TempDir dir;
    Registry r = Registry::atFile(dir.file(QStringLiteral("r.conf")));
    ASSERT_TRUE(r.open());
    EXPECT_FALSE(r.keyExists(QStringLiteral("Settings/DRIVERS")));
    r.writeString(QStringLiteral("Settings/DRIVERS/INTRBASE/DB OPEN/WAIT ON LOCKS"), QStringLiteral("TRUE"));
    // The value lies directly in this group; the group has no entry of its own and exists through
    // the value alone.
    EXPECT_TRUE(r.keyExists(QStringLiteral("Settings/DRIVERS/INTRBASE/DB OPEN")));
    EXPECT_TRUE(r.valueExists(QStringLiteral("Settings/DRIVERS/INTRBASE/DB OPEN/WAIT ON LOCKS")));
    EXPECT_FALSE(r.keyExists(QStringLiteral("Settings/DRIVERS/MSSQL")));
}

TEST(RegistryTest, NativeStoreHonoursTestRedirection)
{
    TempDir dir;
    // setPath() affects only settings objects made afterwards, so it must precede open(). It holds
    // for the whole process and is not undone here.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    {
        Registry r(QStringLiteral("ZARED"), QStringLiteral("Tolvek"));
        ASSERT_TRUE(r.open());
        r.writeString(QStringLiteral("PATH"), QStringLiteral("/opt/tolvek/tolvek"));
    }
    // Checked after the scope has closed the key, as the file may not be there earlier.
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("ZARED/Tolvek.conf"))));
}
