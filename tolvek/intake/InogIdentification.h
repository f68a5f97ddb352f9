#pragma once

// Identification of an out-of-territory patient against the insured-persons exchange (table
// `pacient` of the identification database), in upload mode: the answers found for the
// patient are walked from the newest back until one identifies the case.

#include "IntakeSources.h"

#include <QDate>
#include <QList>
#include <QString>

namespace zared::intake {

// One answer of the exchange about the patient.
struct IdentCandidate {
    QString TerrOms;
    QString SPolis, NPolis;
    QString DocSer, DocNum;
    QDate Date1, Date2;   // validity of the insurance
    QString Answer;       // "1", "2" or "3"
    QDate DateEdit;
};

// What the case says of itself.
struct IdentCase {
    QString HSmoOk;       // territory of the patient's insurer
    QString Seria, Number;
    QString DocSer, DocNum;
    QDate InStac;
};

struct IdentOutcome {
    bool Identified = false;
    bool Error = false;
    QString ErrorText;
    // The sanction-57 message, empty when the case passes.
    QString Sanction() const;
};

// Candidates in the order of their `date_edit` (oldest first), as the exchange query gives them.
IdentOutcome IdentifyInogCase(const IdentCase& c, const QList<IdentCandidate>& candidates,
                              const QString& homeTerritoryCode);

// The candidates of a row of the checks: by the patient (`novor` "0") or by the representative.
QList<IdentCandidate> LoadIdentCandidates(SqlSource& identDb, const SqlRow& row);

} // namespace zared::intake
