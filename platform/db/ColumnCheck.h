#pragma once

// Values are checked against the column they go into before they are bound: the driver
// would otherwise cut a number to the column's width (99999999999 into an INTEGER becomes
// 1215752191), cut a text to the column's length or round away decimals, and the statement
// would succeed. Query does this for every INSERT, UPDATE OR INSERT, UPDATE ... SET, EXECUTE
// PROCEDURE and EXECUTE BLOCK whose values are plain parameters, reading the column types
// from the database once per connection; every writer gets it without saying anything.

#include "DbError.h"

#include <QString>
#include <QVariant>

namespace zared::db {

// What a column (or procedure parameter, or block input) can hold, as far as the check cares.
struct ColumnType {
    enum class Kind {
        Other,   // dates, blobs, booleans: not checked
        Integer, // SMALLINT, INTEGER, BIGINT, and NUMERIC/DECIMAL stored in them (`scale` > 0)
        Text,    // CHAR, VARCHAR of `length` characters
        Float,   // FLOAT (`bits` 32), DOUBLE PRECISION (`bits` 64)
    };
    enum class Declared { Plain, Numeric, Decimal };
    Kind kind = Kind::Other;
    int bits = 0;   // Integer: 16, 32 or 64
    int scale = 0;  // Integer: decimals kept (2 for money)
    int length = 0; // Text: characters
    // As the column was declared: NUMERIC or DECIMAL and its precision (0: not known, the
    // widest the storage takes); a CHAR rather than a VARCHAR.
    Declared declared = Declared::Plain;
    int precision = 0;
    bool fixedText = false;

    static ColumnType integer(int bits, int scale = 0) { return {Kind::Integer, bits, scale, 0}; }
    static ColumnType numeric(int bits, int precision, int scale, Declared declared = Declared::Numeric)
    {
        return {Kind::Integer, bits, scale, 0, declared, precision};
    }
    static ColumnType text(int length, bool fixed = false) { return {Kind::Text, 0, 0, length, Declared::Plain, 0, fixed}; }
    static ColumnType floating(int bits) { return {Kind::Float, bits}; }
    // From the system tables: RDB$FIELD_TYPE, RDB$FIELD_SCALE (negative), the length in
    // characters, RDB$FIELD_PRECISION and RDB$FIELD_SUB_TYPE (1 NUMERIC, 2 DECIMAL). Unknown
    // types give Other.
    static ColumnType fromSystemTables(int fieldType, int fieldScale, int characterLength, int precision = 0,
                                       int subType = 0);
    // From a type as written in SQL ("integer", "varchar(30)", "numeric(15,2)"); Other when
    // it is not one of those (or is "type of column ...", which the caller resolves).
    static ColumnType fromSql(const QString& type);
    // The type as declared, for the log: "INTEGER", "NUMERIC(15,2)", "CHAR(1)", "VARCHAR(30)",
    // "DOUBLE PRECISION".
    QString describe() const;
    // The largest number of digits before the decimal point the column is declared with (0:
    // not a number).
    int wholeDigits() const;
};

// A value that does not fit its column. The message names the table, the column, the value
// and why; the parts are kept for callers that name the record and field of their own source.
class ColumnValueError : public DbError {
public:
    // What is wrong with the value: it is of the column's kind but does not fit (too long, out
    // of range, too many decimals), or it is not of the column's kind at all (not a number, no
    // date, a day the calendar does not have).
    enum class Fault { DoesNotFit, NotANumber, NotAWholeNumber, NotADate, NoSuchDate };

    ColumnValueError(QString table, QString column, QString value, QString reason, QString userReason = QString(),
                     QString typeName = QString(), Fault fault = Fault::DoesNotFit);
    // The table (or procedure) and column (or parameter) as the database names them.
    const QString& table() const { return table_; }
    const QString& column() const { return column_; }
    // The value as it was given, as text.
    const QString& value() const { return value_; }
    // Why it does not fit, in Russian, with the column's type ("в поле NUMERIC(15,2) хранится
    // не больше 2 знаков после запятой").
    const QString& reason() const { return reason_; }
    // Why, in words a user reads, without the database's type ("можно не больше 2 знаков после
    // запятой").
    const QString& userReason() const { return userReason_; }
    // The column's declared type ("NUMERIC(15,2)").
    const QString& typeName() const { return typeName_; }
    Fault fault() const { return fault_; }

    // The same refusal told of the field by the caption the window shows, quoting `typed` (the
    // box's text as the user typed it; the value given when empty): «Значение "0.555" не
    // помещается в поле "Финанс. год, руб. РУ": можно не больше 2 знаков после запятой», «В поле
    // "Действуют с" введено "31.02.2018": такого дня нет в календаре», «В поле "№ КСГ с" введено
    // "пять": нужно целое число». The table, column and type stay in the error's details, which
    // go to the log.
    ColumnValueError forField(const QString& caption, const QString& typed = QString()) const;

private:
    ColumnValueError(const QString& message, const QString& details, const ColumnValueError& from);

    QString table_;
    QString column_;
    QString value_;
    QString reason_;
    QString userReason_;
    QString typeName_;
    Fault fault_ = Fault::DoesNotFit;
};

class Connection;

// The type of `column` of `table` as the database defines it, from the connection's column
// catalogue (read once per table); Other when the table or column is unknown. Names unquoted
// in SQL are given in any case.
ColumnType columnType(Connection& connection, const QString& table, const QString& column);

// Throws ColumnValueError when `value` cannot be stored in a column of `type` as it is: an
// integer outside the column's range, a text longer than the column (trailing blanks do not
// count), a number with more decimals than the column keeps, a text that is not a number (or
// an infinite or undefined number) bound to a floating-point column, which the driver would
// store as 0. NULL, blank text and types the check does not know pass.
void checkColumnValue(const ColumnType& type, const QVariant& value, const QString& table, const QString& column);

} // namespace zared::db
