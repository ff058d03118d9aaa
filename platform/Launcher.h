#pragma once

#include <string>

namespace zuz::platform {

// The system utilities the Tools menu opens. Silent when the desktop has none.
void openActivityMonitor();
void openDiskUtility();

} // namespace zuz::platform
