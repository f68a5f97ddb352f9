#include "ReportEvents.h"

#include "ReportRules.h"

#include "OwnSanctions.h"
#include "SanctionCleanup.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/KillPoint.h"

#include <optional>

namespace zared::vorlask {

ReportEvents::ReportEvents(db::Connection& main, db::Connection* acts, bool adoEnabled)
    : main_(main)
    , acts_(acts)
    , adoEnabled_(adoEnabled)
{
}

bool ReportEvents::actsConnected() const
{
    return acts_ != nullptr && acts_->isOpen();
}

bool ReportEvents::load(int repn, ReportRow& row)
{
    db::Query q(main_, QStringLiteral(
        "select repn, lpu, tip_stac, oplat, inogor, date_beg, date_end, see1, see2, see3, date_prin, "
        "n_st, d_st, n_st_ff, n_st_tf, file_osh, who_prin from reports where repn = :repn"));
    q.setParam(QStringLiteral("repn"), repn);
    q.open();
    if (q.isEmpty())
        return false;
    row.repn = q.fieldByName("REPN").asInt();
    row.lpu = q.fieldByName("LPU").asInt();
    row.tipStac = q.fieldByName("TIP_STAC").asInt();
    row.oplat = q.fieldByName("OPLAT").asInt();
    row.inogor = q.fieldByName("INOGOR").asString().trimmed();
    row.dateBeg = q.fieldByName("DATE_BEG").asDateTime();
    row.dateEnd = q.fieldByName("DATE_END").asDateTime();
    row.see1 = q.fieldByName("SEE1").asInt();
    row.see2 = q.fieldByName("SEE2").asInt();
    row.see3 = q.fieldByName("SEE3").asInt();
    row.datePrin = q.fieldByName("DATE_PRIN").isNull() ? QDateTime() : q.fieldByName("DATE_PRIN").asDateTime();
    row.nSt = q.fieldByName("N_ST").asString();
    row.dSt = q.fieldByName("D_ST").isNull() ? QDate() : q.fieldByName("D_ST").asDate();
    row.nStFf = q.fieldByName("N_ST_FF").asString();
    row.nStTf = q.fieldByName("N_ST_TF").asString();
    row.fileOsh = q.fieldByName("FILE_OSH").asString();
    row.whoPrin = q.fieldByName("WHO_PRIN").asString();
    return true;
}

void ReportEvents::onEconChanged(ReportRow& row, const QDateTime& now)
{
    if (row.see2 != 0 && !row.datePrin.isValid())
        row.datePrin = now;
}

bool ReportEvents::monthClosed(const QDateTime& dateBeg)
{
    if (!dateBeg.isValid())
        return false;
    return !main_.scalar(QStringLiteral("select first 1 1 from months where id = :m and closem = 1"),
                         {{QStringLiteral("m"), dateBeg.date().month()}})
                .isNull();
}

bool ReportEvents::beforePost(const ReportRow& row)
{
    // A closed month is frozen on every path: marks, invoice fields and the act path alike.
    // The period start as stored decides, not the one the edit may carry.
    ReportRow stored;
    if (monthClosed(load(row.repn, stored) ? stored.dateBeg : row.dateBeg)) {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), monthClosedMessage());
        return false;
    }
    if (row.see1 == 1 && row.see2 == 1) {
        db::Query dup(main_, QStringLiteral(
            "select r.repn from reports r\n"
            " where r.repn<>:repn and  r.lpu=:lpu and r.tip_stac=:ts and r.oplat=:oplat and\n"
            "       r.inogor=:ingor and r.date_beg=:db and r.see1=1 and r.see2=1"));
        dup.setParam("repn", row.repn);
        dup.setParam("lpu", row.lpu);
        dup.setParam("ts", row.tipStac);
        dup.setParam("oplat", row.oplat);
        dup.setParam("ingor", row.inogor);
        dup.setParam("db", row.dateBeg);
        dup.open();
        if (!dup.isEmpty()) {
            dialogs::dialogs().warning(QStringLiteral("Внимание"), duplicateMessage());
            return false;
        }
    }
    return true;
}

bool ReportEvents::hasSanctionSums(int repn)
{
    db::Query sanc(main_, QStringLiteral(
        "select iif(max(coalesce(s.sum_mek,-1))>=0,1,0) mek, iif(max(coalesce(s.sum_mee,-1))>=0,1,0) mee, "
        "iif(max(coalesce(s.sum_ekmp,-1))>=0,1,0) ekmp, "
        "iif(max(coalesce(s.smo_mee,s.smo_ekmp,-1))>=0,1,0) smo from stacion s\n"
        "join reports r on r.repn=s.repn\n"
        "where r.repn=:repn"));
    sanc.setParam("repn", repn);
    sanc.open();
    return !sanc.isEmpty()
        && (sanc.fieldByName("MEK").asInt() == 1 || sanc.fieldByName("MEE").asInt() == 1
            || sanc.fieldByName("EKMP").asInt() == 1 || sanc.fieldByName("SMO").asInt() == 1);
}

bool ReportEvents::post(const ReportRow& row)
{
    if (!beforePost(row))
        return false;
    // An accepted report's sanctions become free for acts; otherwise they are held back. Those
    // an act already holds stay in it (free_sank). Until the report's row is written, a record
    // says that its sanctions' marks may not agree with it: a kill in between is finished by
    // the next start.
    std::optional<PendingChange> change;
    if (actsConnected() && hasSanctionSums(row.repn)) {
        const SankReport sanctions = SankReport::endDay(row.repn, row.dateEnd.date());
        change.emplace(main_, PendingWork{PendingKind::ReportMarks, sanctions});
        try {
            SetReportMarks(*acts_, sanctions, row.see1 == 1 && row.see2 == 1);
        } catch (...) {
            // Nothing changed in the acts database: nothing is owed.
            change->finish();
            throw;
        }
        os::killPoint("history.marks.betweenDatabases");
    }
    auto text = [](const QString& v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    main_.execute(QStringLiteral(
                      "update reports set lpu=:lpu, oplat=:oplat, see1=:see1, see2=:see2, see3=:see3, "
                      "date_prin=:date_prin, n_st=:n_st, d_st=:d_st, n_st_ff=:n_st_ff, n_st_tf=:n_st_tf, "
                      "file_osh=:file_osh, who_prin=:who_prin where repn=:repn"),
                  {{QStringLiteral("lpu"), row.lpu},
                   {QStringLiteral("oplat"), row.oplat},
                   {QStringLiteral("see1"), row.see1},
                   {QStringLiteral("see2"), row.see2},
                   {QStringLiteral("see3"), row.see3},
                   {QStringLiteral("date_prin"), row.datePrin.isValid() ? QVariant(row.datePrin) : QVariant()},
                   {QStringLiteral("n_st"), text(row.nSt)},
                   {QStringLiteral("d_st"), row.dSt.isValid() ? QVariant(row.dSt) : QVariant()},
                   {QStringLiteral("n_st_ff"), text(row.nStFf)},
                   {QStringLiteral("n_st_tf"), text(row.nStTf)},
                   {QStringLiteral("file_osh"), text(row.fileOsh)},
                   {QStringLiteral("who_prin"), text(row.whoPrin)},
                   {QStringLiteral("repn"), row.repn}});
    if (change)
        change->finish();
    return true;
}

bool ReportEvents::deleteReport(int repn)
{
    ReportRow stored;
    const bool found = load(repn, stored);
    if (found && monthClosed(stored.dateBeg)) {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), monthClosedMessage());
        return false;
    }
    // The acts database is asked whatever the cases' sums say: sums may be empty while the
    // sanctions stand there (the state the sanction-sum check exists to find).
    const bool withActs = adoEnabled_ && found;
    if (withActs && !actsConnected()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), noActsMessage());
        return false;
    }
    // The report's sanctions on any day of its period: a sanction of a package may carry a day
    // other than the last.
    const SankReport sanctions = SankReport::period(repn, stored.dateBeg.date(), stored.dateEnd.date());
    const SankScope scope = OwnRows(sanctions);
    const QString heldSql = QStringLiteral("select first 1 1 from sank where ") + scope.where + QStringLiteral(" and ID_AKT>0");
    if (withActs && !acts_->scalar(heldSql, scope.params).isNull()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
        return false;
    }

    // The free sanctions go in a unit of work on the acts database that commits after the
    // report database's: the register, the row and the record of what the acts database owes
    // commit together, and should the acts commit not follow, or no acts database be
    // connected here, the next start with the acts database removes exactly this report's
    // sanctions.
    std::optional<db::Transaction> actsWork;
    try {
        if (withActs) {
            actsWork.emplace(*acts_);
            RemoveSanctionsOfReport(*acts_, sanctions);
            // An act that took a sanction since the question above keeps it: refuse now,
            // before anything of the report is gone.
            if (!acts_->scalar(heldSql, scope.params).isNull()) {
                actsWork.reset();
                dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
                return false;
            }
        }
    } catch (const db::DbError& e) {
        actsWork.reset();
        dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Удаление санкций отчета"));
        return false;
    }
    int pending = 0;
    try {
        db::Transaction tr(main_);
        main_.execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(:p_repn)"),
                      {{QStringLiteral("p_repn"), repn}});
        main_.execute(QStringLiteral("delete from reports where repn=:repn"), {{QStringLiteral("repn"), repn}});
        if (found)
            pending = RecordPendingWork(main_, {PendingKind::DeletedReport, sanctions});
        tr.commit();
    } catch (const db::DbError&) {
        actsWork.reset();
        dialogs::dialogs().error(QStringLiteral("Ошибка"), registerMessage());
        return false;
    }
    os::killPoint("report.delete.betweenDatabases");
    if (actsWork) {
        try {
            actsWork->commit();
        } catch (const db::DbError& e) {
            dialogs::dialogs().error(
                QStringLiteral("Ошибка"),
                QStringLiteral("Отчет удален, но его санкции не удалось удалить из базы актов: ")
                    + dialogs::describeFailure(e, QStringLiteral("Удаление санкций отчета"))
                    + QStringLiteral("\nОни будут удалены при следующем запуске программы."));
            return true;
        }
        ClearPendingWork(main_, pending);
    }
    return true;
}

} // namespace zared::vorlask
