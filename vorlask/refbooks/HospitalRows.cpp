#include "HospitalRows.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/dbf/DbfTable.h"

#include <QHash>

namespace zared::vorlask {

namespace {

// Per table whose rows belong to a hospital, how its row `:id` names the hospital.
const QHash<QString, QString>& hospitalOfRow()
{
    static const QHash<QString, QString> sql{
        {QStringLiteral("PASS_LPU"), QStringLiteral("select LPU_CODE from PASS_LPU where ID = :id")},
        {QStringLiteral("PASS_POL"), QStringLiteral("select LPU_CODE from PASS_POL where ID = :id")},
        {QStringLiteral("HOLIDAY_EXCEPT"), QStringLiteral("select LPU_CODE from HOLIDAY_EXCEPT where ID = :id")},
        {QStringLiteral("BRANCH"), QStringLiteral("select ID_LPU from BRANCH where ID = :id")},
        {QStringLiteral("BRANCHPR"), QStringLiteral("select ID_LPU from BRANCHPR where ID = :id")},
        {QStringLiteral("PLANINDEX"), QStringLiteral("select LPU from PLANINDEX where ID = :id")},
        {QStringLiteral("PLAN2MONTH"),
         QStringLiteral("select p.LPU from PLAN2MONTH m join PLANINDEX p on p.ID = m.PLAN_IDX where m.ID = :id")},
        {QStringLiteral("PLAN_DIV"), QStringLiteral("select p.LPU from PLAN_DIV d join PLAN2MONTH m on m.ID = d.PLAN2MONTH_ID "
                                                    "join PLANINDEX p on p.ID = m.PLAN_IDX where d.ID = :id")},
        {QStringLiteral("PLAN_KOEK"), QStringLiteral("select LPU from PLAN_KOEK where ID = :id")},
        {QStringLiteral("PISTAC"), QStringLiteral("select LPU from PISTAC where ID = :id")},
        {QStringLiteral("AVL_MODERN"), QStringLiteral("select LPU from AVL_MODERN where ID = :id")},
    };
    return sql;
}

} // namespace

QList<int> HospitalsOfFile(const dbf::DbfTable& file, const QString& field)
{
    QList<int> lpus;
    for (dbf::DbfCursor c(file); !c.eof(); c.next())
        if (!c.record().isNull(field) && !lpus.contains(int(c.record().toInt(field))))
            lpus << int(c.record().toInt(field));
    return lpus;
}

namespace {

// The hospital that row `id` of `table` belongs to as stored now; nothing for a table of no
// hospital or a row that is not there.
QList<int> hospitalOf(db::Connection& report, const QString& table, const QVariant& id)
{
    if (id.isNull())
        return {};
    // The hospital's own row: the hospital itself, also when another workplace deleted it.
    if (table.compare(QLatin1String("LPU"), Qt::CaseInsensitive) == 0)
        return {id.toInt()};
    const QString sql = hospitalOfRow().value(table.toUpper());
    if (sql.isEmpty())
        return {};
    const QVariant stored = report.scalar(sql, {{QStringLiteral("id"), id}});
    return stored.isNull() ? QList<int>() : QList<int>{stored.toInt()};
}

} // namespace

namespace {

// The books' tables whose rows are a hospital's own, the column that names it and what they
// hold. The row list of the territorial programme's report (SORT_LPU_TPGG) is not among them:
// the economists keep it by code, with names of its own, and it may name a code before the book
// has it; a hospital added under the code takes its row, as the report means.
struct LeftTable {
    const char* table;
    const char* column;
    const char* what;
};
const LeftTable kLeftTables[] = {
    {"PASS_LPU", "LPU_CODE", "лицензии ЛПУ"},
    {"PASS_POL", "LPU_CODE", "лицензии поликлиники"},
    {"PLANINDEX", "LPU", "плановые показатели по профилям"},
    {"PISTAC", "LPU", "плановые показатели по стационару"},
    {"PLAN_KOEK", "LPU", "план коек"},
    {"HOLIDAY_EXCEPT", "LPU_CODE", "исключения календаря"},
    {"BRANCH", "ID_LPU", "отделения"},
    {"BRANCHPR", "ID_LPU", "профили коек отделений"},
    {"TRAINING_COST", "LPU", "тарифы на переподготовку"},
    {"ONECH_COST", "LPU", "одноканальное финансирование"},
    {"AVL_MODERN", "LPU", "модернизация по месяцам"},
    {"LPU_MCOD", "LPU_ID", "коды ЛПУ"},
};

bool inBook(db::Connection& report, int lpu)
{
    return !report.scalar(QStringLiteral("select ID from LPU where ID = :l"), {{QStringLiteral("l"), lpu}}).isNull();
}

} // namespace

QList<RowsLeft> RowsLeftUnder(db::Connection& report, int lpu)
{
    QList<RowsLeft> left;
    if (inBook(report, lpu))
        return left;
    for (const LeftTable& t : kLeftTables) {
        const int n = report
                          .scalar(QStringLiteral("select count(*) from %1 where %2 = :l").arg(QLatin1String(t.table), QLatin1String(t.column)),
                                  {{QStringLiteral("l"), lpu}})
                          .toInt();
        if (n > 0)
            left.append({QString::fromUtf8(t.what), n});
    }
    return left;
}

int ReportsLeftUnder(db::Connection& report, int lpu)
{
    if (inBook(report, lpu))
        return 0;
    return report.scalar(QStringLiteral("select count(*) from REPORTS where LPU = :l"), {{QStringLiteral("l"), lpu}}).toInt();
}

QString RowsLeftText(const QList<RowsLeft>& rows)
{
    QStringList parts;
    for (const RowsLeft& r : rows)
        parts << QStringLiteral("%1: %2").arg(r.what).arg(r.count);
    return parts.join(QStringLiteral(", "));
}

void RemoveRowsLeftUnder(db::Connection& report, int lpu)
{
    // The months of a plan row and their splits go with it (the tables' triggers).
    for (const LeftTable& t : kLeftTables)
        report.execute(QStringLiteral("delete from %1 where %2 = :l").arg(QLatin1String(t.table), QLatin1String(t.column)),
                       {{QStringLiteral("l"), lpu}});
    // The hospital's twelve months of modernisation, which the book makes with every hospital it
    // adds (and took over from what was left), are made anew, none of them ticked: without them
    // its modernisation could never be set.
    for (int month = 1; month <= 12; ++month)
        report.execute(QStringLiteral("insert into AVL_MODERN (LPU, MONTHS) values (:l, :m)"),
                       {{QStringLiteral("l"), lpu}, {QStringLiteral("m"), month}});
}

void TakeHospitalsOfRow(db::Connection& report, const QString& table, const QVariant& id, const QList<int>& more)
{
    TakeHospitalsToWrite(report, more + hospitalOf(report, table, id));
}

void TakeHospitalsOfRowToDelete(db::Connection& report, const QString& table, const QVariant& id)
{
    TakeHospitalsToDelete(report, hospitalOf(report, table, id));
}

} // namespace zared::vorlask
