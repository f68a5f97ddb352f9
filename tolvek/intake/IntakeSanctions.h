#pragma once

#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace zared::intake {

// Who runs the intake and how: decides whether and where sanctions are written.
struct SanctionSettings {
    int WhoDetail = 1;     // workstation role
    int Rgps = 0;          // 0 intake, 1 forming
    int VidOpIndex = 0;    // payment-kind list position (code - 1)
    bool AdoEnabled = false; // the acts database is configured for this workstation
};

// The sanctions of the intake: the checks collect them per row with AddMek; WriteSanctions
// sends them to the acts database (sp_set_sank) and marks the case in STACION.
class IntakeSanctions {
public:
    // actsDb may be null when the acts database is not configured. mekList is the run
    // state's list of the sanctions of the row being checked.
    IntakeSanctions(SqlSource& reportDb, SqlSource* actsDb, SanctionSettings settings,
                    QList<tolvek::rMEK>& mekList);

    QList<tolvek::rMEK>& MekList;
    // The cases whose sums in STACION this object wrote.
    QSet<int> WrittenCases;

    // Dest := RowText + Msg, and the sanction joins MekList.
    void AddMek(const QString& RowText, const QString& Msg, int Code, int IdIll, QString& Dest, int Kind);
    void WriteSanctions(const QString& Smo, int RepN, int Mcod, const QDate& DateRep, int TypeOfStay,
                        tolvek::Currency Cost);

    // Kind of care of the acts database from the type of stay, refined by the payment kind.
    static int UslOk(int typeOfStay, int vidOpIndex);

    const SanctionSettings& settings() const { return settings_; }

private:
    SqlSource& reportDb_;
    SqlSource* actsDb_;
    SanctionSettings settings_;
};

// The acts database as a run's writers see it: writes are held until the run's report is
// committed and then sent in their order (send()), or dropped with a report that is not taken
// in (discard()). Reads go through at once. Every writer of intake sanctions writes through
// the run's queue, so that no sanction reaches the acts database without its report.
class ActsQueue : public SqlSource {
public:
    explicit ActsQueue(SqlSource& target) : target_(target) {}

    QList<SqlRow> select(const QString& sql, const QVariantMap& params) override;
    void execute(const QString& sql, const QVariantMap& params) override;

    struct Failure {
        QVariantMap params; // of the statement that failed
        QString error;
    };
    // Sends the held writes in their order, calling `beforeEach` (when given) before each; the
    // first failure ends the sending: a report does not stand with part of its sanctions, so
    // the rest would only have to be removed again. Returns that failure, if any. The queue is
    // then empty, also when `beforeEach` throws.
    QList<Failure> send(const std::function<void()>& beforeEach = {});
    void discard() { held_.clear(); }
    // Drops the held writes of these cases (their IDCASE), which the run did not take in.
    void dropCases(const QList<int>& idCases);
    qsizetype pending() const { return held_.size(); }
    // The acts database itself, for what must not wait in the queue (a removal of sanctions).
    SqlSource& target() const { return target_; }

private:
    struct Held {
        QString sql;
        QVariantMap params;
    };
    SqlSource& target_;
    QList<Held> held_;
};

// "1500.0000": exact text of an amount for a NUMERIC parameter.
QString MoneyParam(tolvek::Currency value);

// The acts database's statement that records one sanction (parameters as sp_set_sank's).
QString SetSankStatement();

} // namespace zared::intake
