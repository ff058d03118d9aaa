#pragma once

#include "engine/CacheCleaner.h"
#include "health/HealthCheck.h"
#include "health/HealthStatus.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuz {

// What a JSON report holds beside the caches (see the README for the schema).
struct JsonReportParts {
    std::string_view report; // "scan", "health" or "list"
    std::optional<uint64_t> freeSpace;
    const std::vector<HealthCheck>* health = nullptr; // the ten rows, for "health"
    bool candidates = false;                          // every file, for "list"
    std::string home;                                 // for the candidates' paths
};

// One JSON document: exact byte counts, the partial flags, the free space and, as asked, the
// health rows or every candidate.
std::string jsonReport(const std::vector<ScanResult>& results, const JsonReportParts& parts);

} // namespace zuz
