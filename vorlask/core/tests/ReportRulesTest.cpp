/*
 * Checks the report rules that need no database: version labels, care codes, row colours, filter
 * and query texts, the server's host part and money text. The inputs and expected results are
 * mostly small tables or single calls, so a new case is usually one more line. Texts are largely
 * compared character by character, including spacing, so a harmless-looking change to a filter
 * fails here.
 */
#include "ReportRules.h"

#include <gtest/gtest.h>

using namespace zared::vorlask;

namespace {

// A null dbver is a database without a version row; an empty warning means the versions match.
struct VersionCase {
    QVariant dbver;
    QString shown;
    QString warning;
};

} // namespace

TEST(VersionCheck, LabelsFollowDatabaseVersion)
{
    // The required version is the one ending in 0000652. A greater text asks for a newer program,
    // a smaller one for a newer database; the date comes before the number, so 2017 with 0009999
    // is still older.
    const VersionCase cases[] = {
        {QStringLiteral("WxUpd!_2018.05.04_0000652"), QStringLiteral("WxUpd!_2018.05.04_0000652"), QString()},
        {QStringLiteral("WxUpd!_2018.05.04_0000653"), QStringLiteral("WxUpd!_2018.05.04_0000653"), QStringLiteral("Обновите программу!")},
        {QStringLiteral("WxUpd!_2019.01.10_0000001"), QStringLiteral("WxUpd!_2019.01.10_0000001"), QStringLiteral("Обновите программу!")},
        {QStringLiteral("WxUpd!_2017.12.29_0009999"), QStringLiteral("WxUpd!_2017.12.29_0009999"), QStringLiteral("Обновите базу!")},
        // cut to 25 characters: equal to the required version once cut
        {QStringLiteral("WxUpd!_2018.05.04_0000652_extra"), QStringLiteral("WxUpd!_2018.05.04_0000652"), QString()},
        {QStringLiteral("WxUpd!_2018.05.04_0000651ZZZ"), QStringLiteral("WxUpd!_2018.05.04_0000651"), QStringLiteral("Обновите базу!")},
        // no row
        {QVariant(), QStringLiteral("<не установлена>"), QStringLiteral("Обновите базу!")},
        // a prefix of the required version is smaller
        {QStringLiteral("WxUpd!_2018"), QStringLiteral("WxUpd!_2018"), QStringLiteral("Обновите базу!")},
    };
    for (const auto& c : cases) {
        const QString shown = dbVersionOf(c.dbver);
        // The warning is worked out from the shown text, not the raw value, so the cut to 25
        // characters happens before the comparison.
        EXPECT_EQ(shown, c.shown) << c.dbver.toString().toStdString();
        EXPECT_EQ(versionWarning(shown), c.warning) << c.dbver.toString().toStdString();
    }
}

TEST(VersionCheck, ComparesCyrillicAsSingleByteCodePage)
{
    // In CP1251 every Cyrillic letter sorts above every Latin one.
    EXPECT_GT(compareDbVersions(QStringLiteral("а"), QStringLiteral("z")), 0);
    // The placeholder for a missing version begins with a character that sorts below the W of the
    // required one, so it counts as older and needs no case of its own.
    EXPECT_LT(compareDbVersions(QStringLiteral("<не установлена>"), RequiredDBVersion), 0);
}

TEST(UslOk, ByTypeOfStayAndPaymentKind)
{
    // Stay 1 depends on the payment kind: 1, 6 and 7 give 1, 11 and 12, while 2 and 5 give 0.
    // Stays 2, 3 and 4 give 22, 23 and 24 for the kinds tried, and stays 0 and 5 give 0.
    struct { int tip, oplat, expected; } cases[] = {
        {1, 1, 1}, {1, 6, 11}, {1, 7, 12}, {1, 2, 0}, {1, 5, 0},
        {2, 1, 22}, {2, 6, 22}, {3, 1, 23}, {3, 2, 23}, {4, 7, 24},
        {5, 1, 0}, {0, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UslOk(c.tip, c.oplat), c.expected) << c.tip << "/" << c.oplat;
}

TEST(ReportGrid, RowColours)
{
    const auto lime = QColor(0, 255, 0), blue = QColor(0, 0, 255), white = QColor(255, 255, 255);
    // An ordinary row sets neither colour, which is different from setting white.
    auto local = reportRowColours(QStringLiteral("0"), 1);
    EXPECT_FALSE(local.background.has_value());
    EXPECT_FALSE(local.font.has_value());
    auto inog = reportRowColours(QStringLiteral("1"), 1);
    EXPECT_EQ(inog.background, lime);
    EXPECT_FALSE(inog.font.has_value());
    auto budget = reportRowColours(QStringLiteral("0"), 2);
    EXPECT_EQ(budget.background, blue);
    EXPECT_EQ(budget.font, white);
    // Where both conditions hold, payment kind 2 wins: blue with white text, not lime.
    auto inogBudget = reportRowColours(QStringLiteral("1"), 2);
    EXPECT_EQ(inogBudget.background, blue);
    EXPECT_EQ(inogBudget.font, white);
}

TEST(ReportGrid, Filters)
{
    EXPECT_EQ(reportsFilter(3, 6), QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = 3 and OPLAT = 6"));
    // This variant takes only the payment kind and fixes the stay at 1. It writes OPLAT=7 without
    // spaces, unlike the filter above.
    EXPECT_EQ(reportsFilterForOplat(7), QStringLiteral("SEE1 = 1 and SEE2 = 1 and TIP_STAC = 1 and OPLAT=7"));
}

TEST(HospitalList, OptionalColumnsLeaveSelectAndGrouping)
{
    const QString full = lpuSqlText(LpuWhereStac);
    EXPECT_TRUE(full.startsWith(QStringLiteral("select ID, NAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO,")));
    EXPECT_TRUE(full.contains(QStringLiteral("\nwhere is_stac = 1\n")));
    // The first flag drops OLD_GRPS and the second keeps LPU_SELO. The search covers the whole
    // text, so a column left behind in the grouping would fail as well.
    const QString noOld = lpuSqlText(QString(), false, true);
    EXPECT_FALSE(noOld.contains(QStringLiteral("OLD_GRPS")));
    EXPECT_TRUE(noOld.contains(QStringLiteral("LPU_SELO")));
}

TEST(ServerHost, HostPartOfServerText)
{
    // The host is what stands before the first colon, with a port after a slash kept. Without a
    // colon it is empty, and a Windows path yields its one-character drive letter.
    EXPECT_EQ(serverHostOf(QStringLiteral("localhost:/data/stac.fdb")), QStringLiteral("localhost"));
    EXPECT_EQ(serverHostOf(QStringLiteral("127.0.0.1/3051:/data/stac.fdb")), QStringLiteral("127.0.0.1/3051"));
    EXPECT_EQ(serverHostOf(QStringLiteral("/data/stac.fdb")), QString());
    EXPECT_EQ(serverHostOf(QStringLiteral("D:\\Bases\\STAC.FDB")).size(), 1);
}

TEST(ReportHistory, MoneyText)
{
    // Amounts are whole ten-thousandths: 8245000 is 824.5000. Small values need leading zeros, so
    // 7 becomes 0.0007, and the sign stays in front.
    EXPECT_EQ(money4Text(8245000), QStringLiteral("824.5000"));
    EXPECT_EQ(money4Text(-12500), QStringLiteral("-1.2500"));
    EXPECT_EQ(money4Text(7), QStringLiteral("0.0007"));
}
