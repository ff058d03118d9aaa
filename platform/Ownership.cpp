#include "platform/Ownership.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace zuz::platform {
namespace {

// Calls `lookUp(buffer, size)` with a buffer that grows while the answer is ERANGE.
template <typename LookUp> int withBuffer(std::vector<char>& buffer, LookUp lookUp) {
    for (;;) {
        const int error = lookUp(buffer.data(), buffer.size());
        if (error != ERANGE || buffer.size() >= (size_t{1} << 24))
            return error;
        buffer.resize(buffer.size() * 2);
    }
}

// The account enumeration keeps its place in state of the C library shared by the process.
std::mutex enumeration;

std::optional<uint32_t> lookUpPrivateGroup(uint32_t uid) {
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found = nullptr;
    if (withBuffer(buffer,
                   [&](char* data, size_t size) {
                       return ::getpwuid_r(uid, &account, data, size, &found);
                   }) != 0 ||
        !found)
        return std::nullopt;
    const std::string name = account.pw_name;
    const gid_t gid = account.pw_gid;

    std::vector<char> groupBuffer(16384);
    group entry{};
    group* groupFound = nullptr;
    if (withBuffer(groupBuffer,
                   [&](char* data, size_t size) {
                       return ::getgrgid_r(gid, &entry, data, size, &groupFound);
                   }) != 0 ||
        !groupFound)
        return std::nullopt;
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (name != *member)
            return std::nullopt;
    }

    // Every account, for one that has the group as primary group too.
    const std::lock_guard lock(enumeration);
    ::setpwent();
    bool shared = false;
    for (;;) {
#ifdef __APPLE__
        // No getpwent_r there; the lock keeps the static record ours.
        errno = 0;
        const passwd* next = ::getpwent();
        const int error = next ? 0 : errno;
#else
        passwd other{};
        passwd* next = nullptr;
        const int error = withBuffer(buffer, [&](char* data, size_t size) {
            return ::getpwent_r(&other, data, size, &next);
        });
#endif
        if (error == ENOENT || (error == 0 && !next))
            break;
        if (error != 0) {
            shared = true; // an enumeration that broke off proves nothing
            break;
        }
        if (next->pw_gid == gid && next->pw_uid != uid) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    if (shared)
        return std::nullopt;
    return gid;
}

} // namespace

std::optional<uint32_t> privateGroupOf(uint32_t uid, std::chrono::milliseconds limit) {
    // A directory service may hang: the lookup runs on a thread of its own, which is left to
    // finish on its own when it takes too long.
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        std::optional<uint32_t> group;
    };
    const auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, uid] {
            const std::optional<uint32_t> group = lookUpPrivateGroup(uid);
            const std::lock_guard lock(answer->mutex);
            answer->group = group;
            answer->ready = true;
            answer->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, limit, [&] { return answer->ready; }))
        return std::nullopt;
    return answer->group;
}

bool Owner::guards(const FileStatus& status) const {
    if (status.owner != uid)
        return false;
    const bool groupMayWrite = (status.mode & S_IWGRP) != 0;
    const bool ownGroup = privateGroup && status.group == *privateGroup;
    const bool othersMayWrite = (status.mode & S_IWOTH) != 0 || (groupMayWrite && !ownGroup);
    return !othersMayWrite || (status.mode & S_ISVTX) != 0;
}

} // namespace zuz::platform
