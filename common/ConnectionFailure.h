#pragma once

#include "platform/db/OpenFailure.h"

#include <QString>

namespace zared {

// A database the engine would not open, as both programs tell it: the engine's own text goes to
// the program's log with the database's path or server, for the administrator; the returned
// failure gives the message its Russian headline. A message shows the engine's text only where
// the headline cannot name what failed.
db::OpenFailure LoggedOpenFailure(const QString& database, const db::DbError& error);

} // namespace zared
