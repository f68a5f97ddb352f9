#pragma once

// Another workplace working on one case while a list raises its sampling marks: a process of
// its own holds the case inside the case's turn (as the sanctions window does while it writes)
// until the list is done.

#include <QString>

#include <functional>

namespace zared::vorlask::testing {

// Runs `during()` while another process holds case `idIll` of the report database file `path`
// in the case's turn; `folder` takes the two processes' signs. False, with what went wrong in
// `why`, when the other never took the case or did not end well; `during` then did not run or
// ran without the case held.
bool WhileCaseHeldElsewhere(const QString& path, int idIll, const QString& folder, const std::function<void()>& during,
                            QString* why);

} // namespace zared::vorlask::testing
