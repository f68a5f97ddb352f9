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

namespace {

// The kinds of marks as parameters of a statement, each of its own (the list is at most the four
// kinds): ":m0, :m1, ..." for the statement's text.
QString markParams(const QList<int>& marks, QVariantMap& params)
{
    QStringList names;
    for (int mark : marks) {
        names << QStringLiteral(":m%1").arg(names.size());
        params.insert(names.last().mid(1), mark);
    }
    return names.join(QStringLiteral(", "));
}

// In the order of the keys, as every unit takes cases.
std::vector<std::pair<int, QVariantMap>> eachCaseInOrder(const std::vector<int>& cases, const QVariantMap& params)
{
    std::vector<int> sorted = cases;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::pair<int, QVariantMap>> writes;
    for (int idIll : sorted)
        writes.emplace_back(idIll, params);
    return writes;
}

} // namespace

SamplingMarks ClearSamplingMarks(db::Connection& report, const std::vector<int>& cases, const QList<int>& marks)
{
    if (marks.isEmpty())
        return {};
    QVariantMap kinds;
    const QString in = markParams(marks, kinds);
    return writeEachCase(report,
                         QStringLiteral("update STACION s set s.VASEXP = 0 where s.ID_ILL = :id_ill and s.VASEXP in (%1)").arg(in),
                         eachCaseInOrder(cases, kinds));
}

SamplingMarks ResetSamplingMarksOfAcceptedReports(db::Connection& report, const QList<int>& marks)
{
    if (marks.isEmpty())
        return {};
    QVariantMap kinds;
    const QString in = markParams(marks, kinds);
    const QString accepted = QStringLiteral("s.REPN in (select r.REPN from REPORTS r where r.SEE1 = 1 and r.SEE2 = 1 and "
                                            "r.OPLAT <> 2) and s.VASEXP in (%1)")
                                 .arg(in);
    {
        // A year's cases in one statement, in a unit that never waits: it writes them all, or
        // nothing at a case another workplace holds.
        db::Connection own(db::StatementPath::Direct);
        own.open(report.params().sideAttachment());
        db::Transaction unit(own, db::LockWait::Refuse);
        try {
            SamplingMarks out;
            out.written = own.execute(QStringLiteral("update STACION s set s.VASEXP = null where ") + accepted, kinds);
            unit.commit();
            return out;
        } catch (const db::DbError& e) {
            if (!e.heldElsewhere())
                throw;
        }
    }
    // Some case is held: case by case, each decided again as it is written.
    std::vector<int> cases;
    db::Query q(report, QStringLiteral("select s.ID_ILL from STACION s where ") + accepted);
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        q.setParam(it.key(), it.value());
    for (q.open(); !q.eof(); q.next())
        cases.push_back(q.field(0).asInt());
    q.close();
    return writeEachCase(report,
                         QStringLiteral("update STACION s set s.VASEXP = null where s.ID_ILL = :id_ill and ") + accepted,
                         eachCaseInOrder(cases, kinds));
}

QString HeldCaseName(int idIll, const QString& fio, const QString& nomib, const QString& hospital)
{
    return QStringLiteral("случай %1: %2, история болезни %3, %4").arg(idIll).arg(fio.trimmed(), nomib.trimmed(), hospital.trimmed());
}

QString HeldCaseName(int idIll, const QString& family, const QString& name, const QString& father, const QString& nomib,
                     const QString& hospital)
{
    return HeldCaseName(idIll,
                        family.trimmed() + QLatin1Char(' ') + name.trimmed().left(1) + QLatin1Char('.') + father.trimmed().left(1)
                            + QLatin1Char('.'),
                        nomib, hospital);
}

QString HeldCasesWarning(const QStringList& named)
{
    return QStringLiteral("Отметка на экспертизу не поставлена случаям, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                          "Остальные отметки поставлены. Постройте отчет еще раз, когда работа с этими случаями закончится.")
        .arg(named.join(QLatin1Char('\n')));
}

QString HeldMarksWarning(const QStringList& held, bool cleared)
{
    return (cleared ? QStringLiteral("Отметка о выборке не снята у случаев, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                                     "Остальные отметки сняты. Снимите отметки еще раз, когда работа с этими случаями закончится.")
                    : QStringLiteral("Отметка о выборке не поставлена случаям, с которыми сейчас работают на другом рабочем месте:\n%1\n"
                                     "Остальные отметки поставлены. Обновите реестр, когда работа с этими случаями закончится."))
        .arg(held.join(QLatin1Char('\n')));
}

} // namespace zared::vorlask
