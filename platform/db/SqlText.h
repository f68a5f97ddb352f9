#pragma once

// Internal: turns the layer's SQL text (":named" parameters, "%macro" fragments) into the
// positional form the driver binds. Not for use outside platform/db.

#include "SqlFragment.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

namespace zared::db::detail {

// Where the value of one "?" comes from.
struct BindSlot {
    QString paramName;   // a parameter of the query (lower case), when fromFragment is false
    QVariant value;      // the fragment's bound value, when fromFragment is true
    bool fromFragment = false;
};

struct CompiledSql {
    QString text;                 // with "?" in place of every parameter
    std::vector<BindSlot> bindings;  // one per "?", in order
};

// Expands macros (from `macros`, keyed by lower-case name; an unknown macro is an error) and
// replaces ":name" placeholders by "?". String literals, quoted names and comments are copied
// untouched. Throws DbError on a macro without value or a fragment placeholder without value.
CompiledSql compileSql(const QString& sql, const std::map<QString, SqlFragment>& macros);

// Names of the ":name" placeholders of a text in order of appearance (lower case, repeated
// names once).
QStringList parameterNames(const QString& sql);

// True for a plain SQL name: a letter or "_" followed by letters, digits, "_" or "$".
bool isPlainIdentifier(const QString& name);

// The exact decimal text of an amount of kopecks: 123456 -> "1234.56", -5 -> "-0.05".
QString kopecksToDecimal(qint64 kopecks);

} // namespace zared::db::detail
