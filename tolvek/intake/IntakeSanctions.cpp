#include "IntakeSanctions.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/IntakeRunMark.h"
#include "platform/dialogs/Failure.h"

#include <stdexcept>
#include <utility>

namespace zared::intake {

QString MoneyParam(tolvek::Currency value)
{
    const bool negative = value.raw < 0;
    const std::int64_t abs = negative ? -value.raw : value.raw;
    return (negative ? QStringLiteral("-") : QString()) + QString::number(abs / tolvek::Currency::Scale)
        + QLatin1Char('.') + QStringLiteral("%1").arg(abs % tolvek::Currency::Scale, 4, 10, QLatin1Char('0'));
}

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
    const bool taking = settings_.WhoDetail != 1 && settings_.Rgps == 0;
    const bool forming = settings_.WhoDetail == 1 && settings_.Rgps == 1;
    if (!taking && !forming)
        return;

    bool ok = true;
    const QString smoText = Smo.trimmed();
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
            const QString sSum = (m.Kind == 1 && i == 0) ? cost : QStringLiteral("0");
            actsDb_->execute(
                SetSankStatement(),
                {{"USL_OK", uslOk},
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
                 {"ID_AKT", idAkt}});
        }
    }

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

QList<SqlRow> ActsQueue::select(const QString& sql, const QVariantMap& params)
{
    return target_.select(sql, params);
}

void ActsQueue::execute(const QString& sql, const QVariantMap& params)
{
    held_.append({sql, params});
}

QList<ActsQueue::Failure> ActsQueue::send(const std::function<void()>& beforeEach)
{
    const QList<Held> held = std::exchange(held_, {});
    for (const Held& h : held) {
        if (beforeEach)
            beforeEach();
        try {
            target_.execute(h.sql, h.params);
        } catch (const std::exception& e) {
            return {Failure{h.params, dialogs::describeFailure(e)}};
        }
    }
    return {};
}

void ActsQueue::dropCases(const QList<int>& idCases)
{
    if (idCases.isEmpty())
        return;
    const QSet<int> gone(idCases.cbegin(), idCases.cend());
    held_.removeIf([&](const Held& h) {
        const QVariant id = h.params.value(QStringLiteral("IDCASE"));
        return id.isValid() && gone.contains(id.toInt());
    });
}

} // namespace zared::intake
