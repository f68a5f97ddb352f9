#pragma once

// The printed plan of a hospital by profile ("t36_14"): one group per type of stay, each
// headed by its name and closed by its total row.

#include <QString>

namespace zared::db {
class Connection;
}
namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// Fills `book` (opened from "t36_14.xlt") with the plan of `lpu` for payment kind `oplat`;
// returns the last row written.
int FillPlanPrint(db::Connection& connection, int lpu, const QString& lpuName, int oplat, xlsx::Workbook& book);
// Opens the template of `templateDir`, fills it and shows it (saved into `outputFolder`, or
// the output setting when empty); returns the file written.
QString PrintPlan(db::Connection& connection, int lpu, const QString& lpuName, int oplat, const QString& templateDir,
                  const QString& outputFolder = QString());

} // namespace zared::vorlask
