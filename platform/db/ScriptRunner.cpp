/*
 * Cuts SQL script text into statements and sends them one by one over a connection, with the text
 * unchanged. A script goes through the splitter, which drops comment-only pieces and applies SET
 * TERM itself, and then through the run loop, which sorts each statement by its normalized head:
 * transaction control, ignored setting, refused, or sent. The loop owns its transaction and so
 * needs a connection that has none open, while the single-statement entry needs one the caller has
 * already opened. Errors leave with the source, line and text of the statement when they carry no
 * context of their own.
 */
#include "ScriptRunner.h"

#include "Connection.h"
#include "ConnectionImpl.h"
#include "DbError.h"
#include "Transaction.h"

#include <QFile>
#include <QRegularExpression>
#include <optional>

namespace zared::db {

namespace {

// Length of a literal, quoted name or comment at `i`; 0 when none starts there.
qsizetype skipLength(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                // A doubled quote is an escaped one and does not close the literal: 'it''s' is
                // skipped as a single piece of 7 characters.
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // An unclosed literal runs to the end of the text, so no terminator is found after it.
        return n - i;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        // The newline itself is left out of the length; callers step over it as an ordinary blank.
        const qsizetype j = s.indexOf(u'\n', i);
        return (j < 0 ? n : j) - i;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype j = s.indexOf(QStringLiteral("*/"), i + 2);
        return (j < 0 ? n : j + 2) - i;
    }
    return 0;
}

// The statement without leading blanks and comments (for telling its kind).
QString codeStart(const QString& s, qsizetype* offset = nullptr)
{
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        if ((s[i] == u'-' && i + 1 < s.size() && s[i + 1] == u'-')
            || (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'*')) {
            i += skipLength(s, i);
            continue;
        }
        break;
    }
    // The offset lets splitScript count lines up to the first code instead of up to the comments
    // before it.
    if (offset)
        *offset = i;
    return s.mid(i);
}

// Upper case and single blanks make the keyword tests independent of layout: "create\n  table T"
// becomes "CREATE TABLE T". The cut to 64 characters comes before the blanks are collapsed, so
// wide gaps use up part of that length. Comments between the words stay in the head.
QString normalizedHead(const QString& statement)
{
    QString head = codeStart(statement).left(64).toUpper();
    head.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    return head;
}

// The character after the word must not be a letter or digit: COMMIT matches "COMMIT" and "COMMIT
// WORK" but not "COMMITTED".
bool startsWithWord(const QString& head, const QString& word)
{
    return head.startsWith(word) && (head.size() == word.size() || !head[word.size()].isLetterOrNumber());
}

// A definition statement (CREATE, ALTER, GRANT, ...) by its normalized head.
bool isDefinition(const QString& head)
{
    // INSERT, UPDATE and EXECUTE BLOCK are not listed, so in a run they stay in the open
    // transaction instead of being committed one by one.
    static const QStringList definitions = {
        QStringLiteral("CREATE"), QStringLiteral("ALTER"), QStringLiteral("DROP"), QStringLiteral("RECREATE"),
        QStringLiteral("DECLARE"), QStringLiteral("GRANT"), QStringLiteral("REVOKE"), QStringLiteral("COMMENT"),
        QStringLiteral("SET GENERATOR"), QStringLiteral("SET STATISTICS"),
    };
    return std::any_of(definitions.begin(), definitions.end(), [&](const QString& s) { return startsWithWord(head, s); });
}

QString placeOf(const QString& source, const ScriptStatement& st)
{
    return QStringLiteral("%1:%2: %3").arg(source.isEmpty() ? QStringLiteral("script") : source).arg(st.line).arg(st.text);
}

// Sends the statement in the open transaction; true when it was a definition.
bool sendInTransaction(Connection& connection, const ScriptStatement& st, const QString& source)
{
    detail::writeKeptRows(connection.impl());
    // The text as it is: no placeholder processing, so ":var" inside procedure bodies
    // reaches the server untouched.
    connection.impl().access->executeText(st.text, placeOf(source, st));
    const bool definition = isDefinition(normalizedHead(st.text));
    // Reached only when the server took the statement, since a failure throws before this point.
    if (definition)
        detail::forgetColumns(connection.impl());
    return definition;
}

} // namespace

// Never commits or rolls back: the caller decides what happens to the transaction, also after an
// error.
void executeScriptStatement(Connection& connection, const ScriptStatement& statement, const QString& source)
{
    if (!connection.inTransaction())
        throw DbError(QStringLiteral("A statement sent on its own needs an open transaction"), 0, placeOf(source, statement));
    try {
        sendInTransaction(connection, statement, source);
    } catch (const DbError& e) {
        // An error that already has a context keeps it; otherwise the message and code are carried
        // over and the place is added.
        if (e.context().isEmpty())
            throw DbError(e.message(), e.sqlCode(), placeOf(source, statement));
        throw;
    }
}

// Walks the text once, jumping over literals and comments, and cuts at each terminator found
// outside them. SET TERM takes effect for the text after it: with ";" in force, "SET TERM ^ ;" is
// cut to "SET TERM ^" and makes "^" the terminator, and "SET TERM ; ^" later switches back. Such
// statements are not returned.
std::vector<ScriptStatement> splitScript(const QString& script, const QString& initialTerminator)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    std::vector<ScriptStatement> out;
    QString terminator = initialTerminator;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = script.size();

    auto finishStatement = [&](qsizetype end) {
        const QString raw = script.mid(start, end - start);
        qsizetype offset = 0;
        const QString code = codeStart(raw, &offset).trimmed();
        // A piece holding only blanks and comments, as after the last terminator, yields no
        // statement.
        if (!code.isEmpty()) {
            const auto m = setTerm.match(code);
            if (m.hasMatch()) {
                terminator = m.captured(1);
            } else {
                ScriptStatement st;
                st.text = raw.trimmed();
                st.line = int(script.left(start + offset).count(u'\n')) + 1;
                out.push_back(std::move(st));
            }
        }
    };

    while (i < n) {
        // Must come before the terminator test, otherwise the ";" in 'a;b' would cut the statement
        // in two.
        if (qsizetype skip = skipLength(script, i)) {
            i += skip;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            finishStatement(i);
            i += terminator.size();
            start = i;
            continue;
        }
        ++i;
    }
    // The last statement may lack its terminator.
    finishStatement(n);
    return out;
}

std::vector<ScriptStatement> splitTerminatorLines(const QStringList& lines, const QString& terminator, int firstLine)
{
    std::vector<ScriptStatement> out;
    ScriptStatement current;
    auto finish = [&] {
        if (!current.text.isEmpty())
            out.push_back(current);
        current = ScriptStatement();
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        if (line == terminator) {
            finish();
            continue;
        }
        if (current.text.isEmpty()) {
            current.text = line;
            current.line = firstLine + i;
        } else {
            current.text += QLatin1Char('\n') + line;
        }
    }
    finish();
    return out;
}

ScriptRunner::ScriptRunner(Connection& connection)
    : connection_(connection)
{
}

void ScriptRunner::run(const QString& script, const QString& source, const QString& terminator)
{
    runStatements(splitScript(script, terminator), source);
}

void ScriptRunner::runFile(const QString& path, const QString& terminator)
{
    // The content is read as UTF-8, and the path becomes the source named in errors.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Cannot read the script %1: %2").arg(path, file.errorString()));
    run(QString::fromUtf8(file.readAll()), path, terminator);
}

void ScriptRunner::runStatements(const std::vector<ScriptStatement>& statements, const QString& source)
{
    executed_ = 0;
    if (connection_.inTransaction())
        throw DbError(QStringLiteral("A script cannot run inside an open transaction"), 0, source);

    // Settings of the command-line tool that are passed over without being sent or counted.
    static const QStringList ignoredSettings = {
        QStringLiteral("SET SQL DIALECT"), QStringLiteral("SET NAMES"),  QStringLiteral("SET AUTODDL"),
        QStringLiteral("SET ECHO"),        QStringLiteral("SET BAIL"),   QStringLiteral("SET LIST"),
        QStringLiteral("SET COUNT"),       QStringLiteral("SET STATS"),  QStringLiteral("SET PLAN"),
        QStringLiteral("SET WARNINGS"),    QStringLiteral("SET HEADING"), QStringLiteral("SET WIDTH"),
        QStringLiteral("SET BLOBDISPLAY"), QStringLiteral("SET TIME"),   QStringLiteral("SET ROWCOUNT"),
    };
    // Meeting one of these stops the run; what was committed before it stays in the database.
    static const QStringList refused = {
        QStringLiteral("CREATE DATABASE"), QStringLiteral("CREATE SCHEMA"), QStringLiteral("CONNECT"),
        QStringLiteral("INPUT"), QStringLiteral("QUIT"), QStringLiteral("EXIT"), QStringLiteral("SET TRANSACTION"),
        QStringLiteral("DROP DATABASE"),
    };
    // Opened by the first statement that is sent and kept until a COMMIT, a ROLLBACK, an
    // automatically committed definition or the end, so a COMMIT with nothing open does nothing.
    std::optional<Transaction> tr;
    auto where = [&](const ScriptStatement& st) { return placeOf(source, st); };

    for (const ScriptStatement& st : statements) {
        const QString head = normalizedHead(st.text);
        if (startsWithWord(head, QStringLiteral("COMMIT"))) {
            if (tr)
                tr->commit();
            tr.reset();
            continue;
        }
        // Undoes only what was sent since the last commit; with autoCommitDdl_ on, earlier
        // definitions are already permanent.
        if (startsWithWord(head, QStringLiteral("ROLLBACK"))) {
            if (tr)
                tr->rollback();
            tr.reset();
            continue;
        }
        // Has to precede the ignored settings, which list the same words: dialect 1 throws here,
        // dialect 3 falls through and is ignored.
        if (head.startsWith(QStringLiteral("SET SQL DIALECT")) && !head.contains(u'3')) {
            tr.reset();
            throw DbError(QStringLiteral("Only SQL dialect 3 is supported"), 0, where(st));
        }
        if (std::any_of(ignoredSettings.begin(), ignoredSettings.end(),
                        [&](const QString& s) { return startsWithWord(head, s); }))
            continue;
        if (std::any_of(refused.begin(), refused.end(), [&](const QString& s) { return startsWithWord(head, s); })) {
            tr.reset();
            throw DbError(QStringLiteral("This statement is not allowed in a script"), 0, where(st));
        }
        try {
            if (!tr)
                tr.emplace(connection_);
            const bool definition = sendInTransaction(connection_, st, source);
            ++executed_;
            // The commit also covers data statements sent before the definition in the same
            // transaction: INSERT, INSERT, CREATE INDEX end in one commit. The next statement then
            // opens a new transaction.
            if (definition && autoCommitDdl_) {
                tr->commit();
                tr.reset();
            }
        } catch (const DbError& e) {
            tr.reset(); // rolls back
            if (e.context().isEmpty())
                throw DbError(e.message(), e.sqlCode(), where(st));
            throw;
        }
    }
    // Data statements after the last commit are kept without a closing COMMIT in the script.
    if (tr)
        tr->commit();
}

} // namespace zared::db
