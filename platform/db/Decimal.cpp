/*
 * Converts between scaled integers, decimal text and doubles. Text is the meeting point:
 * parseDecimal does the digit work, decimalUnits turns other values into text for it, and
 * formatDecimal prints the resulting units through decimalText. For a text with an exponent
 * parseDecimal calls decimalUnits, which calls it back once, since the double is then written
 * without an exponent. Conversions to units report failure as nullopt.
 */
#include "Decimal.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace zared::db {

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Sets acc to acc * mul + add. The limit is tested by division beforehand, because unsigned
// overflow would wrap unnoticed; on false acc is unchanged. mul must not be 0.
bool mulAdd(quint64& acc, quint64 mul, quint64 add)
{
    if (acc > (std::numeric_limits<quint64>::max() - add) / mul)
        return false;
    acc = acc * mul + add;
    return true;
}

} // namespace

double decimalToDouble(qint64 units, int scale)
{
    if (scale <= 0)
        return double(units) * (scale == 0 ? 1.0 : std::pow(10.0, -scale));
    // Both operands exact: IEEE division rounds the quotient correctly.
    constexpr qint64 exactLimit = qint64(1) << 53;
    // Units below 2^53 convert without loss and 10^22 is the last power of ten a double holds
    // exactly, so the division is the only rounding.
    if (units > -exactLimit && units < exactLimit && scale <= 22)
        return double(units) / kExactPowers[scale];
    // Wider: the decimal's text, which strtod rounds correctly.
    const QByteArray text = decimalText(units, scale).toLatin1();
    return std::strtod(text.constData(), nullptr);
}

QString decimalText(qint64 units, int scale)
{
    const bool negative = units < 0;
    // Negating as unsigned also works for the lowest qint64, whose magnitude has no signed form.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString digits = QString::number(magnitude);
    if (scale > 0) {
        // At least one digit must stand before the point: for -5 at scale 2, "5" is padded to
        // "005" and becomes "-0.05".
        if (digits.size() <= scale)
            digits.prepend(QString(scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - scale, u'.');
    } else if (scale < 0 && magnitude != 0) {
        digits.append(QString(-scale, u'0'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

std::optional<qint64> parseDecimal(const QString& input, int scale)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || scale < 0 || scale > 18)
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    quint64 units = 0;
    bool digits = false;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value, hence the ASCII test.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        if (!mulAdd(units, 10, quint64(text[i].unicode() - u'0')))
            return std::nullopt;
        digits = true;
    }
    int taken = 0;
    bool roundUp = false;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        for (++i; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            digits = true;
            const int d = text[i].unicode() - u'0';
            if (taken < scale) {
                if (!mulAdd(units, 10, quint64(d)))
                    return std::nullopt;
            } else if (taken == scale) {
                // Only the first dropped digit decides: "0.125" at scale 2 keeps 12 and rounds to
                // 13. The sign is applied at the end, so "-0.125" gives -13, away from zero.
                roundUp = d >= 5;
            }
            ++taken;
        }
    }
    if (!digits)
        return std::nullopt;
    if (i != text.size()) {
        // An exponent ("1.5e3"): the double of the text, then as any double.
        QString plain = text;
        plain.replace(u',', u'.');
        bool ok = false;
        const double d = plain.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return decimalUnits(d, scale);
    }
    // Fills up missing decimals: "1.5" at scale 2 stands at 15 here and becomes 150.
    for (; taken < scale; ++taken)
        if (!mulAdd(units, 10, 0))
            return std::nullopt;
    if (roundUp && !mulAdd(units, 1, 1))
        return std::nullopt;
    // The negative side reaches one unit further, to 2^63, so the lowest qint64 is still accepted.
    if (units > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(quint64(0) - units) : qint64(units);
}

std::optional<qint64> decimalUnits(const QVariant& value, int scale)
{
    if (!value.isValid() || value.isNull() || scale < 0 || scale > 18)
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return parseDecimal(value.toString(), scale);
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // The shortest text that reads back as this double is the decimal it was made from.
        return parseDecimal(QString::number(d, 'f', QLocale::FloatingPointShortest), scale);
    }
    default:
        return parseDecimal(value.toString(), scale);
    }
}

QString formatDecimal(const QVariant& value, int scale)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const auto units = decimalUnits(value, std::max(scale, 0));
    // Numbers beyond 64 bits of units and scales above 18 end here too, and are shown as their own
    // text, not rounded.
    if (!units)
        return value.toString().trimmed();
    return decimalText(*units, std::max(scale, 0));
}

} // namespace zared::db
