#pragma once

namespace zared::os {

// A place where a crash test stops this process dead. When the environment variable
// ZARED_KILL_AT holds `name` (or "name:N", its N-th pass counted from 1), the process sends
// itself SIGKILL there: no destructor, buffer flush or handler runs, exactly as after
// `kill -9` or a power cut between two writes. Without the variable a pass costs a comparison.
void killPoint(const char* name);

} // namespace zared::os
