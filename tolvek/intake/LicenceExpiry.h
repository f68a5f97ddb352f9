#pragma once

#include "ActWriter.h"
#include "IntakeSources.h"

#include <QDate>
#include <QString>

namespace zared::intake {

// Licences of the hospital for the type of stay that are in force on the intake date and
// end at most 30 days after it: written into the act. Returns the text of the warning
// message (one line per licence, each ended by a carriage return), empty when none.
QString WarnExpiringLicences(ActWriter& act, SqlSource& reportDb, int lpuId, int tipStac,
                             const QDate& intakeDate);

} // namespace zared::intake
