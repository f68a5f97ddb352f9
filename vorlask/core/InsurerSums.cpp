#include "InsurerSums.h"

#include "CaseTurn.h"
#include "OwnSanctions.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/SchemaSync.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Failure.h"
#include "platform/log/Log.h"
#include "platform/os/KillPoint.h"

#include <algorithm>
#include <optional>

namespace zared::vorlask {

namespace {

bool hasNotes(db::Connection& report)
{
    return !report.scalar(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'SANK_INSURER_SUMS'")).isNull();
}

QString money(qint64 kopecks)
{
    return QStringLiteral("%1.%2").arg(kopecks / 100).arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

QString kindName(int sTip)
{
    return sTip == 2 ? QStringLiteral("МЭЭ") : QStringLiteral("ЭКМП");
}

// Within the caller's unit of work: the note of one case and kind, taken by `update` (which
// changes it only while the work is owed) so that a second workplace's start meanwhile waits
// and then finds it done. False when it is done already.
bool take(db::Connection& report, const QString& update, int idIll, int sTip)
{
    try {
        return report.execute(QStringLiteral("update SANK_INSURER_SUMS set ") + update,
                              {{QStringLiteral("i"), idIll}, {QStringLiteral("t"), sTip}})
            == 1;
    } catch (const db::DbError& e) {
        constexpr int UpdateConflict = -913;
        if (e.sqlCode() == UpdateConflict)
            return false;
        throw;
    }
}

// Whether the notes keep the mark of a log line still owed (a database the upkeep has brought
// up to date; a start before the upkeep writes each line at once).
bool marksLines(db::Connection& report)
{
    return !report.scalar(QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = 'SANK_INSURER_SUMS' "
                                         "and rdb$field_name = 'LOG_OWED'"))
                .isNull();
}

QString movedLine(int idIll, int sTip, qint64 amount, int repn, const QDate& dateEnd)
{
    QString line = QStringLiteral("Сумма %1 по санкциям ТФОМС к СМО перенесена из %2 в %3: %4, случай %5")
                       .arg(kindName(sTip), InsurerSumColumn(sTip), SumColumn(sTip), money(amount))
                       .arg(idIll);
    if (repn > 0)
        line += QStringLiteral(" отчета %1 от %2").arg(repn).arg(dateEnd.toString(QStringLiteral("dd.MM.yyyy")));
    return line;
}

// The lines of the moves whose line is owed: of this start, and of a start killed after a move's
// unit of work committed. Each is written in the unit that takes its mark away, so that a line
// is never lost; a kill between the two writes it twice.
void tellMovedInsurerSums(db::Connection& report)
{
    struct Owed {
        int idIll, sTip;
        qint64 amount;
        int repn;
        QDate dateEnd;
    };
    QList<Owed> owed;
    {
        db::Query q(report, QStringLiteral("select n.ID_ILL, n.S_TIP, n.MOVED, s.REPN, r.DATE_END from SANK_INSURER_SUMS n "
                                           "left join STACION s on s.ID_ILL = n.ID_ILL left join REPORTS r on r.REPN = s.REPN "
                                           "where n.LOG_OWED = 1 order by n.ID_ILL, n.S_TIP"));
        for (q.open(); !q.eof(); q.next())
            owed.append({q.field(0).asInt(), q.field(1).asInt(), q.field(2).asKopecks(), q.field(3).asInt(), q.field(4).asDate()});
    }
    for (const Owed& o : owed) {
        try {
            db::Transaction work(report);
            if (!take(report, QStringLiteral("LOG_OWED = null where ID_ILL = :i and S_TIP = :t and LOG_OWED = 1"), o.idIll, o.sTip))
                continue;
            log::write(movedLine(o.idIll, o.sTip, o.amount, o.repn, o.dateEnd));
            work.commit();
        } catch (const std::exception& e) {
            log::write(QStringLiteral("Не удалось отметить запись о переносе суммы %1 случая %2, она будет повторена при "
                                      "следующем запуске: ")
                           .arg(kindName(o.sTip))
                           .arg(o.idIll)
                       + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
        }
    }
}

MovedInsurerSum moveOne(db::Connection& report, db::Connection& acts, int idIll, int sTip)
{
    MovedInsurerSum out;
    out.idIll = idIll;
    out.sTip = sTip;
    const QString smo = InsurerSumColumn(sTip);
    const QString sum = SumColumn(sTip);
    db::Query c(report, QStringLiteral("select s.repn, s.%1 as SMO, r.date_beg, r.date_end, r.tip_stac, r.oplat from stacion s "
                                       "join reports r on r.repn = s.repn where s.id_ill = :i")
                            .arg(smo));
    c.setParam(QStringLiteral("i"), idIll);
    c.open();
    if (c.eof())
        return out; // the case went with its report: nothing to move
    out.repn = c.fieldByName(QStringLiteral("REPN")).asInt();
    out.dateEnd = c.fieldByName(QStringLiteral("DATE_END")).asDate();
    if (c.fieldByName(QStringLiteral("SMO")).isNull())
        return out;
    const qint64 held = c.fieldByName(QStringLiteral("SMO")).asKopecks();
    const SankReport period = SankReport::period(out.repn, c.fieldByName(QStringLiteral("DATE_BEG")).asDate(), out.dateEnd);
    const QList<int> kinds = ReportKinds(c.fieldByName(QStringLiteral("TIP_STAC")).asInt(), c.fieldByName(QStringLiteral("OPLAT")).asInt());
    c.close();

    // What the case's insurer-addressed rows of the kind stand for: what that version added.
    const SankScope scope = OwnRowsOfCase(period, idIll, QString(), kinds);
    db::Query rows(acts, QStringLiteral("select count(*) as N, sum(S_SUM) as S from sank where ") + scope.where
                             + QStringLiteral(" and S_TIP = :tip and S_IST = 3"));
    scope.bind(rows);
    rows.setParam(QStringLiteral("tip"), sTip);
    rows.open();
    if (rows.fieldByName(QStringLiteral("N")).asInt() == 0)
        return out;
    const qint64 stood = rows.fieldByName(QStringLiteral("S")).isNull() ? 0 : rows.fieldByName(QStringLiteral("S")).asKopecks();
    rows.close();

    out.amount = std::clamp<qint64>(stood, 0, std::max<qint64>(held, 0));
    out.moved = true;
    // A referral of 0.00 moves too: the kind's column is then set, as the window's add sets it.
    db::Query move(report, QStringLiteral("update stacion s set s.%1 = coalesce(s.%1, 0) + cast(:m as numeric(15,2)), "
                                          "s.%2 = iif(s.%2 = cast(:m as numeric(15,2)), null, s.%2 - cast(:m as numeric(15,2))) "
                                          "where s.id_ill = :i")
                               .arg(sum, smo));
    move.setKopecks(QStringLiteral("m"), out.amount);
    move.setParam(QStringLiteral("i"), idIll);
    move.exec();
    return out;
}

} // namespace

const QStringList& EarlierInsurerSumStamps()
{
    // The same two as db/report/997-insurer-sums.sql names.
    static const QStringList stamps{QStringLiteral("83fa39846c9f4a653056ce30fd5486b98ff521d2f50a0f16dd09e2b5ae84eb6c"),
                                    QStringLiteral("6958d7043221437d4d723a70952d2bff3a0120e3b8577eec51aa631c6aa9b12d")};
    return stamps;
}

QList<MovedInsurerSum> MoveEarlierInsurerSums(db::Connection& report, db::Connection& acts)
{
    QList<MovedInsurerSum> out;
    if (!report.isOpen() || !acts.isOpen() || !hasNotes(report))
        return out;
    QList<std::pair<int, int>> owed;
    {
        db::Query q(report, QStringLiteral("select ID_ILL, S_TIP from SANK_INSURER_SUMS where MOVED is null order by ID_ILL, S_TIP"));
        for (q.open(); !q.eof(); q.next())
            owed.append({q.field(0).asInt(), q.field(1).asInt()});
    }
    const bool marked = marksLines(report);
    for (const auto& [idIll, sTip] : owed) {
        try {
            // In the case's turn, as every writer of its sums: a sanctions window at work on the
            // case finishes first, and one that comes later finds the sums moved.
            const std::optional<MovedInsurerSum> done =
                InCaseTurn(report, &acts, idIll, [&](db::Turn&, bool) -> std::optional<MovedInsurerSum> {
                    if (!take(report, QStringLiteral("MOVED = 0 where ID_ILL = :i and S_TIP = :t and MOVED is null"), idIll, sTip))
                        return std::nullopt;
                    const MovedInsurerSum m = moveOne(report, acts, idIll, sTip);
                    report.execute(QStringLiteral("update SANK_INSURER_SUMS set MOVED = cast(:m as numeric(15,2))")
                                       + (marked ? QStringLiteral(", LOG_OWED = :owed") : QString())
                                       + QStringLiteral(" where ID_ILL = :i and S_TIP = :t"),
                                   {{QStringLiteral("m"), money(m.amount)},
                                    {QStringLiteral("owed"), m.moved ? QVariant(1) : QVariant()},
                                    {QStringLiteral("i"), idIll},
                                    {QStringLiteral("t"), sTip}});
                    return m;
                });
            if (!done)
                continue;
            out << *done;
            os::killPoint("insurerSums.afterMove");
            if (done->moved && !marked)
                log::write(movedLine(idIll, sTip, done->amount, done->repn, done->dateEnd));
        } catch (const std::exception& e) {
            log::write(QStringLiteral("Не удалось перенести сумму %1 по санкциям ТФОМС к СМО случая %2 из %3 в %4, будет "
                                      "повторено при следующем запуске: ")
                           .arg(kindName(sTip))
                           .arg(idIll)
                           .arg(InsurerSumColumn(sTip), SumColumn(sTip))
                       + dialogs::describeFailure(e, QStringLiteral("Санкции при запуске")));
        }
    }
    if (marked)
        tellMovedInsurerSums(report);
    return out;
}

bool InsurerSumsAwaitMove(db::Connection& report, int idIll, int sTip)
{
    if (InsurerSumColumn(sTip).isEmpty())
        return false;
    if (EarlierInsurerSumStamps().contains(db::storedStamp(report)))
        return true;
    return hasNotes(report)
        && !report.scalar(QStringLiteral("select 1 from SANK_INSURER_SUMS where ID_ILL = :i and S_TIP = :t and MOVED is null"),
                          {{QStringLiteral("i"), idIll}, {QStringLiteral("t"), sTip}})
                .isNull();
}

QString InsurerSumsAwaitMoveMessage(db::Connection& report, int idIll)
{
    const QString what = QStringLiteral("Санкции ТФОМС к СМО случая %1 предыдущая версия программы учла в суммах СМО, и они "
                                        "еще не перенесены в суммы случая: до переноса их нельзя изменить. ")
                             .arg(idIll);
    // The stamp stays the earlier version's until the upkeep has ended whole, rights included:
    // a start that finds rights it cannot set leaves it so, however often the administrator
    // logs in, until what stops them is put right.
    if (EarlierInsurerSumStamps().contains(db::storedStamp(report)))
        return what
            + QStringLiteral("База данных не приведена к версии программы. Администратору базы данных: войдите в программу "
                             "при подключенной базе актов. Если при входе сказано, что не удалось изменить права ролей, "
                             "устраните названную там причину (она записана и в журнал программы vorlask.log) и войдите "
                             "снова. Затем повторите.");
    return what
        + QStringLiteral("Суммы переносятся при запуске программы с подключенной базой актов: запустите программу снова и "
                         "повторите. Если сумма и тогда не перенесена, причина записана в журнал программы vorlask.log.");
}

} // namespace zared::vorlask
