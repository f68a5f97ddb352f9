#pragma once

// Changing a row that the check procedure gave. A value set by hand stands for what the
// procedure computes from a stored case (each flag's computation is tested against the
// procedure itself); it must be a column the procedure returns, or a check could pass here and
// never fire in a run.

#include "IntakeSources.h"

#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

namespace zared::intake::testing {

inline void setProverki(SqlRow& row, const QString& column, const QVariant& value)
{
    EXPECT_TRUE(row.contains(column)) << column.toStdString() << " is not a column of SP_PROVERKI";
    row.insert(column, value);
}

inline void setProverki(SqlRow& row, const char* column, const QVariant& value)
{
    setProverki(row, QString::fromLatin1(column), value);
}

} // namespace zared::intake::testing
