#pragma once

// Where the documents that the old programs left open in Excel or Word go: the output folder,
// under the template's base name, the next free name when that is taken ("t17 (2).xlsx"); then
// the desktop opens them, or the user is told where they are when no program opens them
// (headless runs only save).

#include <QString>

#include <functional>

namespace zared::xlsx {
class Workbook;
}

namespace zared::vorlask {

// The output folder in force: the override below, else the program's setting.
QString OutputFolder();
// Tests and headless runs point the documents elsewhere (empty: the setting).
void SetOutputFolderOverride(const QString& folder);

// The path "<folder>/<base>.<ext>", or "<base> (n).<ext>" with the first n that is free.
QString FreeOutputPath(const QString& folder, const QString& baseName, const QString& extension);

// Saves the workbook under the old template or output name's base name ("t17.xls" ->
// "t17.xlsx") in the output folder and opens it; returns the saved path.
QString ShowOutputWorkbook(xlsx::Workbook& book, const QString& oldName);
// The same for any file: `write` receives the free path.
QString ShowOutputFile(const QString& baseName, const QString& extension,
                       const std::function<void(const QString&)>& write);

} // namespace zared::vorlask

namespace zared::vorlask {

// A field's value as the old datasets gave it as text: dates "dd.MM.yyyy" (a time only when
// there is one, "dd.MM.yyyy hh:mm:ss"), numbers with "." and no grouping, NULL empty.
QString FieldText(const QVariant& value);

} // namespace zared::vorlask
