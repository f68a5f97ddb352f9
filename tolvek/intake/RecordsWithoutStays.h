#pragma once

// Records of a hospital's report tables that belong to no stay, so that no load can take them
// in: a patient of stacion.dbf of the report's type of stay and period without a single stay in
// mtl.dbf, and a stay, operation, parent or service whose ID names no patient of stacion.dbf.
// The act names each one with its file, record, ID and case-history number; the hospital's
// claim for such a patient is what the comparison of the registers then shows against nothing.

#include "IntakeSources.h"

#include <QDate>
#include <QString>

namespace zared::intake {

class ActWriter;

struct RecordWithoutStay {
    QString file;   // "stacion.dbf"
    int record = 0; // as dBase numbers them
    QString id;     // the record's ID as found
    QString nomib;  // the patient's case-history number, when the record has one
    QString family;
};

// The records of the report tables that belong to no stay; stacion.dbf records only of the type
// of stay and the period, mtl.dbf records of any period.
QList<RecordWithoutStay> FindRecordsWithoutStays(ReportFolder& folder, int tipStac, const QDate& periodBeg,
                                                 const QDate& periodEnd);

// The act's section: an empty line, the heading and a line per record. Nothing when there is none.
void WriteRecordsWithoutStays(ActWriter& act, const QList<RecordWithoutStay>& records);

} // namespace zared::intake
