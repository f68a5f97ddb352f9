#pragma once

// The reconciliation of a budget report after its cost: in taking-in mode the difference
// between what the hospital invoiced and what the fund computed (less the register sums of the
// blocked cases), the advice to update the hospital's program, and patient by patient where the
// hospital's register and the computed costs differ; in both modes the bed-day totals.

#include "BudgetControlChecks.h"

#include "tolvek/core/Currency.h"
#include "tolvek/intake/ActWriter.h"

#include <QList>

namespace zared::budget {

// The patients of the report (SP_ANALIZ with their birth date DR and their stage count KOL)
// against the hospital's register: the list's rows and the total of their differences. A
// patient of one stage claims by its own row (number, surname and the birth date the row
// gives), one of several stages by the "ИТОГО" row closing its own rows, else by a total row of
// its surname and birth date, else (no total of its own) by its own first row, as the checks take
// its sum. A patient the register does not hold is listed with "нет в реестре" for its claim,
// its whole cost the difference.
struct PatientDifferences {
    QStringList lines;
    tolvek::Currency total; // unrounded
};
PatientDifferences ComparePatients(const QList<SqlRow>& patients, const BudgetRegister& reg);

// The patients of report `repn` as the comparison reads them.
QList<SqlRow> BudgetPatients(intake::SqlSource& reportDb, int repn);

// Runs after the cost phase: sets SumByInvoice, SumByCalc, BudgetDifference, PatientDiffTotal,
// BedDaysByInvoice and BedDaysByCalc of the run and writes the act's lines.
void ReconcileBudgetReport(BudgetRun& run);

} // namespace zared::budget
