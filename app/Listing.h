#pragma once

#include "engine/ScanRecords.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zuz {

// A time as ISO 8601 in local time, to the second: "2026-12-20T14:03:05".
std::string localIsoTime(int64_t seconds);

// localIsoTime for many times in turn: the local time zone is consulted once per hour of the
// times given, not once per time.
class LocalIsoTimes {
public:
    // Appends the text of `seconds` to `out`.
    void append(std::string& out, int64_t seconds);

private:
    int64_t hour_ = INT64_MIN; // the hour (seconds / 3600, rounded down) of `prefix_`
    bool uniform_ = false;     // one offset from UTC all through that hour
    std::string prefix_;       // "2026-12-20T14:"
};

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
