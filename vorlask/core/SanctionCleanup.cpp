#include "SanctionCleanup.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"

#include <functional>
#include <stdexcept>

namespace zared::vorlask {

namespace {

QString day(const QDate& d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

bool tableExists(db::Connection& c, const char* name)
{
    return !c.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :n"),
                     {{QStringLiteral("n"), QString::fromLatin1(name)}})
                .isNull();
}

// The records of one kind, oldest first.
QList<std::pair<int, PendingWork>> records(db::Connection& report, PendingKind kind)
{
    QList<std::pair<int, PendingWork>> out;
    if (!KeepsPendingWork(report))
        return out;
    db::Query q(report, QStringLiteral("select ID, ID_REPORT, DATE_FROM, DATE_TO, ID_ILL, S_TIP, TO_INSURER "
                                       "from SANK_PENDING where WORK = :w order by ID"));
    q.setParam(QStringLiteral("w"), int(kind));
    for (q.open(); !q.eof(); q.next()) {
        PendingWork w;
        w.kind = kind;
        w.report = {q.fieldByName(QStringLiteral("ID_REPORT")).asInt(), q.fieldByName(QStringLiteral("DATE_FROM")).asDate(),
                    q.fieldByName(QStringLiteral("DATE_TO")).asDate()};
        w.idIll = q.fieldByName(QStringLiteral("ID_ILL")).asInt();
        w.sTip = q.fieldByName(QStringLiteral("S_TIP")).asInt();
        w.toInsurer = q.fieldByName(QStringLiteral("TO_INSURER")).asInt() == 1;
        out.append({q.fieldByName(QStringLiteral("ID")).asInt(), w});
    }
    return out;
}

// Within the unit of work of a start: takes the record. False when its writer finished it
// meanwhile: a writer still at work holds it, so the start waits and then finds it removed
// by a change it cannot see (the engine's update conflict) or gone.
bool take(db::Connection& report, int id)
{
    try {
        return report.execute(QStringLiteral("delete from SANK_PENDING where ID = :id"), {{QStringLiteral("id"), id}}) == 1;
    } catch (const db::DbError& e) {
        constexpr int UpdateConflict = -913;
        if (e.sqlCode() == UpdateConflict)
            return false;
        throw;
    }
}

QString describe(const PendingWork& w)
{
    switch (w.kind) {
    case PendingKind::DeletedReport:
        return QStringLiteral("санкции удаленного отчета %1 от %2").arg(w.report.repn).arg(day(w.report.to));
    case PendingKind::CaseSums:
        return QStringLiteral("сумма %1 случая %2 отчета %3 от %4")
            .arg(SanctionColumn(w.sTip, w.toInsurer))
            .arg(w.idIll)
            .arg(w.report.repn)
            .arg(day(w.report.to));
    case PendingKind::ReportMarks:
        return QStringLiteral("отметки санкций отчета %1 от %2").arg(w.report.repn).arg(day(w.report.to));
    }
    return QString();
}

void logFailure(const PendingWork& w, const std::exception& e)
{
    log::write(QStringLiteral("Не удалось завершить изменение (%1), будет повторено при следующем запуске: ").arg(describe(w))
               + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
}

} // namespace

bool KeepsPendingWork(db::Connection& report)
{
    return tableExists(report, "SANK_PENDING");
}

int RecordPendingWork(db::Connection& report, const PendingWork& w)
{
    if (!KeepsPendingWork(report))
        return 0;
    db::Transaction unit(report);
    const int id = report.scalar(QStringLiteral("select next value for GEN_SANK_PENDING from rdb$database")).toInt();
    const bool ofCase = w.kind == PendingKind::CaseSums;
    report.execute(QStringLiteral("insert into SANK_PENDING (ID, WORK, ID_REPORT, DATE_FROM, DATE_TO, ID_ILL, S_TIP, TO_INSURER) "
                                  "values (:id, :w, :repn, :dfrom, :dto, :ill, :tip, :ins)"),
                   {{QStringLiteral("id"), id},
                    {QStringLiteral("w"), int(w.kind)},
                    {QStringLiteral("repn"), w.report.repn},
                    {QStringLiteral("dfrom"), w.report.from},
                    {QStringLiteral("dto"), w.report.to},
                    {QStringLiteral("ill"), ofCase ? QVariant(w.idIll) : QVariant()},
                    {QStringLiteral("tip"), ofCase ? QVariant(w.sTip) : QVariant()},
                    {QStringLiteral("ins"), ofCase ? QVariant(w.toInsurer ? 1 : 0) : QVariant()}});
    unit.commit();
    return id;
}

void ClearPendingWork(db::Connection& report, int id)
{
    if (id <= 0)
        return;
    try {
        db::Transaction unit(report);
        report.execute(QStringLiteral("delete from SANK_PENDING where ID = :id"), {{QStringLiteral("id"), id}});
        unit.commit();
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось снять отметку о незавершенном изменении санкций: ")
                   + dialogs::describeFailure(e, QStringLiteral("Санкции")));
    }
}

PendingChange::PendingChange(db::Connection& report, const PendingWork& work)
    : report_(report)
{
    // The record must reach the disk before the acts database is written: it cannot wait for
    // a unit of work of the caller.
    if (report.inTransaction())
        throw std::logic_error("PendingChange inside an open unit of work of the report database");
    id_ = RecordPendingWork(report, work);
    unit_.emplace(report);
    if (id_ > 0)
        report.execute(QStringLiteral("update SANK_PENDING set ID = ID where ID = :id"), {{QStringLiteral("id"), id_}});
}

void PendingChange::finish()
{
    if (!unit_)
        return;
    if (id_ > 0)
        report_.execute(QStringLiteral("delete from SANK_PENDING where ID = :id"), {{QStringLiteral("id"), id_}});
    unit_->commit();
    unit_.reset();
}

void PendingChange::undone()
{
    unit_.reset();
    ClearPendingWork(report_, id_);
    id_ = 0;
}

// ---- what the next start finishes ---------------------------------------------------------------

ReportSanctions RemoveSanctionsOfReport(db::Connection& acts, const SankReport& report)
{
    const SankScope scope = OwnRows(report);
    ReportSanctions out;
    // Through free_sank: a sanction an act holds stays with its act.
    out.removed = acts.execute(QStringLiteral("delete from free_sank where ") + scope.where, scope.params);
    out.held = acts.scalar(QStringLiteral("select count(*) from sank where ") + scope.where + QStringLiteral(" and ID_AKT > 0"),
                           scope.params)
                   .toInt();
    return out;
}

QList<OrphanSanctions> FinishDeletedReports(db::Connection& report, db::Connection& acts)
{
    QList<OrphanSanctions> out;
    for (const auto& [id, w] : records(report, PendingKind::DeletedReport)) {
        try {
            db::Transaction reportUnit(report);
            if (!take(report, id))
                continue;
            db::Transaction actsUnit(acts);
            const ReportSanctions r = RemoveSanctionsOfReport(acts, w.report);
            actsUnit.commit();
            reportUnit.commit();
            out.append({w.report.repn, w.report.to, r.removed, r.held});
        } catch (const std::exception& e) {
            logFailure(w, e);
        }
    }
    return out;
}

int SetReportMarks(db::Connection& acts, const SankReport& report, bool accepted)
{
    const SankScope scope = OwnRows(report);
    db::Transaction unit(acts);
    const int n = acts.execute(QStringLiteral("update free_sank set ID_AKT = :mark where ") + scope.where,
                               scope.with({{QStringLiteral("mark"), accepted ? QVariant() : QVariant(-1)}}));
    unit.commit();
    return n;
}

int CaseSumsFollowRows(db::Connection& report, db::Connection& acts, const PendingWork& w)
{
    if (SanctionColumn(w.sTip, w.toInsurer).isEmpty() || w.idIll <= 0)
        return 0;
    const int changed = ColumnFollowsRows(report, acts, w.report, w.idIll, w.sTip, w.toInsurer);

    // The mark the register writes when the sanctions window of an accepted report's case closes.
    db::Query q(report, QStringLiteral(
        "select s.sum_mek, coalesce(s.sum_mee, s.smo_mee) as mee, coalesce(s.sum_ekmp, s.smo_ekmp) as ekmp "
        "from stacion s join reports r on r.repn = s.repn where s.id_ill = :id_ill and r.see1 = 1 and r.see2 = 1"));
    q.setParam(QStringLiteral("id_ill"), w.idIll);
    q.open();
    if (!q.eof()) {
        const QString mark = ExpertMark(!q.field(0).isNull(), !q.field(1).isNull(), !q.field(2).isNull());
        report.execute(QStringLiteral("update stacion set expert = :exp where id_ill = :id_ill"),
                       {{QStringLiteral("exp"), mark.isEmpty() ? QVariant() : QVariant(mark)},
                        {QStringLiteral("id_ill"), w.idIll}});
    }
    return changed;
}

namespace {

QList<PendingWork> finishEach(db::Connection& report, PendingKind kind, const std::function<void(const PendingWork&)>& work)
{
    QList<PendingWork> done;
    for (const auto& [id, w] : records(report, kind)) {
        try {
            db::Transaction unit(report);
            if (!take(report, id))
                continue;
            work(w);
            unit.commit();
            done << w;
        } catch (const std::exception& e) {
            logFailure(w, e);
        }
    }
    return done;
}

} // namespace

QList<PendingWork> FinishCaseSums(db::Connection& report, db::Connection& acts)
{
    return finishEach(report, PendingKind::CaseSums,
                      [&](const PendingWork& w) { CaseSumsFollowRows(report, acts, w); });
}

QList<PendingWork> FinishReportMarks(db::Connection& report, db::Connection& acts)
{
    return finishEach(report, PendingKind::ReportMarks, [&](const PendingWork& w) {
        const QVariant accepted = report.scalar(QStringLiteral("select iif(see1 = 1 and see2 = 1, 1, 0) from reports where repn = :repn"),
                                                {{QStringLiteral("repn"), w.report.repn}});
        // A report deleted since: its deletion record removes its sanctions.
        if (!accepted.isNull())
            SetReportMarks(acts, w.report, accepted.toInt() == 1);
    });
}

// ---- the repeated expertises ---------------------------------------------------------------

SankScope ReExpertiseRows(int repn, const QDate& drep)
{
    SankScope s = OwnRows(SankReport::endDay(repn, drep));
    s.where += QStringLiteral(" and S_IST = 2 and S_TIP = 3");
    return s;
}

int RemoveReExpertiseSanctions(db::Connection& acts, int repn, const QDate& drep)
{
    const SankScope s = ReExpertiseRows(repn, drep);
    return acts.execute(QStringLiteral("delete from free_sank where ") + s.where, s.params);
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
    if (!tableExists(report, "SANK_REEXP_PENDING"))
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

void CleanUpSanctionsAtStart(db::Connection& report, db::Connection& acts)
{
    if (!report.isOpen() || !acts.isOpen())
        return;
    try {
        for (const OrphanSanctions& o : FinishPendingReExpertises(report, acts))
            log::write(QStringLiteral("Завершено удаление повторных экспертиз: %1 санкций отчета %2 от %3")
                           .arg(o.removed)
                           .arg(o.repn)
                           .arg(day(o.dateReport)));
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось завершить удаление повторных экспертиз: ")
                   + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
    }
    try {
        for (const OrphanSanctions& o : FinishDeletedReports(report, acts)) {
            const QString of = QStringLiteral("отчета %1 от %2").arg(o.repn).arg(day(o.dateReport));
            if (o.removed > 0)
                log::write(QStringLiteral("Удалены санкции удаленного отчета: %1 санкций %2").arg(o.removed).arg(of));
            if (o.held > 0)
                log::write(QStringLiteral("Санкции удаленного отчета включены в акт и оставлены: %1 санкций %2")
                               .arg(o.held)
                               .arg(of));
        }
        for (const PendingWork& w : FinishCaseSums(report, acts))
            log::write(QStringLiteral("Завершено изменение санкций: %1 приведена к санкциям базы актов").arg(describe(w)));
        for (const PendingWork& w : FinishReportMarks(report, acts))
            log::write(QStringLiteral("Завершено изменение санкций: %1 приведены к состоянию отчета").arg(describe(w)));
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось завершить изменения санкций: ")
                   + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
    }
}

} // namespace zared::vorlask
