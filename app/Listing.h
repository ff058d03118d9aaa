#pragma once

#include "engine/ScanRecords.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zuz {

// A time as ISO 8601 in local time, to the second: "2026-12-20T14:03:05".
std::string localIsoTime(int64_t seconds);

// The candidate's path below its target's root, "/" between the names, as the scan found it.
std::string pathBelowRoot(const CacheCandidate& candidate);
// The target's root below `home` as an absolute path; nothing when it lies elsewhere.
std::optional<std::string> rootPath(const std::string& home, CacheTarget target);

// The --list report: per target, one line per candidate,
// "<cache name>\t<bytes>\t<modified>\t<path>", the path escaped as in a Trash info file; then
// "<cache name>\t<bytes>\ttotal\t<N> files", with " (partial)" when the scan stopped at its budget.
void printListReport(std::ostream& out, const std::vector<ScanResult>& results,
                     const std::string& home);

} // namespace zuz
