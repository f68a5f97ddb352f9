// The diagnosis list matcher of the group summary: every item form, its edges and broken items.

#include "DiagCodeList.h"

#include <gtest/gtest.h>

using namespace zared::vorlask;

namespace {

struct Case {
    const char* code;
    const char* list;
    bool expected;
};

TEST(DiagInCodeList, EveryItemForm)
{
    const Case cases[] = {
        // a category and its sub-codes of one and two digits
        {"I20", "I20", true}, {"I20.1", "I20", true}, {"I20.11", "I20", true}, {"I21", "I20", false},
        {"I20.1X", "I20", false},
        // "I21.": the item itself or its category, nothing else
        {"I21.4", "I21.", false}, {"I21", "I21.", true}, {"I21.", "I21.", true},
        // "I20.1": the item or the item and one digit
        {"I20.1", "I20.1", true}, {"I20.15", "I20.1", true}, {"I20.2", "I20.1", false}, {"I20", "I20.1", false},
        // six and seven characters: the item alone
        {"I20.11", "I20.11", true}, {"I20.12", "I20.11", false}, {"S72.001", "S72.001", true},
        // a 7-character code is cut to 6 unless it is the whole list
        {"S72.001", "S72.001,K35", false}, {"S72.001", "S72.00,K35", true},
        // range of categories
        {"I21.4", "I20-I25", true}, {"I25.99", "I20-I25", true}, {"I26", "I20-I25", false}, {"A05", "A5-A10", false},
        {"A05.1", "A01-A10", true}, {"I22", "I25-I20", false}, {"K22", "I20-K25", false},
        // "I20.1-I25": the start, the end category, the start category's one-digit sub-codes, the
        // following categories
        {"I21.4", "I20.1-I25", true}, {"I20.1", "I20.1-I25", true}, {"I20.0", "I20.1-I25", true},
        {"I20", "I20.1-I25", false}, {"I25", "I20.1-I25", true}, {"I26", "I20.1-I25", false},
        {"A03.2", "A01.5-A09", true},
        // "I20-I25.9"
        {"I25.99", "I20-I25.9", true}, {"I20", "I20-I25.9", true}, {"I20.3", "I20-I25.9", true},
        {"I25.9", "I20-I25.9", true}, {"I25.95", "I20-I25.9", true}, {"I26", "I20-I25.9", false},
        {"I25.85", "I25-I25.8", true}, {"I25.9", "I25-I25.8", true}, {"I26.1", "I25-I25.8", false},
        // same category "I20.1-I20.5": one digit in range, or such a digit and one more
        {"I20.3", "I20.1-I20.5", true}, {"I20.35", "I20.1-I20.5", true}, {"I20.6", "I20.1-I20.5", false},
        {"I20.0", "I20.1-I20.5", false},
        // and through the general 11-character form: the start, its one-digit follow-ups, the category
        {"I20.1", "I20.1-I20.5", true}, {"I20", "I20.1-I20.5", true},
        // general "I20.1-I25.9"
        {"I20.1", "I20.1-I25.9", true}, {"I20.15", "I20.1-I25.9", true}, {"I23.4", "I20.1-I25.9", true},
        {"I25", "I20.1-I25.9", true}, {"I20.2", "I20.1-I25.9", false}, {"I26.1", "I20.1-I25.9", false},
        // "I20.10-I20.19" and numbers under ten
        {"I20.12", "I20.10-I20.19", true}, {"I20.19", "I20.10-I20.19", true}, {"I20.20", "I20.10-I20.19", false},
        {"I20.05", "I20.03-I20.11", true}, {"I20.5", "I20.03-I20.11", true}, {"I20.11", "I20.03-I20.11", true},
        {"I20.12", "I20.03-I20.11", false},
        // "*" and "+" leave the code; K35.80* is cut to K35.80
        {"K35.80*", "K35.8", true}, {"A18.1+", "A18.1", true},
        // F10.0-F19.9 reads as F10-F19.9
        {"F15.2", "F10.0-F19.9", true}, {"F10", "F10.0-F19.9", true}, {"F20", "F10.0-F19.9", false},
        // lists: any item; blanks around the list go, blanks inside an item make it fit no short form
        {"K35.8", " I20,K35.8 ", true}, {"K35.8", "I20, K35.8", false}, {"K40", "I20,K35.8", false},
        // items that fit no form match nothing
        {"I20", "I2", false}, {"I20", "", false}, {"I20.1", "I20x1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiagInCodeList(QString::fromUtf8(c.code), QString::fromUtf8(c.list)), c.expected)
            << c.code << " in " << c.list;
}

TEST(DiagInCodeList, ABrokenRangeIsAnErrorNotAMiss)
{
    EXPECT_THROW(DiagInCodeList("I21", "I2X-I25"), DiagListError);
    // every item is examined: a broken item after a match is still reported
    EXPECT_THROW(DiagInCodeList("K35", "K35,I20-IAB"), DiagListError);
    EXPECT_THROW(DiagInCodeList("I21", "I20.1-I2Y.9"), DiagListError);
}

TEST(DiagInCodeList, ReplaceAllTextReplacesEveryOccurrence)
{
    QString r;
    ReplaceAllText("a*b**c", "*", "", r);
    EXPECT_EQ(r, "abc");
    ReplaceAllText("aaa", "a", "ab", r);
    EXPECT_EQ(r, "ababab");
}

} // namespace
