#pragma once

// The forming mode's documents of a budget report, built from the templates "sfakt", "profils"
// and "sreestr" into the report folder: the summary invoice, the register of beds by profile
// and the register of treated patients with the program's version line.

#include <QStringList>

namespace zared::budget {

class BudgetRun;

// Builds the three workbooks ("Sfakt<t>.xlsx", "Profils<t>.xlsx", "Sreestr<t>.xlsx"); a
// document whose template is missing is told in the act and skipped. Returns the files made.
QStringList MakeBudgetDocuments(BudgetRun& run);

} // namespace zared::budget
