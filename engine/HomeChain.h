#pragma once

// Rules shared by the scan and the cleanup for the chain of directories from the home directory
// down to a cache file, and for the file itself: the scan's two walks and the cleanup open and
// prove chains with these functions alone, steered by flags, so that each rule lives here once.

#include "engine/ScanRecords.h"
#include "platform/FileStatus.h"
#include "platform/Ownership.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zuz {

// Directories on a chain are opened so that a symbolic link or a non-directory fails the open.
inline constexpr int directoryOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// A component that could leave the directory it names, or that names a hidden entry.
inline bool isUsableComponent(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A fixed component of a cache root, which may name a hidden directory (".cache") but never
// leave the directory it is opened in.
inline bool isUsableRootComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

inline FileIdentity identityOf(const platform::FileStatus& status) {
    return {status.device, status.inode};
}

inline bool isEarlier(const platform::Timestamp& a, const platform::Timestamp& b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos);
}

// The moment a file must have been modified before, to full precision, for `now`.
inline platform::Timestamp ageCutoff(platform::Timestamp now, int64_t minimumAgeSeconds) {
    return {now.seconds - minimumAgeSeconds, now.nanos};
}

// The one rule for a file worth moving, which the scan applies when it finds a file and the
// cleanup again right before the move: a regular file with one link (a second name would keep
// its data, or be another user's), not immutable or append-only, taking space, and modified
// strictly before `cutoff`.
inline bool isEligibleFile(const platform::FileStatus& status, const platform::Timestamp& cutoff) {
    return status.isRegularFile() && status.linkCount == 1 && !status.locked && status.blocks > 0 &&
           isEarlier(status.modified, cutoff);
}

// What every entry below the home directory must share with it before the scan looks inside it
// or the cleanup acts on it.
struct HomeVolume {
    platform::Owner owner;
    platform::DeviceNumber device = 0;
    uint64_t mount = 0;

    // Ours, on the home directory's device and on its mount: a bind mount of another tree shares
    // the device but not the mount.
    bool holds(const platform::FileStatus& status) const {
        return status.owner == owner.uid && status.device == device && status.mount == mount;
    }

    // A directory below home that no one else can change (platform::Owner::guards): one that
    // another group or others may write without the sticky bit lets them rename or replace any
    // entry in it, ours included, so it counts as another user's.
    bool trusts(const platform::FileStatus& status) const {
        return status.isDirectory() && holds(status) && owner.guards(status);
    }

    // A file of ours on this volume that the eligibility rule accepts.
    bool offers(const platform::FileStatus& status, const platform::Timestamp& cutoff) const {
        return holds(status) && isEligibleFile(status, cutoff);
    }
};

// How a chain is opened and proved. The rules themselves are the same for every caller.
enum ChainFlags : unsigned {
    chainDefault = 0,
    // The name is a fixed component of a cache root, which may be hidden (".cache").
    chainRootComponent = 1u << 0,
    // The last level was proved by its own open a moment ago: its name is not looked up again.
    chainLastOpened = 1u << 1,
    // Go on past a level that changed, marking it and every level below it, instead of stopping
    // at the first.
    chainEveryLevel = 1u << 2,
};

// One directory of a held chain: its name inside the level `parent` (an earlier index of the
// same chain), held open as `fd`, and the identity it had when it was opened. The home directory
// is the level without a parent and is reached by its path.
struct ChainLevel {
    int fd = -1;
    const char* name = "";
    FileIdentity identity;
    int32_t parent = -1;
};

// The home directory, opened without following a final symbolic link, with its identity, when
// `owner.uid` owns it; `volume` then describes it.
inline std::optional<std::pair<platform::UniqueFd, FileIdentity>>
openHome(const std::string& home, const platform::Owner& owner, HomeVolume& volume) {
    platform::UniqueFd fd(::open(home.c_str(), directoryOpenFlags));
    const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
    if (!status || status->owner != owner.uid)
        return std::nullopt;
    volume = {owner, status->device, status->mount};
    return std::pair{std::move(fd), identityOf(*status)};
}

// The directory `name` inside `parentFd`, with its identity, when the component rule accepts the
// name (chainRootComponent chooses which) and `volume` trusts what the open reached.
inline std::optional<std::pair<platform::UniqueFd, FileIdentity>>
openTrustedChild(int parentFd, std::string_view name, const HomeVolume& volume,
                 unsigned flags = chainDefault) {
    if (!((flags & chainRootComponent) ? isUsableRootComponent(name) : isUsableComponent(name)))
        return std::nullopt;
    const std::string terminated(name);
    platform::UniqueFd fd(::openat(parentFd, terminated.c_str(), directoryOpenFlags));
    const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
    if (!status || !volume.trusts(*status))
        return std::nullopt;
    return std::pair{std::move(fd), identityOf(*status)};
}

// The proof of a held chain, the same before every listing of the scan and before every move
// of the cleanup: the home path (no final link followed) still names the held home directory,
// and each recorded name inside a held level still names the next held one, which `volume`
// still trusts. Levels come parents first. Gives whether every level stands; with
// chainEveryLevel, `changed` (one entry per level) also tells which do not.
inline bool proveChain(const HomeVolume& volume, const std::string& homePath,
                       std::span<const ChainLevel> levels, unsigned flags,
                       std::vector<char>* changed = nullptr) {
    if (changed)
        changed->assign(levels.size(), 0);
    const size_t proved =
        (flags & chainLastOpened) && !levels.empty() ? levels.size() - 1 : levels.size();
    bool all = true;
    for (size_t i = 0; i < proved; ++i) {
        const ChainLevel& level = levels[i];
        bool stands;
        if (level.parent < 0) {
            const auto home = platform::statusOfPath(homePath);
            stands = home && home->isDirectory() && home->owner == volume.owner.uid &&
                     identityOf(*home) == level.identity;
        } else if (changed && (*changed)[static_cast<size_t>(level.parent)]) {
            stands = false;
        } else {
            const auto status =
                platform::statusAt(levels[static_cast<size_t>(level.parent)].fd, level.name);
            stands = status && volume.trusts(*status) && identityOf(*status) == level.identity;
        }
        if (stands)
            continue;
        all = false;
        if (!(flags & chainEveryLevel))
            return false;
        if (changed)
            (*changed)[i] = 1;
    }
    return all;
}

} // namespace zuz
