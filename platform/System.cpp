#include "platform/System.h"

namespace zuz::platform {
std::string homeDirectory() { return {}; }
std::optional<uint64_t> availableDiskSpace(const std::string&) { return std::nullopt; }
double systemUptime() { return 0; }
double monotonicSeconds() { return 0; }
} // namespace zuz::platform
