/*
 * Checks how user, host, program and keyboard facts are read and how names are derived from them.
 * Functions that take their input as arguments, such as splitAccountAndDomain(), run over tables
 * of cases, with the input added to the failure message. computerName() and workstationName() take
 * no argument, so they run under a FixedHostFacts put in force by ScopedHostFacts. The keyboard
 * test builds its own directory of indicators.
 */
#include "HostFacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zared::os;

// A backslash puts the domain before the account, an @ puts it after. The domain is cut at the dot
// and keeps its letter case: OMS.LOCAL gives OMS, while oms stays oms. With neither sign the
// second argument becomes the domain, even when the user name is empty.
TEST(HostFactsTest, SplitsDirectoryUserNames)
{
    struct Case {
        const char* user;
        const char* account;
        const char* domain;
    } cases[] = {
        {"OMS\\petrova", "petrova", "OMS"},     // winbind
        {"petrova@oms", "petrova", "oms"},      // sssd
        {"petrova@OMS.LOCAL", "petrova", "OMS"},
        {"petrova", "petrova", "WS07"},         // local account: the computer is the domain
        {"", "", "WS07"},
    };
    for (const Case& c : cases) {
        const AccountAndDomain r = splitAccountAndDomain(QString::fromUtf8(c.user), QStringLiteral("WS07"));
        EXPECT_EQ(r.account, QString::fromUtf8(c.account)) << c.user;
        EXPECT_EQ(r.domain, QString::fromUtf8(c.domain)) << c.user;
    }
}

TEST(HostFactsTest, ComputerNameIsUpperCaseNetbiosName)
{
    struct Case {
        const char* host;
        const char* name;
    } cases[] = {
        {"ws07", "WS07"},
        {"ws07.oms.local", "WS07"},
        {"economist-workstation-2", "ECONOMIST-WORKS"},  // cut to 15 characters
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computerNameOf(QString::fromUtf8(c.host)), QString::fromUtf8(c.name)) << c.host;

    // Without an argument the host must come from the facts in force, with the same cut at the
    // dot. facts is declared before scope, so it outlives the override.
    FixedHostFacts facts;
    facts.host = QStringLiteral("ws12.oms.local");
    ScopedHostFacts scope(facts);
    EXPECT_EQ(computerName(), QStringLiteral("WS12"));
}

// Marks and locks name their holder by the whole name: machines alike in their first 15
// characters (one NetBIOS name) are two workstations.
TEST(HostFactsTest, WorkstationNameKeepsTheWholeHostName)
{
    struct Case {
        const char* host;
        const char* name;
    } cases[] = {
        {"economist-workstation-2", "ECONOMIST-WORKSTATION-2"},
        {"economist-workstation-3", "ECONOMIST-WORKSTATION-3"},
        {"ws07.oms.local", "WS07.OMS.LOCAL"},
        {"ws07.other.local", "WS07.OTHER.LOCAL"},
        {"Fund-WS", "FUND-WS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workstationNameOf(QString::fromUtf8(c.host)), QString::fromUtf8(c.name)) << c.host;
    EXPECT_EQ(computerNameOf(QStringLiteral("economist-workstation-2")), computerNameOf(QStringLiteral("economist-workstation-3")));

    FixedHostFacts facts;
    facts.host = QStringLiteral("fund-workstation-02");
    ScopedHostFacts scope(facts);
    EXPECT_EQ(workstationName(), QStringLiteral("FUND-WORKSTATION-02"));
}

TEST(HostFactsTest, OverrideIsScopedAndRestored)
{
    FixedHostFacts outer;
    outer.host = QStringLiteral("outer");
    FixedHostFacts inner;
    inner.host = QStringLiteral("inner");
    {
        ScopedHostFacts a(outer);
        {
            ScopedHostFacts b(inner);
            EXPECT_EQ(hostFacts().hostName(), QStringLiteral("inner"));
        }
        EXPECT_EQ(hostFacts().hostName(), QStringLiteral("outer"));
    }
    // The cast gives null for an object of another type, so this holds just when the system facts
    // are in force again.
    EXPECT_NE(dynamic_cast<SystemHostFacts*>(&hostFacts()), nullptr);
}

TEST(HostFactsTest, SystemFactsDescribeTheRunningProgram)
{
    SystemHostFacts facts;
    EXPECT_FALSE(facts.userName().isEmpty());
    // The directory depends on the build, so the end of the path is compared; renaming the test
    // executable means changing this text too.
    EXPECT_TRUE(facts.programPath().endsWith(QStringLiteral("platform_os_tests")));
    EXPECT_TRUE(facts.programFileDate().isValid());
    EXPECT_EQ(facts.programVersion(), QStringLiteral(ZARED_TEST_PROJECT_VERSION));
}

TEST(HostFactsTest, ReverseLookupOfBadOrUnknownAddressIsEmpty)
{
    SystemHostFacts facts;
    for (const char* ip : {"", "not an address", "300.1.1.1", "1.2.3"})
        EXPECT_TRUE(facts.hostByIp(QString::fromLatin1(ip)).isEmpty()) << ip;
}

TEST(HostFactsTest, ToggleKeysFromTheKeyboardIndicators)
{
    QTemporaryDir leds;
    ASSERT_TRUE(leds.isValid());
    // A failed ASSERT_TRUE in here leaves the lambda, not the test. The QFile closes at the end of
    // each call, so its buffer is written out before toggleFromLeds() reads the file.
    auto led = [&](const QString& name, const char* brightness) {
        QDir(leds.path()).mkpath(name);
        QFile f(leds.filePath(name + "/brightness"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(brightness);
    };
    // Two keyboards: the lamp of either is the key's state.
    led("input3::capslock", "0\n");
    led("input7::capslock", "1\n");
    led("input3::numlock", "0\n");
    led("input3::scrolllock", "garbage");
    EXPECT_EQ(toggleFromLeds(leds.path(), ToggleKey::CapsLock), std::optional<bool>(true));
    // A lamp that reads 0 is a known off state, distinct from the empty optional expected below.
    EXPECT_EQ(toggleFromLeds(leds.path(), ToggleKey::NumLock), std::optional<bool>(false));
    // An unreadable indicator tells nothing, as does a machine without any.
    EXPECT_EQ(toggleFromLeds(leds.path(), ToggleKey::ScrollLock), std::nullopt);
    EXPECT_EQ(toggleFromLeds(leds.filePath("missing"), ToggleKey::CapsLock), std::nullopt);
}
