/*
 * Fixes the exact results of the text, money, date, version, checksum and code-page routines. Most
 * tests walk a table of inputs and expected values, and use EXPECT so that one wrong row does not
 * hide the rest; the input is added to the failure message to identify the row. Amounts enter as
 * decimal text through Currency, which keeps binary rounding out of the expected values. The tests
 * share no state and can run in any order.
 */
#include "TolvekUtils.h"

#include <gtest/gtest.h>

using namespace zared::tolvek;

namespace {

// The Cyrillic literals must reach this as UTF-8, so the source file has to stay in that encoding.
QString U(const char* s) { return QString::fromUtf8(s); }

TEST(TextRoutines, TrimAndReverse)
{
    // Control characters go from both ends together with blanks, while the blank inside the text
    // stays.
    EXPECT_EQ(TrimText(QString::fromLatin1("\x01\t  ab c \r\n\x1f")), QStringLiteral("ab c"));
    EXPECT_EQ(TrimText(QStringLiteral(" \x7f")), QStringLiteral("\x7f")); // 127 is not trimmed
    // The text is trimmed before it is reversed; otherwise the outer blanks would reappear at the
    // opposite ends.
    EXPECT_EQ(ReverseText(U("  абв1 ")), U("1вба"));
    EXPECT_EQ(ReverseText(QString()), QString());
}

struct BetweenCase {
    const char* start;
    const char* end;
    const char* text;
    // Chooses the last start delimiter instead of the first, and also changes what happens when no
    // end delimiter follows.
    bool fromEnd;
    const char* expected;
};

TEST(TextRoutines, TextBetweenCases)
{
    // In "A_1=B_22=C" the last "_" is followed by "22" up to the next "="; a search from the front
    // would give "1". A missing end delimiter keeps all of "22" when searching from the end, but
    // cuts "bc" to "b" when searching from the front. A missing start delimiter gives an empty
    // text, not the whole input.
    const BetweenCase cases[] = {
        {"_", "=", "ABC_12=xyz", true, "12"},
        {"_", "=", "ABC", true, ""},
        {"_", "=", "A_1=B_22=C", true, "22"},      // the last start delimiter
        {"_", "=", "A_1=B_22", true, "22"},        // no end delimiter after it: all the rest
        {"<", ">", "a<bc", false, "b"},            // no end delimiter: last character dropped
        {"<", ">", "a<bc>d", false, "bc"},
        {"<", ">", "abc", false, ""},
        {"<", ">", "abc<", false, ""},
        {"FILE=", ";", "X;FILE=abc.xml;Y", false, "abc.xml"},
        {"<", "", "a<bcd", false, "bc"},           // empty end delimiter as none
        {"", ">", "a<bcd", false, ""},             // empty start delimiter is never found
    };
    for (const BetweenCase& c : cases)
        EXPECT_EQ(TextBetween(U(c.start), U(c.end), U(c.text), c.fromEnd), U(c.expected))
            << c.start << " " << c.end << " " << c.text << " " << c.fromEnd;
}

TEST(TextRoutines, CodeDigitByLength)
{
    // After trimming, seven characters give their first digit, so " 4234567 " gives 4. With twelve
    // or more the twelfth character counts, raised by two: 3 gives 5 and 0 gives 2. The lengths 0,
    // 8 and 11 give 0.
    const struct {
        const char* code;
        int expected;
    } cases[] = {
        {"1234567", 1},          {" 4234567 ", 4},     {"12345678", 0}, {"12345678903", 0},
        {"ABCDEFGHIJK3", 5},     {"ABCDEFGHIJK0XYZ", 2}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeDigit(U(c.code)), c.expected) << c.code;
    // The length selects the position first; a non-digit found there throws instead of giving 0.
    // Here it is the first of seven characters, below the twelfth of twelve.
    EXPECT_THROW(CodeDigit(QStringLiteral("A234567")), ConversionError);
    EXPECT_THROW(CodeDigit(QStringLiteral("12345678903X")), ConversionError);
}

TEST(MoneyText, CurrencyToText2RoundsHalvesToEven)
{
    // A half goes to the even hundredth: 0.125 is 12.5 hundredths and becomes 0.12, 0.135 is 13.5
    // and becomes 0.14. 0.1251 is past the half, so it goes up. -0.005 becomes zero and must lose
    // its minus sign, and 99999999.995 carries through every nine.
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"5", "5.00"},         {"1234.5", "1234.50"}, {"0.125", "0.12"},   {"-3.5", "-3.50"},
        {"0.135", "0.14"},     {"0.1250", "0.12"},    {"0.1251", "0.13"},  {"0.1249", "0.12"},
        {"2.675", "2.68"},     {"-0.015", "-0.02"},   {"-0.005", "0.00"},  {"0", "0.00"},
        {"99999999.995", "100000000.00"},             {"12345678901.2345", "12345678901.23"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurrencyToText2(Currency::fromText(QString::fromLatin1(c.value))),
                  QString::fromLatin1(c.expected))
            << c.value;
}

TEST(MoneyText, SumInWordsExamplesAndForms)
{
    // The noun follows the last two digits: 11 to 14 take the "рублей" form, otherwise a last
    // digit of 1 takes "рубль", 2 to 4 "рубля" and the rest "рублей". So 21 ends in "рубль" but
    // 111 in "рублей". Thousands are feminine ("одна", "две"), millions masculine. Zero roubles
    // are left out, while kopecks are always written with two digits.
    const struct {
        const char* amount;
        const char* expected;
    } cases[] = {
        {"1234.56", "одна тысяча двести тридцать четыре рубля 56 копеек"},
        {"2000000", "два миллиона рублей 00 копеек"},
        {"21.21", "двадцать один рубль 21 копейка"},
        {"0.07", "07 копеек"},
        {"0", "00 копеек"},
        {"1000", "одна тысяча рублей 00 копеек"},
        {"1000000", "один миллион рублей 00 копеек"},
        {"111.12", "сто одиннадцать рублей 12 копеек"},
        // one, two, five and eleven in each order
        {"1", "один рубль 00 копеек"},
        {"2", "два рубля 00 копеек"},
        {"5", "пять рублей 00 копеек"},
        {"11", "одиннадцать рублей 00 копеек"},
        {"2000", "две тысячи рублей 00 копеек"},
        {"5000", "пять тысяч рублей 00 копеек"},
        {"11000", "одиннадцать тысяч рублей 00 копеек"},
        {"1000000", "один миллион рублей 00 копеек"},
        {"5000000", "пять миллионов рублей 00 копеек"},
        {"11000000", "одиннадцать миллионов рублей 00 копеек"},
        {"0.01", "01 копейка"},
        {"0.02", "02 копейки"},
        {"0.05", "05 копеек"},
        {"0.11", "11 копеек"},
        {"0.12", "12 копеек"},
        {"0.14", "14 копеек"},
        {"0.22", "22 копейки"},
        {"0.31", "31 копейка"},
        {"20000", "двадцать тысяч рублей 00 копеек"},
        {"1001", "одна тысяча один рубль 00 копеек"},
        {"3012014.04", "три миллиона двенадцать тысяч четырнадцать рублей 04 копейки"},
        {"999999999.99", "девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч "
                         "девятьсот девяносто девять рублей 99 копеек"},
        // halves of a kopeck go to the even neighbour
        {"10.125", "десять рублей 12 копеек"},
        {"10.135", "десять рублей 14 копеек"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SumInWords(Currency::fromText(QString::fromLatin1(c.amount))), U(c.expected))
            << c.amount;
    // A billion and a negative amount are refused with an exception, not spelled out in part.
    EXPECT_THROW(SumInWords(Currency::fromText(QStringLiteral("1000000000"))), std::out_of_range);
    EXPECT_THROW(SumInWords(Currency::fromText(QStringLiteral("-1"))), std::out_of_range);
}

TEST(DateRoutines, MonthEndFollowsTheCalendar)
{
    // A date that is already the last day stays as it is, and December must end in its own year.
    // 2000 is divisible by 400 and so keeps its 29 February.
    const struct {
        QDate d;
        QDate expected;
    } cases[] = {
        {QDate(2024, 1, 15), QDate(2024, 1, 31)}, {QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2024, 2, 10), QDate(2024, 2, 29)}, {QDate(2000, 2, 3), QDate(2000, 2, 29)},
        {QDate(2024, 4, 30), QDate(2024, 4, 30)}, {QDate(2024, 12, 1), QDate(2024, 12, 31)},
        // A year divisible by 100 but not 400 has no 29 February: the end must be a real day.
        {QDate(2100, 2, 5), QDate(2100, 2, 28)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonthEnd(c.d), c.expected) << c.d.toString("dd.MM.yyyy").toStdString();
}

TEST(VersionText, ThirdNumberShiftedAndHalvedBack)
{
    // The third number is doubled and takes the top bit of the 16-bit build number as its low bit:
    // 34 with build 0 gives 68. ProgVersionText halves an even result back to 34, but leaves an
    // odd one alone, so 5 with build 40000 gives 11.
    EXPECT_EQ(FileVersionText2({7, 8, 34, 0}), QStringLiteral("7.8.68"));
    EXPECT_EQ(ProgVersionText({7, 8, 34, 0}), QStringLiteral("7.8.34"));
    EXPECT_EQ(ProgVersionText({1, 0, 3, 12}), QStringLiteral("1.0.3"));
    // a build number of 32768 or more sets the low bit: the third number stays odd
    EXPECT_EQ(ProgVersionText({2, 1, 5, 40000}), QStringLiteral("2.1.11"));
    // Without version numbers both texts are empty.
    EXPECT_EQ(FileVersionText2({}), QString());
    EXPECT_EQ(ProgVersionText({}), QString());
}

TEST(AssociatedProgramTest, CommandIsCleaned)
{
    // A quoted program keeps the blanks inside its path and loses the quotes; the "%1" argument is
    // dropped whether quoted or not.
    const struct {
        const char* command;
        const char* expected;
    } cases[] = {
        {"\"/usr/bin/rar\" \"%1\"", "/usr/bin/rar"},
        {"/usr/bin/rar %1", "/usr/bin/rar"},
        {"\"/opt/my archiver/rar\"", "/opt/my archiver/rar"},
        {"/usr/bin/rar", "/usr/bin/rar"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QString cmd = U(c.command);
        EXPECT_EQ(AssociatedProgram(QStringLiteral("rar"),
                                    [&](const QString& ext) { return ext == "rar" ? cmd : QString(); }),
                  U(c.expected))
            << c.command;
    }
    EXPECT_EQ(AssociatedProgram(QStringLiteral("zip"), [](const QString&) { return QString(); }), QString());
    // A null lookup counts as no program found and must not be called.
    EXPECT_EQ(AssociatedProgram(QStringLiteral("rar"), nullptr), QString());
}

TEST(Checksum, MD5OverWindowsCyrillicBytes)
{
    // The digest is compared exactly, in upper-case hex. "abc" has the same bytes in both
    // encodings, so the Cyrillic rows are what tells the code page apart. "Ё" and "ё" lie outside
    // the continuous run of letters in CP1251, which would expose a conversion by a fixed offset.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        // digests of the CP1251 bytes; over UTF-8 "абв" would give 9817DE3F...
        {"абв", "EA98577C7C89E3C4F0F84F8BF584F486"},
        {"Иванов Иван Иванович 1234567890", "7F39B37F3CA56E4BBD86D7F48C9CEB3B"},
        {"ЁёAz", "CF87BF4C5B1B97AAF30C05A93C796B45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5String(U(c.text)), QString::fromLatin1(c.expected)) << c.text;
}

TEST(CodePages, OemTextDetectionAndConversion)
{
    const QByteArray oemName = QByteArray("\x88\xa2\xa0\xad\xae\xa2"); // "Иванов" in CP866
    const QByteArray ansiName = QByteArray("\xc8\xe2\xe0\xed\xee\xe2"); // "Иванов" in CP1251
    // In the box-drawing rows one value fills three bytes of four, which is over half, while four
    // different values have a quarter each. Empty and plain ASCII input is not taken for DOS text.
    const struct {
        QByteArray bytes;
        bool oem;
    } cases[] = {
        {QByteArray(), false},
        {QByteArray("Ivanov 123"), false},
        {oemName, true},
        {ansiName, false},
        // DOS box-drawing only: one byte value over half of them reads as DOS text
        {QByteArray("\xc4\xc4\xc4\xb3"), true},
        // box-drawing range with no dominant value: neither code page wins, not DOS
        {QByteArray("\xc4\xc5\xc6\xc7"), false},
    };
    // Printed as hex, because the bytes are not readable text in a failure message.
    for (const auto& c : cases)
        EXPECT_EQ(IsOemText(c.bytes), c.oem) << c.bytes.toHex().constData();

    // Raw bytes are decoded by the code page detected, so both spellings give the same name.
    EXPECT_EQ(OemToAnsiIfOem(oemName), U("Иванов"));
    EXPECT_EQ(OemToAnsiIfOem(ansiName), U("Иванов"));
    // A DOS name read as if it were CP1251 is recovered from its bytes.
    EXPECT_EQ(OemToAnsiIfOem(FromCp1251(oemName)), U("Иванов"));
    // Text that is already right must come back unchanged, so converting twice does no harm here.
    EXPECT_EQ(OemToAnsiIfOem(U("Петров")), U("Петров"));
}

} // namespace
