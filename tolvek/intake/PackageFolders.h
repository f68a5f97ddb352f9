#pragma once

// The package work folder "temp" of a report folder at the end of a run on packages: in forming
// mode the folder with the formed packages becomes "<payment kind>_<month><year>" (the next
// free name), in intake mode what the run unpacked goes.

#include "tolvek/runs/ActJournal.h"
#include "platform/os/FolderHandle.h"

#include <QString>

namespace zared::intake {

// The folder a package is unpacked into and taken in from: "temp/" of the report folder and
// the package's file name as found ("HM340001S34001_18031.ZIP" gives
// "temp/HM340001S34001_18031.ZIP/"). The package builder clears the same folder.
QString PackageWorkFolder(const QString& reportFolder, const QString& packageFileName);

// The package number a register's name carries: what follows its first "_" and the four
// characters of the year and month after it ("HM340001S34001_18031" gives "1"); "0" when fewer
// than five characters follow; without a "_", the name from its fifth character ("0" when it
// is shorter). XML_FILES.NUM of the report the package is taken into.
QString PackageNumberText(const QString& registerName);

// Deletes the hospital's directory files the packages brought ("EMP_LIST_<n>.XML",
// "DEP_LIST_<n>.XML", "HOLDING.XML", any letter case) from the folder (a link under such a name
// goes itself, never what it leads to).
void RemoveDirectoryFiles(const os::FolderHandle& folder, int senderNumber);

// reportFolder + oplatTag + "_" + monthYear: the name of the folder of formed packages.
QString FormedFolderBase(const QString& reportFolder, const QString& oplatTag, const QString& monthYear);
// That name, or with "_1", "_2", ... appended: the first name under which nothing (not even a
// link) exists.
QString FreeFormedFolderName(const QString& reportFolder, const QString& oplatTag, const QString& monthYear);

// Forming mode: the directory files and the payers' empty folders leave "temp", and "temp" takes
// the free formed name, which `note` notes first as the run's own; all of it at the report
// folder's descriptor, no link followed. `held`, when open, is the folder the run formed its
// packages in: "temp" is renamed only while it is that folder. Returns the formed folder; empty
// when "temp" is not a folder of its own (a link is never followed), is another folder than
// `held`, or cannot be renamed (`why`, when given, says which, naming it).
QString NameFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                           const QString& monthYear, const tolvek::UndoNote& note = {},
                           const os::FolderHandle* held = nullptr, QString* why = nullptr);

// Forming mode: NameFormedPackages (noting the name with `note`), then the working folder
// "Отчет по стационару" loses what the run made there: the files `made` records as made by the
// run (still of that identity) and every folder left empty, the working folder last when empty.
// A file the run did not make stays, with the folders it lies in; nothing is reached through a
// link. Returns the formed folder, as NameFormedPackages does.
QString FinishFormedPackages(const QString& reportFolder, int senderNumber, const QString& oplatTag,
                             const QString& monthYear, const tolvek::UndoNote& note = {},
                             const QList<tolvek::UndoStep>& made = {}, const os::FolderHandle* held = nullptr,
                             QString* why = nullptr);

// Intake mode: the directory files leave "temp", which goes when nothing else is left in it.
void TidyAcceptedPackages(const QString& reportFolder, int senderNumber);

} // namespace zared::intake
