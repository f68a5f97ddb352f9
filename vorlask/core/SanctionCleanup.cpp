#include "SanctionCleanup.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"

#include <QSet>

#include <algorithm>

namespace zared::vorlask {

QList<OrphanSanctions> RemoveSanctionsOfDeletedReports(db::Connection& report, db::Connection& acts, int year)
{
    QList<OrphanSanctions> out;
    if (year <= 0)
        return out;
    QSet<int> present;
    qint64 highest = 0;
    {
        db::Query q(report, QStringLiteral("select repn from reports"));
        for (q.open(); !q.eof(); q.next()) {
            const int repn = q.fieldByName(QStringLiteral("REPN")).asInt();
            present.insert(repn);
            highest = std::max<qint64>(highest, repn);
        }
    }
    // Nothing to compare with: a database without reports names none of the year's sanctions.
    if (present.isEmpty())
        return out;
    // Numbers this database has given out; a higher one is no report of this database.
    try {
        highest = std::max<qint64>(highest, report.scalar(QStringLiteral("select gen_id(GEN_REPN, 0) from rdb$database"))
                                                .toLongLong());
    } catch (const db::DbError&) {
        // A database without the generator: its highest report number is the bound.
    }

    db::Transaction work(acts);
    db::Query groups(acts, QStringLiteral(
        "select ID_REPORT, DATE_REPORT, count(*) as CNT, sum(iif(coalesce(ID_AKT, 0) > 0, 1, 0)) as HELD from sank "
        "where DATE_REPORT between :beg and :end and ID_REPORT <= :highest "
        "group by ID_REPORT, DATE_REPORT order by ID_REPORT, DATE_REPORT"));
    groups.setParam(QStringLiteral("beg"), QDate(year, 1, 1));
    groups.setParam(QStringLiteral("end"), QDate(year, 12, 31));
    groups.setParam(QStringLiteral("highest"), highest);
    QList<OrphanSanctions> gone;
    for (groups.open(); !groups.eof(); groups.next()) {
        const int repn = groups.fieldByName(QStringLiteral("ID_REPORT")).asInt();
        if (groups.fieldByName(QStringLiteral("ID_REPORT")).isNull() || present.contains(repn))
            continue;
        OrphanSanctions o;
        o.repn = repn;
        o.dateReport = groups.fieldByName(QStringLiteral("DATE_REPORT")).asDate();
        o.held = groups.fieldByName(QStringLiteral("HELD")).asInt();
        gone.append(o);
    }
    groups.close();
    for (OrphanSanctions& o : gone) {
        // Through free_sank: a sanction an act holds stays with its act.
        o.removed = acts.execute(QStringLiteral("delete from free_sank where ID_REPORT = :repn and DATE_REPORT = :d"),
                                 {{QStringLiteral("repn"), o.repn}, {QStringLiteral("d"), o.dateReport}});
        out.append(o);
    }
    work.commit();
    return out;
}

QString ReExpertiseCondition()
{
    return QStringLiteral("DATE_REPORT=:drep and ID_REPORT=:repn and S_IST=2 and S_TIP=3 and "
                          "USL_OK in (1,11,12,22,23,24)");
}

int RemoveReExpertiseSanctions(db::Connection& acts, int repn, const QDate& drep)
{
    return acts.execute(QStringLiteral("delete from free_sank where ") + ReExpertiseCondition(),
                        {{QStringLiteral("repn"), repn}, {QStringLiteral("drep"), drep}});
}

void ClearReExpertisesPending(db::Connection& report, const QList<std::pair<int, QDate>>& keys)
{
    try {
        db::Transaction work(report);
        for (const auto& [repn, drep] : keys)
            report.execute(QStringLiteral("delete from SANK_REEXP_PENDING where ID_REPORT = :repn and DATE_REPORT = :drep"),
                           {{QStringLiteral("repn"), repn}, {QStringLiteral("drep"), drep}});
        work.commit();
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось снять отметку об удалении повторных экспертиз: ")
                   + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
    }
}

QList<OrphanSanctions> FinishPendingReExpertises(db::Connection& report, db::Connection& acts)
{
    QList<OrphanSanctions> out;
    // A database the administrator has not yet brought up to date has nothing pending.
    if (report.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'SANK_REEXP_PENDING'")).isNull())
        return out;
    QList<std::pair<int, QDate>> keys;
    {
        db::Query q(report, QStringLiteral("select distinct ID_REPORT, DATE_REPORT from SANK_REEXP_PENDING "
                                           "order by ID_REPORT, DATE_REPORT"));
        for (q.open(); !q.eof(); q.next())
            keys.append({q.fieldByName(QStringLiteral("ID_REPORT")).asInt(),
                         q.fieldByName(QStringLiteral("DATE_REPORT")).asDate()});
    }
    if (keys.isEmpty())
        return out;
    db::Transaction work(acts);
    for (const auto& [repn, drep] : keys) {
        OrphanSanctions o;
        o.repn = repn;
        o.dateReport = drep;
        o.removed = RemoveReExpertiseSanctions(acts, repn, drep);
        out.append(o);
    }
    work.commit();
    ClearReExpertisesPending(report, keys);
    return out;
}

void CleanUpSanctionsAtStart(db::Connection& report, db::Connection& acts, int year)
{
    if (!report.isOpen() || !acts.isOpen())
        return;
    try {
        for (const OrphanSanctions& o : FinishPendingReExpertises(report, acts))
            log::write(QStringLiteral("Завершено удаление повторных экспертиз: %1 санкций отчета %2 от %3")
                           .arg(o.removed)
                           .arg(o.repn)
                           .arg(o.dateReport.toString(QStringLiteral("dd.MM.yyyy"))));
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось завершить удаление повторных экспертиз: ")
                   + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
    }
    try {
        for (const OrphanSanctions& o : RemoveSanctionsOfDeletedReports(report, acts, year)) {
            const QString of = QStringLiteral("отчета %1 от %2").arg(o.repn).arg(o.dateReport.toString(QStringLiteral("dd.MM.yyyy")));
            if (o.removed > 0)
                log::write(QStringLiteral("Удалены санкции удаленного отчета: %1 санкций %2").arg(o.removed).arg(of));
            if (o.held > 0)
                log::write(QStringLiteral("Санкции удаленного отчета включены в акт и оставлены: %1 санкций %2")
                               .arg(o.held)
                               .arg(of));
        }
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось удалить санкции удаленных отчетов: ")
                   + dialogs::describeFailure(e, QStringLiteral("Санкции удаленных отчетов")));
    }
}

} // namespace zared::vorlask
