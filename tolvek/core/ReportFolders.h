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

#include "tolvek/runs/ReportLayout.h"

#include <QString>
#include <QStringList>

namespace zared::tolvek {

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

} // namespace zared::tolvek
