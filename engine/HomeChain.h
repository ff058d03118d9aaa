#pragma once

// Rules shared by the scan and the cleanup for the chain of directories from the home directory
// down to a cache file.

#include "engine/ScanRecords.h"
#include "platform/FileStatus.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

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

// What every entry below the home directory must share with it before the scan looks inside it
// or the cleanup acts on it.
struct HomeVolume {
    uint32_t uid = 0;
    platform::DeviceNumber device = 0;
    uint64_t mount = 0;

    // Ours, on the home directory's device and on its mount: a bind mount of another tree shares
    // the device but not the mount.
    bool holds(const platform::FileStatus& status) const {
        return status.owner == uid && status.device == device && status.mount == mount;
    }

    // A directory below home that no one else can change. One that group or others may write
    // without the sticky bit lets them rename or replace any entry in it, ours included, so it
    // counts as another user's.
    bool trusts(const platform::FileStatus& status) const {
        const bool othersMayWrite = (status.mode & (S_IWGRP | S_IWOTH)) != 0;
        return status.isDirectory() && holds(status) &&
               (!othersMayWrite || (status.mode & S_ISVTX) != 0);
    }
};

// The home directory, opened without following a final symbolic link, with its identity, when
// `uid` owns it; `volume` then describes it.
inline std::optional<std::pair<platform::UniqueFd, FileIdentity>>
openHome(const std::string& home, uint32_t uid, HomeVolume& volume) {
    platform::UniqueFd fd(::open(home.c_str(), directoryOpenFlags));
    const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
    if (!status || status->owner != uid)
        return std::nullopt;
    volume = {uid, status->device, status->mount};
    return std::pair{std::move(fd), identityOf(*status)};
}

// The directory `name` inside `parentFd`, with its identity, when `usable` accepts the name and
// `volume` trusts what the open reached.
inline std::optional<std::pair<platform::UniqueFd, FileIdentity>>
openTrustedChild(int parentFd, std::string_view name, const HomeVolume& volume,
                 bool (*usable)(std::string_view) = isUsableComponent) {
    if (!usable(name))
        return std::nullopt;
    const std::string terminated(name);
    platform::UniqueFd fd(::openat(parentFd, terminated.c_str(), directoryOpenFlags));
    const auto status = fd ? platform::statusOf(fd.get()) : std::nullopt;
    if (!status || !volume.trusts(*status))
        return std::nullopt;
    return std::pair{std::move(fd), identityOf(*status)};
}

} // namespace zuz
