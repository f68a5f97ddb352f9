// The settings that reach the engine or memory, in the shapes a settings file may hold them:
// every value is kept within its key's range, and only a value used as written goes unnamed.

#include "BoundedSetting.h"

#include "platform/ini/IniFile.h"
#include "platform/testing/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zared;

namespace {

struct Taken {
    int value;
    bool named; // not used as written: the problem says so
};

TEST(BoundedSetting, EveryShapeOfAValueIsKeptWithinItsKeysRange)
{
    zared::testing::TempDir dir;
    const QString path = dir.file("settings.ini");
    const struct {
        const char* value; // nullptr: no key
        Taken pages;       // CachePages: 0 or 50..65536, 40000 by default
        Taken seconds;     // LockTimeout: 1..60, 3 by default
    } cases[] = {
        {nullptr, {40000, false}, {3, false}},
        {"", {40000, false}, {3, false}},
        {" 300 ", {300, false}, {60, true}},
        {"0", {0, false}, {1, true}},
        {"1", {50, true}, {1, false}},
        {"25", {50, true}, {25, false}},
        {"50", {50, false}, {50, false}},
        {"61", {61, false}, {60, true}},
        {"65536", {65536, false}, {60, true}},
        {"65537", {65536, true}, {60, true}},
        {"$40", {64, false}, {60, true}},
        {"0x10", {50, true}, {16, false}},
        {"99999999999999999999", {65536, true}, {60, true}},
        {"-99999999999999999999", {40000, true}, {3, true}},
        {"-1", {40000, true}, {3, true}},
        {"12.5", {40000, true}, {3, true}},
        {"10 страниц", {40000, true}, {3, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "no key");
        for (const bool pages : {true, false}) {
            const QByteArray key = pages ? "CachePages" : "LockTimeout";
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[Params]\n" + (c.value ? key + '=' + QByteArray(c.value) + '\n' : QByteArray()));
            f.close();
            const ini::IniFile settings(path);
            const BoundedSetting got = pages ? ReadCachePages(settings, QStringLiteral("Params"), 40000)
                                             : ReadLockTimeout(settings, QStringLiteral("Params"));
            const Taken& expected = pages ? c.pages : c.seconds;
            EXPECT_EQ(got.value, expected.value) << key.constData();
            EXPECT_EQ(!got.problem.isEmpty(), expected.named) << key.constData() << ": " << got.problem.toStdString();
        }
    }
}

} // namespace
