#pragma once

#include "Workbook.h"

#include <QString>

namespace zared::xlsx {

// What the old programs left open in the spreadsheet program for the user is saved into the
// output folder and opened with the desktop's default program. Headless runs (tests, the
// offscreen platform, ZARED_HEADLESS=1) only save it.
struct ShowOptions {
    QString outputFolder;   // empty: outputFolderSetting()
    int headless = -1;      // -1: decided from the environment; 0 / 1 forces it
};

// The output folder setting (QSettings key "Output/Folder" of the program); by default the
// folder "ZARED" in the user's documents.
QString outputFolderSetting();
void setOutputFolderSetting(const QString& folder);

bool isHeadless();

// Saves `book` as <folder>/<baseName>.xlsx (the extension added when missing) and opens it
// unless headless. The base name must be a plain file name. Returns the saved file's path;
// throws Error when the name is not a plain file name or the file cannot be written.
QString showWorkbook(Workbook& book, const QString& baseName, const ShowOptions& options = {});

} // namespace zared::xlsx
