#pragma once

// The load of a budget report: the hospital's invoice, register and bed-profile workbooks
// (taking in), the single report row of payment kind 2 and every case of the period with its
// stages, treatment leave, services and operations, inside the caller's transaction.

#include "tolvek/core/Currency.h"
#include "tolvek/core/IntakeRoutines.h"
#include "tolvek/intake/CaseLoader.h"
#include "tolvek/intake/IntakeSources.h"
#include "tolvek/intake/LoadFaults.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>

namespace zared::intake {
class ActWriter;
}

namespace zared::budget {

using intake::ReportFolder;
using intake::SqlRow;
using intake::SqlSource;

// That selection's condition on stacion.dbf as "s" and its parameters (:tip, :ps, :pp).
QString BudgetCaseFilter();
QVariantMap BudgetCaseParams(int tipStac, const QDate& periodBeg, const QDate& periodEnd);

// The cases of the period in stacion.dbf: the type of stay, the required fields filled, and the
// discharge (or, for a death, the date of death) within the period. Payment kinds are not looked at.
// The records of `refusedRecords` (cases not taken in) are left out; each row carries its record
// number (intake::kRecordNumber).
QList<SqlRow> SelectBudgetCases(ReportFolder& folder, int tipStac, const QDate& periodBeg, const QDate& periodEnd,
                                const QSet<int>& refusedRecords = {});
// Whether a case of that selection has a stage of payment kind 2 in mtl.dbf.
bool HasBudgetStays(ReportFolder& folder, int tipStac, const QDate& periodBeg, const QDate& periodEnd,
                    const QSet<int>& refusedRecords = {});

// The fields the budget load reads from each table, and how.
const intake::FieldUses& BudgetLoadedFields(const QString& tableFileName);
// The cases of the budget selection that cannot be loaded as they stand, found before anything
// is loaded: the records of stacion.dbf of the type of stay and period (a field that does not
// read counts as matching) that hold a value the load cannot read, or whose stays, leave,
// services or operations hold one; and the records of those tables whose case cannot be told.
intake::UnloadableCases FindUnloadableBudgetCases(ReportFolder& folder, int tipStac, const QDate& periodBeg,
                                                  const QDate& periodEnd);

// The folder's workbook of that base name ("sfakt1"): the hospital's .xls or the .xlsx this
// program formed of it, any letter case, as every run chooses (ChooseHospitalWorkbook); empty
// when none is read.
QString BudgetWorkbook(ReportFolder& folder, const QString& baseName);

struct InvoiceTotals {
    bool stop = false;        // the run stops; the act has its lines
    int bedDays = 0;          // InvoiceBedDays
    tolvek::Currency sum;     // InvoiceSum
};
// Taking in: the workbooks must be there and row 17 of the invoice must carry its totals. On a
// stop the act receives the missing files or the malformed-invoice lines with the closing block.
InvoiceTotals CheckBudgetWorkbooks(ReportFolder& folder, intake::ActWriter& act, int tipStac);

struct BudgetLoadInput {
    int tipStac = 1;
    int lpuId = 0;
    QDate periodBeg;
    QDate periodEnd;
    QDateTime now;              // DATE_PR
    QString computerName;       // WHO_PRIN, upper-cased here
    QString actFileName;        // FILE_OSH
    bool invoiceRead = false;   // taking in: SUM_SF = invoiceSum
    tolvek::Currency invoiceSum;
    tolvek::HolidayCalendar calendar;
    std::function<void(int position, int maximum)> progress;
};

// Inserts the report row (REPN from GETREPN) and returns its number.
int InsertBudgetReport(SqlSource& db, const BudgetLoadInput& in);

struct BudgetLoadResult {
    int cases = 0; // taken in
    // Cases a value of which its column could not take: taken out again whole, named here.
    QList<intake::LoadFault> refused;
    int refusedCases = 0;
};
// Loads the selected cases into report `repn`. Every case's MTLCNT is its highest stage number
// afterwards.
BudgetLoadResult LoadBudgetCases(ReportFolder& folder, SqlSource& db, int repn, const QList<SqlRow>& cases,
                                 const BudgetLoadInput& in);

// The conversions of the load, exposed for their tests.
namespace bload {
// Trimmed, upper-cased, at most 16 characters, padded on the left with blanks to 9 (SERIA).
QString Seria(const QString& text);
// Trimmed, at most 16 characters, padded on the left to 16 (NUMBER).
QString Number(const QString& text);
// "0" for an empty policy or one of the fund's placeholder codes, else the text unchanged.
QString Polis(const QString& text);
// KOD_MES / 1 000 000, the remainder dropped.
int Urmes(qint64 kodMes);
} // namespace bload

} // namespace zared::budget
