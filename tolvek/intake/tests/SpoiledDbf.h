#pragma once

// Test helpers that spoil a hospital's dBase table as a hand-edited file would: a value written
// into a field's bytes whatever the field's type would make of it.

#include "platform/dbf/DbfTable.h"
#include "tolvek/core/TolvekUtils.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace zared::intake::testing {

// Writes `text` into the field of the 0-based record as its bytes stand in the file
// (right-aligned), whatever the field's type would make of it.
inline void spoil(const QString& path, int recno, const QString& field, const QByteArray& text)
{
    int offset = 1;
    int width = 0;
    int header = 0;
    int recordLength = 0;
    {
        const dbf::DbfTable t = dbf::DbfTable::open(path);
        header = t.headerLength();
        recordLength = t.recordLength();
        for (const dbf::FieldDef& f : t.fields()) {
            if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
                width = f.length;
                break;
            }
            offset += f.length;
        }
    }
    ASSERT_GT(width, 0) << field.toStdString();
    ASSERT_LE(text.size(), width);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(header + qint64(recno) * recordLength + offset));
    f.write(QByteArray(width - text.size(), ' ') + text);
}

// The table at `path` with one more field, a dBase III memo `name` whose records point at
// blocks 1, 2, ... of a memo file that is not written: a table copied without its ".dbt".
inline void addMemoField(const QString& path, const char* name)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    const auto u16 = [&](int at) { return int(quint8(old[at])) | int(quint8(old[at + 1])) << 8; };
    const int count = int(quint8(old[4]) | quint8(old[5]) << 8 | quint8(old[6]) << 16 | quint32(quint8(old[7])) << 24);
    const int header = u16(8), length = u16(10);
    QByteArray field(32, '\0');
    field.replace(0, int(qstrlen(name)), name);
    field[11] = 'M';
    field[16] = 10;
    QByteArray out = old.left(header - 1) + field + QByteArray(1, '\r');
    out[0] = char(0x83); // dBase III with a memo file
    out[8] = char((header + 32) & 0xFF);
    out[9] = char((header + 32) >> 8);
    out[10] = char((length + 10) & 0xFF);
    out[11] = char((length + 10) >> 8);
    for (int r = 0; r < count; ++r)
        out += old.mid(header + r * length, length) + QByteArray::number(r + 1).rightJustified(10, ' ');
    out += QByteArray(1, '\x1A');
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(out);
}

// The 0-based records of the table whose ID is `id`.
inline QList<int> recordsOf(const QString& path, qint64 id)
{
    QList<int> out;
    const dbf::DbfTable t = dbf::DbfTable::open(path);
    for (int r = 0; r < t.recordCount(); ++r)
        if (!t.isDeleted(r) && t.record(r).value(QStringLiteral("ID")).toLongLong() == id)
            out << r;
    return out;
}

// The fields of a dBase record, as a copy of it takes them.
inline dbf::FieldValues recordValues(const dbf::DbfTable& t, int recno)
{
    dbf::FieldValues v;
    const dbf::DbfRecord r = t.record(recno);
    for (int f = 0; f < t.fieldCount(); ++f)
        v.append({t.fields().at(f).name, r.value(f)});
    return v;
}

// Writes the table anew with `change` applied to its fields and records, then `patch` to the
// bytes of its file (a header as some program wrote it).
inline void rewriteTable(const QString& path,
                         const std::function<void(QList<dbf::FieldDef>&, QList<dbf::FieldValues>&)>& change,
                         const std::function<void(QByteArray&)>& patch = {})
{
    QList<dbf::FieldDef> fields;
    QList<dbf::FieldValues> records;
    {
        const dbf::DbfTable t = dbf::DbfTable::open(path);
        fields = t.fields();
        for (int r = 0; r < t.recordCount(); ++r)
            if (!t.isDeleted(r))
                records << recordValues(t, r);
    }
    change(fields, records);
    QFile::remove(path);
    {
        dbf::DbfTable t = dbf::DbfTable::create(path, fields);
        for (const dbf::FieldValues& r : records)
            t.append(r);
    }
    if (!patch)
        return;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    patch(bytes);
    f.seek(0);
    f.write(bytes);
}

// How a hospital program may write a table's ID: as the number field it is, or as text
// right-aligned after blanks, left-aligned, or after zeros.
enum class KeyShape { Number, Right, Left, Zeros };

// Rewrites the table with its ID in `shape` (a character field `width` wide unless Number).
inline void writeKeysAsText(const QString& path, KeyShape shape, int width = 10)
{
    if (shape == KeyShape::Number)
        return;
    const auto shaped = [shape, width](qint64 id) {
        const QString digits = QString::number(id);
        return shape == KeyShape::Right ? digits.rightJustified(width, QLatin1Char(' '))
            : shape == KeyShape::Zeros  ? digits.rightJustified(width, QLatin1Char('0'))
                                        : digits;
    };
    rewriteTable(path, [&](QList<dbf::FieldDef>& fields, QList<dbf::FieldValues>& records) {
        for (dbf::FieldDef& f : fields)
            if (f.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                f = dbf::FieldDef::character(f.name, width);
        for (dbf::FieldValues& r : records)
            for (auto& [name, value] : r)
                if (name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                    value = shaped(value.toLongLong());
    });
}

// Makes the checksums of stacion.dbf again as an identification that took each key as its field
// gives it ("0000001000", not the number 1000) would have made them, each of its own shape
// (three parts, or two); returns how many records changed.
inline int hashOverKeysAsWritten(const QString& path)
{
    int changed = 0;
    rewriteTable(path, [&](QList<dbf::FieldDef>&, QList<dbf::FieldValues>& records) {
        for (dbf::FieldValues& r : records) {
            QMap<QString, QString> text;
            QVariant* hash = nullptr;
            for (auto& [name, value] : r) {
                text.insert(name.toUpper(), value.toString().trimmed());
                if (name.compare(QLatin1String("HASH"), Qt::CaseInsensitive) == 0)
                    hash = &value;
            }
            const QString id = text.value(QStringLiteral("ID"));
            const QString number = QString::number(id.toLongLong());
            const QString mcod = text.value(QStringLiteral("MCOD"));
            const QString polis = text.value(QStringLiteral("POLIS"));
            if (!hash || id == number)
                continue;
            if (hash->toString() == tolvek::MD5String(number + mcod + polis))
                *hash = tolvek::MD5String(id + mcod + polis);
            else if (hash->toString() == tolvek::MD5String(number + mcod))
                *hash = tolvek::MD5String(id + mcod);
            else
                continue;
            ++changed;
        }
    });
    return changed;
}

} // namespace zared::intake::testing
