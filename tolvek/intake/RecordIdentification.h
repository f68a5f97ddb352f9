#pragma once

#include "ActWriter.h"
#include "IntakeSources.h"

#include <QDate>
#include <QString>

namespace zared::intake {

// The identification fields of one case record, trimmed.
struct IdentRecord {
    QString Id; // as the field gives it: a number field's whole number, a character field's text
    QString Polis;
    QString Mcod;
    QString Hash;
    QString Family;
    QString Name;
    QString Father;
    QString Nomib;
    QString PolObl;
    // The number a character key holds where its text writes it otherwise ("0001000": "1000");
    // empty where they are one.
    QString IdAsNumber = {};
};

// Why a record fails the fund's identification; empty when it passes. The checksum is
// MD5(id + mcod + polis), or MD5(id + mcod) for out-of-territory patients, with the id as the
// field gives it; a checksum made over the number a character key holds passes too.
QString IdentificationFailure(const IdentRecord& record, int tipStac, const QString& homeRegionCode);

struct IdentContext {
    int tipStac = 1;
    int oplat = 1;              // payment kind code
    QDate periodBeg;
    QDate periodEnd;
    QString homeRegionCode;
};

// Examines every case of the period, type of stay and payment kind; lists the failing ones
// in the act. Returns true when the run must stop (the table and its closing empty line
// have been written).
bool CheckRecordIdentification(ActWriter& act, ReportFolder& folder, const IdentContext& context);

} // namespace zared::intake
