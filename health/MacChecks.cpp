#include "health/MacChecks.h"

#include "health/Parsers.h"
#include "health/SharedChecks.h"
#include "health/Thresholds.h"
#include "platform/Text.h"

namespace zuz::health {
namespace {

std::string_view firstLineStartingWith(const std::vector<std::string_view>& lines,
                                       std::string_view prefix) {
    for (std::string_view line : lines)
        if (line.starts_with(prefix))
            return line;
    return {};
}

} // namespace

RowOutcome macOSVersionOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output = runner("/usr/bin/sw_vers", {});
    if (!output)
        return {HealthStatus::unknown, "Could not read macOS version."};
    const std::vector<std::string_view> lines = platform::splitLines(*output);
    std::string detail = valueAfterTab(firstLineStartingWith(lines, "ProductVersion:"));
    const std::string build = valueAfterTab(firstLineStartingWith(lines, "BuildVersion:"));
    if (!build.empty())
        detail += ", build " + build;
    if (detail.empty())
        detail = "Version unavailable.";
    return {HealthStatus::info, detail};
}

RowOutcome memoryPressureOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output = runner("/usr/bin/memory_pressure", {});
    if (!output)
        return {HealthStatus::unknown, "Could not read memory pressure."};
    const std::optional<int64_t> percent = memoryFreePercentage(*output);
    if (!percent)
        return {HealthStatus::info, "Memory pressure command completed."};
    return {memoryStatus(*percent),
            "System-wide memory free percentage: " + std::to_string(*percent) + "%."};
}

RowOutcome macProcessMemoryOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output = runner("/bin/ps", {"-axww", "-o", "rss=,comm="});
    if (!output)
        return topMemoryOutcome(std::nullopt);
    return topMemoryOutcome(parseProcessMemory(*output));
}

RowOutcome macBatteryOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output = runner("/usr/bin/pmset", {"-g", "batt"});
    if (!output)
        return {HealthStatus::manualCheck, "Battery status is not available on this Mac."};
    if (!platform::containsCaseInsensitive(*output, "InternalBattery"))
        return {HealthStatus::info, "No internal battery reported."};
    std::string detail = flattenedBatteryText(*output);
    const HealthStatus status =
        batteryNeedsService(detail) ? HealthStatus::review : HealthStatus::looksFine;
    return {status, std::move(detail)};
}

RowOutcome timeMachineOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output =
        runner("/usr/bin/tmutil", {"listlocalsnapshots", "/"});
    if (!output)
        return {HealthStatus::unknown, "Could not read local snapshot list."};
    return snapshotOutcome(snapshotCount(*output));
}

RowOutcome fileVaultOutcome(const CommandRunner& runner) {
    const std::optional<std::string> output = runner("/usr/bin/fdesetup", {"status"});
    if (!output)
        return {HealthStatus::manualCheck,
                "macOS did not expose FileVault status here. Check System Settings > Privacy & "
                "Security > FileVault."};
    const std::string_view text = platform::trimmed(*output);
    if (text.empty())
        return {HealthStatus::info, "No status output."};
    return {fileVaultStatus(text), std::string(text)};
}

} // namespace zuz::health
