#pragma once

// Test helpers that spoil a hospital's dBase table as a hand-edited file would: a value written
// into a field's bytes whatever the field's type would make of it.

#include "platform/dbf/DbfTable.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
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

} // namespace zared::intake::testing
