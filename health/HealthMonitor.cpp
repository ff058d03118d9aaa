#include "health/HealthMonitor.h"

#include "health/HealthRows.h"
#include "platform/System.h"

namespace zuz {

using platform::Profile;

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
    rows.reserve(healthRows().size());
    for (const HealthRow& row : healthRows())
        rows.push_back(check(row.id, availableDiskSpace, recoverable));
    return rows;
}

HealthCheck HealthMonitor::check(HealthRowId id, std::optional<uint64_t> availableDiskSpace,
                                 std::optional<CacheTotal> recoverable) const {
    const RowSources sources{availableDiskSpace, recoverable, runner_, uptime_, linux_};
    const HealthRow& row = healthRow(id);
    const auto run = profile_ == Profile::macOS ? row.macCheck : row.linuxCheck;
    return rowWith(id, profile_, run(sources));
}

} // namespace zuz
