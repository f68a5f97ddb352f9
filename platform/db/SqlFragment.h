#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <utility>
#include <vector>

namespace zared::db {

// A piece of SQL that fills a query's macro (%oplat, %repn, %m_sel, ...). The text is always
// the program's own; every outside value travels as a bound value (":name" inside the text),
// so a macro never carries user or file input into the statement text.
class SqlFragment {
public:
    // The empty fragment: the macro disappears from the statement.
    SqlFragment() = default;
    // Program text, with ":name" placeholders bound through bind().
    explicit SqlFragment(QString text);

    // "0=0": the design value of a condition macro that is not in use.
    static SqlFragment neutral();
    // A validated table or column name (letters, digits, "_", "$"; not starting with a digit).
    // Throws DbError for anything else.
    static SqlFragment identifier(const QString& name);
    // "(v1,v2,...)" with every value bound; an empty list gives "(NULL)", which matches nothing.
    static SqlFragment inList(const QVariantList& values);

    // Binds a value to ":name" of this fragment's text (names are case-insensitive).
    SqlFragment& bind(const QString& name, const QVariant& value);
    // Binds an amount of kopecks to ":name" (as the exact decimal roubles value).
    SqlFragment& bindKopecks(const QString& name, qint64 kopecks);

    const QString& text() const { return text_; }
    const std::vector<std::pair<QString, QVariant>>& values() const { return values_; }
    bool isEmpty() const { return text_.trimmed().isEmpty(); }

private:
    QString text_;
    std::vector<std::pair<QString, QVariant>> values_;
};

} // namespace zared::db
