#pragma once

// A form over the columns of one table row: a caption and an editor per column (text,
// number, date, a fixed choice or a look-up of another table), read from and written to the
// row with bound values. The requisites pages of hospitals and organisations are such forms.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

#include "platform/db/RowEdit.h"

namespace zared::db {
class Connection;
class ColumnValueError;
}

namespace zared::vorlask {

struct RecordField {
    enum Kind { Text, Number, Date, Choice, Lookup };
    RecordField(QString f, QString c, Kind k = Text, QStringList ch = {}, QString sql = {})
        : field(std::move(f)), caption(std::move(c)), kind(k), choices(std::move(ch)), lookupSql(std::move(sql))
    {
    }
    QString field;
    QString caption;
    Kind kind = Text;
    QStringList choices;  // Choice: the values offered
    QString lookupSql;    // Lookup: "select ID, NAME from ..." (program text)
};

class RecordForm : public QWidget {
    Q_OBJECT
public:
    RecordForm(db::Connection& connection, const QList<RecordField>& fields, int columns, QWidget* parent = nullptr);

    // Takes the column types of `table`: a number field then shows its column's decimals and
    // its box takes no more digits than the column keeps. loadRow and save do it themselves;
    // a form for a new row calls it before it is shown. A table the database does not know
    // leaves the boxes as they are.
    void bindTable(const QString& table);
    // Fills the editors from a row (field names in any case); missing fields are cleared.
    void load(const QVariantMap& row);
    // Reads the row `key` = `id` of `table` into the editors; false when there is none.
    bool loadRow(const QString& table, const QString& key, const QVariant& id);
    // Reads the row loadRow read again, as it is stored now; false when the form was not read
    // from a row or the row is gone.
    bool reload();
    // The editors' values; empty texts and dates as NULL; a number as a whole number, or as
    // its exact decimal text with "." (typed with "," or "."). A box of a whole-number column
    // holding a point or a comma is refused: db::ColumnValueError told with the field's caption.
    QVariantMap values() const;
    QVariant value(const QString& field) const;
    void setValue(const QString& field, const QVariant& value);
    // Writes the values to `table` (update of the row `key` = `id`, or insert when `insert`).
    // A value its column refuses is told with the field's caption (db::ColumnValueError).
    // An update of the row loadRow read writes only the fields the user changed, and only over
    // what was read: when another workplace changed one of them or deleted the row meanwhile,
    // nothing is written, the form shows the row as stored now and db::RowChangedError says
    // what changed. A form not read from the row (a new row) writes every field.
    void save(const QString& table, const QString& key, const QVariant& id, bool insert);
    // What an update of the row takes as read. A save counts what it wrote as read; a caller
    // whose unit of work holding that save is then rolled back puts back what it took before,
    // for nothing of it was written.
    QVariantMap readValues() const { return read_; }
    // The form's edit of the row it read: per field, what was read and what the user wants
    // (a form not read from a row has read nothing). Stores that decide more on the row than
    // save does (the plan pages) write it with db::writeEditedRow.
    db::RowEdit edit() const;
    void restoreReadValues(const QVariantMap& values) { read_ = values; }
    // The refusal of one of this form's columns told with the field's caption.
    db::ColumnValueError named(const db::ColumnValueError& refusal) const;
    // Re-reads the look-up lists.
    void refreshLookups();

    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    const QList<RecordField>& fields() const { return fields_; }

signals:
    void edited();

private:
    // The text a line edit shows for a stored value, and the value its text gives back.
    QString textOf(int i, const QVariant& value) const;
    QVariant valueOfText(int i, const QString& text) const;
    // What field i's editor gives back once loaded with a stored value.
    QVariant shownValue(int i, const QVariant& stored) const;

    db::Connection& connection_;
    QList<RecordField> fields_;
    QList<QWidget*> editors_;
    // Decimals of each field's column (-1: not a scaled number, or not known) and its type as
    // declared.
    QList<int> scales_;
    QStringList typeNames_;
    QString boundTable_;
    bool modified_ = false;
    bool loading_ = false;
    // The values the editors showed when the row was read (by field), and the row they came
    // from; empty when the form was not read from a stored row.
    QVariantMap read_;
    QString readTable_;
    QString readKey_;
    QVariant readId_;
};

} // namespace zared::vorlask
