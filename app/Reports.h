#pragma once

#include "engine/CacheCleaner.h"
#include "health/HealthMonitor.h"

#include <ostream>

namespace zuz {

// One line per target, then "Free space: " when known.
void printScanReport(std::ostream& out, const CacheCleaner& cleaner);
// One line per health row.
void printHealthReport(std::ostream& out, const CacheCleaner& cleaner,
                       const HealthMonitor& monitor);

} // namespace zuz
