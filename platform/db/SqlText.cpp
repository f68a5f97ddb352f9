/*
 * Translates SQL with named placeholders and macros into text with "?" marks plus a list telling
 * where each mark's value comes from. One scanner, scan(), does the reading for both compileSql()
 * and parameterNames(), which differ in the callbacks they pass. compileSql() runs it again,
 * nested, over the fragment of each macro, so marks and bindings grow together in the order of the
 * final text.
 */
#include "SqlText.h"

#include "DbError.h"

namespace zared::db::detail {

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Length of the literal, quoted name or comment starting at `i`, or 0 when none starts there.
qsizetype skippableLength(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { // doubled quote inside the literal
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // An unclosed literal runs to the end of the text, so nothing after its opening quote is
        // taken for a parameter.
        return n - i;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        qsizetype j = s.indexOf(u'\n', i);
        return (j < 0 ? n : j) - i;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        qsizetype j = s.indexOf(QStringLiteral("*/"), i + 2);
        return (j < 0 ? n : j + 2) - i;
    }
    return 0;
}

qsizetype nameEnd(const QString& s, qsizetype from)
{
    qsizetype j = from;
    while (j < s.size() && isNameChar(s[j]))
        ++j;
    return j;
}

// Copies `sql` into `out`, replacing placeholders; `onParam` gets each placeholder name and
// `onMacro` each macro name (nullptr: "%" is copied as it is).
void scan(const QString& sql, QString& out, const std::function<void(const QString&)>& onParam,
          const std::function<void(const QString&)>& onMacro)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (qsizetype skip = skippableLength(sql, i)) {
            out += QStringView(sql).mid(i, skip);
            i += skip;
            continue;
        }
        const QChar c = sql[i];
        // In "a::b" the first colon is not followed by a name and the second has a colon before
        // it, so both are copied.
        if (c == u':' && i + 1 < n && isNameStart(sql[i + 1]) && (i == 0 || sql[i - 1] != u':')) {
            qsizetype e = nameEnd(sql, i + 1);
            onParam(sql.mid(i + 1, e - i - 1).toLower());
            i = e;
            continue;
        }
        if (c == u'%' && onMacro && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype e = nameEnd(sql, i + 1);
            onMacro(sql.mid(i + 1, e - i - 1).toLower());
            i = e;
            continue;
        }
        out += c;
        ++i;
    }
}

} // namespace

CompiledSql compileSql(const QString& sql, const std::map<QString, SqlFragment>& macros)
{
    CompiledSql result;
    result.text.reserve(sql.size());
    scan(
        sql, result.text,
        [&](const QString& name) {
            result.text += u'?';
            result.bindings.push_back(BindSlot{name, QVariant(), false});
        },
        [&](const QString& macro) {
            auto it = macros.find(macro);
            if (it == macros.end())
                throw DbError(QStringLiteral("Macro %%1 has no value").arg(macro), 0, sql);
            const SqlFragment& fragment = it->second;
            // Blanks keep the fragment from joining with the words next to the macro.
            result.text += u' ';
            // The nested scan gets no macro callback: a "%" in a fragment is plain text, so macros
            // do not nest.
            scan(
                fragment.text(), result.text,
                [&](const QString& name) {
                    const auto& values = fragment.values();
                    auto v = std::find_if(values.begin(), values.end(),
                                          [&](const auto& p) { return p.first == name; });
                    if (v == values.end())
                        throw DbError(QStringLiteral("Parameter :%1 of macro %%2 has no value")
                                          .arg(name, macro),
                                      0, fragment.text());
                    result.text += u'?';
                    // The value is stored in the slot itself, so two macros may use the same
                    // placeholder name with different values.
                    result.bindings.push_back(BindSlot{QString(), v->second, true});
                },
                nullptr);
            result.text += u' ';
        });
    return result;
}

// Placeholders inside macro fragments are not reported, since only the query's own text is scanned
// and macro names are dropped.
QStringList parameterNames(const QString& sql)
{
    QStringList names;
    QString sink;
    scan(
        sql, sink,
        [&](const QString& name) {
            if (!names.contains(name))
                names.append(name);
        },
        [](const QString&) {});
    return names;
}

bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == u'_'))
        return false;
    for (QChar c : name) {
        // isLetterOrNumber() also accepts letters outside ASCII, such as Cyrillic, hence the
        // separate test.
        const bool ascii = c.unicode() < 128;
        if (!ascii || !(c.isLetterOrNumber() || c == u'_' || c == u'$'))
            return false;
    }
    return name[0].unicode() < 128;
}

QString kopecksToDecimal(qint64 kopecks)
{
    // Written digit by digit: pricing turns a dozen sums of every stage to text for the engine,
    // and a formatting string cost more than the stage's other work on the client.
    const bool negative = kopecks < 0;
    // Subtracting in unsigned arithmetic gives the right magnitude even for the smallest qint64,
    // whose signed negation would overflow.
    quint64 magnitude = negative ? quint64(0) - quint64(kopecks) : quint64(kopecks);
    char text[32];
    char* const end = text + sizeof text;
    // Digits are written from the end backwards. For -5 the kopecks give "05", then come the
    // point, a single "0" from the loop, which runs at least once, and the sign: "-0.05".
    char* p = end;
    const unsigned kopecksPart = unsigned(magnitude % 100);
    magnitude /= 100;
    *--p = char('0' + kopecksPart % 10);
    *--p = char('0' + kopecksPart / 10);
    *--p = '.';
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

} // namespace zared::db::detail
