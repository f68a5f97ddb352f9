#pragma once

// Values of a hospital's tables that cannot be loaded as they stand: letters in a number, a
// date that does not exist, a negative count, a number beyond its column. Such a value is
// never replaced by 0, the zero date or NULL: it is named in the act (file, record, case-history
// number, field, the value as found) and its case is not taken in. The rule lives here; each
// loader says which fields it reads and how.

#include "IntakeSources.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace zared::db {
class ColumnValueError;
}

namespace zared::intake {

class ActWriter;

// How a loader reads a field.
enum class FieldUse {
    AsStored, // kept as the field holds it: only a value its own type cannot read is at fault
    Number,   // a whole number, also when a text field holds it
    Count,    // a whole number not below 0 (days, quantities, a department's number)
    Date,     // a date, also when a text field holds it
};

using FieldUses = QList<std::pair<const char*, FieldUse>>;

// The column statements over a report folder give a record's number in its file.
inline const QString kRecordNumber = QStringLiteral("DBF_RECNO");

struct LoadFault {
    QString file;   // "stacion.dbf"
    int record = 0; // 1-based, deleted records counted, as dBase numbers them
    QString nomib;  // case-history number of the case; empty when the case cannot be told
    QString field;
    QString value;  // as found
    QString reason; // "не является числом", "не может быть отрицательным", ...
};

// Why `value` cannot be read as `use`; empty when it can (a blank value can).
QString UnreadableAs(FieldUse use, const QVariant& value);
// Why a value the table holds does not read as its field's own type.
QString UnconvertedReason(const localsql::UnconvertedValue& v);

// The values of a table that do not read as their field's type, by record number and field.
using UnconvertedByRecord = QHash<int, QHash<QString, localsql::UnconvertedValue>>;
UnconvertedByRecord IndexUnconverted(const QList<localsql::UnconvertedValue>& values);

// The faults of one record (`row` as statements give it, with kRecordNumber) in the fields of
// `uses` the record has.
QList<LoadFault> RecordFaults(const QString& file, const SqlRow& row, const QString& nomib, const FieldUses& uses,
                              const UnconvertedByRecord& unconverted);

// A value of `file`'s record its column of the report database cannot take (`e`).
LoadFault ColumnFault(const QString& file, int record, const QString& nomib, const db::ColumnValueError& e);

// "stacion.dbf, запись 3, ист.бол. 1003, поле POL: значение "X" не является числом."; a character
// the act cannot show stands as "?" with its code after the value: значение "?" (коды байтов: C6).
QString LoadFaultLine(const LoadFault& f);

// The act's section: an empty line, the heading, a line per fault and the number of cases not
// taken in. Nothing when there is no fault.
void WriteLoadFaults(ActWriter& act, const QList<LoadFault>& faults, int refusedCases);

// A memo that could not be read (its memo file missing, a block past the file's end, longer than
// the bound): the intake reads no memo, so it stops nothing and reads as empty, and is named.
struct UnreadableMemo {
    QString file;   // "stacion.dbf"
    int record = 0; // 1-based, as dBase numbers them
    QString field;
    QString reason; // "нет файла примечаний stacion.fpt или stacion.dbt"
};
// The memos of `file` that could not be read, from the values its reading could not convert.
QList<UnreadableMemo> UnreadableMemos(const QString& file, const QList<localsql::UnconvertedValue>& values);
// The act's section: an empty line, the heading and a line per file, field and reason with the
// records ("stacion.dbf, поле NOTE, записи 1, 2, 3: нет файла примечаний stacion.fpt или
// stacion.dbt."; beyond ten records the count); reasons that differ only in a number (the block
// each record names in a memo file cut short) share a line, the number reading "…". Nothing
// when every memo read.
void WriteUnreadableMemos(ActWriter& act, const QList<UnreadableMemo>& memos);

} // namespace zared::intake
