/*
 * Holds the process's one run state, built on first use.
 */
#include "RunState.h"

namespace zared::tolvek {

TolvekRunState& RunState()
{
    static TolvekRunState state;
    return state;
}

} // namespace zared::tolvek
