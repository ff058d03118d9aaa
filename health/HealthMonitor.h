#pragma once

#include "health/CacheTotal.h"
#include "health/HealthCheck.h"
#include "health/LinuxChecks.h"
#include "platform/Profile.h"
#include "system/CommandOutput.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zuz {

// Builds the ten "Daily Health" rows of health/HealthRows.cpp. Keeps nothing between calls;
// every call reads its sources again, one at a time. The profile picks the sources and words:
// the Mac's tools, or the files Linux publishes; the thresholds, statuses and order are the same.
class HealthMonitor {
public:
    using Uptime = std::function<double()>;

    // Real tools through `CommandOutput::read` and the time since the system started.
    HealthMonitor();
    // Substitutes for tests; an empty one stands for the real thing.
    explicit HealthMonitor(CommandRunner runner, Uptime uptime = {},
                           platform::Profile profile = platform::buildProfile(),
                           health::LinuxSources linuxSources = {});

    // Always ten rows in the fixed order, whatever fails. `recoverable` is nothing before any
    // scan.
    std::vector<HealthCheck> checks(std::optional<uint64_t> availableDiskSpace,
                                    std::optional<CacheTotal> recoverable) const;
    // After a complete scan that found `recoverableCacheBytes`.
    std::vector<HealthCheck> checks(std::optional<uint64_t> availableDiskSpace,
                                    uint64_t recoverableCacheBytes) const {
        return checks(availableDiskSpace, CacheTotal{recoverableCacheBytes, false});
    }

    // One row alone; the disk and cache rows take their figures as `checks` does.
    HealthCheck check(HealthRowId id, std::optional<uint64_t> availableDiskSpace = std::nullopt,
                      std::optional<CacheTotal> recoverable = std::nullopt) const;

    HealthCheck topMemoryConsumersCheck() const { return check(HealthRowId::topMemoryApps); }
    HealthCheck batteryCheck() const { return check(HealthRowId::battery); }
    HealthCheck diskEncryptionCheck() const { return check(HealthRowId::diskEncryption); }
    HealthCheck localSnapshotsCheck() const { return check(HealthRowId::localSnapshots); }

private:
    CommandRunner runner_;
    Uptime uptime_;
    platform::Profile profile_;
    health::LinuxSources linux_;
};

} // namespace zuz
