#pragma once

#include "Workbook.h"

#include <QString>

#include <functional>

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

// Opens a saved file with a program of the desktop; false when there is none for its type.
using FileOpener = std::function<bool(const QString& path)>;
// Installs the opener every saved file goes through (tests: one that finds no program); an
// empty one returns to the desktop's. Returns the one it replaces.
FileOpener setFileOpener(FileOpener opener);

// The one way a written workbook or document reaches the user: opened with the desktop's
// program, or, when no program opens it, a message naming the file with its full path.
// Headless runs without an installed opener only log the path (headless: -1 from the
// environment, 0 / 1 forced).
void presentSavedFile(const QString& path, int headless = -1);
// The message of a file no program opened.
QString savedFileMessage(const QString& path);

// Reserves the first free name "<baseName><extension>", "<baseName> (2)<extension>", ... in
// `folder` by creating it empty, exclusively and without following a link, so that neither an
// earlier output nor a file appearing meanwhile is overwritten. Throws Error.
QString claimFreePath(const QString& folder, const QString& baseName, const QString& extension);

// Saves `book` as <folder>/<baseName>.xlsx (the extension added when missing; the next free
// name "<baseName> (n).xlsx" when taken) and presents it (presentSavedFile). The base name must
// be a plain file name. Returns the saved file's path; throws Error when the name is not a
// plain file name or the file cannot be written.
QString showWorkbook(Workbook& book, const QString& baseName, const ShowOptions& options = {});

} // namespace zared::xlsx
