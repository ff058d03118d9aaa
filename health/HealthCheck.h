#pragma once

#include "health/HealthStatus.h"

#include <cstdint>
#include <string>

namespace zuz {

// The ten rows of the "Daily Health" list, in their order. health/HealthRows.cpp gives each its
// names and checks.
enum class HealthRowId : uint8_t {
    disk,
    systemVersion,
    memory,
    topMemoryApps,
    battery,
    safeCacheCleanup,
    personalStorage,
    localSnapshots,
    diskEncryption,
    uptime,
};

// One row of the "Daily Health" list.
struct HealthCheck {
    std::string name;
    HealthStatus status = HealthStatus::info;
    std::string detail;
    HealthRowId id = HealthRowId::disk;
};

// What a row's check finds; the table of rows adds the row's name in the build's words.
struct RowOutcome {
    HealthStatus status;
    std::string detail;
};

} // namespace zuz
