#include "engine/CacheCleaner.h"

#include "engine/HomeChain.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <unistd.h>

namespace zuz {
namespace {

using platform::UniqueFd;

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

std::optional<std::vector<FileIdentity>>
CacheCleaner::parentIdentities(std::span<const std::string> components, size_t rootLength) const {
    if (!mayScan())
        return std::nullopt;
    // At most two descriptors are open at any moment: the current directory and the next one.
    UniqueFd current(::open(home_.c_str(), directoryOpenFlags));
    if (!current)
        return std::nullopt;
    const auto home = platform::statusOf(current.get());
    if (!home || home->owner != uid_)
        return std::nullopt;
    const HomeVolume volume{uid_, home->device, home->mount};
    std::vector<FileIdentity> identities;
    identities.reserve(components.size() + 1);
    identities.push_back(identityOf(*home));
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        if (!(i < rootLength ? isUsableRootComponent(component) : isUsableComponent(component)))
            return std::nullopt;
        UniqueFd next(::openat(current.get(), component.c_str(), directoryOpenFlags));
        if (!next)
            return std::nullopt;
        current = std::move(next);
        const auto status = platform::statusOf(current.get());
        if (!status || !volume.trusts(*status))
            return std::nullopt;
        identities.push_back(identityOf(*status));
    }
    return identities;
}

std::optional<platform::FileStatus> CacheCleaner::metadata(const std::string& path) const {
    return platform::statusOfPath(path);
}

} // namespace zuz
