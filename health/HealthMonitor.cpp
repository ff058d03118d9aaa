#include "health/HealthMonitor.h"

namespace zuz {
HealthMonitor::HealthMonitor() : runner_(CommandOutput::read) {}
HealthMonitor::HealthMonitor(CommandRunner runner, Uptime uptime)
    : runner_(std::move(runner)), uptime_(std::move(uptime)) {}
std::vector<HealthCheck> HealthMonitor::checks(std::optional<uint64_t>, uint64_t) const { return {}; }
HealthCheck HealthMonitor::topMemoryConsumersCheck() const { return {}; }
HealthCheck HealthMonitor::batteryCheck() const { return {}; }
HealthCheck HealthMonitor::fileVaultCheck() const { return {}; }
HealthCheck HealthMonitor::timeMachineSnapshotCheck() const { return {}; }
} // namespace zuz
