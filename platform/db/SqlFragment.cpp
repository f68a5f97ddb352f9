/*
 * Builds the pieces of SQL that compileSql() puts in place of macros: text with ":name"
 * placeholders and, beside it, the values for them. Text given to the constructor needs a bind()
 * for each of its placeholders before it is compiled, or compileSql() throws.
 */
#include "SqlFragment.h"

#include "DbError.h"
#include "SqlText.h"

namespace zared::db {

SqlFragment::SqlFragment(QString text)
    : text_(std::move(text))
{
}

SqlFragment SqlFragment::neutral()
{
    return SqlFragment(QStringLiteral("0=0"));
}

SqlFragment SqlFragment::identifier(const QString& name)
{
    if (!detail::isPlainIdentifier(name))
        throw DbError(QStringLiteral("Not a valid table or column name: \"%1\"").arg(name));
    return SqlFragment(name);
}

SqlFragment SqlFragment::inList(const QVariantList& values)
{
    if (values.isEmpty())
        return SqlFragment(QStringLiteral("(NULL)"));
    // Two values give "(:v0,:v1)" with v0 and v1 bound.
    QString text = QStringLiteral("(");
    SqlFragment fragment;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString name = QStringLiteral("v%1").arg(i);
        text += (i ? QStringLiteral(",:") : QStringLiteral(":")) + name;
        fragment.values_.emplace_back(name, values[i]);
    }
    fragment.text_ = text + u')';
    return fragment;
}

SqlFragment& SqlFragment::bind(const QString& name, const QVariant& value)
{
    // compileSql() looks placeholder names up in lower case, so a key kept in another case would
    // not be found.
    const QString key = name.toLower();
    for (auto& v : values_) {
        if (v.first == key) {
            v.second = value;
            return *this;
        }
    }
    values_.emplace_back(key, value);
    return *this;
}

SqlFragment& SqlFragment::bindKopecks(const QString& name, qint64 kopecks)
{
    return bind(name, detail::kopecksToDecimal(kopecks));
}

} // namespace zared::db
