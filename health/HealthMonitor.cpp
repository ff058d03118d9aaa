#include "health/HealthMonitor.h"

#include "health/Parsers.h"
#include "platform/ByteCount.h"
#include "platform/System.h"
#include "platform/Text.h"

#include <algorithm>

namespace zuz {
namespace {

using platform::ByteCountStyle;
using platform::formatByteCount;

constexpr uint64_t lowDiskLimit = 10000000000;   // 10 GB
constexpr uint64_t tightDiskLimit = 25000000000; // 25 GB
constexpr uint64_t worthCleaningLimit = 10000000000;
constexpr int64_t lowMemoryPercent = 10;
constexpr int64_t tightMemoryPercent = 20;
constexpr size_t topProcessCount = 5;
constexpr int64_t reviewSnapshotCount = 9;

std::string plural(int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

using platform::Profile;

HealthCheck startupDiskCheck(std::optional<uint64_t> availableDiskSpace, Profile profile) {
    const char* name = profile == Profile::macOS ? "Startup Disk" : "Home Disk";
    if (!availableDiskSpace)
        return {name, "Unknown", "Could not read available disk space."};
    const uint64_t free = *availableDiskSpace;
    const char* status = free < lowDiskLimit ? "Low" : free < tightDiskLimit ? "Tight" : "Healthy";
    return {name, status, formatByteCount(free) + " available."};
}

HealthCheck safeCacheCleanupCheck(std::optional<CacheTotal> recoverable) {
    // Before any scan there is no figure: zero would read as "nothing to clean".
    if (!recoverable)
        return {"Safe Cache Cleanup", "Info", "Not scanned yet."};
    return {"Safe Cache Cleanup",
            recoverable->bytes > worthCleaningLimit ? "Worth running" : "Looks fine",
            cacheSizeText(recoverable->bytes, recoverable->partial) +
                " in eligible cache files. Space is recovered when the files leave Trash."};
}

HealthCheck personalStorageCheck(Profile profile) {
    return {"Personal Storage", "Manual check",
            profile == Profile::macOS
                ? "Review Downloads, Mail, Trash, and backups in Finder or System Settings."
                : "Review Downloads, Trash, and backups in your file manager."};
}

// The five largest entries, largest first; equal sizes keep the list's order.
HealthCheck topMemoryRow(std::optional<std::vector<health::ProcessMemory>> found) {
    if (!found)
        return {"Top Memory Apps", "Unknown", "Could not read process memory usage."};
    std::vector<health::ProcessMemory>& entries = *found;
    if (entries.empty())
        return {"Top Memory Apps", "Info", "No process memory data returned."};
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.rssKB > b.rssKB; });
    std::string detail;
    for (size_t i = 0; i < std::min(entries.size(), topProcessCount); ++i) {
        if (i > 0)
            detail += "; ";
        // rssKB is at most maximumRssKB, so the product stays in range.
        detail += entries[i].name + " " +
                  formatByteCount(entries[i].rssKB * int64_t{1024}, ByteCountStyle::memory);
    }
    return {"Top Memory Apps", "Info", detail};
}

HealthCheck uptimeCheck(double uptime) {
    return {"Uptime", "Info",
            "Last restart was about " + plural(health::uptimeDays(uptime), "day") + " ago."};
}

std::string_view firstLineStartingWith(const std::vector<std::string_view>& lines,
                                       std::string_view prefix) {
    for (std::string_view line : lines)
        if (line.starts_with(prefix))
            return line;
    return {};
}

} // namespace

HealthMonitor::HealthMonitor() : HealthMonitor(CommandOutput::read) {}

HealthMonitor::HealthMonitor(CommandRunner runner, Uptime uptime, Profile profile,
                             health::LinuxSources linuxSources)
    : runner_(runner ? std::move(runner) : CommandRunner(CommandOutput::read)),
      uptime_(uptime ? std::move(uptime) : Uptime(platform::systemUptime)), profile_(profile),
      linux_(std::move(linuxSources)) {}

std::vector<HealthCheck> HealthMonitor::checks(std::optional<uint64_t> availableDiskSpace,
                                               std::optional<CacheTotal> recoverable) const {
    // Built strictly in list order, so the tools run one after another in that order.
    std::vector<HealthCheck> rows;
    rows.reserve(10);
    const bool mac = profile_ == Profile::macOS;
    rows.push_back(startupDiskCheck(availableDiskSpace, profile_));
    rows.push_back(mac ? macOSVersionCheck() : health::systemVersionCheck(linux_));
    rows.push_back(mac ? memoryPressureCheck() : health::memoryAvailableCheck(linux_));
    rows.push_back(topMemoryConsumersCheck());
    rows.push_back(batteryCheck());
    rows.push_back(safeCacheCleanupCheck(recoverable));
    rows.push_back(personalStorageCheck(profile_));
    rows.push_back(timeMachineSnapshotCheck());
    rows.push_back(fileVaultCheck());
    rows.push_back(uptimeCheck(uptime_()));
    return rows;
}

HealthCheck HealthMonitor::macOSVersionCheck() const {
    const std::optional<std::string> output = runner_("/usr/bin/sw_vers", {});
    if (!output)
        return {"macOS Version", "Unknown", "Could not read macOS version."};
    const std::vector<std::string_view> lines = platform::splitLines(*output);
    std::string detail = health::valueAfterTab(firstLineStartingWith(lines, "ProductVersion:"));
    const std::string build = health::valueAfterTab(firstLineStartingWith(lines, "BuildVersion:"));
    if (!build.empty())
        detail += ", build " + build;
    if (detail.empty())
        detail = "Version unavailable.";
    return {"macOS Version", "Info", detail};
}

HealthCheck HealthMonitor::memoryPressureCheck() const {
    const std::optional<std::string> output = runner_("/usr/bin/memory_pressure", {});
    if (!output)
        return {"Memory Pressure", "Unknown", "Could not read memory pressure."};
    const std::optional<int64_t> percent = health::memoryFreePercentage(*output);
    if (!percent)
        return {"Memory Pressure", "Info", "Memory pressure command completed."};
    const char* status = *percent < lowMemoryPercent     ? "Low"
                         : *percent < tightMemoryPercent ? "Tight"
                                                         : "Looks fine";
    return {"Memory Pressure", status,
            "System-wide memory free percentage: " + std::to_string(*percent) + "%."};
}

HealthCheck HealthMonitor::topMemoryConsumersCheck() const {
    if (profile_ != Profile::macOS)
        return topMemoryRow(health::linuxProcessMemory(linux_));
    const std::optional<std::string> output = runner_("/bin/ps", {"-axww", "-o", "rss=,comm="});
    if (!output)
        return topMemoryRow(std::nullopt);
    return topMemoryRow(health::parseProcessMemory(*output));
}

HealthCheck HealthMonitor::batteryCheck() const {
    if (profile_ != Profile::macOS)
        return health::linuxBatteryCheck(linux_);
    const std::optional<std::string> output = runner_("/usr/bin/pmset", {"-g", "batt"});
    if (!output)
        return {"Battery", "Manual check", "Battery status is not available on this Mac."};
    if (!platform::containsCaseInsensitive(*output, "InternalBattery"))
        return {"Battery", "Info", "No internal battery reported."};
    std::string detail = health::flattenedBatteryText(*output);
    const char* status = health::batteryNeedsService(detail) ? "Review" : "Looks fine";
    return {"Battery", status, std::move(detail)};
}

HealthCheck HealthMonitor::timeMachineSnapshotCheck() const {
    if (profile_ != Profile::macOS)
        return health::localSnapshotsCheck(linux_);
    const std::optional<std::string> output =
        runner_("/usr/bin/tmutil", {"listlocalsnapshots", "/"});
    if (!output)
        return {"Time Machine Snapshots", "Unknown", "Could not read local snapshot list."};
    const int64_t count = health::snapshotCount(*output);
    return {"Time Machine Snapshots", count >= reviewSnapshotCount ? "Review" : "Looks fine",
            plural(count, "local snapshot") + " reported."};
}

HealthCheck HealthMonitor::fileVaultCheck() const {
    if (profile_ != Profile::macOS)
        return health::diskEncryptionCheck(linux_);
    const std::optional<std::string> output = runner_("/usr/bin/fdesetup", {"status"});
    if (!output)
        return {"FileVault", "Manual check",
                "macOS did not expose FileVault status here. Check System Settings > Privacy & "
                "Security > FileVault."};
    const std::string_view text = platform::trimmed(*output);
    if (text.empty())
        return {"FileVault", "Info", "No status output."};
    return {"FileVault", std::string(health::fileVaultStatus(text)), std::string(text)};
}

} // namespace zuz
