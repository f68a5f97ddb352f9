#pragma once

// A workbook of a folder others write (a hospital's report folder and everything below it),
// read through the folder's handle: the file is checked and held open once (os::HeldFile), and
// that very file is read, whatever is put under its name meanwhile; a link, a named pipe, a
// folder or a file longer than `limit` bytes is refused, named. Messages name the workbook by its
// path in the folder.

#include "Workbook.h"

#include <memory>

namespace zared::os {
class FolderHandle;
class HeldFile;
}

namespace zared::xlsx {

// The workbook `name` (names joined by "/" below the folder, none followed) of `folder`; throws
// Error. `limit` negative: the file may be of any length (the package's own bounds still hold).
std::unique_ptr<Workbook> openWorkbookAt(const os::FolderHandle& folder, const QString& name, qint64 limit = -1);
// The workbook held open already (its bytes looked at first, say); throws Error naming it.
std::unique_ptr<Workbook> openWorkbook(const os::HeldFile& held);

} // namespace zared::xlsx
