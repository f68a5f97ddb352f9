#pragma once

// An edit of a stored row made on one workplace while others may change the same row: it
// writes only the columns the user changed, and only over what the edit read. The row as
// stored when the edit is posted tells, column by column, what may be written.

#include "DbError.h"

#include <QString>
#include <QVariant>

namespace zared::db {

// Two values of a column are the same (null equals only null).
bool sameColumnValue(const QVariant& a, const QVariant& b);

// One changed column of an edit against the row as stored now.
enum class ColumnEdit {
    AsWanted,       // the row holds the user's value already: nothing to write
    Free,           // the row still holds what the edit read: the user's value is written
    TakenMeanwhile, // another workplace changed it since the edit read it: the edit is refused
};
ColumnEdit columnEdit(const QVariant& stored, const QVariant& read, const QVariant& edited);

// An edit that came too late: another workplace changed what it changes, or deleted the row,
// since it was read. The message is the sentence the user reads, naming what changed.
class RowChangedError : public DbError {
public:
    explicit RowChangedError(const QString& message)
        : DbError(message)
    {
    }
};

} // namespace zared::db
