#include "HospitalIntakes.h"

#include "ReportsInProgress.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/os/HostFacts.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <chrono>
#include <memory>
#include <thread>

namespace zared {

namespace {

// The widths of HOSPITAL_INTAKES' texts.
constexpr int kRunWidth = 120;
constexpr int kReportWidth = 250;

// An attachment beside `report`, whose caller's unit holds its turn, for a unit that never
// waits: a notice another unit holds is refused at once, which is all the reader needs to know.
std::unique_ptr<db::Connection> besides(db::Connection& report)
{
    auto own = std::make_unique<db::Connection>(db::StatementPath::Direct);
    own->open(report.params().sideAttachment());
    return own;
}

// Removes, within the caller's unit on `report`, the notices `ids` that no unit holds; the
// engine refuses the statement alone for one a live run holds (after the lock timeout), which
// stays.
void removeFree(db::Connection& report, const QList<int>& ids)
{
    for (int id : ids) {
        try {
            report.execute(QStringLiteral("delete from HOSPITAL_INTAKES where ID = :id"), {{QStringLiteral("id"), id}});
        } catch (const db::DbError& e) {
            if (!e.concurrentChange())
                throw;
        }
    }
}

// Another workplace's refusal reading a notice, or a run removing its own, takes it for no longer
// than a statement or two; a run's unit holds it while it stores its report. A notice found
// taken is tried again over this while before it counts as held by its run.
constexpr auto kReadersInstant = std::chrono::milliseconds(600);

enum class NoticeStands { Free, Taken, Gone };

// Tries to take notice `id` in a unit of `own`'s own that never waits, and lets it go at once:
// a reader holds nothing while it goes on, so other readers never find a notice taken by it
// for longer than the try.
NoticeStands tryNotice(db::Connection& own, int id)
{
    db::Transaction unit(own, db::LockWait::Refuse);
    try {
        return own.scalar(QStringLiteral("select ID from HOSPITAL_INTAKES where ID = :id with lock"), {{QStringLiteral("id"), id}})
                       .isNull()
            ? NoticeStands::Gone
            : NoticeStands::Free;
    } catch (const db::DbError& e) {
        if (!e.heldElsewhere())
            throw;
        return NoticeStands::Taken;
    }
}

// Whether a run's unit holds notice `id`: taken at every try over a reader's instant.
bool heldByItsRun(db::Connection& own, int id)
{
    const auto until = std::chrono::steady_clock::now() + kReadersInstant;
    for (;;) {
        if (tryNotice(own, id) != NoticeStands::Taken)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return true;
        // At random moments, so that two readers that met on the notice do not meet again.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + QRandomGenerator::global()->bounded(40)));
    }
}

// Whether a unit holds hospital `lpu`'s row now, tried in a unit of `own`'s own that never waits
// and lets the row go at once. A row no longer there, or changed since, is held by nobody.
bool hospitalHeld(db::Connection& own, int lpu)
{
    db::Transaction unit(own, db::LockWait::Refuse);
    try {
        own.scalar(QStringLiteral("select ID from LPU where ID = :id with lock"), {{QStringLiteral("id"), lpu}});
        return false;
    } catch (const db::DbError& e) {
        if (e.heldElsewhere())
            return true;
        if (e.concurrentChange())
            return false;
        throw;
    }
}

} // namespace

IntakeNotice::IntakeNotice(db::Connection& report, const QList<int>& hospitals, const HospitalIntake& run)
    : report_(report)
{
    // Only a unit of its own commits the notices before the run's unit begins.
    if (report.inTransaction())
        return;
    try {
        db::Transaction unit(report);
        for (int lpu : hospitals) {
            // A notice is never refreshed: one of another workstation is taken for dead once it is
            // older than any run's mark may stand unrefreshed; removeFree keeps one still held.
            QList<int> dead;
            db::Query old(report, QStringLiteral("select ID, INTAKE_RUN, datediff(second from STARTED to current_timestamp) as AGE "
                                                 "from HOSPITAL_INTAKES where LPU = :lpu order by ID"));
            old.setParam(QStringLiteral("lpu"), lpu);
            for (old.open(); !old.eof(); old.next()) {
                const db::Field age = old.fieldByName(QStringLiteral("AGE"));
                if (!RunMarkLives(old.fieldByName(QStringLiteral("INTAKE_RUN")).asString().trimmed(),
                                  age.isNull() ? kIntakeMarkStaleSeconds + 1 : age.asInt(), os::workstationName()))
                    dead << old.fieldByName(QStringLiteral("ID")).asInt();
            }
            old.close();
            removeFree(report, dead);
            const int id = report.scalar(QStringLiteral("select next value for GEN_HOSPITAL_INTAKES_ID from rdb$database")).toInt();
            report.execute(QStringLiteral("insert into HOSPITAL_INTAKES (ID, LPU, INTAKE_RUN, REPORT, FORMING) "
                                          "values (:id, :lpu, :run, :report, :forming)"),
                           {{QStringLiteral("id"), id},
                            {QStringLiteral("lpu"), lpu},
                            {QStringLiteral("run"), run.run.left(kRunWidth)},
                            {QStringLiteral("report"), run.report.left(kReportWidth)},
                            {QStringLiteral("forming"), run.forming ? 1 : 0}});
            ids_ << id;
        }
        unit.commit();
    } catch (const std::exception& e) {
        // The run goes on: a refusal of another workplace then names the hospital without it.
        qWarning().noquote() << QStringLiteral("Сведения о приеме отчета для других рабочих мест не записаны:")
                             << QString::fromUtf8(e.what());
        ids_.clear();
    }
}

IntakeNotice::~IntakeNotice()
{
    // Within a unit still open the removal would be that unit's: the notices stay, as a dead run's.
    if (ids_.isEmpty() || report_.inTransaction())
        return;
    try {
        db::Transaction unit(report_);
        removeFree(report_, ids_);
        unit.commit();
    } catch (const std::exception& e) {
        // Left as a dead run's notice: it tells nothing, and a later run of the hospital removes it.
        qWarning().noquote() << QStringLiteral("Сведения о приеме отчета не удалены:") << QString::fromUtf8(e.what());
    }
}

void IntakeNotice::hold(db::Connection& report) const
{
    for (int id : ids_) {
        try {
            report.scalar(QStringLiteral("select ID from HOSPITAL_INTAKES where ID = :id with lock"), {{QStringLiteral("id"), id}});
        } catch (const db::DbError& e) {
            // The run holds its hospitals all the same; only what the others are told is less.
            qWarning().noquote() << QStringLiteral("Сведения о приеме отчета не заняты:") << e.message();
        }
    }
}

HospitalHolder RunningIntake(db::Connection& report, int lpu)
{
    HospitalHolder holder;
    try {
        const std::unique_ptr<db::Connection> own = besides(report);
        struct Notice {
            int id;
            HospitalIntake run;
        };
        QList<Notice> notices;
        {
            db::Transaction unit(*own, db::LockWait::Refuse);
            db::Query q(*own, QStringLiteral("select ID, INTAKE_RUN, REPORT, FORMING from HOSPITAL_INTAKES where LPU = :lpu "
                                             "order by ID desc"));
            q.setParam(QStringLiteral("lpu"), lpu);
            for (q.open(); !q.eof(); q.next())
                notices.append({q.fieldByName(QStringLiteral("ID")).asInt(),
                                {q.fieldByName(QStringLiteral("INTAKE_RUN")).asString().trimmed(),
                                 q.fieldByName(QStringLiteral("REPORT")).asString().trimmed(),
                                 q.fieldByName(QStringLiteral("FORMING")).asInt() == 1}});
        }
        for (const Notice& n : notices)
            if (heldByItsRun(*own, n.id)) {
                holder.told = HospitalHolder::Told::Run;
                holder.run = n.run;
                return holder;
            }
        // No notice held while the hospital's row is free: whatever held it let it go while this
        // looked (a run at its commit removes its notice as well), an edit as well as a run; nothing
        // tells which.
        if (!hospitalHeld(*own, lpu))
            holder.told = HospitalHolder::Told::Freed;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Не удалось узнать, идет ли прием отчета ЛПУ %1:").arg(lpu)
                             << QString::fromUtf8(e.what());
        holder.told = HospitalHolder::Told::CouldNotTell;
    }
    return holder;
}

void RemoveNoticesOfDeletedHospitals(db::Connection& report)
{
    try {
        const std::unique_ptr<db::Connection> own = besides(report);
        db::Transaction unit(*own, db::LockWait::Refuse);
        QList<int> ids;
        db::Query q(*own, QStringLiteral("select h.ID from HOSPITAL_INTAKES h "
                                         "where not exists (select 1 from LPU l where l.ID = h.LPU)"));
        for (q.open(); !q.eof(); q.next())
            ids << q.fieldByName(QStringLiteral("ID")).asInt();
        q.close();
        removeFree(*own, ids);
        unit.commit();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Сведения о приеме отчетов удаленных ЛПУ не удалены:")
                             << QString::fromUtf8(e.what());
    }
}

} // namespace zared
