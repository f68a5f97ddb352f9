/*
 * Checks three lookups that answer from a kind number alone or with a field name: which pages a
 * kind opens, which row of ZARED it stands on, and which field a cost column reads under a payment
 * kind.
 */
#include "RefBookKinds.h"

#include <gtest/gtest.h>

using namespace zared::vorlask;

TEST(RefBookKinds, PagesOfEveryKind)
{
    // Kinds 1 to 5 and 7 to 11 stand on the page one below their number, kinds 12 to 26 on their
    // own; kind 6 has two pages, and kind 30 takes 27.
    struct Case {
        int kind;
        QList<int> pages;
    } cases[] = {
        {1, {0}}, {2, {1}}, {3, {2}}, {4, {3}}, {5, {4}}, {6, {5, 11}}, {7, {6}}, {8, {7}}, {9, {8}}, {10, {9}},
        {11, {10}}, {12, {12}}, {13, {13}}, {14, {14}}, {15, {15}}, {16, {16}}, {17, {17}}, {18, {18}}, {19, {19}},
        {20, {20}}, {21, {21}}, {22, {22}}, {23, {23}}, {24, {24}}, {25, {25}}, {26, {26}}, {28, {28}}, {30, {27}},
        {27, {}}, {29, {}}, {0, {}}, {31, {}}, // kinds that show nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(PagesOfKind(c.kind), c.pages) << "kind " << c.kind;
}

TEST(RefBookKinds, RequisitesKindsStandOnTheirRow)
{
    EXPECT_EQ(ZaredRowOfKind(16), 1);
    EXPECT_EQ(ZaredRowOfKind(19), 4);
    EXPECT_EQ(ZaredRowOfKind(20), 3);
    EXPECT_EQ(ZaredRowOfKind(21), 2);
    EXPECT_EQ(ZaredRowOfKind(25), 5);
    EXPECT_EQ(ZaredRowOfKind(6), 0);
}

TEST(RefBookKinds, CostColumnsFollowThePaymentKind)
{
    // Payment kind 2 adds the suffix once, 1 removes it, while 6 and 7 leave the field as it came.
    struct Case {
        QString field;
        int oplat;
        QString suffix;
        QString shown;
    } cases[] = {
        {"COST", 2, "B", "COSTB"},  {"COSTB", 2, "B", "COSTB"},    {"COSTB", 1, "B", "COST"},
        {"COST", 1, "B", "COST"},   {"COSTB", 6, "B", "COSTB"},    {"COST", 7, "B", "COST"},
        {"K_DEN", 2, "_B", "K_DEN_B"}, {"K_DEN_B", 1, "_B", "K_DEN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CostColumnField(c.field, c.oplat, c.suffix), c.shown) << c.field.toStdString() << " " << c.oplat;
}
