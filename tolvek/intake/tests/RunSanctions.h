#pragma once

// What a run left in the acts database: the rows it added, by the case-history number of the
// stored case each names, and the rows of cases that are not stored.

#include "IntakeAdapters.h"

#include "platform/db/Connection.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace zared::intake::testing {

struct RunSanctions {
    QMap<QString, QStringList> byCase; // "code|kind|text|sum", in their order
    QStringList strayed;               // "case|code|kind|text|sum" of cases not stored
};

// The rows above S_CODE `before`; `nomibs` the stored cases' numbers by ID_ILL.
inline RunSanctions ReadRunSanctions(db::Connection& acts, int before, const QHash<int, QString>& nomibs)
{
    RunSanctions out;
    DatabaseSource a(acts);
    for (const SqlRow& r : a.select(QStringLiteral("select IDCASE, S_OSN, S_TIP, S_COM, cast(S_SUM as varchar(20)) S_SUM "
                                                   "from sank where S_CODE > :c order by S_CODE"),
                                    {{"c", before}})) {
        const int id = r.value(QStringLiteral("IDCASE")).toInt();
        const QString row = QStringLiteral("%1|%2|%3|%4")
                                .arg(r.value(QStringLiteral("S_OSN")).toInt())
                                .arg(r.value(QStringLiteral("S_TIP")).toInt())
                                .arg(r.value(QStringLiteral("S_COM")).toString().trimmed(),
                                     r.value(QStringLiteral("S_SUM")).toString());
        if (nomibs.contains(id))
            out.byCase[nomibs.value(id)] << row;
        else
            out.strayed << QString::number(id) + QLatin1Char('|') + row;
    }
    return out;
}

} // namespace zared::intake::testing
