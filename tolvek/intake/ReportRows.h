#pragma once

#include "ActWriter.h"
#include "IntakeSources.h"

#include "tolvek/core/Currency.h"
#include "tolvek/core/RunState.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zared::intake {

// What the hospital's invoices of one population half claim, read in intake mode. The cost
// phase reconciles the report with these sums.
struct InvoiceReadings {
    bool FilesMissing = false;
    QString BadWorkbookName;          // "\sfakt1_TF.xls", the file's own name: the last malformed invoice
    tolvek::Currency InvoiceTotal;    // becomes REPORTS.SUM_SF
    int InvoiceKd = 0;                // bed days of the invoice's total row
    tolvek::Currency InvoiceSumLocal;
    tolvek::Currency InvoiceSumInog;
    tolvek::Currency OneChannelSumLocal;
    tolvek::Currency OneChannelSumInog;
};

// The half being checked: population 0 local, 1 out-of-territory.
struct HalfDocumentsInput {
    QString folder;     // the report folder
    int population = 0;
    int tipStac = 1;    // type of stay 1..4
    int attach = 0;     // LPU.ATTACH of the hospital (1: attached population)
};

// File name of a hospital workbook as hospitals send it: stem ("sfakt"), type-of-stay digit,
// ending (".xls"); the formed ".xlsx" of that name is read as well (HospitalWorkbookPath).
QString HospitalWorkbookName(const QString& stem, int tipStac, const QString& ending);

// Presence of the half's workbooks and the reading of the claimed bed days and sums. Writes
// the act lines of the missing files and of a stop; returns true when the run must stop.
// Workbooks are found in the folder whatever the letter case of their names.
bool CheckHalfDocuments(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& readings);
// A half without patients: what its invoices claim, read as for a half with patients when the
// hospital sent the half's invoice (nothing is required of it); true when a malformed invoice
// stops the run (its line written).
bool ReadHalfInvoices(ActWriter& act, const HalfDocumentsInput& in, InvoiceReadings& readings);

// The values of one population's REPORTS row.
struct ReportRowInput {
    int lpu = 0;
    int oplat = 1;
    int tipStac = 1;
    int population = 0;
    QDate dateBeg;                              // first day of the report month
    QDate dateEnd;                              // last day of the report month
    QDateTime now;
    std::optional<tolvek::Currency> sumSf;      // intake mode only
    QString actFileName;
    QString computerName;                       // as the system gives it
};

// Latin letters upper-cased, at most 15 characters: the workstation as REPORTS.WHO_PRIN names it.
QString WhoPrinText(const QString& computerName);

// Takes a new report number from GETREPN and inserts the population's REPORTS row with it;
// the caller's transaction commits it with the cases. Returns the number.
int InsertReportRow(SqlSource& reportDb, const ReportRowInput& in);

// After the row: CurRepN, RepnLocal or RepnInog, and the population's single report entry.
void SetHalfReport(tolvek::TolvekRunState& state, int population, int repn, int tipStac);

} // namespace zared::intake
