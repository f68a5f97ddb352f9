#include "RecordForm.h"

#include "HospitalRows.h"
#include "PageWidgets.h"

#include "platform/db/ColumnCheck.h"
#include "platform/db/Connection.h"
#include "platform/db/Decimal.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/SqlFragment.h"
#include "platform/db/Turn.h"

#include "common/DateEdits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace zared::vorlask {

namespace {

// A number as a Russian keyboard types it, "," for the point: digits with at most one point
// and a sign. Blanks inside ("1 000 000,50"), letters and units ("9,5 дня") are not numbers.
bool isNumberText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    return number.match(text).hasMatch();
}

} // namespace

RecordForm::RecordForm(db::Connection& connection, const QList<RecordField>& fields, int columns, QWidget* parent)
    : QWidget(parent), connection_(connection), fields_(fields)
{
    auto* grid = new QGridLayout(this);
    columns = std::max(1, columns);
    const int rows = int((fields.size() + columns - 1) / columns);
    for (int i = 0; i < fields.size(); ++i) {
        const RecordField& f = fields[i];
        QWidget* editor = nullptr;
        switch (f.kind) {
        case RecordField::Date: {
            auto* e = new DateBox(this);
            e->setCaption(f.caption);
            connect(e, &QLineEdit::textEdited, this, [this] {
                modified_ = true;
                emit edited();
            });
            connect(e, &DateBox::dateChanged, this, [this] {
                if (!loading_) {
                    modified_ = true;
                    emit edited();
                }
            });
            editor = e;
            break;
        }
        case RecordField::Choice:
        case RecordField::Lookup: {
            auto* c = new QComboBox(this);
            connect(c, &QComboBox::currentIndexChanged, this, [this] {
                if (!loading_) {
                    modified_ = true;
                    emit edited();
                }
            });
            editor = c;
            break;
        }
        default: {
            auto* e = new QLineEdit(this);
            // Wide enough to read what is typed: a number of fifteen digits, a text's first words.
            e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (f.kind == RecordField::Number ? 16 : 24));
            connect(e, &QLineEdit::textEdited, this, [this] {
                modified_ = true;
                emit edited();
            });
            editor = e;
        }
        }
        editor->setObjectName(f.field);
        editors_.append(editor);
        scales_.append(-1);
        typeNames_.append(QString());
        const int col = (i / rows) * 2;
        grid->addWidget(new QLabel(f.caption, this), i % rows, col);
        grid->addWidget(editor, i % rows, col + 1);
    }
    grid->setRowStretch(rows, 1);
    refreshLookups();
}

void RecordForm::refreshLookups()
{
    loading_ = true;
    for (int i = 0; i < fields_.size(); ++i) {
        auto* c = qobject_cast<QComboBox*>(editors_[i]);
        if (!c)
            continue;
        const QVariant keep = c->currentData();
        c->clear();
        c->addItem(QString(), QVariant());
        if (fields_[i].kind == RecordField::Choice) {
            for (const QString& v : fields_[i].choices)
                c->addItem(v, v);
        } else {
            try {
                db::Query q(connection_, fields_[i].lookupSql);
                for (q.open(); !q.eof(); q.next())
                    c->addItem(q.field(1).asString(), q.field(0).value());
            } catch (const std::exception&) {
                // A look-up table missing from an older database leaves the choice empty.
            }
        }
        c->setCurrentIndex(std::max(0, c->findData(keep)));
    }
    loading_ = false;
}

void RecordForm::bindTable(const QString& table)
{
    if (table.compare(boundTable_, Qt::CaseInsensitive) == 0)
        return;
    boundTable_ = table;
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].kind != RecordField::Number)
            continue;
        db::ColumnType type;
        try {
            type = db::columnType(connection_, table, fields_[i].field);
        } catch (const std::exception&) {
            // No catalogue (an older database, a lost connection): the box stays as it was.
        }
        // The box keeps what is typed: a value its column cannot hold (a fraction of a whole
        // number, a third decimal of money, too many digits) is refused by the field's name
        // when the form is read or saved, never cut to fit.
        typeNames_[i] = type.describe();
        scales_[i] = type.kind == db::ColumnType::Kind::Integer ? type.scale : -1;
    }
}

namespace {

// The entry a choice shows for a stored value (0: the empty entry).
int choiceOf(const QComboBox* c, const QVariant& value)
{
    int at = 0;
    for (int k = 1; k < c->count(); ++k)
        if (!value.isNull() && c->itemData(k).toString().trimmed() == value.toString().trimmed())
            at = k;
    return at;
}

} // namespace

QString RecordForm::textOf(int i, const QVariant& value) const
{
    // A scaled number with its column's decimals ("0.70"), whatever binary form it came in.
    // A floating-point figure as the user types one: "200000", never "2e+05", which the box
    // would then refuse as no number.
    return value.isNull()    ? QString()
        : scales_[i] > 0     ? db::formatDecimal(value, scales_[i])
        : scales_[i] == 0    ? db::formatDecimal(value, 0)
        : value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
            ? QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest)
            : value.toString().trimmed();
}

QVariant RecordForm::valueOfText(int i, const QString& text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QVariant();
    if (fields_[i].kind == RecordField::Number) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (ok)
            return n;
        // "240000,55" as typed on a Russian keyboard is the decimal 240000.55; the text goes on
        // exact, so the column's check sees the digits the user typed.
        QString decimal = t;
        decimal.replace(u',', u'.');
        return decimal;
    }
    return t;
}

QVariant RecordForm::shownValue(int i, const QVariant& stored) const
{
    if (qobject_cast<const DateBox*>(editors_[i])) {
        const QDate date = stored.toDate();
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (qobject_cast<const QLineEdit*>(editors_[i]))
        return valueOfText(i, textOf(i, stored));
    if (const auto* c = qobject_cast<const QComboBox*>(editors_[i]))
        return c->itemData(choiceOf(c, stored));
    return stored;
}

void RecordForm::setValue(const QString& field, const QVariant& value)
{
    loading_ = true;
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].field.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        if (auto* d = qobject_cast<DateBox*>(editors_[i]))
            d->setDate(value.toDate());
        else if (auto* e = qobject_cast<QLineEdit*>(editors_[i]))
            e->setText(textOf(i, value));
        else if (auto* c = qobject_cast<QComboBox*>(editors_[i]))
            c->setCurrentIndex(choiceOf(c, value));
    }
    loading_ = false;
}

void RecordForm::load(const QVariantMap& row)
{
    QVariantMap upper;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        upper.insert(it.key().toUpper(), it.value());
    for (const RecordField& f : fields_)
        setValue(f.field, upper.value(f.field.toUpper()));
    modified_ = false;
    // Rows loaded from elsewhere, or none (a new row), guard nothing.
    read_.clear();
    readTable_.clear();
    readId_ = QVariant();
}

bool RecordForm::loadRow(const QString& table, const QString& key, const QVariant& id)
{
    bindTable(table);
    db::Query q(connection_, QStringLiteral("select * from %1 where %2 = :id")
                                 .arg(db::SqlFragment::identifier(table).text(), db::SqlFragment::identifier(key).text()));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty()) {
        load({});
        return false;
    }
    QVariantMap row;
    for (const QString& name : q.fieldNames())
        row.insert(name, q.fieldByName(name).isNull() ? QVariant() : q.fieldByName(name).value());
    load(row);
    // What the user is shown of the row: an edit is written over exactly this.
    for (const RecordField& f : fields_)
        read_.insert(f.field, value(f.field));
    readTable_ = table;
    readKey_ = key;
    readId_ = id;
    return true;
}

bool RecordForm::reload()
{
    if (readTable_.isEmpty())
        return false;
    const QString table = readTable_, key = readKey_;
    const QVariant id = readId_;
    return loadRow(table, key, id);
}

QVariant RecordForm::value(const QString& field) const
{
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].field.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // A date that does not read is refused by the field's name, never taken for empty.
        if (auto* d = qobject_cast<DateBox*>(editors_[i]))
            return d->isEmpty() ? QVariant() : QVariant(d->checkedDate());
        if (auto* e = qobject_cast<QLineEdit*>(editors_[i]))
            return valueOfText(i, e->text());
        if (auto* c = qobject_cast<QComboBox*>(editors_[i]))
            return c->currentData();
    }
    return QVariant();
}

QVariantMap RecordForm::values() const
{
    QVariantMap out;
    for (int i = 0; i < fields_.size(); ++i) {
        const RecordField& f = fields_[i];
        const QVariant v = value(f.field);
        // A whole-number column takes no fraction: refused here, named as the form calls the
        // field, rather than rounded by the driver.
        if (f.kind == RecordField::Number && scales_[i] == 0 && v.typeId() == QMetaType::QString)
            throw NotAWholeNumber(typedText(i), f.caption, boundTable_, f.field, typeNames_[i]);
        // Any other number column takes digits with one point ("," typed for it); blanks
        // inside, letters and units are refused by the field's name rather than read as 0.
        if (f.kind == RecordField::Number && v.typeId() == QMetaType::QString && !isNumberText(v.toString()))
            throw db::ColumnValueError(boundTable_, f.field, typedText(i), QStringLiteral("не число"),
                                       QStringLiteral("это не число"), typeNames_[i],
                                       db::ColumnValueError::Fault::NotANumber)
                .forField(f.caption);
        out.insert(f.field, v);
    }
    return out;
}

db::ColumnValueError RecordForm::named(const db::ColumnValueError& refusal) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].field.compare(refusal.column(), Qt::CaseInsensitive) == 0)
            return refusal.forField(fields_[i].caption, typedText(i));
    return refusal;
}

QString RecordForm::typedText(int i) const
{
    const auto* e = qobject_cast<const QLineEdit*>(editors_[i]);
    return e ? e->text().trimmed() : QString();
}

db::RowEdit RecordForm::edit() const
{
    db::RowEdit e;
    const QVariantMap typed = values();
    for (const RecordField& f : fields_)
        e.columns.append({f.field, f.caption, read_.value(f.field), typed.value(f.field)});
    e.shown = [this](int i, const QVariant& stored) { return shownValue(i, stored); };
    e.text = [this](int i, const QVariant& v) {
        if (v.isNull())
            return QStringLiteral("пусто");
        if (const auto* c = qobject_cast<const QComboBox*>(editors_[i]))
            return c->itemText(choiceOf(c, v));
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        return v.toString();
    };
    return e;
}

void RecordForm::save(const QString& table, const QString& key, const QVariant& id, bool insert)
{
    bindTable(table);
    const QString t = db::SqlFragment::identifier(table).text();
    const QString keyColumn = db::SqlFragment::identifier(key).text();
    // An edit of the row this form read: only what the user changed, over what was read.
    const bool guarded = !insert && !readTable_.isEmpty() && readTable_.compare(table, Qt::CaseInsensitive) == 0
        && !id.isNull() && readId_.toString() == id.toString();
    if (guarded) {
        const db::RowEdit e = edit();
        const QList<int> changed = e.changed();
        if (changed.isEmpty())
            return;
        QVariantMap stored;
        try {
            // A refusal of the edit leaves the unit as it was (the form reads the row in it), so
            // it is told once the unit has ended.
            std::optional<db::RowChangedError> tooLate;
            db::inTurn(connection_, [&](db::Turn&) {
                stored.clear();
                tooLate.reset();
                // The hospital the row belongs to first, as every writer of a hospital's rows.
                TakeHospitalsOfRow(connection_, table, id);
                try {
                    db::writeEditedRow(connection_, table, key, id, e);
                } catch (const db::RowChangedError& refused) {
                    tooLate = refused;
                    return;
                }
                // What the row holds now in the columns the user changed, read in the unit that
                // wrote them: the column's own form of the value ("240000.50" for a typed
                // "240000.5"), not the text typed.
                QStringList columns;
                for (int i : changed)
                    columns << db::SqlFragment::identifier(e.columns[i].column).text();
                db::Query q(connection_, QStringLiteral("select %1 from %2 where %3 = :id")
                                             .arg(columns.join(QStringLiteral(", ")), t, keyColumn));
                q.setParam(QStringLiteral("id"), id);
                q.open();
                for (int k = 0; k < columns.size() && !q.eof(); ++k)
                    stored.insert(e.columns[changed[k]].column, q.field(k).isNull() ? QVariant() : q.field(k).value());
            });
            if (tooLate)
                throw *tooLate;
        } catch (const db::ColumnValueError& refusal) {
            throw named(refusal);
        } catch (const db::RowChangedError& late) {
            // The form shows the row as stored now (nothing, when it is gone).
            if (late.gone())
                load({});
            else
                loadRow(table, key, id);
            throw;
        }
        // The next save of this form is an edit of the row as it now stands: the columns written
        // show, and count as read, what was stored, as any value read from the row does.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            setValue(it.key(), it.value());
            read_.insert(it.key(), value(it.key()));
        }
        return;
    }
    const QVariantMap typed = values();
    QStringList names, marks, sets;
    QVariantMap params;
    int n = 0;
    for (const RecordField& f : fields_) {
        const QString column = db::SqlFragment::identifier(f.field).text();
        const QString p = QStringLiteral("p%1").arg(n++);
        names << column;
        marks << QLatin1Char(':') + p;
        sets << column + QStringLiteral(" = :") + p;
        params.insert(p, typed.value(f.field));
    }
    try {
    if (insert) {
        // A new hospital, or a row of none: no hospital to take.
        connection_.execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(t, names.join(QStringLiteral(", ")),
                                                                                   marks.join(QStringLiteral(", "))),
                            params);
    } else {
        params.insert(QStringLiteral("key_value"), id);
        db::inTurn(connection_, [&](db::Turn&) {
            TakeHospitalsOfRow(connection_, table, id);
            connection_.execute(QStringLiteral("update %1 set %2 where %3 = :key_value")
                                    .arg(t, sets.join(QStringLiteral(", ")), keyColumn),
                                params);
        });
    }
    } catch (const db::ColumnValueError& e) {
        throw named(e);
    }
}

} // namespace zared::vorlask
