#pragma once

// A termination signal dismisses the dialogs up at that moment unanswered (the program ends as
// its exit command ends it). The count of such dismissals so far: a message whose showing the
// count passed was closed by the signal, not seen by the user.

namespace zared::dialogs {

unsigned terminationDismissals();
void noteTerminationDismissal();

} // namespace zared::dialogs
