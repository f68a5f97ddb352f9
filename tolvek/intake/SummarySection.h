#pragma once

// The closing section of the act: the report's sums stated against the sums computed, the
// verdicts, the insurers' sanctions check, the table by insurer, the plan table and the
// signature line.

#include "ActWriter.h"
#include "IntakeSources.h"

#include "tolvek/core/Currency.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <array>

namespace zared::intake {

struct SummaryInput {
    bool intake = true;              // "Принять"; false: forming mode
    bool uploadMode = false;
    int whoDetail = 1;
    int oplat = 1;
    QDate periodBeg;
    QDate periodEnd;
    std::array<QList<int>, 2> repns; // 0 local, 1 out-of-territory
    // From the cost phase, per population.
    std::array<tolvek::Currency, 2> lpuSum;
    std::array<tolvek::Currency, 2> omsSum;
    // The difference line of each half (0 where none was written): the sums agree only where
    // the claims equal the computation and no line says otherwise.
    std::array<tolvek::Currency, 2> difference;
    std::array<int, 2> kdLpu{};
    std::array<int, 2> kdOms{};
    // From the hospital's invoices.
    std::array<tolvek::Currency, 2> invoiceSum;
    std::array<tolvek::Currency, 2> oneChannelSum;
    // Names of the two insurers in the table by insurer; the company book's names by default.
    QHash<QString, QString> insurerNames;
    bool actsEnabled = false;        // the acts database is used (sanctions check)
    // Only the cases of this insurer count in the computed sums (a payer's forming run counts
    // its own share of the reports); empty: every case of the reports.
    QString policyCode;
    // The run took no case in: the report was not accepted, whatever the sums say.
    bool nothingTakenIn = false;
};

// The line that stands in the act of a run that took no case in, in place of the verdicts.
extern const QString kNothingTakenInLine;

// The paid bed days of the reports' cases (only those of `policyCode` when it is not empty).
int ComputedBedDays(SqlSource& reportDb, const QList<int>& repns, const QString& policyCode);

// money(x) of the summary: two decimals, "." as separator, the rouble sign.
QString SummaryMoney(tolvek::Currency value);
// Month name in the nominative, 1..12 ("январь").
QString MonthNameNominative(int month);

// Writes the summary lines (and in intake mode the verdicts, tables and the signature line).
// `actsDb` may be null.
void WriteSummarySection(ActWriter& act, SqlSource& reportDb, SqlSource* actsDb, const SummaryInput& in);

} // namespace zared::intake
