#pragma once

// A tab widget that shows the one page the program chose hides its tab bar. The bar is the tab
// widget's focus proxy: hidden, it would be given the window's keyboard focus and keep no key,
// and a window opening on such a page would leave every key with the window behind it. While the
// bar is hidden neither it nor the tab widget takes the focus, so the page's first control gets
// it; shown again, the bar takes the focus as before.

class QTabWidget;

namespace zared {

void ShowPageTabs(QTabWidget& tabs, bool shown);

} // namespace zared
