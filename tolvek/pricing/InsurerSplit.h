#pragma once

// The per-insurer split of a formed report: the insurer's copies of the hospital's dBase tables
// keep only the insurer's cases, then the insurer's documents are built.

#include "ReportDocuments.h"

#include "platform/os/FolderHandle.h"

namespace zared::pricing {

// Outside upload mode removes from the dBase copies in the insurer's folder (stacion, mtl, operat,
// and parents and mtlusl when present) every case whose POLIS is not insurerCode or is empty,
// packs the tables, and builds the documents into that folder; in upload mode only builds the
// documents (into setup.outputFolder), and `insurerFolder` is not used. The folder is reached
// through its handle, from the split to the last document: a table there is split and packed only
// as a file of its own, never through a link, and every document is made at the folder's
// descriptor. Errors of the tables propagate.
DocumentsOutcome MakeInsurerReport(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                   const os::FolderHandle& insurerFolder, const QString& insurerCode);
// The same for the folder at `insurerFolder` (a link to it followed, none below it).
DocumentsOutcome MakeInsurerReport(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                   const QString& insurerFolder, const QString& insurerCode);

} // namespace zared::pricing
