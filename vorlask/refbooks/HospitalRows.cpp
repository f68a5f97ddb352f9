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

void TakeHospitalsOfRow(db::Connection& report, const QString& table, const QVariant& id, const QList<int>& more)
{
    TakeHospitalsToWrite(report, more + hospitalOf(report, table, id));
}

void TakeHospitalsOfRowToDelete(db::Connection& report, const QString& table, const QVariant& id)
{
    TakeHospitalsToDelete(report, hospitalOf(report, table, id));
}

} // namespace zared::vorlask
