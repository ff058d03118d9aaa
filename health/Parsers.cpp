#include "health/Parsers.h"

namespace zuz::health {
std::string valueAfterTab(std::string_view) { return {}; }
std::optional<int64_t> memoryFreePercentage(std::string_view) { return std::nullopt; }
std::vector<ProcessMemory> parseProcessMemory(std::string_view) { return {}; }
std::string flattenedBatteryText(std::string_view) { return {}; }
int64_t snapshotCount(std::string_view) { return 0; }
} // namespace zuz::health
