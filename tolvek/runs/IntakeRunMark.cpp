#include "IntakeRunMark.h"

#include "ActJournal.h"
#include "FolderLock.h"

#include "common/LockOrder.h"
#include "common/ReportsInProgress.h"
#include "common/SankScope.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaStepError.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/Transaction.h"
#include "platform/db/Turn.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/Termination.h"
#include "platform/os/HostFacts.h"
#include "platform/os/SafeFile.h"
#include "platform/dialogs/Failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <stdexcept>

namespace zared::tolvek {

int ActsUslOk(int typeOfStay, int vidOpIndex)
{
    // The payment-kind list holds the kinds in order: index 0 is kind 1.
    return ReportUslOk(typeOfStay, vidOpIndex + 1);
}

int RunMarkWidth(db::Connection& report)
{
    try {
        const QVariant width = report.scalar(
            QStringLiteral("select f.rdb$character_length from rdb$relation_fields r "
                           "join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                           "where r.rdb$relation_name = 'REPORTS' and r.rdb$field_name = 'INTAKE_RUN'"));
        if (!width.isNull() && width.toInt() > 0)
            return width.toInt();
    } catch (const std::exception&) {
        // No catalogue to read: the width the scripts create.
    }
    return kRunMarkWidth;
}

QString RunHolderText(const QString& host, const os::ProcessIdentity& run, int width)
{
    return RunMarkText(host, run, width);
}

QString RunHolderText(const QString& host, qint64 pid, int width)
{
    os::ProcessIdentity run;
    run.pid = pid;
    return RunMarkText(host, run, width);
}

QList<int> MarkRunReports(db::Connection& report, const QList<int>& repns, const QString& holder, ActRun run)
{
    QList<int> marked;
    for (int repn : repns)
        if (report.execute(QStringLiteral("update reports set intake_run=:holder, intake_marked=current_timestamp, "
                                          "intake_forming=:forming where repn=:repn"),
                           {{QStringLiteral("holder"), holder},
                            {QStringLiteral("forming"), run == ActRun::Forming ? QVariant(1) : QVariant()},
                            {QStringLiteral("repn"), repn}})
            > 0)
            marked << repn;
    return marked;
}

namespace {

// Runs `sql` on every report of the run inside the unit of work open on the connection (or one
// of its own), each row required to still carry the run's mark.
void updateHeldRows(db::Connection& report, const QList<int>& repns, const QString& holder, ActRun run,
                    const QString& sql)
{
    db::Transaction tr(report);
    for (int repn : repns)
        if (report.execute(sql, {{QStringLiteral("repn"), repn}, {QStringLiteral("holder"), holder}}) == 0)
            throw std::runtime_error(
                (run == ActRun::Forming
                     ? QStringLiteral("отчет %1 больше не отмечен этим формированием: формирование сочтено прерванным "
                                      "и отчет удален")
                     : QStringLiteral("отчет %1 больше не отмечен этим приемом: прием сочтен прерванным и отчет удален"))
                    .arg(repn)
                    .toStdString());
    tr.commit();
}

const QString kRefreshSql =
    QStringLiteral("update reports set intake_marked=current_timestamp where repn=:repn and intake_run=:holder");

} // namespace

void RefreshRunMark(db::Connection& report, const QList<int>& repns, const QString& holder, ActRun run)
{
    updateHeldRows(report, repns, holder, run, kRefreshSql);
}

void ClearRunMark(db::Connection& report, const QList<int>& repns, const QString& holder, ActRun run)
{
    updateHeldRows(report, repns, holder, run,
                   QStringLiteral("update reports set intake_run=null, intake_marked=null, intake_forming=null "
                                  "where repn=:repn and intake_run=:holder"));
}

void WhileHoldingRunMark(db::Connection& report, const QList<int>& repns, const QString& holder,
                         const std::function<void()>& work, ActRun run)
{
    db::Transaction unit(report);
    // The refresh takes each row for the unit: a removal waits for it, or is refused.
    updateHeldRows(report, repns, holder, run, kRefreshSql);
    work();
    unit.commit();
}

RunMarkKeeper::RunMarkKeeper(db::Connection& report, QList<int> repns, QString holder, ActRun run)
    : report_(report), repns_(std::move(repns)), holder_(std::move(holder)), run_(run)
{
    QElapsedTimer clock;
    clock.start();
    refreshedAt_ = clock.msecsSinceReference();
    // While the run waits on the user (its act on the screen) only the event loop runs.
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(kIntakeMarkRefreshSeconds * 1000 / 3);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { keep(); });
    timer_->start();
}

RunMarkKeeper::~RunMarkKeeper() = default;

void RunMarkKeeper::refresh()
{
    RefreshRunMark(report_, repns_, holder_, run_);
    QElapsedTimer clock;
    clock.start();
    refreshedAt_ = clock.msecsSinceReference();
}

void RunMarkKeeper::keep() noexcept
{
    if (repns_.isEmpty() || !lost_.isEmpty())
        return;
    QElapsedTimer clock;
    clock.start();
    if (clock.msecsSinceReference() - refreshedAt_ < qint64(kIntakeMarkRefreshSeconds) * 1000)
        return;
    try {
        refresh();
    } catch (const std::exception& e) {
        lost_ = dialogs::describeFailure(e);
    }
}

void RunMarkKeeper::check()
{
    if (repns_.isEmpty())
        return;
    if (!lost_.isEmpty())
        throw std::runtime_error(lost_.toStdString());
    refresh();
}

void RunMarkKeeper::clear()
{
    timer_.reset();
    if (!lost_.isEmpty())
        throw std::runtime_error(lost_.toStdString());
    if (!repns_.isEmpty())
        ClearRunMark(report_, repns_, holder_, run_);
}

namespace {

const QString kMarkedReportColumns = QStringLiteral(
    "select r.repn, r.lpu, r.tip_stac, r.oplat, r.date_beg, r.date_end, r.intake_run, r.intake_marked, "
    "r.intake_forming, r.file_osh, l.name from reports r left join lpu l on l.id = r.lpu ");

InterruptedReport reportOf(const db::Query& q)
{
    InterruptedReport r;
    r.repn = q.fieldByName(QStringLiteral("REPN")).asInt();
    r.lpu = q.fieldByName(QStringLiteral("LPU")).asInt();
    r.tipStac = q.fieldByName(QStringLiteral("TIP_STAC")).asInt();
    r.oplat = q.fieldByName(QStringLiteral("OPLAT")).asInt();
    r.dateBeg = q.fieldByName(QStringLiteral("DATE_BEG")).asDate();
    r.dateEnd = q.fieldByName(QStringLiteral("DATE_END")).asDate();
    r.holder = q.fieldByName(QStringLiteral("INTAKE_RUN")).asString().trimmed();
    r.markedAt = q.fieldByName(QStringLiteral("INTAKE_MARKED")).asDateTime();
    r.forming = q.fieldByName(QStringLiteral("INTAKE_FORMING")).asInt() == 1;
    r.actFile = q.fieldByName(QStringLiteral("FILE_OSH")).asString().trimmed();
    r.lpuName = q.fieldByName(QStringLiteral("NAME")).asString().trimmed();
    return r;
}

} // namespace

InterruptedReport ReportToRemove(db::Connection& report, int repn)
{
    db::Query q(report, kMarkedReportColumns + QStringLiteral("where r.repn=:repn"));
    q.setParam(QStringLiteral("repn"), repn);
    q.open();
    return q.isEmpty() ? InterruptedReport{} : reportOf(q);
}

QList<int> SanctionKindsOf(const InterruptedReport& r)
{
    return ReportKinds(r.tipStac, r.oplat);
}

bool RemoveIntakeReport(db::Connection& report, db::Connection* acts, const InterruptedReport& r)
{
    // In the one order of locks: the report first, then its sanctions, then its rows. The acts
    // database commits first: a cut before the report's rows go leaves the report marked, and
    // the next start removes it again.
    db::Transaction tr(report);
    if (!ReportRows().report(r.repn).take(report).holdsReport(r.repn))
        return false; // gone meanwhile: removed by someone else
    // Held now: the mark it carries is the one it keeps until this unit ends.
    const QVariant mark = report.scalar(QStringLiteral("select intake_run from reports where repn=:repn"),
                                        {{QStringLiteral("repn"), r.repn}});
    if (mark.toString().trimmed() != r.holder.trimmed())
        return false;
    if (acts) {
        db::Transaction actsTr(*acts);
        if (db::taking(SanctionRowsName(r.repn), [&] {
                return RemoveSanctionsOfReport(*acts, SankReport::period(r.repn, r.dateBeg, r.dateEnd), SanctionKindsOf(r)).held
                    > 0;
            }))
            throw std::runtime_error(QStringLiteral("санкции отчета %1 уже включены в акт").arg(r.repn).toStdString());
        actsTr.commit();
    }
    RemoveReportRows(report, r.repn);
    tr.commit();
    return true;
}

void RemoveReportRows(db::Connection& report, int repn)
{
    db::Transaction tr(report);
    report.execute(QStringLiteral("execute procedure SP_DELETEFROMREESTR(:repn)"), {{QStringLiteral("repn"), repn}});
    report.execute(QStringLiteral("delete from xml_files where repn=:repn"), {{QStringLiteral("repn"), repn}});
    report.execute(QStringLiteral("delete from reports where repn=:repn"), {{QStringLiteral("repn"), repn}});
    tr.commit();
}

QString InterruptedReportText(const InterruptedReport& r)
{
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    const QString name = r.lpuName.isEmpty() ? QStringLiteral("ЛПУ %1").arg(r.lpu) : r.lpuName;
    return QStringLiteral("%1, период %2 - %3 (отчет %4)")
        .arg(name, r.dateBeg.toString(fmt), r.dateEnd.toString(fmt))
        .arg(r.repn);
}

namespace {

// The age of the report's mark at `now`, by the database's clock (a mark without a time is old).
qint64 markAge(const InterruptedReport& r, const QDateTime& now)
{
    return r.markedAt.isValid() ? r.markedAt.secsTo(now) : std::numeric_limits<qint64>::max();
}

// Makes the reports `run` of one dead run (in the order of their numbers, the one order of locks)
// this start's own, all in one unit: each mark becomes `mine` while it is still the dead run's,
// and, for a run judged dead by its mark's age, while the mark is still that old (a run that
// refreshed its mark since lives, whatever was read before). Another start meeting the same
// reports waits for this unit and then finds none of them the dead run's: a dead run's reports
// are removed and told by one start, never shared out between two. Returns those taken; the
// others another start (or the run itself) has now, or they are gone: theirs to tell. Throws when
// a row is held by somebody else for as long as a turn waits.
QList<InterruptedReport> takeOverReports(db::Connection& report, const QList<InterruptedReport>& run,
                                         const QString& mine, const QDateTime& now)
{
    const QDateTime staleBefore = now.addSecs(-kIntakeMarkStaleSeconds);
    return db::inTurn(report, ReportRowName(run.first().repn), [&](db::Turn&) {
        QList<InterruptedReport> taken;
        for (const InterruptedReport& r : run) {
            const bool byAge = markAge(r, now) > kIntakeMarkStaleSeconds;
            const bool mineNow = db::taking(ReportRowName(r.repn), [&] {
                return report.execute(
                           QStringLiteral("update reports set intake_run=:mine, intake_marked=current_timestamp "
                                          "where repn=:repn and intake_run=:dead")
                               + (byAge ? QStringLiteral(" and (intake_marked is null or intake_marked < :before)")
                                        : QString()),
                           {{QStringLiteral("mine"), mine},
                            {QStringLiteral("repn"), r.repn},
                            {QStringLiteral("dead"), r.holder},
                            {QStringLiteral("before"), staleBefore}})
                    > 0;
            });
            if (mineNow)
                taken << r;
        }
        return taken;
    });
}

// Takes over and removes the reports `candidates` that dead runs left, each judged by its mark
// as it stands when it is taken over.
CleanupResult removeDeadRunsReports(db::Connection& report, db::Connection* acts, bool actsRequired,
                                    const QList<InterruptedReport>& candidates, const QString& host, const QDateTime& now,
                                    const RunAlive& alive)
{
    CleanupResult result;
    // This start's own mark for the reports it takes over: all of them first, so that a dead run's
    // reports are removed and told by one start.
    const QString mine = RunHolderText(host, os::thisProcess(), RunMarkWidth(report));
    // The reports by the dead run that marked them, each run's in the order of their numbers.
    QList<QList<InterruptedReport>> runs;
    for (const InterruptedReport& r : candidates) {
        if (!MarkedByDeadRun(r, host, now, alive))
            continue;
        if (actsRequired && !acts) {
            result.failures << InterruptedReportText(r) + QStringLiteral(": нет подключения к базе актов");
            result.failed << r;
            continue;
        }
        const auto same = std::find_if(runs.begin(), runs.end(), [&](const auto& run) { return run.first().holder == r.holder; });
        (same == runs.end() ? runs.emplace_back() : *same) << r;
    }
    QList<InterruptedReport> taken;
    for (QList<InterruptedReport>& run : runs) {
        std::sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.repn < b.repn; });
        try {
            taken += takeOverReports(report, run, mine, now);
        } catch (const std::exception& e) {
            // Held for as long as a turn waits: by another start that took the reports over and
            // removes them now, by the run itself writing for them (its mark then younger), or by
            // somebody else. Only what is still the dead run's failed; the rest is theirs to tell.
            const bool busy = dynamic_cast<const db::BusyError*>(&e) != nullptr;
            for (const InterruptedReport& r : run) {
                if (busy) {
                    try {
                        const InterruptedReport seen = ReportToRemove(report, r.repn);
                        if (seen.repn == 0 || seen.holder != r.holder || !MarkedByDeadRun(seen, host, now, alive))
                            continue;
                    } catch (const std::exception&) {
                    }
                }
                result.failures << InterruptedReportText(r) + QStringLiteral(": ") + dialogs::describeFailure(e);
                InterruptedReport failed = r;
                failed.held = busy;
                result.failed << failed;
            }
        }
    }
    for (const InterruptedReport& r : taken) {
        try {
            InterruptedReport own = r;
            own.holder = mine;
            if (RemoveIntakeReport(report, acts, own))
                result.removed << r;
        } catch (const std::exception& e) {
            result.failures << InterruptedReportText(r) + QStringLiteral(": ") + dialogs::describeFailure(e);
            result.failed << r;
        }
    }
    return result;
}

} // namespace

bool MarkedByDeadRun(const InterruptedReport& r, const QString& host, const QDateTime& now, const RunAlive& alive)
{
    return r.repn != 0 && !r.holder.isEmpty()
        && !RunMarkLives(r.holder, markAge(r, now), host,
                         [&alive](const os::ProcessIdentity& p) { return alive(p, QDateTime()); });
}

CleanupResult RemoveInterruptedIntakes(db::Connection& report, db::Connection* acts, bool actsRequired,
                                       const QString& host, const QDateTime& now, const RunAlive& alive)
{
    QList<InterruptedReport> marked;
    {
        db::Query q(report, kMarkedReportColumns + QStringLiteral("where r.intake_run is not null order by r.repn"));
        for (q.open(); !q.eof(); q.next())
            marked << reportOf(q);
    }
    return removeDeadRunsReports(report, acts, actsRequired, marked, host, now, alive);
}

CleanupResult RemoveReportsOfDeadRun(db::Connection& report, db::Connection* acts, bool actsRequired,
                                     const QList<int>& repns, const QString& mark, const QString& host,
                                     const QDateTime& now, const RunAlive& alive)
{
    QList<InterruptedReport> its;
    if (!mark.trimmed().isEmpty())
        for (int repn : repns)
            if (const InterruptedReport r = ReportToRemove(report, repn); r.repn != 0 && r.holder == mark.trimmed())
                its << r;
    return removeDeadRunsReports(report, acts, actsRequired, its, host, now, alive);
}

namespace {

void appendLog(const QString& folder, const QString& line)
{
    qWarning().noquote() << line;
    if (folder.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("tolvek.log"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

// What a start removed of dead runs and could not remove, each told as what its run was.
struct Removals {
    QStringList intakes, formings;             // the reports removed
    QStringList intakesFailed, formingsFailed; // the reports (and why) that could not be removed now
    QStringList held; // the reports whose rows a unit of work holds: their run may be at work still
    // The report folders that dead runs of other accounts of this workstation still hold, each
    // with the account: only that account's next start finishes what its run left there.
    QStringList othersFolders;
};

// Another account's run of this workstation that left the report `r`: the account and the report
// folder its lock still holds. The run's report folder is the one its act lies in (or the one
// above the archive folder a forming moved it to); the lock there is that run's when it names the
// process the report's mark names.
struct OthersRun {
    QString account;
    QString folder;
    QString lock;
};

std::optional<OthersRun> othersRun(const InterruptedReport& r)
{
    if (r.actFile.isEmpty() || r.holder.isEmpty())
        return std::nullopt;
    const QString actFolder = QFileInfo(r.actFile).absolutePath();
    for (const QString& folder : {actFolder, QFileInfo(actFolder).absolutePath()}) {
        const FolderLockFacts facts = ReportFolderLock::FactsOf(folder);
        if (!facts.written() || !facts.otherAccount())
            continue;
        // The mark as the run wrote it: whole, or cut to the width of the column it was written to.
        const bool same = RunHolderText(facts.host, facts.identity()) == r.holder
            || RunHolderText(facts.host, facts.identity(), int(r.holder.size())) == r.holder;
        if (same)
            return OthersRun{facts.ownerName(), folder, QDir(folder).filePath(ReportFolderLock::kFileName)};
    }
    return std::nullopt;
}

void noteRemovals(const QString& logFolder, const QString& stamp, const CleanupResult& r, Removals& told)
{
    for (const InterruptedReport& rep : r.removed) {
        appendLog(logFolder, stamp
                      + (rep.forming ? QStringLiteral(" удален отчет не завершенного формирования: ")
                                     : QStringLiteral(" удален не завершенный прием отчета: "))
                      + InterruptedReportText(rep)
                      + (rep.forming ? QStringLiteral(", формирование ") : QStringLiteral(", прием ")) + rep.holder);
        // Whose run it was, where it was another account's: its report folder waits for that
        // account's next start, which the user hears before taking the report in again.
        QString text = InterruptedReportText(rep);
        if (const std::optional<OthersRun> other = othersRun(rep)) {
            text += (rep.forming ? QStringLiteral(", формирование пользователя ") : QStringLiteral(", прием пользователя "))
                + other->account;
            const QString folder = QStringLiteral("%1 (пользователь %2; файл блокировки %3)")
                                       .arg(QDir::toNativeSeparators(other->folder), other->account,
                                            QDir::toNativeSeparators(other->lock));
            if (!told.othersFolders.contains(folder))
                told.othersFolders << folder;
        }
        (rep.forming ? told.formings : told.intakes) << text;
    }
    for (qsizetype i = 0; i < r.failures.size(); ++i) {
        const bool forming = i < r.failed.size() && r.failed.at(i).forming;
        // Held by a unit of work: not told as interrupted, which it may not be.
        if (i < r.failed.size() && r.failed.at(i).held) {
            const InterruptedReport& rep = r.failed.at(i);
            const QString text = InterruptedReportText(rep)
                + (forming ? QStringLiteral(", формирование ") : QStringLiteral(", прием ")) + rep.holder;
            appendLog(logFolder, stamp + QStringLiteral(" не удален отчет, занятый работой: ") + r.failures.at(i));
            told.held << text;
            continue;
        }
        appendLog(logFolder, stamp
                      + (forming ? QStringLiteral(" не удалось удалить отчет не завершенного формирования: ")
                                 : QStringLiteral(" не удалось удалить не завершенный прием отчета: "))
                      + r.failures.at(i));
        (forming ? told.formingsFailed : told.intakesFailed) << r.failures.at(i);
    }
}

void tellRemovals(const Removals& told)
{
    // The folders another account's dead run still holds: no run of this account starts there
    // before that account's next start of Tolvek has finished the run.
    const QString othersFolders = told.othersFolders.isEmpty()
        ? QString()
        : QStringLiteral("\nПапки отчетов, в которых прервалась работа другого пользователя, заняты ею, пока он снова не "
                         "запустит Tolvek на этом компьютере: попросите его об этом, и только затем работайте с отчетом "
                         "(или удалите файл блокировки и уберите из папки то, что оставила его работа):\n")
            + told.othersFolders.join(QLatin1Char('\n'));
    if (!told.held.isEmpty())
        dialogs::dialogs().information(
            QStringLiteral("Информация"),
            QStringLiteral("Отметка работы с отчетом давно не обновлялась, но его данные заняты: возможно, эта работа "
                           "еще идет. Отчет не удален:\n")
                + told.held.join(QLatin1Char('\n'))
                + QStringLiteral("\nЕсли эта работа уже не идет, отчет будет удален при следующем запуске программы."));
    if (!told.intakes.isEmpty())
        dialogs::dialogs().information(
            QStringLiteral("Информация"),
            QStringLiteral("Прием отчета был прерван, отчет не принят, его данные удалены из базы:\n")
                + told.intakes.join(QLatin1Char('\n')) + QStringLiteral("\nПримите эти отчеты заново.")
                + (told.formings.isEmpty() ? othersFolders : QString()));
    if (!told.formings.isEmpty())
        dialogs::dialogs().information(
            QStringLiteral("Информация"),
            QStringLiteral("Формирование отчета было прервано, сохраненные им данные удалены из базы:\n")
                + told.formings.join(QLatin1Char('\n')) + QStringLiteral("\nСформируйте эти отчеты заново.")
                + othersFolders);
    if (!told.intakesFailed.isEmpty())
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не удалось удалить данные прерванного приема отчета:\n")
                                     + told.intakesFailed.join(QLatin1Char('\n'))
                                     + QStringLiteral("\nУдаление будет повторено при следующем запуске программы."));
    if (!told.formingsFailed.isEmpty())
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("Не удалось удалить данные прерванного формирования отчета:\n")
                                     + told.formingsFailed.join(QLatin1Char('\n'))
                                     + QStringLiteral("\nУдаление будет повторено при следующем запуске программы."));
}

// The database's clock now: the marks are stamped by it, and their age is told by it.
QDateTime databaseNow(db::Connection& report)
{
    return report.scalar(QStringLiteral("select current_timestamp from rdb$database")).toDateTime();
}

} // namespace

namespace {

// The acts database for the start's clean-up, connected only when something needs it (the
// intake command opens it for each run); what is opened here is closed at the end.
class StartActs {
public:
    StartActs(db::Connection* acts, bool enabled, std::function<void()> connect)
        : acts_(acts), enabled_(enabled), connect_(std::move(connect))
    {
    }
    ~StartActs()
    {
        if (opened_ && acts_)
            acts_->close();
    }
    StartActs(const StartActs&) = delete;
    StartActs& operator=(const StartActs&) = delete;

    bool enabled() const { return enabled_; }
    // The connection; null when the workstation uses none or it cannot be reached.
    db::Connection* get()
    {
        if (!enabled_ || !acts_)
            return nullptr;
        if (!tried_) {
            tried_ = true;
            try {
                if (!acts_->isOpen() && connect_) {
                    connect_();
                    opened_ = true;
                }
            } catch (const std::exception&) {
            }
        }
        return acts_->isOpen() ? acts_ : nullptr;
    }

private:
    db::Connection* acts_;
    bool enabled_;
    std::function<void()> connect_;
    bool tried_ = false;
    bool opened_ = false;
};

void removeInterruptedReports(db::Connection& report, StartActs& acts, const QString& logFolder, const QDateTime& now);
QStringList finishInterruptedRuns(db::Connection& report, StartActs& acts, const QString& logFolder, const QDateTime& now,
                                  const QString& reportFolder = {});

} // namespace

const QString kActOfTakenReportInterrupted =
    QStringLiteral("Акт не завершен: работа программы была прервана после приема отчета. Отчет принят.");
const QString kActOfLostReportInterrupted =
    QStringLiteral("Акт не завершен: работа программы была прервана, отчет не принят. Примите отчет заново.");

const QString kActOfTakenReportAfterAct =
    QStringLiteral("Работа программы была прервана после составления акта. Отчет принят.");
const QString kActOfLostReportAfterAct =
    QStringLiteral("Работа программы была прервана после составления акта. Отчет не принят.");

const QString kActOfFormingInterrupted =
    QStringLiteral("Акт не завершен: работа программы была прервана, отчет не сформирован. Сформируйте отчет заново.");
const QString kRunAfterActInterrupted = QStringLiteral(
    "Работа программы была прервана после составления акта: формирование отчета не завершено. Сформируйте отчет заново.");
const QString kFormingNotEndedRemoved = QStringLiteral(
    "Отчет не сформирован, сохраненные формированием данные удалены из базы. Сформируйте отчет заново.");
const QString kFormingNotEndedRemovedLater =
    QStringLiteral("Отчет не сформирован; сохраненные формированием данные будут удалены из базы при следующем запуске "
                   "программы. Сформируйте отчет заново.");

QString InterruptedActLine(db::Connection& report, const InterruptedAct& act)
{
    // A forming run keeps no report it did not end with (the start removes what it stored): it
    // formed nothing whole.
    if (act.run == ActRun::Forming)
        return act.actClosed ? kRunAfterActInterrupted : kActOfFormingInterrupted;
    // An intake's act closed while its run went on (copied out of the packages' work folder)
    // was whole; the report it names was taken in or it was not.
    try {
        // The report rows may still name the act where it lay before the start moved it.
        int taken = 0;
        for (const QString& path : QStringList{act.finalPath} + act.formerPaths)
            taken += report
                         .scalar(QStringLiteral("select count(*) from reports where file_osh = :f and intake_run is null"),
                                 {{"f", path}})
                         .toInt();
        if (act.actClosed)
            return taken > 0 ? kActOfTakenReportAfterAct : kActOfLostReportAfterAct;
        return taken > 0 ? kActOfTakenReportInterrupted : kActOfLostReportInterrupted;
    } catch (const std::exception&) {
        return act.actClosed ? QStringLiteral("Работа программы была прервана после составления акта.")
                             : QStringLiteral("Акт не завершен: работа программы была прервана.");
    }
}

QString FinishDeadRunsIn(db::Connection& report, db::Connection* acts, bool actsEnabled, const QString& journalFolder,
                         const QString& reportFolder)
{
    if (journalFolder.isEmpty() || reportFolder.isEmpty())
        return QString();
    StartActs startActs(acts, actsEnabled, {});
    // The journal lies in the folder the program keeps its log in.
    QStringList left = finishInterruptedRuns(report, startActs, QFileInfo(journalFolder).path(),
                                             QDateTime::currentDateTime(), reportFolder);
    // A dead run of this workstation started from another start folder still holds the folder: it
    // is finished from its own journal, which its lock names, before anyone takes its place. The
    // lock is anybody's to write: only a journal this workstation keeps is followed, never one in
    // the report folder, where the hospitals' files arrive.
    const FolderLockFacts lock = ReportFolderLock::FactsOf(reportFolder);
    if (left.isEmpty() && !lock.journal.isEmpty() && lock.host.compare(os::workstationName(), Qt::CaseInsensitive) == 0
        && !SameFolder(journalFolder, lock.journal) && IsKeptJournal(lock.journal)
        && os::pathInside(lock.journal, reportFolder, true).isEmpty()
        && !os::processLives(lock.identity(), lock.writtenAt))
        left = finishInterruptedRuns(report, startActs, QFileInfo(lock.journal).path(), QDateTime::currentDateTime(),
                                     reportFolder);
    if (left.isEmpty())
        return QString();
    return QStringLiteral("В папке %1 не завершена прерванная работа (%2): отчет из нее пока не может быть принят. "
                          "Повторите прием позже или после перезапуска программы.")
        .arg(QDir::toNativeSeparators(reportFolder), left.join(QStringLiteral(", ")));
}

void CleanUpAtStart(db::Connection& report, db::Connection* acts, bool actsEnabled,
                    const std::function<void()>& connectActs, const QString& logFolder, const QDateTime& now)
{
    StartActs startActs(acts, actsEnabled, connectActs);
    // The start folder's journal is this workstation's: a lock that names it may be followed.
    KeepJournal(ActJournalFolder(logFolder));
    removeInterruptedReports(report, startActs, logFolder, now);
    // Then the acts and working folders those runs left.
    finishInterruptedRuns(report, startActs, logFolder, now);
}

namespace {

QStringList finishInterruptedRuns(db::Connection& report, StartActs& acts, const QString& logFolder, const QDateTime& now,
                                  const QString& reportFolder)
{
    const QString stamp = now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    const QString journal = ActJournalFolder(logFolder);
    const QString host = os::workstationName();
    Removals removals;
    QStringList keptByEarlier;
    // Report numbers restart each year: a start on another year's database leaves its reports
    // alone, and the run waits for a start on its own database.
    const auto otherDatabase = [&](const InterruptedAct& act) {
        if (act.reports.isEmpty() || act.database.isEmpty() || act.database == report.params().database)
            return false;
        appendLog(logFolder, stamp + QStringLiteral(" акт прерванной работы ") + act.holder + QStringLiteral(" ")
                                 + QDir::toNativeSeparators(act.finalPath)
                                 + QStringLiteral(" будет дописан при запуске с базой ") + act.database);
        return true;
    };
    // A dead forming run's reports go first, those only that still carry its mark; its act then
    // says it formed nothing. When they cannot go now, the act waits with them for the next start.
    const auto lastLine = [&](const InterruptedAct& act) -> std::optional<QString> {
        if (otherDatabase(act))
            return std::nullopt;
        if (!act.reports.isEmpty() && act.mark.isEmpty()) {
            // An earlier version cleared its forming's mark once the reports were committed: they
            // cannot be told from reports taken in, and stay; the user hears which.
            for (int repn : act.reports)
                if (const InterruptedReport r = ReportToRemove(report, repn); r.repn != 0 && r.holder.isEmpty())
                    keptByEarlier << InterruptedReportText(r);
        } else if (!act.reports.isEmpty()) {
            try {
                const CleanupResult r = RemoveReportsOfDeadRun(report, acts.get(), acts.enabled(), act.reports, act.mark,
                                                               host, databaseNow(report));
                noteRemovals(logFolder, stamp, r, removals);
                if (!r.failures.isEmpty())
                    return std::nullopt;
            } catch (const std::exception& e) {
                QStringList numbers;
                for (int repn : act.reports)
                    numbers << QString::number(repn);
                const QString text = QStringLiteral("отчеты %1: ").arg(numbers.join(QStringLiteral(", ")))
                    + dialogs::describeFailure(e);
                appendLog(logFolder, stamp + QStringLiteral(" не удалось удалить отчет не завершенного формирования: ") + text);
                removals.formingsFailed << text;
                return std::nullopt;
            }
        }
        return InterruptedActLine(report, act);
    };
    // A forming that cleared its reports' mark had ended, whatever its entry had yet to say: they
    // stand unmarked only so.
    const auto reportsStand = [&](const InterruptedAct& act) -> std::optional<bool> {
        if (otherDatabase(act))
            return std::nullopt;
        try {
            for (int repn : act.reports) {
                const InterruptedReport r = ReportToRemove(report, repn);
                if (r.repn == 0 || !r.holder.isEmpty())
                    return false;
            }
            return true;
        } catch (const std::exception& e) {
            appendLog(logFolder, stamp + QStringLiteral(" прерванная работа ") + act.holder
                                     + QStringLiteral(" будет завершена позже: ") + dialogs::describeFailure(e));
            return std::nullopt;
        }
    };
    FinishScope scope;
    scope.reportFolder = reportFolder;
    scope.note = [&](const QString& line) { appendLog(logFolder, stamp + QLatin1Char(' ') + line); };
    scope.reportsStand = reportsStand;
    QStringList unfinished;
    scope.unfinished = &unfinished;
    QStringList told, takenBack, notReturned, left;
    // Entries set aside: the entry's path, and the line that tells it.
    QList<std::pair<QString, QString>> setAside;
    QStringList leftByEarlier;
    for (const InterruptedAct& a : FinishInterruptedActs(journal, host, lastLine, os::processLives, scope)) {
        const QString folder = QDir::toNativeSeparators(a.reportFolder);
        if (!a.setAside.isEmpty()) {
            const QString why = a.unreadable ? QStringLiteral("запись не читается как запись журнала")
                : a.cut                      ? QStringLiteral("запись прочитана не целиком")
                                             : QDir::toNativeSeparators(a.outside);
            const QString text = a.holder.isEmpty()
                ? QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(a.setAside), why)
                : QStringLiteral("%1 (%2): %3").arg(QDir::toNativeSeparators(a.setAside), a.holder, why);
            appendLog(logFolder, stamp + QStringLiteral(" отложена и не выполнена запись о прерванной работе ") + text);
            setAside.append({a.setAside, text});
            continue;
        }
        if (a.ended) {
            // It had done all it had to: nobody needs to hear of it.
            appendLog(logFolder, stamp + QStringLiteral(" закрыта работа ") + a.holder
                                     + QStringLiteral(", прерванная после своего окончания, в папке ") + folder);
            continue;
        }
        if (a.takenBack) {
            appendLog(logFolder, stamp + QStringLiteral(" возвращены файлы прерванной работы ") + a.holder
                                     + QStringLiteral(" в папке ") + folder);
            // What an intake made is only its working files; a forming is what the user undoes,
            // told as what it had done.
            if (a.run == ActRun::Forming)
                takenBack << folder + QStringLiteral(": ")
                        + (a.returned && a.removedMade
                               ? QStringLiteral("перенесенные им в архив файлы возвращены в папку отчета, созданные им "
                                                "файлы удалены")
                               : a.returned ? QStringLiteral("перенесенные им в архив файлы возвращены в папку отчета")
                               : a.removedMade
                                   ? QStringLiteral("созданные им файлы удалены, в архив оно ничего не перенесло")
                                   : QStringLiteral("оно не успело ничего изменить в папке отчета"));
        }
        if (a.notReturned) {
            appendLog(logFolder, stamp + QStringLiteral(" не возвращены файлы прерванной работы ") + a.holder
                                     + QStringLiteral(" в папке ") + folder
                                     + QStringLiteral(": в папке после нее работала другая работа"));
            notReturned << folder;
        }
        for (const QString& f : a.leftFolders) {
            appendLog(logFolder, stamp + QStringLiteral(" оставлена рабочая папка прерванной работы ") + a.holder
                                     + QStringLiteral(": ") + f);
            (a.earlierForm ? leftByEarlier : left) << f;
        }
        if (!a.movedFrom.isEmpty()) {
            // The report rows follow the act out of the work folder.
            try {
                report.execute(QStringLiteral("update reports set file_osh = :to where file_osh = :from"),
                               {{"to", a.finalPath}, {"from", a.movedFrom}});
            } catch (const std::exception& e) {
                appendLog(logFolder, stamp + QStringLiteral(" не удалось записать новое место акта ")
                                         + QDir::toNativeSeparators(a.finalPath) + QStringLiteral(": ")
                                         + dialogs::describeFailure(e));
            }
        }
        if (!a.found)
            continue;
        appendLog(logFolder, stamp + QStringLiteral(" дописан акт прерванной работы ") + a.holder + QStringLiteral(": ")
                                 + QDir::toNativeSeparators(a.finalPath));
        told << QDir::toNativeSeparators(a.finalPath);
    }
    if (reportFolder.isEmpty()) {
        for (const InterruptedWork& w : FinishInterruptedWork(journal, host, os::processLives)) {
            if (w.waits) {
                appendLog(logFolder, stamp + QStringLiteral(" рабочая папка прерванной работы ") + w.holder
                                         + QStringLiteral(" будет завершена позже: папка отчета недоступна: ")
                                         + QDir::toNativeSeparators(w.folder));
                continue;
            }
            if (!w.setAside.isEmpty()) {
                const QString text = QStringLiteral("%1 (%2): %3").arg(QDir::toNativeSeparators(w.setAside), w.holder,
                                                                       QDir::toNativeSeparators(w.folder));
                appendLog(logFolder, stamp + QStringLiteral(" отложена и не выполнена запись о рабочей папке ") + text);
                setAside.append({w.setAside, text});
                continue;
            }
            appendLog(logFolder, stamp + QStringLiteral(" удалена рабочая папка прерванной работы ") + w.holder
                                     + QStringLiteral(": ") + QDir::toNativeSeparators(w.folder)
                                     + (w.installed ? QStringLiteral(" (файлы отчета заменены собранными)")
                                                    : QStringLiteral(" (файлы отчета восстановлены)")));
        }
        for (const QString& f : FinishInterruptedUnpacks(journal, host, os::processLives, scope.note))
            appendLog(logFolder, stamp + QStringLiteral(" удалена пустая папка прерванной распаковки пакета: ")
                                     + QDir::toNativeSeparators(f));
        // Entries an earlier start set aside and could not tell (cut short before its message),
        // or told to nobody yet: told until the user has seen them.
        for (const SetAsideEntry& e : UnseenSetAsideEntries(journal))
            if (std::none_of(setAside.cbegin(), setAside.cend(), [&](const auto& s) { return s.first == e.path; }))
                setAside.append({e.path, e.holder.isEmpty() ? QDir::toNativeSeparators(e.path)
                                                            : QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(e.path),
                                                                                            e.holder)});
    }
    // The act may lie where nobody looks: its place is said.
    if (!told.isEmpty())
        dialogs::dialogs().information(
            QStringLiteral("Информация"),
            QStringLiteral("Работа программы была прервана. В конце акта сказано, что стало с отчетом:\n")
                + told.join(QLatin1Char('\n')));
    if (!takenBack.isEmpty())
        dialogs::dialogs().information(
            QStringLiteral("Информация"),
            QStringLiteral("Прерванное формирование отчета отменено:\n") + takenBack.join(QLatin1Char('\n')));
    if (!notReturned.isEmpty())
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("Файлы прерванного формирования отчета не возвращены: после него в папке уже работала другая "
                           "работа, и папка оставлена такой, какой та ее оставила:\n")
                + notReturned.join(QLatin1Char('\n')));
    if (!setAside.isEmpty()) {
        QStringList paths, lines;
        for (const auto& [path, line] : setAside) {
            paths << path;
            lines << line;
        }
        const unsigned dismissed = dialogs::terminationDismissals();
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("Записи о прерванной работе отложены и не выполнены: они называют файл или папку вне папки "
                           "отчета, к которой относятся, на месте акта лежит не файл, запись прочитана не "
                           "целиком или не читается как запись журнала. Файлы и папки по ним не изменены; проверьте "
                           "названное:\n")
                + lines.join(QLatin1Char('\n')));
        // Seen (closed by the user, not by the program's termination): the next start no longer
        // tells them.
        if (dialogs::terminationDismissals() == dismissed)
            MarkSetAsideSeen(paths);
    }
    if (!left.isEmpty())
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("Рабочие папки прерванной работы не удалены: в них есть файлы, о которых она не записала, что "
                           "создала их. Проверьте их и удалите ненужное:\n")
                + left.join(QLatin1Char('\n')));
    if (!leftByEarlier.isEmpty())
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("Рабочие папки работы, прерванной прежней версией программы, не удалены: та версия не "
                           "отличала созданные ею файлы от чужих, и файлы в папках оставлены. Следующее формирование "
                           "делает копии отчета заново. Проверьте папки и удалите ненужное:\n")
                + leftByEarlier.join(QLatin1Char('\n')));
    tellRemovals(removals);
    if (!keptByEarlier.isEmpty())
        dialogs::dialogs().warning(
            QStringLiteral("Внимание"),
            QStringLiteral("Формирование отчета, прерванное прежней версией программы, сохранило в базе отчеты, которые "
                           "не удалены: база не отмечает их как его, и их не отличить от принятых. Проверьте их и "
                           "удалите лишние, прежде чем формировать отчет заново:\n")
                + keptByEarlier.join(QLatin1Char('\n')));
    return unfinished;
}

void removeInterruptedReports(db::Connection& report, StartActs& acts, const QString& logFolder, const QDateTime& now)
{
    const QString stamp = now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    CleanupResult r;
    try {
        // A year database made before the mark existed gets its columns here: Tolvek works as the
        // administrator, and without them every run would fail at its commit.
        const auto lacks = [&](const char* field) {
            return report.scalar(QStringLiteral("select count(*) from rdb$relation_fields "
                                                "where rdb$relation_name = 'REPORTS' and rdb$field_name = :f"),
                                 {{QStringLiteral("f"), QString::fromLatin1(field)}})
                       .toInt()
                == 0;
        };
        if (lacks("INTAKE_FORMING")) {
            report.execute(QStringLiteral("alter table REPORTS add INTAKE_FORMING smallint"));
            appendLog(logFolder, stamp + QStringLiteral(" в таблицу REPORTS добавлено поле INTAKE_FORMING"));
        }
        const bool added = lacks("INTAKE_RUN");
        if (added) {
            report.execute(QStringLiteral("alter table REPORTS add INTAKE_RUN varchar(120), add INTAKE_MARKED timestamp"));
            appendLog(logFolder, stamp + QStringLiteral(" в таблицу REPORTS добавлены поля INTAKE_RUN, INTAKE_MARKED"));
        }
        // The check that keeps a run's mark off an accepted report, whoever added the columns
        // (the schema's upkeep adds them before this, without it in an earlier version).
        if (report.scalar(QStringLiteral("select count(*) from rdb$relation_constraints "
                                         "where rdb$constraint_name = 'CHK_REPORTS_IN_PROGRESS'"))
                .toInt()
            == 0) {
            // As the table's definition words it, which the catalogue keeps.
            report.execute(QStringLiteral("alter table REPORTS add CONSTRAINT CHK_REPORTS_IN_PROGRESS "
                                          "CHECK (INTAKE_RUN IS NULL OR NOT (SEE1 = 1 AND SEE2 = 1))"));
            appendLog(logFolder, stamp + QStringLiteral(" в таблицу REPORTS добавлено ограничение CHK_REPORTS_IN_PROGRESS"));
        }
        // A run's mark on an accepted report was left where the check did not hold yet (no run can
        // set one now). The users accepted the report: it stays as it is, only its mark goes, and
        // they are told which to check. Decided on the rows as they stand when written.
        QStringList acceptedMarked;
        {
            db::Query q(report, kMarkedReportColumns
                            + QStringLiteral("where r.intake_run is not null and r.see1 = 1 and r.see2 = 1 order by r.repn"));
            for (q.open(); !q.eof(); q.next()) {
                const InterruptedReport rep = reportOf(q);
                acceptedMarked << InterruptedReportText(rep) + QStringLiteral(", отметка ") + rep.holder;
            }
        }
        if (!acceptedMarked.isEmpty()) {
            report.execute(QStringLiteral("update reports set intake_run=null, intake_marked=null, intake_forming=null "
                                          "where intake_run is not null and see1 = 1 and see2 = 1"));
            for (const QString& line : acceptedMarked)
                appendLog(logFolder, stamp + QStringLiteral(" снята отметка незавершенной работы с принятого отчета: ") + line);
            dialogs::dialogs().warning(
                QStringLiteral("Внимание"),
                QStringLiteral("На принятых отчетах оставалась отметка незавершенной работы, сделанная прежней версией "
                               "программы. Отметка снята, отчеты оставлены принятыми, их данные не изменены:\n")
                    + acceptedMarked.join(QLatin1Char('\n'))
                    + QStringLiteral("\nПроверьте эти отчеты; если отчет неполон, снимите с него отметку о приеме и примите "
                                     "его заново."));
        }
        if (added)
            return;
        // Only when something is marked is the acts database asked for.
        if (report.scalar(QStringLiteral("select count(*) from reports where intake_run is not null")).toInt() == 0)
            return;
        db::Connection* reachable = acts.get();
        r = RemoveInterruptedIntakes(report, reachable, acts.enabled(), os::workstationName(), databaseNow(report));
        // An earlier version marked a forming's reports without saying so: its journal entry
        // does, and they are told as a forming's.
        const QSet<int> formed = FormingReportsInJournal(ActJournalFolder(logFolder), report.params().database);
        for (QList<InterruptedReport>* list : {&r.removed, &r.failed})
            for (InterruptedReport& rep : *list)
                rep.forming = rep.forming || formed.contains(rep.repn);
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Не удалось проверить базу на прерванные приемы отчетов: ")
            + dialogs::describeFailure(e);
        appendLog(logFolder, stamp + QLatin1Char(' ') + text);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), text);
        return;
    }
    Removals told;
    noteRemovals(logFolder, stamp, r, told);
    tellRemovals(told);
}

} // namespace

void UpkeepAtStart(db::Connection& report, const QString& logFolder)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    try {
        const db::SchemaSyncResult r = db::syncReportDatabase(report);
        if (r.due)
            appendLog(logFolder, stamp + QLatin1Char(' ') + db::syncLogLine(r));
        // Rights that could not be set keep no one out: the start goes on, and is told.
        if (!r.rightsLeft.isEmpty())
            dialogs::dialogs().warning(QStringLiteral("Внимание"), db::rightsLeftText(r));
    } catch (const std::exception& e) {
        // A failed step says itself which object failed and what restores the database.
        const QString sentence = dialogs::describeFailure(e);
        const QString text = dynamic_cast<const db::SchemaStepError*>(&e)
            ? sentence
            : QStringLiteral("Не удалось привести схему базы данных к версии программы: ") + sentence;
        appendLog(logFolder, stamp + QLatin1Char(' ') + text);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), text);
    }
}

} // namespace zared::tolvek
