#pragma once

// DbErrorAt, a failure of the server on a known database, is declared with DbError.
#include "DbError.h"
