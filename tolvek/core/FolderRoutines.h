#pragma once

// File and folder routines of the report folders: copying a file or a folder tree, deleting a
// folder tree and emptying a folder.

#include "platform/os/FileCopy.h"
#include "platform/os/FolderHandle.h"
#include "tolvek/core/WorkbookChoice.h"

#include <QString>
#include <QStringList>

namespace zared::tolvek {

// The copy of one file and the comparison of two are the platform's (os::ShellCopyFiles,
// os::SameFileContents): the runs' safe keeping uses them below this layer.
using os::SameFileContents;
using os::ShellCopyFiles;

// Copies the folder Source with everything below it into Target (created with its missing
// parents). A file whose copy exists in Target is replaced when Overwrite is set, else left
// alone (and counts as success). With StopOnFailure the first failed copy ends the copy.
// Returns the result of the last entry handled (true for an empty folder, so that an empty
// subfolder never ends a copy); false when Source is missing or Target cannot be created.
bool CopyFolderTree(const QString& Source, const QString& Target, bool StopOnFailure, bool Overwrite);

// Deletes Folder and everything below it; read-only files are made writable first. A file that
// cannot be deleted is reported ("Could NOT delete " and its path) and the folders above it
// stay. Always true.
bool DeleteFolderTree(const QString& Folder);

// Deletes every file and subfolder of Folder in one pass; Folder itself stays. What could not be
// deleted is listed in `notDeleted` (when given) and reported to the user in one message.
// Always true.
bool EmptyFolder(const QString& Folder, QStringList* notDeleted = nullptr);
// The same for a folder held by its handle.
bool EmptyFolder(const os::FolderHandle& folder, QStringList* notDeleted = nullptr);

// The removal of one file by `EmptyFolder`. Tests put in one that fails, to show what an entry
// that cannot be deleted does on a file system where no account or flag makes one; returns the
// one that was in place.
using FileRemover = bool (*)(const os::FolderHandle& folder, const QString& name);
FileRemover SetFileRemover(FileRemover remover);

// Packs a copy of `file` beside it, named as the file up to and including its first "." and
// then "rar": with the configured archiver (a program path; run as
// "<archiver> a -ep <packed> <file>" with an argument vector and waited for, on a copy of the file
// in a folder of our own, its archive then put beside the file), else in process as a zip of the
// same name with "zip". Returns the packed file's path; empty when packing failed, and then
// `why`, when given, says why in the user's words (the archiver named).
QString PackFileCopy(const QString& file, const QString& archiver, QString* why = nullptr);
// The same for the file `name` of a folder held by its handle: the file found there is the one
// packed, and the archive is put there, never through a link under either name.
QString PackFileCopy(const os::FolderHandle& folder, const QString& name, const QString& archiver,
                     QString* why = nullptr);

// `base`, or `base` with "_1", "_2", ... appended: the first path under which nothing (not even
// a link) exists.
QString FirstFreeName(const QString& base);

// The hospital's workbook of the report folder named as hospitals send it ("sfakt1.xls"), or the
// one this program's forming saved of it ("Sfakt1.xlsx"), both in any letter case, as every run
// chooses between them (ChooseHospitalWorkbook); the names are the folder's own.
WorkbookChoice HospitalWorkbookChoice(const QString& folder, const QString& xlsName);
// The path of the workbook that choice reads; empty when none is read.
QString HospitalWorkbookPath(const QString& folder, const QString& xlsName);
// The names a workbook is looked for under, for the message that it is missing:
// "sfakt1.xls или sfakt1.xlsx" (`prefix`, a folder such as "\2778\", stands before each).
QString HospitalWorkbookNames(const QString& xlsName, const QString& prefix = {});

} // namespace zared::tolvek
