#pragma once

// A package is taken in once. The packages of a report stand in XML_FILES under the report's
// number (the hospital's code, the month, the package number and the account's code and
// number), those it was taken in from as well as those formed from it: a package found there
// for a report that still exists, of the payment kind, population and a type of stay the run
// takes, would store that report's cases a second time and is refused, naming the report.
// Once the report is deleted the package may be taken in again.

#include "tolvek/core/RunState.h"

#include <QDate>
#include <QString>

namespace zared::db {
class Connection;
}

namespace zared::intake {

// The refusal of the packages the confirmed lists (`state`: sender, recipients, report slots,
// payment kind) would take in again for the month beginning `monthStart`; empty when none is
// stored yet.
QString StoredPackagesRefusal(db::Connection& reportDb, const tolvek::TolvekRunState& state, const QDate& monthStart);

} // namespace zared::intake
