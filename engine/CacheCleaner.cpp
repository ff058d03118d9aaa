#include "engine/CacheCleaner.h"

#include <unistd.h>

namespace zuz {
CacheCleaner::CacheCleaner(std::string home) : home_(std::move(home)), uid_(::getuid()) {}
std::vector<ScanResult> CacheCleaner::scan() const { return {}; }
ScanResult CacheCleaner::scan(CacheTarget target) const { return ScanResult{target, {}, false, false}; }
std::optional<uint64_t> CacheCleaner::availableDiskSpace() const { return std::nullopt; }
std::optional<std::vector<FileIdentity>> CacheCleaner::parentIdentities(std::span<const std::string>) const {
    return std::nullopt;
}
std::optional<platform::FileStatus> CacheCleaner::metadata(const std::string&) const { return std::nullopt; }
} // namespace zuz
