#pragma once

#include "IntakeSources.h"
#include "LoadFaults.h"

#include "tolvek/core/IntakeRoutines.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace zared::intake {

// What the load of one population half needs of the run.
struct CaseLoadInput {
    int population = 0;           // 0 local, 1 out-of-territory
    int tipStac = 1;              // type of stay 1..4
    int oplat = 1;                // payment kind of the run
    QString yearText;             // the chosen year as typed
    QDate periodBeg;
    QDate periodEnd;
    int curRepN = 0;              // the half's report number
    QString homeRegionCode;       // POL_OBL of the local patients
    tolvek::HolidayCalendar calendar; // the hospital's calendar for the day counts
    std::function<void(int position, int maximum)> progress;
    QSet<int> refusedRecords;     // stacion.dbf records of cases not taken in (FindUnloadableCases)
};

struct CaseLoadResult {
    QSet<int> FaultyDocCases;     // cases whose identity document failed its check
    int cases = 0;
    int stages = 0;
    // Cases a value of which its column could not take: taken out again whole, named here.
    QList<LoadFault> refused;
    int refusedCases = 0;
    // Every stage's bed profile and every case's stage count were written with the rows, as
    // UpdateLoadedHalf would set them: the half needs no update after its load.
    bool derivedColumnsFilled = false;
};

// The cases of the run that cannot be loaded as they stand, found before anything is loaded:
// the records of stacion.dbf of the run's type of stay, period and payment kind (of either
// population; a field that does not read counts as matching) that hold a value the load cannot
// read, or whose stays, operations, parents or services hold one; and the records of those
// tables whose case cannot be told (their ID does not read).
struct UnloadableCases {
    QList<LoadFault> faults; // stacion.dbf first, then by case, then the records of no case
    QSet<int> records;       // stacion.dbf records of the cases not taken in
    QList<UnreadableMemo> memos; // of the same tables; they keep no case out
};
UnloadableCases FindUnloadableCases(ReportFolder& folder, const CaseLoadInput& in);

// Record numbers (as `rowid`) of the stacion.dbf records whose field holds a value that does not
// read as its type, by field; a selection looking for unloadable cases takes such a field for
// unknown rather than empty.
using UnknownFields = QHash<QString, QList<int>>;
// What such a selection must keep beside the records of its own condition.
struct UnknownRecords {
    UnknownFields fields;   // stacion.dbf
    QList<int> stayId;      // mtl.dbf records whose ID does not read
    QList<int> stayKind;    // mtl.dbf records whose OPLAT does not read
};
// "(r1,r2,...)" for an SQL "in".
QString RecordList(const QList<int>& records);
// The scan behind FindUnloadableCases for any intake: the stacion.dbf records `where` selects
// (as "s", with `params`), each with its rows of `dependentFiles`, checked against the fields
// `uses` names for each table.
UnloadableCases CollectUnloadableCases(ReportFolder& folder, const QStringList& dependentFiles,
                                       const std::function<const FieldUses&(const QString&)>& uses,
                                       const std::function<QString(const UnknownRecords&)>& where,
                                       const QVariantMap& params);

// The fields the report's load reads from each table, and how.
const FieldUses& LoadedFields(const QString& tableFileName);

// The fields the load reads from a table and cannot do without (a field it reads only when the
// table has it is not among them), in the table's usual order: a table that lacks one cannot be
// loaded. Empty for a table the load does not read.
const QStringList& FieldsTheLoadNeeds(const QString& tableFileName);
// Whether the load reads the rows of `tableFileName` for a report whose period begins on
// `periodBeg`: parents from April 2009, services from 2011, the other tables always.
bool LoadReadsTable(const QString& tableFileName, const QDate& periodBeg);

// A field the load reads that its table lacks, named in Russian with its table.
class MissingField : public std::runtime_error {
public:
    MissingField(const QString& file, const QString& field);
    QString file() const { return file_; }
    QString field() const { return field_; }

private:
    QString file_;
    QString field_;
};

// The half's patients of stacion.dbf (the selection of the report folder): records of the
// type of stay, with their required fields, in the period, of the population, with a stay of
// the payment kind.
QList<SqlRow> SelectHalfCases(ReportFolder& folder, const CaseLoadInput& in);
// How many stays of the payment kind the half's patients have (the presence test).
int CountHalfStays(ReportFolder& folder, const CaseLoadInput& in);

// Copies the selected records and their stages, diagnoses, operations, parents and services
// into the report database (inside the caller's transaction), then marks the newborns.
CaseLoadResult LoadHalfCases(ReportFolder& folder, SqlSource& reportDb, const QList<SqlRow>& stacionRows,
                             const CaseLoadInput& in);

// The newborn marks of the report's cases from the parents' records (also of accepted reports
// of the same hospital and month).
void MarkNewborns(SqlSource& reportDb, int repn);

// Gives every operation of the report's cases the number of the stay within whose dates it
// falls: an operation on a stay's last day belongs to it only when it is the case's last stay
// or a stay of high-tech care (payment kind 6), else to the stay that begins that day; an
// operation on a stay's first day goes to the stay before when that one's latest operation fell
// on its last day. An operation outside every stay keeps its number.
void AssignOperationsToStays(SqlSource& reportDb, int repn);

// After the load's commit: bed profile of each stage and the stage count of each case (a load
// whose result says so wrote them already).
void UpdateLoadedHalf(SqlSource& reportDb, int repn);

// Conversions of the load, exposed for their tests.
namespace load {
// The field of the hospital's table a column of the report database is loaded from.
QString SourceField(const QString& table, const QString& column);
// A report-folder field by the old engine's reading rules: text (empty for a blank field, whole
// numbers without decimals, dates as dd.MM.yyyy), a whole number (0 for a blank field; text that
// is no number is a ConversionError), a date (the zero date 30.12.1899 for a blank field).
QString FieldText(const QVariant& v);
qint64 FieldInteger(const QVariant& v);
QDate FieldDate(const QVariant& v);
// Upper-cased; a four-character code ending in "." loses it ("A04." becomes "A04").
QString Diagnosis(const QString& text);
// Trimmed and aligned right in `width` characters; a longer value is cut to it.
QString AlignRight(const QString& text, int width);
// Level of the standard code: 5 or 7 characters: the number / 1000000; 16 or more: the
// twelfth character + 2; otherwise (and for a code that is no number there) 0.
int Urmes(const QString& kodMes);
// The identity document breaks its rules (population 1 adds the out-of-territory rule).
bool FaultyDocument(const SqlRow& stacion, int population, const QString& homeRegionCode);
// Kind of care of a stage and its payment kind (a rehabilitation kind of care makes it 7).
void KindOfCare(const QVariant& vidPom, int tipStac, int& oplat, int& vidPomOut);
// Full months at admission: days / 30.4375, fraction dropped.
int AgeInMonths(const QDate& birth, const QDate& admission);
// Cyrillic letters of Latin shape in a service code replaced by the Latin ones.
QString LatinShapes(const QString& text);
// The last day a newborn counts as admitted in its first month (exclusive bound).
QDate NewbornLimit(const QDate& birth);
} // namespace load

} // namespace zared::intake
