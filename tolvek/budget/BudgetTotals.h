#pragma once

// The end of a budget act: the sums and bed days by invoice and by calculation, whether they
// agree (taking in), and while the report stays acceptable the fulfilment of the hospital's
// month plan: the state assignment and the estimate, and from May 2006 the table by insurer.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace zared::budget {

class BudgetRun;

// The month's plan and what the report presents, as the tables compare them.
struct PlanFigures {
    std::int64_t mzBeds = 0;        // state assignment's bed days of the month
    std::int64_t estimateBeds = 0;  // estimate's bed days of the month
    std::int64_t registerBeds = 0;  // the report's paid bed days
    std::int64_t mzCost = 0;        // costs of the month in hundredths of thousand roubles
    std::int64_t estimateCost = 0;
    std::int64_t presentedCost = 0;
};

// The tables' lines for those figures: the messages for each figure that is 0 and the closing
// message, or the rows of the first table (and of the table by insurer when byInsurer).
QStringList PlanTableLines(const PlanFigures& f, const QString& monthYear, bool byInsurer, const QString& insurer1,
                           const QString& insurer2);

// Writes the block into the run's act (the signature is the caller's).
void WriteBudgetTotals(BudgetRun& run);

} // namespace zared::budget
