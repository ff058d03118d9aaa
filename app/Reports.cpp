#include "app/Reports.h"

#include "platform/ByteCount.h"

namespace zuz {

void printScanReport(std::ostream& out, const CacheCleaner& cleaner) {
    for (const ScanResult& result : cleaner.scan())
        out << result.target.name() << ": " << platform::formatByteCount(result.bytes()) << '\n';
    if (auto free = cleaner.availableDiskSpace())
        out << "Free space: " << platform::formatByteCount(*free) << '\n';
}

void printHealthReport(std::ostream& out, const CacheCleaner& cleaner,
                       const HealthMonitor& monitor) {
    uint64_t recoverable = 0;
    for (const ScanResult& result : cleaner.scan())
        recoverable += result.bytes();
    for (const HealthCheck& row : monitor.checks(cleaner.availableDiskSpace(), recoverable))
        out << row.name << ": " << row.status << " - " << row.detail << '\n';
}

} // namespace zuz
