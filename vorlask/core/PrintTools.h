#pragma once

// Installs the providers of the print-outs, small windows and maintenance tools of the main
// window: the invoice register (N76, N90), the register by profile, the average length of stay,
// the mark reset, the export to the input workbook and the maintenance tools.

class QWidget;

namespace zared::vorlask {

void InstallPrintsAndTools(QWidget* mainWindow);

} // namespace zared::vorlask
