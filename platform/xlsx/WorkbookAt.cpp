/*
 * Loads a workbook through a held file, reporting a failed hold as Error.
 */
#include "WorkbookAt.h"

#include "platform/os/HeldFile.h"

namespace zared::xlsx {

std::unique_ptr<Workbook> openWorkbookAt(const os::FolderHandle& folder, const QString& name, qint64 limit)
{
    // The temporary HeldFile lives until openWorkbook returns, so it outlasts the load.
    return openWorkbook(os::HeldFile::open(folder, name, limit));
}

std::unique_ptr<Workbook> openWorkbook(const os::HeldFile& held)
{
    if (!held.isOpen())
        throw Error(held.error());
    try {
        return Workbook::open(held.path());
    } catch (const Error& e) {
        // The message arose from held.path(), so held.told() converts it first.
        throw Error(held.told(e.message()));
    }
}

} // namespace zared::xlsx
