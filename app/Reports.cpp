#include "app/Reports.h"

#include "platform/ByteCount.h"

namespace zuz {

std::string_view scanRefusalNote(unsigned realUid, unsigned effectiveUid) {
    if (realUid == 0 && effectiveUid == 0)
        return "zuz-ovizivu: caches are not scanned as root, so every size is zero; run it as "
               "your own user";
    if (realUid != effectiveUid)
        return "zuz-ovizivu: caches are not scanned with a changed user ID, so every size is "
               "zero; run it as your own user";
    return {};
}

void printScanReport(std::ostream& out, const std::vector<ScanResult>& results,
                     const CacheCleaner& cleaner) {
    for (const ScanResult& result : results)
        out << result.target.name() << ": " << platform::formatByteCount(result.bytes()) << '\n';
    if (auto free = cleaner.availableDiskSpace())
        out << "Free space: " << platform::formatByteCount(*free) << '\n';
}

void printHealthReport(std::ostream& out, const std::vector<ScanResult>& results,
                       const CacheCleaner& cleaner, const HealthMonitor& monitor) {
    uint64_t recoverable = 0;
    for (const ScanResult& result : results)
        recoverable += result.bytes();
    for (const HealthCheck& row : monitor.checks(cleaner.availableDiskSpace(), recoverable))
        out << row.name << ": " << row.status << " - " << row.detail << '\n';
}

} // namespace zuz
