#include "engine/CacheCleaner.h"

#include "engine/HomeChain.h"
#include "platform/System.h"

#include <chrono>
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

platform::Owner CacheCleaner::owner() const {
    // No lookup for a run that will not happen.
    if (!mayScan())
        return {uid_, std::nullopt};
    return {uid_, platform::privateGroupOf(uid_)};
}

platform::Timestamp CacheCleaner::cutoff() const {
    platform::Timestamp now;
    if (options_.clock) {
        now = options_.clock();
    } else {
        using namespace std::chrono;
        const auto since = system_clock::now().time_since_epoch();
        const auto seconds = duration_cast<std::chrono::seconds>(since);
        now = {seconds.count(), duration_cast<nanoseconds>(since - seconds).count()};
    }
    return ageCutoff(now, static_cast<int64_t>(minimumAge));
}

} // namespace zuz
