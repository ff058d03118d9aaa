#pragma once

// Health rows in tests: statuses compared with and printed as the texts the user sees, and rows
// found by what they are, not where they stand.

#include "health/HealthCheck.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <vector>

namespace zuz {

inline bool operator==(HealthStatus status, std::string_view text) {
    return statusText(status) == text;
}

inline void PrintTo(HealthStatus status, std::ostream* out) {
    *out << '"' << statusText(status) << '"';
}

namespace test {

// The row `id` of a list; an empty row named "(missing)" when there is none.
inline HealthCheck rowFor(const std::vector<HealthCheck>& rows, HealthRowId id) {
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [id](const HealthCheck& row) { return row.id == id; });
    return found == rows.end() ? HealthCheck{"(missing)", HealthStatus::unknown, "", id} : *found;
}

} // namespace test
} // namespace zuz
