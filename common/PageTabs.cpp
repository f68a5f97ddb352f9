#include "PageTabs.h"

#include <QTabBar>
#include <QTabWidget>

namespace zared {

void ShowPageTabs(QTabWidget& tabs, bool shown)
{
    tabs.tabBar()->setVisible(shown);
    // Passed on to the bar, the tab widget's focus proxy.
    tabs.setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
}

} // namespace zared
