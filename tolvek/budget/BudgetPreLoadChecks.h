#pragma once

// The checks of a budget report before it is loaded: the hospital's budget licences, the
// required dBase files, the register's version line, the structure of mtl.dbf, the payment
// kind of every stay, repeated record ids and case-history numbers, the values that cannot be
// loaded (their cases are kept out, RefusedCaseRecords). Stops end the run before anything is
// written; findings that forbid acceptance only clear ReportAcceptable.

#include "tolvek/intake/ActWriter.h"
#include "tolvek/intake/IntakeSources.h"

#include <QDate>
#include <QString>

namespace zared::budget {

class BudgetRun;

// The checks in their order; true when the run must stop (its act lines are written).
bool CheckBudgetReportFolder(BudgetRun& run);

// Patients entered twice on the period's inner days (the card number not compared), listed
// when one of the rows has the chosen type of stay.
void ListDuplicatePatientsB(BudgetRun& run);
// Stays of one patient that overlap, in consecutive rows by patient and dates.
void ListOverlappingStaysB(BudgetRun& run);

// Whether the hospital has more than one budget licence row of one bed profile and level
// for the type of stay, whatever their dates.
bool HasDuplicatedBudgetLicences(intake::SqlSource& reportDb, int lpuId, int tipStac);

// Budget licences of the hospital in force on the intake date that end at most 30 days after
// it, written into the act; returns the message text (one line per licence, each ended by a
// carriage return), empty when none.
QString WarnExpiringLicencesB(intake::ActWriter& act, intake::SqlSource& reportDb, int lpuId, int tipStac,
                              const QDate& intakeDate);

// The text that tells the hospital whom to call about doubled record ids; the telephone or the
// person left empty is not named, and with neither the text is empty (the act gets no line).
QString DoubleIdContactLine(const QString& phone, const QString& personDative);

} // namespace zared::budget
