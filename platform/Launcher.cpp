#include "platform/Launcher.h"

namespace zuz::platform {
void openActivityMonitor() {}
void openDiskUtility() {}
} // namespace zuz::platform
