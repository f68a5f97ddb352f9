#include "SamplingMarks.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/os/KillPoint.h"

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

namespace {

const QString AcceptedReportsCases = QStringLiteral("s.REPN in (select r.REPN from REPORTS r where r.SEE1 = 1 and "
                                                    "r.SEE2 = 1 and r.OPLAT <> 2) and s.VASEXP in (%1)");

// Every case of an accepted report of a payment kind other than the budget's whose mark is one
// of `marks` gets none (empty), in one statement, in a unit that never waits: it writes them all,
// or nothing at a case another workplace holds (false).
bool resetAtOnce(db::Connection& report, const QList<int>& marks, SamplingMarks& out)
{
    QVariantMap kinds;
    const QString cases = AcceptedReportsCases.arg(markParams(marks, kinds));
    db::Connection own(db::StatementPath::Direct);
    own.open(report.params().sideAttachment());
    db::Transaction unit(own, db::LockWait::Refuse);
    try {
        out.written += own.execute(QStringLiteral("update STACION s set s.VASEXP = null where ") + cases, kinds);
        unit.commit();
        return true;
    } catch (const db::DbError& e) {
        if (!e.heldElsewhere())
            throw;
        return false;
    }
}

} // namespace

SamplingMarks ResetSamplingMarksOfAcceptedReports(db::Connection& report, const QList<int>& marks)
{
    // A box not ticked passes 0. A case holding 0 has no mark: its 0 becomes empty too, but in a
    // statement of its own, so that such a case another workplace holds neither keeps the marks
    // from going at once nor is named. While one is held, those cases keep their 0, which every
    // reader takes for no mark.
    QList<int> kinds = marks;
    const bool noMark = kinds.removeAll(0) > 0;
    SamplingMarks out;
    if (!kinds.isEmpty() && !resetAtOnce(report, kinds, out)) {
        // Some case with a mark to take off is held: case by case, each decided again as it is
        // written.
        os::killPoint("samplingMarks.caseByCase");
        QVariantMap params;
        const QString cases = AcceptedReportsCases.arg(markParams(kinds, params));
        std::vector<int> ids;
        db::Query q(report, QStringLiteral("select s.ID_ILL from STACION s where ") + cases);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.setParam(it.key(), it.value());
        for (q.open(); !q.eof(); q.next())
            ids.push_back(q.field(0).asInt());
        q.close();
        out = writeEachCase(report, QStringLiteral("update STACION s set s.VASEXP = null where s.ID_ILL = :id_ill and ") + cases,
                            eachCaseInOrder(ids, params));
    }
    if (noMark)
        resetAtOnce(report, {0}, out);
    return out;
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
