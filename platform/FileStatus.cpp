#include "platform/FileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <cerrno>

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
// statx also reports the immutable and append-only attributes, which plain stat cannot.
std::optional<FileStatus> statusWithStatx(int dirFd, const char* name, int flags) {
    struct statx stx {};
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &stx) != 0) {
        // Kernels or sandboxes without statx still answer plain stat; no attributes then.
        if (errno == ENOSYS || errno == EPERM)
            return statFallback(dirFd, name, flags);
        return std::nullopt;
    }
    FileStatus status;
    status.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    status.inode = stx.stx_ino;
    status.mode = stx.stx_mode;
    status.linkCount = stx.stx_nlink;
    status.owner = stx.stx_uid;
    // Kernels before 5.8 leave the mount ID out of the mask.
    if (stx.stx_mask & STATX_MNT_ID)
        status.mount = stx.stx_mnt_id;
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
