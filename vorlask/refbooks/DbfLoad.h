#pragma once

// What every load of a reference book from a dBase file does before the first change: open
// the file, check that the expected fields are there with usable types and that the fields
// a record cannot do without are filled. A refusal is told to the user (the book's fixed
// message and the reason) and nothing is changed.

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/dbf/DbfTable.h"

#include <QList>
#include <QString>

#include <functional>

class QProgressBar;

namespace zared::vorlask {

struct ExpectedField {
    const char* name;
    char kind;      // 'C' text, 'N' number, 'D' date
    bool required;  // a record with this field empty is refused
};

class DbfSource {
public:
    // False when the file cannot be opened or does not fit (told with `failureText`).
    bool open(const QString& path, const QList<ExpectedField>& fields, const QString& failureText);
    const dbf::DbfTable& table() const { return table_; }

    // The check alone: empty when the table fits, else the reason. Besides the fields'
    // presence, types and required values, every date and number field listed must read
    // where it is written: one that does not (31.02, letters) refuses the file, named by
    // file, record, field and value, so no load stores it as NULL.
    static QString validate(const dbf::DbfTable& table, const QList<ExpectedField>& fields);

private:
    dbf::DbfTable table_;
};

// A numeric field as an exact decimal text of roubles and kopecks for a bound parameter
// (NULL when the field is empty or holds no number).
QVariant DbfMoney(const dbf::DbfRecord& record, const QString& field);
// The same with `scale` decimals.
QVariant DbfDecimal(const dbf::DbfRecord& record, const QString& field, int scale);
// Why field `field` of `record` does not read as its type ("поле X, значение "…" не является
// датой/числом"); empty when it reads or is blank.
QString UnreadableValue(const dbf::DbfTable& table, const dbf::DbfRecord& record, const QString& field);

// A date field for a bound parameter (NULL when empty; a file checked by DbfSource holds no
// date that does not read).
QVariant DbfDate(const dbf::DbfRecord& record, const QString& field);

// Where a load stopped: "<file name>, запись <n>: <reason>", `recordNumber` counted from 0 as
// DbfRecord gives it and shown from 1.
QString DbfRecordFailure(const QString& file, int recordNumber, const QString& reason);

// The same for a failed write: a value that does not fit its column is named as the file's
// field (`fieldOf` turns the column or procedure parameter into it; none: the column's name)
// with the value and the column; any other error is told as it is.
QString DbfWriteFailure(const QString& file, int recordNumber, const db::DbError& error,
                        const std::function<QString(const QString&)>& fieldOf = {});

// The DOS names of a book read as DOS text by mistake: with "OEM/CHAR" ticked, the text is
// taken as CP866 bytes that were decoded as CP1251 and decoded again.
QString OemToChar(const QString& text);

// Where the loads report their progress: the window installs a sink while a load runs
// (none: nothing is shown). Each record done calls LoadStep, which also lets the window
// repaint and stay responsive.
using LoadProgress = std::function<void(int done, int total)>;
void SetLoadProgress(LoadProgress progress);
void LoadStep(int done, int total);
// Runs a load or unload of a page with `bar` following its LoadStep calls (null: no bar),
// the bar back at 0 afterwards. While one runs (the window stays responsive) another is not
// started: false, nothing run.
bool RunPageLoad(QProgressBar* bar, const std::function<void()>& work);

// A field of a query's current row as a dBase field value (NULL stays NULL).
struct FieldValuesBuilder {
    const db::Query& q;
    QPair<QString, QVariant> operator()(const char* name) const
    {
        const db::Field f = q.fieldByName(QString::fromLatin1(name));
        return {QString::fromLatin1(name), f.isNull() ? QVariant() : f.value()};
    }
};

} // namespace zared::vorlask
