#pragma once

// The requisites card of one hospital, filled into the template "LPU" of the health
// authority's template folder ("GUZO" under the template folder) and shown to the user.

#include "platform/xlsx/ShowWorkbook.h"

#include <QString>

namespace zared::db {
class Connection;
}

namespace zared::vorlask {

// Fills the card of hospital `lpu`; returns the saved workbook's path. Throws
// xlsx::Error or db::DbError (the template missing, the output not writable).
QString ExportLpuCard(db::Connection& connection, int lpu, const QString& templateDir,
                      const xlsx::ShowOptions& options = {});

} // namespace zared::vorlask
