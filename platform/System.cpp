#include "platform/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <pwd.h>
#ifdef __APPLE__
#include <sys/mount.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#endif
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace zuz::platform {
namespace {

std::string passwordEntryHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir)
            return {};
        return found->pw_dir;
    }
}

double clockSeconds(clockid_t clock) {
    timespec now{};
    if (::clock_gettime(clock, &now) != 0)
        return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    return passwordEntryHome();
}

std::optional<uint64_t> availableDiskSpace(const std::string& path) {
    if (path.empty())
        return std::nullopt;
#ifdef __APPLE__
    // Darwin's statvfs counts blocks in 32 bits and wraps above 16 TiB of 4 KiB blocks; statfs
    // counts them in 64.
    struct statfs volume {};
    if (::statfs(path.c_str(), &volume) != 0)
        return std::nullopt;
    const uint64_t blocks = volume.f_bavail;
    const uint64_t fragment = volume.f_bsize;
#else
    struct statvfs volume {};
    if (::statvfs(path.c_str(), &volume) != 0)
        return std::nullopt;
    const uint64_t blocks = volume.f_bavail;
    const uint64_t fragment = volume.f_frsize;
#endif
    // Callers hand the figure to a signed byte count: keep it in that range.
    constexpr uint64_t largest = std::numeric_limits<int64_t>::max();
    if (fragment != 0 && blocks > largest / fragment)
        return largest;
    return blocks * fragment;
}

double systemUptime() {
#ifdef __APPLE__
    // The time of the last start, which sleep does not move, as Apple's own uptime reads it: the
    // awake clock (CLOCK_UPTIME_RAW) stops during sleep.
    struct timeval boot {};
    size_t size = sizeof boot;
    int name[2] = {CTL_KERN, KERN_BOOTTIME};
    if (::sysctl(name, 2, &boot, &size, nullptr, 0) != 0 || size != sizeof boot || boot.tv_sec <= 0)
        return 0;
    const double since = clockSeconds(CLOCK_REALTIME) - (static_cast<double>(boot.tv_sec) +
                                                         static_cast<double>(boot.tv_usec) / 1e6);
    return since > 0 ? since : 0;
#else
    // Counts suspend too, unlike CLOCK_MONOTONIC.
    return clockSeconds(CLOCK_BOOTTIME);
#endif
}

double monotonicSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

unsigned usableProcessors() {
#ifdef __APPLE__
    int active = 0;
    size_t size = sizeof active;
    if (::sysctlbyname("hw.activecpu", &active, &size, nullptr, 0) == 0 && active > 0)
        return static_cast<unsigned>(active);
#else
    // The CPU mask, not the machine: under taskset or a container's cpuset, threads beyond the
    // allowed CPUs only queue behind each other.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
        return static_cast<unsigned>(CPU_COUNT(&mask));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned directoryListingThreads() {
#ifdef __APPLE__
    constexpr unsigned limit = 4;
#else
    constexpr unsigned limit = 8;
#endif
    return std::clamp(usableProcessors(), 1u, limit);
}

unsigned directoryListingThreadsReadingDisk() {
#ifdef __APPLE__
    return directoryListingThreads();
#else
    // Cold, ext4 here gained up to sixteen, with more directories open at once; warm, eight is
    // best.
    return std::clamp(usableProcessors(), 1u, 16u);
#endif
}

std::optional<uint64_t> blocksReadByThisThread() {
#ifdef __APPLE__
    return std::nullopt; // no count per thread
#else
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(usage.ru_inblock);
#endif
}

uint64_t freeDescriptors() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
#ifdef __APPLE__
    DIR* dir = ::opendir("/dev/fd");
#else
    DIR* dir = ::opendir("/proc/self/fd");
#endif
    if (!dir)
        return 0;
    uint64_t open = 0;
    while (const dirent* entry = ::readdir(dir))
        open += entry->d_name[0] != '.';
    ::closedir(dir);
    // The listing's own descriptor is among those counted; it is closed again.
    open = open > 0 ? open - 1 : 0;
    const uint64_t soft = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<uint64_t>::max()
                                                          : static_cast<uint64_t>(limit.rlim_cur);
    return soft > open ? soft - open : 0;
}

} // namespace zuz::platform
