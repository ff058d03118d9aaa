#pragma once

#include <span>
#include <string_view>

namespace zuz {

enum class LaunchMode { scanReport, healthReport, usageError, window };

// The whole argument list, program path included.
LaunchMode chooseLaunchMode(std::span<const std::string_view> arguments);

inline constexpr std::string_view usageLine = "Supported options: --scan, --health\n";

} // namespace zuz
