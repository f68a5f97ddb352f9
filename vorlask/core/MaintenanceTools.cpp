#include "MaintenanceTools.h"

#include "CaseTurn.h"
#include "CommonU.h"
#include "OutputFiles.h"
#include "OwnSanctions.h"
#include "SanctionCleanup.h"
#include "WxDBaseU.h"
#include "uAnket.h"
#include "uDelLpu.h"

#include "common/HospitalIntakes.h"
#include "platform/db/LockFolderGuard.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/KillPoint.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace zared::vorlask {

namespace {

QDateTime dayStart(const QDate& d)
{
    return QDateTime(d, QTime(0, 0));
}

// The case's sums of the kinds as MEK, MEE, EKMP of stacion s, -1 for a kind without a sum: the
// columns every sanction of its kind is added to.
QString StoredSumsOfKinds()
{
    return QStringLiteral("coalesce(s.sum_mek,-1) MEK, coalesce(s.sum_mee,-1) MEE, coalesce(s.sum_ekmp,-1) EKMP");
}

} // namespace

// ---- the acts database ------------------------------------------------------------------------

int FixActsSourceCode(db::Connection& report, db::Connection& acts, int whoDetail)
{
    db::Transaction work(acts);
    int changed = 0;
    for (const SankReport& rep : ReportsOfDatabase(report)) {
        const SankScope scope = OwnRows(rep);
        changed += acts.execute(QStringLiteral("update free_sank set S_IST=:i where ") + scope.where
                                    + QStringLiteral(" and S_IST=0"),
                                scope.with({{QStringLiteral("i"), whoDetail == 2 ? 2 : 1}}));
    }
    work.commit();
    return changed;
}

int FixActsReportStatus(db::Connection& report, db::Connection& acts)
{
    // Report by report of this database, its sanctions dated on its last day.
    db::Query reports(report, QStringLiteral("select r.repn, r.date_end, iif(((r.see1=1) and (r.see2)=1),1,0) see "
                                             "from reports r where r.date_end is not null order by r.repn"));
    db::Transaction work(acts);
    int count = 0;
    for (reports.open(); !reports.eof(); reports.next()) {
        const SankReport rep = SankReport::endDay(reports.fieldByName(QStringLiteral("REPN")).asInt(),
                                                  reports.fieldByName(QStringLiteral("DATE_END")).asDate());
        const bool accepted = reports.fieldByName(QStringLiteral("SEE")).asInt() == 1;
        const SankScope scope = OwnRows(rep, QStringLiteral("s."));
        db::Query marks(acts, QStringLiteral("select distinct coalesce(s.ID_AKT,0) id_akt from sank s where ") + scope.where
                                  + QStringLiteral(" and coalesce(s.ID_AKT,0)<=0"));
        scope.bind(marks);
        QList<int> found;
        for (marks.open(); !marks.eof(); marks.next())
            found << marks.fieldByName(QStringLiteral("ID_AKT")).asInt();
        for (int mark : found) {
            if ((mark == 0 && !accepted) || (mark == -1 && accepted)) {
                // Only the rows no act holds: a sanction already in an act keeps its act.
                SetReportMarks(acts, rep, accepted);
                ++count;
            }
        }
    }
    work.commit();
    return count;
}

int DeleteReExpertises(db::Connection& report, db::Connection& acts)
{
    // Both databases as one unit, in the one order of locks: the cases whose ЭКМП sums the
    // removed sanctions made are taken first, then the sanctions removed, then the sums lowered
    // and the expert marks set as the cases then stand. The sums commit first, with a record of
    // every acts row removed; should the acts commit not follow, the next writer of the case or
    // start removes exactly those rows (SANK_REEXP_PENDING).
    struct Removal {
        int repn = 0;
        QDate drep;
        QList<OwedReExpertise> rows;
    };
    int treated = 0;
    QList<qint64> cleared;
    QString actsFailure;
    db::inTurn(report, QStringLiteral("повторные экспертизы"), [&](db::Turn& turn) {
        treated = 0;
        cleared.clear();
        // Begun before the rows are read: the removal below removes exactly the rows read, and a
        // row another workplace changes meanwhile starts the unit over.
        db::Transaction actsWork(acts);
        QList<Removal> removals;
        QList<int> ids;
        {
            db::Query q(report, QStringLiteral("select distinct r.repn, r.date_end from stacion s join mtl m on "
                                               "m.id_ill=s.id_ill join reports r on r.repn=s.repn where r.see1=1 and "
                                               "r.see2=1 and r.oplat=m.oplat and r.inogor='0' order by r.repn"));
            for (q.open(); !q.eof(); q.next()) {
                // Every report of the query is treated, whether or not it has a row to remove.
                ++treated;
                Removal r{q.fieldByName(QStringLiteral("REPN")).asInt(), q.fieldByName(QStringLiteral("DATE_END")).asDate(), {}};
                const SankScope rows = ReExpertiseRows(r.repn, r.drep);
                db::Query found(acts, QStringLiteral("select S_CODE, IDCASE, S_SUM from free_sank where ") + rows.where
                                          + QStringLiteral(" order by S_CODE"));
                rows.bind(found);
                for (found.open(); !found.eof(); found.next()) {
                    r.rows.append({r.repn, r.drep, found.field(0).asInt64(), found.field(1).asInt(), found.field(2).asKopecks()});
                    ids << r.rows.last().idIll;
                }
                if (!r.rows.isEmpty())
                    removals << r;
            }
        }
        const ReportRows::Taken taken = ReportRows().cases(ids).take(report);
        // Rows a cut run of this tool removed from the sums and still owes the acts database
        // (read once their cases are held): removed now, their sums not lowered again.
        const QSet<qint64> owedBefore = OwedReExpertiseCodes(report);

        db::Query stored(report, QStringLiteral("select s.sum_ekmp from stacion s where s.id_ill=:id_ill and s.repn=:repn"));
        QList<OwedReExpertise> owed;
        for (const Removal& r : removals) {
            // Sanctions an act holds stay with their act (free_sank).
            QMap<int, qint64> lowered; // by case, kopecks
            QSet<int> touched;
            for (const OwedReExpertise& row : r.rows) {
                if (!db::taking(SanctionRowsName(r.repn), [&] { return RemoveReExpertise(acts, r.repn, r.drep, row.code); }))
                    continue;
                touched.insert(row.idIll);
                if (owedBefore.contains(row.code)) {
                    cleared << row.code;
                    continue;
                }
                lowered[row.idIll] += row.sum;
                owed << row;
                cleared << row.code;
            }
            if (touched.isEmpty())
                continue;
            for (auto it = lowered.cbegin(); it != lowered.cend(); ++it) {
                const int idcase = it.key();
                // The case's sum is lowered from what it holds now, never over an add of another
                // workplace: the case is held.
                if (!taken.holdsCase(idcase))
                    continue;
                stored.close();
                stored.setParam(QStringLiteral("id_ill"), idcase);
                stored.setParam(QStringLiteral("repn"), r.repn);
                stored.open();
                if (stored.isEmpty() || stored.fieldByName(QStringLiteral("SUM_EKMP")).isNull())
                    continue;
                const qint64 left = std::max<qint64>(0, stored.fieldByName(QStringLiteral("SUM_EKMP")).asKopecks() - it.value());
                // The case's ЭКМП rows that are left.
                const SankScope left3 = OwnRowsOfCase(SankReport::endDay(r.repn, r.drep), idcase);
                const bool anyLeft = !acts.scalar(QStringLiteral("select first 1 1 from sank where ") + left3.where
                                                      + QStringLiteral(" and S_TIP = 3"),
                                                  left3.params)
                                          .isNull();
                // No ЭКМП sanction left: the case has no ЭКМП sum, as when the last one is deleted by hand.
                db::Query set(report, QStringLiteral("update stacion s set s.sum_ekmp=:v where s.id_ill=:id_ill and s.repn=:repn"));
                if (left == 0 && !anyLeft)
                    set.setParamNull(QStringLiteral("v"));
                else
                    set.setKopecks(QStringLiteral("v"), left);
                set.setParam(QStringLiteral("id_ill"), idcase);
                set.setParam(QStringLiteral("repn"), r.repn);
                set.exec();
            }
            // The expert mark follows what the case has now, as the sanctions window sets it.
            for (int idcase : touched)
                if (taken.holdsCase(idcase))
                    WriteExpertMarkNow(report, acts, SankReport::endDay(r.repn, r.drep), idcase);
        }
        // What the acts database owes once the sums are committed; the next writer of a case or
        // start pays it should the acts commit fail.
        RecordOwedReExpertises(report, owed);
        // The sums first: a failure there takes the sanctions' removal back with it.
        actsFailure = CommitReportThenActs(turn, &actsWork, "reExpertises.betweenDatabases",
                                           QStringLiteral("Удаление повторных экспертиз"));
    });
    if (!actsFailure.isEmpty())
        throw std::runtime_error((QStringLiteral("Суммы ЭКМП случаев исправлены, но повторные экспертизы не удалось удалить "
                                                 "из базы актов: ")
                                  + actsFailure + QStringLiteral("\nОни будут удалены при следующем запуске программы."))
                                     .toStdString());
    ClearReExpertisesPending(report, cleared);
    return treated;
}

std::optional<InsurerCodes> ReadInsurerCodes(TWxDBase& data, QString* missing)
{
    QStringList absent;
    auto read = [&](const char* key) {
        const QString value = data.Settings ? data.Settings->readString(QStringLiteral("Params"), QLatin1String(key), QString()).trimmed()
                                            : QString();
        if (value.isEmpty())
            absent << QLatin1String(key);
        return value;
    };
    InsurerCodes codes;
    const QString own = read("OwnPolicyCode");
    codes.InsurerFedCode2778 = read("InsurerFedCode2778");
    codes.InsurerFedCode2779 = read("InsurerFedCode2779");
    bool ok = true;
    if (!own.isEmpty())
        codes.OwnPolicyCode = own.toInt(&ok);
    if (!ok)
        absent << QStringLiteral("OwnPolicyCode");
    if (!absent.isEmpty()) {
        if (missing)
            *missing = QStringLiteral("Не заданы коды страховых организаций в настройках (раздел [Params] файла "
                                      "vorlask.ini): ") + absent.join(QStringLiteral(", "));
        return std::nullopt;
    }
    return codes;
}

namespace {

// The moves of a run the acts database holds now: their records are done. A failure is logged
// only: the next start finds the moves done and marks them.
template <typename Changes>
void markRenumbered(db::Connection& report, int repn, const Changes& changes)
{
    if (changes.isEmpty())
        return;
    try {
        db::Transaction work(report);
        for (const auto& c : changes)
            report.execute(QStringLiteral("update SANK_RENUMBERED set DONE = 1 where S_CODE = :code and ID_REPORT = :repn"),
                           {{QStringLiteral("code"), c.code}, {QStringLiteral("repn"), repn}});
        work.commit();
    } catch (const std::exception& e) {
        log::write(QStringLiteral("Не удалось отметить исправленные номера случаев отчета %1: ").arg(repn)
                   + dialogs::describeFailure(e, QStringLiteral("Исправления для соответствия базе _514")));
    }
}

// The attachment the moves of sanctions' case numbers go through: a unit on it never waits, as
// every loop over many rows, so a sanction another workplace holds is left and named, and the
// others are moved.
class NoWaitMoves {
public:
    explicit NoWaitMoves(db::Connection& acts)
    {
        // A few updates need no cache: the engine's own.
        own_.open(acts.params().sideAttachment());
    }
    db::Connection& connection() { return own_; }
    // Within a unit begun by unit(): moves sanction `code` of the report's rows `scope` from
    // case number `oldCase` to `newCase` with the addressee `smo` unless an act holds it.
    // Nothing when another workplace holds the row (it stays as it is), else the rows moved.
    std::optional<int> move(const SankScope& scope, qint64 code, qint64 oldCase, const QVariant& newCase, const QString& smo)
    {
        try {
            return own_.execute(QStringLiteral("update free_sank set IDCASE = :new, SMO = :smo where ") + scope.where
                                    + QStringLiteral(" and S_CODE = :code and IDCASE = :old"),
                                scope.with({{QStringLiteral("new"), newCase},
                                            {QStringLiteral("smo"), smo},
                                            {QStringLiteral("code"), code},
                                            {QStringLiteral("old"), oldCase}}));
        } catch (const db::DbError& e) {
            // The engine undoes the refused statement alone; the unit goes on with the others.
            if (!e.heldElsewhere())
                throw;
            return std::nullopt;
        }
    }
    std::unique_ptr<db::Transaction> unit() { return std::make_unique<db::Transaction>(own_, db::LockWait::Refuse); }

    // In a unit of its own: moves sanction `code`, which act `akt` holds, from case number
    // `oldCase` to `newCase` with the addressee `smo`, and the act's row of the case with it:
    // the act then names the case by its new number as its sanction does. The act's row of the
    // old number stays while another sanction of the act (another report's, of another year or
    // kind of care) still carries that number. Nothing when another workplace holds one of the
    // rows (all stay as they are), else the sanctions moved.
    std::optional<int> moveInAct(const SankScope& scope, qint64 code, qint64 oldCase, const QVariant& newCase,
                                 const QString& smo, int akt)
    {
        const auto work = unit();
        try {
            const int n = own_.execute(QStringLiteral("update sank set IDCASE = :new, SMO = :smo where ") + scope.where
                                           + QStringLiteral(" and S_CODE = :code and IDCASE = :old and ID_AKT = :akt"),
                                       scope.with({{QStringLiteral("new"), newCase},
                                                   {QStringLiteral("smo"), smo},
                                                   {QStringLiteral("code"), code},
                                                   {QStringLiteral("old"), oldCase},
                                                   {QStringLiteral("akt"), akt}}));
            if (n > 0)
                followInAct(oldCase, newCase, akt);
            work->commit();
            return n;
        } catch (const db::DbError& e) {
            // The unit is undone whole: the sanction and the act's rows stay together.
            if (!e.heldElsewhere())
                throw;
            return std::nullopt;
        }
    }

private:
    // The act's row of the case follows its sanction to the new number.
    void followInAct(qint64 oldCase, const QVariant& newCase, int akt)
    {
        const QVariantMap oldRow{{QStringLiteral("old"), oldCase}, {QStringLiteral("akt"), akt}};
        if (own_.scalar(QStringLiteral("select 1 from Expertises where ForeignId = :old and ActId = :akt"), oldRow).isNull())
            return; // the act has no row of the case: nothing to follow
        const QVariantMap newRow{{QStringLiteral("new"), newCase}, {QStringLiteral("akt"), akt}};
        if (own_.scalar(QStringLiteral("select 1 from Expertises where ForeignId = :new and ActId = :akt"), newRow).isNull())
            own_.execute(QStringLiteral("insert into Expertises (ForeignId, ActId) values (:new, :akt)"), newRow);
        if (own_.scalar(QStringLiteral("select first 1 1 from sank where ID_AKT = :akt and IDCASE = :old"), oldRow).isNull())
            own_.execute(QStringLiteral("delete from Expertises where ForeignId = :old and ActId = :akt"), oldRow);
    }

    db::Connection own_{db::StatementPath::Direct};
};

QString sanctionLine(int repn, const QDate& end, qint64 code, qint64 oldCase, qint64 newCase)
{
    return QStringLiteral("отчет %1 от %2, санкция %3: номер случая %4 на %5")
        .arg(repn)
        .arg(end.toString(QStringLiteral("dd.MM.yyyy")))
        .arg(code)
        .arg(oldCase)
        .arg(newCase);
}

} // namespace

CaseNumbersResult FixActsCaseNumbers(db::Connection& report, db::Connection& acts, const InsurerCodes& codes)
{
    db::Query q(report, QStringLiteral(
        "select distinct r.date_beg, r.date_end, r.repn, s.idcase, s.id_ill, "
        "iif(trim(s.polis) in ('2778','2779'), cast(trim(s.polis) as integer), :own) polis from stacion s "
        "join mtl m on m.id_ill=s.id_ill join reports r on r.repn=s.repn join lpu_mcod lm on lm.lpu_id=r.lpu "
        "where r.see1=1 and r.see2=1 and r.oplat=m.oplat and r.oplat in (1,6,7) and (s.sum_mek is not null or "
        "s.sum_mee is not null or s.sum_ekmp is not null or s.smo_mee is not null or s.smo_ekmp is not null) "
        "order by r.repn, s.id_ill"));
    q.setParam(QStringLiteral("own"), codes.OwnPolicyCode);
    q.open();

    // The new key of every case, report by report. A case number that two cases of a report
    // share says nothing about whose a sanction is: such sanctions are left as they are.
    struct NewKey {
        QVariant idIll;
        QString smo;
        bool ambiguous = false;
    };
    struct Report {
        int repn = 0;
        QDate beg, end;
        QHash<qint64, NewKey> cases; // by IDCASE
    };
    QList<Report> reports;
    for (; !q.eof(); q.next()) {
        if (q.fieldByName(QStringLiteral("IDCASE")).isNull())
            continue;
        const int repn = q.fieldByName(QStringLiteral("REPN")).asInt();
        if (reports.isEmpty() || reports.last().repn != repn)
            reports.append({repn, q.fieldByName(QStringLiteral("DATE_BEG")).asDate(),
                            q.fieldByName(QStringLiteral("DATE_END")).asDate(), {}});
        const int polis = q.fieldByName(QStringLiteral("POLIS")).asInt();
        const QString tsmo = polis == 2778   ? codes.InsurerFedCode2778
                             : polis == 2779 ? codes.InsurerFedCode2779
                                             : QString::number(codes.OwnPolicyCode);
        const qint64 idcase = q.fieldByName(QStringLiteral("IDCASE")).asInt64();
        const QVariant idIll = q.fieldByName(QStringLiteral("ID_ILL")).value();
        auto& cases = reports.last().cases;
        auto it = cases.find(idcase);
        if (it == cases.end())
            cases.insert(idcase, {idIll, tsmo, false});
        else if (it->idIll.toLongLong() != idIll.toLongLong())
            it->ambiguous = true;
    }
    q.close();

    // Every case of the report, sanctioned or not: a sanction's number that is the ID_ILL of one
    // may already be written under it, and a register's number two of them have is no one's.
    QHash<int, QSet<qint64>> idIllsOf;
    for (Report& rep : reports) {
        db::Query ids(report, QStringLiteral("select id_ill, idcase from stacion where repn = :repn"));
        ids.setParam(QStringLiteral("repn"), rep.repn);
        for (ids.open(); !ids.eof(); ids.next()) {
            const qint64 idIll = ids.field(0).asInt64();
            idIllsOf[rep.repn].insert(idIll);
            if (ids.field(1).isNull())
                continue;
            const auto it = rep.cases.find(ids.field(1).asInt64());
            if (it != rep.cases.end() && it->idIll.toLongLong() != idIll)
                it->ambiguous = true;
        }
    }

    // The tool records every sanction it moves (SANK_RENUMBERED: the old and the new case
    // number) before it moves it, and for every report the last sanction it looked at
    // (SANK_RENUMBERED_REPORTS). A later run leaves a recorded sanction alone unless the acts
    // database lost its move (it still carries the old number: the run was cut between the two
    // databases), and leaves the report's later sanctions alone: the windows and the intake
    // write them under ID_ILL already. What the numbers look like decides nothing.
    for (const char* table : {"SANK_RENUMBERED", "SANK_RENUMBERED_REPORTS"})
        if (report.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :t"),
                          {{QStringLiteral("t"), QString::fromLatin1(table)}})
                .isNull())
            throw std::runtime_error(QStringLiteral("В базе данных нет таблицы %1: база не приведена к версии программы "
                                                    "(войдите в программу как администратор базы данных).")
                                         .arg(QString::fromLatin1(table))
                                         .toStdString());
    CaseNumbersResult result;
    NoWaitMoves moves(acts);
    for (const Report& rep : reports) {
        const SankReport period = SankReport::period(rep.repn, rep.beg, rep.end);
        const QVariantMap key{{QStringLiteral("repn"), rep.repn},
                              {QStringLiteral("dfrom"), period.from},
                              {QStringLiteral("dto"), period.to}};
        const QVariant lastLooked = report.scalar(QStringLiteral("select LAST_CODE from SANK_RENUMBERED_REPORTS where "
                                                                 "ID_REPORT = :repn and DATE_FROM = :dfrom and DATE_TO = :dto"),
                                                  key);
        struct Moved {
            qint64 oldCase = 0;
            QVariant newCase;
            QString smo;
        };
        QHash<qint64, Moved> recorded; // by S_CODE
        {
            db::Query q(report, QStringLiteral("select S_CODE, IDCASE_OLD, IDCASE_NEW, SMO_NEW from SANK_RENUMBERED "
                                               "where ID_REPORT = :repn and DATE_REPORT between :dfrom and :dto"));
            for (auto it = key.cbegin(); it != key.cend(); ++it)
                q.setParam(it.key(), it.value());
            for (q.open(); !q.eof(); q.next())
                recorded.insert(q.fieldByName(QStringLiteral("S_CODE")).asInt64(),
                                {q.fieldByName(QStringLiteral("IDCASE_OLD")).asInt64(),
                                 q.fieldByName(QStringLiteral("IDCASE_NEW")).value(),
                                 q.fieldByName(QStringLiteral("SMO_NEW")).asString().trimmed()});
        }

        const SankScope scope = OwnRows(period);
        struct Change {
            qint64 code = 0;
            QDate date;
            qint64 oldCase = 0;
            QVariant newCase;
            QString smo;
            bool record = false; // not yet recorded
            int akt = 0;         // the act that holds the sanction, 0 when none
        };
        QList<Change> changes;
        qint64 lastCode = 0;
        {
            db::Query rows(acts, QStringLiteral("select S_CODE, IDCASE, SMO, DATE_REPORT, coalesce(ID_AKT, 0) ID_AKT from sank where ")
                                     + scope.where + QStringLiteral(" order by S_CODE"));
            scope.bind(rows);
            for (rows.open(); !rows.eof(); rows.next()) {
                const qint64 code = rows.fieldByName(QStringLiteral("S_CODE")).asInt64();
                lastCode = std::max(lastCode, code);
                if (rows.fieldByName(QStringLiteral("IDCASE")).isNull())
                    continue;
                const qint64 idcase = rows.fieldByName(QStringLiteral("IDCASE")).asInt64();
                const QDate date = rows.fieldByName(QStringLiteral("DATE_REPORT")).asDate();
                const int akt = std::max(0, rows.fieldByName(QStringLiteral("ID_AKT")).asInt());
                const auto done = recorded.constFind(code);
                if (done != recorded.constEnd()) {
                    // Moved by an earlier run; again only when the acts database lost the move.
                    const bool lost = idcase == done->oldCase
                        && (done->oldCase != done->newCase.toLongLong()
                            || rows.fieldByName(QStringLiteral("SMO")).asString().trimmed() != done->smo);
                    if (lost)
                        changes.append({code, date, done->oldCase, done->newCase, done->smo, false, akt});
                    continue;
                }
                // Written after an earlier run looked at the report: under its ID_ILL already.
                if (!lastLooked.isNull() && code > lastLooked.toLongLong())
                    continue;
                const auto it = rep.cases.constFind(idcase);
                if (it == rep.cases.constEnd())
                    continue;
                // A number that two cases of the report have in the register, or that is the
                // register's number of one case and the ID_ILL of another, does not tell whose
                // sanction it is: it is listed for the administrator and stays.
                const bool alsoIdIll = it->idIll.toLongLong() != idcase && idIllsOf.value(rep.repn).contains(idcase);
                if (it->ambiguous || alsoIdIll) {
                    result.unclear << QStringLiteral("отчет %1 от %2, санкция %3: номер случая %4 %5")
                                          .arg(rep.repn)
                                          .arg(rep.end.toString(QStringLiteral("dd.MM.yyyy")))
                                          .arg(code)
                                          .arg(idcase)
                                          .arg(it->ambiguous ? QStringLiteral("в реестре у нескольких случаев отчета")
                                                             : QStringLiteral("в реестре у случая %1 и ID_ILL другого случая")
                                                                   .arg(it->idIll.toLongLong()));
                    continue;
                }
                // A sanction an act holds moves too, the act's row of the case with it.
                changes.append({code, date, idcase, it->idIll, it->smo, true, akt});
            }
        }

        // The records first, in the report database's own unit of work: a cut before the acts
        // database follows leaves them, and the next run finishes the moves they name.
        {
            db::Transaction work(report);
            for (const Change& c : changes)
                if (c.record)
                    report.execute(QStringLiteral("insert into SANK_RENUMBERED (S_CODE, ID_REPORT, DATE_REPORT, IDCASE_OLD, "
                                                  "IDCASE_NEW, SMO_NEW, DONE) values (:code, :repn, :drep, :old, :new, :smo, 0)"),
                                   {{QStringLiteral("code"), c.code},
                                    {QStringLiteral("repn"), rep.repn},
                                    {QStringLiteral("drep"), c.date},
                                    {QStringLiteral("old"), c.oldCase},
                                    {QStringLiteral("new"), c.newCase},
                                    {QStringLiteral("smo"), c.smo}});
            // A report with no sanction yet has not been looked at: what it gets later may come
            // under the register's numbers all the same.
            if (lastLooked.isNull() && lastCode > 0) {
                QVariantMap p = key;
                p.insert(QStringLiteral("last"), lastCode);
                report.execute(QStringLiteral("insert into SANK_RENUMBERED_REPORTS (ID_REPORT, DATE_FROM, DATE_TO, LAST_CODE) "
                                              "values (:repn, :dfrom, :dto, :last)"),
                               p);
            }
            work.commit();
        }
        os::killPoint("caseNumbers.betweenDatabases");

        QSet<qint64> treated;
        QList<Change> settled; // moved, or found no longer to move
        const auto moved = [&](const Change& c, const std::optional<int>& n) {
            if (!n) {
                result.held << sanctionLine(rep.repn, rep.end, c.code, c.oldCase, c.newCase.toLongLong());
                return;
            }
            result.rows += *n;
            if (*n > 0)
                treated.insert(c.newCase.toLongLong());
            settled << c;
        };
        {
            const auto work = moves.unit();
            for (const Change& c : changes)
                if (c.akt == 0)
                    moved(c, moves.move(scope, c.code, c.oldCase, c.newCase, c.smo));
            work->commit();
        }
        // Each sanction an act holds in a unit of its own with the act's row.
        for (const Change& c : changes)
            if (c.akt > 0)
                moved(c, moves.moveInAct(scope, c.code, c.oldCase, c.newCase, c.smo, c.akt));
        result.cases += int(treated.size());
        markRenumbered(report, rep.repn, settled);
    }
    for (const QString& line : result.held)
        log::write(QStringLiteral("Исправления для соответствия базе _514: не исправлено сейчас, с санкцией работают на другом "
                                  "рабочем месте (исправит следующий запуск программы), ")
                   + line);
    for (const QString& line : result.unclear)
        log::write(QStringLiteral("Исправления для соответствия базе _514: не исправлено, ") + line);
    return result;
}

int FinishCaseNumbers(db::Connection& report, db::Connection& acts)
{
    if (report.scalar(QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = 'SANK_RENUMBERED' "
                                     "and rdb$field_name = 'DONE'"))
            .isNull())
        return 0;
    struct Move {
        qint64 code = 0;
        QDate date;
        qint64 oldCase = 0;
        qint64 newCase = 0;
        QString smo;
        // Written by a version that kept no mark of the move reaching the acts database (DONE
        // null): its run may as well have ended whole.
        bool unmarked = false;
    };
    QMap<int, QList<Move>> byReport;
    {
        db::Query q(report, QStringLiteral("select S_CODE, ID_REPORT, DATE_REPORT, IDCASE_OLD, IDCASE_NEW, SMO_NEW, DONE from "
                                           "SANK_RENUMBERED where coalesce(DONE, 0) = 0 order by ID_REPORT, S_CODE"));
        for (q.open(); !q.eof(); q.next())
            byReport[q.fieldByName(QStringLiteral("ID_REPORT")).asInt()].append(
                {q.fieldByName(QStringLiteral("S_CODE")).asInt64(), q.fieldByName(QStringLiteral("DATE_REPORT")).asDate(),
                 q.fieldByName(QStringLiteral("IDCASE_OLD")).asInt64(), q.fieldByName(QStringLiteral("IDCASE_NEW")).asInt64(),
                 q.fieldByName(QStringLiteral("SMO_NEW")).asString().trimmed(), q.fieldByName(QStringLiteral("DONE")).isNull()});
    }
    int total = 0;
    std::optional<NoWaitMoves> moves;
    for (auto it = byReport.cbegin(); it != byReport.cend(); ++it) {
        const int repn = it.key();
        try {
            int moved = 0;
            QList<qint64> done, undone;
            int cut = 0; // undone moves known to be of a run that was cut
            int held = 0; // sanctions another workplace holds: their records stay for the next start
            QList<std::pair<Move, int>> inActs; // sanctions an act holds, with the act
            {
                if (!moves)
                    moves.emplace(acts);
                db::Connection& own = moves->connection();
                const auto work = moves->unit();
                for (const Move& m : it.value()) {
                    // The sanction on the day it was recorded with, of this report only.
                    const SankScope scope = OwnRows(SankReport::endDay(repn, m.date));
                    db::Query row(own, QStringLiteral("select IDCASE, SMO, coalesce(ID_AKT, 0) as AKT from sank where ")
                                            + scope.where + QStringLiteral(" and S_CODE = :code"));
                    scope.bind(row);
                    row.setParam(QStringLiteral("code"), m.code);
                    row.open();
                    const bool there = !row.eof();
                    const qint64 idcase = there ? row.fieldByName(QStringLiteral("IDCASE")).asInt64() : 0;
                    const QString smo = there ? row.fieldByName(QStringLiteral("SMO")).asString().trimmed() : QString();
                    const int akt = there ? std::max(0, row.fieldByName(QStringLiteral("AKT")).asInt()) : 0;
                    row.close();
                    // A move that kept the number changed only the addressee.
                    if (there && idcase == m.newCase && (m.oldCase != m.newCase || smo == m.smo)) {
                        done << m.code; // the acts database holds the move
                    } else if (there && idcase == m.oldCase) {
                        // A sanction an act took meanwhile moves with the act's row of the case.
                        if (akt > 0) {
                            inActs << std::pair{m, akt};
                            continue;
                        }
                        const std::optional<int> n = moves->move(scope, m.code, m.oldCase, m.newCase, m.smo);
                        if (!n) {
                            ++held;
                            continue;
                        }
                        moved += *n;
                        done << m.code;
                    } else {
                        undone << m.code; // gone, or given another number since
                        // A record of this version is of a run cut between the databases; an
                        // unmarked one only while the sanction still carries the number it had:
                        // gone or numbered anew, it may have been changed after a run that ended
                        // whole.
                        if (!m.unmarked || (there && idcase == m.oldCase))
                            ++cut;
                    }
                }
                work->commit();
            }
            for (const auto& [m, akt] : inActs) {
                const std::optional<int> n =
                    moves->moveInAct(OwnRows(SankReport::endDay(repn, m.date)), m.code, m.oldCase, m.newCase, m.smo, akt);
                if (!n) {
                    ++held;
                    continue;
                }
                moved += *n;
                done << m.code;
            }
            db::Transaction work(report);
            for (qint64 code : done)
                report.execute(QStringLiteral("update SANK_RENUMBERED set DONE = 1 where S_CODE = :code"), {{QStringLiteral("code"), code}});
            for (qint64 code : undone)
                report.execute(QStringLiteral("delete from SANK_RENUMBERED where S_CODE = :code"), {{QStringLiteral("code"), code}});
            work.commit();
            total += moved;
            if (moved > 0)
                log::write(QStringLiteral("Завершено прерванное исправление для соответствия базе _514: исправлено %1 санкций "
                                          "отчета %2")
                               .arg(moved)
                               .arg(repn));
            if (held > 0)
                log::write(QStringLiteral("Прерванное исправление для соответствия базе _514 отчета %1 не завершено для %2 "
                                          "санкций: с ними сейчас работают на другом рабочем месте; их исправит следующий "
                                          "запуск программы")
                               .arg(repn)
                               .arg(held));
            if (cut > 0)
                log::write(QStringLiteral("Прерванное исправление для соответствия базе _514 не завершено для %1 санкций отчета "
                                          "%2: они удалены или изменены после прерывания; номер случая в них оставлен, запись "
                                          "об исправлении снята")
                               .arg(cut)
                               .arg(repn));
        } catch (const std::exception& e) {
            log::write(QStringLiteral("Не удалось завершить прерванное исправление для соответствия базе _514 отчета %1, будет "
                                      "повторено при следующем запуске: ")
                           .arg(repn)
                       + dialogs::describeFailure(e, QStringLiteral("Исправления для соответствия базе _514")));
        }
    }
    return total;
}

namespace {

// The first lines of a list for a message; a long list is read in the log, which holds it whole.
QString shownLines(const QStringList& lines)
{
    constexpr int Shown = 10;
    QString text;
    for (int i = 0; i < std::min<int>(Shown, int(lines.size())); ++i)
        text += QStringLiteral("\n") + lines.at(i);
    if (lines.size() > Shown)
        text += QStringLiteral("\n... и еще %1").arg(lines.size() - Shown);
    return text;
}

} // namespace

QString CaseNumbersMessage(const CaseNumbersResult& r)
{
    QString text = QStringLiteral("Исправлено %1 записей").arg(r.cases);
    if (!r.held.isEmpty()) {
        text += QStringLiteral("\nНе исправлено %1 записей: с ними сейчас работают на другом рабочем месте. Исправление "
                               "этих записей сохранено и будет завершено при следующем запуске программы (или повторным "
                               "исправлением):")
                    .arg(r.held.size());
        text += shownLines(r.held);
    }
    if (!r.unclear.isEmpty()) {
        text += QStringLiteral("\nНе исправлено %1 записей: по номеру случая нельзя определить, чья это санкция "
                               "(исправьте их вручную; весь список в журнале программы):")
                    .arg(r.unclear.size());
        text += shownLines(r.unclear);
    }
    return text;
}

SanctionCheck CheckSanctionSums(db::Connection& report, db::Connection& acts, const QString& folder)
{
    SanctionCheck check;
    QDir().mkpath(folder);
    check.path = QDir(folder).filePath(QStringLiteral("Akt_Err.txt"));
    // Created or emptied; a link in its place is removed, never followed.
    if (QFileInfo(check.path).isSymLink())
        QFile::remove(check.path);
    QFile file(check.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("Не удается создать файл \"%1\"").arg(check.path).toStdString());
    QStringEncoder cp1251("windows-1251");

    db::Query stored(report, QStringLiteral("select ") + StoredSumsOfKinds()
                                 + QStringLiteral(" from stacion s where s.id_ill=:id_ill"));
    auto storedSums = [&stored](const QVariant& idIll) -> std::optional<std::array<qint64, 4>> {
        stored.close();
        stored.setParam(QStringLiteral("id_ill"), idIll);
        stored.open();
        if (stored.isEmpty())
            return std::nullopt;
        return std::array<qint64, 4>{0, stored.fieldByName(QStringLiteral("MEK")).asKopecks(),
                                     stored.fieldByName(QStringLiteral("MEE")).asKopecks(),
                                     stored.fieldByName(QStringLiteral("EKMP")).asKopecks()};
    };

    // 1. Acts rows without an act against the stored sums, case by case: the rows of this
    // database's reports, in the order of their dates, reports and cases.
    struct ActsRow {
        QDate date;
        int repn = 0;
        QVariant idcase;
        qint64 code = 0;
        int kind = 0;
        qint64 sum = 0;
    };
    QList<ActsRow> actsRows;
    for (const SankReport& rep : ReportsOfDatabase(report)) {
        const SankScope scope = OwnRows(rep, QStringLiteral("s."));
        db::Query rows(acts, QStringLiteral("select s.DATE_REPORT, s.ID_REPORT, s.IDCASE, s.S_CODE, s.S_TIP, s.S_SUM from sank s where ")
                                 + scope.where + QStringLiteral(" and s.ID_AKT is null and s.DATE_REPORT>=:MD"));
        scope.bind(rows);
        rows.setParam(QStringLiteral("MD"), QDate(2016, 1, 1));
        for (rows.open(); !rows.eof(); rows.next())
            actsRows.append({rows.fieldByName(QStringLiteral("DATE_REPORT")).asDate(),
                             rows.fieldByName(QStringLiteral("ID_REPORT")).asInt(),
                             rows.fieldByName(QStringLiteral("IDCASE")).value(),
                             rows.fieldByName(QStringLiteral("S_CODE")).asInt64(),
                             rows.fieldByName(QStringLiteral("S_TIP")).asInt(),
                             rows.fieldByName(QStringLiteral("S_SUM")).asKopecks()});
    }
    std::stable_sort(actsRows.begin(), actsRows.end(), [](const ActsRow& a, const ActsRow& b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.repn != b.repn)
            return a.repn < b.repn;
        return a.idcase.toLongLong() < b.idcase.toLongLong();
    });
    QVariant groupCase;
    std::array<qint64, 4> sums{};
    std::array<bool, 4> present{};
    bool inGroup = false;
    auto finishGroup = [&] {
        if (!inGroup)
            return;
        const auto storedValues = storedSums(groupCase);
        for (int kind = 1; kind <= 3; ++kind) {
            if (!present[kind])
                continue;
            ++check.total;
            if (!storedValues || (*storedValues)[kind] != sums[kind])
                ++check.toAdd;
        }
        sums = {};
        present = {};
        inGroup = false;
    };
    qint64 lastCode = 0;
    for (const ActsRow& row : actsRows) {
        if (inGroup && row.idcase != groupCase)
            finishGroup();
        if (!inGroup) {
            groupCase = row.idcase;
            inGroup = true;
        }
        if (row.code == lastCode)
            continue;
        lastCode = row.code;
        if (row.kind >= 1 && row.kind <= 3) {
            sums[row.kind] += row.sum;
            present[row.kind] = true;
        }
    }
    finishGroup();

    // 2. Stored sums against the acts rows of the case's report: a kind expected before a later
    // kind's row and missing is a sanction not linked to the expertise.
    db::Query cases(report, QStringLiteral(
        "select distinct s.id_ill, r.repn, r.date_beg, r.date_end, ") + StoredSumsOfKinds() + QStringLiteral(" "
        "from stacion s join mtl m on m.id_ill=s.id_ill join reports r on r.repn=s.repn "
        "where r.see1=1 and r.see2=1 and r.oplat in (1,6,7) and m.oplat=r.oplat and (s.sum_mek is not null or "
        "s.sum_mee is not null or s.sum_ekmp is not null) "
        "order by s.id_ill"));
    cases.open();
    for (; !cases.eof(); cases.next()) {
        const QVariant idIll = cases.fieldByName(QStringLiteral("ID_ILL")).value();
        const std::array<bool, 4> has = {false, cases.fieldByName(QStringLiteral("MEK")).asKopecks() > -500000,
                                         cases.fieldByName(QStringLiteral("MEE")).asKopecks() > -500000,
                                         cases.fieldByName(QStringLiteral("EKMP")).asKopecks() > -500000};
        const SankScope scope = OwnRowsOfCase(
            SankReport::period(cases.fieldByName(QStringLiteral("REPN")).asInt(),
                               cases.fieldByName(QStringLiteral("DATE_BEG")).asDate(),
                               cases.fieldByName(QStringLiteral("DATE_END")).asDate()),
            idIll, QStringLiteral("s."));
        db::Query caseRows(acts, QStringLiteral("select s.S_TIP from sank s where ") + scope.where
                                     + QStringLiteral(" order by s.S_TIP"));
        scope.bind(caseRows);
        caseRows.open();
        bool flagged = false;
        if (caseRows.isEmpty()) {
            flagged = has[1] || has[2] || has[3];
        } else {
            QList<int> kinds;
            for (; !caseRows.eof(); caseRows.next())
                kinds << caseRows.fieldByName(QStringLiteral("S_TIP")).asInt();
            int j = 0;
            // The first row is looked at twice: the walk moves on only after its first step.
            for (int step = 0, i = 0; i < kinds.size(); ++step) {
                const int t = kinds[i];
                if (j > 0 && t > j)
                    flagged = true;
                if (t == j || j == 0) {
                    if (j == 0 && has[1])
                        j = 1;
                    else if (j < 2 && has[2])
                        j = 2;
                    else if (j < 3 && has[3])
                        j = 3;
                }
                if (step > 0)
                    ++i;
            }
        }
        if (flagged) {
            file.write(cp1251.encode(idIll.toString() + QStringLiteral(" - несвязанные санкции в экспертизе\r\n")));
            ++check.unlinked;
        }
        QCoreApplication::processEvents();
    }
    file.close();
    return check;
}

QString SanctionCheckMessage(const SanctionCheck& c)
{
    return QStringLiteral("Всего карт с санкциями - %1\nИз них нужно добавить в экспертизу - %2\n"
                          "Карт с несвязанными санкциями в экспертизе - %3\nФайл с ошибками - %4")
        .arg(c.total)
        .arg(c.toAdd)
        .arg(c.unlinked)
        .arg(QDir::toNativeSeparators(c.path));
}

// ---- the address codes ---------------------------------------------------------------------

namespace {

QString personKey(const QString& family, const QString& name, const QString& father, const QString& birthday)
{
    return family + QLatin1Char('\x1f') + name + QLatin1Char('\x1f') + father + QLatin1Char('\x1f') + birthday;
}

// The register's records by surname, first name, patronymic and birth date (the key of its
// index files), each the first record of its key in file order.
QHash<QString, dbf::DbfRecord> registerIndex(const dbf::DbfTable& table)
{
    QHash<QString, dbf::DbfRecord> index;
    for (dbf::DbfCursor c(table); !c.eof(); c.next()) {
        const dbf::DbfRecord& r = c.record();
        const QString key = personKey(r.text(QStringLiteral("FAMILY")).trimmed(), r.text(QStringLiteral("NAME")).trimmed(),
                                      r.text(QStringLiteral("FATHER")).trimmed(), r.text(QStringLiteral("BIRTHDAY")).trimmed());
        if (!index.contains(key))
            index.insert(key, r);
    }
    return index;
}

dbf::DbfTable openRegisterTable(const QString& folder, const QString& name)
{
    const QString path = dbf::resolveFile(folder, name);
    if (path.isEmpty())
        throw std::runtime_error(QStringLiteral("Не найден файл \"%1\" в папке \"%2\"").arg(name, folder).toStdString());
    dbf::OpenOptions options;
    options.fallbackCodePage = dbf::CodePage::Cp866;
    return dbf::DbfTable::open(path, options);
}

int gsOf(const dbf::DbfRecord& r)
{
    return r.text(QStringLiteral("NUMRAZR")).trimmed() == QStringLiteral("С") ? 2 : 1;
}

} // namespace

AddressResult FillAddressCodes(db::Connection& report, const QString& polisFolder, const QString& dbVersion)
{
    if (polisFolder.trimmed().isEmpty())
        throw std::runtime_error("Не указан путь к базе застрахованных");
    dbf::DbfTable polis;
    dbf::DbfTable archive;
    try {
        polis = openRegisterTable(polisFolder, QStringLiteral("polis.dbf"));
        archive = openRegisterTable(polisFolder, QStringLiteral("archive.dbf"));
    } catch (const dbf::DbfError& e) {
        throw std::runtime_error(e.message().toStdString());
    }
    bool ok = false;
    const QString tail = dbVersion.right(4);
    const int script = tail.toInt(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("\"%1\" не является номером версии базы").arg(tail).toStdString());
    if (script < 469)
        throw std::runtime_error("Необходимо обновить базу до версии _469 или выше");

    AddressResult result;
    db::Transaction work(report);
    // 1. By the settlement code.
    db::Query codes(report, QStringLiteral(
        "select distinct s.okatog from stacion s join mtl m on m.id_ill=s.id_ill join reports r on r.repn=s.repn "
        "where r.see1=1 and r.see2=1 and r.oplat=m.oplat and coalesce(s.okatog,'')<>'' and s.kl_reg is null "
        "order by s.okatog"));
    codes.open();
    db::Query kladr(report, QStringLiteral("select k.c_reg, k.c_rayon, k.c_gorod, k.c_punkt, k.c_street from kladr k "
                                           "where k.okatd=:okato order by k.c_rayon, k.c_gorod, k.c_punkt, k.c_street"));
    for (; !codes.eof(); codes.next()) {
        const QString okato = codes.fieldByName(QStringLiteral("OKATOG")).asString().trimmed();
        kladr.close();
        kladr.setParam(QStringLiteral("okato"), okato);
        kladr.open();
        if (kladr.isEmpty())
            continue;
        report.execute(QStringLiteral("update stacion s set s.kl_reg=:reg, s.kl_ray=:ray, s.kl_g=:g, s.kl_punkt=:punkt, "
                                      "s.kl_street=:str where s.okatog=:okato"),
                       {{QStringLiteral("reg"), kladr.fieldByName(QStringLiteral("C_REG")).asString()},
                        {QStringLiteral("ray"), kladr.fieldByName(QStringLiteral("C_RAYON")).asString()},
                        {QStringLiteral("g"), kladr.fieldByName(QStringLiteral("C_GOROD")).asString()},
                        {QStringLiteral("punkt"), kladr.fieldByName(QStringLiteral("C_PUNKT")).asString()},
                        {QStringLiteral("str"), kladr.fieldByName(QStringLiteral("C_STREET")).asString()},
                        {QStringLiteral("okato"), codes.fieldByName(QStringLiteral("OKATOG")).value()}});
        ++result.bySettlement;
    }

    // 2. By the person, in the register and then in its archive.
    const auto polisIndex = registerIndex(polis);
    const auto archiveIndex = registerIndex(archive);
    db::Query people(report, QStringLiteral(
        "select distinct s.id_ill, s.family, s.name, s.father, s.dr, s.seria, s.number from stacion s "
        "join mtl m on m.id_ill=s.id_ill join reports r on r.repn=s.repn where r.see1=1 and r.see2=1 and "
        "r.oplat=m.oplat and s.kl_reg is null and r.inogor='0'"));
    people.open();
    auto name = [&people](const char* field) {
        return CapitalizeWords(CapitalizeFirst(people.fieldByName(QLatin1String(field)).asString().trimmed()));
    };
    for (; !people.eof(); people.next()) {
        const QString key = personKey(name("FAMILY"), name("NAME"), name("FATHER"),
                                      people.fieldByName(QStringLiteral("DR")).asDate().toString(QStringLiteral("dd.MM.yyyy")));
        const QVariant idIll = people.fieldByName(QStringLiteral("ID_ILL")).value();
        if (const auto it = polisIndex.constFind(key); it != polisIndex.constEnd()) {
            const dbf::DbfRecord& r = it.value();
            report.execute(QStringLiteral("update stacion s set s.g_s=:gs, s.kl_reg=:reg, s.kl_ray=:ray, s.kl_g=:g, "
                                          "s.kl_punkt=:punkt, s.kl_street=:str where s.id_ill=:id_ill"),
                           {{QStringLiteral("gs"), gsOf(r)},
                            {QStringLiteral("reg"), r.text(QStringLiteral("CC_F"))},
                            {QStringLiteral("ray"), r.text(QStringLiteral("RRR_F"))},
                            {QStringLiteral("g"), r.text(QStringLiteral("GGG_F"))},
                            {QStringLiteral("punkt"), r.text(QStringLiteral("PPP_F"))},
                            {QStringLiteral("str"), r.text(QStringLiteral("YYYY_F"))},
                            {QStringLiteral("id_ill"), idIll}});
            ++result.byRegister;
        } else if (const auto at = archiveIndex.constFind(key); at != archiveIndex.constEnd()) {
            report.execute(QStringLiteral("update stacion s set s.g_s=:gs where s.id_ill=:id_ill"),
                           {{QStringLiteral("gs"), gsOf(at.value())}, {QStringLiteral("id_ill"), idIll}});
            ++result.byArchive;
        }
        QCoreApplication::processEvents();
    }
    work.commit();
    return result;
}

// ---- the questionnaire ---------------------------------------------------------------------

QString AnketaConnectionString(const QString& actsConnection)
{
    const QString key = QStringLiteral("Initial Catalog=");
    const qsizetype at = actsConnection.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + key.size();
    qsizetype to = actsConnection.indexOf(QLatin1Char(';'), from);
    if (to < 0)
        to = actsConnection.size();
    QString copy = actsConnection;
    copy.replace(from, to - from, QStringLiteral("Anketa"));
    return copy;
}

int FillSelections(db::Connection& report, db::Connection& catalogue, int year)
{
    db::Query q(report, QStringLiteral(
        "select lm.mcod, lm.name, smo.smocod, t.pol, t.TS, t.v_grp, CAST(count(*) AS INTEGER) cnt from "
        "(select distinct r.lpu, s.family, s.name, s.father, s.dr, s.polis, s.pol, iif(r.tip_stac=1,1,2) TS, "
        "iif(s.vozrast<14,0,iif(s.vozrast<18,14,iif(s.vozrast<65-s.pol*5,18,65-s.pol*5))) v_grp from stacion s "
        "join mtl m on m.id_ill=s.id_ill join reports r on r.repn=s.repn where r.see1=1 and r.see2=1 and "
        "r.oplat in (1,6,7) and r.date_beg>=:dbeg and r.date_end<=:dend and r.inogor='0' and m.oplat=r.oplat) t "
        "join lpu_mcod lm on lm.lpu_id=t.lpu join smo on smo.o_cod=t.polis "
        "group by lm.mcod, lm.name, smo.smocod, t.pol, t.TS, t.v_grp"));
    q.setParam(QStringLiteral("dbeg"), dayStart(QDate(year, 1, 1)));
    q.setParam(QStringLiteral("dend"), dayStart(QDate(year, 12, 31)));
    q.open();
    db::Transaction work(catalogue);
    catalogue.execute(QStringLiteral("delete from Selections where \"YEAR\"=:year and Usl_ok in (1,2)"),
                      {{QStringLiteral("year"), year}});
    db::Query ins(catalogue, QStringLiteral("insert into Selections (Age, \"COUNT\", MOcode, Sex, SMOcode, Usl_ok, \"YEAR\") "
                                            "values(:Age, :Count, :MOcode, :Sex, :SMOcode, :Usl_ok, :Year)"));
    int rows = 0;
    for (; !q.eof(); q.next(), ++rows) {
        ins.setParam(QStringLiteral("Age"), q.fieldByName(QStringLiteral("V_GRP")).asInt());
        ins.setParam(QStringLiteral("Count"), q.fieldByName(QStringLiteral("CNT")).asInt());
        ins.setParam(QStringLiteral("MOcode"), q.fieldByName(QStringLiteral("MCOD")).asInt());
        ins.setParam(QStringLiteral("Sex"), q.fieldByName(QStringLiteral("POL")).asInt() - 1);
        ins.setParam(QStringLiteral("SMOcode"), q.fieldByName(QStringLiteral("SMOCOD")).asInt());
        ins.setParam(QStringLiteral("Usl_ok"), q.fieldByName(QStringLiteral("TS")).asInt());
        ins.setParam(QStringLiteral("Year"), year);
        ins.exec();
    }
    work.commit();
    return rows;
}

void RunQuestionnaire(TWxDBase& data, const std::function<std::optional<int>(int)>& askYear)
{
    if (!data.AdoEnabled)
        return;
    const std::optional<int> year = askYear(2016);
    if (!year)
        return;
    const QString copy = AnketaConnectionString(data.ActsConnectionString());
    if (copy.isEmpty()) {
        dialogs::dialogs().error(QStringLiteral("Ошибка"),
                                 QStringLiteral("В настройке подключения к базе актов (AKTConStr) не указан каталог "
                                                "(\"Initial Catalog=\"): таблица для анкетирования не заполнена"));
        return;
    }
    const bool wasConnected = data.con1.isOpen();
    // The acts connection gets its own settings back in every case.
    struct Restore {
        TWxDBase& data;
        bool reconnect;
        ~Restore()
        {
            data.con1.close();
            if (reconnect)
                data.ConnectActs();
        }
    } restore{data, wasConnected};
    data.con1.close();
    try {
        data.con1.open(data.ActsConnectionParams(copy));
    } catch (const std::exception& e) {
        // A file another program holds under another lock folder: that program is named, with
        // what to do.
        const auto* held = dynamic_cast<const db::OtherLockFolderError*>(&e);
        dialogs::dialogs().error(QStringLiteral("Ошибка"), QStringLiteral("Не удалось подключиться к базе анкетирования!")
                                                               + (held ? u'\n' + held->message() : QString()));
        return;
    }
    if (FillSelections(data.MainSDB, data.con1, *year) == 0)
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("За указанный период данных не найдено"));
    dialogs::dialogs().information(QStringLiteral("Информация"),
                                   QStringLiteral("Заполнение таблицы за %1 успешно завершено").arg(*year));
}

// ---- hospitals -----------------------------------------------------------------------------

QStringList HospitalsWithReports(db::Connection& report, int keepId)
{
    db::Query q(report, QStringLiteral("select l.id, trim(l.name) as name, count(*) as cnt from lpu l "
                                       "join reports r on r.lpu = l.id where l.id <> :id "
                                       "group by l.id, l.name order by l.id"));
    q.setParam(QStringLiteral("id"), keepId);
    QStringList names;
    for (q.open(); !q.eof(); q.next())
        names << QStringLiteral("%1 (код %2, отчетов: %3)")
                     .arg(q.fieldByName(QStringLiteral("NAME")).asString())
                     .arg(q.fieldByName(QStringLiteral("ID")).asInt())
                     .arg(q.fieldByName(QStringLiteral("CNT")).asInt());
    return names;
}

QString HospitalsWithReportsMessage(const QStringList& names)
{
    return QStringLiteral("ЛПУ не удалены: по следующим ЛПУ в базе есть отчеты, их удаление стерло бы реестры "
                          "и оставило санкции без отчетов:\n")
        + names.join(QLatin1Char('\n'))
        + QStringLiteral("\nУдалите эти ЛПУ в справочнике ЛПУ (\"Удалить ЛПУ\") или выберите другое ЛПУ.");
}

int DeleteOtherHospitals(db::Connection& report, int keepId)
{
    db::Transaction work(report);
    QList<int> ids;
    {
        db::Query q(report, QStringLiteral("select id from lpu where id <> :id order by id"));
        q.setParam(QStringLiteral("id"), keepId);
        for (q.open(); !q.eof(); q.next())
            ids << q.fieldByName(QStringLiteral("ID")).asInt();
    }
    // Their rows first, in the one order of locks: an intake that stores a report for one of
    // them holds its row until the report is committed, and the tool is refused naming it. The
    // hospital kept with them: chosen from a list read earlier, it may have been deleted since,
    // and "all but it" would then empty the book.
    ReportRows rows;
    for (int id : ids)
        rows.hospital(id);
    if (!rows.hospital(keepId).take(report).holdsHospital(keepId))
        throw std::runtime_error(QStringLiteral("ЛПУ не удалены: выбранного ЛПУ (код %1) нет в справочнике ЛПУ, оно удалено после "
                                                "того, как был прочитан список ЛПУ. Обновите список и выберите ЛПУ заново.")
                                     .arg(keepId)
                                     .toStdString());
    // Asked again inside the unit of work that deletes: a report taken in meanwhile refuses it.
    const QStringList withReports = HospitalsWithReports(report, keepId);
    if (!withReports.isEmpty())
        throw std::runtime_error(HospitalsWithReportsMessage(withReports).toStdString());
    // Each with every row that names it, as a hospital deleted from the book goes.
    for (int id : ids)
        report.execute(QStringLiteral("execute procedure SP_DELETELPU(:plpu)"), {{QStringLiteral("plpu"), id}});
    work.commit();
    RemoveNoticesOfDeletedHospitals(report);
    return int(ids.size());
}

// ---- the menu's providers ------------------------------------------------------------------

namespace {

void info(const QString& text)
{
    dialogs::dialogs().information(QStringLiteral("Информация"), text);
}

// The acts connection, connected when it is not; throws when it cannot be reached.
db::Connection& actsConnection(TWxDBase& data)
{
    if (!data.con1.isOpen() && !(data.AdoEnabled && data.ConnectActs()))
        throw std::runtime_error("Отсутствует подключение к базе актов");
    return data.con1;
}

class Tool : public IWindowCommand {
public:
    explicit Tool(std::function<void(TWxDBase&)> run)
        : run_(std::move(run))
    {
    }
    void Run(TMainForm&) override { run_(*WxDBase); }

private:
    std::function<void(TWxDBase&)> run_;
};

void install(Command c, std::function<void(TWxDBase&)> run)
{
    installCommand(c, std::make_unique<Tool>(std::move(run)));
}

} // namespace

void InstallMaintenanceTools()
{
    install(Command::ActsSourceCode, [](TWxDBase& d) {
        FixActsSourceCode(d.MainSDB, actsConnection(d), d.WhoDetail);
        info(QStringLiteral("Исправление завершено"));
    });
    install(Command::ActsReportStatus, [](TWxDBase& d) {
        if (d.AdoEnabled && !d.con1.isOpen())
            d.ConnectActs();
        if (!d.con1.isOpen()) {
            info(QStringLiteral("Отсутствует подключение к базе актов"));
            return;
        }
        const int n = FixActsReportStatus(d.MainSDB, d.con1);
        info(QStringLiteral("Исправлено %1 записей в базе актов").arg(n));
    });
    install(Command::DeleteReExpertises, [](TWxDBase& d) {
        const int n = DeleteReExpertises(d.MainSDB, actsConnection(d));
        info(QStringLiteral("Исправлено %1 записей").arg(n));
    });
    install(Command::ActsCaseNumbers, [](TWxDBase& d) {
        QString missing;
        const auto codes = ReadInsurerCodes(d, &missing);
        if (!codes) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), missing);
            return;
        }
        info(CaseNumbersMessage(FixActsCaseNumbers(d.MainSDB, actsConnection(d), *codes)));
    });
    install(Command::ActsSanctionSums, [](TWxDBase& d) {
        info(SanctionCheckMessage(CheckSanctionSums(d.MainSDB, actsConnection(d), OutputFolder())));
    });
    install(Command::AddressCodes, [](TWxDBase& d) {
        AddressResult r;
        try {
            r = FillAddressCodes(d.MainSDB, d.PolisFolder, DBVersion);
        } catch (const std::runtime_error& e) {
            info(dialogs::describeFailure(e));
            return;
        }
        info(QStringLiteral("Заполнение данных КЛАДР завершено. По коду ОКАТО: %1; по реестру застрахованных: %2; "
                            "только отметка из архива: %3")
                 .arg(r.bySettlement)
                 .arg(r.byRegister)
                 .arg(r.byArchive));
    });
    install(Command::Questionnaire, [](TWxDBase& d) {
        RunQuestionnaire(d, [](int year) -> std::optional<int> {
            TfmAnket dlg(year);
            dlg.exec();
            return dlg.AnketConfirmed ? std::optional<int>(dlg.AnketYear) : std::nullopt;
        });
    });
    install(Command::DeleteHospitals, [](TWxDBase& d) {
        TfmDellpu dlg(HospitalsOfList(d.LPUSQL.get()));
        if (dlg.exec() != QDialog::Accepted || dlg.chosenId() == 0)
            return;
        const int id = dlg.chosenId();
        const QString name = dlg.lpucb->currentText().trimmed();
        const QStringList withReports = HospitalsWithReports(d.MainSDB, id);
        if (!withReports.isEmpty()) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), HospitalsWithReportsMessage(withReports));
            return;
        }
        if (dialogs::dialogs().question(QStringLiteral("Подтверждение"),
                                        QStringLiteral("Все ЛПУ, кроме %1, будут удалены из справочника вместе с их "
                                                       "кодами, паспортами, отделениями, лицензиями и планами. "
                                                       "Удалить?").arg(name))
            != dialogs::Answer::Yes)
            return;
        try {
            DeleteOtherHospitals(d.MainSDB, id);
        } catch (const std::exception& e) {
            dialogs::showFailure(QStringLiteral("Ошибка"), e, QStringLiteral("Удаление лишних ЛПУ"));
            return;
        }
        d.ReopenLPUSQL(id);
        dialogs::dialogs().information(QStringLiteral("Информация"),
                                       QStringLiteral("Все ЛПУ, кроме %1, были успешно удалены").arg(name));
    });
}

} // namespace zared::vorlask
