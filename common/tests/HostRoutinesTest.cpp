#include "HostRoutines.h"

#include "platform/os/HostFacts.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zared;

namespace {

struct HostRoutinesTest : ::testing::Test {
    os::FixedHostFacts facts;
    os::ScopedHostFacts scope{facts};
    HostRoutinesTest()
    {
        facts.host = QStringLiteral("ws07.region.local");
        facts.program = QStringLiteral("/opt/zared/vorlask");
        facts.version = QStringLiteral("7.8.34");
    }
};

} // namespace

TEST_F(HostRoutinesTest, DomainTestAcceptsOnlyTheOmsDomain)
{
    struct Case {
        const char* user;
        bool oms;
    } cases[] = {
        {"OMS\\petrova", true},
        {"oms \\petrova", true},  // lower case with a trailing blank still counts
        {"petrova@oms", true},
        {"petrova@OMS", true},
        {"MZ\\petrova", false},
        {"petrova@oms.region.local", true},   // sssd: the short name of the DNS domain
        {"petrova@mz.oms.local", false},
        {"petrova", false},       // local account: the domain is the computer WS07
        {"", false},              // identity unknown
        {"OMS\\a-very-long-account-name-that-exceeds-fifty-characters", false},
    };
    for (const Case& c : cases) {
        facts.user = QString::fromUtf8(c.user);
        EXPECT_EQ(IsDomainAuth(), c.oms) << c.user;
    }
}

TEST_F(HostRoutinesTest, AccountAndDomainRespectBufferCapacities)
{
    facts.user = QStringLiteral("petrova");
    QString account = QStringLiteral("untouched");
    QString domain = QStringLiteral("untouched");
    int accountLength = 5;
    int domainLength = 50;
    EXPECT_FALSE(GetAccountAndDomain(account, accountLength, domain, domainLength));
    EXPECT_EQ(accountLength, 8);  // "petrova" and its terminator
    EXPECT_EQ(account, QStringLiteral("untouched"));

    EXPECT_TRUE(GetAccountAndDomain(account, accountLength, domain, domainLength));
    EXPECT_EQ(account, QStringLiteral("petrova"));
    EXPECT_EQ(domain, QStringLiteral("WS07"));
    EXPECT_EQ(accountLength, 7);
    EXPECT_EQ(domainLength, 4);

    facts.user.clear();
    EXPECT_FALSE(GetAccountAndDomain(account, domain));
}

TEST_F(HostRoutinesTest, ProgramFileRoutines)
{
    facts.fileDate = QDateTime(QDate(2018, 3, 31), QTime(10, 5));
    EXPECT_EQ(ExeDir(), QStringLiteral("/opt/zared"));
    EXPECT_EQ(ExeFileDate(), facts.fileDate);

    struct Case {
        const char* version;
        const char* file;
        const char* text;
    } cases[] = {
        {"7.8.34", "/opt/zared/vorlask", "7.8.34"},
        {"7.8.34", "/opt/zared/../zared/vorlask", "7.8.34"},
        {"7.8", "/opt/zared/vorlask", "7.8.0"},
        {"1.0.0.5", "/opt/zared/vorlask", "1.0.0"},
        {"7.8.34", "/opt/zared/tolvek", ""},  // another file carries no version
        {"7.8.34", "", ""},
        {"", "/opt/zared/vorlask", ""},
    };
    for (const Case& c : cases) {
        facts.version = QString::fromUtf8(c.version);
        EXPECT_EQ(FileVersionText(QString::fromUtf8(c.file)), QString::fromUtf8(c.text))
            << c.version << " " << c.file;
    }
}

TEST(HostRoutinesSystemTest, RunningProgramHasItsBuildVersion)
{
    EXPECT_FALSE(ExeDir().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(ExeFileDate().isValid());
    EXPECT_FALSE(FileVersionText(QCoreApplication::applicationFilePath()).isEmpty());
}
