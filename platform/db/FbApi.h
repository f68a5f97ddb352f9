#pragma once

// Internal to platform/db: the few direct calls to the Firebird client library.

#include "Connection.h"

#include <QString>
#include <string>

namespace zared::db::detail {

// A database parameter block with the user, password, role and page cache of `params`.
std::string databaseParameterBlock(const ConnectionParams& params);
void addDpbString(std::string& dpb, char tag, const QByteArray& value);

// Attaches with the client library itself to learn why an attachment fails: returns the
// Firebird error code (0 when the attachment succeeds, and is closed again at once) and
// fills the SQL code and message.
long attachFailure(const ConnectionParams& params, int* sqlCode, QString* message);

// The messages of a status vector, joined by " - ".
QString firebirdStatusText(const long* status);

} // namespace zared::db::detail
