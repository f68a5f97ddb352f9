#include "CaseTurn.h"

#include "platform/db/Connection.h"

namespace zared::vorlask {

bool TakeCase(db::Connection& report, int idIll)
{
    return !report.scalar(QStringLiteral("select s.id_ill from stacion s where s.id_ill = :id with lock"), {{QStringLiteral("id"), idIll}})
                .isNull();
}

} // namespace zared::vorlask
