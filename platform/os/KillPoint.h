#pragma once

namespace zared::os {

// A place where a crash test stops this process dead. When the environment variable
// ZARED_KILL_AT holds `name` (or "name:N", its N-th pass counted from 1), the process sends
// itself SIGKILL there: no destructor, buffer flush or handler runs, exactly as after
// `kill -9` or a power cut between two writes. Without the variable a pass costs a comparison.
//
// A kill that must land inside the step after the point (in the middle of the database
// engine's commit, say) is asked for with ZARED_KILL_AFTER_WRITES=W beside ZARED_KILL_AT: the
// pass then arms a count, and the process dies just before its W-th write to a file from
// there on. The writes are counted where the test executable catches them (killPointWrite).
//
// A test that must act while the process stands still at a point (as a suspended machine or a
// debugger holds it) names the point in ZARED_STOP_AT ("name" or "name:N"): the process writes its
// number into the file ZARED_STOP_NOTE and sends itself SIGSTOP there; SIGCONT lets it go on.
void killPoint(const char* name);

// Called before each write to a file by a test executable that counts them; kills the process
// when an armed count runs out. Nothing when no count is armed.
void killPointWrite();

} // namespace zared::os
