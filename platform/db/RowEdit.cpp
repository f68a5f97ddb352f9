#include "RowEdit.h"

namespace zared::db {

bool sameColumnValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

ColumnEdit columnEdit(const QVariant& stored, const QVariant& read, const QVariant& edited)
{
    if (sameColumnValue(stored, edited))
        return ColumnEdit::AsWanted;
    return sameColumnValue(stored, read) ? ColumnEdit::Free : ColumnEdit::TakenMeanwhile;
}

} // namespace zared::db
