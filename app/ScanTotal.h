#pragma once

#include "engine/ScanRecords.h"
#include "health/CacheTotal.h"

#include <optional>
#include <vector>

namespace zuz {

// The total of a scan's results; nothing before any scan (no results), partial when some
// target stopped at its budget.
inline std::optional<CacheTotal> scanTotal(const std::vector<ScanResult>& results) {
    if (results.empty())
        return std::nullopt;
    CacheTotal total;
    for (const ScanResult& result : results) {
        total.bytes += result.bytes();
        total.partial = total.partial || result.limited;
    }
    return total;
}

} // namespace zuz
