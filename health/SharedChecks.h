#pragma once

#include "health/CacheTotal.h"
#include "health/HealthCheck.h"
#include "health/Parsers.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zuz::health {

// The rows and rules both profiles share; the thresholds are in health/Thresholds.h.

RowOutcome diskOutcome(std::optional<uint64_t> availableDiskSpace);
// Nothing before any scan: "Not scanned yet.", never a size of zero.
RowOutcome safeCacheCleanupOutcome(std::optional<CacheTotal> recoverable);
RowOutcome uptimeOutcome(double seconds);
// The five largest entries, largest first (equal sizes keep the list's order); nothing when the
// process list could not be read.
RowOutcome topMemoryOutcome(std::optional<std::vector<ProcessMemory>> entries);
// "N local snapshots reported.", Review from the threshold on.
RowOutcome snapshotOutcome(int64_t count);
// Low, Tight or Looks fine for a free or available memory percentage.
HealthStatus memoryStatus(int64_t percent);

} // namespace zuz::health
