/*
 * Tells whether a value fits the column it is meant to fill and throws ColumnValueError, worded in
 * Russian, when it does not. For a statement, valuePlan() splits the text into tokens, Analyzer
 * pairs each "?" it can place with a column, procedure input or block parameter, and checkValues()
 * later runs the bound values through checkColumnValue() slot by slot. Types come from the system
 * tables through a ColumnCatalog kept on the connection, which also holds the finished plans by
 * statement text. That catalogue is reused until forgetColumns() drops it, so it has to be dropped
 * when table or procedure definitions change.
 */
#include "ColumnCheck.h"

#include "Connection.h"
#include "ConnectionImpl.h"
#include "Query.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zared::db {

// ---- types and the check itself ---------------------------------------------------------------

ColumnType ColumnType::fromSystemTables(int fieldType, int fieldScale, int characterLength, int precision, int subType)
{
    // The system tables keep the scale as a negative power of ten: -2 means two decimals and
    // becomes 2 here. Zero and positive values mean no decimals.
    const int scale = fieldScale < 0 ? -fieldScale : 0;
    // A column with decimals but no sub-type still counts as NUMERIC, so that its decimals are
    // checked and its name is shown with a scale.
    const Declared declared = subType == 2 ? Declared::Decimal : subType == 1 || scale > 0 ? Declared::Numeric : Declared::Plain;
    // Precision 0 stands for "not known": describe() and wholeDigits() then fall back on the
    // storage width, so a negative precision must not get through.
    auto number = [&](int bits) {
        return declared == Declared::Plain ? integer(bits) : numeric(bits, std::max(precision, 0), scale, declared);
    };
    // Codes of rdb$field_type; the widths given are those of the storage. A code not listed, or a
    // text column without a length, gives a default ColumnType.
    switch (fieldType) {
    case 7: return number(16);
    case 8: return number(32);
    case 16: return number(64);
    case 10: return floating(32);
    case 27: return floating(64);
    case 14: return characterLength > 0 ? text(characterLength, true) : ColumnType();
    case 37:
    case 40: return characterLength > 0 ? text(characterLength) : ColumnType();
    default: return ColumnType();
    }
}

ColumnType ColumnType::fromSql(const QString& type)
{
    // Anchored at the start only, so whatever follows the type, such as NOT NULL, is ignored.
    // Being static, the pattern is built once.
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(smallint|integer|int|bigint|numeric|decimal|varchar|char|character varying|character|"
                       "double precision|float|real)"
                       "\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = shape.match(type);
    if (!m.hasMatch())
        return ColumnType();
    const QString word = m.captured(1).toLower();
    // A missing number reads as 0. For the scale that is the right meaning, NUMERIC(9) being
    // NUMERIC(9,0); for the first number it is not, so the code below asks whether the capture is
    // empty.
    const int first = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    if (word == u"smallint")
        return integer(16);
    if (word == u"integer" || word == u"int")
        return integer(32);
    if (word == u"bigint")
        return integer(64);
    if (word == u"double precision")
        return floating(64);
    if (word == u"float" || word == u"real")
        return floating(32);
    if (word == u"numeric" || word == u"decimal") {
        const int precision = m.captured(2).isEmpty() ? 18 : first;
        // Dialect 3 keeps NUMERIC(1..4) in a SMALLINT, DECIMAL(1..9) and NUMERIC(5..9) in an
        // INTEGER, wider ones in a BIGINT.
        const int bits = precision <= 4 && word == u"numeric" ? 16 : precision <= 9 ? 32 : 64;
        return numeric(bits, precision, second, word == u"numeric" ? Declared::Numeric : Declared::Decimal);
    }
    // CHAR without a length holds one character.
    return text(m.captured(2).isEmpty() ? 1 : first, word == u"char" || word == u"character");
}

// The type as SQL would write it, for error texts. Without a known precision the widest one for
// the storage is shown: a 32-bit column with scale 2 and precision 0 reads NUMERIC(9,2).
QString ColumnType::describe() const
{
    switch (kind) {
    case Kind::Integer:
        if (declared != Declared::Plain || scale > 0)
            return QStringLiteral("%1(%2,%3)")
                .arg(declared == Declared::Decimal ? QStringLiteral("DECIMAL") : QStringLiteral("NUMERIC"))
                .arg(precision > 0 ? precision : bits == 16 ? 4 : bits == 32 ? 9 : 18)
                .arg(scale);
        return bits == 16 ? QStringLiteral("SMALLINT") : bits == 32 ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    case Kind::Text: return QStringLiteral("%1(%2)").arg(fixedText ? QStringLiteral("CHAR") : QStringLiteral("VARCHAR")).arg(length);
    case Kind::Float: return bits == 32 ? QStringLiteral("FLOAT") : QStringLiteral("DOUBLE PRECISION");
    case Kind::Other: break;
    }
    return QString();
}

// How many digits may stand before the decimal point; 0 for anything but integer storage.
// NUMERIC(15,2) gives 13, and NUMERIC(4,4) gives 1 rather than 0, since a zero can still be
// written there.
int ColumnType::wholeDigits() const
{
    if (kind != Kind::Integer)
        return 0;
    if (precision > 0)
        return std::max(precision - scale, 1);
    // The digits of the largest value the storage takes (2^53 units for a wide scaled column,
    // which is as far as a value stays exact on its way to the server).
    const int digits = bits == 16 ? 5 : bits == 32 ? 10 : scale > 0 ? 16 : 19;
    return std::max(digits - scale, 1);
}

namespace {

// Keeps a long text from flooding the message: 120 UTF-16 units, then an ellipsis. The error
// object itself keeps the whole value.
QString shownValue(const QString& v)
{
    return v.size() > 120 ? v.left(120) + QStringLiteral("…") : v;
}

} // namespace

// The base class is initialised first, so the message is built before the arguments are moved
// from. userReason_ falls back on the member reason_, not on the emptied argument, which requires
// reason_ to be declared before it in the class.
ColumnValueError::ColumnValueError(QString table, QString column, QString value, QString reason, QString userReason,
                                   QString typeName, Fault fault)
    : DbError(QString::fromUtf8(fault == Fault::DoesNotFit ? "Значение \"%1\" не помещается в поле %2.%3: %4"
                                                           : "Значение \"%1\" не подходит для поля %2.%3: %4")
                  .arg(shownValue(value), table, column, reason)),
      table_(std::move(table)), column_(std::move(column)), value_(std::move(value)), reason_(std::move(reason)),
      userReason_(userReason.isEmpty() ? reason_ : std::move(userReason)), typeName_(std::move(typeName)), fault_(fault)
{
}

// Used by forField(): the same facts about the column and the fault under another message, so a
// handler can still ask the new error what the old one knew.
ColumnValueError::ColumnValueError(const QString& message, const QString& details, const ColumnValueError& from)
    : DbError(message, 0, details), table_(from.table_), column_(from.column_), value_(from.value_),
      reason_(from.reason_), userReason_(from.userReason_), typeName_(from.typeName_), fault_(from.fault_)
{
}

// Retells the error for the person at a form, by the field's caption and the text they typed. The
// table, column, type and technical reason move into the details. A blank caption falls back on
// the column name, and blank typed text on the value that was checked.
ColumnValueError ColumnValueError::forField(const QString& caption, const QString& typed) const
{
    const QString field = caption.trimmed().isEmpty() ? column_ : caption.trimmed();
    const QString value = typed.trimmed().isEmpty() ? value_ : typed.trimmed();
    const QString details = QStringLiteral("%1.%2 %3: %4").arg(table_, column_, typeName_, reason_);
    // A value of the field's kind that is too long, too large or too precise does not fit; a
    // value of another kind is told as what was typed and what the field wants.
    if (fault_ == Fault::DoesNotFit)
        return ColumnValueError(QStringLiteral("Значение \"%1\" не помещается в поле \"%2\": %3")
                                    .arg(shownValue(value), field, userReason_),
                                details, *this);
    // Reached when both the typed text and the checked value are empty; the message then says the
    // field is not filled instead of quoting nothing.
    if (value.isEmpty())
        return ColumnValueError(QStringLiteral("Поле \"%1\" не заполнено: %2").arg(field, userReason_), details, *this);
    return ColumnValueError(QStringLiteral("В поле \"%1\" введено \"%2\": %3").arg(field, shownValue(value), userReason_),
                            details, *this);
}

namespace {

using u128 = unsigned __int128;

// Stops at 10^18, the largest power of ten a qint64 holds; 10^19 would overflow.
qint64 pow10(int n)
{
    qint64 p = 1;
    for (int i = 0; i < n && i < 18; ++i)
        p *= 10;
    return p;
}

// The stored range of a column as decimal text: "-2147483648", "-92233720368547758.08".
QString scaledText(u128 magnitude, bool negative, int scale)
{
    QString digits;
    // A do-while, so that zero still yields the digit "0".
    do {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    if (scale > 0) {
        // Pads until one digit is left before the point: magnitude 5 with scale 2 grows to "005",
        // and the point goes in at position 1, giving "0.05".
        while (digits.size() <= scale)
            digits.prepend(u'0');
        digits.insert(digits.size() - scale, u'.');
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// The largest magnitude a column takes exactly, and one more for the negative end. The driver
// carries a number with decimals through a double: beyond 2^53 units of the last decimal it
// would arrive as a neighbouring amount.
std::pair<u128, u128> limits(const ColumnType& type)
{
    // The limits are in units of the last decimal and follow the storage, not the declared
    // precision. A 16-bit column with scale 2 has 32767 and 32768, that is -327.68 to 327.67.
    // Unsigned 128-bit numbers are used because the negative end of a BIGINT, 2^63, does not fit a
    // qint64.
    const u128 stored = (u128(1) << (type.bits - 1)) - 1;
    if (type.scale > 0 && type.bits == 64) {
        const u128 exact = u128(1) << 53;
        return {exact, exact};
    }
    return {stored, stored + 1};
}

// Never returns, and the callers rely on it: they have no return of their own after the call. The
// range it prints comes from the same limits() that checkMagnitude() compares with, so message and
// check cannot disagree.
[[noreturn]] void outOfRange(const ColumnType& type, const QString& value, const QString& table, const QString& column)
{
    const auto [max, min] = limits(type);
    const QString low = scaledText(min, true, type.scale), high = scaledText(max, false, type.scale);
    throw ColumnValueError(table, column, value,
                           QStringLiteral("вне допустимого для %1 диапазона от %2 до %3").arg(type.describe(), low, high),
                           QStringLiteral("допустимы числа от %1 до %2").arg(low, high), type.describe());
}

[[noreturn]] void tooManyDecimals(const ColumnType& type, const QString& value, const QString& table,
                                  const QString& column)
{
    // The ending after "не больше" follows the number: 1 and 21 take "знака", while 2, 5 and 11
    // take "знаков".
    throw ColumnValueError(table, column, value,
                           QStringLiteral("в поле %1 хранится не больше %2 знаков после запятой")
                               .arg(type.describe())
                               .arg(type.scale),
                           QStringLiteral("можно не больше %1 %2 после запятой")
                               .arg(type.scale)
                               .arg(type.scale % 10 == 1 && type.scale % 100 != 11 ? QStringLiteral("знака")
                                                                                   : QStringLiteral("знаков")),
                           type.describe());
}

// An exact magnitude scaled by the column's decimals against the column's range; `shown` gives
// the value as the message names it (written only for a value that does not fit: every value of
// every row written passes here).
template <typename Shown>
void checkMagnitude(const ColumnType& type, u128 scaled, bool negative, const Shown& shown, const QString& table,
                    const QString& column)
{
    // Here min is also a magnitude, that of the lowest negative value, which is why it is compared
    // without a sign.
    const auto [max, min] = limits(type);
    if (scaled > (negative ? min : max))
        outOfRange(type, shown(), table, column);
}

// For callers that already have the text. A QString argument picks this overload over the
// template, and the lambda passed on picks the template, so the call does not come back here.
void checkMagnitude(const ColumnType& type, u128 scaled, bool negative, const QString& value, const QString& table,
                    const QString& column)
{
    checkMagnitude(type, scaled, negative, [&] { return value; }, table, column);
}

// Works on the digits themselves, not through a double, so a long amount is compared exactly. Text
// that is not a plain decimal, such as "1e5", is read as a double instead. The caller passes it
// trimmed and not empty.
void checkDecimalText(const ColumnType& type, const QString& text, const QString& table, const QString& column)
{
    // sign, digits, one decimal separator, digits; anything else goes the floating way.
    qsizetype i = 0;
    // The sign is kept apart and the digits are gathered as a magnitude, because the negative
    // limit may be one larger than the positive one.
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    QString whole, fraction;
    bool point = false, plain = true;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point)
            point = true;
        else if (c.isDigit() && c.unicode() < 128)
            (point ? fraction : whole) += c;
        else {
            // The first other character, a blank between thousands or a comma included, ends the
            // digit reading. "1 000" and "12,5" then fail the conversion below and are reported as
            // not a number.
            plain = false;
            break;
        }
    }
    // The second condition catches a lone sign or point, which has no digit at all; ".5" and "5."
    // do have one and stay on the exact way.
    if (!plain || (whole.isEmpty() && fraction.isEmpty())) {
        bool ok = false;
        const double d = text.toDouble(&ok); // C locale: "1e5" passes, "12,5" does not
        if (!ok)
            throw ColumnValueError(table, column, text, QStringLiteral("не число (%1)").arg(type.describe()),
                                   QStringLiteral("это не число"), type.describe(), ColumnValueError::Fault::NotANumber);
        // Qt reads "inf" and "nan" as numbers. They must stop here, since converting them to an
        // integer below would be undefined.
        if (!std::isfinite(d))
            outOfRange(type, text, table, column);
        // Multiplying by a power of ten leaves a binary remainder, so a small gap from a whole
        // number is forgiven: 1e-6, or 1e-14 of the value once that is larger, above 1e8 units.
        // "1.234e0" with scale 2 gives 123.4, which is 0.4 away from 123, and is refused.
        const double scaled = d * double(pow10(type.scale));
        const double rounded = std::round(scaled);
        if (type.scale > 0 && std::fabs(scaled - rounded) > std::max(1e-6, std::fabs(scaled) * 1e-14))
            tooManyDecimals(type, text, table, column);
        // Above the reach of a 64-bit column, whose limit is about 9.2e18, so nothing valid is
        // lost. It also keeps the double small enough to convert to u128; a double can be far
        // larger than 128 bits hold.
        if (std::fabs(rounded) > 1.8e19)
            outOfRange(type, text, table, column);
        checkMagnitude(type, u128(std::fabs(rounded)), rounded < 0, text, table, column);
        return;
    }
    // Trailing zeros carry no value and must go before decimals are counted: "12.500" fits a scale
    // of 2, "12.345" does not.
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    // An INTEGER column takes "12.0" whole; a fraction there is the driver's business (it
    // rounds), only money and other scaled columns are held to their decimals.
    if (type.scale > 0 && fraction.size() > type.scale)
        tooManyDecimals(type, text, table, column);
    // Leading zeros go first, or a short number behind a long row of them would fail the length
    // test below.
    while (whole.startsWith(u'0'))
        whole.remove(0, 1);
    // Thirty digits fit easily into 128 bits, which hold 38, so the sum below cannot overflow. A
    // number this long is out of range for a 64-bit column anyway.
    if (whole.size() + type.scale > 30)
        outOfRange(type, text, table, column);
    // Builds the value in units of the last decimal, filling missing decimals with zeros: "-12.5"
    // with scale 2 goes 1, 12, 125, 1250, and 1250 is compared with the negative limit. With scale
    // 0 the fraction takes no part.
    u128 scaled = 0;
    for (QChar c : whole)
        scaled = scaled * 10 + u128(c.unicode() - u'0');
    for (int k = 0; k < type.scale; ++k)
        scaled = scaled * 10 + u128(k < fraction.size() ? fraction[k].unicode() - u'0' : 0);
    checkMagnitude(type, scaled, negative, text, table, column);
}

// Handles whole numbers, doubles and texts bound to an integer or scaled column. They all end in
// checkMagnitude() with the value counted in units of the last decimal. A value of another type, a
// date for instance, passes unchecked.
void checkInteger(const ColumnType& type, const QVariant& value, const QString& table, const QString& column)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qint64 v = value.toLongLong();
        // Subtracting in 128 bits gives the magnitude for the lowest qint64 too, whose negation
        // would overflow in 64 bits: for -5, u128(v) is 2^128 - 5, and 0 minus that wraps round to
        // 5.
        const u128 magnitude = v < 0 ? u128(0) - u128(v) : u128(v);
        // __int128 arithmetic: 2^64 * 10^18 stays far inside it.
        checkMagnitude(type, magnitude * u128(pow10(type.scale)), v < 0, [v] { return QString::number(v); }, table, column);
        return;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        // Kept apart from the signed types because a quint64 above 2^63 - 1 would turn negative as
        // a qint64. Example for a 16-bit column with scale 2: 400 becomes 40000 units, more than
        // 32767, and is refused.
        const quint64 v = value.toULongLong();
        checkMagnitude(type, u128(v) * u128(pow10(type.scale)), false, [v] { return QString::number(v); }, table, column);
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        const auto shown = [d] { return QString::number(d, 'g', 17); };
        if (!std::isfinite(d))
            outOfRange(type, shown(), table, column);
        // The same tolerance as for texts: 0.29 * 100 comes out just under 29 and is taken as 29.
        // With scale 0 the rounded value is what gets checked, so a SMALLINT takes 32767.4 but
        // refuses 32767.5, which rounds to 32768.
        const double scaled = d * double(pow10(type.scale));
        const double rounded = std::round(scaled);
        // Fifteen digits in the message show the number as it was meant: 0.1 + 0.2 reads 0.3,
        // where seventeen would show 0.30000000000000004.
        if (type.scale > 0 && std::fabs(scaled - rounded) > std::max(1e-6, std::fabs(scaled) * 1e-14))
            tooManyDecimals(type, QString::number(d, 'g', 15), table, column);
        if (std::fabs(rounded) > 1.8e19)
            outOfRange(type, shown(), table, column);
        checkMagnitude(type, u128(std::fabs(rounded)), rounded < 0, [d] { return QString::number(d, 'g', 15); }, table,
                       column);
        return;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        // An empty text is left to the driver as before.
        if (!text.isEmpty())
            checkDecimalText(type, text, table, column);
        return;
    }
    default:
        return;
    }
}

// A floating-point column takes any finite number the storage holds; a text must read as a
// number with "." (the driver would bind "1 000 000,50", "abc" or "9.5 дня" as 0).
void checkFloat(const ColumnType& type, const QVariant& value, const QString& table, const QString& column)
{
    double d = 0;
    QString shown;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        d = value.toDouble();
        shown = QString::number(d, 'g', 17);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        shown = value.toString().trimmed();
        // An empty text is left to the driver as before.
        if (shown.isEmpty())
            return;
        bool ok = false;
        d = shown.toDouble(&ok); // C locale: "1e5" and "12.5" read, "12,5" does not
        if (!ok)
            throw ColumnValueError(table, column, shown, QStringLiteral("не число (%1)").arg(type.describe()),
                                   QStringLiteral("это не число"), type.describe(), ColumnValueError::Fault::NotANumber);
        break;
    }
    default:
        return; // whole numbers and the rest: the driver converts them exactly enough
    }
    // Only the magnitude counts here; digits lost to rounding are no error. 1e39 is refused for a
    // FLOAT, whose largest value is about 3.4e38, and accepted for a DOUBLE PRECISION.
    const double largest = type.bits == 32 ? double(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
    if (!std::isfinite(d) || std::fabs(d) > largest)
        throw ColumnValueError(table, column, shown,
                               QStringLiteral("вне допустимого для %1 диапазона").arg(type.describe()),
                               QStringLiteral("число вне допустимого диапазона"), type.describe());
}

void checkText(const ColumnType& type, const QVariant& value, const QString& table, const QString& column)
{
    // Numbers are measured by their text form, so 12345 does not fit a CHAR(3).
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return; // bytes, dates: the server converts them or says why not
    }
    QString text = value.toString();
    // A character takes one or two UTF-16 units, so the unit count is never below the character
    // count. Most texts pass here without being converted.
    if (text.size() <= type.length)
        return;
    // The server drops trailing blanks that do not fit; characters are counted, not UTF-16 units.
    qsizetype n = text.size();
    // Only blanks are dropped, not tabs or line ends. For VARCHAR(3), "abc  " passes and "abcd "
    // is refused with a count of 4.
    while (n > 0 && text[n - 1] == u' ')
        --n;
    // Converted to UCS-4 so that a surrogate pair counts as one character, as the server counts
    // it.
    const qsizetype characters = QStringView(text).left(n).toUcs4().size();
    if (characters > type.length)
        throw ColumnValueError(table, column, text,
                               QStringLiteral("в поле %1 не больше %2 символов, а в значении %3")
                                   .arg(type.describe())
                                   .arg(type.length)
                                   .arg(characters),
                               QStringLiteral("можно не больше %1 символов, а в значении %2").arg(type.length).arg(characters),
                               type.describe());
}

} // namespace

// The single entry for one value: returns quietly if it fits or cannot be judged, throws
// ColumnValueError otherwise. Null passes for every type; whether a column may be null is not
// decided here.
void checkColumnValue(const ColumnType& type, const QVariant& value, const QString& table, const QString& column)
{
    if (type.kind == ColumnType::Kind::Other || value.isNull() || !value.isValid())
        return;
    if (type.kind == ColumnType::Kind::Integer)
        checkInteger(type, value, table, column);
    else if (type.kind == ColumnType::Kind::Float)
        checkFloat(type, value, table, column);
    else
        checkText(type, value, table, column);
}

// ---- which column each "?" of a statement fills ---------------------------------------------

namespace detail {

namespace {

// Just enough of SQL to find the "?" marks and the names around them. Literals are kept as Other
// tokens, so that an expression still counts as more than a lone "?".
struct Token {
    enum Kind { Word, Quoted, Param, Punct, Other } kind;
    QString text;  // Word: upper case; Quoted: as written; Punct: the character
};

// Comments, string literals and quoted names are read as units, so a "?" inside them is not
// counted as a placeholder. That count must match the bound values, or checks would land on the
// wrong columns.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed comment swallows the rest of the text.
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'') {
            // A doubled quote is a quote inside the literal: 'it''s ?' is one token and holds no
            // placeholder.
            for (++i; i < n; ++i)
                if (s[i] == u'\'') {
                    if (i + 1 < n && s[i + 1] == u'\'')
                        ++i;
                    else
                        break;
                }
            // Steps over the closing quote. With an unclosed literal i ends up past n, which the
            // loop condition tolerates.
            ++i;
            out.push_back({Token::Other, QString()});
        } else if (c == u'"') {
            QString name;
            for (++i; i < n; ++i) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"') {
                        name += u'"';
                        ++i;
                    } else
                        break;
                } else
                    name += s[i];
            }
            ++i;
            // Case is kept, as the system tables keep it for quoted names. Unquoted words are
            // upper-cased for the same look-up.
            out.push_back({Token::Quoted, name});
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = i;
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'_' || s[i] == u'$'))
                ++i;
            out.push_back({Token::Word, s.mid(start, i - start).toUpper()});
        } else if (c == u'?') {
            ++i;
            out.push_back({Token::Param, QString()});
        } else if (c.isDigit()) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.'))
                ++i;
            out.push_back({Token::Other, QString()});
        } else {
            ++i;
            out.push_back({Token::Punct, QString(c)});
        }
    }
    return out;
}

// Recognises a few statement shapes and leaves the rest alone: a "?" it cannot place keeps an
// empty slot and its value goes unchecked. A "?" gets a target only when it is the entire value,
// because within an expression such as A + ? the column's range says nothing about it.
class Analyzer {
public:
    Analyzer(Connection& connection, ColumnCatalog& catalog, const QString& text)
        : connection_(connection), catalog_(catalog), t_(tokenize(text))
    {
        // The ordinal of every "?".
        int k = 0;
        // Maps token positions to placeholder numbers, -1 for other tokens. In UPDATE T SET A = ?,
        // B = ? tokens 5 and 9 are the marks, so ordinals_[5] is 0 and ordinals_[9] is 1.
        for (const Token& tok : t_)
            ordinals_.push_back(tok.kind == Token::Param ? k++ : -1);
        plan_.targets.resize(size_t(k));
    }

    // Can be called once per object, as the plan is moved out at the end. UPDATE OR INSERT must be
    // tested before plain UPDATE, which would take OR for the table's name.
    ValuePlan run()
    {
        if (is(0, u"INSERT") && is(1, u"INTO"))
            insert(2);
        else if (is(0, u"UPDATE") && is(1, u"OR") && is(2, u"INSERT") && is(3, u"INTO"))
            insert(4);
        else if (is(0, u"UPDATE"))
            update();
        else if (is(0, u"EXECUTE") && is(1, u"PROCEDURE"))
            procedure();
        else if (is(0, u"EXECUTE") && is(1, u"BLOCK"))
            block();
        // One filled slot is enough to turn empty off.
        for (const auto& s : plan_.targets)
            plan_.empty = plan_.empty && !s;
        return std::move(plan_);
    }

private:
    bool is(size_t i, QStringView word) const { return i < t_.size() && t_[i].kind == Token::Word && t_[i].text == word; }
    bool punct(size_t i, char16_t c) const
    {
        return i < t_.size() && t_[i].kind == Token::Punct && t_[i].text.size() == 1 && t_[i].text[0] == c;
    }
    // Keywords are words too and count as names here, so callers rule out the ones that may stand
    // in the same place.
    bool name(size_t i) const { return i < t_.size() && (t_[i].kind == Token::Word || t_[i].kind == Token::Quoted); }

    // The items of a parenthesised list starting at `open` (a "("): token ranges [from, to).
    std::vector<std::pair<size_t, size_t>> items(size_t open, size_t* close) const
    {
        std::vector<std::pair<size_t, size_t>> out;
        // Only commas at depth 1 separate items: (?, coalesce(?, 0), ?) gives three ranges, and
        // the middle one spans several tokens.
        int depth = 0;
        size_t start = open + 1;
        for (size_t i = open; i < t_.size(); ++i) {
            if (punct(i, u'('))
                ++depth;
            else if (punct(i, u')')) {
                if (--depth == 0) {
                    if (i > start)
                        out.push_back({start, i});
                    if (close)
                        *close = i;
                    return out;
                }
            } else if (depth == 1 && punct(i, u',')) {
                out.push_back({start, i});
                start = i + 1;
            }
        }
        // The list was never closed. The position past the end makes the callers' next is() or
        // punct() answer false, so they give up.
        if (close)
            *close = t_.size();
        return out;
    }

    // paramToken must be the position of a "?"; for another token the ordinal is -1 and no valid
    // slot.
    void target(size_t paramToken, const QString& table, const QString& column, const ColumnType& type)
    {
        if (type.kind == ColumnType::Kind::Other)
            return;
        plan_.targets[size_t(ordinals_[paramToken])] = ValueTarget{table, column, type};
    }

    // `at` is the token after INTO. Without a column list, or with a SELECT in place of VALUES,
    // nothing is matched and the statement's values go unchecked.
    void insert(size_t at)
    {
        if (!name(at))
            return;
        const QString table = t_[at].text;
        size_t i = at + 1;
        if (name(i) && !is(i, u"VALUES") && !is(i, u"SELECT") && !is(i, u"DEFAULT"))
            ++i; // alias
        if (!punct(i, u'('))
            return;
        size_t close = 0;
        const auto cols = items(i, &close);
        if (!is(close + 1, u"VALUES") || !punct(close + 2, u'('))
            return;
        const auto vals = items(close + 2, nullptr);
        const auto& columns = catalog_.columns(connection_, table);
        // Columns and values are paired by position, as far as the shorter list goes. A literal or
        // expression among the values is skipped but keeps its place: in (A, B) VALUES (1, ?) the
        // first placeholder belongs to B.
        for (size_t k = 0; k < cols.size() && k < vals.size(); ++k) {
            const auto [vf, vt] = vals[k];
            auto [cf, ct] = cols[k];
            if (vt - vf != 1 || t_[vf].kind != Token::Param)
                continue;
            if (ct - cf == 3 && punct(cf + 1, u'.'))
                cf += 2; // alias.column
            if (ct - cf != 1 && ct - cf != 3)
                continue;
            if (!name(cf))
                continue;
            // A column the catalogue does not know is passed over, leaving the complaint to the
            // server.
            const auto it = columns.find(t_[cf].text);
            if (it != columns.end())
                target(vf, table, t_[cf].text, it.value());
        }
    }

    void update()
    {
        if (!name(1))
            return;
        const QString table = t_[1].text;
        size_t i = 2;
        if (is(i, u"AS"))
            ++i;
        if (name(i) && !is(i, u"SET"))
            ++i;
        if (!is(i, u"SET"))
            return;
        const auto& columns = catalog_.columns(connection_, table);
        ++i;
        // col = expr, ... up to WHERE / RETURNING / PLAN / ORDER / ROWS at the top level.
        while (i < t_.size()) {
            // For "T.COL = ..." the column is the third token; the qualifier is ignored.
            size_t col = i;
            if (name(i) && punct(i + 1, u'.') && name(i + 2))
                col = i + 2;
            const size_t eq = col + 1;
            if (!name(col) || !punct(eq, u'='))
                return;
            // Finds the end of the expression. Depth keeps a subselect's own commas and WHERE from
            // ending it: in SET A = (select max(X) from U where ID = ?), B = ? WHERE ID = ? only
            // the second placeholder gets a target, column B.
            size_t j = eq + 1;
            int depth = 0;
            for (; j < t_.size(); ++j) {
                if (punct(j, u'('))
                    ++depth;
                else if (punct(j, u')'))
                    --depth;
                else if (depth == 0
                         && (punct(j, u',') || is(j, u"WHERE") || is(j, u"RETURNING") || is(j, u"PLAN")
                             || is(j, u"ORDER") || is(j, u"ROWS")))
                    break;
            }
            if (j == eq + 2 && t_[eq + 1].kind == Token::Param) {
                const auto it = columns.find(t_[col].text);
                if (it != columns.end())
                    target(eq + 1, table, t_[col].text, it.value());
            }
            // Anything but a comma ends the SET list, so placeholders in WHERE and later clauses
            // keep empty slots.
            if (!punct(j, u','))
                return;
            i = j + 1;
        }
    }

    void procedure()
    {
        if (!name(2))
            return;
        const QString proc = t_[2].text;
        std::vector<std::pair<size_t, size_t>> args;
        if (punct(3, u'(')) {
            args = items(3, nullptr);
        } else {
            // EXECUTE PROCEDURE P a, b [RETURNING_VALUES ...]
            size_t start = 3;
            int depth = 0;
            // Runs one step past the last token so that the last argument is closed too. For P ?,
            // 5 the tokens from 3 on give the ranges [3, 4) and [5, 6), where 6 is the token
            // count.
            for (size_t j = 3; j <= t_.size(); ++j) {
                const bool end = j == t_.size() || (depth == 0 && is(j, u"RETURNING_VALUES"));
                if (!end && punct(j, u'('))
                    ++depth;
                else if (!end && punct(j, u')'))
                    --depth;
                if (end || (depth == 0 && punct(j, u','))) {
                    if (j > start)
                        args.push_back({start, j});
                    start = j + 1;
                }
                if (end)
                    break;
            }
        }
        // The inputs come in declared order, so the k-th argument fills the k-th input. A call may
        // pass fewer arguments than there are inputs.
        const auto& inputs = catalog_.inputs(connection_, proc);
        for (size_t k = 0; k < args.size() && k < size_t(inputs.size()); ++k)
            if (args[k].second - args[k].first == 1 && t_[args[k].first].kind == Token::Param)
                target(args[k].first, proc, inputs[qsizetype(k)].first, inputs[qsizetype(k)].second);
    }

    // Parameters of an EXECUTE BLOCK stand in parentheses right after BLOCK, each with its type
    // and "= ?". A block without them has nothing to match.
    void block()
    {
        if (!punct(2, u'('))
            return;
        for (const auto& [from, to] : items(2, nullptr)) {
            // name type... = ?
            if (to - from < 4 || !name(from) || t_[to - 1].kind != Token::Param || !punct(to - 2, u'='))
                continue;
            // In A TYPE OF COLUMN T.C = ? the type starts at TYPE, which puts the table three
            // tokens on, the point four and the column five.
            const size_t typeFrom = from + 1, typeTo = to - 2;
            if (is(typeFrom, u"TYPE") && is(typeFrom + 1, u"OF") && is(typeFrom + 2, u"COLUMN") && name(typeFrom + 3)
                && punct(typeFrom + 4, u'.') && name(typeFrom + 5)) {
                const QString table = t_[typeFrom + 3].text, column = t_[typeFrom + 5].text;
                // This reference is used up within the pass: the next look-up may insert another
                // table and move the entries.
                const auto& columns = catalog_.columns(connection_, table);
                const auto it = columns.find(column);
                if (it != columns.end())
                    target(to - 1, table, column, it.value());
                continue;
            }
            QString type;
            for (size_t j = typeFrom; j < typeTo; ++j)
                type += (t_[j].kind == Token::Punct ? t_[j].text : QLatin1Char(' ') + t_[j].text);
            target(to - 1, QStringLiteral("EXECUTE BLOCK"), t_[from].text, ColumnType::fromSql(type));
        }
    }

    Connection& connection_;
    ColumnCatalog& catalog_;
    std::vector<Token> t_;
    std::vector<int> ordinals_;
    ValuePlan plan_;
};

// A cheap test before any catalogue work. It also turns away selects, so planning the catalogue's
// own metadata queries would not start another look-up.
bool startsWithDataChange(const QString& text)
{
    static const QRegularExpression head(QStringLiteral("^\\s*(insert|update|execute)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return head.match(text).hasMatch();
}

} // namespace

// Looks a table up once per catalogue. An unknown name is remembered as an empty list, so it is
// not asked for again. The returned reference holds only until the next table is added.
const QHash<QString, ColumnType>& ColumnCatalog::columns(Connection& connection, const QString& table)
{
    auto it = tables.find(table);
    if (it != tables.end())
        return it.value();
    QHash<QString, ColumnType> found;
    // Names are trimmed because the system tables pad them with blanks. The selected order must
    // stay in step with q.field(1) to q.field(5) below, which are passed on by position.
    Query q(connection, QStringLiteral(
        "select trim(rf.rdb$field_name) as name, f.rdb$field_type as ftype, f.rdb$field_scale as fscale, "
        "coalesce(f.rdb$character_length, f.rdb$field_length) as flen, coalesce(f.rdb$field_precision, 0) as fprec, "
        "coalesce(f.rdb$field_sub_type, 0) as fsub "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where rf.rdb$relation_name = :t"));
    q.setParam(QStringLiteral("t"), table);
    for (q.open(); !q.eof(); q.next())
        found.insert(q.field(0).asString(), ColumnType::fromSystemTables(q.field(1).asInt(), q.field(2).asInt(),
                                                                         q.field(3).asInt(), q.field(4).asInt(),
                                                                         q.field(5).asInt()));
    // Stored only after the whole result is read, so a query that throws leaves no partial list
    // behind.
    return tables.insert(table, std::move(found)).value();
}

// The counterpart of columns() for a procedure's inputs, kept as a list because arguments are
// matched by position, not by name.
const QList<std::pair<QString, ColumnType>>& ColumnCatalog::inputs(Connection& connection, const QString& procedure)
{
    auto it = procedures.find(procedure);
    if (it != procedures.end())
        return it.value();
    QList<std::pair<QString, ColumnType>> found;
    // The condition on the package name keeps out a packaged procedure of the same name, whose
    // parameters would otherwise be mixed in.
    Query q(connection, QStringLiteral(
        "select trim(pp.rdb$parameter_name) as name, f.rdb$field_type as ftype, f.rdb$field_scale as fscale, "
        "coalesce(f.rdb$character_length, f.rdb$field_length) as flen, coalesce(f.rdb$field_precision, 0) as fprec, "
        "coalesce(f.rdb$field_sub_type, 0) as fsub "
        "from rdb$procedure_parameters pp join rdb$fields f on f.rdb$field_name = pp.rdb$field_source "
        "where pp.rdb$procedure_name = :p and pp.rdb$parameter_type = 0 and pp.rdb$package_name is null "
        "order by pp.rdb$parameter_number"));
    q.setParam(QStringLiteral("p"), procedure);
    for (q.open(); !q.eof(); q.next())
        found.append({q.field(0).asString(),
                      ColumnType::fromSystemTables(q.field(1).asInt(), q.field(2).asInt(), q.field(3).asInt(),
                                                   q.field(4).asInt(), q.field(5).asInt())});
    return procedures.insert(procedure, std::move(found)).value();
}

// The plan for a statement text, worked out once and then shared; the exact text is the key, so
// two spellings of one statement get two plans. Statements that do not start with INSERT, UPDATE
// or EXECUTE share one plan without targets and never touch the catalogue.
std::shared_ptr<const ValuePlan> valuePlan(Connection& connection, const QString& text)
{
    static const auto none = std::make_shared<const ValuePlan>();
    if (!startsWithDataChange(text))
        return none;
    auto& impl = connection.impl();
    if (!impl.catalog)
        impl.catalog = std::make_shared<ColumnCatalog>();
    // Held here: a metadata query below may not drop it from under us.
    const std::shared_ptr<ColumnCatalog> catalog = impl.catalog;
    if (const auto it = catalog->plans.constFind(text); it != catalog->plans.constEnd())
        return it.value();
    auto plan = std::make_shared<const ValuePlan>(Analyzer(connection, *catalog, text).run());
    catalog->plans.insert(text, plan);
    return plan;
}

// The i-th value belongs to the i-th "?". Surplus values or slots are ignored here, and the first
// value that does not fit throws, so later ones are not looked at.
void checkValues(const ValuePlan& plan, const QVariantList& values)
{
    const size_t n = std::min(plan.targets.size(), size_t(values.size()));
    for (size_t i = 0; i < n; ++i)
        if (const auto& slot = plan.targets[i])
            checkColumnValue(slot->type, values[qsizetype(i)], slot->table, slot->column);
}

// Columns, procedure inputs and plans go together, since the plans hold copies of the types. A
// plan already handed out stays alive through its shared pointer, still with the old types.
void forgetColumns(ConnectionImpl& impl)
{
    impl.catalog.reset();
    ++impl.catalogEpoch;
}

} // namespace detail

// The type of one column by name, for callers without a statement. An unknown table or column
// gives a default ColumnType, not an error.
ColumnType columnType(Connection& connection, const QString& table, const QString& column)
{
    auto& impl = connection.impl();
    if (!impl.catalog)
        impl.catalog = std::make_shared<detail::ColumnCatalog>();
    const std::shared_ptr<detail::ColumnCatalog> catalog = impl.catalog;
    const QString name = table.trimmed();
    // A name unquoted in SQL is stored in upper case.
    // Copies (shared, not deep): a second look-up may grow the catalogue under a reference.
    const QHash<QString, ColumnType> exact = catalog->columns(connection, name);
    // The name as given comes first, so a quoted mixed-case table is found under its own spelling.
    // Only an empty result leads to the upper-case try: "Patients" is looked up as written, then
    // as PATIENTS.
    const QHash<QString, ColumnType> columns =
        exact.isEmpty() && name != name.toUpper() ? catalog->columns(connection, name.toUpper()) : exact;
    auto it = columns.constFind(column);
    if (it == columns.constEnd())
        it = columns.constFind(column.toUpper());
    return it == columns.constEnd() ? ColumnType() : it.value();
}

} // namespace zared::db
