#include "ReportEvents.h"

#include "ReportRules.h"

#include "OwnSanctions.h"
#include "SanctionCleanup.h"

#include "common/LockOrder.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowEdit.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/HostFacts.h"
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
    return readRow(repn, row);
}

bool ReportEvents::readRow(int repn, ReportRow& row)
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

namespace {

// The hospital, type of stay, payment kind, territory and month of a report, as :lpu, :ts,
// :oplat, :ingor and :db.
void bindMonth(db::Query& q, const ReportRow& row)
{
    q.setParam("lpu", row.lpu);
    q.setParam("ts", row.tipStac);
    q.setParam("oplat", row.oplat);
    q.setParam("ingor", row.inogor);
    q.setParam("db", row.dateBeg);
}

} // namespace

QString ReportEvents::refusal(const ReportRow& row)
{
    // A closed month is frozen on every path: marks, invoice fields and the act path alike.
    // The period start as stored decides, not the one the edit may carry.
    ReportRow stored;
    if (monthClosed(load(row.repn, stored) ? stored.dateBeg : row.dateBeg))
        return monthClosedMessage();
    if (row.see1 == 1 && row.see2 == 1) {
        db::Query dup(main_, QStringLiteral(
            "select r.repn from reports r\n"
            " where r.repn<>:repn and  r.lpu=:lpu and r.tip_stac=:ts and r.oplat=:oplat and\n"
            "       r.inogor=:ingor and r.date_beg=:db and r.see1=1 and r.see2=1"));
        dup.setParam("repn", row.repn);
        bindMonth(dup, row);
        dup.open();
        if (!dup.isEmpty())
            return duplicateMessage();
    }
    return QString();
}

namespace {

ReportMonth monthOf(const ReportRow& row)
{
    return {row.lpu, row.tipStac, row.oplat, row.inogor, row.dateBeg};
}

} // namespace

namespace {

QVariant textValue(const QString& v)
{
    return v.isEmpty() ? QVariant() : QVariant(v);
}

// The columns of a report row an edit of the history may change: the stored column, the grid's
// title, the value and, for a look-up, where its name is read.
struct EditableColumn {
    const char* column;
    const char* caption;
    QVariant (*value)(const ReportRow&);
    void (*set)(ReportRow&, const ReportRow&);
    const char* lookup; // "select ... where ... = :v"; null: the value is shown as it is
};

const EditableColumn kEditable[] = {
    {"LPU", "Наименование ЛПУ", [](const ReportRow& r) { return QVariant(r.lpu); },
     [](ReportRow& r, const ReportRow& e) { r.lpu = e.lpu; }, "select trim(name) from lpu where id = :v"},
    {"OPLAT", "Вид опл.", [](const ReportRow& r) { return QVariant(r.oplat); },
     [](ReportRow& r, const ReportRow& e) { r.oplat = e.oplat; }, "select trim(naim) from vidoplat where oplat = :v"},
    {"SEE1", "ОМС", [](const ReportRow& r) { return QVariant(r.see1); },
     [](ReportRow& r, const ReportRow& e) { r.see1 = e.see1; }, "select trim(name) from seeoms where id = :v"},
    {"SEE2", "Эконом", [](const ReportRow& r) { return QVariant(r.see2); },
     [](ReportRow& r, const ReportRow& e) { r.see2 = e.see2; }, "select trim(name) from seeecon where id = :v"},
    {"SEE3", "ЭКМП", [](const ReportRow& r) { return QVariant(r.see3); },
     [](ReportRow& r, const ReportRow& e) { r.see3 = e.see3; }, "select trim(name) from seeexp where id = :v"},
    {"N_ST", "№ счета", [](const ReportRow& r) { return textValue(r.nSt); },
     [](ReportRow& r, const ReportRow& e) { r.nSt = e.nSt; }, nullptr},
    {"D_ST", "Дата счета", [](const ReportRow& r) { return r.dSt.isValid() ? QVariant(r.dSt) : QVariant(); },
     [](ReportRow& r, const ReportRow& e) { r.dSt = e.dSt; }, nullptr},
    {"N_ST_FF", "№ счета ФФ", [](const ReportRow& r) { return textValue(r.nStFf); },
     [](ReportRow& r, const ReportRow& e) { r.nStFf = e.nStFf; }, nullptr},
    {"N_ST_TF", "№ счета ТФ", [](const ReportRow& r) { return textValue(r.nStTf); },
     [](ReportRow& r, const ReportRow& e) { r.nStTf = e.nStTf; }, nullptr},
    {"FILE_OSH", "Путь к файлу с ошибками", [](const ReportRow& r) { return textValue(r.fileOsh); },
     [](ReportRow& r, const ReportRow& e) { r.fileOsh = e.fileOsh; }, nullptr},
    {"WHO_PRIN", "Кто принимал", [](const ReportRow& r) { return textValue(r.whoPrin); },
     [](ReportRow& r, const ReportRow& e) { r.whoPrin = e.whoPrin; }, nullptr},
};

const EditableColumn* editable(const QString& column)
{
    for (const EditableColumn& c : kEditable)
        if (column == QLatin1String(c.column))
            return &c;
    return nullptr;
}

} // namespace

QStringList ReportEvents::changedColumns(const ReportRow& read, const ReportRow& edited)
{
    QStringList out;
    for (const EditableColumn& c : kEditable)
        if (!db::sameColumnValue(c.value(read), c.value(edited)))
            out << QLatin1String(c.column);
    return out;
}

QString ReportEvents::goneMessage(int repn)
{
    return QStringLiteral("Отчет %1 удален на другом рабочем месте, пока вы его редактировали. Ваши изменения не записаны.")
        .arg(repn);
}

QString ReportEvents::changedMessageHead()
{
    return QStringLiteral("Отчет изменен на другом рабочем месте, пока вы его редактировали:");
}

QStringList ReportEvents::describeChanges(const ReportRow& read, const ReportRow& stored, const QStringList& changed)
{
    QStringList out;
    for (const QString& column : changed) {
        const EditableColumn* c = editable(column);
        if (!c)
            continue;
        const auto shown = [&](const QVariant& v) {
            if (v.isNull())
                return QStringLiteral("пусто");
            if (v.typeId() == QMetaType::QDate)
                return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
            if (c->lookup) {
                try {
                    const QString name = main_.scalar(QString::fromLatin1(c->lookup), {{QStringLiteral("v"), v}}).toString();
                    if (!name.isEmpty())
                        return name;
                } catch (const std::exception&) {
                    // An older database without the look-up: the value itself.
                }
            }
            return v.toString();
        };
        out << QStringLiteral("«%1»: было «%2», теперь «%3»")
                   .arg(QString::fromUtf8(c->caption), shown(c->value(read)), shown(c->value(stored)));
    }
    return out;
}

PostResult ReportEvents::post(const ReportRow& read, const ReportRow& edited)
{
    const QStringList changed = changedColumns(read, edited);
    if (changed.isEmpty())
        return PostResult::Posted;
    // The report's sanctions follow its marks once the row is written, when its cases have
    // sanction sums; the record of that commits with the row, so a kill between the row and the
    // acts database is finished by the next start, as the report then stands. A change of the
    // acceptance is followed whatever the sums were when the edit began: another workplace may
    // add the report's first sanction, marked as the report stood, before this one is written,
    // and the turn that follows sees it.
    const bool acceptance = changed.contains(QStringLiteral("SEE1")) || changed.contains(QStringLiteral("SEE2"));
    const bool withActs = actsConnected() && (acceptance || ReportHasSanctionSums(main_, read.repn));

    // Decided in one unit of work that first takes the hospital's month with the report: what the
    // edit writes and what the rules refuse are decided on the rows as they stand, and another
    // workplace's edit of them waits for this one. What is told is told once the unit has ended.
    enum class Step { Posted, Gone, Changed, Refused };
    ReportRow stored, merged;
    QStringList conflicts;
    QString refused;
    int pending = 0;
    // The row was written and its report's sanctions are to follow it (a database of an earlier
    // version without the record table keeps no record of that, and they follow all the same).
    bool follow = false;
    const Step step = db::inTurn(main_, ReportRowName(read.repn), [&](db::Turn&) {
        conflicts.clear();
        pending = 0;
        follow = false;
        stored = ReportRow();
        // The hospital's month, every report of it, and so the report itself, in the one order
        // of locks (the month the report moves to as well, when the edit moves it): two
        // workplaces accepting two reports of one month, or editing one beside the acceptance
        // of another, take turns; the later sees the earlier's acceptance. The row read before
        // is the row taken: one changed since this unit began cannot be taken, and the unit
        // starts over.
        if (!readRow(read.repn, stored))
            return Step::Gone;
        ReportRow moved = stored;
        if (changed.contains(QStringLiteral("LPU")))
            moved.lpu = edited.lpu;
        if (changed.contains(QStringLiteral("OPLAT")))
            moved.oplat = edited.oplat;
        // A report moved to another hospital takes that hospital's row first: it is never moved
        // to a hospital another workplace is removing.
        ReportRows rows;
        if (moved.lpu != stored.lpu)
            rows.hospital(moved.lpu);
        const ReportRows::Taken taken = rows.month(monthOf(stored)).month(monthOf(moved)).report(read.repn).take(main_);
        if (!taken.holdsReport(read.repn))
            return Step::Gone;
        if (!taken.missingHospitals.isEmpty()) {
            refused = QString::fromUtf8(HospitalGone(moved.lpu).what());
            return Step::Refused;
        }
        // A column the user changed that no longer holds what the edit read was changed by
        // another workplace; one that already holds the user's value needs nothing.
        QStringList writes;
        for (const QString& column : changed) {
            const EditableColumn* c = editable(column);
            switch (db::columnEdit(c->value(stored), c->value(read), c->value(edited))) {
            case db::ColumnEdit::AsWanted: break;
            case db::ColumnEdit::Free: writes << column; break;
            case db::ColumnEdit::TakenMeanwhile: conflicts << column; break;
            }
        }
        if (!conflicts.isEmpty())
            return Step::Changed;
        if (writes.isEmpty())
            return Step::Posted;

        // The rules see the row as it will stand: as stored, with the user's changes.
        merged = stored;
        for (const QString& column : writes)
            editable(column)->set(merged, edited);
        const bool stamp = writes.contains(QStringLiteral("SEE2")) && merged.see2 != 0 && !stored.datePrin.isValid();
        if (stamp)
            merged.datePrin = edited.datePrin.isValid() ? edited.datePrin : os::hostFacts().now();
        refused = refusal(merged);
        if (!refused.isEmpty())
            return Step::Refused;

        if (withActs)
            pending = RecordPendingWork(main_, PendingWork::ofReport(PendingKind::ReportMarks,
                                                                     SankReport::endDay(read.repn, stored.dateEnd.date()),
                                                                     ReportUslOk(stored.tipStac, stored.oplat)));
        QStringList sets;
        QVariantMap params{{QStringLiteral("repn"), read.repn}};
        for (int i = 0; i < writes.size(); ++i) {
            const EditableColumn* c = editable(writes[i]);
            sets << QStringLiteral("%1 = :n%2").arg(QLatin1String(c->column)).arg(i);
            params.insert(QStringLiteral("n%1").arg(i), c->value(edited));
        }
        if (stamp) {
            sets << QStringLiteral("date_prin = coalesce(date_prin, :stamp)");
            params.insert(QStringLiteral("stamp"), merged.datePrin);
        }
        main_.execute(QStringLiteral("update reports set ") + sets.join(QStringLiteral(", "))
                          + QStringLiteral(" where repn = :repn"),
                      params);
        follow = withActs;
        return Step::Posted;
    });

    switch (step) {
    case Step::Gone:
        dialogs::dialogs().warning(QStringLiteral("Внимание"), goneMessage(read.repn));
        return PostResult::Outdated;
    case Step::Changed:
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            changedMessageHead() + QLatin1Char('\n') + describeChanges(read, stored, conflicts).join(QLatin1Char('\n'))
                + QStringLiteral("\nВаши изменения не записаны. Показан отчет, как он записан сейчас."));
        return PostResult::Outdated;
    case Step::Refused:
        dialogs::dialogs().warning(QStringLiteral("Внимание"), refused);
        return PostResult::Refused;
    case Step::Posted:
        break;
    }
    if (follow) {
        os::killPoint("history.marks.betweenDatabases");
        // The report is written whatever follows: what its sanctions could not follow is said,
        // and the record stays for the next start, which sets them as the report then stands.
        const QString left = followReport(merged);
        if (left.isEmpty())
            ClearPendingWork(main_, pending);
        else
            dialogs::dialogs().warning(QStringLiteral("Внимание"), left);
    }
    return PostResult::Posted;
}

QString ReportEvents::followReport(const ReportRow& row)
{
    // A turn of its own after the row is committed, in the one order of locks: the report first,
    // so that no edit of it comes between the acceptance read and the marks written, then the
    // acts database; a sanction row another workplace holds is waited for within the bound, and
    // the turn starts over while they meet.
    const SankReport sanctions = SankReport::endDay(row.repn, row.dateEnd.date());
    const bool acceptedNow = row.see1 == 1 && row.see2 == 1;
    try {
        db::inTurn(main_, ReportRowName(row.repn), [&](db::Turn& turn) {
            MarksFollowReport(main_, *acts_, sanctions, ReportKinds(row.tipStac, row.oplat));
            turn.settle();
        });
        return QString();
    } catch (const std::exception& e) {
        // The failure's own sentence would ask to repeat what is done: the log has it.
        dialogs::describeFailure(e, QStringLiteral("Санкции отчета"));
        const auto* busy = dynamic_cast<const db::BusyError*>(&e);
        const QString why = busy && !busy->row().isEmpty()
            ? QStringLiteral("другое рабочее место держит %1 дольше, чем программа может ждать").arg(busy->row())
            : QStringLiteral("ошибка при работе с базой актов, подробности записаны в журнал программы");
        return QStringLiteral("Отчет %1 записан, но отметки его санкций в базе актов не изменены: %2. До следующего запуска "
                              "программы, который приведет их в соответствие с отчетом, %3.")
            .arg(row.repn)
            .arg(why)
            .arg(acceptedNow ? QStringLiteral("санкции отчета, отложенные до его принятия, не попадут в акты")
                             : QStringLiteral("санкции отчета, не отложенные до его принятия, могут попасть в акт"));
    }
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
    // Of every kind of care the report's sanctions are kept under: the intake writes a budget
    // report's under its own.
    const SankReport sanctions = SankReport::period(repn, stored.dateBeg.date(), stored.dateEnd.date());
    const PendingWork deletion =
        PendingWork::ofReport(PendingKind::DeletedReport, sanctions, ReportUslOk(stored.tipStac, stored.oplat));
    const SankScope scope = OwnRows(sanctions, QString(), deletion.kinds());
    const QString heldSql = QStringLiteral("select first 1 1 from sank where ") + scope.where + QStringLiteral(" and ID_AKT>0");
    if (withActs && !acts_->scalar(heldSql, scope.params).isNull()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
        return false;
    }

    // One unit over both databases in the one order of locks: the report and its cases first;
    // then the register, the row and the record of what the acts database owes; only then the
    // acts database. The report database commits first: should the acts commit not follow, or
    // no acts database be connected here, the next start with the acts database removes exactly
    // this report's sanctions.
    enum class Step { Deleted, Gone, Held, ActsNotCommitted };
    int pending = 0;
    bool inActs = false;
    QString actsFailure;
    Step step = Step::Deleted;
    try {
        step = db::inTurn(main_, ReportRowName(repn), [&](db::Turn& turn) {
            pending = 0;
            inActs = false;
            if (!ReportRows().report(repn).withTheirCases().take(main_).holdsReport(repn) && found) {
                // Deleted meanwhile by another workplace, with its sanctions.
                turn.unit().rollback();
                return Step::Gone;
            }
            main_.execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(:p_repn)"), {{QStringLiteral("p_repn"), repn}});
            main_.execute(QStringLiteral("delete from reports where repn=:repn"), {{QStringLiteral("repn"), repn}});
            if (found)
                pending = RecordPendingWork(main_, deletion);
            std::optional<db::Transaction> actsWork;
            if (withActs) {
                inActs = true;
                actsWork.emplace(*acts_);
                // An act that took a sanction since the question above keeps it: refused, and
                // nothing of the report is gone.
                if (db::taking(SanctionRowsName(repn), [&] {
                        return RemoveSanctionsOfReport(*acts_, sanctions, deletion.kinds()).held > 0;
                    })) {
                    actsWork.reset();
                    turn.unit().rollback();
                    return Step::Held;
                }
                inActs = false;
            }
            actsFailure = CommitReportThenActs(turn, actsWork ? &*actsWork : nullptr, "report.delete.betweenDatabases",
                                               QStringLiteral("Удаление санкций отчета"));
            return actsFailure.isEmpty() ? Step::Deleted : Step::ActsNotCommitted;
        });
    } catch (const db::BusyError& e) {
        dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Удаление отчета"));
        return false;
    } catch (const db::DbError& e) {
        if (inActs)
            dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Удаление санкций отчета"));
        else
            dialogs::dialogs().error(QStringLiteral("Ошибка"), registerMessage());
        return false;
    }
    switch (step) {
    case Step::Held:
        dialogs::dialogs().error(QStringLiteral("Ошибка подключения!"), actHoldsMessage());
        return false;
    case Step::ActsNotCommitted:
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Отчет удален, но его санкции не удалось удалить из базы актов: ")
                                                              + actsFailure
                                                              + QStringLiteral("\nОни будут удалены при следующем запуске программы."));
        return true;
    case Step::Gone:
        return true;
    case Step::Deleted:
        break;
    }
    // Without the acts database the record stays for a start that has it.
    if (withActs)
        ClearPendingWork(main_, pending);
    return true;
}

} // namespace zared::vorlask
