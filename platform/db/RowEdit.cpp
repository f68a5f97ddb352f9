/*
 * Decides column by column whether a form's edit may still be stored, and writes it.
 * writeEditedRow takes the indexes of the changed columns, locks and reads the row, and lets
 * columnEdit compare the stored, read and edited values. One conflict stops the whole update, so a
 * row is never half written. The outcome is gathered inside the inTurn body and turned into an
 * exception after it.
 */
#include "RowEdit.h"

#include "Connection.h"
#include "Query.h"
#include "SqlFragment.h"
#include "Turn.h"

#include <QDate>

namespace zared::db {

bool sameColumnValue(const QVariant& a, const QVariant& b)
{
    // Null is settled before the values are compared, so an invalid QVariant and a typed null
    // count as the same.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

ColumnEdit columnEdit(const QVariant& stored, const QVariant& read, const QVariant& edited)
{
    // Tested first, so two workplaces entering the same value do not conflict. With 5 read and 7
    // edited, a stored 7 is AsWanted, a stored 5 is Free and a stored 6 is TakenMeanwhile.
    if (sameColumnValue(stored, edited))
        return ColumnEdit::AsWanted;
    return sameColumnValue(stored, read) ? ColumnEdit::Free : ColumnEdit::TakenMeanwhile;
}

QVariantMap RowEdit::edited() const
{
    QVariantMap out;
    for (const EditedColumn& c : columns)
        out.insert(c.column, c.edited);
    return out;
}

RowEdit RowEdit::ofNewRow(const QVariantMap& values)
{
    RowEdit out;
    // The column name doubles as caption. As the read value is null, changed() leaves out the
    // columns whose new value is null.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out.columns.append({it.key(), it.key(), QVariant(), it.value()});
    return out;
}

QList<int> RowEdit::changed() const
{
    QList<int> out;
    for (int i = 0; i < columns.size(); ++i)
        if (!sameColumnValue(columns[i].edited, columns[i].read))
            out << i;
    return out;
}

QString rowGoneMessage()
{
    return QStringLiteral("Запись удалена на другом рабочем месте, пока вы ее редактировали. Ваши изменения не записаны.");
}

QString rowChangedMessage(const QStringList& changes)
{
    return QStringLiteral("Запись изменена на другом рабочем месте, пока вы ее редактировали:\n") + changes.join(QLatin1Char('\n'))
        + QStringLiteral("\nВаши изменения не записаны. Показаны данные, как они записаны сейчас.");
}

namespace {

QString plainText(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("пусто");
    // QVariant's own text for a date would be the ISO form.
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return v.toString();
}

} // namespace

bool writeEditedRow(Connection& connection, const QString& table, const QString& key, const QVariant& id,
                    const RowEdit& edit)
{
    const QList<int> changed = edit.changed();
    // Returns before the database is touched, so a deleted row goes unnoticed when nothing was
    // changed.
    if (changed.isEmpty())
        return false;
    const QString t = SqlFragment::identifier(table).text();
    const QString keyColumn = SqlFragment::identifier(key).text();
    QStringList columns;
    for (int i : changed)
        columns << SqlFragment::identifier(edit.columns[i].column).text();

    // A refusal writes nothing and leaves the caller's unit of work as it was: the caller may go
    // on reading in it (the row as it now stands) before it ends.
    bool gone = false;
    QStringList conflicts;
    const QString row = QStringLiteral("запись %1 = %2 таблицы %3").arg(key, plainText(id), table);
    const bool written = inTurn(connection, row, [&](Turn&) {
        // Both results live outside the body, so they are reset here in case it is called more
        // than once.
        gone = false;
        conflicts.clear();
        // The row is taken first: another workplace's edit of it waits until this one has
        // ended, and what is decided below stays true until then.
        Query q(connection, QStringLiteral("select %1 from %2 where %3 = :id with lock")
                                .arg(columns.join(QStringLiteral(", ")), t, keyColumn));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (q.isEmpty()) {
            gone = true;
            return false;
        }
        QStringList sets;
        QVariantMap params{{QStringLiteral("key_value"), id}};
        // k is the position in the select list and i the index in edit.columns. If columns 1 and 4
        // changed, k = 1 stands for column 4, whose parameter is p1.
        for (int k = 0; k < changed.size(); ++k) {
            const int i = changed[k];
            const EditedColumn& c = edit.columns[i];
            const QVariant raw = q.field(k).isNull() ? QVariant() : q.field(k).value();
            // read and edited must be in the form that shown returns, since the stored value is
            // compared with both.
            const QVariant stored = edit.shown ? edit.shown(i, raw) : raw;
            switch (columnEdit(stored, c.read, c.edited)) {
            case ColumnEdit::AsWanted: break;
            case ColumnEdit::TakenMeanwhile: {
                const auto text = [&](const QVariant& v) { return edit.text ? edit.text(i, v) : plainText(v); };
                conflicts << QStringLiteral("«%1»: было «%2», теперь «%3»").arg(c.caption, text(c.read), text(stored));
                break;
            }
            case ColumnEdit::Free:
                sets << columns[k] + QStringLiteral(" = :p%1").arg(k);
                params.insert(QStringLiteral("p%1").arg(k), c.edited);
                break;
            }
        }
        q.close();
        // If every column already holds the wanted value, sets is empty and an update would have
        // no assignments.
        if (!conflicts.isEmpty() || sets.isEmpty())
            return false;
        connection.execute(QStringLiteral("update %1 set %2 where %3 = :key_value").arg(t, sets.join(QStringLiteral(", ")), keyColumn),
                           params);
        return true;
    });
    // Thrown only once inTurn has returned, so a refusal does not pass through it as an exception.
    if (gone)
        throw RowChangedError(rowGoneMessage(), true);
    if (!conflicts.isEmpty())
        throw RowChangedError(rowChangedMessage(conflicts));
    return written;
}

} // namespace zared::db
