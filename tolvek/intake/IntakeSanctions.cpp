/*
 * Records the sanctions found for a case in two places: one procedure call per sanction for the
 * acts database, and the sums on the case's stacion row. AddMek collects the sanctions in MekList,
 * and WriteCaseSanctions writes them through WriteSanctions while remembering each call. Withdraw
 * uses that memory to undo a case's calls and write again what remains. This works only while the
 * acts rows still wait in an ActsQueue, so it must come before send has passed them on.
 */
#include "IntakeSanctions.h"

#include "tolvek/core/Currency.h"
#include "tolvek/runs/IntakeRunMark.h"
#include "platform/dialogs/Failure.h"
#include "platform/os/KillPoint.h"

#include <QElapsedTimer>

#include <stdexcept>
#include <utility>

namespace zared::intake {

// The sign is written apart because the whole part of an amount between -1 and 0 is 0 and would
// lose it. The remainder is padded to four digits, so 500 becomes "0500" and not a larger
// fraction.
QString MoneyParam(tolvek::Currency value)
{
    const bool negative = value.raw < 0;
    const std::int64_t abs = negative ? -value.raw : value.raw;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(abs / tolvek::Currency::Scale)
        + QLatin1Char('.') + QStringLiteral("%1").arg(abs % tolvek::Currency::Scale, 4, 10, QLatin1Char('0'));
}

// WriteSanctions and Withdraw must use the same text, since dropHeld finds a held row by comparing
// statement and parameters.
QString SetSankStatement()
{
    return QStringLiteral("EXECUTE PROCEDURE sp_set_sank(:USL_OK, :ID_REPORT, :DATE_REPORT, "
                          ":IDCASE, :MCOD, :SMO, :S_SUM, :S_PENALTY, :S_TIP, :S_OSN, :S_COM, "
                          ":S_IST, :SUMV, :PARAM_GROUP, :ID_AKT)");
}

IntakeSanctions::IntakeSanctions(SqlSource& reportDb, SqlSource* actsDb, SanctionSettings settings,
                                 QList<tolvek::rMEK>& mekList)
    : MekList(mekList)
    , reportDb_(reportDb)
    , actsDb_(actsDb)
    , settings_(settings)
{
}

// Dest is overwritten, not extended, and gets the row text before the message; the list entry
// keeps the message alone.
void IntakeSanctions::AddMek(const QString& RowText, const QString& Msg, int Code, int IdIll,
                             QString& Dest, int Kind)
{
    Dest = RowText + Msg;
    MekList.append(tolvek::rMEK{IdIll, std::int16_t(Code), Msg, std::uint8_t(Kind)});
}

int IntakeSanctions::UslOk(int typeOfStay, int vidOpIndex)
{
    return tolvek::ActsUslOk(typeOfStay, vidOpIndex);
}

void IntakeSanctions::WriteSanctions(const QString& Smo, int RepN, int Mcod, const QDate& DateRep,
                                     int TypeOfStay, tolvek::Currency Cost)
{
    if (MekList.isEmpty())
        return;
    // Other combinations of the two settings write nothing to either database.
    const bool taking = settings_.WhoDetail != 1 && settings_.Rgps == 0;
    const bool forming = settings_.WhoDetail == 1 && settings_.Rgps == 1;
    if (!taking && !forming)
        return;

    bool ok = true;
    const QString smoText = Smo.trimmed();
    // An empty Smo counts as 0, while text that is not a number throws before anything is written.
    const int smo = smoText.isEmpty() ? 0 : smoText.toInt(&ok);
    if (!ok)
        throw tolvek::ConversionError("'" + Smo.toStdString() + "' is not a valid integer value");
    const int uslOk = UslOk(TypeOfStay, settings_.VidOpIndex);
    const QString cost = MoneyParam(Cost);

    if (settings_.WhoDetail != 1 && MekList.first().Kind == 1 && settings_.AdoEnabled && actsDb_) {
        int idAkt = -1;
        for (qsizetype i = 0; i < MekList.size(); ++i) {
            const tolvek::rMEK& m = MekList.at(i);
            if (m.Kind == 1)
                idAkt = -1;
            // Only the first sanction carries the cost, so a case is not charged once per finding:
            // with a cost of 1500 and three sanctions of kind 1, S_SUM is 1500.0000, 0 and 0. SUMV
            // states the full cost in each row.
            const QString sSum = (m.Kind == 1 && i == 0) ? cost : QStringLiteral("0");
            const QVariantMap params{{"USL_OK", uslOk},
                 {"ID_REPORT", RepN},
                 {"DATE_REPORT", DateRep},
                 {"IDCASE", m.CaseId},
                 {"MCOD", Mcod},
                 {"SMO", QString::number(smo)},
                 {"S_SUM", sSum},
                 {"S_PENALTY", QStringLiteral("0")},
                 {"S_TIP", int(m.Kind)},
                 {"S_OSN", int(m.SankCode)},
                 {"S_COM", m.Text},
                 {"S_IST", settings_.WhoDetail == 2 ? 2 : 1},
                 {"SUMV", cost},
                 {"PARAM_GROUP", 0},
                 {"ID_AKT", idAkt}};
            actsDb_->execute(SetSankStatement(), params);
            if (actsRows_)
                actsRows_->append(params);
        }
    }

    // The kind of the first sanction alone decides which column is filled. The others stay null,
    // and the update below empties them in the row; WriteCaseSanctions puts earlier sums back.
    QVariant sumMek, sumMee, sumEkmp, expert;
    switch (MekList.first().Kind) {
    case 1: sumMek = cost; expert = QStringLiteral("4"); break;
    case 2: sumMee = QStringLiteral("0"); expert = QStringLiteral("1"); break;
    case 3: sumEkmp = QStringLiteral("0"); expert = QStringLiteral("2"); break;
    default: break;
    }
    WrittenCases.insert(MekList.first().CaseId);
    reportDb_.execute(
        QStringLiteral("update stacion s set s.sum_mek=:sum_mek, s.sum_mee=:sum_mee, "
                       "s.sum_ekmp=:sum_ekmp, s.expert=:expert\n"
                       "-- a new case can only carry МЭК; the expertises come later\n"
                       "where id_ill=:id_ill"),
        {{"sum_mek", sumMek},
         {"sum_mee", sumMee},
         {"sum_ekmp", sumEkmp},
         {"expert", expert},
         {"id_ill", MekList.first().CaseId}});
}

void IntakeSanctions::WriteCaseSanctions(const QString& Smo, int RepN, int Mcod, const QDate& DateRep, int TypeOfStay,
                                         tolvek::Currency Cost)
{
    if (MekList.isEmpty())
        return;
    const int idIll = MekList.first().CaseId;
    const QVariantMap id{{"id_ill", idIll}};
    const QList<SqlRow> before =
        reportDb_.select(QStringLiteral("select sum_mek, sum_mee, sum_ekmp, expert from stacion where id_ill=:id_ill"), id);
    // Only the state before the case's first write is kept, because Withdraw returns the row to
    // it.
    if (!sumsBefore_.contains(idIll) && !before.isEmpty())
        sumsBefore_.insert(idIll, before.first());
    WrittenCall call{Smo.trimmed(), RepN, Mcod, DateRep, TypeOfStay, Cost, MekList, {}};
    actsRows_ = &call.actsRows;
    try {
        WriteSanctions(Smo, RepN, Mcod, DateRep, TypeOfStay, Cost);
    } catch (...) {
        // The pointer leads into the local call, so it must be cleared before the exception leaves
        // this method.
        actsRows_ = nullptr;
        throw;
    }
    actsRows_ = nullptr;
    written_[idIll].append(call);
    if (before.isEmpty())
        return;
    // The writer sets the columns of the row's first sanction: the sums an earlier row of the
    // case recorded are put back where it emptied them, a sum of 0 as well (a case sanctioned
    // at a cost the report does not state).
    for (const char* column : {"SUM_MEK", "SUM_MEE", "SUM_EKMP"}) {
        const QVariant old = before.first().value(QString::fromLatin1(column));
        if (old.isNull())
            continue;
        const QString c = QString::fromLatin1(column).toLower();
        // Only an empty or zero column is refilled. If an earlier call stored 1500 in SUM_MEK and
        // this one, of kind 2, emptied it, 1500.00 returns; a new sum other than 0 stays.
        reportDb_.execute(QStringLiteral("update stacion set ") + c + QStringLiteral("=:old where id_ill=:id_ill and (") + c
                              + QStringLiteral(" is null or ") + c + QStringLiteral("=0)"),
                          {{"old", QString::number(old.toDouble(), 'f', 2)}, {"id_ill", idIll}});
    }
}

// The cost goes to the case once: after a written call whose first sanction is of kind 1, later
// calls get zero.
tolvek::Currency IntakeSanctions::CostToCarry(int idIll, tolvek::Currency caseCost) const
{
    for (const WrittenCall& call : written_.value(idIll))
        if (!call.list.isEmpty() && call.list.first().Kind == 1)
            return tolvek::Currency{};
    return caseCost;
}

QList<tolvek::rMEK> IntakeSanctions::Withdraw(int idIll, const std::function<bool(const tolvek::rMEK&)>& drop)
{
    const QList<WrittenCall> calls = written_.take(idIll);
    QList<tolvek::rMEK> dropped;
    QList<QList<tolvek::rMEK>> kept;
    for (const WrittenCall& call : calls) {
        kept.append(QList<tolvek::rMEK>{});
        for (const tolvek::rMEK& m : call.list)
            (drop(m) ? dropped : kept.last()).append(m);
    }
    if (dropped.isEmpty()) {
        // With nothing to drop, the calls taken out above go back unchanged and no database is
        // touched.
        written_.insert(idIll, calls);
        return dropped;
    }
    // Every acts row of the case goes; the rest are written again below.
    auto* queue = dynamic_cast<ActsQueue*>(actsDb_);
    // Without an ActsQueue, any recorded acts row ends in the exception; a case with no such rows
    // can still be withdrawn.
    for (const WrittenCall& call : calls)
        for (const QVariantMap& params : call.actsRows)
            if (!queue || !queue->dropHeld(SetSankStatement(), params))
                throw std::logic_error("a sanction already sent to the acts database cannot be taken back");
    const SqlRow before = sumsBefore_.value(idIll);
    const auto sum = [&](const char* column) {
        const QVariant v = before.value(QString::fromLatin1(column));
        return v.isNull() ? QVariant() : QVariant(QString::number(v.toDouble(), 'f', 2));
    };
    // The row returns to its state before any sanction, so the calls repeated below do not pick up
    // withdrawn sums.
    reportDb_.execute(QStringLiteral("update stacion set sum_mek=:sum_mek, sum_mee=:sum_mee, sum_ekmp=:sum_ekmp, "
                                     "expert=:expert where id_ill=:id_ill"),
                      {{"sum_mek", sum("SUM_MEK")},
                       {"sum_mee", sum("SUM_MEE")},
                       {"sum_ekmp", sum("SUM_EKMP")},
                       {"expert", before.value(QStringLiteral("EXPERT"))},
                       {"id_ill", idIll}});
    const QList<tolvek::rMEK> rowList = MekList;
    tolvek::Currency cost;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const WrittenCall& call = calls.at(i);
        // The cost of a fully withdrawn call passes to the next one kept: with calls of 1500 and
        // 0, dropping the first makes the second carry 1500.
        cost += call.cost;
        if (kept.at(i).isEmpty())
            continue;
        // WriteCaseSanctions reads its sanctions from MekList, so the list is lent to each
        // repeated call and restored after the loop.
        MekList = kept.at(i);
        WriteCaseSanctions(call.smo, call.repn, call.mcod, call.dateRep, call.typeOfStay, cost);
        cost = tolvek::Currency{};
    }
    MekList = rowList;
    return dropped;
}

QList<SqlRow> ActsQueue::select(const QString& sql, const QVariantMap& params)
{
    return target_.select(sql, params);
}

void ActsQueue::execute(const QString& sql, const QVariantMap& params)
{
    held_.append({sql, params});
}

// A negative limit means none. The time is checked between statements, and at least one is sent
// even when it has run out, unless most is 0. The first failure discards all rows still held and
// is returned with its parameters.
QList<ActsQueue::Failure> ActsQueue::send(qsizetype most, qint64 withinMs)
{
    QElapsedTimer since;
    since.start();
    qsizetype sent = 0;
    while (!held_.isEmpty() && (most < 0 || sent < most) && (withinMs < 0 || sent == 0 || since.elapsed() < withinMs)) {
        const Held h = held_.takeFirst();
        ++sent;
        try {
            target_.execute(h.sql, h.params);
        } catch (const std::exception& e) {
            held_.clear();
            return {Failure{h.params, dialogs::describeFailure(e)}};
        }
        os::killPoint("intake.sanction");
    }
    return {};
}

// Removes one equal row per call, the newest first, so identical rows need a call each. False
// means that none is held, for instance because it was already sent.
bool ActsQueue::dropHeld(const QString& sql, const QVariantMap& params)
{
    for (qsizetype i = held_.size() - 1; i >= 0; --i)
        if (held_.at(i).sql == sql && held_.at(i).params == params) {
            held_.removeAt(i);
            return true;
        }
    return false;
}

void ActsQueue::dropCases(const QList<int>& idCases)
{
    if (idCases.isEmpty())
        return;
    const QSet<int> gone(idCases.cbegin(), idCases.cend());
    held_.removeIf([&](const Held& h) {
        // Held statements without an IDCASE parameter belong to no case here and stay in the
        // queue.
        const QVariant id = h.params.value(QStringLiteral("IDCASE"));
        return id.isValid() && gone.contains(id.toInt());
    });
}

} // namespace zared::intake
