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

// Threads worth listing directories at once: one per hardware thread, up to what this system's
// file systems still gain from. APFS listing stops scaling at about four.
unsigned directoryListingThreads();

} // namespace zuz::platform
