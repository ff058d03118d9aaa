#pragma once

#include "health/CacheTotal.h"
#include "health/HealthCheck.h"
#include "health/LinuxChecks.h"
#include "platform/Profile.h"
#include "system/CommandOutput.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace zuz {

// What every row's check may read: the figures the caller hands in, the tools (Mac) and the
// files (Linux).
struct RowSources {
    std::optional<uint64_t> availableDiskSpace;
    std::optional<CacheTotal> recoverable;
    const CommandRunner& runner;
    const std::function<double()>& uptime;
    const health::LinuxSources& linuxSources;
};

// One row of the "Daily Health" list: its name and its check in each profile. To change a row,
// change its entry here and its check; nothing else names rows.
struct HealthRow {
    HealthRowId id;
    std::string_view macName;
    std::string_view linuxName;
    RowOutcome (*macCheck)(const RowSources&);
    RowOutcome (*linuxCheck)(const RowSources&);

    std::string_view name(platform::Profile profile) const {
        return profile == platform::Profile::macOS ? macName : linuxName;
    }
};

// All ten, in the list's order.
const std::array<HealthRow, 10>& healthRows();
const HealthRow& healthRow(HealthRowId id);

// The row `id` with what its check found, named in the words of `profile`.
HealthCheck rowWith(HealthRowId id, platform::Profile profile, RowOutcome outcome);

} // namespace zuz
