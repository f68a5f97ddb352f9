/*
 * Returns the path that the ZARED_SOURCE_DIR macro fixed at compile time.
 */
#include "SourceDir.h"

namespace zared {

QString sourceDir()
{
    return QStringLiteral(ZARED_SOURCE_DIR);
}

} // namespace zared
