#pragma once

// SQL fragments of the report queries: the conditions that the window's choices put into a
// statement. Every fragment's text is program text; every value a user or a file could choose
// (dates, ids, kinds) is bound. Column names passed in are the caller's own program text
// ("r.OPLAT", "s.DOPFOND"), never input. Placeholder names carry a prefix the caller gives, so
// that two fragments of one statement do not collide.
//
//   Query q(conn, "select ... from reports r join stacion s ... join mtl m ..."
//                 " where r.see1 = 1 and r.see2 = 1 and %period and %pay and %inog and %ts");
//   q.setMacro("period", PeriodFragment("r.DATE_BEG", run.dateBeg(), run.dateEnd()));
//   q.setMacro("pay", PayKindsFragment(PayChoicesOf(inputs), "r.OPLAT", "s.DOPFOND"));

#include "ReportJob.h"

#include "platform/db/Field.h"
#include "platform/db/SqlFragment.h"

#include <QDate>
#include <QList>

#include <map>
#include <vector>

namespace zared::db {
class Query;
}

namespace zared::vorlask {

// Which cases of a payment kind by their НСЗ mark (STACION.DOPFOND = 1): the window's pairs
// "ОМС (кроме НСЗ)" / "НСЗ (ОМС)" and "ВМП (кроме НСЗ)" / "НСЗ (ВМП)".
enum class Nsz { Without = 0, Only = 1, Any = 2 };
struct PayChoice {
    int oplat = 1; // 1 ОМС, 2 Бюджет, 6 ВМП, 7 Реабилитация
    Nsz nsz = Nsz::Any;
    bool operator==(const PayChoice&) const = default;
};

// The payment choices of the window's boxes: ОМС from payKinds 1 and nszOms, ВМП from 6 and
// nszVmp (both checked: Any; only the plain box: Without; only the НСЗ box: Only); 2 and 7 as
// chosen, with any mark.
QList<PayChoice> PayChoicesOf(const ReportInputs& inputs);
// The НСЗ parameter of one kind as the queries take it: 0, 1 or 2 (any).
int NszValue(bool plainBox, bool nszBox);

// "(oplat = :<p>0 and coalesce(dopfond, 0) <> 1) or (...)" in parentheses; no choice selects
// nothing ("(1 = 0)").
db::SqlFragment PayKindsFragment(const QList<PayChoice>& choices, const QString& oplatColumn,
                                 const QString& dopfondColumn, const QString& prefix = QStringLiteral("opl"));
// The report's residence: "inogor = :<p>" with '0' or '1'; both: neutral "0=0"; neither: "1 = 0".
db::SqlFragment ResidenceFragment(Residence residence, const QString& inogorColumn,
                                  const QString& prefix = QStringLiteral("inog"));
// "column in (...)" of the chosen types of stay, each 1..4 (anything else throws
// ReportInputError); an empty set selects nothing.
db::SqlFragment TipStacSetFragment(const QList<int>& types, const QString& column);
// "column between :<p>DB and :<p>DE" with the dates bound.
db::SqlFragment PeriodFragment(const QString& column, const QDate& dateBeg, const QDate& dateEnd,
                               const QString& prefix = QStringLiteral("p"));
// "column in (...)" of hospital ids, bound; an empty list selects nothing.
db::SqlFragment HospitalListFragment(const QString& column, const QList<int>& ids);
// The marked hospitals as HospitalListFragment; none marked takes every hospital.
db::SqlFragment MarkedHospitalsFragment(const QString& column, const QList<int>& marked);
// The sample type on the case alias: 0 "Оказанная помощь": "coalesce(<a>.PR_NOV, 0) = 0";
// 1 "Предъявленная с учётом МЭК": "<a>.SUM_MEK is null".
db::SqlFragment SampleTypeFragment(int sampleType, const QString& caseAlias);
// The stage-1 rule: a treatment stage (alias of MTL) counts as a hospitalisation unless an
// operation of the same case and stage has a service that STAGE_KSG places, for the stage's
// clinical-statistical group and on the operation's date, in a stage other than 1.
db::SqlFragment StageOneFragment(const QString& stageAlias);
// The other side of the same rule as a table: one row (ID_ILL, NOM_MTL, KSG) for each stage key
// with such an operation. A stage is not a hospitalisation exactly when its case, number and
// group are a row of it. Such stages are few: starting from them spares a look-up of every
// stage of a period.
QString LaterStagesTable();

// The rows of a statement that reads every hospital at once, by the hospital of their column
// `lpuColumn`, each row's fields by name, in the statement's order: for the reports that show
// one hospital after another (one statement per hospital read the period once per hospital).
using FieldRow = std::map<QString, db::Field>;
std::map<int, std::vector<FieldRow>> RowsByHospital(db::Query& query, const QString& lpuColumn = QStringLiteral("LPU"));

} // namespace zared::vorlask
