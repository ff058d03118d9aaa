#include "health/HealthRows.h"

#include "health/MacChecks.h"
#include "health/SharedChecks.h"

namespace zuz {
namespace {

using Sources = RowSources;

RowOutcome disk(const Sources& s) {
    return health::diskOutcome(s.availableDiskSpace);
}
RowOutcome cache(const Sources& s) {
    return health::safeCacheCleanupOutcome(s.recoverable);
}
RowOutcome uptime(const Sources& s) {
    return health::uptimeOutcome(s.uptime());
}

// The words differ; the row does not.
RowOutcome macPersonalStorage(const Sources&) {
    return {HealthStatus::manualCheck,
            "Review Downloads, Mail, Trash, and backups in Finder or System Settings."};
}
RowOutcome linuxPersonalStorage(const Sources&) {
    return {HealthStatus::manualCheck,
            "Review Downloads, Trash, and backups in your file manager."};
}

const std::array<HealthRow, 10> rows = {{
    {HealthRowId::disk, "Startup Disk", "Home Disk", disk, disk},
    {HealthRowId::systemVersion, "macOS Version", "System Version",
     [](const Sources& s) { return health::macOSVersionOutcome(s.runner); },
     [](const Sources& s) {
         return health::systemVersionOutcome(s.linuxSources);
     }},
    {HealthRowId::memory, "Memory Pressure", "Memory Pressure",
     [](const Sources& s) { return health::memoryPressureOutcome(s.runner); },
     [](const Sources& s) {
         return health::memoryAvailableOutcome(s.linuxSources);
     }},
    {HealthRowId::topMemoryApps, "Top Memory Apps", "Top Memory Apps",
     [](const Sources& s) { return health::macProcessMemoryOutcome(s.runner); },
     [](const Sources& s) {
         return health::topMemoryOutcome(health::linuxProcessMemory(s.linuxSources));
     }},
    {HealthRowId::battery, "Battery", "Battery",
     [](const Sources& s) { return health::macBatteryOutcome(s.runner); },
     [](const Sources& s) {
         return health::linuxBatteryOutcome(s.linuxSources);
     }},
    {HealthRowId::safeCacheCleanup, "Safe Cache Cleanup", "Safe Cache Cleanup", cache, cache},
    {HealthRowId::personalStorage, "Personal Storage", "Personal Storage", macPersonalStorage,
     linuxPersonalStorage},
    {HealthRowId::localSnapshots, "Time Machine Snapshots", "Local Snapshots",
     [](const Sources& s) { return health::timeMachineOutcome(s.runner); },
     [](const Sources& s) {
         return health::localSnapshotsOutcome(s.linuxSources);
     }},
    {HealthRowId::diskEncryption, "FileVault", "Disk Encryption",
     [](const Sources& s) { return health::fileVaultOutcome(s.runner); },
     [](const Sources& s) {
         return health::diskEncryptionOutcome(s.linuxSources);
     }},
    {HealthRowId::uptime, "Uptime", "Uptime", uptime, uptime},
}};

} // namespace

const std::array<HealthRow, 10>& healthRows() {
    return rows;
}

const HealthRow& healthRow(HealthRowId id) {
    for (const HealthRow& row : rows)
        if (row.id == id)
            return row;
    return rows.front();
}

HealthCheck rowWith(HealthRowId id, platform::Profile profile, RowOutcome outcome) {
    return {std::string(healthRow(id).name(profile)), outcome.status, std::move(outcome.detail),
            id};
}

} // namespace zuz
