#pragma once

// A report taken in from dBase tables, once stored, prepared for its XML registers: the
// package lists of the run filled as if it had come as packages (one package per addressee,
// numbered on from the packages the hospital's month already has in XML_FILES), the packages
// recorded in XML_FILES, the newborn marks completed, the database's preparation procedure
// run and the operations given to their stays.

#include "IntakeSources.h"
#include "XmlPackageDetection.h"

#include "tolvek/core/RunState.h"

#include <QDate>
#include <QStringList>

namespace zared::intake {

struct XmlPreparationInput {
    QString ReportFolder;
    int TipStac = 1;        // type of stay of the run, 1..4
    int VidOpIndex = 0;     // payment-kind list index
    QString YearText;
    ExchangeCodes Codes;
    QDate Today;            // the account date of the packages
};

struct XmlPreparationResult {
    // Local cases whose policy names neither insurer 2778 nor 2779: no addressee takes them.
    QStringList Unrouted;   // their case-history numbers
};

class IntakeRun;

// The preparation of a stored half within the run: the run's selection and the exchange codes;
// the unrouted cases are named in the act and to the user.
void PrepareStoredReportForXml(IntakeRun& run, int repn, bool outOfTerritory, const ExchangeCodes& codes);

// The report `repn` of the population (out-of-territory patients when `outOfTerritory`).
XmlPreparationResult ConvertReportToXml(tolvek::TolvekRunState& state, SqlSource& reportDb, int repn, bool outOfTerritory,
                                        const XmlPreparationInput& in);

} // namespace zared::intake
