/*
 * Checks formula evaluation, number formats and the conversion of entered text, with expected
 * results written out in tables. The tests write cells through a Workbook's sheet and read them
 * back as a value, a number or shown text, so a formula's result is seen only through such a read;
 * the format table calls formatValue directly. The first two tests start from the same small grid,
 * which the fixture refills for each of them, while the others build their own workbook where they
 * need one. Two tests size their chains by the evaluator's depth limit, so they keep exceeding it
 * if the limit changes.
 */
#include "QtPrint.h"
#include "NumberFormat.h"
#include "Workbook.h"

#include <gtest/gtest.h>

using namespace zared::xlsx;

namespace {

// B2:B5 = 10, 20, (empty), 30; C2 = "текст"; D2 = "5" as text.
class XlsxFormulaFixture : public ::testing::Test {
protected:
    // Arguments are row, then column, both counted from 1, so (2, 3) is C2. Row 4 is left out on
    // purpose: the cases on empty cells rely on B4.
    void SetUp() override
    {
        sheet().setNumber(2, 2, 10);
        sheet().setNumber(3, 2, 20);
        sheet().setNumber(5, 2, 30);
        sheet().setText(2, 3, QStringLiteral("текст"));
        sheet().setText(2, 4, QStringLiteral("5"));
    }
    // A new Workbook already has sheet 1. The formula cases reach the same sheet by the name
    // Лист1.
    Worksheet& sheet() { return book.sheet(1); }
    Workbook book;
};

} // namespace

TEST_F(XlsxFormulaFixture, EvaluatesWhatTheReportsWrite)
{
    // Operator cases worked out: (10+20)*2-30/3 is 60-10 = 50, and -10+2^3 is -10+8 = -2. AVERAGE
    // over B2:B5 divides 60 by 3, not by 4.
    struct Case {
        const char* formula;
        CellValue expected;
    } cases[] = {
        {"=SUM(B2:B5)", CellValue::ofNumber(60)},
        {"=SUM(B2,B3,7)", CellValue::ofNumber(37)},
        {"=СУММ(B2:B3)", CellValue::ofNumber(30)},
        {"=SUM(B2:C5)", CellValue::ofNumber(60)},          // text in a range is skipped
        {"=SUM(D2,1)", CellValue::ofNumber(1)},            // ... and in a referenced cell as well
        {"=SUM(\"5\",1)", CellValue::ofNumber(6)},         // a direct text argument counts
        {"=AVERAGE(B2:B5)", CellValue::ofNumber(20)},      // the empty cell is not counted
        {"=AVERAGE(F1:F9)", CellValue::ofError(QStringLiteral("#DIV/0!"))},
        {"=SUM(F1:F9)", CellValue::ofNumber(0)},
        {"=IF(B2>5,\"больше\",\"меньше\")", CellValue::ofText(QStringLiteral("больше"))},
        {"=IF(C2=\"ТЕКСТ\",1,2)", CellValue::ofNumber(1)}, // texts compare without case
        {"=IF(B4=0,\"пусто\")", CellValue::ofText(QStringLiteral("пусто"))},
        {"=IF(B2<0,1)", CellValue::ofBool(false)},
        {"=(B2+B3)*2-B5/3", CellValue::ofNumber(50)},
        {"=-B2+2^3", CellValue::ofNumber(-2)},
        {"=B3/B2*100", CellValue::ofNumber(200)},
        {"=B2/B4", CellValue::ofError(QStringLiteral("#DIV/0!"))},
        {"=C2+1", CellValue::ofError(QStringLiteral("#VALUE!"))},
        {"=D2+1", CellValue::ofNumber(6)},
        {"=\"Итого: \"&B2", CellValue::ofText(QStringLiteral("Итого: 10"))},
        {"=B2>=10", CellValue::ofBool(true)},
        {"=B2<>10", CellValue::ofBool(false)},
        {"=ROUND(2.345,2)", CellValue::ofNumber(2.35)},
        {"=NOSUCH(1)", CellValue::ofError(QStringLiteral("#NAME?"))},
        {"=Лист1!B2+'Лист1'!B3", CellValue::ofNumber(30)},
        {"=Нет!B2", CellValue::ofError(QStringLiteral("#REF!"))},
    };
    for (const Case& c : cases) {
        // Each case overwrites A10, which lies outside every range and cell the cases refer to, so
        // no formula reads itself or an earlier result.
        sheet().setFormula(10, 1, QString::fromUtf8(c.formula));
        const CellValue v = sheet().value(10, 1);
        // The kind is compared separately because false and 0 share the number field: =IF(B2<0,1)
        // has to give a Boolean, not a zero.
        EXPECT_EQ(v.kind, c.expected.kind) << c.formula;
        // Numbers and Booleans are compared with a tolerance for binary fractions. Texts and
        // errors are compared by their text, which for an error is its code, such as #DIV/0!.
        if (c.expected.kind == CellValue::Number || c.expected.kind == CellValue::Boolean)
            EXPECT_NEAR(v.number, c.expected.number, 1e-9) << c.formula;
        else
            EXPECT_EQ(v.text, c.expected.text) << c.formula;
    }
}

TEST_F(XlsxFormulaFixture, ChainedFormulasFollowChangedInputs)
{
    // Offsets count from the formula's own cell: from B6, R[-4]C is B2 and R[-1]C is B5. The
    // formula can then be read back in either notation.
    sheet().setFormulaR1C1(6, 2, QStringLiteral("=SUM(R[-4]C:R[-1]C)"));
    sheet().setFormula(7, 2, QStringLiteral("=B6*2"));
    EXPECT_EQ(sheet().formula(6, 2), QStringLiteral("=SUM(B2:B5)"));
    EXPECT_EQ(sheet().formulaR1C1(6, 2), QStringLiteral("=SUM(R[-4]C:R[-1]C)"));
    // B6 is 60, so B7 is 120. This read also matters for the next step: B7 has been evaluated once
    // before its input changes.
    EXPECT_DOUBLE_EQ(sheet().number(7, 2), 120);
    // Only B4 is written, yet B7, two steps away, must follow: B6 becomes 60+40 = 100 and B7 200.
    sheet().setNumber(4, 2, 40);
    EXPECT_DOUBLE_EQ(sheet().number(7, 2), 200);
    // A circular reference gives 0 instead of looping.
    sheet().setFormula(8, 2, QStringLiteral("=B9"));
    // Closes the loop between B8 and B9.
    sheet().setFormula(9, 2, QStringLiteral("=B8+1"));
    EXPECT_NO_THROW(sheet().value(8, 2));
}

TEST(XlsxNumberFormat, TextAsTheSpreadsheetShowsIt)
{
    // Halves round away from zero (2.5 to 3, -2.5 to -3), and a negative that rounds to zero loses
    // its sign. Both grouping formats give spaces between thousands. In dates the whole part is
    // the day and the fraction the time, so .5 is 12:00. A second section after the semicolon
    // replaces the minus sign.
    struct Case {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {1234.5, "General", "1234.5"},
        {0.1 + 0.2, "General", "0.3"},
        {1234.5, "0", "1235"},
        {2.5, "0", "3"},
        {-2.5, "0", "-3"},
        {1234.5, "0.00", "1234.50"},
        {1234567.891, "# ##0.00", "1 234 567.89"},
        {1234567.891, "#,##0.00", "1 234 567.89"},
        {-0.001, "0.00", "0.00"},
        {0.125, "0.00%", "12.50%"},
        {45356, "dd.mm.yyyy", "05.03.2024"},
        {45356.5, "dd.mm.yyyy hh:mm", "05.03.2024 12:00"},
        {-5, "0.00;(0.00)", "(5.00)"},
        {42, "@", "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatValue(CellValue::ofNumber(c.value), QString::fromUtf8(c.format)), QString::fromUtf8(c.text))
            << c.value << " " << c.format;
    // A numeric format leaves text alone, so leading zeros survive.
    EXPECT_EQ(formatValue(CellValue::ofText(QStringLiteral("007")), QStringLiteral("0.00")), QStringLiteral("007"));
}

TEST(XlsxNumberFormat, CellTextAndValueText)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    // setDate stores a day number and also makes the cell show as a date; valueText gives the
    // number without the format.
    s.setDate(1, 1, QDate(2024, 3, 5));
    EXPECT_EQ(s.text(1, 1), QStringLiteral("05.03.2024"));
    EXPECT_EQ(s.valueText(1, 1), QStringLiteral("45356"));
    s.setNumber(2, 1, 98765.4);
    s.range(QStringLiteral("A2")).setNumberFormat(QStringLiteral("# ##0.00"));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("98 765.40"));
    EXPECT_EQ(s.valueText(2, 1), QStringLiteral("98765.4"));
    s.setText(3, 1, QStringLiteral("12,5"));
    EXPECT_THROW(s.number(3, 1), Error); // the program's decimal separator is "."
    EXPECT_EQ(s.number(4, 1), 0);        // an empty cell reads as 0
}

TEST(XlsxFormula, LongChainsDoNotOverflowTheStack)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    // Row r evaluates to r, since A1 is 1 and each row adds one, so the last row must equal the
    // row count.
    const int rows = 3 * Worksheet::kMaxEvaluationDepth;
    s.setNumber(1, 1, 1);
    for (int r = 2; r <= rows; ++r)
        s.setFormula(r, 1, QStringLiteral("=A%1+1").arg(r - 1));
    // Read from the bottom the chain is deeper than the evaluator recurses; it is then
    // evaluated in row order instead.
    EXPECT_DOUBLE_EQ(s.number(rows, 1), rows);
    // Raising A1 by 100 raises every row by 100, and the whole long chain has to be evaluated
    // again.
    s.setNumber(1, 1, 101);
    EXPECT_DOUBLE_EQ(s.number(rows, 1), rows + 100);
}

TEST(XlsxFormula, UpwardChainsTooDeepAreAnErrorNotACrash)
{
    Workbook book;
    Worksheet& s = book.sheet(1);
    const int rows = 3 * Worksheet::kMaxEvaluationDepth;
    s.setNumber(rows, 1, 1);
    // Each formula refers to the row below it, so going through the rows in order meets every cell
    // before its input and cannot shorten the chain.
    for (int r = 1; r < rows; ++r)
        s.setFormula(r, 1, QStringLiteral("=A%1+1").arg(r + 1));
    EXPECT_EQ(s.value(1, 1).kind, CellValue::Error);
}

TEST(XlsxEnter, TextBecomesWhatItLooksLike)
{
    // Digits alone do not make a number: 0123 becomes 123, but the sixteen-digit string stays text
    // with all its digits. 31.02.2024 is no calendar date and stays text. A leading apostrophe
    // forces text and is itself dropped.
    struct Case {
        const char* text;
        CellValue expected;
        const char* shown;
    } cases[] = {
        {"12", CellValue::ofNumber(12), "12"},
        {" -12.50 ", CellValue::ofNumber(-12.5), "-12.5"},
        {"0123", CellValue::ofNumber(123), "123"},
        {"1E+3", CellValue::ofNumber(1000), "1000"},
        {"12,5", CellValue::ofText(QStringLiteral("12,5")), "12,5"},
        {"05.03.2024", CellValue::ofNumber(45356), "05.03.2024"},
        {"31.02.2024", CellValue::ofText(QStringLiteral("31.02.2024")), "31.02.2024"},
        {"'0123", CellValue::ofText(QStringLiteral("0123")), "0123"},
        {"4600000012345678", CellValue::ofText(QStringLiteral("4600000012345678")), "4600000012345678"},
        {"Итого:", CellValue::ofText(QStringLiteral("Итого:")), "Итого:"},
        {".", CellValue::ofText(QStringLiteral(".")), "."},
        {"", CellValue(), ""},
    };
    for (const Case& c : cases) {
        // A new workbook for each case keeps a format set by one entry, such as the date's, from
        // changing how the next is shown.
        Workbook book;
        Worksheet& s = book.sheet(1);
        s.cells(1, 1).setValue(QString::fromUtf8(c.text));
        EXPECT_EQ(s.value(1, 1), c.expected) << c.text;
        EXPECT_EQ(s.text(1, 1), QString::fromUtf8(c.shown)) << c.text;
    }
    // Field values keep their kind.
    {
        Workbook book;
        Worksheet& s = book.sheet(1);
        s.cells(1, 1).setVariant(QVariant(QDate(2024, 3, 5)));
        s.cells(1, 2).setVariant(QVariant(qlonglong(7)));
        // A null QVariant that has only a type: the cell must stay empty rather than become 0.
        s.cells(1, 3).setVariant(QVariant(QMetaType(QMetaType::Double)));
        // A string is converted like typed text, so this one becomes a number.
        s.cells(1, 4).setVariant(QVariant(QStringLiteral("12.5")));
        EXPECT_EQ(s.text(1, 1), QStringLiteral("05.03.2024"));
        EXPECT_EQ(s.value(1, 2), CellValue::ofNumber(7));
        EXPECT_TRUE(s.isEmpty(1, 3));
        EXPECT_EQ(s.value(1, 4), CellValue::ofNumber(12.5));
    }
    // The text format keeps digits as they are; setText never converts.
    Workbook book;
    Worksheet& s = book.sheet(1);
    // The format has to be set before the value, because the conversion happens on entry; in an
    // unformatted cell the same 0123 would become 123.
    s.range(QStringLiteral("A1")).setNumberFormat(QStringLiteral("@")).setValue(QStringLiteral("0123"));
    s.range(QStringLiteral("A2")).setText(QStringLiteral("0123"));
    EXPECT_EQ(s.value(1, 1), CellValue::ofText(QStringLiteral("0123")));
    EXPECT_EQ(s.value(2, 1), CellValue::ofText(QStringLiteral("0123")));
    // Field texts entered into a table are summed by the totals row below it.
    s.cells(5, 2).setValue(QStringLiteral("10"));
    s.cells(6, 2).setValue(QStringLiteral("2.5"));
    // From B7 the range is B5:B6. SUM skips text in a range, so 12.5 also proves that both entries
    // were stored as numbers.
    s.cells(7, 2).setFormulaR1C1(QStringLiteral("=SUM(R[-2]C:R[-1]C)"));
    EXPECT_DOUBLE_EQ(s.number(7, 2), 12.5);
    // Entered text that begins with "=" becomes a formula: 12.5*2 is 25.
    s.cells(8, 2).setValue(QStringLiteral("=B7*2"));
    EXPECT_DOUBLE_EQ(s.number(8, 2), 25);
}
