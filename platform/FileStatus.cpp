#include "platform/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace zuz::platform {
namespace {

// The one place that reads timestamps out of a status record.
#ifdef __APPLE__
#define ZUZ_STAT_TIME(st, which) ((st).st_##which##timespec)
#else
#define ZUZ_STAT_TIME(st, which) ((st).st_##which##tim)
#endif

Timestamp timestamp(const struct timespec& time) {
    return {time.tv_sec, time.tv_nsec};
}

Timestamp modifiedTime(const struct stat& st) {
    return timestamp(ZUZ_STAT_TIME(st, m));
}

Timestamp changedTime(const struct stat& st) {
    return timestamp(ZUZ_STAT_TIME(st, c));
}

FileStatus fromStat(const struct stat& st) {
    FileStatus status;
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.mode = st.st_mode;
    status.linkCount = st.st_nlink;
    status.owner = st.st_uid;
    status.group = st.st_gid;
    status.size = st.st_size;
    status.blocks = st.st_blocks;
    status.modified = modifiedTime(st);
    status.changed = changedTime(st);
#ifdef __APPLE__
    status.locked = (st.st_flags & (UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND)) != 0;
#endif
    return status;
}

std::optional<FileStatus> statFallback(int dirFd, const char* name, int flags) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, flags) != 0)
        return std::nullopt;
    return fromStat(st);
}

#ifdef __linux__
uint64_t mountFromFdinfo(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int info = ::open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return 0;
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(info, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(info);
    if (n <= 0)
        return 0;
    const std::string_view text(buffer, static_cast<size_t>(n));
    constexpr std::string_view label = "\nmnt_id:";
    size_t at = text.find(label);
    if (at == std::string_view::npos)
        return 0;
    at = text.find_first_not_of(" \t", at + label.size());
    if (at == std::string_view::npos)
        return 0;
    uint64_t id = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), id);
    return error == std::errc() && end != text.data() + at ? id : 0;
}

// Where statx does not report the mount ID (kernels before 5.8, or no statx at all).
uint64_t mountWithoutStatx(int dirFd, const char* name, int flags, const FileStatus& status) {
    if ((flags & AT_EMPTY_PATH) && *name == '\0')
        return mountFromFdinfo(dirFd);
    return mountIdFromProc(dirFd, name, status.device, status.inode);
}

// statx also reports the immutable and append-only attributes, which plain stat cannot.
std::optional<FileStatus> statusWithStatx(int dirFd, const char* name, int flags) {
    struct statx stx {};
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0) {
        // Kernels or sandboxes without statx still answer plain stat; no attributes then.
        if (errno != ENOSYS && errno != EPERM)
            return std::nullopt;
        auto status = statFallback(dirFd, name, flags);
        if (status)
            status->mount = mountWithoutStatx(dirFd, name, flags, *status);
        return status;
    }
    FileStatus status;
    status.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    status.inode = stx.stx_ino;
    status.mode = stx.stx_mode;
    status.linkCount = stx.stx_nlink;
    status.owner = stx.stx_uid;
    status.group = stx.stx_gid;
    // Kernels before 5.8 leave the mount ID out of the mask.
    if (stx.stx_mask & STATX_MNT_ID)
        status.mount = stx.stx_mnt_id;
    else
        status.mount = mountWithoutStatx(dirFd, name, flags, status);
    status.size = static_cast<int64_t>(stx.stx_size);
    status.blocks = static_cast<int64_t>(stx.stx_blocks);
    status.modified = {stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec};
    status.changed = {stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec};
    // An attribute bit means something only where the file system says it supports it.
    const uint64_t lockBits = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    status.locked = (stx.stx_attributes & stx.stx_attributes_mask & lockBits) != 0;
    return status;
}
#endif

std::optional<FileStatus> statusNoFollow(int dirFd, const char* name, int extraFlags) {
    const int flags = AT_SYMLINK_NOFOLLOW | extraFlags;
#ifdef __linux__
    return statusWithStatx(dirFd, name, flags);
#else
    return statFallback(dirFd, name, flags);
#endif
}

} // namespace

uint64_t mountIdFromProc(int dirFd, const char* name, DeviceNumber device, uint64_t inode) {
#ifdef __linux__
    // A handle on the entry itself (a final link included), checked to be the entry meant: a
    // name that changed meanwhile gives 0, which matches no real mount.
    const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    uint64_t id = 0;
    if (::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode)
        id = mountFromFdinfo(fd);
    ::close(fd);
    return id;
#else
    (void)dirFd;
    (void)name;
    (void)device;
    (void)inode;
    return 0;
#endif
}

bool FileStatus::isDirectory() const {
    return S_ISDIR(mode);
}
bool FileStatus::isRegularFile() const {
    return S_ISREG(mode);
}

std::optional<FileStatus> statusAt(int dirFd, const char* name) {
    if (!name || !*name)
        return std::nullopt;
    return statusNoFollow(dirFd, name, 0);
}

std::optional<FileStatus> statusOfPath(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return statusNoFollow(AT_FDCWD, path.c_str(), 0);
}

std::optional<FileStatus> statusOf(int fd) {
    if (fd < 0)
        return std::nullopt;
#ifdef __APPLE__
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return fromStat(st);
#else
    return statusNoFollow(fd, "", AT_EMPTY_PATH);
#endif
}

} // namespace zuz::platform
