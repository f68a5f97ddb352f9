/*
 * Checks the day count and the cleaning of diagnosis codes, two helpers that work without tables
 * or a store.
 */
#include "DiagCode.h"

#include "PricingFixture.h"

#include <gtest/gtest.h>

using namespace zared::pricing;

TEST(DaysBetweenNoLeap, CountsEveryYearAs365Days)
{
    struct Case { QDate from, to; int days; };
    // 1 February to 1 March 2016 gives 28 although that year has a 29 February. An end before the
    // start gives 0.
    const Case cases[] = {
        {QDate(2017, 1, 31), QDate(2017, 3, 1), 29},
        {QDate(2016, 3, 15), QDate(2017, 3, 15), 365},
        {QDate(2016, 3, 1), QDate(2016, 2, 29), 0},
        {QDate(2016, 2, 1), QDate(2016, 3, 1), 28},
        {QDate(2017, 12, 25), QDate(2018, 1, 5), 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaysBetweenNoLeap(c.from, c.to), c.days) << c.from.toString().toStdString() << " " << c.to.toString().toStdString();
    EXPECT_EQ(DaysInMonthNoLeap(2), 28);
    EXPECT_EQ(DaysInMonthNoLeap(13), 0);
}

TEST(NormalizeDiagCode, ConvertsOldCodesOrDropsOneTrailingSign)
{
    const QHash<QString, QString> map{{QStringLiteral("A00.1*"), QStringLiteral("A00.9")}};
    struct Case { const char* code; int year, month; const char* result; };
    // In February 2015 the map decides, and B00.1*, absent from it, keeps its sign. By April 2015
    // the sign is dropped and the map ignored. Blank text comes back as it is.
    const Case cases[] = {
        {"   ", 2017, 5, "   "},
        {"A00.1*", 2017, 5, "A00.1"},
        {"I21.0+", 2018, 1, "I21.0"},
        {"J12.9", 2018, 1, "J12.9"},
        {"A00.1*", 2015, 2, "A00.9"},
        {"B00.1*", 2015, 2, "B00.1*"},
        {"B00.1*", 2015, 4, "B00.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeDiagCode(QString::fromLatin1(c.code), c.year, c.month, map), QString::fromLatin1(c.result))
            << c.code << " " << c.year << "-" << c.month;
}
