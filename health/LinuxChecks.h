#pragma once

#include "health/HealthCheck.h"
#include "health/Parsers.h"
#include "platform/SystemFiles.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuz::health {

// Where the Linux rows read from. Defaults are the running system; tests point `files` at a
// fixture tree and replace the two calls that are not files.
struct LinuxSources {
    platform::SystemFiles files;
    std::function<std::optional<std::string>()> kernelRelease;
    std::function<std::optional<platform::VolumeFacts>(const std::string&)> volumeFacts;
    std::string home; // empty for the user's home directory
};

// What each Linux row finds; health/HealthRows.cpp names them.
RowOutcome systemVersionOutcome(const LinuxSources& sources);
RowOutcome memoryAvailableOutcome(const LinuxSources& sources);
// Entries for the "Top Memory Apps" row; nothing when /proc cannot be read.
std::optional<std::vector<ProcessMemory>> linuxProcessMemory(const LinuxSources& sources);
RowOutcome linuxBatteryOutcome(const LinuxSources& sources);
RowOutcome localSnapshotsOutcome(const LinuxSources& sources);
RowOutcome diskEncryptionOutcome(const LinuxSources& sources);

// The same, as whole rows in the Linux words.
HealthCheck systemVersionCheck(const LinuxSources& sources);
HealthCheck memoryAvailableCheck(const LinuxSources& sources);
HealthCheck linuxBatteryCheck(const LinuxSources& sources);
HealthCheck localSnapshotsCheck(const LinuxSources& sources);
HealthCheck diskEncryptionCheck(const LinuxSources& sources);

} // namespace zuz::health
