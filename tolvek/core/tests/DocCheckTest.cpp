/*
 * Checks CheckDocument against a table of document types, series and numbers, and the matcher
 * MatchesPattern on its own. The table runs through type codes 0 to 28: each type that has a form
 * appears with at least one accepted and one refused document, while 0, 19, 20 and 28 are refused
 * with a number that types 6 and 26 accept. The tests share no state, so their order does not
 * matter.
 */
#include "DocCheck.h"

#include <gtest/gtest.h>

using namespace zared::tolvek;

namespace {

// Decodes the literal as UTF-8, so Cyrillic text arrives intact only if the compiler stores narrow
// strings as UTF-8.
QString U(const char* s) { return QString::fromUtf8(s); }

struct DocCase {
    int type;
    const char* series;
    const char* number;
    bool valid;
};

// For every document type one well-formed document and one that breaks its form.
TEST(CheckDocumentTest, EachTypeValidAndInvalid)
{
    // Where both rows of a type share one field, the refusal comes from the other: after the same
    // "Я-", type 24 takes "1200" but not "2222", so a digit may repeat as long as it does not fill
    // the whole number.
    const DocCase cases[] = {
        {1, "IV-АБ", "123456", true},     {1, "IV-AБ", "123456", false}, // Latin A
        {1, "IV-АБ", "000000", false},    {1, "IVXLC-АБ", "123456", false},
        {2, "", "12345678", true},        {2, "AB-12", "19", true},       {2, "AБ", "12", false},
        {3, "ХЛ-ЖЗ", "654321", true},     {3, "ХЛ-ЖЗ", "65432", false},
        {4, "АБ", "1234567", true},       {4, "", "1234567", false},
        {5, "МН 12", "12345678", true},   {5, "МН", "123456789", false},
        {6, "ЯЯ", "123456", true},        {6, "ЁЖ", "123456", false},    // Ё lies outside А-Я
        {7, "АБ", "1234567", true},       {7, "АБ", "12345", false},
        {8, "12", "1234567", true},       {8, "1A", "1234567", false},
        {9, "", "1234567890", true},      {9, "", "12345678901", false},
        {10, "X1", "12", true},            {10, "x1", "12", false},         // case-sensitive
        {11, "AБ-1", "12345678", true},   {11, "AБ", "", false},
        {12, "", "12", true},             {12, "", "1a", false},
        {13, "Z", "98", true},            {13, "Z", "11", false},         // one repeated digit
        {14, "12 34", "123456", true},    {14, "1234", "123456", false},
        {15, "45", "1234567", true},      {15, "45", "123456", false},
        {16, "ВГ", "123456", true},       {16, "ВГ1", "123456", false},
        {17, "ДЕ", "123456", true},       {17, "де", "123456", false},
        {18, "A,Б", "1234567890", true},  {18, "A.Б", "1234567890", false},
        {21, "", "123456789012", true},   {21, "", "1234567890123", false},
        {22, "ABC", "12", true},          {22, "ABC", "", false},
        {23, "1 2", "21", true},          {23, "?", "21", false},
        {24, "Я-", "1200", true},         {24, "Я-", "2222", false},
        {25, "12", "1234567", true},      {25, "1Б", "1234567", false},
        {26, "", "123456", true},         {26, "AB", "123456", false},
        {27, "", "10", true},              {27, "A Б", "10", false},
        {0, "", "123456", false},         {19, "", "123456", false},
        {20, "", "123456", false},        {28, "", "123456", false},
    };
    for (const DocCase& c : cases)
        EXPECT_EQ(CheckDocument(c.type, U(c.series), U(c.number)), c.valid)
            << c.type << " '" << c.series << "' '" << c.number << "'";
}

TEST(CheckDocumentTest, ANumberOfOneCharacterIsRefused)
{
    EXPECT_FALSE(CheckDocument(2, QString(), QStringLiteral("1")));   // "1" alone is one repeated char
    EXPECT_TRUE(CheckDocument(2, QString(), QStringLiteral("10")));
}

TEST(MatchesPatternTest, WholeTextAndAlternatives)
{
    EXPECT_TRUE(MatchesPattern(QStringLiteral("12"), QStringLiteral("\\d{2}|[А-Я]{2}")));
    EXPECT_TRUE(MatchesPattern(U("ЖЖ"), QStringLiteral("\\d{2}|[А-Я]{2}")));
    // Each half fits one alternative, but neither covers all four characters. Anchors without a
    // group, as in ^\d{2}|[А-Я]{2}$, would accept this text by its first two digits.
    EXPECT_FALSE(MatchesPattern(U("12ЖЖ"), QStringLiteral("\\d{2}|[А-Я]{2}")));
    EXPECT_FALSE(MatchesPattern(QStringLiteral("1234567"), QStringLiteral("\\d{6}")));
    EXPECT_TRUE(MatchesPattern(QString(), QStringLiteral("^$")));
    // A blank is not trimmed away, so it does not count as empty.
    EXPECT_FALSE(MatchesPattern(QStringLiteral(" "), QStringLiteral("^$")));
    EXPECT_FALSE(MatchesPattern(QStringLiteral("١٢"), QStringLiteral("\\d{2}"))); // only ASCII digits
    // An unclosed class throws instead of returning false, so a broken pattern cannot pass for a
    // text that does not match.
    EXPECT_THROW(MatchesPattern(QStringLiteral("a"), QStringLiteral("[a")), std::invalid_argument);
}

} // namespace
