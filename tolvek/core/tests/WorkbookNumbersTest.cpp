// Numbers read from hospitals' workbooks: typed as texts, between captions and merged cells,
// computed by formulas, read back from a saved file.
#include "WorkbookNumbers.h"

#include "platform/testing/TempDir.h"
#include "platform/xlsx/Workbook.h"

#include <gtest/gtest.h>

using namespace zared;
using namespace zared::tolvek;

namespace {

const QChar kNbsp(0x00A0);
const QChar kNarrowNbsp(0x202F);

TEST(WorkbookNumbers, TextsThatSpellANumberAndTextsThatDoNot)
{
    const struct {
        QString text;
        std::optional<qint64> raw; // the amount in 1/10000
    } cases[] = {
        {QStringLiteral("78000"), 780000000},
        {QStringLiteral(" 45000.5 "), 450005000},
        {QStringLiteral("45 000,50"), 450005000},
        {QStringLiteral("1") + kNbsp + QStringLiteral("234") + kNbsp + QStringLiteral("567,89"), 12345678900},
        {QStringLiteral("12") + kNarrowNbsp + QStringLiteral("000"), 120000000},
        {QStringLiteral("-1 500,05"), -15000500},
        {QStringLiteral("+7"), 70000},
        {QStringLiteral("0,123456"), 1235},    // more places than money: to the ten-thousandth, halves to even
        {QStringLiteral("1E3"), 10000000},
        {QStringLiteral("Стоимость"), std::nullopt},
        {QStringLiteral("см. выше"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("12,50 руб"), std::nullopt},
        {QStringLiteral("1.234,50"), std::nullopt},
        {QStringLiteral("12,5,3"), std::nullopt},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral("inf"), std::nullopt},
        {QStringLiteral("1E300"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<Currency> amount = AmountFromCellText(c.text);
        ASSERT_EQ(amount.has_value(), c.raw.has_value());
        if (c.raw)
            EXPECT_EQ(amount->raw, *c.raw);
        if (c.raw && c.text != QStringLiteral("1E300"))
            EXPECT_TRUE(NumberFromCellText(c.text).has_value());
    }
    EXPECT_EQ(NumberFromCellText(QStringLiteral("45 000,50")), 45000.5);
    EXPECT_FALSE(NumberFromCellText(QStringLiteral("Стоимость")).has_value());
}

// A register row as hospitals leave it, saved and opened again as the intake opens it.
TEST(WorkbookNumbers, CellsOfASavedHospitalRegister)
{
    zared::testing::TempDir dir;
    const QString path = dir.file(QStringLiteral("sreestr1.xls"));
    {
        xlsx::Workbook book;
        auto& s = book.activeSheet();
        s.setText(7, 14, QStringLiteral("Стоимость"));
        s.setText(8, 14, QStringLiteral("45") + kNbsp + QStringLiteral("000,00"));
        s.setNumber(9, 14, 33000);
        s.setFormula(10, 14, QStringLiteral("N9+45000"));
        s.setNumber(11, 14, 1200.25);
        s.merge(xlsx::RangeRect(11, 14, 12, 14)); // row 12 lies under the merge
        s.setValue(13, 14, xlsx::CellValue::ofError(QStringLiteral("#DIV/0!")));
        s.setBool(14, 14, true);
        s.setText(15, 14, QStringLiteral("  "));
        book.saveAs(path);
    }
    const auto book = xlsx::Workbook::open(path);
    const xlsx::Worksheet& s = book->activeSheet();
    const struct {
        int row;
        std::optional<qint64> raw;
    } cells[] = {
        {7, std::nullopt},          // the caption
        {8, 450000000},             // typed as text
        {9, 330000000},             // a number
        {10, 780000000},            // a formula's value
        {11, 12002500},             // a merge's upper left cell
        {12, std::nullopt},         // covered by the merge: empty, as the spreadsheet reads it
        {13, std::nullopt},         // an error value
        {14, std::nullopt},         // a logical value
        {15, std::nullopt},         // blanks only
        {16, std::nullopt},         // nothing at all
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.row);
        const std::optional<Currency> amount = CellAmount(s, c.row, 14);
        ASSERT_EQ(amount.has_value(), c.raw.has_value());
        EXPECT_EQ(CellNumber(s, c.row, 14).has_value(), c.raw.has_value());
        if (c.raw)
            EXPECT_EQ(amount->raw, *c.raw);
    }
}

} // namespace
