#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuz {

// The status of a health row. Its text is what the window and the reports show; whether it
// needs attention decides the window's "Attention" and overall tiles.
enum class HealthStatus : uint8_t {
    healthy,
    low,
    tight,
    looksFine,
    worthRunning,
    review,
    on,
    info,
    manualCheck,
    unknown,
};

// "Healthy", "Low", "Tight", "Looks fine", "Worth running", "Review", "On", "Info",
// "Manual check" or "Unknown".
std::string_view statusText(HealthStatus status);

// Low, Tight, Review and Worth running: something the user may want to act on.
bool needsAttention(HealthStatus status);

// The status whose text is exactly `text`; nothing for any other text.
std::optional<HealthStatus> statusNamed(std::string_view text);

} // namespace zuz
