#include "SchemaUpkeep.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

#include "platform/db/Query.h"
#include "platform/db/SchemaStepError.h"
#include "platform/db/ScriptRunner.h"
#include "platform/os/KillPoint.h"

#include <QCoreApplication>
#include <algorithm>
#include <QRegularExpression>
#include <stdexcept>

namespace zared::vorlask {

namespace {

UpkeepStatement add(const QString& table, const QString& column, const QString& definition)
{
    return {UpkeepStatement::Kind::AddColumn, table, column,
            QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, definition), QString(), {}};
}

// The old columns START and CLOSE are reserved words in dialect 3: always quoted.
UpkeepStatement drop(const QString& table, const QString& column)
{
    return {UpkeepStatement::Kind::DropColumn, table, column,
            QStringLiteral("ALTER TABLE %1 DROP \"%2\"").arg(table, column), QString(), {}};
}

// Only the rows still waiting for the copy: a copy cut short is finished by the next run, a
// row whose old value is NULL has nothing to copy, and a new value written since is kept.
UpkeepStatement copy(const QString& table, const QString& column, const QString& from)
{
    return {UpkeepStatement::Kind::CopyColumn, table, column,
            QStringLiteral("UPDATE %1 SET %2=\"%3\" WHERE %2 IS NULL AND \"%3\" IS NOT NULL").arg(table, column, from),
            from, {}};
}

// The procedures of the intake's checks that read the stage start; a database of that age
// may have some of them.
UpkeepStatement redeclare(const QStringList& procedures, const QString& table, const QString& newColumn,
                          const QString& oldColumn)
{
    return {UpkeepStatement::Kind::RedeclareProcedures, table, newColumn, QString(), oldColumn, procedures};
}

// A PSQL body with the column `from` renamed `to` wherever it is a name (quoted or not), and
// left alone inside string literals and comments.
QString renameColumn(const QString& body, const QString& from, const QString& to)
{
    const QRegularExpression name(QStringLiteral("^(\"%1\"|%1\\b)").arg(from), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype i = 0;
    const auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
    while (i < body.size()) {
        const QChar c = body.at(i);
        qsizetype end = -1;
        if (c == QLatin1Char('\'')) {
            end = i + 1;
            while (end < body.size() && !(body.at(end) == QLatin1Char('\'') && (end + 1 >= body.size() || body.at(end + 1) != QLatin1Char('\''))))
                end += body.at(end) == QLatin1Char('\'') ? 2 : 1;
            end = std::min(end + 1, body.size());
        } else if (body.mid(i, 2) == QLatin1String("--")) {
            end = body.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? body.size() : end;
        } else if (body.mid(i, 2) == QLatin1String("/*")) {
            end = body.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? body.size() : end + 2;
        } else if (i == 0 || !isWord(body.at(i - 1))) {
            const QRegularExpressionMatch m = name.match(QStringView(body).mid(i));
            if (m.hasMatch()) {
                out += to;
                i += m.capturedLength();
                continue;
            }
        }
        if (end > i) {
            out += body.mid(i, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The declaration of a parameter's type from the system tables.
QString typeText(const db::Query& q)
{
    const QString source = q.fieldByName(QStringLiteral("SRC")).asString().trimmed();
    if (!source.startsWith(QLatin1String("RDB$")))
        return source; // a domain
    const int type = q.fieldByName(QStringLiteral("FTYPE")).asInt();
    const int sub = q.fieldByName(QStringLiteral("FSUB")).asInt();
    const int precision = q.fieldByName(QStringLiteral("FPREC")).asInt();
    const int scale = -q.fieldByName(QStringLiteral("FSCALE")).asInt();
    const int length = q.fieldByName(QStringLiteral("FCHARLEN")).asInt();
    if ((type == 7 || type == 8 || type == 16) && (sub == 1 || sub == 2 || scale > 0))
        return QStringLiteral("%1(%2,%3)")
            .arg(sub == 2 ? QStringLiteral("decimal") : QStringLiteral("numeric"))
            .arg(precision > 0 ? precision : 18)
            .arg(scale);
    switch (type) {
    case 7: return QStringLiteral("smallint");
    case 8: return QStringLiteral("integer");
    case 16: return QStringLiteral("bigint");
    case 10: return QStringLiteral("float");
    case 27: return QStringLiteral("double precision");
    case 12: return QStringLiteral("date");
    case 13: return QStringLiteral("time");
    case 35: return QStringLiteral("timestamp");
    case 23: return QStringLiteral("boolean");
    case 14: return QStringLiteral("char(%1)").arg(length);
    case 37: return QStringLiteral("varchar(%1)").arg(length);
    case 261: return sub == 1 ? QStringLiteral("blob sub_type text") : QStringLiteral("blob");
    default: break;
    }
    throw std::runtime_error("unknown parameter type " + std::to_string(type));
}

} // namespace

namespace upkeep_scripts {

UpkeepScript add_parents_fld()
{
    return {add("PARENTS", "DOC_S", "CHAR(10)"), add("PARENTS", "DOC_N", "CHAR(10)"),
            add("PARENTS", "ADR", "VARCHAR(250)")};
}
UpkeepScript add_vov() { return {add("STACION", "VOV", "SMALLINT")}; }
UpkeepScript add_expert() { return {add("STACION", "EXPERT", "CHAR(1)")}; }
UpkeepScript add_ekmp() { return {add("STACION", "EKMP", "CHAR(1)")}; }
UpkeepScript mtl_app()
{
    return {add("MTL", "APPEND", "SMALLINT"), add("MTL", "APP_KD", "SMALLINT"),
            add("MTL", "VR_SPEC", "CHAR(9)"), add("SPEZ", "KOD2", "CHAR(9)")};
}
UpkeepScript parents_obl() { return {add("PARENTS", "OBL", "CHAR(4)")}; }
UpkeepScript week_day()
{
    return {add("STACION", "WEEK_DAY", "COMPUTED BY (extract(weekday from out_stac))")};
}
UpkeepScript vr_fio() { return {add("MTL", "VR_FIO", "VARCHAR(20)")}; }
UpkeepScript rep_up()
{
    return {add("REPORTS", "N_ST_FF", "VARCHAR(30)"), add("REPORTS", "N_ST_TF", "VARCHAR(30)")};
}
UpkeepScript mtlONECH() { return {add("MTL", "ONECH_COST", "NUMERIC(15,2)")}; }

// The short conversion keeps the old columns beside the new ones.
UpkeepScript upMTL()
{
    return {add("MONTHS", "CLOSEM", "SMALLINT"), copy("MONTHS", "CLOSEM", "CLOSE"),
            add("MTL", "STARTD", "DATE"), copy("MTL", "STARTD", "START")};
}

// The full conversion drops them, once the intake's check procedures of the database read the
// new column; anything else that still reads an old column stops it before the drop.
UpkeepScript ToFB2_1()
{
    return {add("MONTHS", "CLOSEM", "SMALLINT"),
            copy("MONTHS", "CLOSEM", "CLOSE"),
            add("MTL", "STARTD", "DATE"),
            copy("MTL", "STARTD", "START"),
            redeclare({"OTPUSK_VALID", "SP_PROVERKI", "SP_PROVERKI_B", "SP_KOL_MTL"}, "MTL", "STARTD", "START"),
            drop("MONTHS", "CLOSE"),
            drop("MTL", "START")};
}

} // namespace upkeep_scripts

SchemaUpkeep::SchemaUpkeep(db::Connection& main, quint16 workYear)
    : main_(main)
    , workYear_(workYear)
{
}

bool SchemaUpkeep::columnExists(const QString& table, const QString& field)
{
    const QVariant v = main_.scalar(
        QStringLiteral("select 1 from rdb$relation_fields\n"
                       " where Upper(rdb$relation_name)=Upper(:table) and\n"
                       "              Upper(rdb$field_name)=Upper(:field)"),
        {{QStringLiteral("table"), table}, {QStringLiteral("field"), field}});
    return !v.isNull();
}

bool SchemaUpkeep::tableExists(const QString& table)
{
    const QVariant v = main_.scalar(
        QStringLiteral("select 1 from rdb$relations where Upper(rdb$relation_name)=Upper(:table)"),
        {{QStringLiteral("table"), table}});
    return !v.isNull();
}

bool SchemaUpkeep::isDue(const UpkeepStatement& st)
{
    // A table that this database does not have yet has nothing to upgrade.
    if (!tableExists(st.table))
        return false;
    const bool has = columnExists(st.table, st.column);
    switch (st.kind) {
    case UpkeepStatement::Kind::AddColumn: return !has;
    case UpkeepStatement::Kind::DropColumn: return has;
    case UpkeepStatement::Kind::CopyColumn:
        // Due while any row still waits for its value, not merely once the column is there.
        return has && columnExists(st.table, st.from)
            && !main_.scalar(QStringLiteral("select first 1 1 from %1 where %2 is null and \"%3\" is not null")
                                 .arg(st.table, st.column, st.from))
                    .isNull();
    case UpkeepStatement::Kind::RedeclareProcedures: return has && columnExists(st.table, st.from);
    }
    return false;
}

void SchemaUpkeep::run(const UpkeepScript& script)
{
    for (const auto& st : script) {
        if (!isDue(st))
            continue;
        // Crash tests stop the upkeep before any of its steps here.
        os::killPoint("schemaUpkeep.step");
        if (st.kind == UpkeepStatement::Kind::RedeclareProcedures) {
            redeclareProcedures(st);
        } else {
            if (st.kind == UpkeepStatement::Kind::DropColumn)
                ensureNoDependants(st.table, st.column);
            const QString object = st.kind == UpkeepStatement::Kind::CopyColumn
                ? QStringLiteral("значения столбца %1.%2").arg(st.table, st.column)
                : QStringLiteral("столбец %1.%2").arg(st.table, st.column);
            try {
                // Each statement in its own transaction, as the scripts commit after each step.
                db::Transaction tr(main_);
                main_.execute(st.sql);
                tr.commit();
            } catch (const db::DbError& e) {
                throw db::SchemaStepError(object, QString(), e, main_.params().database);
            }
            executed_ << st.sql;
        }
        if (stepDone_)
            stepDone_(st);
    }
}

void SchemaUpkeep::redeclareProcedures(const UpkeepStatement& st)
{
    const QString oldColumn = st.from;
    for (const QString& name : st.procedures) {
        db::Query proc(main_, QStringLiteral("select rdb$procedure_source as BODY from rdb$procedures "
                                             "where rdb$procedure_name = :name"));
        proc.setParam(QStringLiteral("name"), name);
        proc.open();
        if (proc.eof())
            continue; // a procedure this database never had
        const QString oldBody = proc.fieldByName(QStringLiteral("BODY")).asString();
        const QString body = renameColumn(oldBody, oldColumn, st.column);
        if (body == oldBody)
            continue;
        db::Query params(main_, QStringLiteral(
            "select trim(p.rdb$parameter_name) as PNAME, p.rdb$parameter_type as PTYPE, trim(p.rdb$field_source) as SRC, "
            "f.rdb$field_type as FTYPE, f.rdb$field_sub_type as FSUB, f.rdb$field_precision as FPREC, "
            "f.rdb$field_scale as FSCALE, f.rdb$character_length as FCHARLEN "
            "from rdb$procedure_parameters p join rdb$fields f on f.rdb$field_name = p.rdb$field_source "
            "where p.rdb$procedure_name = :name order by p.rdb$parameter_type, p.rdb$parameter_number"));
        params.setParam(QStringLiteral("name"), name);
        QStringList inputs, outputs;
        for (params.open(); !params.eof(); params.next()) {
            const QString decl = params.fieldByName(QStringLiteral("PNAME")).asString() + QLatin1Char(' ') + typeText(params);
            (params.fieldByName(QStringLiteral("PTYPE")).asInt() == 0 ? inputs : outputs) << decl;
        }
        QString sql = QStringLiteral("ALTER PROCEDURE ") + name;
        if (!inputs.isEmpty())
            sql += QStringLiteral(" (") + inputs.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (!outputs.isEmpty())
            sql += QStringLiteral(" RETURNS (") + outputs.join(QStringLiteral(", ")) + QLatin1Char(')');
        sql += QStringLiteral(" AS\n") + body;
        // Sent as written: the body's ":name" are its own variables, not parameters.
        try {
            db::ScriptRunner(main_).runStatements({{sql, 1}}, QStringLiteral("ToFB2_1"));
        } catch (const db::DbError& e) {
            throw db::SchemaStepError(QStringLiteral("процедура %1").arg(name), QString(), e, main_.params().database);
        }
        executed_ << QStringLiteral("ALTER PROCEDURE ") + name;
    }
}

void SchemaUpkeep::ensureNoDependants(const QString& table, const QString& column)
{
    db::Query q(main_, QStringLiteral("select distinct trim(rdb$dependent_name) as NAME from rdb$dependencies "
                                      "where rdb$depended_on_name = :table and rdb$field_name = :field "
                                      "order by 1"));
    q.setParam(QStringLiteral("table"), table.toUpper());
    q.setParam(QStringLiteral("field"), column.toUpper());
    QStringList names;
    for (q.open(); !q.eof(); q.next())
        names << q.fieldByName(QStringLiteral("NAME")).asString();
    if (names.isEmpty())
        return;
    throw std::runtime_error(QStringLiteral("Конвертация схемы остановлена: столбец %1.%2 нельзя удалить, от него "
                                            "зависит %3. Исправьте %3 так, чтобы он не читал %1.%2, и подключитесь снова.")
                                 .arg(table, column, names.join(QStringLiteral(", ")))
                                 .toStdString());
}

bool SchemaUpkeep::anyDue(const UpkeepScript& script)
{
    return std::any_of(script.begin(), script.end(), [this](const UpkeepStatement& st) { return isDue(st); });
}

void SchemaUpkeep::AddColumnIfMissing(const QString& table, const QString& field, const UpkeepScript& script)
{
    // The column test alone would leave a script cut after its first column without the others
    // for good: the statements it did not reach are due by their own guards.
    if (!tableExists(table) || (columnExists(table, field) && !anyDue(script)))
        return;
    run(script);
}

void SchemaUpkeep::AddInvoiceColumns(const QString& table, const QString& field, db::Connection& second)
{
    if (table.compare(QLatin1String("REPORTS"), Qt::CaseInsensitive) != 0
        || field.compare(QLatin1String("N_ST"), Qt::CaseInsensitive) != 0)
        return;
    const UpkeepScript script = {
        {UpkeepStatement::Kind::AddColumn, "REPORTS", "N_ST",
         "ALTER TABLE REPORTS ADD N_ST VARCHAR(30) CHARACTER SET WIN1251 COLLATE WIN1251", {}, {}},
        {UpkeepStatement::Kind::AddColumn, "REPORTS", "D_ST", "ALTER TABLE REPORTS ADD D_ST DATE", {}, {}},
    };
    // As for the other scripts: a cut after N_ST leaves D_ST due.
    if (!tableExists(table) || (columnExists(table, field) && !anyDue(script)))
        return;
    try {
        // The driver cannot ask for a page cache of the attachment's own, which the main
        // connection may carry: the engine's serves a few statements.
        second.open(main_.params().sideAttachment());
        SchemaUpkeep onSecond(second, workYear_);
        onSecond.run(script);
        executed_ << onSecond.executed();
        second.close();
    } catch (const std::exception&) {
        // The invoice columns are optional for this program: go on without them.
        second.close();
    }
}

void SchemaUpkeep::UpgradeSchema(db::Connection& second)
{
    using namespace upkeep_scripts;
    if (workYear_ >= 2009)
        AddColumnIfMissing("PARENTS", "DOC_S", add_parents_fld());
    AddColumnIfMissing("STACION", "VOV", add_vov());
    AddColumnIfMissing("STACION", "EXPERT", add_expert());
    AddColumnIfMissing("STACION", "EKMP", add_ekmp());
    AddInvoiceColumns("REPORTS", "N_ST", second);
    AddColumnIfMissing("MTL", "APPEND", mtl_app());
    if (workYear_ >= 2009)
        AddColumnIfMissing("PARENTS", "OBL", parents_obl());
    AddColumnIfMissing("STACION", "WEEK_DAY", week_day());
    AddColumnIfMissing("MTL", "VR_FIO", vr_fio());
    if (workYear_ <= 2011)
        AddColumnIfMissing("REPORTS", "N_ST_TF", rep_up());
    if (workYear_ < 2012)
        AddColumnIfMissing("MTL", "ONECH_COST", mtlONECH());
}

UpkeepScript SchemaUpkeep::conversionScript() const
{
    return workYear_ >= 2010 ? upkeep_scripts::ToFB2_1() : upkeep_scripts::upMTL();
}

bool SchemaUpkeep::conversionDue()
{
    if (workYear_ < 2007 || !tableExists("MTL"))
        return false;
    // Not merely "STARTD is missing": a conversion cut after any of its steps, or stopped by an
    // object still reading an old column, is due until every step is done. Re-declaring the
    // procedures is followed by the drop of the old column, which stays due with it.
    const UpkeepScript script = conversionScript();
    return std::any_of(script.begin(), script.end(), [this](const UpkeepStatement& st) {
        return st.kind != UpkeepStatement::Kind::RedeclareProcedures && isDue(st);
    });
}

QString SchemaUpkeep::conversionQuestion()
{
    return QStringLiteral("Перед запуском необходимо произвести конвертацию схемы базы данных."
                          "Данная процедура может занять длительное время.\n\r"
                          "Перед продолжением настоятельно рекомендуется сделать резервную копию базы. "
                          "Для запуска конвертации нажмите \"Да\"\n\r"
                          "Для того чтобы создать резервную копию нажмите \"Нет\"");
}

bool SchemaUpkeep::ConvertSchema(const std::function<bool()>& ask,
                                 const std::function<void(const QString&)>& splashLabel)
{
    if (!ask())
        return false;
    if (splashLabel)
        splashLabel(QStringLiteral("Конвертация схемы..."));
    QCoreApplication::processEvents();
    run(conversionScript());
    if (splashLabel)
        splashLabel(QStringLiteral("Подключение..."));
    QCoreApplication::processEvents();
    return true;
}

} // namespace zared::vorlask
