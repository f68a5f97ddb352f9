#include "CopyRangeU.h"

#include <gtest/gtest.h>

using namespace zared;

namespace {

TEST(CopyRangeToTest, CopiesValuesFormulasAndFormatsOfATemplateBlock)
{
    xlsx::Workbook book;
    xlsx::Worksheet& s = book.activeSheet();
    s.setText(1, 1, QStringLiteral("Итого"));
    s.setNumber(1, 2, 5);
    s.setNumber(2, 2, 7);
    s.setFormula(3, 2, QStringLiteral("SUM(B1:B2)"));
    s.range(QStringLiteral("A1")).setBold(true);

    CopyRangeTo(book, QStringLiteral("A1:B3"), 10, 3);
    EXPECT_EQ(s.text(10, 3), QStringLiteral("Итого"));
    EXPECT_TRUE(s.style(10, 3).font.bold);
    EXPECT_EQ(s.number(12, 4), 12.0);
    EXPECT_EQ(s.formula(12, 4), QStringLiteral("=SUM(D10:D11)"));
    EXPECT_EQ(s.selection().address(), QStringLiteral("C10:D12"));
    // the source block stays as it was
    EXPECT_EQ(s.formula(3, 2), QStringLiteral("=SUM(B1:B2)"));
    EXPECT_THROW(CopyRangeTo(book, QStringLiteral("no range"), 1, 1), xlsx::Error);
}

} // namespace
