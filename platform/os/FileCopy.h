#pragma once

// Copying a file whole and comparing two files: what the runs do to the files of the report
// folders and what takes a dead run's copies back.

#include <QString>

namespace zared::os {

// Copies the file Source to Target (an existing folder, or a file name), replacing a file that
// is there without asking. True when the copy is complete.
bool ShellCopyFiles(const QString& Source, const QString& Target);

// Whether the files hold the same bytes.
bool SameFileContents(const QString& a, const QString& b);

} // namespace zared::os
