#include "CaseTurn.h"

namespace zared::vorlask {

bool TakeCase(db::Connection& report, int idIll)
{
    return ReportRows().cases({idIll}).take(report).holdsCase(idIll);
}

} // namespace zared::vorlask
