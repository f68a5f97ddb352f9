#pragma once

// The per-insurer split of a formed report: the insurer's copies of the hospital's dBase tables
// keep only the insurer's cases, then the insurer's documents are built.

#include "ReportDocuments.h"

namespace zared::pricing {

// Outside upload mode removes from the dBase copies in insurerFolder (stacion, mtl, operat,
// and parents and mtlusl when present) every case whose POLIS is not insurerCode or is empty,
// packs the tables, and builds the documents into that folder; in upload mode only builds the
// documents (into setup.outputFolder). Errors of the tables propagate.
DocumentsOutcome MakeInsurerReport(tolvek::TolvekRunState& state, const DocumentsSetup& setup,
                                   const QString& insurerFolder, const QString& insurerCode);

} // namespace zared::pricing
