#pragma once

#include "engine/CacheCleaner.h"
#include "health/HealthMonitor.h"

#include <ostream>
#include <string_view>

namespace zuz {

// Why a report's sizes are all zero when the cache engine refuses the process's user IDs (root,
// or real and effective IDs that differ; see CacheCleaner); empty when it scans.
std::string_view scanRefusalNote(unsigned realUid, unsigned effectiveUid);

// One line per target, then "Free space: " when known.
void printScanReport(std::ostream& out, const CacheCleaner& cleaner);
// One line per health row.
void printHealthReport(std::ostream& out, const CacheCleaner& cleaner,
                       const HealthMonitor& monitor);

} // namespace zuz
