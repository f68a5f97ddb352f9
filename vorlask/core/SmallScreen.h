#pragma once

// Window sizes for a small laptop screen.

class QToolButton;

namespace zared::vorlask {

// The screen room a window is laid out for: a 1366x768 laptop less its taskbar.
inline constexpr int SmallScreenWidth = 1366;
inline constexpr int SmallScreenHeight = 728;

// Widens a drop-down button so the arrow the style draws in its corner sits beside the
// text, not over it.
void KeepMenuArrowClear(QToolButton* button);

} // namespace zared::vorlask
