#include "platform/StateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zuz::platform {
namespace {

#ifdef __APPLE__
constexpr const char* programDirectory = "Quorvalent Zuz Ovizivu";
#else
constexpr const char* programDirectory = "zuz-ovizivu";
#endif

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// `name` inside `parentFd`, without following a link, made when missing and allowed; the user's,
// and with `ownOnly` writable by no one else.
std::error_code openLevel(int parentFd, const char* name, bool create, bool ownOnly,
                          UniqueFd& out) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parentFd, name, flags));
    if (!fd && errno == ENOENT && create) {
        if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST)
            return lastError();
        fd.reset(::openat(parentFd, name, flags));
    }
    if (!fd)
        return lastError();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return lastError();
    if (st.st_uid != ::geteuid() || (ownOnly && (st.st_mode & 022) != 0))
        return std::make_error_code(std::errc::operation_not_permitted);
    out = std::move(fd);
    return {};
}

// Opens `base` as given (a setting of the user's or the home directory), then each of `levels`.
std::error_code openBelow(const std::string& base, bool createBase,
                          const std::vector<const char*>& levels, bool create, UniqueFd& out) {
    if (base.empty() || base[0] != '/')
        return std::make_error_code(std::errc::no_such_file_or_directory);
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    UniqueFd fd(::open(base.c_str(), flags));
    if (!fd && errno == ENOENT && create && createBase) {
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
            return lastError();
        fd.reset(::open(base.c_str(), flags));
    }
    if (!fd)
        return lastError();
    for (size_t i = 0; i < levels.size(); ++i) {
        UniqueFd next;
        if (auto error = openLevel(fd.get(), levels[i], create, i + 1 == levels.size(), next))
            return error;
        fd = std::move(next);
    }
    out = std::move(fd);
    return {};
}

const char* absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

} // namespace

std::string stateDirectoryPath(const std::string& home) {
#ifdef __APPLE__
    return home + "/Library/Application Support/" + programDirectory;
#else
    if (const char* xdg = absoluteVariable("XDG_STATE_HOME"))
        return std::string(xdg) + "/" + programDirectory;
    return home + "/.local/state/" + programDirectory;
#endif
}

std::error_code openStateDirectory(const std::string& home, bool create, UniqueFd& out) {
#ifdef __APPLE__
    return openBelow(home, false, {"Library", "Application Support", programDirectory}, create,
                     out);
#else
    if (const char* xdg = absoluteVariable("XDG_STATE_HOME"))
        return openBelow(xdg, true, {programDirectory}, create, out);
    return openBelow(home, false, {".local", "state", programDirectory}, create, out);
#endif
}

UniqueFd openRuntimeDirectory() {
    const char* runtime = absoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime)
        return {};
    UniqueFd base(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!base || ::fstat(base.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        return {};
    UniqueFd own;
    if (openLevel(base.get(), programDirectory, true, true, own))
        return {};
    return own;
}

LockOutcome lockFile(int dirFd, const std::string& name, LockKind kind,
                     std::chrono::milliseconds wait, UniqueFd& out) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return LockOutcome::failed;
    const int operation = (kind == LockKind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // One deadline; the holder's end is not signalled, so the lock is tried again at short
    // intervals.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), operation) == 0) {
            out = std::move(fd);
            return LockOutcome::held;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockOutcome::failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return LockOutcome::busy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(10), deadline - now));
    }
}

bool shareLock(int fd) {
    return ::flock(fd, LOCK_SH) == 0;
}

} // namespace zuz::platform
