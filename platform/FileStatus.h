#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zuz::platform {

// Device numbers keep their native width: narrowing them would let two devices compare equal.
using DeviceNumber = dev_t;

struct Timestamp {
    int64_t seconds = 0;
    int64_t nanos = 0;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// What the engine needs from one status call, the same on every platform.
struct FileStatus {
    DeviceNumber device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0; // st_mode, type bits included
    uint64_t linkCount = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    // The mount the entry lies on, which tells a bind mount apart from its parent even on the same
    // device; 0 where the system does not report it (then only devices tell mounts apart).
    uint64_t mount = 0;
    int64_t size = 0;
    int64_t blocks = 0; // 512-byte units
    Timestamp modified;
    Timestamp changed;
    // Immutable or append-only (user or system flag); on Linux only where the file system reports
    // those attributes.
    bool locked = false;

    bool isDirectory() const;
    bool isRegularFile() const;
};

// Status of `name` inside `dirFd` without following a final symbolic link.
std::optional<FileStatus> statusAt(int dirFd, const char* name);
// Status of an absolute or relative path without following a final symbolic link.
std::optional<FileStatus> statusOfPath(const std::string& path);
// Status of an open descriptor.
std::optional<FileStatus> statusOf(int fd);

// The mount ID of `name` inside `dirFd` (a final symbolic link not followed), read from
// /proc/self/fdinfo, for kernels whose statx does not report it; `device` and `inode` are what a
// status call just gave for that name, and 0 comes back when the name now leads elsewhere or
// nothing can be read. Linux only; 0 elsewhere.
uint64_t mountIdFromProc(int dirFd, const char* name, DeviceNumber device, uint64_t inode);

} // namespace zuz::platform
