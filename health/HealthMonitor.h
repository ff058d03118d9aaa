#pragma once

#include "health/HealthCheck.h"
#include "system/CommandOutput.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zuz {

// Builds the ten "Daily Health" rows. Keeps nothing between calls; every call runs the tools
// again, one at a time.
class HealthMonitor {
public:
    using Uptime = std::function<double()>;

    // Real tools through `CommandOutput::read` and the system's awake time.
    HealthMonitor();
    // Substitutes for tests; an empty one stands for the real thing.
    explicit HealthMonitor(CommandRunner runner, Uptime uptime = {});

    // Always ten rows in the fixed order, whatever fails.
    std::vector<HealthCheck> checks(std::optional<uint64_t> availableDiskSpace,
                                    uint64_t recoverableCacheBytes) const;

    HealthCheck topMemoryConsumersCheck() const;
    HealthCheck batteryCheck() const;
    HealthCheck fileVaultCheck() const;
    HealthCheck timeMachineSnapshotCheck() const;

private:
    HealthCheck macOSVersionCheck() const;
    HealthCheck memoryPressureCheck() const;

    CommandRunner runner_;
    Uptime uptime_;
};

} // namespace zuz
