#pragma once

#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include <QDate>
#include <QHash>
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
    // A checked row's sanctions (MekList) as the control checks write them: a later row of a case
    // does not undo the sums an earlier row recorded, and what is written is kept, so that the
    // run can take a sanction back when its reason goes.
    void WriteCaseSanctions(const QString& Smo, int RepN, int Mcod, const QDate& DateRep, int TypeOfStay,
                            tolvek::Currency Cost);
    // The cost the case's next sanctions carry: its cost as invoiced until a МЭК written for the
    // case in this run carries it, then 0. A case's cost is sanctioned once, whichever pass
    // sanctions it first.
    tolvek::Currency CostToCarry(int idIll, tolvek::Currency caseCost) const;
    // Takes back the sanctions of the case that `drop` picks (called once for each sanction
    // written for it, in the order written): their acts rows, still held by the run, and their
    // sums go, and the case's other sanctions stand as if those had never been written (the
    // case's cost goes with its first remaining call). Returns the sanctions taken back.
    QList<tolvek::rMEK> Withdraw(int idIll, const std::function<bool(const tolvek::rMEK&)>& drop);

    // Kind of care of the acts database from the type of stay, refined by the payment kind.
    static int UslOk(int typeOfStay, int vidOpIndex);

    const SanctionSettings& settings() const { return settings_; }

private:
    // One call of WriteCaseSanctions, as it was made.
    struct WrittenCall {
        QString smo;
        int repn = 0;
        int mcod = 0;
        QDate dateRep;
        int typeOfStay = 0;
        tolvek::Currency cost;
        QList<tolvek::rMEK> list;
        QList<QVariantMap> actsRows; // the parameters of its acts rows
    };

    SqlSource& reportDb_;
    SqlSource* actsDb_;
    SanctionSettings settings_;
    QList<QVariantMap>* actsRows_ = nullptr; // where WriteSanctions notes its acts rows
    QHash<int, QList<WrittenCall>> written_;
    QHash<int, SqlRow> sumsBefore_;           // a case's sums before the run's first write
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
    // Sends the held writes in their order: `most` of them at most (all when negative), and no
    // more once `withinMs` milliseconds have passed (when not negative); the rest stay held. The
    // first failure ends the sending and empties the queue: a report does not stand with part of
    // its sanctions, so the rest would only have to be removed again. Returns that failure, if any.
    QList<Failure> send(qsizetype most = -1, qint64 withinMs = -1);
    void discard() { held_.clear(); }
    // Drops the last held write of the statement with exactly these parameters; whether there
    // was one.
    bool dropHeld(const QString& sql, const QVariantMap& params);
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
