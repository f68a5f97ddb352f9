/*
 * Checks how a Field turns the QVariant it holds into fixed-point units, numbers, dates and text.
 * Each Field is built directly from a value, so no database is needed. Nulls read as empty values,
 * while text that is no number throws DbError. The text forms must stay the same under any default
 * locale.
 */
#include "platform/db/DbError.h"
#include "platform/db/Field.h"

#include <gtest/gtest.h>

using zared::db::DbError;
using zared::db::Field;

TEST(Field, FixedPointReadsAreExactAndRoundHalfAwayFromZero)
{
    struct Case {
        QVariant value;
        int scale;
        // Units of the last place: -3 at scale 4 is -30000. The double 1.005 lies slightly below
        // its decimal, so the rounding must follow the decimal it stands for to reach 101.
        qint64 expected;
    } cases[] = {
        {QVariant(0.1 + 0.2), 2, 30},                       // 0.30000000000000004
        {QVariant(12345678.91), 2, 1234567891},
        {QVariant(-0.29), 2, -29},
        {QVariant(1.005), 2, 101},                          // NUMERIC(15,4) 1.0050 -> 1.01
        {QVariant(-1.005), 2, -101},
        {QVariant(2.675), 2, 268},
        {QVariant(1234.5678), 4, 12345678},
        {QVariant(QStringLiteral("12345678901234.5678")), 4, 123456789012345678LL},
        {QVariant(QStringLiteral("-0.125")), 2, -13},
        {QVariant(QStringLiteral(" 7 ")), 2, 700},
        {QVariant(42), 2, 4200},
        {QVariant(qint64(-3)), 4, -30000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Field("F", c.value).asFixed(c.scale), c.expected) << c.value.toString().toStdString();
}

TEST(Field, NullReadsAsEmptyValuesAndTextThatIsNoNumberThrows)
{
    const Field null("F", QVariant());
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.asString(), QString());
    EXPECT_EQ(null.asInt(), 0);
    // A null and a stored zero read alike here; isNull tells them apart.
    EXPECT_EQ(null.asKopecks(), 0);
    EXPECT_FALSE(null.asDate().isValid());

    // Text is taken whole or not at all: "12a" does not read as 12.
    EXPECT_THROW(Field("F", QStringLiteral("12a")).asKopecks(), DbError);
    EXPECT_THROW(Field("F", QStringLiteral("abc")).asInt(), DbError);
}

TEST(Field, TextFormsDoNotDependOnTheLocale)
{
    // The Russian locale writes a decimal comma, which would show up in the texts below. The
    // default is process-wide, so the test sets it back at its end.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(Field("F", 1234.5).asString(), QStringLiteral("1234.5"));
    EXPECT_EQ(Field("F", QDate(2024, 3, 7)).asString(), QStringLiteral("07.03.2024"));
    EXPECT_EQ(Field("F", QDateTime(QDate(2024, 3, 7), QTime(9, 5, 1))).asString(),
              QStringLiteral("07.03.2024 09:05:01"));
    EXPECT_DOUBLE_EQ(Field("F", QStringLiteral("2.5")).asDouble(), 2.5);
    QLocale::setDefault(QLocale::c());
}

// A timestamp column that holds a date alone (the dates of a stay, of a report) reads as the
// date; any time past midnight, a second included, is kept.
TEST(Field, TimestampsAtMidnightReadAsTheirDate)
{
    const struct {
        // QTime(0, 0) is a valid midnight, unlike the null time of a default QTime.
        QTime time;
        const char* text;
    } cases[] = {
        {QTime(0, 0), "16.03.2018"},
        {QTime(0, 0, 1), "16.03.2018 00:00:01"},
        {QTime(12, 0), "16.03.2018 12:00:00"},
        {QTime(23, 59, 59), "16.03.2018 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Field("F", QDateTime(QDate(2018, 3, 16), c.time)).asString(), QString::fromUtf8(c.text));
}
