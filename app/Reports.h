#pragma once

#include "engine/CacheCleaner.h"
#include "health/HealthMonitor.h"

#include <ostream>
#include <string_view>
#include <vector>

namespace zuz {

// Why a report's sizes are all zero when the cache engine refuses the process's user IDs (root,
// or real and effective IDs that differ; see CacheCleaner); empty when it scans.
std::string_view scanRefusalNote(unsigned realUid, unsigned effectiveUid);

// "<cache name>: <size>", with " (partial)" when the scan stopped at its budget.
std::string scanReportLine(const ScanResult& result);
// One line per target of `results`, then "Free space: " when known.
void printScanReport(std::ostream& out, const std::vector<ScanResult>& results,
                     const CacheCleaner& cleaner);
// One line per health row, with what `results` would recover.
void printHealthReport(std::ostream& out, const std::vector<ScanResult>& results,
                       const CacheCleaner& cleaner, const HealthMonitor& monitor);

} // namespace zuz
