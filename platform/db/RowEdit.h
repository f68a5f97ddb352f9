#pragma once

// An edit of a stored row made on one workplace while others may change the same row: it
// writes only the columns the user changed, and only over what the edit read. The row as
// stored when the edit is posted tells, column by column, what may be written.

#include "DbError.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace zared::db {

class Connection;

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
    explicit RowChangedError(const QString& message, bool gone = false)
        : DbError(message)
        , gone_(gone)
    {
    }
    // The row itself is gone, not only changed.
    bool gone() const { return gone_; }

private:
    bool gone_ = false;
};

// One column of a form's edit of a stored row: the column (program text, never outside input),
// how the user knows it, what the form read and what the user wants written.
struct EditedColumn {
    QString column;
    QString caption;
    QVariant read;
    QVariant edited;
};

// An edit of one stored row as its form made it.
struct RowEdit {
    QList<EditedColumn> columns;
    // What the form's editor of column i shows for a stored value, so that a value stored as
    // 0.7 and shown as "0.70" is no change (unset: the value itself).
    std::function<QVariant(int i, const QVariant& stored)> shown;
    // The text of a shown value of column i in a message (unset: "пусто", a date as
    // dd.MM.yyyy, else the value).
    std::function<QString(int i, const QVariant& shown)> text;

    // The user's values by column, for a new row.
    QVariantMap edited() const;
    // The edit of a new row: the values, nothing read.
    static RowEdit ofNewRow(const QVariantMap& values);
    // The columns whose edited value differs from what was read.
    QList<int> changed() const;
};

// The messages of an edit that came too late.
QString rowGoneMessage();
QString rowChangedMessage(const QStringList& changes);

// Within the caller's unit of work (or one of its own): takes the row `key` = `id` of `table`
// (waiting while another workplace's unit holds it), reads the changed columns as stored now
// and writes those the user changed over what the edit read. Nothing is written and
// RowChangedError names, with its caption, what was read and what is stored now, when another
// workplace changed one of them or deleted the row since the edit read it. Returns whether
// anything was written. A caller that decides more on the row wraps it in inTurn.
bool writeEditedRow(Connection& connection, const QString& table, const QString& key, const QVariant& id,
                    const RowEdit& edit);

} // namespace zared::db
