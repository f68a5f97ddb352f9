#pragma once

// The intake's lock of its report folder lives beside the journal that finishes a dead run's work
// (tolvek/runs/FolderLock.h): both judge whose a lock left in a folder is.

#include "tolvek/runs/FolderLock.h"

namespace zared::intake {

using ReportFolderLock = tolvek::ReportFolderLock;

} // namespace zared::intake
