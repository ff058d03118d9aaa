#pragma once

#include <string_view>

class QAction;
class QMenu;
class QString;

namespace zuz {

// The Tools menu's two items, greyed out while their utility is not installed, each with a tool
// tip that names the package to install; looked at again each time the menu opens, so that a
// utility installed meanwhile is offered at once.
void watchToolAvailability(QMenu* tools, QAction* systemMonitor, QAction* diskUtility);

// The tool tip of an item whose utility is missing.
QString missingToolTip(std::string_view package);

} // namespace zuz
