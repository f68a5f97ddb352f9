#pragma once

// Qt's own file dialog lists the files' dates through the desktop's language ("14 Dec 2026
// 15:37" on an English or unset desktop), whatever the program's locale. The programs speak
// Russian: every file dialog they open shows its dates in the program's locale, as the
// calendars do.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace zared::dialogs {

// Makes `dialog` show the files' dates in the program's locale ("14 дек. 2026 15:37").
void ShowDatesInProgramLocale(QFileDialog& dialog);

enum class FileChoice { Open, Save, Folder };

// The filters of a dialog as the user sees them, one per ";;"-separated entry of `filter`
// ("Description (patterns)"): a description that names its files already is shown alone.
QStringList ShownFilters(const QString& filter);
// The same filters as the dialog applies them: each shown filter followed by its patterns made
// to match any letter case (hidden from the user).
QStringList DialogFilters(const QString& filter);

// A file dialog of the given kind with its dates in the program's locale; `start` is the folder,
// or the proposed file for saving. Returns the chosen path, empty when cancelled.
QString runFileDialog(QWidget* parent, FileChoice kind, const QString& caption, const QString& start,
                      const QString& filter = QString());

} // namespace zared::dialogs
