#include "HomeRegion.h"

#include "platform/ini/IniFile.h"
#include "platform/testing/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zared;

namespace {

ini::IniFile settingsFile(const zared::testing::TempDir& dir, const QByteArray& text)
{
    const QString path = dir.file("settings.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write the settings file");
    f.close();
    return ini::IniFile(path);
}

} // namespace

TEST(HomeRegionTest, TheSettingAndTheOlderKeysReadAsIt)
{
    struct Case {
        const char* what;
        QByteArray file;
        const char* code;
        const char* key;
        bool sound;
    } cases[] = {
        {"a new data folder", "[Params]\r\nWho_Detail=1\r\n", "3400", "", true},
        {"the intake's key", "[Region]\r\nHomeRegionCode=6100\r\n", "6100", "[Region] HomeRegionCode", true},
        {"an older report setting", "[Reports]\r\nHomeTerritory=3400\r\n", "3400", "[Reports] HomeTerritory", true},
        {"an older register filter", "[Params]\r\nHomeRegionCode=  5000 \r\n", "5000", "[Params] HomeRegionCode", true},
        {"the setting wins over older keys",
         "[Params]\r\nHomeRegionCode=34\r\n[Reports]\r\nHomeTerritory=5000\r\n[Region]\r\nHomeRegionCode=6100\r\n", "6100",
         "[Region] HomeRegionCode", true},
        {"a blank setting gives way", "[Region]\r\nHomeRegionCode=\r\n[Reports]\r\nHomeTerritory=5000\r\n", "5000",
         "[Reports] HomeTerritory", true},
        // The old default of two digits is read, and told: no stored POL_OBL can equal it.
        {"a two-digit code", "[Reports]\r\nHomeTerritory=34\r\n", "34", "[Reports] HomeTerritory", false},
        {"not digits", "[Region]\r\nHomeRegionCode=34' or '1'='1\r\n", "34' or '1'='1", "[Region] HomeRegionCode", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zared::testing::TempDir dir;
        const ini::IniFile ini = settingsFile(dir, c.file);
        const HomeRegionSetting s = ReadHomeRegion(&ini);
        EXPECT_EQ(s.code, QString::fromLatin1(c.code));
        EXPECT_EQ(s.key, QString::fromLatin1(c.key));
        EXPECT_EQ(HomeRegionCode(&ini), QString::fromLatin1(c.code));
        const QString problem = HomeRegionProblem(s);
        EXPECT_EQ(problem.isEmpty(), c.sound) << problem.toStdString();
        if (!c.sound)
            EXPECT_TRUE(problem.contains(QStringLiteral("= \"%1\"").arg(QString::fromLatin1(c.code).left(20))))
                << problem.toStdString();
    }
    EXPECT_EQ(HomeRegionCode(nullptr), QStringLiteral("3400"));
    EXPECT_TRUE(HomeRegionProblem(ReadHomeRegion(nullptr)).isEmpty());
}

TEST(HomeRegionTest, AnInsurersTerritoryLiesInTheHomeRegionWhenItBeginsWithIt)
{
    struct Case {
        const char* territory;
        const char* home;
        bool inside;
    } cases[] = {
        {"34000", "3400", true}, {"3400", "3400", true},  {" 34000 ", "3400", true}, {"34010", "3400", false},
        {"50000", "3400", false}, {"", "3400", false},    {"34000", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHomeTerritory(QString::fromLatin1(c.territory), QString::fromLatin1(c.home)), c.inside)
            << c.territory << " / " << c.home;
}
