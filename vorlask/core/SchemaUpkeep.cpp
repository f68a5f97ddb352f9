#include "SchemaUpkeep.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>

namespace zared::vorlask {

namespace {

UpkeepStatement add(const QString& table, const QString& column, const QString& definition)
{
    return {UpkeepStatement::Kind::AddColumn, table, column,
            QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(table, column, definition), QString()};
}

// The old columns START and CLOSE are reserved words in dialect 3: always quoted.
UpkeepStatement drop(const QString& table, const QString& column)
{
    return {UpkeepStatement::Kind::DropColumn, table, column,
            QStringLiteral("ALTER TABLE %1 DROP \"%2\"").arg(table, column), QString()};
}

UpkeepStatement copy(const QString& table, const QString& column, const QString& from)
{
    return {UpkeepStatement::Kind::CopyColumn, table, column,
            QStringLiteral("UPDATE %1 SET %2=\"%3\"").arg(table, column, from), from};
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

// The full conversion drops them. The intake's check procedures of such a database read the
// new column once they are declared again by the intake's own scripts; a procedure that still
// depends on MTL.START makes the drop fail with the server's message.
UpkeepScript ToFB2_1()
{
    return {add("MONTHS", "CLOSEM", "SMALLINT"), copy("MONTHS", "CLOSEM", "CLOSE"),
            add("MTL", "STARTD", "DATE"),        copy("MTL", "STARTD", "START"),
            drop("MONTHS", "CLOSE"),             drop("MTL", "START")};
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

void SchemaUpkeep::run(const UpkeepScript& script)
{
    for (const auto& st : script) {
        // A table that this database does not have yet has nothing to upgrade.
        if (!tableExists(st.table))
            continue;
        const bool has = columnExists(st.table, st.column);
        bool due = false;
        switch (st.kind) {
        case UpkeepStatement::Kind::AddColumn: due = !has; break;
        case UpkeepStatement::Kind::DropColumn: due = has; break;
        case UpkeepStatement::Kind::CopyColumn: due = has && columnExists(st.table, st.from); break;
        }
        if (!due)
            continue;
        // Each statement in its own transaction, as the scripts commit after each step.
        db::Transaction tr(main_);
        main_.execute(st.sql);
        tr.commit();
        executed_ << st.sql;
    }
}

void SchemaUpkeep::AddColumnIfMissing(const QString& table, const QString& field, const UpkeepScript& script)
{
    if (!tableExists(table) || columnExists(table, field))
        return;
    run(script);
}

void SchemaUpkeep::AddInvoiceColumns(const QString& table, const QString& field, db::Connection& second)
{
    if (!tableExists(table) || columnExists(table, field))
        return;
    try {
        second.open(main_.params());
        if (table.compare(QLatin1String("REPORTS"), Qt::CaseInsensitive) == 0
            && field.compare(QLatin1String("N_ST"), Qt::CaseInsensitive) == 0) {
            const UpkeepScript script = {
                {UpkeepStatement::Kind::AddColumn, "REPORTS", "N_ST",
                 "ALTER TABLE REPORTS ADD N_ST VARCHAR(30) CHARACTER SET WIN1251 COLLATE WIN1251", {}},
                {UpkeepStatement::Kind::AddColumn, "REPORTS", "D_ST", "ALTER TABLE REPORTS ADD D_ST DATE", {}},
            };
            SchemaUpkeep onSecond(second, workYear_);
            onSecond.run(script);
            executed_ << onSecond.executed();
        }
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

bool SchemaUpkeep::conversionDue()
{
    return workYear_ >= 2007 && tableExists("MTL") && !columnExists("MTL", "STARTD");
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
    run(workYear_ >= 2010 ? upkeep_scripts::ToFB2_1() : upkeep_scripts::upMTL());
    if (splashLabel)
        splashLabel(QStringLiteral("Подключение..."));
    QCoreApplication::processEvents();
    return true;
}

} // namespace zared::vorlask
