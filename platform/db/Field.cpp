#include "Field.h"

#include "DbError.h"

#include <cmath>

namespace zared::db {

namespace {

qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Exact decimal text ("-1234.5678", "12", " 0.5 ") to an integer scaled by 10^scale.
bool parseFixed(const QString& input, int scale, qint64& out)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    qint64 whole = 0;
    bool digits = false;
    for (; i < text.size() && text[i].isDigit(); ++i) {
        whole = whole * 10 + text[i].digitValue();
        digits = true;
    }
    qint64 fraction = 0;
    int taken = 0;
    bool roundUp = false;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        for (; i < text.size() && text[i].isDigit(); ++i) {
            digits = true;
            if (taken < scale) {
                fraction = fraction * 10 + text[i].digitValue();
                ++taken;
            } else if (taken == scale) {
                roundUp = text[i].digitValue() >= 5;
                ++taken;
            }
        }
    }
    if (!digits || i != text.size())
        return false;
    while (taken < scale) {
        fraction *= 10;
        ++taken;
    }
    qint64 value = whole * pow10(scale) + fraction + (roundUp ? 1 : 0);
    out = negative ? -value : value;
    return true;
}

qint64 roundHalfAway(double v)
{
    return qint64(std::llround(v));
}

} // namespace

Field::Field(QString name, QVariant value)
    : name_(std::move(name))
    , value_(std::move(value))
{
}

bool Field::isNull() const
{
    return !value_.isValid() || value_.isNull();
}

QString Field::asString() const
{
    if (isNull())
        return QString();
    switch (value_.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value_.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return value_.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
        // A timestamp that holds a date alone (its time is midnight) reads as the date, as the
        // programs print the dates of a stay or a report.
        const QDateTime dt = value_.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QTime:
        return value_.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value_.toByteArray());
    default:
        return value_.toString();
    }
}

int Field::asInt() const
{
    return int(asInt64());
}

qint64 Field::asInt64() const
{
    if (isNull())
        return 0;
    switch (value_.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return value_.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return roundHalfAway(value_.toDouble());
    default: {
        qint64 v = 0;
        if (!parseFixed(asString(), 0, v))
            throw DbError(QStringLiteral("Field %1: \"%2\" is not a whole number").arg(name_, asString()));
        return v;
    }
    }
}

double Field::asDouble() const
{
    if (isNull())
        return 0.0;
    bool ok = false;
    const double d = value_.typeId() == QMetaType::QString
                         ? value_.toString().trimmed().toDouble(&ok) // C locale: "." separator
                         : value_.toDouble(&ok);
    if (!ok)
        throw DbError(QStringLiteral("Field %1: \"%2\" is not a number").arg(name_, asString()));
    return d;
}

QDate Field::asDate() const
{
    if (isNull())
        return QDate();
    if (value_.typeId() == QMetaType::QDateTime)
        return value_.toDateTime().date();
    if (value_.typeId() == QMetaType::QString) {
        const QString s = value_.toString().trimmed();
        QDate d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
        return d.isValid() ? d : QDate::fromString(s, Qt::ISODate);
    }
    return value_.toDate();
}

QDateTime Field::asDateTime() const
{
    if (isNull())
        return QDateTime();
    if (value_.typeId() == QMetaType::QDate)
        return value_.toDate().startOfDay();
    return value_.toDateTime();
}

bool Field::asBool() const
{
    if (isNull())
        return false;
    if (value_.typeId() == QMetaType::QString) {
        const QString s = value_.toString().trimmed().toLower();
        return s == u"1" || s == u"true" || s == u"t" || s == u"y";
    }
    return value_.toBool();
}

qint64 Field::asFixed(int scale) const
{
    if (isNull())
        return 0;
    switch (value_.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value_.toLongLong() * pow10(scale);
    case QMetaType::Double:
    case QMetaType::Float: {
        // The driver's double is the nearest binary value of an exact decimal of at most four
        // places; rounding to four places first recovers that decimal, then the integer
        // arithmetic rounds it to `scale` places.
        const double d = value_.toDouble();
        if (scale < 4 && std::fabs(d) < 9.0e13) {
            const qint64 tenThousandths = roundHalfAway(d * 10000.0);
            const qint64 unit = pow10(4 - scale);
            const qint64 half = unit / 2;
            return tenThousandths >= 0 ? (tenThousandths + half) / unit : -((-tenThousandths + half) / unit);
        }
        return roundHalfAway(d * double(pow10(scale)));
    }
    default: {
        qint64 v = 0;
        if (!parseFixed(asString(), scale, v))
            throw DbError(QStringLiteral("Field %1: \"%2\" is not a number").arg(name_, asString()));
        return v;
    }
    }
}

} // namespace zared::db
