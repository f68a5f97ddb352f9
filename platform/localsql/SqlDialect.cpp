/*
 * Turns a statement written in the old desktop dialect into text SQLite accepts. The text is first
 * cut into tokens, then walked once from left to right, each token being copied, requoted or
 * replaced on the way to the output. Spaces and comments are tokens too, so they reach the output
 * unchanged. What a token means depends on state carried along the walk: whether a table name is
 * due, which bracket depth is inside a FROM list, and whether a SET assignment begins. Table names
 * go through the caller's resolver, whose exceptions pass straight out.
 */
#include "SqlDialect.h"

#include "LocalSql.h"

#include <QFileInfo>
#include <QSet>

namespace zared::localsql {

namespace {

enum class Tok { Space, Comment, Ident, SString, DString, BString, Number, Param, Punct };

// Quotes and brackets are gone from the text of the string kinds, so whoever writes such a token
// out must quote it again by its type.
struct Token {
    Tok type;
    // For a parameter this is the name without its colon, and empty for a question mark.
    QString text;
};

bool identStart(QChar c) { return c.isLetter() || c == u'_'; }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Each turn of the loop consumes at least one character, and the order of the tests matters:
// comment openers and parameters are tried before the last branch, which would take their first
// character as punctuation. An unclosed string or square bracket throws LocalSqlError, while an
// unclosed block comment simply runs to the end of the text.
QList<Token> tokenize(const QString& s)
{
    QList<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            out.append({Tok::Space, s.mid(start, i - start)});
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            out.append({Tok::Comment, s.mid(start, i - start)});
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            out.append({Tok::Comment, s.mid(start, i - start)});
        } else if (c == u'\'' || c == u'"') {
            QString value;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == c) {
                    // A doubled quote stands for one quote inside the string: 'it''s' is kept as
                    // it's, and the closing quote is the first one not followed by its twin.
                    if (i + 1 < n && s[i + 1] == c) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            if (!closed)
                throw LocalSqlError(QStringLiteral("Незакрытая строка в запросе: ") + s.mid(start, 40));
            out.append({c == u'\'' ? Tok::SString : Tok::DString, value});
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i + 1);
            if (end < 0)
                throw LocalSqlError(QStringLiteral("Незакрытая скобка [ в запросе"));
            out.append({Tok::BString, s.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == u':' && i + 1 < n && identStart(s[i + 1])) {
            ++i;
            while (i < n && identChar(s[i]))
                ++i;
            out.append({Tok::Param, s.mid(start + 1, i - start - 1)});
        } else if (c == u'?') {
            ++i;
            while (i < n && s[i].isDigit()) // ?NNN is taken as a plain position
                ++i;
            out.append({Tok::Param, QString()});
        } else if (identStart(c)) {
            while (i < n && identChar(s[i]))
                ++i;
            out.append({Tok::Ident, s.mid(start, i - start)});
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            // Letters are taken along so that "1e5" stays whole. "1e-5" becomes three tokens,
            // "1e", "-" and "5", which come out side by side again as the same text.
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.'))
                ++i;
            out.append({Tok::Number, s.mid(start, i - start)});
        } else {
            // Two-character operators stay together so that "<>" and "||" pass untouched.
            static const QStringList pairs = {"<>", "<=", ">=", "!=", "||", "=="};
            if (i + 1 < n && pairs.contains(s.mid(i, 2))) {
                out.append({Tok::Punct, s.mid(i, 2)});
                i += 2;
            } else {
                out.append({Tok::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

// Inner double quotes are doubled so the name cannot end early: a"b becomes "a""b".
QString quoteIdent(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// The reverse of what tokenize() does to a string: it's becomes 'it''s' again. A constant from
// double quotes may hold a bare apostrophe, so the doubling is needed there as well.
QString quoteString(const QString& text)
{
    QString q = text;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}

// Only bare words match; a quoted or bracketed "select" has another token type and is never a
// keyword.
bool isKeyword(const Token& t, const char* word)
{
    return t.type == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Words that end a table reference instead of naming its alias.
bool endsTableReference(const Token& t)
{
    static const QSet<QString> words = {"WHERE", "SET",   "JOIN",      "LEFT",   "RIGHT",     "INNER",
                                        "OUTER", "FULL",  "CROSS",     "NATURAL", "ON",       "USING",
                                        "GROUP", "ORDER", "HAVING",    "UNION",  "EXCEPT",    "INTERSECT",
                                        "LIMIT", "VALUES", "SELECT",   "DEFAULT", "RETURNING", "WINDOW",
                                        "INDEXED", "NOT"};
    // Anything that is not a bare word ends the reference too, such as the comma in "from stacion,
    // mtl" or the bracket in "insert into mtl (ID)".
    return t.type != Tok::Ident || words.contains(t.text.toUpper());
}

// Words after which a FROM list no longer goes on at that bracket depth.
bool endsFromList(const Token& t)
{
    static const QSet<QString> words = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT",
                                        "INTERSECT", "LIMIT", "ON", "USING", "SET", "VALUES", "SELECT"};
    return t.type == Tok::Ident && words.contains(t.text.toUpper());
}

} // namespace

RewrittenSql rewriteSql(const QString& sql, const TableResolver& resolve)
{
    const QList<Token> toks = tokenize(sql);
    RewrittenSql out;
    QString& o = out.sql;

    // Returns toks.size() or more when nothing is left, so callers compare the result with the
    // size before indexing.
    const auto nextSignificant = [&](qsizetype from) {
        while (from < toks.size() && (toks[from].type == Tok::Space || toks[from].type == Tok::Comment))
            ++from;
        return from;
    };

    // The first keyword tells the kind of statement.
    if (const qsizetype f = nextSignificant(0); f < toks.size()) {
        if (isKeyword(toks[f], "SELECT") || isKeyword(toks[f], "WITH"))
            out.kind = StatementKind::Select;
        else if (isKeyword(toks[f], "INSERT"))
            out.kind = StatementKind::Insert;
        else if (isKeyword(toks[f], "UPDATE"))
            out.kind = StatementKind::Update;
        else if (isKeyword(toks[f], "DELETE"))
            out.kind = StatementKind::Delete;
    }

    int depth = 0;
    // Kept per depth because a sub-select must not disturb the list around it: in "from a, (select
    // x, y from b) c, d" the comma between x and y separates columns, while the one before d still
    // announces a table.
    QList<bool> inFrom = {false}; // per bracket depth: inside a FROM list
    bool expectTable = false;
    bool inSet = false;           // UPDATE ... SET assignments at depth 0
    bool assignmentStart = false; // next token starts an assignment of SET

    for (qsizetype i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        // Copied before the table check, so a table stays due across blanks and comments between
        // FROM and its name.
        if (t.type == Tok::Space || t.type == Tok::Comment) {
            o += t.text;
            continue;
        }

        if (expectTable) {
            expectTable = false;
            QString reference;
            bool quoted = false;
            QString natural;
            if (t.type == Tok::SString || t.type == Tok::DString || t.type == Tok::BString) {
                reference = t.text;
                quoted = true;
                QString file = reference;
                file.replace(u'\\', u'/');
                // The name the rest of the statement would use for the table: "C:\base\mtl.dbf"
                // gives "mtl". Backslashes are turned first because QFileInfo does not take them
                // as separators on every platform.
                natural = QFileInfo(file).completeBaseName();
            } else if (t.type == Tok::Ident) {
                reference = t.text;
                natural = t.text;
                // "stacion.dbf": the extension is part of the name.
                const qsizetype dot = i + 1, ext = i + 2;
                // The dot and the extension must follow the name directly. Moving i to the
                // extension keeps the loop from writing ".dbf" after the resolved name.
                if (ext < toks.size() && toks[dot].type == Tok::Punct && toks[dot].text == u"." &&
                    toks[ext].type == Tok::Ident && toks[ext].text.compare(u"dbf", Qt::CaseInsensitive) == 0) {
                    reference += u'.' + toks[ext].text;
                    i = ext;
                }
            }
            if (!reference.isEmpty()) {
                const QString internal = resolve(reference, quoted);
                o += quoteIdent(internal);
                bool isTarget = false;
                // The first table resolved in a changing statement is its target; later ones are
                // only read, as b is in "insert into a select * from b".
                if ((out.kind == StatementKind::Insert || out.kind == StatementKind::Update ||
                     out.kind == StatementKind::Delete) &&
                    out.target.isEmpty()) {
                    out.target = internal;
                    isTarget = true;
                }
                const qsizetype n = nextSignificant(i + 1);
                const bool aliased = n < toks.size() && (isKeyword(toks[n], "AS") || !endsTableReference(toks[n]));
                // SQLite takes the alias of an UPDATE or DELETE target only after AS.
                if (aliased && !isKeyword(toks[n], "AS") && isTarget &&
                    (out.kind == StatementKind::Update || out.kind == StatementKind::Delete))
                    o += QStringLiteral(" AS");
                // When the loaded table is named otherwise than the statement names it, the
                // written name becomes its alias, so that a prefix such as "stacion.ID" elsewhere
                // in the text still finds it.
                if (!aliased && internal.compare(natural, Qt::CaseInsensitive) != 0 &&
                    out.kind != StatementKind::Insert)
                    o += QStringLiteral(" AS ") + quoteIdent(natural);
                continue;
            }
            // Not a table name (a sub-select in brackets): fall through.
        }

        switch (t.type) {
        case Tok::Ident: {
            const QString up = t.text.toUpper();
            if (up == u"FROM" || up == u"JOIN" || up == u"INTO" || (up == u"UPDATE" && depth == 0)) {
                expectTable = true;
                if (up == u"FROM")
                    inFrom[depth] = true;
                else if (up == u"JOIN")
                    inFrom[depth] = false;
            } else if (endsFromList(t)) {
                inFrom[depth] = false;
            }
            if (up == u"SET" && out.kind == StatementKind::Update && depth == 0) {
                inSet = true;
                assignmentStart = true;
                o += t.text;
                continue;
            }
            if (up == u"WHERE" && depth == 0)
                inSet = false;
            // SQLite's SET takes a bare column name, so "set s.NAME='x', s.ID=1" becomes "set
            // NAME='x', ID=1". Prefixes on the right of the equals sign stay, because the flag is
            // cleared at the first word and raised again only by a comma at depth 0.
            if (inSet && assignmentStart && depth == 0) {
                // "SET s.field = ...": the target of an assignment carries no table prefix here.
                assignmentStart = false;
                const qsizetype dot = nextSignificant(i + 1);
                const qsizetype field = nextSignificant(dot + 1);
                if (dot < toks.size() && toks[dot].text == u"." && toks[dot].type == Tok::Punct &&
                    field < toks.size() && toks[field].type == Tok::Ident) {
                    o += toks[field].text;
                    i = field;
                    continue;
                }
            }
            o += t.text;
            break;
        }
        case Tok::SString:
            o += quoteString(t.text);
            break;
        case Tok::DString: {
            // An identifier when it qualifies a column ("T"."F"), a string constant otherwise.
            const qsizetype n = i + 1;
            // Only the very next token counts. Without a dot after it, "O'Brien" in double quotes
            // comes out as 'O''Brien'.
            if (n < toks.size() && toks[n].type == Tok::Punct && toks[n].text == u".")
                o += quoteIdent(t.text);
            else
                o += quoteString(t.text);
            break;
        }
        case Tok::BString:
            o += quoteIdent(t.text);
            break;
        case Tok::Param:
            // Appending first makes the number the entry's 1-based position, as SQLite counts. Two
            // uses of :ps become ?1 and ?2, so both have to be bound.
            out.params.append(t.text);
            o += u'?' + QString::number(out.params.size());
            break;
        case Tok::Punct:
            if (t.text == u"(") {
                ++depth;
                if (inFrom.size() <= depth)
                    inFrom.resize(depth + 1);
                // Clears what an earlier bracket of the same depth left behind. After "(select id
                // from b)" the flag would still be set, and 'x' in a later "in (1, 'x')" would be
                // resolved as a table.
                inFrom[depth] = false;
            } else if (t.text == u")") {
                // A stray closing bracket leaves the depth at 0, which keeps it a valid index into
                // inFrom.
                if (depth > 0)
                    --depth;
            } else if (t.text == u"," && inFrom[depth]) {
                expectTable = true;
            } else if (t.text == u"," && inSet && depth == 0) {
                // Commas within a function call are deeper, so "set a=max(b, c)" starts no second
                // assignment at c.
                assignmentStart = true;
            }
            o += t.text;
            break;
        default:
            o += t.text;
            break;
        }
    }
    return out;
}

} // namespace zared::localsql
