#include "engine/CacheCleaner.h"

#include "platform/System.h"

#include <unistd.h>

namespace zuz {
namespace {

// The home path as the system would name a directory URL: without trailing slashes, which would
// make a final symbolic link be followed despite O_NOFOLLOW.
std::string homePath(std::string home) {
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

} // namespace

CacheCleaner::CacheCleaner(std::string home) : CacheCleaner(std::move(home), ScanOptions{}) {}

CacheCleaner::CacheCleaner(std::string home, ScanOptions options)
    : home_(homePath(home.empty() ? platform::homeDirectory() : std::move(home))), uid_(::getuid()),
      options_(options) {}

bool CacheCleaner::mayScan() const {
    return uid_ != 0 && uid_ == ::geteuid();
}

std::optional<uint64_t> CacheCleaner::availableDiskSpace() const {
    return platform::availableDiskSpace(home_);
}

std::optional<platform::FileStatus> CacheCleaner::metadata(const std::string& path) const {
    return platform::statusOfPath(path);
}

} // namespace zuz
