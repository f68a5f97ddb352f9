#pragma once

// Where a hospital's monthly report lies on disk:
//
//   <REPPATH>/<year>/<MM>_<year>/<hospital folder>
//
// and the working folders of the forming mode inside it:
//
//   "Отчет по стационару"/<stay-type folder>/<insurer folder>
//
// Folder names come from the hospital table (LPU.DIR and its siblings); each must be one plain
// name, so a report folder never leaves REPPATH whatever the table holds.

#include "tolvek/runs/ActJournal.h"

#include <QString>
#include <QStringList>

namespace zared::tolvek {

// Working folder of the forming mode inside the report folder.
inline const QString FormingFolderName = QStringLiteral("Отчет по стационару");
// Subfolder of the out-of-territory patients of the forming mode.
inline const QString OutOfTerritoryFolderName = QStringLiteral("Иногородние");
// Archive subfolder of budget reports.
inline const QString BudgetFolderName = QStringLiteral("Бюджет");
// Trace of the operation-cost calculation.
inline const QString OperatLogFileName = QStringLiteral("AnalizOperat.txt");
// Cost file of the hospital-side program removed before forming.
inline const QString OnechCostFileName = QStringLiteral("onechcost.dat");
// Work folder of the packages inside a report folder.
inline const QString PackageTempFolderName = QStringLiteral("temp");
// The lock of a report folder that its run holds while it works.
inline const QString IntakeLockFileName = QStringLiteral(".tolvek-intake.lock");

// Stay-type folder of the forming mode for types of stay 1-4: "Стационар", "СтДнПол", "СтДом",
// "СтДнСт"; empty for any other type.
QString StayTypeFolder(int tipStac);

// Archive folder of a payment kind: "ОМС" (1), "ВМП" (6), "Реабилитация" (7); empty otherwise.
QString OplatFolderFor(int oplat);

// Forming-mode subfolder of an insurer (2778, 2779, 2989): the insurer code itself, which the
// combined report reads back.
QString InsurerFolder(int insurerCode);

// The LPU column that holds the hospital's folder for a type of stay: DIR, DIRDN, DIRDOM,
// DIRDNST for 1-4; empty otherwise.
QString LpuFolderField(int tipStac);

// Whether `name` is one plain folder name: not empty, no separator ("/" or "\"), not "." or
// "..", no drive prefix, no control character.
bool IsPlainFolderName(const QString& name);

// `path` equals `base` or lies below it (both made absolute and clean first).
bool IsInsideFolder(const QString& base, const QString& path);

struct ReportFolderPath {
    QString path;    // the report folder; empty when refused
    QString error;   // why it was refused (shown to the user)
    bool ok() const { return error.isEmpty(); }
};

// The report folder of a hospital: REPPATH trimmed and joined to the year with a separator
// (with or without its own trailing separator), the month folder "MM_YYYY", and the hospital's
// folder name trimmed. A name that is not one plain name is refused with a message.
ReportFolderPath MakeReportFolder(const QString& repPath, int year, int month, const QString& lpuFolder);

// Prepares the forming mode of a compulsory-insurance, high-tech or rehabilitation report:
// removes "onechcost.dat" from the archive folder of `oplatFolder` and from its stay-type
// folder's insurer subfolders (2778, 2989, 2779, "Иногородние"), creates
// "Отчет по стационару"/<stay type>/2778 and 2779 and copies the hospital's tables into both
// (never replacing a file already there: the forming's split makes them afresh from the tables
// the run read). Returns the forming folder. A file that cannot be
// removed is reported to the user ("Не удалось удалить файл: ...") and the preparation goes on;
// failures to create folders or to copy are not reported. Every folder and copy it makes is
// given to `note` first (Remove steps, a folder before what it holds), so that the run's journal
// takes them back should the run die; a note that throws leaves everything as it was.
QString PrepareFormingFolders(const QString& reportFolder, const QString& oplatFolder, int tipStac,
                              const UndoNote& note = {});

// Copies the file `name` of `folder` (any letter case) into `target` as it is now, for a forming
// that works on what it read: a copy there of that name (any letter case) that holds something
// else, or a link in its place, is replaced (never written through), one that holds the same stays;
// nothing when `folder` has no such file. The copy is made as the run makes its files
// (os::noteMaking). False when it could not be made.
bool CopyAfresh(const QString& folder, const QString& name, const QString& target);
// The hospital's tables (stacion, mtl, operat, parents, mtlusl) of the report folder copied into
// `target` afresh (CopyAfresh): a copy an earlier run left there is never taken for this one's.
// The files of the tables that could not be copied (an earlier copy may stand in their place).
QStringList CopyTablesAfresh(const QString& reportFolder, const QString& target);

// The payers' folders "2778", "2779" and "Иногородние" of `folder` go when they are empty (a
// link is never followed).
void RemoveEmptyPayerFolders(const QString& folder);

// The end of every run: the payers' working folders of the report folder's "temp", and "temp"
// itself, go when they are empty (a link is never followed).
void RemoveEmptyWorkFolders(const QString& reportFolder);

} // namespace zared::tolvek
