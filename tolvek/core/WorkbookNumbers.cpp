/*
 * Reads numbers and money out of worksheet cells, giving nullopt where a cell holds none.
 * CellNumber and CellAmount look at the kind of the cell and send text through normalised, so both
 * start from the same spellings; amounts end as Currency, numbers stay doubles.
 */
#include "WorkbookNumbers.h"

#include "platform/xlsx/Workbook.h"

#include <cmath>

namespace zared::tolvek {

namespace {

// Beyond this a ten-thousandth of an amount is no longer exact in a double.
constexpr double kLargestAmount = 1e14;

// The text with its blanks removed and "," as ".": "-12 345,50" -> "-12345.50". Empty when the
// text holds a character a number cannot hold.
QString normalised(const QString& text)
{
    QString t;
    t.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Separator_Space)
            continue;
        if (c == QLatin1Char(','))
            t += QLatin1Char('.');
        else if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
                 || c == QLatin1Char('+') || c == QLatin1Char('E') || c == QLatin1Char('e'))
            t += c;
        else
            return {};
    }
    return t;
}

} // namespace

std::optional<double> NumberFromCellText(const QString& text)
{
    const QString t = normalised(text);
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Signs and points in wrong places pass normalised and fail here: "12,5,3" arrives as
    // "12.5.3".
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<Currency> AmountFromCellText(const QString& text)
{
    const std::optional<double> v = NumberFromCellText(text);
    if (!v || std::fabs(*v) >= kLargestAmount)
        return std::nullopt;
    try {
        // Parsed from the text again, as v is only the double nearest to it: 0.1 has no exact
        // double. Until here v has served to check the form and the size.
        return Currency::fromText(normalised(text));
    } catch (const ConversionError&) {
        // More places than money has, or an exponent.
        return Currency::fromDouble(*v);
    }
}

std::optional<double> CellNumber(const xlsx::Worksheet& sheet, int row, int col)
{
    const xlsx::CellValue v = sheet.value(row, col);
    switch (v.kind) {
    case xlsx::CellValue::Number:
        return std::isfinite(v.number) ? std::optional<double>(v.number) : std::nullopt;
    case xlsx::CellValue::Text:
        return NumberFromCellText(v.text);
    case xlsx::CellValue::Empty:
    case xlsx::CellValue::Boolean:
    case xlsx::CellValue::Error:
        break;
    }
    return std::nullopt;
}

std::optional<Currency> CellAmount(const xlsx::Worksheet& sheet, int row, int col)
{
    const xlsx::CellValue v = sheet.value(row, col);
    // Text takes the exact route; through CellNumber it would become a double first.
    if (v.kind == xlsx::CellValue::Text)
        return AmountFromCellText(v.text);
    // The other kinds are left to CellNumber, which gives nullopt for empty, logical and error
    // cells.
    const std::optional<double> d = CellNumber(sheet, row, col);
    if (!d || std::fabs(*d) >= kLargestAmount)
        return std::nullopt;
    return Currency::fromDouble(*d);
}

} // namespace zared::tolvek
