#pragma once

// The combined report: a hospital's report folder split by insurer ("2778", "2779", "2989",
// each with its local patients, and "Иногородние" with the out-of-territory ones) becomes one
// ordinary report set in the folder itself, which the compulsory-insurance intake then takes.
// The subfolders are only read. A workbook is found under the name hospitals send it by
// ("sreestr1.xls") or the one this program's forming saves it by ("Sreestr1.xlsx").

#include "CombinedDocuments.h"

#include <QString>
#include <QStringList>

namespace zared::budget {

// Insurer subfolders in their order of precedence, and the out-of-territory one.
inline const QStringList InsurerSubfolders = {QStringLiteral("2778"), QStringLiteral("2779"), QStringLiteral("2989")};
inline const QString OutOfTerritorySubfolder = QStringLiteral("Иногородние");

struct CombinedRequest {
    QString Folder;            // the chosen report folder
    int TipStac = 1;           // type of stay 1..4, the digit of every workbook name
    int LpuAttach = 0;         // the hospital's attachment flag
    QString HomeTerritoryCode; // POL_OBL of a patient insured in the home region
    // Where the working folder is noted while its files are put in place, so that the next start
    // finishes or puts back an install cut by a kill (empty: nowhere), and who works in it.
    QString JournalFolder;
    QString RunHost;
    qint64 RunPid = 0;
};

// Whether the code can stand in POL_OBL: one to four letters or digits.
bool IsTerritoryCode(const QString& code);

// The subfolder of `folder` named `name` in any letter case; empty when there is none.
QString SubfolderPath(const QString& folder, const QString& name);

// Appends to the folder's tables the rows of the subfolder that belong to the insurer (its
// policy and the home territory), or with no insurer code those of the out-of-territory
// patients, each stage, operation, parent and service with its case. Fields go by name: a
// field the folder's table lacks is dropped. Throws CombineStop.
void MergeTables(const CombinedRequest& request, const QString& subfolder, const QString& insurerCode);

// Copies the base insurer, merges the other insurers and adds the out-of-territory part into a
// working folder beside the report files, then puts the combined set in place of the folder's
// report files (.xls and .xlsx workbooks alike). Returns false when the folder has no subfolders
// (nothing is touched). Throws CombineStop; a stop leaves the folder's files as they were.
// `notes` gets, for the intake's act, which workbook was read where a subfolder held both the
// hospital's and the one this program formed of it.
bool AssembleCombinedReport(const CombinedRequest& request, QStringList* notes = nullptr);

} // namespace zared::budget
