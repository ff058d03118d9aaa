#include "health/HealthStatus.h"

#include <array>

namespace zuz {
namespace {

struct StatusWords {
    HealthStatus status;
    std::string_view text;
    bool attention;
};

// In the order of the enumeration.
constexpr std::array<StatusWords, 10> statuses = {{
    {HealthStatus::healthy, "Healthy", false},
    {HealthStatus::low, "Low", true},
    {HealthStatus::tight, "Tight", true},
    {HealthStatus::looksFine, "Looks fine", false},
    {HealthStatus::worthRunning, "Worth running", true},
    {HealthStatus::review, "Review", true},
    {HealthStatus::on, "On", false},
    {HealthStatus::info, "Info", false},
    {HealthStatus::manualCheck, "Manual check", false},
    {HealthStatus::unknown, "Unknown", false},
}};

const StatusWords& wordsOf(HealthStatus status) {
    const auto index = static_cast<size_t>(status);
    return index < statuses.size() ? statuses[index] : statuses.back();
}

} // namespace

std::string_view statusText(HealthStatus status) {
    return wordsOf(status).text;
}

bool needsAttention(HealthStatus status) {
    return wordsOf(status).attention;
}

std::optional<HealthStatus> statusNamed(std::string_view text) {
    for (const StatusWords& words : statuses)
        if (words.text == text)
            return words.status;
    return std::nullopt;
}

} // namespace zuz
