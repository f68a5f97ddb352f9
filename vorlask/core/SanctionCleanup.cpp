#include "SanctionCleanup.h"

#include "CaseTurn.h"
#include "InsurerSums.h"
#include "MaintenanceTools.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/KillPoint.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <array>
#include <stdexcept>

namespace zared::vorlask {

namespace {

QString day(const QDate& d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString moneyText(qint64 kopecks)
{
    const qint64 a = kopecks < 0 ? -kopecks : kopecks;
    return QStringLiteral("%1%2.%3")
        .arg(kopecks < 0 ? QStringLiteral("-") : QString())
        .arg(a / 100)
        .arg(a % 100, 2, 10, QLatin1Char('0'));
}

bool tableExists(db::Connection& c, const char* name)
{
    return !c.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :n"),
                     {{QStringLiteral("n"), QString::fromLatin1(name)}})
                .isNull();
}

// The columns of the record table; none when there is none. An earlier version's table lacks
// today's.
QSet<QString> pendingColumns(db::Connection& report)
{
    QSet<QString> out;
    db::Query q(report, QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields "
                                       "where rdb$relation_name = 'SANK_PENDING'"));
    for (q.open(); !q.eof(); q.next())
        out << q.field(0).asString();
    return out;
}

// The records of one kind (of one case, when `idIll` is above 0), oldest first.
QList<std::pair<int, PendingWork>> records(db::Connection& report, PendingKind kind, int idIll = 0)
{
    QList<std::pair<int, PendingWork>> out;
    const QSet<QString> columns = pendingColumns(report);
    if (columns.isEmpty())
        return out;
    QStringList read;
    for (const char* c : {"TO_INSURER", "SUM_COLUMN", "AMOUNT", "S_CODE", "CLEARS", "USL_OK"})
        read << (columns.contains(QLatin1String(c)) ? QLatin1String(c) : QStringLiteral("null as %1").arg(QLatin1String(c)));
    db::Query q(report, QStringLiteral("select ID, ID_REPORT, DATE_FROM, DATE_TO, ID_ILL, S_TIP, %1 from SANK_PENDING "
                                       "where WORK = :w and (ID_ILL = :ill or :ill = 0) order by ID")
                            .arg(read.join(QStringLiteral(", "))));
    q.setParam(QStringLiteral("w"), int(kind));
    q.setParam(QStringLiteral("ill"), idIll);
    for (q.open(); !q.eof(); q.next()) {
        PendingWork w;
        w.kind = kind;
        w.report = {q.fieldByName(QStringLiteral("ID_REPORT")).asInt(), q.fieldByName(QStringLiteral("DATE_FROM")).asDate(),
                    q.fieldByName(QStringLiteral("DATE_TO")).asDate()};
        w.idIll = q.fieldByName(QStringLiteral("ID_ILL")).asInt();
        w.sTip = q.fieldByName(QStringLiteral("S_TIP")).asInt();
        w.column = q.fieldByName(QStringLiteral("SUM_COLUMN")).asString().trimmed();
        // An earlier version's record of a case names the column by the kind and the addressee.
        if (kind == PendingKind::CaseSums)
            w.column = q.fieldByName(QStringLiteral("TO_INSURER")).asInt() == 1 && !InsurerSumColumn(w.sTip).isEmpty()
                ? InsurerSumColumn(w.sTip)
                : SumColumn(w.sTip);
        w.amount = q.fieldByName(QStringLiteral("AMOUNT")).isNull() ? 0 : q.fieldByName(QStringLiteral("AMOUNT")).asKopecks();
        w.sCode = q.fieldByName(QStringLiteral("S_CODE")).asInt();
        w.clears = q.fieldByName(QStringLiteral("CLEARS")).asInt() == 1;
        w.uslOk = q.fieldByName(QStringLiteral("USL_OK")).asInt();
        out.append({q.fieldByName(QStringLiteral("ID")).asInt(), w});
    }
    return out;
}

QString kindName(int sTip)
{
    switch (sTip) {
    case 1: return QStringLiteral("МЭК");
    case 2: return QStringLiteral("МЭЭ");
    case 3: return QStringLiteral("ЭКМП");
    default: return QStringLiteral("вида %1").arg(sTip);
    }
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
    const auto sanction = [&](const char* what) {
        return QStringLiteral("%1 %2 (%3 %4) случая %5 отчета %6 от %7")
            .arg(QString::fromUtf8(what))
            .arg(w.sCode)
            .arg(w.column)
            .arg(moneyText(w.amount))
            .arg(w.idIll)
            .arg(w.report.repn)
            .arg(day(w.report.to));
    };
    switch (w.kind) {
    case PendingKind::DeletedReport:
        return QStringLiteral("санкции удаленного отчета %1 от %2").arg(w.report.repn).arg(day(w.report.to));
    case PendingKind::CaseSums:
        return QStringLiteral("сумму %1 по санкциям %2 (%3) случая %4 отчета %5 от %6")
            .arg(kindName(w.sTip),
                 w.column.startsWith(QLatin1String("SMO_")) ? QStringLiteral("ТФОМС к СМО") : QStringLiteral("к МО"),
                 w.column)
            .arg(w.idIll)
            .arg(w.report.repn)
            .arg(day(w.report.to));
    case PendingKind::ReportMarks:
        return QStringLiteral("отметки санкций отчета %1 от %2").arg(w.report.repn).arg(day(w.report.to));
    case PendingKind::SanctionAdded:
        return sanction("добавление санкции");
    case PendingKind::SanctionDeleted:
        return sanction("удаление санкции");
    }
    return QString();
}

void logFailure(const PendingWork& w, const std::exception& e)
{
    log::write(QStringLiteral("Не удалось завершить изменение (%1), будет повторено при следующем запуске: ").arg(describe(w))
               + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
}

} // namespace

QList<int> PendingWork::kinds() const
{
    return uslOk != 0 ? ReportKinds(uslOk) : AnyReportKinds();
}

PendingWork PendingWork::ofReport(PendingKind kind, const SankReport& report, int uslOk)
{
    PendingWork w;
    w.kind = kind;
    w.report = report;
    w.uslOk = uslOk;
    return w;
}

bool KeepsPendingWork(db::Connection& report)
{
    // A table an earlier version made lacks the columns of today's records until the
    // administrator's start adds them.
    return pendingColumns(report).contains(QStringLiteral("CLEARS"));
}

int RecordPendingWork(db::Connection& report, const PendingWork& w)
{
    // A sanction's change is recorded from within its case's turn, one way for all.
    if (w.kind == PendingKind::SanctionAdded || w.kind == PendingKind::SanctionDeleted)
        return RecordCaseWork(report, w);
    // A report's deletion or marks need only the report: the table of an earlier version keeps
    // them too.
    const QSet<QString> columns = pendingColumns(report);
    if (columns.isEmpty())
        return 0;
    const bool withKind = w.uslOk != 0 && columns.contains(QStringLiteral("USL_OK"));
    db::Transaction unit(report);
    const int id = report.scalar(QStringLiteral("select next value for GEN_SANK_PENDING from rdb$database")).toInt();
    db::Query q(report, QStringLiteral("insert into SANK_PENDING (ID, WORK, ID_REPORT, DATE_FROM, DATE_TO%1) "
                                       "values (:id, :w, :repn, :dfrom, :dto%2)")
                            .arg(withKind ? QStringLiteral(", USL_OK") : QString(),
                                 withKind ? QStringLiteral(", :usl_ok") : QString()));
    q.setParam(QStringLiteral("id"), id);
    q.setParam(QStringLiteral("w"), int(w.kind));
    q.setParam(QStringLiteral("repn"), w.report.repn);
    q.setParam(QStringLiteral("dfrom"), w.report.from);
    q.setParam(QStringLiteral("dto"), w.report.to);
    if (withKind)
        q.setParam(QStringLiteral("usl_ok"), w.uslOk);
    q.exec();
    unit.commit();
    return id;
}

namespace {

// A record that could not be removed stays for the next start, which finishes it: the failure
// is only logged, whatever it was, since the change it follows is already committed.
void logPendingLeft(int id, const std::exception& e)
{
    log::write(QStringLiteral("Отметка о незавершенном изменении санкций (запись %1) не снята, ее снимет следующий "
                              "запуск программы: ")
                   .arg(id)
               + dialogs::describeFailure(e, QStringLiteral("Санкции")));
}

void logReExpertisesLeft(const std::exception& e)
{
    log::write(QStringLiteral("Не удалось снять отметку об удалении повторных экспертиз: ")
               + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
}

void logReExpertisesOfCaseLeft(int idIll, const std::exception& e)
{
    log::write(QStringLiteral("Не удалось завершить удаление повторных экспертиз случая %1, будет повторено при следующем "
                              "запуске: ")
                   .arg(idIll)
               + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
}

void logReExpertisesOfReportLeft(int repn, const QDate& drep, const std::exception& e)
{
    log::write(QStringLiteral("Не удалось разобрать запись о прерванном удалении повторных экспертиз отчета %1 от %2, будет "
                              "повторено при следующем запуске: ")
                   .arg(repn)
                   .arg(day(drep))
               + dialogs::describeFailure(e, QStringLiteral("Удаление повторных экспертиз")));
}

} // namespace

void ClearPendingWork(db::Connection& report, int id)
{
    if (id <= 0)
        return;
    try {
        db::Transaction unit(report);
        report.execute(QStringLiteral("delete from SANK_PENDING where ID = :id"), {{QStringLiteral("id"), id}});
        if (tableExists(report, "SANK_PENDING_DONE"))
            report.execute(QStringLiteral("delete from SANK_PENDING_DONE where ID = :id"), {{QStringLiteral("id"), id}});
        unit.commit();
    } catch (const db::DbError& e) {
        // The next writer of the case, or a start, took the record meanwhile: it finishes what
        // the record names and removes it, and nothing is left to say. Any other failure leaves
        // the record to the next start.
        if (e.concurrentChange())
            return;
        logPendingLeft(id, e);
    } catch (const std::exception& e) {
        logPendingLeft(id, e);
    }
}

QString CommitReportThenActs(db::Turn& turn, db::Transaction* acts, const char* killPoint, const QString& context)
{
    turn.unit().commit();
    turn.settle();
    if (killPoint)
        os::killPoint(killPoint);
    if (!acts)
        return QString();
    try {
        acts->commit();
    } catch (const std::exception& e) {
        return dialogs::describeFailure(e, context);
    }
    return QString();
}

bool KeepsCaseWork(db::Connection& report)
{
    return KeepsPendingWork(report) && tableExists(report, "SANK_PENDING_DONE");
}

int RecordCaseWork(db::Connection& report, const PendingWork& w)
{
    if (!KeepsCaseWork(report))
        return 0;
    db::Query q(report, QStringLiteral("execute procedure SANK_PENDING_RECORD(:w, :repn, :dfrom, :dto, :ill, :tip, :col, "
                                       "cast(:amount as numeric(15,2)), :code, :clears)"));
    q.setParam(QStringLiteral("w"), int(w.kind));
    q.setParam(QStringLiteral("repn"), w.report.repn);
    q.setParam(QStringLiteral("dfrom"), w.report.from);
    q.setParam(QStringLiteral("dto"), w.report.to);
    q.setParam(QStringLiteral("ill"), w.idIll);
    q.setParam(QStringLiteral("tip"), w.sTip);
    q.setParam(QStringLiteral("col"), w.column);
    q.setKopecks(QStringLiteral("amount"), w.amount);
    q.setParam(QStringLiteral("code"), w.sCode);
    q.setParam(QStringLiteral("clears"), w.clears ? 1 : 0);
    q.open();
    return q.field(0).asInt();
}

void MarkCaseWorkDone(db::Connection& report, int id)
{
    if (id > 0)
        report.execute(QStringLiteral("insert into SANK_PENDING_DONE (ID) values (:id)"), {{QStringLiteral("id"), id}});
}

// ---- what the next start finishes ---------------------------------------------------------------

QList<OrphanSanctions> FinishDeletedReports(db::Connection& report, db::Connection& acts)
{
    QList<OrphanSanctions> out;
    for (const auto& [id, w] : records(report, PendingKind::DeletedReport)) {
        try {
            db::Transaction reportUnit(report);
            if (!take(report, id))
                continue;
            db::Transaction actsUnit(acts);
            const ReportSanctions r = db::taking(SanctionRowsName(w.report.repn),
                                                 [&] { return RemoveSanctionsOfReport(acts, w.report, w.kinds()); });
            actsUnit.commit();
            reportUnit.commit();
            out.append({w.report.repn, w.report.to, r.removed, r.held});
        } catch (const std::exception& e) {
            logFailure(w, e);
        }
    }
    return out;
}

int SetReportMarks(db::Connection& acts, const SankReport& report, bool accepted, const QList<int>& kinds)
{
    const SankScope scope = OwnRows(report, QString(), kinds);
    db::Transaction unit(acts);
    const int n = db::taking(SanctionRowsName(report.repn), [&] {
        return acts.execute(QStringLiteral("update free_sank set ID_AKT = :mark where ") + scope.where,
                            scope.with({{QStringLiteral("mark"), accepted ? QVariant() : QVariant(-1)}}));
    });
    unit.commit();
    return n;
}

bool ActsHoldChange(db::Connection& acts, const PendingWork& w)
{
    const SankScope scope = OwnRowsOfCase(w.report, w.idIll);
    const bool there = !acts.scalar(QStringLiteral("select first 1 1 from sank where ") + scope.where + QStringLiteral(" and S_CODE = :code"),
                                    scope.with({{QStringLiteral("code"), w.sCode}}))
                            .isNull();
    return w.kind == PendingKind::SanctionAdded ? there : !there;
}

int ApplySanctionChange(db::Connection& report, const PendingWork& w, const std::optional<QString>& mark)
{
    // Only the case's own sum columns: the record's text is no statement's.
    if (w.idIll <= 0 || w.column.isEmpty() || (w.column != SumColumn(w.sTip) && w.column != InsurerSumColumn(w.sTip)))
        return 0;
    db::Query q(report, QString());
    if (w.kind == PendingKind::SanctionAdded) {
        q.setSql(QStringLiteral("update stacion s set s.%1 = coalesce(s.%1, 0) + cast(:amount as numeric(15,2))%2 "
                                 "where s.id_ill = :id_ill")
                      .arg(w.column, mark ? QStringLiteral(", s.expert = :exp") : QString()));
        q.setKopecks(QStringLiteral("amount"), w.amount);
        if (mark)
            q.setParam(QStringLiteral("exp"), mark->isEmpty() ? QVariant() : QVariant(*mark));
    } else if (w.clears) {
        // No entry of the column is left in the list: it becomes null, unless it held more than
        // its entries (an intake without the acts database, a package's total), which stays.
        q.setSql(QStringLiteral("update stacion s set s.%1 = iif(s.%1 > cast(:amount as numeric(15,2)), "
                                 "s.%1 - cast(:amount as numeric(15,2)), null) where s.id_ill = :id_ill")
                      .arg(w.column));
        q.setKopecks(QStringLiteral("amount"), w.amount);
    } else {
        // A column that held less than the deleted sanction (written so by something else)
        // goes to 0, never below.
        q.setSql(QStringLiteral("update stacion s set s.%1 = iif(s.%1 < cast(:amount as numeric(15,2)), 0, "
                                 "s.%1 - cast(:amount as numeric(15,2))) where s.id_ill = :id_ill")
                      .arg(w.column));
        q.setKopecks(QStringLiteral("amount"), w.amount);
    }
    q.setParam(QStringLiteral("id_ill"), w.idIll);
    return q.exec();
}

namespace {

// Within a unit of work that holds the case and has taken record `id`: what the record names is
// done, once.
void finishTaken(db::Connection& report, db::Connection& acts, int id, const PendingWork& w)
{
    // Its writer wrote the case's sums and marked it in the same commit: nothing is owed.
    if (tableExists(report, "SANK_PENDING_DONE")
        && report.execute(QStringLiteral("delete from SANK_PENDING_DONE where ID = :id"), {{QStringLiteral("id"), id}}) == 1)
        return;
    if (!ActsHoldChange(acts, w)) {
        log::write(QStringLiteral("Прерванное изменение санкций не дошло до базы актов, сумма случая не изменена: %1")
                       .arg(describe(w)));
        return;
    }
    // The mark the add writes with its sum for a case of an accepted report.
    const std::optional<QString> mark =
        w.kind == PendingKind::SanctionAdded ? MarkOfAddedSanction(report, w.idIll, w.sTip) : std::nullopt;
    if (ApplySanctionChange(report, w, mark) != 1) {
        // The case went with its report since, whose deletion takes the report's sanctions:
        // nothing is owed any more, and the record goes. A record naming no column of the case
        // could never be finished: it goes, told.
        const bool gone =
            report.scalar(QStringLiteral("select 1 from stacion where id_ill = :i"), {{QStringLiteral("i"), w.idIll}}).isNull();
        log::write((gone ? QStringLiteral("Прерванное изменение санкций завершать не нужно: случая %1 больше нет в "
                                          "базе отчетов (%2).")
                         : QStringLiteral("Прерванное изменение санкций случая %1 не может быть завершено: запись не "
                                          "называет столбец суммы случая (%2); проверьте суммы по базе актов."))
                       .arg(w.idIll)
                       .arg(describe(w)));
        return;
    }
    log::write(QStringLiteral("Завершено изменение санкций: %1").arg(describe(w)));
}

} // namespace

QList<PendingWork> FinishCaseRecords(db::Connection& report, db::Connection& acts, int idIll)
{
    QList<PendingWork> done;
    // The repeated expertises a cut removal still owes: their sums are lowered already.
    FinishCaseReExpertises(report, acts, idIll);
    if (idIll <= 0 || !KeepsCaseWork(report))
        return done;
    int seen = 0;
    for (PendingKind kind : {PendingKind::SanctionAdded, PendingKind::SanctionDeleted}) {
        for (const auto& [id, w] : records(report, kind, idIll)) {
            ++seen;
            if (!take(report, id))
                throw db::DbError(QStringLiteral("запись о незавершенном изменении санкций случая %1 изменена другим "
                                                 "рабочим местом").arg(idIll),
                                  -913);
            finishTaken(report, acts, id, w);
            done << w;
        }
    }
    // A record committed after this unit of work began (by a run killed while this one waited
    // for the case) is not seen by the unit: it starts over to finish that one first.
    const int committed =
        report.scalar(QStringLiteral("execute procedure SANK_PENDING_OF_CASE(:ill)"), {{QStringLiteral("ill"), idIll}}).toInt();
    if (committed > seen)
        throw db::DbError(QStringLiteral("изменение санкций случая %1 записано другим рабочим местом").arg(idIll), -913);
    return done;
}

QList<PendingWork> FinishCaseSums(db::Connection& report, db::Connection& acts)
{
    QList<PendingWork> done;
    for (PendingKind kind : {PendingKind::SanctionAdded, PendingKind::SanctionDeleted}) {
        for (const auto& [id, w] : records(report, kind)) {
            try {
                db::Transaction unit(report);
                // The case first, as its writers take it: a writer at work on the case holds it,
                // and once it has ended, what it left is its own.
                TakeCase(report, w.idIll);
                if (!take(report, id))
                    continue;
                finishTaken(report, acts, id, w);
                unit.commit();
                done << w;
            } catch (const db::DbError& e) {
                if (!e.concurrentChange())
                    logFailure(w, e);
            } catch (const std::exception& e) {
                logFailure(w, e);
            }
        }
    }
    // Records of an earlier version name only the case: which change they stood for, and
    // whether it reached the acts database, can no longer be told. They are given to a person.
    for (const auto& [id, w] : records(report, PendingKind::CaseSums)) {
        try {
            db::Transaction unit(report);
            if (!take(report, id))
                continue;
            unit.commit();
            log::write(QStringLiteral("Изменение санкций прервано в предыдущей версии программы и не может быть завершено "
                                      "автоматически: проверьте %1 по базе актов.")
                           .arg(describe(w)));
        } catch (const std::exception& e) {
            logFailure(w, e);
        }
    }
    return done;
}

std::optional<bool> ReportAcceptedNow(db::Connection& report, int repn)
{
    const QVariant accepted = report.scalar(QStringLiteral("select iif(see1 = 1 and see2 = 1, 1, 0) from reports where repn = :repn"),
                                            {{QStringLiteral("repn"), repn}});
    if (accepted.isNull())
        return std::nullopt;
    return accepted.toInt() == 1;
}

std::optional<QString> MarkOfAddedSanction(db::Connection& report, int idIll, int sTip)
{
    db::Query q(report, QStringLiteral("select s.expert from stacion s join reports r on r.repn = s.repn "
                                       "where s.id_ill = :id_ill and r.see1 = 1 and r.see2 = 1"));
    q.setParam(QStringLiteral("id_ill"), idIll);
    q.open();
    if (q.eof())
        return std::nullopt;
    return ExpertMarkWith(q.field(0).asString(), sTip);
}

bool ReportHasSanctionSums(db::Connection& report, int repn)
{
    return !report
                .scalar(QStringLiteral("select first 1 1 from stacion s where s.repn = :repn and (s.sum_mek >= 0 or s.sum_mee >= 0 "
                                       "or s.sum_ekmp >= 0 or coalesce(s.smo_mee, s.smo_ekmp) >= 0)"),
                        {{QStringLiteral("repn"), repn}})
                .isNull();
}

void MarksFollowReport(db::Connection& report, db::Connection& acts, const SankReport& sanctions, const QList<int>& kinds)
{
    if (!ReportRows().report(sanctions.repn).take(report).holdsReport(sanctions.repn))
        return;
    if (!ReportHasSanctionSums(report, sanctions.repn))
        return;
    if (const std::optional<bool> accepted = ReportAcceptedNow(report, sanctions.repn))
        SetReportMarks(acts, sanctions, *accepted, kinds);
}

QList<PendingWork> FinishReportMarks(db::Connection& report, db::Connection& acts)
{
    QList<PendingWork> done;
    for (const auto& [id, w] : records(report, PendingKind::ReportMarks)) {
        try {
            // As the acceptance itself: the record and the report taken, then the acts database.
            db::inTurn(report, ReportRowName(w.report.repn), [&](db::Turn& turn) {
                if (!take(report, id))
                    return;
                MarksFollowReport(report, acts, w.report, w.kinds());
                turn.settle();
                done << w;
            });
        } catch (const std::exception& e) {
            logFailure(w, e);
        }
    }
    return done;
}

// ---- the repeated expertises ---------------------------------------------------------------

SankScope ReExpertiseRows(int repn, const QDate& drep)
{
    SankScope s = OwnRows(SankReport::endDay(repn, drep));
    s.where += QStringLiteral(" and S_IST = 2 and S_TIP = 3");
    return s;
}

void RecordOwedReExpertises(db::Connection& report, const QList<OwedReExpertise>& owed)
{
    db::Query q(report, QStringLiteral("insert into SANK_REEXP_PENDING (ID_REPORT, DATE_REPORT, S_CODE, IDCASE, S_SUM) "
                                       "values (:repn, :drep, :code, :ill, cast(:amount as numeric(15,2)))"));
    for (const OwedReExpertise& o : owed) {
        q.setParam(QStringLiteral("repn"), o.repn);
        q.setParam(QStringLiteral("drep"), o.drep);
        q.setParam(QStringLiteral("code"), o.code);
        q.setParam(QStringLiteral("ill"), o.idIll);
        q.setKopecks(QStringLiteral("amount"), o.sum);
        q.exec();
    }
}

namespace {

bool keepsOwedRows(db::Connection& report)
{
    return !report.scalar(QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = 'SANK_REEXP_PENDING' "
                                         "and rdb$field_name = 'S_CODE'"))
                .isNull();
}

QList<OwedReExpertise> owedRows(db::Connection& report, const QString& where, const QVariantMap& params)
{
    QList<OwedReExpertise> out;
    db::Query q(report, QStringLiteral("select ID_REPORT, DATE_REPORT, S_CODE, IDCASE, S_SUM from SANK_REEXP_PENDING "
                                       "where S_CODE is not null and ")
                            + where + QStringLiteral(" order by S_CODE"));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
    for (q.open(); !q.eof(); q.next())
        out.append({q.field(0).asInt(), q.field(1).asDate(), q.field(2).asInt64(), q.field(3).asInt(),
                    q.field(4).isNull() ? 0 : q.field(4).asKopecks()});
    return out;
}

} // namespace

QSet<qint64> OwedReExpertiseCodes(db::Connection& report)
{
    QSet<qint64> out;
    if (!keepsOwedRows(report))
        return out;
    for (const OwedReExpertise& o : owedRows(report, QStringLiteral("1 = 1"), {}))
        out.insert(o.code);
    return out;
}

bool RemoveReExpertise(db::Connection& acts, int repn, const QDate& drep, qint64 code)
{
    const SankScope s = ReExpertiseRows(repn, drep);
    return acts.execute(QStringLiteral("delete from free_sank where ") + s.where + QStringLiteral(" and S_CODE = :code"),
                        s.with({{QStringLiteral("code"), code}}))
        > 0;
}

void ClearReExpertisesPending(db::Connection& report, const QList<qint64>& codes)
{
    if (codes.isEmpty())
        return;
    try {
        db::Transaction work(report);
        for (qint64 code : codes)
            report.execute(QStringLiteral("delete from SANK_REEXP_PENDING where S_CODE = :code"), {{QStringLiteral("code"), code}});
        work.commit();
    } catch (const db::DbError& e) {
        // The next writer of a case, or a start, took the records meanwhile and removes them
        // itself.
        if (e.concurrentChange())
            return;
        logReExpertisesLeft(e);
    } catch (const std::exception& e) {
        logReExpertisesLeft(e);
    }
}

namespace {

QString expertMarkNow(db::Connection& report, db::Connection& acts, const SankReport& sanctions, int idIll)
{
    // The kinds the sanctions window lists for the case: its acts rows, and a sum of a kind's
    // column (or the insurer's) no row stands for.
    std::array<bool, 4> present{};
    const SankScope scope = OwnRowsOfCase(sanctions, idIll);
    db::Query rows(acts, QStringLiteral("select distinct S_TIP from sank where ") + scope.where);
    scope.bind(rows);
    for (rows.open(); !rows.eof(); rows.next()) {
        const int kind = rows.field(0).asInt();
        if (kind >= 1 && kind <= 3)
            present[size_t(kind)] = true;
    }
    db::Query sums(report, QStringLiteral("select sum_mek, sum_mee, sum_ekmp, smo_mee, smo_ekmp from stacion where id_ill = :id_ill"));
    sums.setParam(QStringLiteral("id_ill"), idIll);
    sums.open();
    if (!sums.eof()) {
        present[1] = present[1] || !sums.field(0).isNull();
        present[2] = present[2] || !sums.field(1).isNull() || !sums.field(3).isNull();
        present[3] = present[3] || !sums.field(2).isNull() || !sums.field(4).isNull();
    }
    return ExpertMark(present[1], present[2], present[3]);
}

} // namespace

void WriteExpertMarkNow(db::Connection& report, db::Connection& acts, const SankReport& sanctions, int idIll)
{
    const QString mark = expertMarkNow(report, acts, sanctions, idIll);
    report.execute(QStringLiteral("update stacion set expert = :exp where id_ill = :id_ill"),
                   {{QStringLiteral("exp"), mark.isEmpty() ? QVariant() : QVariant(mark)}, {QStringLiteral("id_ill"), idIll}});
}

QList<OwedReExpertise> FinishCaseReExpertises(db::Connection& report, db::Connection& acts, int idIll)
{
    QList<OwedReExpertise> removed;
    if (idIll <= 0 || !tableExists(report, "SANK_REEXP_PENDING") || !keepsOwedRows(report))
        return removed;
    const QList<OwedReExpertise> owed = owedRows(report, QStringLiteral("IDCASE = :ill"), {{QStringLiteral("ill"), idIll}});
    if (owed.isEmpty())
        return removed;
    // The records first, in the unit that holds the case; then the acts rows they name, committed
    // at once. Should this unit not commit, the records stay and the next finishing finds their
    // rows gone.
    QList<OwedReExpertise> taken;
    for (const OwedReExpertise& o : owed)
        if (report.execute(QStringLiteral("delete from SANK_REEXP_PENDING where S_CODE = :code"), {{QStringLiteral("code"), o.code}})
            > 0)
            taken << o;
    QList<OwedReExpertise> keptByAct;
    {
        db::Transaction actsUnit(acts);
        for (const OwedReExpertise& o : taken) {
            if (db::taking(SanctionRowsName(o.repn, idIll), [&] { return RemoveReExpertise(acts, o.repn, o.drep, o.code); })) {
                removed << o;
                continue;
            }
            const SankScope row = ReExpertiseRows(o.repn, o.drep);
            if (!acts.scalar(QStringLiteral("select first 1 1 from sank where ") + row.where + QStringLiteral(" and S_CODE = :code"),
                             row.with({{QStringLiteral("code"), o.code}}))
                     .isNull())
                keptByAct << o;
        }
        actsUnit.commit();
    }
    // A row an act took after the sum was lowered stays with the act: the case's sum stands for
    // it again.
    for (const OwedReExpertise& o : keptByAct) {
        db::Query back(report, QStringLiteral("update stacion s set s.sum_ekmp = coalesce(s.sum_ekmp, 0) + "
                                              "cast(:amount as numeric(15,2)) where s.id_ill = :id_ill"));
        back.setKopecks(QStringLiteral("amount"), o.sum);
        back.setParam(QStringLiteral("id_ill"), idIll);
        back.exec();
        log::write(QStringLiteral("Повторная экспертиза %1 случая %2 отчета %3 от %4 включена в акт после прерванного удаления "
                                  "и оставлена в акте; сумма ЭКМП случая снова включает ее %5.")
                       .arg(o.code)
                       .arg(idIll)
                       .arg(o.repn)
                       .arg(day(o.drep), moneyText(o.sum)));
    }
    QSet<std::pair<int, QDate>> reports;
    for (const OwedReExpertise& o : taken)
        reports.insert({o.repn, o.drep});
    for (const auto& [repn, drep] : reports)
        WriteExpertMarkNow(report, acts, SankReport::endDay(repn, drep), idIll);
    return removed;
}

bool CaseOwesWork(db::Connection& report, int idIll)
{
    if (idIll <= 0)
        return false;
    if (tableExists(report, "SANK_REEXP_PENDING") && keepsOwedRows(report)
        && !report.scalar(QStringLiteral("select first 1 1 from SANK_REEXP_PENDING where S_CODE is not null and IDCASE = :ill"),
                          {{QStringLiteral("ill"), idIll}})
                .isNull())
        return true;
    return KeepsCaseWork(report)
        && report.scalar(QStringLiteral("execute procedure SANK_PENDING_OF_CASE(:ill)"), {{QStringLiteral("ill"), idIll}}).toInt()
        > 0;
}

namespace {

// The repeated expertises of a report as they stand, a line for the log of an earlier version's
// record.
QString reExpertisesOf(db::Connection& acts, int repn, const QDate& drep)
{
    QStringList rows;
    const SankScope scope = ReExpertiseRows(repn, drep);
    db::Query q(acts, QStringLiteral("select S_CODE, IDCASE, S_SUM, coalesce(ID_AKT, 0) from sank where ") + scope.where
                          + QStringLiteral(" order by S_CODE"));
    scope.bind(q);
    for (q.open(); !q.eof(); q.next())
        rows << QStringLiteral("санкция %1 случая %2 на %3%4")
                    .arg(q.field(0).asInt64())
                    .arg(q.field(1).asInt64())
                    .arg(moneyText(q.field(2).asKopecks()))
                    .arg(q.field(3).asInt() > 0 ? QStringLiteral(" (в акте)") : QString());
    return rows.isEmpty() ? QStringLiteral("их в базе актов нет") : rows.join(QStringLiteral("; "));
}

} // namespace

FinishedReExpertises FinishPendingReExpertises(db::Connection& report, db::Connection& acts)
{
    FinishedReExpertises out;
    // A database the administrator has not yet brought up to date has nothing pending.
    if (!tableExists(report, "SANK_REEXP_PENDING"))
        return out;
    const bool keyed = keepsOwedRows(report);
    if (keyed) {
        QList<int> cases;
        {
            db::Query q(report, QStringLiteral("select distinct IDCASE from SANK_REEXP_PENDING where S_CODE is not null "
                                               "order by IDCASE"));
            for (q.open(); !q.eof(); q.next())
                cases << q.field(0).asInt();
        }
        QMap<std::pair<int, QDate>, int> removed;
        for (int idIll : cases) {
            try {
                db::Transaction unit(report);
                TakeCase(report, idIll);
                const QList<OwedReExpertise> done = FinishCaseReExpertises(report, acts, idIll);
                unit.commit();
                for (const OwedReExpertise& o : done)
                    ++removed[{o.repn, o.drep}];
            } catch (const db::DbError& e) {
                // A writer of the case, or another start, holds it or has finished it: it is
                // theirs.
                if (!e.concurrentChange())
                    logReExpertisesOfCaseLeft(idIll, e);
            } catch (const std::exception& e) {
                logReExpertisesOfCaseLeft(idIll, e);
            }
        }
        for (auto it = removed.cbegin(); it != removed.cend(); ++it)
            out.removed.append({it.key().first, it.key().second, it.value(), 0});
    }

    // An earlier version's record names the report and its day: the rows that run owed cannot
    // be told from those another workplace added since, so none is removed.
    QList<std::pair<int, QDate>> reports;
    {
        db::Query q(report, QStringLiteral("select distinct ID_REPORT, DATE_REPORT from SANK_REEXP_PENDING")
                                + (keyed ? QStringLiteral(" where S_CODE is null") : QString())
                                + QStringLiteral(" order by ID_REPORT, DATE_REPORT"));
        for (q.open(); !q.eof(); q.next())
            reports.append({q.field(0).asInt(), q.field(1).asDate()});
    }
    for (const auto& [repn, drep] : reports) {
        try {
            db::Transaction unit(report);
            const int n = report.execute(QStringLiteral("delete from SANK_REEXP_PENDING where ID_REPORT = :repn and "
                                                        "DATE_REPORT = :drep")
                                             + (keyed ? QStringLiteral(" and S_CODE is null") : QString()),
                                         {{QStringLiteral("repn"), repn}, {QStringLiteral("drep"), drep}});
            if (n == 0)
                continue; // another start took it
            const QString told = QStringLiteral("Удаление повторных экспертиз отчета %1 от %2 прервано в предыдущей версии "
                                                "программы, и его запись не называет удаляемых санкций: санкции не удалены, "
                                                "потому что нельзя отличить оставшиеся от добавленных позже. Суммы ЭКМП "
                                                "случаев уже уменьшены на удалявшиеся санкции; сверьте их с повторными "
                                                "экспертизами отчета в базе актов: %3.")
                                     .arg(repn)
                                     .arg(day(drep), reExpertisesOf(acts, repn, drep));
            // The line is the record's only trace once it is gone: it reaches the log before the
            // removal commits. A start cut in between tells it again and removes the record.
            log::write(told);
            os::killPoint("reExpertises.earlierRecordTold");
            unit.commit();
            out.undecided << told;
            os::killPoint("reExpertises.earlierRecordRemoved");
        } catch (const db::DbError& e) {
            if (!e.concurrentChange())
                logReExpertisesOfReportLeft(repn, drep, e);
        } catch (const std::exception& e) {
            logReExpertisesOfReportLeft(repn, drep, e);
        }
    }
    return out;
}

void CleanUpSanctionsAtStart(db::Connection& report, db::Connection& acts)
{
    if (!report.isOpen() || !acts.isOpen())
        return;
    // The sums an earlier version kept elsewhere go where every change below expects them.
    MoveEarlierInsurerSums(report, acts);
    FinishCaseNumbers(report, acts);
    try {
        const FinishedReExpertises reExpertises = FinishPendingReExpertises(report, acts);
        for (const OrphanSanctions& o : reExpertises.removed)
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
        FinishCaseSums(report, acts);
        for (const PendingWork& w : FinishReportMarks(report, acts))
            log::write(QStringLiteral("Завершено изменение санкций: %1 приведены к состоянию отчета").arg(describe(w)));
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось завершить изменения санкций: ")
                   + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
    }
}

} // namespace zared::vorlask
