#pragma once

// The names a hospital's report folder is laid out by, shared by the runs that work there and by
// what keeps them safe (the lock, the journal that takes a dead run back):
//
//   <report folder>/"Отчет по стационару"/<stay-type folder>/<insurer folder>
//   <report folder>/<archive folder of the payment kind>
//   <report folder>/"temp"/<package or payer folder>

#include <QString>

namespace zared::os {
class FolderHandle;
}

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

// The payers' folders "2778", "2779" and "Иногородние" of `folder` go when they are empty (a
// link is never followed).
void RemoveEmptyPayerFolders(const QString& folder);
// The same in a folder held by its handle.
void RemoveEmptyPayerFolders(const os::FolderHandle& folder);

// The end of every run: the payers' working folders of the report folder's "temp", and "temp"
// itself, go when they are empty (a link is never followed).
void RemoveEmptyWorkFolders(const QString& reportFolder);

} // namespace zared::tolvek
