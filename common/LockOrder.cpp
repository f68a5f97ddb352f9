/*
 * Locks the rows a unit of work is about to change, in one fixed order, and words the refusals
 * when a row is held elsewhere or gone. A caller collects keys in a ReportRows, then take() locks
 * hospitals, reports and cases inside the caller's unit, or beginHolding() opens the unit itself
 * and retries. The helpers for reference books go through the same take() and differ only in how
 * they treat a missing hospital. When a hospital's row is busy, the refusal is built from its name
 * and from what the running intake's notice tells.
 */
#include "LockOrder.h"

#include "HospitalIntakes.h"
#include "ReportsInProgress.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <map>

namespace zared {

QString HospitalRowName(int lpu)
{
    return QStringLiteral("ЛПУ %1").arg(lpu);
}

QString ReportRowName(int repn)
{
    return QStringLiteral("отчет %1").arg(repn);
}

QString CaseRowName(int idIll, int repn)
{
    return repn > 0 ? QStringLiteral("случай %1 отчета %2").arg(idIll).arg(repn) : QStringLiteral("случай %1").arg(idIll);
}

// Reads back the wording of ReportRowName and CaseRowName, so a change of either text must be made
// in this pattern too. "случай 12 отчета 7" gives 7; "случай 12" gives 0, and so does "санкции
// отчета 7 в базе актов", because the pattern must match the whole text.
int ReportOfRowName(const QString& row)
{
    static const QRegularExpression named(QStringLiteral("^(?:отчет|случай \\d+ отчета) (\\d+)$"));
    const QRegularExpressionMatch m = named.match(row);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString SanctionRowsName(int repn, int idIll)
{
    return idIll > 0 ? QStringLiteral("санкции случая %1 отчета %2 в базе актов").arg(idIll).arg(repn)
                     : QStringLiteral("санкции отчета %1 в базе актов").arg(repn);
}

HospitalGone::HospitalGone(int lpu)
    : std::runtime_error(QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ (оно удалено): отчет этого ЛПУ не может быть "
                                        "записан.")
                             .arg(lpu)
                             .toStdString())
    , lpu(lpu)
{
}

QString HospitalNamed(db::Connection& report, int lpu)
{
    QString name;
    // The name only decorates a refusal, so a database error while reading it must not replace
    // that refusal.
    try {
        name = report.scalar(QStringLiteral("select NAME from LPU where ID = :id"), {{QStringLiteral("id"), lpu}}).toString().trimmed();
    } catch (const db::DbError&) {
        // Named by its code alone.
    }
    return name.isEmpty() ? HospitalRowName(lpu) : QStringLiteral("%1 «%2»").arg(HospitalRowName(lpu), name);
}

HospitalBusy::HospitalBusy(const db::DbError& cause, int lpu, const QString& refusal)
    : db::BusyError(cause, HospitalRowName(lpu), refusal)
    , lpu(lpu)
{
}

QString HospitalBusyText(db::Connection& report, int lpu)
{
    const QString hospital = HospitalNamed(report, lpu);
    const HospitalHolder holder = RunningIntake(report, lpu);
    if (holder.told == HospitalHolder::Told::Run) {
        const HospitalIntake& run = holder.run;
        const QString work = run.forming ? QStringLiteral("формирование") : QStringLiteral("прием");
        // The texts go in through one arg() call, which fills all markers at once: a percent sign
        // followed by a digit in a hospital's name or report text is not taken for a marker, and
        // %1 may stand twice.
        return QStringLiteral("Идет %1 отчета %2: %3 %4 на рабочем месте %5. Операция не выполнена; повторите ее, когда %1 "
                              "закончится.")
            .arg(work, hospital, run.report.isEmpty() ? QStringLiteral("отчет") : run.report,
                 run.forming ? QStringLiteral("формируется") : QStringLiteral("принимается"),
                 run.run.isEmpty() ? QStringLiteral("(не названо)") : ReadRunMark(run.run).shown);
    }
    if (holder.told == HospitalHolder::Told::Freed)
        return QStringLiteral("%1 было занято на другом рабочем месте и освободилось, пока выяснялось, чем оно занято: узнать, "
                              "принимался ли его отчет, не удалось. Операция не выполнена; повторите ее.")
            .arg(hospital);
    if (holder.told == HospitalHolder::Told::CouldNotTell)
        return QStringLiteral("%1 занято на другом рабочем месте; узнать, принимается ли его отчет, не удалось. Операция не "
                              "выполнена; повторите ее, когда работа с этим ЛПУ закончится.")
            .arg(hospital);
    // Reached for NoRun: the row is held but no notice says by what, so the text leaves open
    // whether it is an intake or an edit.
    return QStringLiteral("%1 занято на другом рабочем месте: принимается его отчет или изменяются его данные. Операция не "
                          "выполнена; повторите ее, когда работа с этим ЛПУ закончится.")
        .arg(hospital);
}

QString HospitalsNotInBookText(const QList<int>& lpus, HospitalCodes codes)
{
    QStringList numbers;
    for (int lpu : lpus)
        numbers << QString::number(lpu);
    const bool one = lpus.size() == 1;
    // A code of a file may never have been in the book, or the hospital was deleted since the
    // file was made: nothing here tells which.
    if (codes == HospitalCodes::OfFile)
        return (one ? QStringLiteral("ЛПУ с кодом %1 нет в справочнике ЛПУ: код неизвестен или ЛПУ удалено. Ничего не записано.")
                    : QStringLiteral("ЛПУ с кодами %1 нет в справочнике ЛПУ: коды неизвестны или ЛПУ удалены. Ничего не "
                                     "записано."))
            .arg(numbers.join(QStringLiteral(", ")));
    return (one ? QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ: оно удалено на другом рабочем месте. Ничего не записано.")
                : QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ: они удалены на другом рабочем месте. Ничего не записано."))
        .arg(numbers.join(QStringLiteral(", ")));
}

QString LeftRowText(const QVariant& lpu)
{
    if (lpu.isNull())
        return QStringLiteral("В записи не указано ЛПУ: она осталась от удаленного ЛПУ, ее можно только удалить. Ничего не "
                              "записано.");
    return QStringLiteral("ЛПУ %1 нет в справочнике ЛПУ: эта запись осталась от удаленного ЛПУ, ее можно только удалить. "
                          "Ничего не записано.")
        .arg(lpu.toString().trimmed());
}

namespace {

ReportRows::Taken takeHospitals(db::Connection& report, const QList<int>& lpus)
{
    ReportRows rows;
    for (int lpu : lpus)
        rows.hospital(lpu);
    return rows.take(report);
}

} // namespace

void TakeHospitalsToWrite(db::Connection& report, const QList<int>& lpus, HospitalCodes codes)
{
    // The hospitals that do exist are already locked when the refusal is thrown, and stay so until
    // the caller's unit ends.
    const ReportRows::Taken taken = takeHospitals(report, lpus);
    if (!taken.missingHospitals.isEmpty())
        throw db::RowChangedError(HospitalsNotInBookText(taken.missingHospitals, codes), true);
}

void TakeHospitalsToDelete(db::Connection& report, const QList<int>& lpus)
{
    // The list of missing hospitals is dropped on purpose, as their leftover rows may be deleted.
    // A hospital held elsewhere still throws HospitalBusy from here.
    takeHospitals(report, lpus);
}

void ReportRows::Taken::requireHospitals() const
{
    // The hospitals are taken in ascending order, so the one named is the lowest missing number:
    // with 9 and 4 both gone, it is 4.
    if (!missingHospitals.isEmpty())
        throw HospitalGone(missingHospitals.first());
}

ReportRows& ReportRows::hospital(int lpu)
{
    // Asks for the LPU row itself. The similarly named hospitals_ holds the hospitals whose
    // reports are wanted, and filling one list does not fill the other.
    hospitalRows_ << lpu;
    return *this;
}

ReportRows& ReportRows::month(const ReportMonth& month)
{
    months_ << month;
    return *this;
}

ReportRows& ReportRows::report(int repn)
{
    reports_ << repn;
    return *this;
}

ReportRows& ReportRows::reportsOfHospital(int lpu)
{
    // Adds the hospital's reports only; its LPU row is not locked unless hospital() is called as
    // well.
    hospitals_ << lpu;
    return *this;
}

ReportRows& ReportRows::withTheirCases()
{
    // Takes effect in take(), after the reports are locked, so it also covers reports added after
    // this call.
    theirCases_ = true;
    return *this;
}

ReportRows& ReportRows::cases(const QList<int>& idIlls)
{
    cases_ << idIlls;
    return *this;
}

namespace {

// Appends the first column of each row to what `keys` already holds. The query is closed at the
// end, so take() can set the next report number and run it again.
void addKeys(db::Query& q, QList<int>& keys)
{
    for (q.open(); !q.eof(); q.next())
        keys << q.field(0).asInt();
    q.close();
}

// Sorting gives units a common order within a table, without which two of them could each hold a
// row the other waits for. Duplicates go, so a row is locked once: 7, 3, 7 becomes 3, 7.
QList<int> inOrder(QList<int> keys)
{
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

} // namespace

ReportRows::Taken ReportRows::take(db::Connection& report) const
{
    Taken taken;

    // 0. The hospitals, by number.
    db::Query takeHospital(report, QStringLiteral("select l.id from lpu l where l.id = :id with lock"));
    // Hospitals come before any report or case is even looked up, so a refusal here leaves no
    // later row locked by this call.
    for (int lpu : inOrder(hospitalRows_)) {
        takeHospital.setParam(QStringLiteral("id"), lpu);
        bool found = false;
        try {
            // db::taking gives the row's name to the refusal, so a BusyError says which row was
            // held.
            found = db::taking(HospitalRowName(lpu), [&] {
                takeHospital.open();
                return !takeHospital.isEmpty();
            });
        } catch (const db::BusyError& e) {
            // Closed first because HospitalBusyText queries the same connection. The plain
            // BusyError then becomes a HospitalBusy with the longer text; busy reports and cases
            // below keep the plain one.
            takeHospital.close();
            throw HospitalBusy(e, lpu, HospitalBusyText(report, lpu));
        }
        takeHospital.close();
        (found ? taken.hospitals : taken.missingHospitals) << lpu;
    }

    // 1. The reports, by number.
    QList<int> repns = reports_;
    // These reads only collect numbers and lock nothing. Locking waits until months, whole
    // hospitals and single reports are merged into one list, since locking source by source would
    // break the ascending order.
    for (const ReportMonth& m : months_) {
        db::Query q(report, QStringLiteral("select r.repn from reports r where r.lpu = :lpu and r.tip_stac = :ts and "
                                           "r.oplat = :oplat and r.inogor = :ingor and r.date_beg = :db"));
        q.setParam(QStringLiteral("lpu"), m.lpu);
        q.setParam(QStringLiteral("ts"), m.tipStac);
        q.setParam(QStringLiteral("oplat"), m.oplat);
        q.setParam(QStringLiteral("ingor"), m.inogor);
        q.setParam(QStringLiteral("db"), m.dateBeg);
        addKeys(q, repns);
    }
    for (int lpu : hospitals_) {
        db::Query q(report, QStringLiteral("select r.repn from reports r where r.lpu = :lpu"));
        q.setParam(QStringLiteral("lpu"), lpu);
        addKeys(q, repns);
    }
    db::Query takeReport(report, QStringLiteral("select r.repn from reports r where r.repn = :repn with lock"));
    // Report 5 asked for by number and a month holding 5 and 3 give 3, then 5, each locked once.
    for (int repn : inOrder(repns)) {
        takeReport.setParam(QStringLiteral("repn"), repn);
        const bool found = db::taking(ReportRowName(repn), [&] {
            takeReport.open();
            return !takeReport.isEmpty();
        });
        takeReport.close();
        // Unlike a missing hospital, a report that is not there is not recorded; a caller that
        // depends on it has to check holdsReport(), and holdsCase() likewise for a case.
        if (found)
            taken.reports << repn;
    }

    // 2. The cases, by id; a case of a report taken is named with its report.
    std::map<int, int> reportOf;
    // The map's key order is the locking order of the cases, and it keeps one entry per case.
    // Report 0 means unknown, and CaseRowName then leaves the report out.
    for (int idIll : cases_)
        reportOf.emplace(idIll, 0);
    if (theirCases_) {
        db::Query q(report, QStringLiteral("select s.id_ill from stacion s where s.repn = :repn"));
        // Only reports actually locked are searched for cases, so a report that was not found adds
        // none.
        for (int repn : taken.reports) {
            q.setParam(QStringLiteral("repn"), repn);
            QList<int> ids;
            addKeys(q, ids);
            // Assignment replaces the 0 of a case that was also asked for by id. With cases 20 and
            // 10 asked for and report 3 holding 20, the loop below locks "случай 10", then "случай
            // 20 отчета 3".
            for (int idIll : ids)
                reportOf[idIll] = repn;
        }
    }
    db::Query takeCase(report, QStringLiteral("select s.id_ill from stacion s where s.id_ill = :id with lock"));
    for (const auto& [idIll, repn] : reportOf) {
        takeCase.setParam(QStringLiteral("id"), idIll);
        const bool found = db::taking(CaseRowName(idIll, repn), [&] {
            takeCase.open();
            return !takeCase.isEmpty();
        });
        takeCase.close();
        if (found)
            taken.cases << idIll;
    }
    return taken;
}

std::unique_ptr<db::Transaction> ReportRows::beginHolding(db::Connection& report, Taken& taken) const
{
    // Must be read before the loop opens its own unit, after which it would be true in any case.
    const bool nested = report.inTransaction();
    // One deadline for all rounds together, so retrying does not multiply the lock timeout.
    const db::WaitUntil wait(std::chrono::steady_clock::now() + std::chrono::seconds(db::lockTimeout()));
    for (int round = 1;; ++round) {
        auto unit = std::make_unique<db::Transaction>(report);
        try {
            // `taken` is assigned only when the whole take succeeds, so a refused round leaves no
            // partial list in it. The unit returned must be kept alive by the caller, as the locks
            // last no longer than it does.
            taken = take(report);
            return unit;
        } catch (const db::BusyError&) {
            // The engine refuses a row that another unit let go after this one began: only a
            // new beginning sees it as it stands.
            if (nested || round >= db::kTurnRounds || wait.passed())
                throw;
        }
        // The refused unit ends before the pause, so the rows it had already locked do not block
        // other workplaces while this one waits.
        unit.reset();
        db::detail::pauseBetweenRounds(round, wait);
    }
}

} // namespace zared
