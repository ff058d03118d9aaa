#include "app/Reports.h"

#include "app/ScanTotal.h"
#include "platform/ByteCount.h"
#include "platform/Text.h"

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

std::string scanReportLine(const ScanResult& result) {
    return std::string(result.target.name()) + ": " + cacheSizeText(result.bytes(), result.limited);
}

void printScanReport(std::ostream& out, const std::vector<ScanResult>& results,
                     const CacheCleaner& cleaner) {
    for (const ScanResult& result : results)
        out << scanReportLine(result) << '\n';
    if (auto free = cleaner.availableDiskSpace())
        out << "Free space: " << platform::formatByteCount(*free) << '\n';
}

void printHealthReport(std::ostream& out, const std::vector<ScanResult>& results,
                       const CacheCleaner& cleaner, const HealthMonitor& monitor) {
    // A scan refused for the user ID gives no results, yet it ran: its total is zero.
    const CacheTotal total = scanTotal(results).value_or(CacheTotal{});
    for (const HealthCheck& row : monitor.checks(cleaner.availableDiskSpace(), total))
        out << row.name << ": " << statusText(row.status) << " - " << platform::oneLine(row.detail)
            << '\n';
}

} // namespace zuz
