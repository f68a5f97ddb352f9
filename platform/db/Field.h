#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace zared::db {

// The value of one column of the current row, read in the forms the programs use.
// A NULL reads as "", 0, 0.0 or an invalid date.
class Field {
public:
    Field() = default;
    Field(QString name, QVariant value);

    const QString& name() const { return name_; }
    const QVariant& value() const { return value_; }
    bool isNull() const;

    // Text: numbers with "." and no grouping, dates "dd.MM.yyyy", timestamps
    // "dd.MM.yyyy hh:mm:ss", or "dd.MM.yyyy" when the time is midnight. (Query drops the
    // trailing blanks of CHAR columns.)
    QString asString() const;
    // Whole number; a fraction is rounded half away from zero. Throws DbError for text that
    // is not a number.
    int asInt() const;
    qint64 asInt64() const;
    double asDouble() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    bool asBool() const;
    // Money exact to the kopeck, rounded half away from zero: NUMERIC(15,2) columns (which the
    // driver hands over as double) and NUMERIC values cast to text in SQL alike.
    qint64 asKopecks() const { return asFixed(2); }
    // The value scaled by 10^scale as an exact integer (scale 4: in 1/10000), rounded half
    // away from zero. Text is converted digit by digit, so wide values cast to text are exact.
    qint64 asFixed(int scale) const;

private:
    QString name_;
    QVariant value_;
};

} // namespace zared::db
