#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz::health {

// Plain functions of tool output. Each takes arbitrary bytes.

// Everything after the first ":" (or the whole line), trimmed.
std::string valueAfterTab(std::string_view line);

// The free percentage from `memory_pressure` output.
std::optional<int64_t> memoryFreePercentage(std::string_view output);

struct ProcessMemory {
    std::string name;
    int64_t rssKB = 0;
};
// Entries of `ps -axww -o rss=,comm=` output, in list order.
std::vector<ProcessMemory> parseProcessMemory(std::string_view output);

// `pmset -g batt` output flattened to one line.
std::string flattenedBatteryText(std::string_view output);

// Lines of `tmutil listlocalsnapshots /` output naming a snapshot.
int64_t snapshotCount(std::string_view output);

} // namespace zuz::health
