#include "SchemaSync.h"

#include "Connection.h"
#include "DatabaseCreator.h"
#include "DbError.h"
#include "Query.h"
#include "SchemaStepError.h"
#include "ScriptRunner.h"
#include "Transaction.h"

#include "platform/os/KillPoint.h"
#include "platform/sourcedir/SourceDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace zared::db {

namespace {

const QString StampTable = QStringLiteral("SCHEMA_STAMP");
// What a run cut short had done of the steps that cannot tell it by looking at the catalogue:
// the rows a data statement wrote, the sequence a run created (for its restart value). Each
// row is written in the transaction of its step; the rows go when the stamp is written.
const QString JournalTable = QStringLiteral("SCHEMA_SYNC_DONE");
// A table made and dropped again to take a table id back from a creation cut short.
const QString SlotTable = QStringLiteral("SCHEMA_SYNC_SLOT");

bool tableExists(Connection& c, const QString& table)
{
    return !c.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :t"), {{QStringLiteral("t"), table}})
                .isNull();
}

// One step of the upkeep in a transaction of its own: the statement and, when `journalStep` is
// given, its journal row, so that a kill leaves both or neither. A step that fails names its
// object. Crash tests stop the upkeep before any step at the kill point.
void runStep(Connection& c, const ScriptStatement& st, const QString& source, const QString& object,
             const QString& place, const QString& journalStep = QString(), const QString& journalObject = QString())
{
    os::killPoint("schemaSync.statement");
    try {
        Transaction tr(c);
        executeScriptStatement(c, st, source);
        if (!journalStep.isEmpty())
            c.execute(QStringLiteral("insert into %1 (STEP, OBJECT_NAME) values (:s, :o)").arg(JournalTable),
                      {{QStringLiteral("s"), journalStep}, {QStringLiteral("o"), journalObject}});
        tr.commit();
    } catch (const DbError& e) {
        throw SchemaStepError(object, place, e, c.params().database);
    }
}

// A service statement of the upkeep itself (the stamp, the journal, the slot).
void runServiceStep(Connection& c, const QString& sql, const QString& table)
{
    runStep(c, {sql, 0}, QStringLiteral("upkeep"), QStringLiteral("служебная таблица %1").arg(table), QString());
}

// The stamp's table and the journal, before the steps of a run: whatever a script does with
// every table of the database (the roles' grants) finds them there in every run, cut or not.
void createServiceTables(Connection& c)
{
    if (!tableExists(c, StampTable))
        runServiceStep(c, QStringLiteral("CREATE TABLE %1 (STAMP VARCHAR(64))").arg(StampTable), StampTable);
    // Every user may read it, to be told that the database is older than the program; granted
    // each time, so that a run cut short after the table leaves no database without the grant.
    runServiceStep(c, QStringLiteral("GRANT SELECT ON %1 TO PUBLIC").arg(StampTable), StampTable);
    if (!tableExists(c, JournalTable))
        runServiceStep(c, QStringLiteral("CREATE TABLE %1 (STEP VARCHAR(120) NOT NULL, OBJECT_NAME VARCHAR(80))").arg(JournalTable),
                       JournalTable);
}

struct Token {
    QString text;     // as written (without the quotes of a quoted name)
    bool quoted = false;
    bool word = false;
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// The statement's tokens: words, quoted names, literals and single punctuation marks;
// comments are dropped.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            const qsizetype j = s.indexOf(u'\n', i);
            i = j < 0 ? n : j;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype j = s.indexOf(QStringLiteral("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            QString text;
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += s[j++];
            }
            out.push_back({text, c == u'"', false, i, std::min(j + 1, n)});
            i = std::min(j + 1, n);
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(s[j]))
                ++j;
            out.push_back({s.mid(i, j - i), false, true, i, j});
            i = j;
        } else {
            out.push_back({QString(c), false, false, i, i + 1});
            ++i;
        }
    }
    return out;
}

// The keyword at `i` in upper case; empty for a quoted name, a literal or past the end.
QString kw(const std::vector<Token>& t, size_t i)
{
    return i < t.size() && t[i].word ? t[i].text.toUpper() : QString();
}

// The object name at `i` as the catalogue keeps it.
QString objectName(const std::vector<Token>& t, size_t i)
{
    if (i >= t.size())
        return QString();
    return t[i].quoted ? t[i].text : t[i].text.toUpper();
}

struct Plan {
    SyncKind kind = SyncKind::Skipped;
    QString type; // TABLE, INDEX, SEQUENCE, EXCEPTION, DOMAIN, ROLE, FUNCTION, PROCEDURE, TRIGGER, VIEW
    QString name;
    size_t headEnd = 0;   // Routine: first token after CREATE [OR ALTER] / RECREATE
    size_t nameToken = 0; // CreateTable / AlterTableAdd / Routine: the object name's token
};

Plan planOf(const std::vector<Token>& t)
{
    Plan p;
    const QString w0 = kw(t, 0);
    if (w0 == u"SET") {
        if (kw(t, 1) == u"GENERATOR")
            return {SyncKind::DataOfNewObject, QStringLiteral("SEQUENCE"), objectName(t, 2)};
        p.kind = SyncKind::Ignored;
        return p;
    }
    if (w0 == u"COMMIT" || w0 == u"ROLLBACK") {
        p.kind = SyncKind::Ignored;
        return p;
    }
    if (w0 == u"CREATE" || w0 == u"RECREATE") {
        size_t i = 1;
        if (w0 == u"CREATE" && kw(t, 1) == u"OR" && kw(t, 2) == u"ALTER")
            i = 3;
        const size_t head = i;
        if (kw(t, i) == u"GLOBAL" && kw(t, i + 1) == u"TEMPORARY")
            i += 2;
        static const QStringList indexWords = {"UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING"};
        while (indexWords.contains(kw(t, i)))
            ++i;
        const QString type = kw(t, i);
        if (type == u"TABLE") {
            if (w0 == u"RECREATE" || head == 3)
                return p; // a table is never dropped and made again
            p.kind = SyncKind::CreateTable;
            p.type = type;
            p.name = objectName(t, i + 1);
            p.nameToken = i + 1;
            return p;
        }
        if (type == u"INDEX" || type == u"SEQUENCE" || type == u"GENERATOR" || type == u"EXCEPTION"
            || type == u"DOMAIN" || type == u"ROLE") {
            p.kind = SyncKind::CreateIfMissing;
            p.type = type == u"GENERATOR" ? QStringLiteral("SEQUENCE") : type;
            p.name = objectName(t, i + 1);
            return p;
        }
        if (type == u"PROCEDURE" || type == u"TRIGGER" || type == u"VIEW" || type == u"FUNCTION") {
            p.kind = SyncKind::Routine;
            p.type = type;
            p.name = objectName(t, i + 1);
            p.headEnd = head;
            p.nameToken = i + 1;
            return p;
        }
        return p;
    }
    if (w0 == u"DECLARE" && kw(t, 1) == u"EXTERNAL" && kw(t, 2) == u"FUNCTION")
        return {SyncKind::CreateIfMissing, QStringLiteral("FUNCTION"), objectName(t, 3)};
    if (w0 == u"ALTER") {
        const QString w1 = kw(t, 1);
        if (w1 == u"TABLE") {
            p.kind = SyncKind::AlterTableAdd;
            p.type = QStringLiteral("TABLE");
            p.name = objectName(t, 2);
            p.nameToken = 2;
            return p;
        }
        if (w1 == u"PROCEDURE" || w1 == u"TRIGGER" || w1 == u"VIEW" || w1 == u"FUNCTION") {
            p.kind = SyncKind::AlwaysRun;
            return p;
        }
        if (w1 == u"SEQUENCE" || w1 == u"GENERATOR")
            return {SyncKind::DataOfNewObject, QStringLiteral("SEQUENCE"), objectName(t, 2)};
        return p;
    }
    if (w0 == u"GRANT" || w0 == u"COMMENT" || (w0 == u"EXECUTE" && kw(t, 1) == u"BLOCK")) {
        p.kind = SyncKind::AlwaysRun;
        return p;
    }
    // Data statements: the table they write.
    size_t target = 0;
    if (w0 == u"INSERT" && kw(t, 1) == u"INTO")
        target = 2;
    else if (w0 == u"DELETE" && kw(t, 1) == u"FROM")
        target = 2;
    else if (w0 == u"MERGE" && kw(t, 1) == u"INTO")
        target = 2;
    else if (w0 == u"UPDATE" && kw(t, 1) == u"OR" && kw(t, 2) == u"INSERT" && kw(t, 3) == u"INTO")
        target = 4;
    else if (w0 == u"UPDATE")
        target = 1;
    if (target > 0)
        return {SyncKind::DataOfNewObject, QStringLiteral("TABLE"), objectName(t, target)};
    return p;
}

// A GRANT, or an EXECUTE BLOCK whose only statements grant or take back rights: no data
// statement, and at least one statement text that begins with GRANT or REVOKE.
bool rightsOnly(const std::vector<Token>& t)
{
    const QString w0 = kw(t, 0);
    if (w0 == u"GRANT")
        return true;
    if (w0 != u"EXECUTE" || kw(t, 1) != u"BLOCK")
        return false;
    static const QStringList data = {"INSERT", "UPDATE", "DELETE", "MERGE"};
    bool rights = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (data.contains(kw(t, i)))
            return false;
        if (!t[i].word && !t[i].quoted && t[i].text.size() > 1) {
            const QString first = t[i].text.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
            rights = rights || first == u"GRANT" || first == u"REVOKE";
        }
    }
    return rights;
}

// The top-level comma-separated parts of tokens [from, to), as token index ranges.
std::vector<std::pair<size_t, size_t>> topLevelParts(const std::vector<Token>& t, size_t from, size_t to)
{
    std::vector<std::pair<size_t, size_t>> parts;
    int depth = 0;
    size_t start = from;
    for (size_t i = from; i < to; ++i) {
        if (t[i].word || t[i].quoted)
            continue;
        if (t[i].text == u"(")
            ++depth;
        else if (t[i].text == u")")
            --depth;
        else if (t[i].text == u"," && depth == 0) {
            parts.push_back({start, i});
            start = i + 1;
        }
    }
    if (start < to)
        parts.push_back({start, to});
    return parts;
}

QString textOf(const QString& s, const std::vector<Token>& t, std::pair<size_t, size_t> part)
{
    return s.mid(t[part.first].begin, t[part.second - 1].end - t[part.first].begin);
}

// A column definition fit for a table that already holds rows.
QString columnForExistingTable(QString def)
{
    static const QRegularExpression key(QStringLiteral("(\\bCONSTRAINT\\s+\\S+\\s+)?\\b(PRIMARY\\s+KEY|UNIQUE)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression notNull(QStringLiteral("\\bNOT\\s+NULL\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression defaultClause(QStringLiteral("\\bDEFAULT\\b"), QRegularExpression::CaseInsensitiveOption);
    def.remove(key);
    if (!def.contains(defaultClause))
        def.remove(notNull);
    return def.simplified();
}

QString normalized(const QString& s) { return s.simplified(); }

// The object of a statement as the user reads it: "таблица FED_TO_ZARED".
QString objectText(const QString& type, const QString& name)
{
    static const QHash<QString, QString> words = {
        {"TABLE", "таблица"},     {"INDEX", "индекс"},         {"SEQUENCE", "генератор"},
        {"EXCEPTION", "исключение"}, {"DOMAIN", "домен"},       {"ROLE", "роль"},
        {"FUNCTION", "функция"},  {"PROCEDURE", "процедура"},  {"TRIGGER", "триггер"},
        {"VIEW", "представление"},
    };
    return words.value(type, QStringLiteral("объект")) + QLatin1Char(' ') + name;
}

class Syncer {
public:
    Syncer(Connection& c, SchemaSyncResult& r)
        : c_(c)
        , r_(r)
    {
        Query q(c_, QStringLiteral("select STEP, OBJECT_NAME from %1").arg(JournalTable));
        for (q.open(); !q.eof(); q.next()) {
            done_ << q.fieldByName(QStringLiteral("STEP")).asString().trimmed();
            journalObjects_ << q.fieldByName(QStringLiteral("OBJECT_NAME")).asString().trimmed();
        }
    }

    void runFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
        const QString source = QFileInfo(path).fileName();
        for (const ScriptStatement& st : splitScript(QString::fromUtf8(file.readAll())))
            handle(source, st);
    }

private:
    bool exists(const QString& type, const QString& name)
    {
        static const QHash<QString, QString> sql = {
            {"TABLE", "select 1 from rdb$relations where rdb$relation_name = :n"},
            {"VIEW", "select 1 from rdb$relations where rdb$relation_name = :n"},
            {"INDEX", "select 1 from rdb$indices where rdb$index_name = :n"},
            {"SEQUENCE", "select 1 from rdb$generators where rdb$generator_name = :n"},
            {"EXCEPTION", "select 1 from rdb$exceptions where rdb$exception_name = :n"},
            {"DOMAIN", "select 1 from rdb$fields where rdb$field_name = :n"},
            {"ROLE", "select 1 from rdb$roles where rdb$role_name = :n"},
            {"FUNCTION", "select 1 from rdb$functions where rdb$function_name = :n and rdb$package_name is null"},
            {"PROCEDURE", "select 1 from rdb$procedures where rdb$procedure_name = :n and rdb$package_name is null"},
            {"TRIGGER", "select 1 from rdb$triggers where rdb$trigger_name = :n"},
            {"CONSTRAINT", "select 1 from rdb$relation_constraints where rdb$constraint_name = :n"},
        };
        return !c_.scalar(sql.value(type), {{QStringLiteral("n"), name}}).isNull();
    }

    bool columnExists(const QString& table, const QString& column)
    {
        return !c_.scalar(QStringLiteral("select 1 from rdb$relation_fields "
                                         "where rdb$relation_name = :t and rdb$field_name = :f"),
                          {{QStringLiteral("t"), table}, {QStringLiteral("f"), column}})
                    .isNull();
    }

    QString storedSource(const QString& type, const QString& name)
    {
        static const QHash<QString, QString> sql = {
            {"PROCEDURE", "select rdb$procedure_source as SRC from rdb$procedures "
                          "where rdb$procedure_name = :n and rdb$package_name is null"},
            {"TRIGGER", "select rdb$trigger_source as SRC from rdb$triggers where rdb$trigger_name = :n"},
            {"VIEW", "select rdb$view_source as SRC from rdb$relations where rdb$relation_name = :n"},
            {"FUNCTION", "select rdb$function_source as SRC from rdb$functions "
                         "where rdb$function_name = :n and rdb$package_name is null"},
        };
        Query q(c_, sql.value(type));
        q.setParam(QStringLiteral("n"), name);
        q.open();
        return q.eof() ? QString() : q.fieldByName(QStringLiteral("SRC")).asString();
    }

    // A table whose rows the scripts' data statements may write: one this run created, or one
    // that held no row when the run first came to it (made by a run that failed before its rows).
    bool fillable(const QString& table)
    {
        const auto known = fillable_.constFind(table);
        if (known != fillable_.constEnd())
            return *known;
        // A run cut short while it wrote the rows left its journal: the table still takes the
        // rest of them.
        bool empty = createdTables_.contains(table) || journalObjects_.contains(journalObject(QStringLiteral("TABLE"), table));
        if (!empty && exists(QStringLiteral("TABLE"), table)) {
            QString quoted = table;
            quoted.replace(u'"', QStringLiteral("\"\""));
            empty = c_.scalar(QStringLiteral("select first 1 1 from \"%1\"").arg(quoted)).isNull();
        }
        fillable_.insert(table, empty);
        return empty;
    }

    bool createdSequence(const QString& name)
    {
        return createdSequences_.contains(name) || journalObjects_.contains(journalObject(QStringLiteral("SEQUENCE"), name));
    }

    static QString journalObject(const QString& type, const QString& name) { return type + QLatin1Char(' ') + name; }

    // The journal's name of a statement: its file, its text and how many times the same text
    // came before in the file, so that a step is found again after lines moved.
    QString journalStep(const QString& source, const QString& text)
    {
        const QString base = source + QLatin1Char(':')
            + QString::fromLatin1(QCryptographicHash::hash(normalized(text).toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
        return base + QLatin1Char('#') + QString::number(++occurrences_[base]);
    }

    // Sends one step; with `step`, its journal row goes in the same transaction.
    void send(const QString& source, const ScriptStatement& st, const QString& text, const QString& object,
              const QString& step = QString(), const QString& journalObjectName = QString())
    {
        runStep(c_, {text, st.line}, source, object, QStringLiteral("%1, строка %2").arg(source).arg(st.line), step,
                journalObjectName);
        r_.executed << QStringLiteral("%1:%2 %3").arg(source).arg(st.line).arg(head(text));
    }

    static QString head(const QString& text) { return text.simplified().left(80); }

    void skip(const QString& source, const ScriptStatement& st, const QString& text)
    {
        r_.skipped << QStringLiteral("%1:%2 %3").arg(source).arg(st.line).arg(head(text));
    }

    void handle(const QString& source, const ScriptStatement& st)
    {
        const std::vector<Token> t = tokenize(st.text);
        if (t.empty())
            return;
        const Plan p = planOf(t);
        switch (p.kind) {
        case SyncKind::Ignored:
            return;
        case SyncKind::Skipped:
            skip(source, st, st.text);
            return;
        case SyncKind::AlwaysRun:
            if (rightsOnly(t)) {
                // Rights that cannot be set now leave the database usable: listed, tried again.
                try {
                    send(source, st, st.text, QStringLiteral("права: «%1»").arg(head(st.text).left(60)));
                } catch (const SchemaStepError& e) {
                    r_.rightsLeft << QStringLiteral("%1: %2").arg(e.place(), e.message());
                }
                return;
            }
            send(source, st, st.text, QStringLiteral("инструкция «%1»").arg(head(st.text).left(60)));
            return;
        case SyncKind::CreateIfMissing: {
            // A sequence's restart value is set only by the run that created it: the journal
            // tells the next run that a run cut short did.
            const bool sequence = p.type == u"SEQUENCE";
            const QString step = sequence ? journalStep(source, st.text) : QString();
            if (!exists(p.type, p.name)) {
                send(source, st, st.text, objectText(p.type, p.name), sequence ? step : QString(),
                     sequence ? journalObject(p.type, p.name) : QString());
                (sequence ? createdSequences_ : createdTables_) << p.name;
            }
            return;
        }
        case SyncKind::DataOfNewObject: {
            const QString step = journalStep(source, st.text);
            if (done_.contains(step))
                return; // a run cut short did it
            const bool sequence = p.type == u"SEQUENCE";
            if (sequence ? createdSequence(p.name) : fillable(p.name))
                send(source, st, st.text,
                     sequence ? QStringLiteral("значение генератора %1").arg(p.name) : QStringLiteral("строки таблицы %1").arg(p.name),
                     step, journalObject(p.type, p.name));
            return;
        }
        case SyncKind::CreateTable:
            createTable(source, st, t, p);
            return;
        case SyncKind::AlterTableAdd:
            alterTable(source, st, t, p);
            return;
        case SyncKind::Routine:
            routine(source, st, t, p);
            return;
        }
    }

    void createTable(const QString& source, const ScriptStatement& st, const std::vector<Token>& t, const Plan& p)
    {
        if (!exists(p.type, p.name)) {
            // The step whose cut inside the engine's commit used to leave its table id behind.
            os::killPoint("schemaSync.createTable");
            send(source, st, st.text, objectText(p.type, p.name));
            createdTables_ << p.name;
            return;
        }
        // The columns of the definition that the table lacks.
        size_t open = p.nameToken + 1;
        while (open < t.size() && t[open].text != u"(")
            ++open;
        size_t close = open + 1;
        for (int depth = 1; close < t.size(); ++close) {
            if (t[close].word || t[close].quoted)
                continue;
            if (t[close].text == u"(")
                ++depth;
            else if (t[close].text == u")" && --depth == 0)
                break;
        }
        if (close >= t.size())
            return;
        static const QStringList constraintWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"};
        const QString table = textOf(st.text, t, {p.nameToken, p.nameToken + 1});
        for (const auto& part : topLevelParts(t, open + 1, close)) {
            if (constraintWords.contains(kw(t, part.first)))
                continue;
            const QString column = objectName(t, part.first);
            if (columnExists(p.name, column))
                continue;
            send(source, st,
                 QStringLiteral("ALTER TABLE %1 ADD %2").arg(table, columnForExistingTable(textOf(st.text, t, part))),
                 QStringLiteral("столбец %1.%2").arg(p.name, column));
        }
        // The named constraints of the definition that the table lacks, once its columns are all
        // there: a table made before a constraint joined its definition gets it, as a new one has
        // it. One without a name cannot be looked up, and a primary key goes only to a table that
        // has none (under whatever name).
        for (const auto& part : topLevelParts(t, open + 1, close)) {
            if (kw(t, part.first) != u"CONSTRAINT")
                continue;
            const QString name = objectName(t, part.first + 1);
            if (name.isEmpty() || exists(QStringLiteral("CONSTRAINT"), name))
                continue;
            if (kw(t, part.first + 2) == u"PRIMARY" && hasPrimaryKey(p.name))
                continue;
            send(source, st, QStringLiteral("ALTER TABLE %1 ADD %2").arg(table, textOf(st.text, t, part)),
                 QStringLiteral("ограничение %1 таблицы %2").arg(name, p.name));
        }
    }

    bool hasPrimaryKey(const QString& table)
    {
        return !c_.scalar(QStringLiteral("select first 1 1 from rdb$relation_constraints "
                                         "where rdb$relation_name = :t and rdb$constraint_type = 'PRIMARY KEY'"),
                          {{QStringLiteral("t"), table}})
                    .isNull();
    }

    void alterTable(const QString& source, const ScriptStatement& st, const std::vector<Token>& t, const Plan& p)
    {
        QStringList kept, objects;
        for (const auto& part : topLevelParts(t, p.nameToken + 1, t.size())) {
            const QString clause = textOf(st.text, t, part);
            if (kw(t, part.first) != u"ADD") {
                skip(source, st, QStringLiteral("ALTER TABLE %1 %2").arg(p.name, clause));
                continue;
            }
            const QString what = kw(t, part.first + 1);
            bool missing = false;
            QString object;
            if (what == u"CONSTRAINT") {
                object = QStringLiteral("ограничение %1 таблицы %2").arg(objectName(t, part.first + 2), p.name);
                missing = !exists(QStringLiteral("CONSTRAINT"), objectName(t, part.first + 2));
            } else if (what == u"PRIMARY" || what == u"UNIQUE" || what == u"FOREIGN" || what == u"CHECK") {
                // A constraint without a name cannot be looked up.
                skip(source, st, QStringLiteral("ALTER TABLE %1 %2").arg(p.name, clause));
                continue;
            } else {
                object = QStringLiteral("столбец %1.%2").arg(p.name, objectName(t, part.first + 1));
                missing = !columnExists(p.name, objectName(t, part.first + 1));
            }
            if (missing) {
                kept << clause;
                objects << object;
            }
        }
        if (!kept.isEmpty())
            send(source, st,
                 QStringLiteral("ALTER TABLE %1 %2")
                     .arg(textOf(st.text, t, {p.nameToken, p.nameToken + 1}), kept.join(QStringLiteral(", "))),
                 objects.join(QStringLiteral(", ")));
    }

    void routine(const QString& source, const ScriptStatement& st, const std::vector<Token>& t, const Plan& p)
    {
        if (!exists(p.type, p.name)) {
            send(source, st, st.text, objectText(p.type, p.name));
            return;
        }
        const QString stored = normalized(storedSource(p.type, p.name));
        if (!stored.isEmpty() && normalized(st.text).endsWith(stored) && sameDeclaration(st, t, p))
            return;
        // The definition of the scripts replaces the older one.
        send(source, st, QStringLiteral("CREATE OR ALTER ") + st.text.mid(t[p.headEnd].begin), objectText(p.type, p.name));
    }

    // Whether the routine's declaration in the database is the one the statement gives: the
    // parameters and return columns (names, order, types with their lengths, character sets and
    // collations, NOT NULL, defaults, TYPE OF), a function's determinism, a trigger's table,
    // events, position and activity, a view's columns. The engine reads the statement's header
    // itself: the routine is made under a name of this attachment's own with an empty body, its
    // catalogue rows are compared with the stored routine's, and the unit is rolled back, so a
    // kill leaves nothing of it. A header the engine does not take counts as different: the step
    // that replaces the routine then names the fault.
    bool sameDeclaration(const ScriptStatement& st, const std::vector<Token>& t, const Plan& p)
    {
        if (probeName_.isEmpty())
            probeName_ = QStringLiteral("SCHEMA_SYNC_PROBE_%1")
                             .arg(c_.scalar(QStringLiteral("select current_connection from rdb$database")).toLongLong());
        const QString& probeName = probeName_;
        QString probe;
        if (p.type == u"VIEW") {
            probe = QStringLiteral("CREATE VIEW ") + probeName + st.text.mid(t[p.nameToken].end);
        } else {
            // The header ends at the AS before the body, outside any brackets.
            int depth = 0;
            size_t as = 0;
            for (size_t i = p.nameToken + 1; i < t.size() && as == 0; ++i) {
                if (!t[i].word && !t[i].quoted && t[i].text == u"(")
                    ++depth;
                else if (!t[i].word && !t[i].quoted && t[i].text == u")")
                    --depth;
                else if (depth == 0 && kw(t, i) == u"AS")
                    as = i;
            }
            if (as == 0)
                return true; // no body of its own (an external routine): the stored source decides
            probe = QStringLiteral("CREATE ") + p.type + QLatin1Char(' ') + probeName
                + st.text.mid(t[p.nameToken].end, t[as].begin - t[p.nameToken].end) + QStringLiteral(" AS BEGIN END");
        }
        Transaction unit(c_);
        try {
            executeScriptStatement(c_, {probe, st.line}, QStringLiteral("upkeep"));
            os::killPoint("schemaSync.declarationProbe");
            const bool same = declarationOf(p.type, p.name) == declarationOf(p.type, probeName);
            unit.rollback();
            return same;
        } catch (const DbError&) {
            unit.rollback();
            return false;
        }
    }

    // The catalogue's rows of a routine's declaration, one line each. The domains the engine
    // makes for a parameter or column (RDB$...) are compared by what they hold, not by name.
    QStringList declarationOf(const QString& type, const QString& name)
    {
        static const QString field = QStringLiteral(
            "f.rdb$field_type, coalesce(f.rdb$field_sub_type, 0), f.rdb$field_length, coalesce(f.rdb$character_length, 0), "
            "coalesce(f.rdb$field_scale, 0), coalesce(f.rdb$field_precision, 0), coalesce(f.rdb$character_set_id, 0), "
            "coalesce(f.rdb$segment_length, 0), iif(f.rdb$field_name starting 'RDB$', '', trim(f.rdb$field_name)), "
            "cast(coalesce(f.rdb$default_source, '') as varchar(8000)), coalesce(f.rdb$null_flag, 0)");
        static const QHash<QString, QString> sql = {
            {"PROCEDURE",
             "select x.rdb$parameter_type, x.rdb$parameter_number, trim(x.rdb$parameter_name), "
             "coalesce(x.rdb$parameter_mechanism, 0), coalesce(trim(x.rdb$relation_name), ''), "
             "coalesce(trim(x.rdb$field_name), ''), coalesce(x.rdb$null_flag, 0), coalesce(x.rdb$collation_id, -1), "
             "cast(coalesce(x.rdb$default_source, '') as varchar(8000)), "
                 + field
                 + " from rdb$procedure_parameters x join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                   "where x.rdb$procedure_name = :n and x.rdb$package_name is null order by 1, 2"},
            {"FUNCTION",
             "select (select coalesce(rdb$deterministic_flag, 0) || ' ' || rdb$return_argument from rdb$functions "
             "where rdb$function_name = :n and rdb$package_name is null), "
             "x.rdb$argument_position, coalesce(trim(x.rdb$argument_name), ''), coalesce(x.rdb$argument_mechanism, 0), "
             "coalesce(trim(x.rdb$relation_name), ''), coalesce(trim(x.rdb$field_name), ''), coalesce(x.rdb$null_flag, 0), "
             "coalesce(x.rdb$collation_id, -1), cast(coalesce(x.rdb$default_source, '') as varchar(8000)), "
                 + field
                 + " from rdb$function_arguments x join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                   "where x.rdb$function_name = :n and x.rdb$package_name is null order by 2"},
            {"TRIGGER", "select coalesce(trim(rdb$relation_name), ''), rdb$trigger_type, coalesce(rdb$trigger_sequence, 0), "
                        "coalesce(rdb$trigger_inactive, 0) from rdb$triggers where rdb$trigger_name = :n"},
            {"VIEW",
             "select x.rdb$field_position, trim(x.rdb$field_name), coalesce(x.rdb$null_flag, 0), "
             "coalesce(x.rdb$collation_id, -1), "
                 + field
                 + " from rdb$relation_fields x join rdb$fields f on f.rdb$field_name = x.rdb$field_source "
                   "where x.rdb$relation_name = :n order by 1"},
        };
        QStringList rows;
        Query q(c_, sql.value(type));
        q.setParam(QStringLiteral("n"), name);
        for (q.open(); !q.eof(); q.next()) {
            QStringList values;
            for (int i = 0; i < q.fieldCount(); ++i)
                values << (q.field(i).isNull() ? QStringLiteral("<null>") : normalized(q.field(i).asString()));
            rows << values.join(u'|');
        }
        return rows;
    }

    Connection& c_;
    SchemaSyncResult& r_;
    QSet<QString> createdTables_;
    QSet<QString> createdSequences_;
    QHash<QString, bool> fillable_;
    QSet<QString> done_;           // journal steps of a run cut short
    QSet<QString> journalObjects_; // tables and sequences that run was filling or had created
    QHash<QString, int> occurrences_;
    QString probeName_; // the name a declaration is read under, of this attachment's own
};

} // namespace

QString reportScriptFolder() { return sourceDir() + QStringLiteral("/db/report"); }
QString actsScriptFolder() { return sourceDir() + QStringLiteral("/db/acts"); }

QString scriptStamp(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& path : numberedScripts(folder)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DbError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
        hash.addData(QFileInfo(path).fileName().toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(file.readAll());
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString storedStamp(Connection& connection)
{
    if (!tableExists(connection, StampTable))
        return QString();
    return connection.scalar(QStringLiteral("select first 1 STAMP from %1").arg(StampTable)).toString().trimmed();
}

void recordStamp(Connection& connection, const QString& stamp)
{
    // A database made from the scripts gets them here, one brought up to date at the start.
    if (!tableExists(connection, StampTable) || !tableExists(connection, JournalTable))
        createServiceTables(connection);
    os::killPoint("schemaSync.statement");
    Transaction tr(connection);
    connection.execute(QStringLiteral("delete from %1").arg(StampTable));
    connection.execute(QStringLiteral("insert into %1 (STAMP) values (:s)").arg(StampTable), {{QStringLiteral("s"), stamp}});
    // The run is whole: what a run cut short had recorded is done with.
    connection.execute(QStringLiteral("delete from %1").arg(JournalTable));
    tr.commit();
}

QSet<int> unownedTableIds(Connection& c)
{
    QSet<int> ids;
    Query q(c, QStringLiteral("select distinct p.rdb$relation_id as ID from rdb$pages p "
                              "where p.rdb$page_type in (4, 6) "
                              "and not exists (select 1 from rdb$relations r where r.rdb$relation_id = p.rdb$relation_id)"));
    for (q.open(); !q.eof(); q.next())
        ids << q.fieldByName(QStringLiteral("ID")).asInt();
    return ids;
}

namespace {

// A CREATE TABLE cut short inside its commit (a kill, a power cut) leaves the pages the engine
// made for the new table registered, since it writes that register outside the transaction,
// while the table and the counter of table ids are rolled back. The next table gets the same
// id, finds there the index of the dead one's key and fails ("cannot create index
// PK_FED_TO_ZARED") at every start, until a backup and restore. A table made and dropped
// again takes that id and its registered pages with it; ids below the counter are never handed
// out again and are left alone.
void releaseTableIdsOfCutCreations(Connection& c)
{
    // A run cut short between making the slot and dropping it.
    if (tableExists(c, SlotTable))
        runServiceStep(c, QStringLiteral("DROP TABLE %1").arg(SlotTable), SlotTable);
    QSet<int> unowned = unownedTableIds(c);
    while (!unowned.isEmpty()) {
        runServiceStep(c, QStringLiteral("CREATE TABLE %1 (X INTEGER)").arg(SlotTable), SlotTable);
        const int id = c.scalar(QStringLiteral("select rdb$relation_id from rdb$relations where rdb$relation_name = :t"),
                                {{QStringLiteral("t"), SlotTable}})
                           .toInt();
        runServiceStep(c, QStringLiteral("DROP TABLE %1").arg(SlotTable), SlotTable);
        if (!unowned.remove(id))
            break;
        if (unownedTableIds(c).contains(id))
            throw SchemaStepError(
                QStringLiteral("служебная таблица %1").arg(SlotTable), QString(),
                DbError(QStringLiteral("the pages of table id %1 are still registered after its table was dropped").arg(id)),
                c.params().database);
    }
}

} // namespace

SyncKind syncKindOf(const QString& statement) { return planOf(tokenize(statement)).kind; }

bool rightsOnly(const QString& statement) { return rightsOnly(tokenize(statement)); }

SchemaSyncResult syncSchema(Connection& connection, const QString& folder)
{
    SchemaSyncResult r;
    r.stamp = scriptStamp(folder);
    if (storedStamp(connection) == r.stamp)
        return r;
    r.due = true;
    releaseTableIdsOfCutCreations(connection);
    createServiceTables(connection);
    Syncer syncer(connection, r);
    for (const QString& path : numberedScripts(folder))
        syncer.runFile(path);
    // Rights left unset: the next run tries them again.
    if (r.rightsLeft.isEmpty())
        recordStamp(connection, r.stamp);
    return r;
}

namespace {
// syncSchema with `folder` when the build carries its scripts and the database holds `table`
// (the mark of the kind of database the scripts make).
SchemaSyncResult syncDatabaseOf(Connection& connection, const QString& folder, const QString& table)
{
    if (numberedScripts(folder).isEmpty())
        return {};
    if (connection.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :t"),
                          {{QStringLiteral("t"), table}})
            .isNull())
        return {};
    return syncSchema(connection, folder);
}
} // namespace

SchemaSyncResult syncReportDatabase(Connection& connection)
{
    return syncDatabaseOf(connection, reportScriptFolder(), QStringLiteral("REPORTS"));
}

SchemaSyncResult syncActsDatabase(Connection& connection)
{
    return syncDatabaseOf(connection, actsScriptFolder(), QStringLiteral("SANK"));
}

QString rightsLeftText(const SchemaSyncResult& result)
{
    if (result.rightsLeft.isEmpty())
        return QString();
    return QStringLiteral("Схема базы данных приведена к версии программы, кроме прав ролей на объекты базы: не удалось "
                          "выполнить\n")
        + result.rightsLeft.join(QLatin1Char('\n'))
        + QStringLiteral("\nРабота с базой продолжается с прежними правами. Приведение прав будет повторено при следующем "
                         "входе администратора базы данных.");
}

QString syncLogLine(const SchemaSyncResult& result)
{
    if (!result.due)
        return QString();
    QString line = QStringLiteral("Схема базы данных приведена к версии программы: выполнено инструкций %1")
                       .arg(result.executed.size());
    if (!result.skipped.isEmpty())
        line += QStringLiteral(", не выполнено (удаление или изменение объектов): %1").arg(result.skipped.join(QStringLiteral("; ")));
    if (!result.rightsLeft.isEmpty())
        line += QStringLiteral(", не удалось изменить права: %1").arg(result.rightsLeft.join(QStringLiteral("; ")));
    return line;
}

} // namespace zared::db
