#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace zared::db {

class Connection;

// One statement of a script and where it starts.
struct ScriptStatement {
    QString text;   // without its terminator
    int line = 0;   // 1-based line of its first character that is not blank or comment
};

// Splits a script as isql does: statements end with the terminator (";" at first) outside
// literals, quoted names and comments; "SET TERM x ;" changes the terminator and is not
// returned itself. Blank statements and comment-only statements are dropped.
std::vector<ScriptStatement> splitScript(const QString& script, const QString& terminator = QStringLiteral(";"));

// Splits lines as the update scripts are written: every line is trimmed, blank lines are
// skipped, a line holding only `terminator` ends a statement and the last statement ends with
// the lines. Nothing inside a line is a terminator, a literal or a comment.
std::vector<ScriptStatement> splitTerminatorLines(const QStringList& lines, const QString& terminator,
                                                  int firstLine = 1);

// Sends one statement as written (":var" untouched) inside the connection's open transaction
// and leaves the commit to the caller, which may write its own record of the step in the same
// unit of work. Throws DbError naming `source`, the line and the statement.
void executeScriptStatement(Connection& connection, const ScriptStatement& statement, const QString& source);

// Runs SQL scripts: our db/ files and the statements of update scripts.
//
// Statements are sent as written (a ":" inside a procedure body is not a parameter).
// Transactions follow isql: data statements run in one transaction up to "COMMIT" (or
// "ROLLBACK") and the end of the script, which commits; with autoCommitDdl (the default, as
// isql's AUTODDL) each definition statement (CREATE, ALTER, DROP, GRANT, ...) is committed at
// once, so that later statements can use what it defined. isql settings (SET SQL DIALECT 3,
// SET NAMES, SET AUTODDL, ...) are accepted and ignored; CREATE DATABASE, CONNECT and INPUT
// are refused. The first failing statement rolls back the open transaction and throws
// DbError naming the source, the line and the statement, with the server's message and code.
class ScriptRunner {
public:
    explicit ScriptRunner(Connection& connection);

    void setAutoCommitDdl(bool on) { autoCommitDdl_ = on; }

    // `source` names the script in errors (a file name, "update.sql", ...); `terminator` is
    // the statement terminator at the start ("@" for scripts written with "@" lines).
    void run(const QString& script, const QString& source = QString(),
             const QString& terminator = QStringLiteral(";"));
    // Reads a UTF-8 file and runs it; the file name is the source.
    void runFile(const QString& path, const QString& terminator = QStringLiteral(";"));
    // Runs ready-split statements (no terminators) as one script.
    void runStatements(const std::vector<ScriptStatement>& statements, const QString& source = QString());

    // Number of statements sent to the server by the last run.
    int executedCount() const { return executed_; }

private:
    Connection& connection_;
    bool autoCommitDdl_ = true;
    int executed_ = 0;
};

} // namespace zared::db
