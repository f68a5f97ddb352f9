#pragma once

// The treatment cost of a taken-in population half and its reconciliation with what the
// hospital claimed: every stage priced, the report row's computed sum, the act's difference
// line, the register comparison, the stages left without a bed-day cost and the suspicious
// records.

#include "ActWriter.h"
#include "LocalChecks.h"
#include "RegisterCaseSums.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"
#include "tolvek/pricing/CaseCost.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace zared::db {
class Connection;
}

namespace zared::intake {

// Half-up rounding to kopecks: halves away from zero, the same magnitude for a negative
// amount as for its positive counterpart.
tolvek::Currency RoundHalfUp(tolvek::Currency value);
// The shortest decimal text of an amount: "-12.3", "0", "15", "1500.05".
QString ShortestDecimal(tolvek::Currency value);
// Two decimals, "." as separator, no grouping: "1500.00", "-0.05".
QString FixedMoney(tolvek::Currency value);
// Whole kopecks, the fraction below a kopeck cut off toward zero (the verdicts compare these).
qint64 TruncatedKopecks(tolvek::Currency value);

// A part of an act's sums the verdict judges: what the hospital claims, what was computed for
// it, and the amount of the difference line the act wrote for it (0 where it wrote none).
struct JudgedSums {
    tolvek::Currency claim;
    tolvek::Currency computed;
    tolvek::Currency difference;
};
// The verdict on the sums of an act, the same for every act: they agree only where each claim
// equals its computation to the kopeck (the fraction below a kopeck cut off) and no difference
// line says otherwise. A claim the errors explain is still a claim the computation does not
// meet.
bool SumsAgree(std::initializer_list<JudgedSums> parts);
// Currency from a NUMERIC value as the database returns it (NULL as 0).
tolvek::Currency CurrencyOf(const QVariant& value);

struct CostInput;
// The computed sum the difference line compares with the hospital's: rounded half up, but
// half to even for the out-of-territory report of an intake (`found`: the half's report row
// is there).
tolvek::Currency ComparedCostSum(const CostInput& in, bool found, tolvek::Currency reportCostSum);

// What the cost phase of a half knows beside the database.
struct CostInput {
    int population = 0;            // 0 local, 1 out-of-territory
    bool present = true;           // the half has patients
    bool intake = true;            // "Принять"; false: forming mode
    bool uploadMode = false;
    int xmlRepKind = 0;
    int whoDetail = 1;
    int oplat = 1;                 // the run's payment kind
    int curRepN = 0;               // the half's report number
    QList<int> repns;              // every report number of the half, all of them priced
    // The hospital's invoice as the intake read it (dBase report).
    tolvek::Currency invoiceTotal; // the half's whole claim (REPORTS.SUM_SF)
    int invoiceKd = 0;
    // Upload mode: what the half's records kept out without a case card claim (SUMV, and the
    // SUMV_ONE of it); no report of the half holds it, the half claims it all the same.
    tolvek::Currency claimWithoutReport;
    tolvek::Currency oneChannelWithoutReport;
    tolvek::Currency checkListTotal; // total of the cases the first check pass listed
    // The claims that total counts, by case: each such case stands in the difference by its
    // claim alone, not again by its computed cost.
    QHash<int, CheckSection::Claim> checkListClaims;
    // The hospital's patient register as the checks read it (intake of a dBase report): what
    // the comparison takes each patient's claim from. None: the packages' claims in upload
    // mode, else no per-patient claim is known.
    std::optional<RegisterCaseSums> hospitalRegister;
    QString registerVersionLine;   // version line of the hospital's register
    bool registerVersionRead = false; // the register workbook was read (a dBase report's intake)
    QString versionLine;           // the current version line
    QString versionTag;
    pricing::RunSettings pricing;
};

// What a half leaves for the summary.
struct HalfTotals {
    tolvek::Currency ReportCostSum; // computed cost (sum of MTL.OCNCOST)
    tolvek::Currency LpuSum;        // the hospital's amount
    tolvek::Currency OmsSum;        // computed cost rounded to kopecks
    int KdOms = 0;                  // paid bed days computed by the fund
    int KdLpu = 0;                  // bed days of the invoice
    tolvek::Currency Difference;    // the difference line's amount (0 where none is written)
    // Upload mode: the claim as the packages state it (SUMV and SUMV_ONE of their cases).
    bool PackageSums = false;
    tolvek::Currency InvoiceSum;    // the claim without its one-channel part
    tolvek::Currency OneChannelSum;
};

class CostReconciliation {
public:
    CostReconciliation(ActWriter& act, db::Connection& reportDb, tolvek::TolvekRunState& state);

    // Shown when pricing a local stage fails (the run goes on with the stages priced so far).
    std::function<void(const QString& text)> errorBox;
    std::function<void(const QString& text)> progress;
    // The position of the pricing and of the register comparison in their rows.
    std::function<void(int position, int maximum)> step;
    // Grouper tables are read once per run and kept here.
    std::shared_ptr<const pricing::GrouperTables> tables;

    // Prices the half and writes its sections; returns its totals.
    HalfTotals PriceHalf(const CostInput& in);

    // Stages without a bed-day cost the pricing left behind, for the act list.
    std::vector<pricing::NullEntry> NullList;

    // Intake mode: the difference line (its amount kept in `t.Difference`), the version advice
    // and the comparison of the registers, from the half's amounts in `t`. Each case stands in
    // the difference once: by its claim when the first check section counts it, else by its
    // computed cost.
    void WriteDifference(const CostInput& in, HalfTotals& t);

private:
    void priceStages(const CostInput& in);
    void writeNullCostList(const CostInput& in);
    void writeWarnList();
    // The fund's cost of each stored patient of the half (sp_analiz), four reports at a time.
    QList<SqlRow> analysedPatients(const CostInput& in);
    // The comparison rows: each patient whose claim and computed cost differ (a missing one
    // counting 0) but those the first check section counts, and the claim's difference from
    // what the patients' claims add up to; their total.
    tolvek::Currency writeComparisonRows(const CostInput& in, const QList<SqlRow>& patients, tolvek::Currency lpuSum);

    ActWriter& act_;
    db::Connection& db_;
    tolvek::TolvekRunState& state_;
};

// "Фамилия И.О." as the act tables write a patient.
QString ShortPatientName(const QString& family, const QString& name, const QString& father);

} // namespace zared::intake
