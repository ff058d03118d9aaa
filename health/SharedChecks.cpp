#include "health/SharedChecks.h"

#include "health/Thresholds.h"
#include "platform/ByteCount.h"

#include <algorithm>

namespace zuz::health {
namespace {

std::string plural(int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

RowOutcome diskOutcome(std::optional<uint64_t> availableDiskSpace) {
    if (!availableDiskSpace)
        return {HealthStatus::unknown, "Could not read available disk space."};
    const uint64_t free = *availableDiskSpace;
    const HealthStatus status = free < thresholds::lowDiskBytes     ? HealthStatus::low
                                : free < thresholds::tightDiskBytes ? HealthStatus::tight
                                                                    : HealthStatus::healthy;
    return {status, platform::formatByteCount(free) + " available."};
}

RowOutcome safeCacheCleanupOutcome(std::optional<CacheTotal> recoverable) {
    if (!recoverable)
        return {HealthStatus::info, "Not scanned yet."};
    return {recoverable->bytes > thresholds::worthCleaningBytes ? HealthStatus::worthRunning
                                                                : HealthStatus::looksFine,
            cacheSizeText(recoverable->bytes, recoverable->partial) +
                " in eligible cache files. Space is recovered when the files leave Trash."};
}

RowOutcome uptimeOutcome(double seconds) {
    return {HealthStatus::info,
            "Last restart was about " + plural(uptimeDays(seconds), "day") + " ago."};
}

RowOutcome topMemoryOutcome(std::optional<std::vector<ProcessMemory>> found) {
    if (!found)
        return {HealthStatus::unknown, "Could not read process memory usage."};
    std::vector<ProcessMemory>& entries = *found;
    if (entries.empty())
        return {HealthStatus::info, "No process memory data returned."};
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.rssKB > b.rssKB; });
    std::string detail;
    for (size_t i = 0; i < std::min(entries.size(), thresholds::topProcessCount); ++i) {
        if (i > 0)
            detail += "; ";
        // rssKB is at most maximumRssKB, so the product stays in range.
        detail += entries[i].name + " " +
                  platform::formatByteCount(entries[i].rssKB * int64_t{1024},
                                            platform::ByteCountStyle::memory);
    }
    return {HealthStatus::info, detail};
}

RowOutcome snapshotOutcome(int64_t count) {
    return {count >= thresholds::reviewSnapshotCount ? HealthStatus::review
                                                     : HealthStatus::looksFine,
            plural(count, "local snapshot") + " reported."};
}

HealthStatus memoryStatus(int64_t percent) {
    return percent < thresholds::lowMemoryPercent     ? HealthStatus::low
           : percent < thresholds::tightMemoryPercent ? HealthStatus::tight
                                                      : HealthStatus::looksFine;
}

} // namespace zuz::health
