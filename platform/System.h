#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuz::platform {

// $HOME when set and absolute, else the password entry of the real user; empty when neither.
std::string homeDirectory();

// Free space of the volume holding `path`: the blocks available to an ordinary user times
// their size.
std::optional<uint64_t> availableDiskSpace(const std::string& path);

// Seconds since the system started, time asleep included.
double systemUptime();

// Seconds on a monotonic clock, for deadlines.
double monotonicSeconds();

// The processors this process may run on: its CPU mask on Linux (sched_getaffinity), the active
// processors on the Mac; at least 1.
unsigned usableProcessors();

// Threads worth listing directories at once: one per usable processor, up to what this system's
// file systems still gain from. APFS listing stops scaling at about four; ext4 here at about
// eight, where more threads add CPU time but no speed.
unsigned directoryListingThreads();
// Threads worth listing directories at once while they wait on the disk (a cold cache), where
// more reads in flight gain more than the threads cost; never fewer than the above.
unsigned directoryListingThreadsReadingDisk();
// Blocks the calling thread has read from a disk so far (not from the page cache); nothing
// where the system keeps no count per thread (the Mac).
std::optional<uint64_t> blocksReadByThisThread();

// Tells the processor that this thread waits in a loop (for a lock to come free).
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Descriptors this process may still open: its soft limit less those open now (counted in
// /proc/self/fd on Linux, /dev/fd on the Mac); 0 when unknown.
uint64_t freeDescriptors();

} // namespace zuz::platform
