#pragma once

#include <QString>

namespace zared {

// The folder of the source tree this build was configured from (templates, SQL scripts and
// test data are found beside it). Kept out of every other object so that a clone of the tree
// in another folder reuses the compiler cache.
QString sourceDir();

} // namespace zared
