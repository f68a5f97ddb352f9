#include "ReportEvents.h"

#include "ReportRules.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"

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
    const bool accepted = row.see1 == 1 && row.see2 == 1;
    if (accepted) {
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

    db::Query sanc(main_, QStringLiteral(
        "select iif(max(coalesce(s.sum_mek,-1))>=0,1,0) mek, iif(max(coalesce(s.sum_mee,-1))>=0,1,0) mee, "
        "iif(max(coalesce(s.sum_ekmp,-1))>=0,1,0) ekmp from stacion s\n"
        "join reports r on r.repn=s.repn\n"
        "where r.repn=:repn"));
    sanc.setParam("repn", row.repn);
    sanc.open();
    const bool hasSanctions = !sanc.isEmpty()
        && (sanc.fieldByName("MEK").asInt() == 1 || sanc.fieldByName("MEE").asInt() == 1
            || sanc.fieldByName("EKMP").asInt() == 1);
    if (hasSanctions && actsConnected()) {
        // An accepted report's sanctions become free for acts; otherwise they are held back.
        // Those an act already holds stay in it (free_sank).
        const QString sql = accepted
            ? QStringLiteral("update free_sank set ID_AKT=null where ID_REPORT=:repn and DATE_REPORT=:drep")
            : QStringLiteral("update free_sank set ID_AKT=-1 where ID_REPORT=:repn and DATE_REPORT=:drep");
        acts_->execute(sql, {{QStringLiteral("repn"), row.repn}, {QStringLiteral("drep"), row.dateEnd.date()}});
    }
    return true;
}

bool ReportEvents::post(const ReportRow& row)
{
    if (!beforePost(row))
        return false;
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
    return true;
}

bool ReportEvents::deleteReport(int repn)
{
    ReportRow stored;
    if (load(repn, stored) && monthClosed(stored.dateBeg)) {
        dialogs::dialogs().warning(QStringLiteral("Внимание"), monthClosedMessage());
        return false;
    }
    db::Query sum(main_, QStringLiteral(
        "select t.repn, t.date_end, t.oplat, t.tip_stac, iif(t.mek=-1,0,1) mek, iif(t.mee=-1,0,1) mee, "
        "iif(t.ekmp=-1,0,1) ekmp from\n"
        "(select r.repn, r.date_end, r.oplat, r.tip_stac, max(coalesce(s.sum_mek,-1)) mek,\n"
        "max(coalesce(s.sum_mee,-1)) mee, max(coalesce(s.sum_ekmp,-1)) ekmp from stacion s\n"
        "join reports r on r.repn=s.repn\n"
        "where r.repn=:repn\n"
        "group by r.repn, r.date_end, r.oplat, r.tip_stac) t"));
    sum.setParam("repn", repn);
    sum.open();
    const bool hasSanctions = !sum.isEmpty()
        && (sum.fieldByName("MEK").asInt() == 1 || sum.fieldByName("MEE").asInt() == 1
            || sum.fieldByName("EKMP").asInt() == 1);

    const bool removeSanctions = adoEnabled_ && hasSanctions;
    int uslOk = 0;
    QDate dateEnd;
    if (removeSanctions) {
        if (!actsConnected()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), noActsMessage());
            return false;
        }
        uslOk = UslOk(sum.fieldByName("TIP_STAC").asInt(), sum.fieldByName("OPLAT").asInt());
        dateEnd = sum.fieldByName("DATE_END").asDate();
        // An act that holds one of the sanctions forbids the deletion; ask before anything
        // is removed, so that a refusal leaves the register in place.
        const QVariant held = acts_->scalar(
            QStringLiteral("select first 1 1 from sank where USL_OK=:usl_ok and ID_REPORT=:id_report "
                           "and DATE_REPORT=:date_report and ID_AKT>=0"),
            {{QStringLiteral("usl_ok"), uslOk},
             {QStringLiteral("id_report"), repn},
             {QStringLiteral("date_report"), dateEnd}});
        if (!held.isNull()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
            return false;
        }
    }

    // The register and the row go first; the sanctions after, so that a failure between the
    // two leaves sanctions behind rather than losing them.
    try {
        db::Transaction tr(main_);
        main_.execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(:p_repn)"),
                      {{QStringLiteral("p_repn"), repn}});
        main_.execute(QStringLiteral("delete from reports where repn=:repn"), {{QStringLiteral("repn"), repn}});
        tr.commit();
    } catch (const db::DbError&) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"), registerMessage());
        return false;
    }

    if (removeSanctions) {
        db::Query del(*acts_, QStringLiteral(
            "select is_done from sp_del_sank(\n"
            ":usl_ok,\n"
            ":id_report,\n"
            ":date_report)"));
        del.setParam("usl_ok", uslOk);
        del.setParam("id_report", repn);
        del.setParam("date_report", dateEnd);
        del.open();
        // Nothing selected is committed by the query itself; make the removal durable.
        if (del.isEmpty() || !del.fieldByName("IS_DONE").asBool())
            dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
    }
    return true;
}

} // namespace zared::vorlask
