#include "SamplingMarks.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QVariantMap>

#include <algorithm>

namespace zared::vorlask {

namespace {

// One statement for every case (its parameters, and :id_ill the case), in a unit of an
// attachment of its own that never waits: the update takes the case's row as it writes it, and
// the engine refuses it at once while another workplace's unit holds the case (its sanctions
// being written). That case is left out for the caller to name, the rest are written. A case
// the statement does not change is not taken. One statement, prepared once, takes and writes: a
// taking of its own before it wrote every row twice, and on a region's year the marks then cost
// a fifth of a report.
SamplingMarks writeEachCase(db::Connection& report, const QString& sql, const std::vector<std::pair<int, QVariantMap>>& cases)
{
    SamplingMarks out;
    if (cases.empty())
        return out;
    db::Connection own(db::StatementPath::Direct);
    // A few updates need no cache: the engine's own, not the one the workplace's connection may
    // have been sized with for reading a year (in-process each attachment maps one of its own).
    own.open(report.params().sideAttachment());
    db::Transaction unit(own, db::LockWait::Refuse);
    db::Query q(own, sql);
    for (const auto& [idIll, params] : cases) {
        for (auto p = params.constBegin(); p != params.constEnd(); ++p)
            q.setParam(p.key(), p.value());
        q.setParam(QStringLiteral("id_ill"), idIll);
        try {
            out.written += q.exec();
        } catch (const db::DbError& e) {
            // The engine undoes the refused statement alone; the unit goes on with the others.
            if (!e.heldElsewhere())
                throw;
            out.held.push_back(idIll);
        }
    }
    unit.commit();
    return out;
}

} // namespace

SamplingMarks RaiseSamplingMarks(db::Connection& report, const std::map<int, int>& marks)
{
    std::vector<std::pair<int, QVariantMap>> cases;
    for (const auto& [idIll, exp] : marks)
        cases.emplace_back(idIll, QVariantMap{{QStringLiteral("exp"), exp}});
    return writeEachCase(report,
                         QStringLiteral("update STACION s set s.VASEXP = :exp where s.ID_ILL = :id_ill"
                                        " and coalesce(s.VASEXP, 0) < :exp"),
                         cases);
}

SamplingMarks ClearSamplingMarks(db::Connection& report, const std::vector<int>& cases, const QList<int>& marks)
{
    if (marks.isEmpty())
        return {};
    // Each kind a parameter of its own: the list is at most the four kinds.
    QStringList names;
    QVariantMap kinds;
    for (int mark : marks) {
        names << QStringLiteral(":m%1").arg(names.size());
        kinds.insert(names.last().mid(1), mark);
    }
    // In the order of the keys, as every unit takes cases.
    std::vector<int> sorted = cases;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::pair<int, QVariantMap>> writes;
    for (int idIll : sorted)
        writes.emplace_back(idIll, kinds);
    return writeEachCase(report,
                         QStringLiteral("update STACION s set s.VASEXP = 0 where s.ID_ILL = :id_ill and s.VASEXP in (%1)")
                             .arg(names.join(QStringLiteral(", "))),
                         writes);
}

QString HeldCaseName(int idIll, const QString& fio, const QString& nomib, const QString& hospital)
{
    return QStringLiteral("случай %1: %2, история болезни %3, %4").arg(idIll).arg(fio.trimmed(), nomib.trimmed(), hospital.trimmed());
}

QString HeldCasesWarning(const QStringList& named)
{
    return QStringLiteral("Отметка на экспертизу не поставлена случаям, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                          "Остальные отметки поставлены. Постройте отчет еще раз, когда работа с этими случаями закончится.")
        .arg(named.join(QLatin1Char('\n')));
}

} // namespace zared::vorlask
