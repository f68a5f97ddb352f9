#pragma once

// Window sizes for a small laptop screen (its room: common/WindowPlacement.h).

#include "common/WindowPlacement.h"

class QAbstractItemView;
class QToolButton;

namespace zared::vorlask {

// Widens a drop-down button so the arrow the style draws in its corner sits beside the
// text, not over it.
void KeepMenuArrowClear(QToolButton* button);

// The width of a grid column that shows a value of `digits` digits whole (a policy number of
// 16 characters) in the grid's font, with the margins the style keeps around a cell's text.
int DigitsColumnWidth(const QAbstractItemView& grid, int digits);

} // namespace zared::vorlask
