#pragma once

// Qt's own file dialog lists the files' dates and sizes through the desktop's language ("14 Dec
// 2026 15:37", "205 bytes", "1.91 MiB" on an English or unset desktop), whatever the program's
// locale, and opens its columns too narrow for them. The programs speak Russian: every file
// dialog they open shows its dates and sizes in the program's locale, as the calendars do, in
// columns wide enough to read them.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace zared::dialogs {

// Makes `dialog` show the files' dates and sizes in the program's locale ("14 дек. 2026 15:37",
// "205 байт", "1,91 МБ"), its columns of type, size and date as wide as what they show.
void ShowFilesInProgramLocale(QFileDialog& dialog);

// A file's size as the file dialogs show it: bytes up to 1023 ("1 байт", "3 байта", "205 байт"),
// then kilobytes, megabytes ... with two decimals ("2,00 кБ", "1,91 МБ").
QString FileSizeText(qint64 bytes);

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
